/*
 * Tests TDllSystemInfo, which loads the SystemInfo plugin built with the game and answers
 * comma-separated text queries such as "OS,Name". The fixture fails early if the plugin is missing
 * and saves the engine folder. Afterwards it restores the folder and frees the global
 * SystemInfoDll binding that LoadSystemInfoDll creates. The tests check that a relative name like
 * "DLL\\SystemInfo.dll" resolves to the .so under the engine folder and that a binding loads only
 * once. They also check that missing, damaged or unsuitable files are refused by
 * TLibrary::CheckSharedObject before loading, and that the plugin's Get never writes past
 * kAnswerBufferSize bytes.
 */
#include "engine/shell/DllSystemInfo.h"

#include <elf.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "platform/EngineFolder.h"
#include "platform/Library.h"

namespace zel {
namespace {

namespace fs = std::filesystem;

// The built game folder: CTest names it; else it sits beside the tests folder of the build.
fs::path GameFolder() {
  // The environment variable wins. Otherwise the path is built from the running test binary:
  // build/tests/x gives build/game.
  if (const char* dir = std::getenv("ZEL_GAME_DIR")) return dir;
  return fs::canonical("/proc/self/exe").parent_path().parent_path() / "game";
}

fs::path PluginPath() { return GameFolder() / "DLL" / "SystemInfo.so"; }

class SystemInfoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Stops each test with a hint when the plugin target was not built.
    ASSERT_TRUE(fs::exists(PluginPath())) << PluginPath() << " is missing: build the SystemInfo target";
    oldFolder_ = EngineFolder();
  }
  void TearDown() override {
    SetEngineFolder(oldFolder_);
    // Frees the global binding so the next LoadSystemInfoDll starts with none.
    FreeSystemInfoDll();
  }

 private:
  fs::path oldFolder_;
};

bool IsDecimal(const std::string& s) {
  // True only for a non-empty run of ASCII digits, so an empty answer also fails the memory
  // checks.
  return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos;
}

TEST_F(SystemInfoTest, StartUpNameLoadsThePluginFromTheEnginesDllFolder) {
  SetEngineFolder(GameFolder());
  ASSERT_TRUE(LoadSystemInfoDll("DLL\\SystemInfo.dll"));
  ASSERT_NE(SystemInfoDll, nullptr);
  // equivalent compares the files themselves, so different spellings of the same path still match.
  EXPECT_TRUE(fs::equivalent(SystemInfoDll->ModulePath(), PluginPath()));
  EXPECT_FALSE(SystemInfoDll->Query("OS,Name").empty());
  FreeSystemInfoDll();
  EXPECT_EQ(SystemInfoDll, nullptr);
  // A relative name that steps out of the engine folder loads nothing, even when the library
  // it reaches exists.
  SetEngineFolder(GameFolder() / "DLL");
  TDllSystemInfo info;
  // Starting from GameFolder/DLL, this name would reach the very same plugin, yet it is refused
  // and the object stays unloaded.
  EXPECT_FALSE(info.LoadDll("..\\DLL\\SystemInfo.dll"));
  EXPECT_FALSE(info.IsLoaded());
}

TEST_F(SystemInfoTest, AnswersQueriesAboutTheMachine) {
  TDllSystemInfo info;
  ASSERT_TRUE(info.LoadDll(fs::canonical(PluginPath()).string()));
  EXPECT_FALSE(info.Query("OS,Name").empty());
  EXPECT_FALSE(info.Query("os,build").empty());  // keys compare without regard to case
  EXPECT_TRUE(IsDecimal(info.Query("MEM,TotalMemory")));
  EXPECT_TRUE(IsDecimal(info.Query("MEM,AvailMemory")));
  // Total memory must be more than 1024*1024, which catches an answer that is tiny or wrongly
  // parsed.
  EXPECT_GT(std::stoull(info.Query("MEM,TotalMemory")), 1024ull * 1024ull);
  for (const char* flag : {"CPU,MMX", "CPU,SSE", "CPU,SSE2", "CPU,3DNow", "CPU,HTT", "CPU,X8664"}) {
    const std::string a = info.Query(flag);
    // Each CPU flag must answer exactly "0" or "1".
    EXPECT_TRUE(a == "0" || a == "1") << flag << " = " << a;
  }
  // Every answer is printable ASCII, so it reads the same in either edition's encoding.
  for (const char* key : {"OS,Name", "OS,CSDVersion", "CPU,Name", "CPU,vender", "SOUND,Name,0",
                          "DISPLAY,Name,0"}) {
    // Each character must lie in 0x20..0x7E.
    for (char c : info.Query(key)) EXPECT_TRUE(c >= 0x20 && c < 0x7F) << key;
  }
}

TEST_F(SystemInfoTest, UnknownKeysGiveEmptyText) {
  TDllSystemInfo info;
  ASSERT_TRUE(info.LoadDll(fs::canonical(PluginPath()).string()));
  // Unknown sections and keys, index 99 and a file that does not exist all give "".
  for (const char* key : {"", "Nothing", "Nope,Key", "CPU,NoSuchItem", "SOUND,Name,99",
                          "File,FileVersion,/no/such/file"})
    EXPECT_EQ(info.Query(key), "") << key;
}

