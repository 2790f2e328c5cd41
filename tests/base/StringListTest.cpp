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

}  // namespace
}  // namespace zel
