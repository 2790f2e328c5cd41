#include <gtest/gtest.h>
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
  EXPECT_EQ(LogFile(), "[ERROR]:after reset\r\n");
}

TEST_F(ErrorLogTest, MessageIsWrittenAsItStands) {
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
  LogError("cannot be written");
  EXPECT_EQ(ErrorFlag, 1);
  ASSERT_EQ(ErrorLines().size(), 1u);
  EXPECT_EQ(ErrorLines()[0], "[ERROR]:cannot be written");
}

}  // namespace
}  // namespace zel