TEST_F(SystemInfoTest, LoadsOnceAndKeepsTheFirstModule) {
  TDllSystemInfo info;
  const std::string path = fs::canonical(PluginPath()).string();
  ASSERT_TRUE(info.LoadDll(path));
  // A second load fails even with the same path. Neither it nor a bad path unloads the first
  // module, which keeps answering.
  EXPECT_FALSE(info.LoadDll(path));
  EXPECT_FALSE(info.LoadDll("/no/such/library.so"));
  EXPECT_TRUE(info.IsLoaded());
  EXPECT_EQ(info.ModulePath(), path);
  EXPECT_FALSE(info.Query("OS,Name").empty());
}

TEST_F(SystemInfoTest, MissingOrBrokenLibrariesFail) {
  // The process id in the folder name keeps concurrent test runs apart.
  const fs::path dir = fs::temp_directory_path() / ("zel-sysinfo-" + std::to_string(::getpid()));
  fs::create_directories(dir / "DLL");
  std::ofstream(dir / "DLL" / "SystemInfo.so") << "not a shared object";
  SetEngineFolder(dir);
  // On failure LoadSystemInfoDll still leaves a global object, unloaded, whose queries answer "".
  EXPECT_FALSE(LoadSystemInfoDll("DLL\\SystemInfo.dll"));  // there, but no library
  ASSERT_NE(SystemInfoDll, nullptr);
  EXPECT_FALSE(SystemInfoDll->IsLoaded());
  EXPECT_EQ(SystemInfoDll->Query("OS,Name"), "");
  fs::remove(dir / "DLL" / "SystemInfo.so");
  EXPECT_FALSE(LoadSystemInfoDll("DLL\\SystemInfo.dll"));  // not there at all
  TDllSystemInfo info;
  EXPECT_FALSE(info.LoadDll(""));
  // A path to a folder is not accepted as a library.
  EXPECT_FALSE(info.LoadDll(dir.string()));  // a folder
  fs::remove_all(dir);
}

// A damaged library in DLL/ is refused before the loader maps it (a truncated one would fault
// inside the loader), and the start-up gets its ordinary failure.
TEST_F(SystemInfoTest, TruncatedOrDamagedLibrariesAreRefusedBeforeLoading) {
  std::ifstream in(PluginPath(), std::ios::binary);
  const std::string whole((std::istreambuf_iterator<char>(in)), {});
  // The plugin must be over 8192 bytes, so that cutting it to 4096 really removes part of it.
  ASSERT_GT(whole.size(), 8192u);
  // The end of the last loaded segment: past it lie only sections the loader never reads.
  Elf64_Ehdr header;
  std::memcpy(&header, whole.data(), sizeof header);
  size_t loadedEnd = 0;
  for (int i = 0; i < header.e_phnum; ++i) {
    Elf64_Phdr p;
    std::memcpy(&p, whole.data() + header.e_phoff + i * sizeof p, sizeof p);
    // loadedEnd is the greatest offset+filesz over the PT_LOAD segments. If segments end at 0x1000
    // and 0x3a20, it is 0x3a20, so cutting to loadedEnd - 1 leaves the last segment one byte
    // short.
    if (p.p_type == PT_LOAD) loadedEnd = std::max<size_t>(loadedEnd, p.p_offset + p.p_filesz);
  }
  // Returns a changed copy, so every case starts from the untouched bytes.
  auto patched = [&](size_t at, char byte) {
    std::string copy = whole;
    copy[at] = byte;
    return copy;
  };
  // Besides the cuts, three cases change one header byte: EI_CLASS in the identification bytes,
  // byte 16 (e_type) and byte 18 (e_machine) of the standard ELF header.
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"cut to 4096 bytes", whole.substr(0, 4096)},
      {"cut to its header", whole.substr(0, 64)},
      {"cut inside its last segment", whole.substr(0, loadedEnd - 1)},
      {"empty", ""},
      {"32-bit class", patched(EI_CLASS, ELFCLASS32)},
      {"another machine", patched(18, char(0xB7))},
      {"an executable", patched(16, ET_EXEC)},
  };
  const fs::path dir = fs::temp_directory_path() / ("zel-sysinfo-cut-" + std::to_string(::getpid()));
  fs::create_directories(dir / "DLL");
  SetEngineFolder(dir);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    {
      // The stream closes at the end of this block, so the bytes are on disk before the check
      // reads them.
      std::ofstream out(dir / "DLL" / "SystemInfo.so", std::ios::binary | std::ios::trunc);
      out << c.bytes;
    }
    std::string why;
    // The check must fail and give a reason, and the start-up load must fail too.
    EXPECT_FALSE(TLibrary::CheckSharedObject((dir / "DLL" / "SystemInfo.so").string(), why));
    EXPECT_FALSE(why.empty());
    EXPECT_FALSE(LoadSystemInfoDll("DLL\\SystemInfo.dll"));
  }
  std::string why;
  // The untouched plugin passes, which shows the check does not simply refuse everything.
  EXPECT_TRUE(TLibrary::CheckSharedObject(PluginPath().string(), why)) << why;
  fs::remove_all(dir);
}

