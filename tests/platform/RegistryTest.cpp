/*
 * Tests the file-backed registry store, whose folder is taken from ZELVARINE_REGISTRY_DIR when a
 * TRegistry is used. Each root keeps its own file, named after the root, in that folder. Key and
 * value names match without regard to case, and values keep their type. A broken store line is
 * skipped rather than failing the read. CanWrite answers without making any folder or file.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "platform/Registry.h"
#include "support/FileText.h"
#include "support/TempDir.h"

using namespace zel;

namespace {
// Points the store at a fresh temporary folder for one test and clears the variable again when
// destroyed, so the next test cannot pick up the old folder.
struct TStoreDir {
  test::TTempDir dir;
  TStoreDir() { setenv("ZELVARINE_REGISTRY_DIR", dir.Path().c_str(), 1); }
  ~TStoreDir() { unsetenv("ZELVARINE_REGISTRY_DIR"); }
};
}  // namespace

TEST(Registry, TypedValuesNamesWithoutCaseAndKeyTrees) {
  TStoreDir store;
  TRegistry reg(HKEY_LOCAL_MACHINE);
  const std::string key = "\\SOFTWARE\\Maker\\Game";
  EXPECT_FALSE(reg.KeyExists(key));
  // The value holds quotes, '=', brackets and a newline, so the store has to keep such text whole.
  ASSERT_TRUE(reg.WriteString(key, "AppPath", "\"/games/a=b [x]\n\""));
  ASSERT_TRUE(reg.WriteInteger("software\\maker\\game", "Count", -7));
  const double d = 2.5;
  ASSERT_TRUE(reg.WriteBinary(key, "F", &d, sizeof d));
  EXPECT_TRUE(reg.KeyExists("SOFTWARE\\MAKER"));
  EXPECT_EQ(reg.ReadString("SOFTWARE\\MAKER\\GAME", "apppath"), "\"/games/a=b [x]\n\"");
  EXPECT_EQ(reg.ReadValue(key, "count")->integer, -7);
  EXPECT_EQ(reg.ReadValue(key, "F")->data.size(), 8u);
  // A value of another type is not converted: reading an integer as a string gives nothing.
  EXPECT_FALSE(reg.ReadString(key, "Count"));  // not a string
  // The other root is a separate store.
  EXPECT_FALSE(TRegistry(HKEY_CURRENT_USER).KeyExists(key));
  EXPECT_TRUE(reg.DeleteValue(key, "COUNT"));
  EXPECT_FALSE(reg.ValueExists(key, "Count"));
  // Deleting a key takes its subkeys with it but leaves its parent; a second delete returns false.
  EXPECT_TRUE(reg.DeleteKey("Software\\Maker"));
  EXPECT_FALSE(reg.KeyExists(key));
  EXPECT_TRUE(reg.KeyExists("SOFTWARE"));
  EXPECT_FALSE(reg.DeleteKey("Software\\Maker"));
  EXPECT_TRUE(reg.CanWrite());
  EXPECT_EQ(RegistryRootByName("hkey_local_machine"), HKEY_LOCAL_MACHINE);
  // Only full root names are accepted, in any case.
  EXPECT_FALSE(RegistryRootByName("HKLM"));
}

TEST(Registry, ADamagedStoreLineIsDroppedNotFatal) {
  TStoreDir store;
  TRegistry reg(HKEY_CURRENT_USER);
  ASSERT_TRUE(reg.WriteString("A", "x", "1"));
  {
    std::FILE* f = std::fopen((store.dir / "HKEY_CURRENT_USER").c_str(), "a");
    // Three malformed lines come before a new section, and the valid value after them must still
    // be read.
    std::fputs("garbage\nq=Z:1\nr=I\n[B]\ny=S:2\n", f);
    std::fclose(f);
  }
  EXPECT_EQ(reg.ReadString("A", "x"), "1");
  EXPECT_EQ(reg.ReadString("B", "y"), "2");
}

TEST(Registry, UnwritableStoreFails) {
  // Folders cannot be made under /proc, so every write has to fail.
  setenv("ZELVARINE_REGISTRY_DIR", "/proc/zelvarine-no-store", 1);
  TRegistry reg(HKEY_LOCAL_MACHINE);
  EXPECT_FALSE(reg.CanWrite());
  EXPECT_FALSE(reg.WriteString("A", "x", "1"));
  unsetenv("ZELVARINE_REGISTRY_DIR");
}

// Asking leaves the folders as they were: no folder made, no store written, no file left over.
TEST(Registry, AskingWhetherTheStoreCanBeWrittenWritesNothing) {
  namespace fs = std::filesystem;
  test::TTempDir dir;
  // The nested folder does not exist yet, so CanWrite must answer without creating it.
  const fs::path folder = dir / "a/b";
  setenv("ZELVARINE_REGISTRY_DIR", folder.c_str(), 1);
  const auto files = [&folder] {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::directory_iterator(folder)) out[e.path().filename()] = test::Get(e.path());
    return out;
  };
  TRegistry reg(HKEY_LOCAL_MACHINE);
  EXPECT_TRUE(reg.CanWrite());
  EXPECT_FALSE(fs::exists(dir / "a"));
  ASSERT_TRUE(reg.WriteString("Key", "v", "1"));
  const auto before = files();
  EXPECT_TRUE(reg.CanWrite());
  EXPECT_EQ(files(), before);
  unsetenv("ZELVARINE_REGISTRY_DIR");
}
