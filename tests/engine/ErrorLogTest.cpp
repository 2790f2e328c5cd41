/*
 * Tests the error log, which keeps its lines in memory (ErrorLines) and writes them to
 * ERRORLOG.txt in the engine folder. Each test points the engine folder at its own temporary
 * folder. SetUp clears the log and ErrorFlag. LogError adds "[ERROR]:", sets ErrorFlag and ends
 * each line in the file with CRLF. The first write after a reset replaces the file and later
 * writes append, with counts for repeats and bounds on lines.
 */
#include <gtest/gtest.h>
#include <algorithm>
#include <sys/stat.h>
#include <unistd.h>

#include "base/Stream.h"
#include "engine/shell/ErrorLog.h"
#include "platform/EngineFolder.h"
#include "support/TempDir.h"

namespace zel {
namespace {

class ErrorLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = EngineFolder();
    SetEngineFolder(dir_.Path());
    ClearErrorLog();
    ErrorFlag = 0;
  }
  void TearDown() override {
    ClearErrorLog();
    SetEngineFolder(saved_);
  }
  std::string LogFile() {
    Bytes b;
    // Returns "<missing>" so that a missing file can be told apart from an empty one.
    if (!ReadWholeFile(dir_ / "ERRORLOG.txt", b)) return "<missing>";
    return std::string(b.begin(), b.end());
  }
  test::TTempDir dir_;
  std::filesystem::path saved_;
};

TEST_F(ErrorLogTest, FirstErrorReplacesTheOldFileLaterOnesAppend) {
  ASSERT_TRUE(WriteFileAtomic(dir_ / "ERRORLOG.txt", std::string("old run\r\n")));
  LogError("first");
  EXPECT_EQ(LogFile(), "[ERROR]:first\r\n");
  EXPECT_EQ(ErrorFlag, 1);
  WriteErrorLog("[position]");
  LogError("second");
  EXPECT_EQ(LogFile(), "[ERROR]:first\r\n[position]\r\n[ERROR]:second\r\n");
  EXPECT_EQ(ErrorLines().size(), 3u);
}

TEST_F(ErrorLogTest, ClearErrorLogStartsTheFileAfresh) {
  LogError("before reset");
  ClearErrorLog();
  EXPECT_TRUE(ErrorLines().empty());
  EXPECT_EQ(LogFile(), "[ERROR]:before reset\r\n");  // a reset without errors leaves the file
  LogError("after reset");
  // The first error after the reset replaces the file again, dropping the earlier line.
  EXPECT_EQ(LogFile(), "[ERROR]:after reset\r\n");
}

TEST_F(ErrorLogTest, MessageIsWrittenAsItStands) {
  // Percent signs and bytes above 0x7F pass through unchanged.
  LogError("100% %s %n %d\x82\xA0");
  EXPECT_EQ(LogFile(), "[ERROR]:100% %s %n %d\x82\xA0\r\n");
}

TEST_F(ErrorLogTest, UnwritableFileStillSetsTheFlagAndKeepsTheLine) {
  if (::geteuid() == 0) {
    // root writes through permissions: make the name a folder instead.
    std::filesystem::create_directory(dir_ / "ERRORLOG.txt");
  } else {
    ASSERT_TRUE(WriteFileAtomic(dir_ / "ERRORLOG.txt", std::string("kept\r\n")));
    ::chmod((dir_ / "ERRORLOG.txt").c_str(), 0444);
  }
  // Even when the file cannot be written, the flag is set and the line stays in memory.
  LogError("cannot be written");
  EXPECT_EQ(ErrorFlag, 1);
  ASSERT_EQ(ErrorLines().size(), 1u);
  EXPECT_EQ(ErrorLines()[0], "[ERROR]:cannot be written");
}

// A script that fails without end leaves a bounded log: lines that repeat are counted, the list
// and the file stop at their bound with a note, and each line is cut to its bound.
TEST_F(ErrorLogTest, LogIsBoundedAndRepeatsAreCounted) {
  for (int i = 0; i < 10; ++i) LogError("same");
  LogError("other");
  // Ten identical lines give three copies, then one note line whose count is the remaining 7 (10 -
  // 3), and the next different line follows as usual.
  const std::vector<std::string> expected = {
      "[ERROR]:same", "[ERROR]:same", "[ERROR]:same",
      // "(上の行がさらに7回続きました)"
      "[ERROR]:(\x8f\xe3\x82\xcc\x8d\x73\x82\xaa\x82\xb3\x82\xe7\x82\xc9" "7" "\x89\xf1\x91\xb1\x82\xab\x82"
      "\xdc\x82\xb5\x82\xbd)",
      "[ERROR]:other"};
  EXPECT_EQ(ErrorLines(), expected);

  ClearErrorLog();
  for (int i = 0; i < 5000; ++i) LogError("failure " + std::to_string(i));
  ASSERT_EQ(ErrorLines().size(), kMaxErrorLogLines);
  // Line kMaxErrorLogLines - 2 still holds its own number, so no lines were dropped before the
  // bound. The last slot holds the note instead.
  EXPECT_EQ(ErrorLines()[kMaxErrorLogLines - 2], "[ERROR]:failure " + std::to_string(kMaxErrorLogLines - 2));
  // "エラーが多すぎるため、これより後の記録を省きます。"
  EXPECT_EQ(ErrorLines().back().rfind("[ERROR]:\x83\x47\x83\x89\x81\x5b", 0), 0u);
  const std::string file = LogFile();
  // The file stops at the same bound, with one LF per line.
  EXPECT_EQ(std::count(file.begin(), file.end(), '\n'), static_cast<long>(kMaxErrorLogLines));
  EXPECT_EQ(ErrorFlag, 1);

  ClearErrorLog();
  std::string wide;
  for (int i = 0; i < 3000; ++i) wide += "\x82\xa0";  // double-byte characters
  // 3000 two-byte characters make 6000 bytes, which is cut down to exactly kMaxErrorLogLineBytes.
  LogError(wide);
  ASSERT_EQ(ErrorLines().size(), 1u);
  EXPECT_EQ(ErrorLines()[0].size(), kMaxErrorLogLineBytes) << "cut at a character boundary";
}

}  // namespace
}  // namespace zel
