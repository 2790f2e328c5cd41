/*
 * Tests TFileIOLib, which reads a text file through the game file layer into lines and "key=value"
 * lookups. SetUp installs two functions over files_: one returns the name when the file exists,
 * and one opens it as a memory stream, returning null for missing names and for the name in
 * unopenable_. TearDown installs an empty pair. The tests cover lookups, failed loads, and saving
 * and reloading the object's state.
 */
#include <gtest/gtest.h>

#include <map>

#include "base/Codecs.h"
#include "engine/shell/FileIOLib.h"

namespace zel {
namespace {

// A stand-in game file layer over a map of files.
class FileIOLibTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetFileIOGameFiles({[this](std::string_view name) -> std::string {
                          auto it = files_.find(std::string(name));
                          // A missing file gives an empty name.
                          return it == files_.end() ? std::string() : it->first;
                        },
                        [this](std::string_view name) -> std::unique_ptr<TStream> {
                          if (unopenable_ == name) return nullptr;
                          auto it = files_.find(std::string(name));
                          if (it == files_.end()) return nullptr;
                          return std::make_unique<TMemoryStream>(it->second.data(),
                                                                 it->second.size());
                        }});
  }
  void TearDown() override { SetFileIOGameFiles({}); }
  std::map<std::string, std::string> files_;
  std::string unopenable_;
};

TEST_F(FileIOLibTest, LoadsLinesAndLooksUpValues) {
  files_["data\\items.txt"] = "Sword=10\r\nshield=5\r\nnote\r\nsword=99\r\n";
  TFileIOLib f;
  ASSERT_TRUE(f.LoadFile("data\\items.txt"));
  EXPECT_EQ(f.FileName(), "data\\items.txt");
  // Keys compare without regard to case and the first match wins, so the later "sword=99" does not
  // replace "Sword=10".
  EXPECT_EQ(f.GetValue("SWORD"), "10");
  EXPECT_EQ(f.GetValue("Shield"), "5");
  EXPECT_EQ(f.GetValue("none"), "");
  EXPECT_EQ(f.GetLine(0), "Sword=10");
  EXPECT_EQ(f.GetLine(2), "note");
  EXPECT_EQ(f.GetLine(-1), "");
  // The file has 4 lines, so index 4 is one past the end.
  EXPECT_EQ(f.GetLine(4), "");  // the line count
  f.Clear();
  EXPECT_EQ(f.FileName(), "");
  EXPECT_EQ(f.GetLine(0), "");
}

TEST_F(FileIOLibTest, FailedLoadLeavesTheObjectAsItWas) {
  files_["a.txt"] = "k=v\r\n";
  files_["b.txt"] = "k=w\r\n";
  unopenable_ = "b.txt";
  TFileIOLib f;
  ASSERT_TRUE(f.LoadFile("a.txt"));
  EXPECT_FALSE(f.LoadFile("missing.txt"));
  // b.txt exists but cannot be opened, which is a separate failure path from a missing file.
  EXPECT_FALSE(f.LoadFile("b.txt"));
  EXPECT_EQ(f.FileName(), "a.txt");
  EXPECT_EQ(f.GetValue("k"), "v");
}

TEST_F(FileIOLibTest, LoadedStateReadsTheCurrentFileContent) {
  files_["d.txt"] = "v=old\r\n";
  TFileIOLib f;
  ASSERT_TRUE(f.LoadFile("d.txt"));
  TMemoryStream saved;
  f.SaveState(saved);
  files_["d.txt"] = "v=new\r\n";
  saved.Seek(0);
  TFileIOLib g;
  // The state holds only the file name. LoadState opens the file again, so g sees "new", not what
  // was read when saving.
  g.LoadState(saved);
  EXPECT_EQ(g.GetValue("v"), "new");
  EXPECT_EQ(g.FileName(), "d.txt");

  // An object with no file saves an empty name and loads as nothing.
  TMemoryStream empty;
  TFileIOLib().SaveState(empty);
  empty.Seek(0);
  TFileIOLib h;
  h.LoadState(empty);
  EXPECT_EQ(h.Lines().Count(), 0u);
  // A cut-off state neither crashes nor loads.
  TMemoryStream cut(Bytes{5, 0, 'd'});
  h.LoadState(cut);
  EXPECT_EQ(h.FileName(), "");
}

}  // namespace
}  // namespace zel
