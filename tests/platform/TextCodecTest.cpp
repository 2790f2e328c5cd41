#include <gtest/gtest.h>

#include "base/Edition.h"
#include "platform/TextCodec.h"

namespace zel {
namespace {

TEST(TextCodec, Cp932RoundTripsKeepsBackslashAndNecCharacters) {
  struct Case {
    const char* cp932;
    const char* utf8;
  };
  const Case cases[] = {
      {"abc\\def", "abc\\def"},                        // 0x5C stays a backslash, not a yen sign
      {"\x95\x5C", "\xE8\xA1\xA8"},                    // trail byte 0x5C
      {"\x87\x40", "\xE2\x91\xA0"},                    // NEC circled one
      {"\x82\xA0\x83\x41", "\xE3\x81\x82\xE3\x82\xA2"},  // hiragana a, katakana a
      {"\xB1", "\xEF\xBD\xB1"},                        // half-width katakana
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ToUtf8(c.cp932, "CP932"), c.utf8);
    EXPECT_EQ(FromUtf8(c.utf8, "CP932").value_or("<none>"), c.cp932);
  }
}

TEST(TextCodec, EditionChoosesTheCodePage) {
  SetEdition(TEdition::Chinese);
  EXPECT_EQ(ToUtf8("\xC4\xE3\xBA\xC3"), "\xE4\xBD\xA0\xE5\xA5\xBD");  // ni hao
  EXPECT_EQ(FromUtf8("\xE4\xBD\xA0\xE5\xA5\xBD").value_or(""), "\xC4\xE3\xBA\xC3");
  SetEdition(TEdition::Japanese);
  EXPECT_EQ(ToUtf8("\x82\xA0"), "\xE3\x81\x82");
}

TEST(TextCodec, UnrepresentableAndBrokenInput) {
  // Hangul cannot be written in CP932; broken UTF-8 is refused.
  EXPECT_FALSE(FromUtf8("\xED\x95\x9C", "CP932").has_value());
  EXPECT_FALSE(FromUtf8("\xE3\x81", "CP932").has_value());
  // A lone lead byte at the end, or an unmapped byte, becomes U+FFFD and the rest survives.
  EXPECT_EQ(ToUtf8("a\x82", "CP932"), "a\xEF\xBF\xBD");
  EXPECT_EQ(ToUtf8("\xA0z", "CP932"), "\xEF\xBF\xBDz");
  EXPECT_EQ(ToUtf8("", "CP932"), "");
}

}  // namespace
}  // namespace zel
