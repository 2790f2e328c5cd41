#include <gtest/gtest.h>

#include "base/Edition.h"
#include "base/StringList.h"

namespace zel {
namespace {

TEST(StringList, NameValueLinesAndLineBreaks) {
  TStringList list;
  list.SetText("Key=1\r\nname=two=2\nlast\r");
  ASSERT_EQ(list.Count(), 3u);
  EXPECT_EQ(list.Value("KEY"), "1");
  EXPECT_EQ(list.Value("Name"), "two=2");  // the value runs from the first "="
  EXPECT_EQ(list.Value("last"), "");        // a line without "=" has no name
  EXPECT_EQ(list.Value("missing"), "");
  list.SetValue("key", "3");
  list.SetValue("new", "4");
  EXPECT_EQ(list.Text(), "key=3\r\nname=two=2\r\nlast\r\nnew=4\r\n");
}

TEST(StringList, TrailBytesAreNeverFoldedAsLetters) {
  SetEdition(TEdition::Japanese);
  // 0x83 0x41 and 0x83 0x61 are two different katakana: their trail bytes look like "A"/"a".
  EXPECT_FALSE(SameTextAscii("\x83\x41", "\x83\x61"));
  EXPECT_TRUE(SameTextAscii("Ab\x83\x41", "aB\x83\x41"));
  TStringList list;
  list.SetText("\x83\x61=wrong\r\n\x83\x41=right");
  EXPECT_EQ(list.Value("\x83\x41"), "right");
}

// Long lists look names up through an index; it follows every change and the first line of a
// name still wins.
TEST(StringList, LongListsFindNamesAsShortOnesDo) {
  SetEdition(TEdition::Japanese);
  TStringList list;
  for (int i = 0; i < 200000; ++i) list.Add("Key" + std::to_string(i) + "=" + std::to_string(i));
  list.Add("key5=second");
  list.Add("\x83\x61=wrong");
  list.Add("\x83\x41=right");
  for (int i = 0; i < 200000; i += 997) EXPECT_EQ(list.Value("KEY" + std::to_string(i)), std::to_string(i));
  EXPECT_EQ(list.Value("key5"), "5");
  EXPECT_EQ(list.Value("\x83\x41"), "right");
  EXPECT_EQ(list.IndexOfName("missing"), -1);

  list.Delete(5);
  EXPECT_EQ(list.Value("Key5"), "second");
  list[0] = "renamed=r";
  EXPECT_EQ(list.Value("key0"), "");
  EXPECT_EQ(list.Value("RENAMED"), "r");
  list.SetValue("added", "a");
  EXPECT_EQ(list.Value("ADDED"), "a");
  EXPECT_EQ(list.IndexOfName("added"), static_cast<int>(list.Count()) - 1);
  list.SetValue("key7", "changed");
  EXPECT_EQ(list.Value("Key7"), "changed");
  list.Clear();
  EXPECT_EQ(list.Value("key9"), "");
}

}  // namespace
}  // namespace zel