TEST_F(SystemInfoTest, LibraryWithoutGetLoadsAndAnswersNothing) {
  fs::path other;
  for (const char* candidate : {"/lib/x86_64-linux-gnu/libm.so.6", "/usr/lib/x86_64-linux-gnu/libm.so.6",
                                "/lib/aarch64-linux-gnu/libm.so.6", "/usr/lib64/libm.so.6", "/lib64/libm.so.6"})
    if (fs::exists(candidate)) {
      other = candidate;
      break;
    }
  // Skips on systems where libm is in none of the listed places.
  if (other.empty()) GTEST_SKIP() << "no libm found at a known place";
  TDllSystemInfo info;
  // A valid library without a Get entry still loads, but every query then answers "".
  EXPECT_TRUE(info.LoadDll(other.string()));
  EXPECT_EQ(info.Query("OS,Name"), "");
}

// A binding whose "Get" is a stand-in, to show how Query reads the buffer.
class TFakeSystemInfo : public TDllSystemInfo {
 public:
  // Sets Get directly, so Query's handling of the buffer can be tested with no library loaded.
  explicit TFakeSystemInfo(TGetProc get) { Get = get; }
};

TEST(SystemInfoQuery, AnswerFillingTheWholeBufferIsReadWithinIt) {
  TFakeSystemInfo full([](const char*, char* buffer) -> int32_t {
    // Fills every byte and leaves no terminating zero. Query must still return exactly
    // kAnswerBufferSize characters.
    for (size_t i = 0; i < TDllSystemInfo::kAnswerBufferSize; ++i) buffer[i] = 'x';
    return 1;
  });
  EXPECT_EQ(full.Query("k"), std::string(TDllSystemInfo::kAnswerBufferSize, 'x'));
}

TEST(SystemInfoQuery, BufferStartsZeroedAndOnlyANonZeroResultCounts) {
  TFakeSystemInfo echo([](const char* key, char* buffer) -> int32_t {
    for (size_t i = 0; i < TDllSystemInfo::kAnswerBufferSize; ++i)
      if (buffer[i] != 0) return 0;  // not zeroed: answer nothing
    std::string(key).copy(buffer, 100);
    // "no" is copied into the buffer too, but the result is 0, so Query must ignore the text.
    return key[0] == 'y' ? 1 : 0;
  });
  EXPECT_EQ(echo.Query("yes"), "yes");
  EXPECT_EQ(echo.Query("no"), "");
  TFakeSystemInfo unbound(nullptr);
  EXPECT_EQ(unbound.Query("yes"), "");
}

TEST_F(SystemInfoTest, PluginNeverWritesPastTheBuffer) {
  TDllSystemInfo info;
  ASSERT_TRUE(info.LoadDll(fs::canonical(PluginPath()).string()));
  int32_t (*get)(const char*, char*) = nullptr;
  // Takes Get straight from the library, bypassing Query, so the raw buffer can be inspected.
  ASSERT_TRUE(info.GetProc(get, "Get"));
  const std::string keys[] = {
      "OS,Name", "OS,Build", "OS,CSDVersion", "CPU,Name", "CPU,Famiry", "CPU,Model",
      "CPU,Stepping", "CPU,vender", "CPU,clock", "CPU,L1Cache", "CPU,L2Cache", "MEM,AvailPage",
      "MEM,TotalPage", "DISPLAY,Name,0", "DISPLAY,Width", "DISPLAY,Height", "DISPLAY,Color",
      "SOUND,Name,0", "File,FileVersion," + PluginPath().string(),
      "OS,Name," + std::string(5000, 'z'), std::string(5000, ',')};
  // 64 guard bytes of 0x7E follow the buffer; if any of them changes, something was written past
  // the end.
  constexpr size_t kGuard = 64;
  for (const std::string& key : keys) {
    char buffer[TDllSystemInfo::kAnswerBufferSize + kGuard];
    std::memset(buffer, 0, TDllSystemInfo::kAnswerBufferSize);
    std::memset(buffer + TDllSystemInfo::kAnswerBufferSize, 0x7E, kGuard);
    const int32_t answered = get(key.c_str(), buffer);
    // Every answer must end with a zero inside the buffer.
    EXPECT_LT(strnlen(buffer, TDllSystemInfo::kAnswerBufferSize), TDllSystemInfo::kAnswerBufferSize);
    if (!answered) {
      // A query that fails must leave the buffer empty.
      EXPECT_EQ(buffer[0], 0) << key.substr(0, 40);
    }
    for (size_t i = 0; i < kGuard; ++i)
      ASSERT_EQ(buffer[TDllSystemInfo::kAnswerBufferSize + i], 0x7E) << key.substr(0, 40);
  }
  // A null key and a null buffer return 0.
  EXPECT_EQ(get(nullptr, nullptr), 0);
}

}  // namespace
}  // namespace zel
