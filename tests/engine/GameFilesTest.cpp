/*
 * Tests the layer that finds game files by name: it mounts numbered packs from GameData,
 * normalizes names, and picks a packed, plain or virtual file for a name. It also covers caching
 * small files and reporting damaged entries. The fixture points the engine folder at a temporary
 * directory, sets the Japanese edition, sets CrcCheckFlag and records each damaged-entry name in
 * damaged_. TearDown closes the packs, clears the global hooks and restores the saved folder, so
 * no state carries into the next test. Each test writes its packs before calling OpenDataPacks,
 * because the slots are read when the packs are mounted.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>

#include "base/Edition.h"
#include "base/FilePack.h"
#include "engine/shell/GameFiles.h"
#include "platform/EngineFolder.h"
#include "support/TempDir.h"
#include "support/TestPack.h"

namespace zel {
namespace {

using Entries = std::map<std::string, std::string>;

// Makes deterministic filler: byte i is seed + 7i + i/512, cut to a char. For example, seed 'a'
// gives 'a', 'a'+7, 'a'+14, and from byte 512 on every value is one higher. The pattern therefore
// does not repeat with the 256-byte period of 7i alone.
std::string Fill(size_t size, char seed) {
  std::string s(size, '\0');
  for (size_t i = 0; i < size; ++i) s[i] = static_cast<char>(seed + i * 7 + (i >> 9));
  return s;
}

class GameFilesTest : public ::testing::Test {
 protected:
  // The previous engine folder is saved before it is replaced, and TearDown puts it back.
  void SetUp() override {
    SetEdition(TEdition::Japanese);
    saved_ = EngineFolder();
    SetEngineFolder(dir_.Path());
    std::filesystem::create_directories(dir_ / "GameData");
    CrcCheckFlag = 1;
    damaged_.clear();
    // The handler captures this, so damaged_ collects every name the engine reports for the
    // current test.
    DamagedEntryHandler = [this](const std::string& name) { damaged_.push_back(name); };
  }
  // The global hooks are cleared here; otherwise a later test would still run this test's lambdas.
  void TearDown() override {
    CloseDataPacks();
    VirtualFileExists = nullptr;
    VirtualFileOpen = nullptr;
    DamagedEntryHandler = nullptr;
    SetEngineFolder(saved_);
  }

  // Writes GameData\data<slot>.pack holding the entries (compressed and enciphered).
  std::filesystem::path WritePack(int slot, const Entries& entries) {
    // The slot number goes into the file name, so slot 3 becomes GameData/data3.pack.
    auto path = dir_ / ("GameData/data" + std::to_string(slot) + ".pack");
    EXPECT_TRUE(test::WriteTestPack(path, entries));
    return path;
  }
  // Writes raw bytes and creates the parent folders first. It is used for loose files on disk and
  // for overwriting a pack slot with junk.
  void WritePlain(const std::string& relative, const std::string& bytes) {
    auto path = dir_ / relative;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
  }
  static std::string Read(std::string_view name) {
    auto s = OpenGameFile(name);
    return s ? s->AsString() : "<none>";
  }

  test::TTempDir dir_;
  std::filesystem::path saved_;
  std::vector<std::string> damaged_;
};

// NormalizePath turns either separator into a backslash, drops leading and doubled separators and
// resolves "..". A ".." with nothing before it to cancel is kept. Case is left as it is, and a
// 0x5C that trails the lead byte 0x95 is not treated as a separator.
TEST(GameFilesPath, NormalizePathTable) {
  SetEdition(TEdition::Japanese);
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"system/etc/Game.dat", "system\\etc\\Game.dat"},
      {"\\\\system\\\\etc\\Game.dat", "system\\etc\\Game.dat"},
      {"/system//etc/Game.dat", "system\\etc\\Game.dat"},
      {"system\\bg\\..\\etc\\Game.dat", "system\\etc\\Game.dat"},
      {"a\\b\\..\\..\\c", "c"},
      {"..\\a\\b", "..\\a\\b"},       // a leading ".." stays
      {"a\\..\\..\\b", "..\\b"},
      {"\x95\x5C\\x.png", "\x95\x5C\\x.png"},  // the trail byte 0x5C is no separator
      {"Mixed\\Case.PNG", "Mixed\\Case.PNG"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(NormalizePath(c.in), c.out) << c.in;
}

TEST_F(GameFilesTest, MountingNeedsAtLeastOnePackAndSkipsMissingSlots) {
  // With no pack file present yet, mounting fails.
  EXPECT_FALSE(OpenDataPacks("GameData\\"));
  WritePack(0, {{"a.txt", "zero"}});
  WritePack(3, {{"b.txt", "three"}});
  ASSERT_TRUE(OpenDataPacks("GameData\\"));
  EXPECT_TRUE(IsPackSlotOpen(0));
  EXPECT_FALSE(IsPackSlotOpen(1));
  EXPECT_TRUE(IsPackSlotOpen(3));
  // Slot 16 and slot -1 both count as not open.
  EXPECT_FALSE(IsPackSlotOpen(16));
  EXPECT_FALSE(IsPackSlotOpen(-1));
  EXPECT_EQ(DataFolder, dir_ / "GameData");
  EXPECT_EQ(Read("b.txt"), "three");
}

TEST_F(GameFilesTest, ABrokenPackStopsTheMount) {
  // An empty pack whose trailer claims 65,536 entries, each an empty name and a zero record,
  // with room for them all: one more than the format holds.
  const auto path = WritePack(1, {});
  // Holds 65,536 empty entries of 2 + kPackRecordSize zero bytes each. The real empty pack is
  // appended after them, so its trailer stays at the end of the file.
  std::string tooMany(size_t{65536} * (2 + kPackRecordSize), '\0');
  {
    std::ifstream in(path, std::ios::binary);
    tooMany.append(std::istreambuf_iterator<char>(in), {});
  }
  // Rewrites the four bytes that start 12 from the end as 00 00 01 00. Read little-endian this is
  // 0x00010000, which is 65,536.
  for (size_t k = 0; k < 4; ++k) tooMany[tooMany.size() - 12 + k] = k == 2 ? 1 : 0;
  const struct {
    const char* what;
    std::string bytes;
  } kCases[] = {
      {"not a pack", "this is not a pack at all, not even close to one"},
      {"65,536 entries", tooMany},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    // Packs are closed before each case, so both cases start from the same state.
    CloseDataPacks();
    WritePack(0, {{"a.txt", "zero"}});
    WritePlain("GameData/data1.pack", c.bytes);
    // The mount reports failure, but slot 0 stays open and slot 1 does not.
    EXPECT_FALSE(OpenDataPacks("GameData\\"));
    EXPECT_TRUE(IsPackSlotOpen(0));
    EXPECT_FALSE(IsPackSlotOpen(1));
  }
}

// A pack whose own name index does not load mounts with an empty one: none of its names is
// found, the other packs' names still are.
TEST_F(GameFilesTest, APackWhoseNameIndexDoesNotLoadMountsWithoutItsNames) {
  WritePack(0, {{"a.txt", "zero"}, {"b.txt", "zero b"}});
  const auto path = WritePack(1, {{"b.txt", "one"}, {"c.txt", "one c"}});
  {
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    // The index size is stored little-endian at byte 32 of the trailer.
    f.seekg(-static_cast<std::streamoff>(kPackTrailerSize) + 32, std::ios::end);
    uint8_t size[4] = {};
    f.read(reinterpret_cast<char*>(size), 4);
    // size[3] is widened to uint32_t before the 24-bit shift, so a high byte of 0x80 or more does
    // not shift into the sign bit of an int.
    const uint32_t indexSize = size[0] | size[1] << 8 | size[2] << 16 | uint32_t(size[3]) << 24;
    // Moving back by the trailer plus the index size reaches the first byte of the index.
    f.seekp(-static_cast<std::streamoff>(kPackTrailerSize + indexSize), std::ios::end);
    f.put('X');  // the index's signature
    ASSERT_TRUE(f.good());
  }
  ASSERT_TRUE(OpenDataPacks("GameData\\"));
  EXPECT_TRUE(IsPackSlotOpen(1));
  EXPECT_EQ(Read("a.txt"), "zero");
  EXPECT_EQ(Read("b.txt"), "zero b") << "the lower slot's, since the damaged pack finds no name";
  // c.txt exists only in the damaged pack, so it is not found at all.
  EXPECT_EQ(Read("c.txt"), "<none>");
}

TEST_F(GameFilesTest, NameFormsResolveToTheSamePackedFile) {
  WritePack(0, {{"system\\etc\\game.dat", "settings"}});
  ASSERT_TRUE(OpenDataPacks("GameData\\"));
  // The name forms differ in case, separator, leading and doubled separators, and a ".." step.
  for (const char* name : {"system\\etc\\game.dat", "System/Etc/Game.DAT", "\\system\\\\etc\\game.dat",
                           "system\\bg\\..\\etc\\game.dat"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(ResolveGameFile(name).empty());
    EXPECT_EQ(Read(name), "settings");
  }
  EXPECT_EQ(ResolveGameFile("system\\etc\\other.dat"), "");
  EXPECT_EQ(Read("system\\etc\\other.dat"), "<none>");
  // An empty name resolves to an empty string.
  EXPECT_EQ(ResolveGameFile(""), "");
}

TEST_F(GameFilesTest, HigherSlotOverridesLowerSlot) {
  WritePack(2, {{"bg.png", "from slot 2"}, {"only2.txt", "two"}});
  // "BG.png" in slot 7 replaces "bg.png" from slot 2 despite the different case. A name that only
  // the lower slot has is still found there.
  WritePack(7, {{"BG.png", "from slot 7"}});
  ASSERT_TRUE(OpenDataPacks("GameData\\"));
  EXPECT_EQ(Read("bg.png"), "from slot 7");
  EXPECT_EQ(Read("only2.txt"), "two");
}

TEST_F(GameFilesTest, ScriptFileOnDiskMakesItsNameUnresolvable) {
  WritePack(0, {{"startup.s", "@@top"}});
  ASSERT_TRUE(OpenDataPacks("GameData\\"));
  EXPECT_EQ(Read("StartUp.s"), "@@top");
  // A loose file with the .s extension, under a name that differs only in case, hides the packed
  // script. The name then resolves to nothing.
  WritePlain("StartUp.s", "injected");
  EXPECT_EQ(ResolveGameFile("startup.s"), "");
  EXPECT_EQ(Read("startup.s"), "<none>");
}

TEST_F(GameFilesTest, PlainFilesOpenOnlyUntilTheVirtualFileHooksExist) {
  WritePack(0, {{"a.txt", "a"}});
  WritePlain("extra/Note.txt", "plain");
  ASSERT_TRUE(OpenDataPacks("GameData\\"));
  EXPECT_EQ(Read("extra\\note.txt"), "plain");
  // rfind with start position 0 acts as a starts-with test for "$$$".
  VirtualFileExists = [](const std::string& name) { return name.rfind("$$$", 0) == 0; };
  VirtualFileOpen = [](const std::string& name) -> std::unique_ptr<TMemoryStream> {
    if (name.rfind("$$$", 0) != 0) return nullptr;
    // The stream holds the name itself, so the read shows which name was opened.
    return std::make_unique<TMemoryStream>(name.data(), name.size());
  };
  // Once the hooks are set, the loose name still resolves, but opening it gives no stream.
  EXPECT_EQ(ResolveGameFile("extra\\note.txt"), "extra\\note.txt");
  EXPECT_EQ(Read("extra\\note.txt"), "<none>");
  EXPECT_EQ(Read("$$$saveimage"), "$$$saveimage");
}

TEST_F(GameFilesTest, PlainFilesNeverLeaveTheEngineFolder) {
  WritePack(0, {{"a.txt", "a"}});
  std::filesystem::create_directories(dir_ / "inner");
  // secret.txt is written one level above the new engine folder.
  SetEngineFolder(dir_ / "inner");
  std::filesystem::create_directories(dir_ / "inner/GameData");
  // The pack is moved along with the engine folder, so mounting still finds it.
  std::filesystem::rename(dir_ / "GameData/data0.pack", dir_ / "inner/GameData/data0.pack");
  WritePlain("secret.txt", "outside");
  ASSERT_TRUE(OpenDataPacks("GameData\\"));
  EXPECT_EQ(Read("..\\secret.txt"), "<none>");
  // Both ".." forms climb out of the engine folder, and both are refused.
  EXPECT_EQ(Read("a\\..\\..\\secret.txt"), "<none>");
  EXPECT_EQ(ResolveGameFile("..\\secret.txt"), "");
}

TEST_F(GameFilesTest, SmallFilesComeFromTheCacheLargeOnesFromThePack) {
  // 1 << 20 is 1,048,576 bytes; 3 << 20 is 3,145,728.
  const std::string small = Fill(1 << 20, 'a');
  const std::string large = Fill(3 << 20, 'b');
  WritePack(0, {{"small.bin", small}, {"large.bin", large}});
  ASSERT_TRUE(OpenDataPacks("GameData\\"));
  // The 16 MiB limit is set after mounting and before the first read.
  SetFileCacheLimit(16 << 20);
  EXPECT_EQ(Read("small.bin"), small);
  EXPECT_EQ(Read("large.bin"), large);
  // After both files are read, the cache holds only one entry.
  EXPECT_EQ(FileMemoryCache->Count(), 1);
  // Looking up the name in a different case still finds the cached entry.
  const int index = FileMemoryCache->IndexOf("SMALL.bin");
  ASSERT_GE(index, 0);
  const int32_t hits = FileMemoryCache->EntryInfo(index).hits;
  EXPECT_EQ(Read("small.bin"), small);  // the second read is the cached copy
  EXPECT_EQ(FileMemoryCache->EntryInfo(index).hits, hits + 1);
  FlushFileCache();
  EXPECT_EQ(FileMemoryCache->Count(), 0);
}

TEST_F(GameFilesTest, WithLimitZeroNothingStaysCached) {
  // This test never calls SetFileCacheLimit, so even a one-byte file is not kept in the cache.
  WritePack(0, {{"small.bin", "x"}});
  ASSERT_TRUE(OpenDataPacks("GameData\\"));
  EXPECT_EQ(Read("small.bin"), "x");
  EXPECT_EQ(FileMemoryCache->Count(), 0);
}

TEST_F(GameFilesTest, DamagedEntryGivesNoneEvenWhenALowerSlotHoldsTheName) {
  WritePack(2, {{"bg.png", "intact lower copy"}});
  auto path = WritePack(7, {{"bg.png", Fill(4000, 'c')}});
  {
    TFilePack pack(path, false);
    ASSERT_FALSE(pack.Error());
    // Points 10 bytes into the stored data of entry 0.
    const uint64_t at = pack.Start() + pack.Record(0).offset + 10;
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    f.seekg(static_cast<std::streamoff>(at));
    char b = 0;
    f.read(&b, 1);
    f.seekp(static_cast<std::streamoff>(at));
    // XOR with the nonzero 0x5A always changes the byte.
    b = static_cast<char>(b ^ 0x5A);
    f.write(&b, 1);
  }
  ASSERT_TRUE(OpenDataPacks("GameData\\"));
  // The copy in slot 2 is not used as a fallback; the damaged entry in slot 7 gives no file.
  EXPECT_EQ(Read("bg.png"), "<none>");
  ASSERT_EQ(damaged_.size(), 1u);
  EXPECT_EQ(damaged_[0], "bg.png");
}

// Reading ahead finds what a load would find, but reports no damaged entry (the load that needs
// it does), leaves the file cache as it was and never opens a virtual file.
TEST_F(GameFilesTest, PeekingReadsLikeALoadWithoutItsSideEffects) {
  auto path = WritePack(3, {{"bg.png", Fill(4000, 'c')}, {"ok.png", "fine"}});
  {
    TFilePack pack(path, false);
    ASSERT_FALSE(pack.Error());
    const int32_t index = pack.IndexOf("bg.png");
    ASSERT_GE(index, 0);
    const uint64_t at = pack.Start() + pack.Record(index).offset + 10;
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    f.seekg(static_cast<std::streamoff>(at));
    char b = 0;
    f.read(&b, 1);
    f.seekp(static_cast<std::streamoff>(at));
    b = static_cast<char>(b ^ 0x5A);
    f.write(&b, 1);
  }
  WritePlain("plain.png", "on disk");
  ASSERT_TRUE(OpenDataPacks("GameData\\"));
  SetFileCacheLimit(16 << 20);
  // Works like Read but calls PeekGameFile.
  const auto peek = [](std::string_view name) {
    auto s = PeekGameFile(name);
    return s ? s->AsString() : "<none>";
  };
  EXPECT_EQ(peek("OK.png"), "fine");
  EXPECT_EQ(peek("bg.png"), "<none>");
  EXPECT_TRUE(damaged_.empty()) << "a peek reports nothing";
  EXPECT_EQ(peek("plain.png"), "on disk");
  EXPECT_EQ(peek("missing.png"), "<none>");
  EXPECT_EQ(FileMemoryCache->Count(), 0) << "a peek caches nothing";
  EXPECT_EQ(Read("bg.png"), "<none>");
  EXPECT_EQ(damaged_.size(), 1u) << "the load still reports it";
  // Once in the file cache, a peek finds the copy there without counting a hit.
  EXPECT_EQ(Read("ok.png"), "fine");
  const int index = FileMemoryCache->IndexOf("ok.png");
  ASSERT_GE(index, 0);
  const int32_t hits = FileMemoryCache->EntryInfo(index).hits;
  EXPECT_EQ(peek("ok.png"), "fine");
  // Peeking at a cached entry leaves its hit count unchanged.
  EXPECT_EQ(FileMemoryCache->EntryInfo(index).hits, hits);
  // This hook returns "virtual" for any name. A peek ignores it, while Read uses it in place of
  // the loose file.
  VirtualFileOpen = [](const std::string&) { return std::make_unique<TMemoryStream>("virtual", 7); };
  EXPECT_EQ(peek("plain.png"), "<none>") << "never a virtual file";
  EXPECT_EQ(Read("plain.png"), "virtual");
}

TEST(GameFilesPath, ExtensionUsesTheLastDotAfterTheLastSeparator) {
  SetEdition(TEdition::Japanese);
  // The extension is lowercased and taken from the last dot after the last separator of either
  // kind.
  EXPECT_EQ(GameFileExtension("StartUp.S"), ".s");
  EXPECT_EQ(GameFileExtension("dir.s\\file"), "");
  EXPECT_EQ(GameFileExtension("a/b.c/d.PNG"), ".png");
  EXPECT_EQ(GameFileExtension("noext"), "");
}

}  // namespace
}  // namespace zel
