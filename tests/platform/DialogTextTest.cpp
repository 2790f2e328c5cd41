#include "platform/DialogText.h"
#include "platform/FormTexts.h"

#include <gtest/gtest.h>

#include "base/Edition.h"
#include "platform/TextCodec.h"

namespace zel {
namespace {

struct TReplaceCase {
  const char* text;
  const char* expected;
};

TEST(DialogText, ExpandsAppTitleInAnyCase) {
  const TReplaceCase cases[] = {
      {"%%%app", "Demo"},
      {"%%%APP - %%%App", "Demo - Demo"},
      {"x%%%aPpy", "xDemoy"},
      {"%%app", "%%app"},         // two percent signs are no placeholder
      {"%%%%app", "%Demo"},       // the match starts at the second sign
      {"%%%ap", "%%%ap"},
      {"", ""},
      {"\x82\xA0%%%app", "\x82\xA0" "Demo"},
  };
  for (const auto& c : cases) EXPECT_EQ(ExpandAppTitle(c.text, "Demo"), c.expected) << c.text;
}

TEST(DialogText, ATrailByteNeverStartsAMatch) {
  // 0x83 0x41 is one katakana character; its trail byte reads as 'A'.
  EXPECT_EQ(ReplaceTextNoCase("\x83" "Ab", "ab", "X"), "\x83" "Ab");
  EXPECT_EQ(ReplaceTextNoCase("\x83" "AAb", "ab", "X"), "\x83" "AX");
}

TEST(DialogText, ExpandsLineBreaksInAnyCase) {
  const TReplaceCase cases[] = {
      {"a%%%nb", "a\r\nb"},
      {"a%%%Nb%%%n", "a\r\nb\r\n"},
      {"%%%n%%%N", "\r\n\r\n"},
      {"%%%app", "%%%app"},  // not a line break
      {"100%%n", "100%%n"},
  };
  for (const auto& c : cases) EXPECT_EQ(ExpandLineBreaks(c.text, "\r\n"), c.expected) << c.text;
  EXPECT_EQ(ExpandLineBreaks("a%%%nb", "\n\r"), "a\n\rb");
}

TEST(DialogText, AcceleratorIsTheByteAfterTheFirstBracket) {
  struct {
    const char* caption;
    std::optional<char> expected;
  } const cases[] = {
      {"Yes(Y)", 'Y'},
      {"No (n)", 'n'},
      {"Cancel", std::nullopt},
      {"Open(", std::nullopt},  // nothing follows the bracket
      {"(A)(B)", 'A'},
      {"Save(&S)", '&'},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(AcceleratorOf(c.caption), c.expected) << c.caption;
}

TEST(DialogText, KeyMatchesAcceleratorsWithoutRegardToCaseInOrder) {
  const std::vector<std::optional<char>> accelerators = {'N', 'y', std::nullopt, 'n'};
  EXPECT_EQ(MatchAccelerators(accelerators, 'y'), (std::vector<size_t>{1}));
  EXPECT_EQ(MatchAccelerators(accelerators, 'Y'), (std::vector<size_t>{1}));
  EXPECT_EQ(MatchAccelerators(accelerators, 'n'), (std::vector<size_t>{0, 3}));
  EXPECT_TRUE(MatchAccelerators(accelerators, 'q').empty());
  EXPECT_TRUE(MatchAccelerators(accelerators, '\0').empty());
  // Only ASCII letters fold: '[' is not '{'.
  EXPECT_TRUE(MatchAccelerators({'['}, '{').empty());
}

TEST(DialogText, ForbiddenCharacters) {
  struct {
    std::string text;
    bool forbidden;
  } const cases[] = {
      {"plain text 123", false},
      {"", false},
      {"a,b", true},
      {"say \"hi\"", true},
      {"C:\\", true},
      {"{x", true},
      {"x}", true},
      {"tab\there", true},
      {std::string("nul\0x", 5), true},
      {"\x1F", true},
      {"\x7F", false},
      {"\x95\x5C", false},          // a double-byte character with trail byte 0x5C
      {"\x83\x7B", false},          // trail byte '{'
      {"\x95\x5C,", true},          // ...but a comma after it still counts
      {"\xB1\xB2", false},          // half-width katakana
  };
  for (const auto& c : cases) EXPECT_EQ(HasForbiddenChar(c.text), c.forbidden) << c.text;
}

TEST(DialogText, ForbiddenCharactersFollowTheEditionsLeadBytes) {
  // 0x80 0x5C: in GBK 0x80 is no lead byte either, so the backslash stands alone.
  EXPECT_TRUE(HasForbiddenChar("\x80\x5C"));
  // 0xA1 0x5C: a GBK character, but in CP932 0xA1 is a half-width katakana and 0x5C a backslash.
  EXPECT_TRUE(HasForbiddenChar("\xA1\x5C"));
  SetEdition(TEdition::Chinese);
  EXPECT_FALSE(HasForbiddenChar("\xA1\x5C"));
  SetEdition(TEdition::Japanese);
}

TEST(DialogText, ByteLimit) {
  EXPECT_FALSE(ExceedsByteLimit(std::string(5000, 'a'), -1));
  EXPECT_FALSE(ExceedsByteLimit(std::string(16, 'a'), 16));
  EXPECT_TRUE(ExceedsByteLimit(std::string(17, 'a'), 16));
  EXPECT_TRUE(ExceedsByteLimit("\x82\xA0\x82\xA0\x82\xA0", 5));  // three characters, six bytes
  EXPECT_FALSE(ExceedsByteLimit("", 0));
  EXPECT_TRUE(ExceedsByteLimit("a", 0));
}

TEST(DialogText, LengthTextsCarryTheLimitAndHalfOfIt) {
  EXPECT_EQ(TextLengthNote(-1), "");
  // "At most 16 characters (8 for double-byte characters)."
  EXPECT_EQ(TextLengthMessage(16),
            "\x8D\xC5\x91\xE5" "16\x95\xB6\x8E\x9A(2\x83o\x83" "C\x83g\x95\xB6\x8E\x9A\x82\xCD"
            "8\x95\xB6\x8E\x9A)\x82\xDC\x82\xC5\x82\xC5\x82\xB7\x81" "B");
  EXPECT_EQ(TextLengthNote(17),
            "\x8D\xC5\x91\xE5" "17\x95\xB6\x8E\x9A(\x82Q\x83o\x83" "C\x83g\x95\xB6\x8E\x9A\x82\xCD"
            "8\x95\xB6\x8E\x9A)\x82\xDC\x82\xC5\x82\xC5\x82\xB7\x81" "B");
}

TEST(DialogText, LossyConversionMarksWhatTheEncodingCannotHold) {
  EXPECT_EQ(EditionBytesLossy("abc"), "abc");
  EXPECT_EQ(EditionBytesLossy("\xE3\x81\x82"), "\x82\xA0");              // hiragana a
  EXPECT_EQ(EditionBytesLossy("a\xED\x95\x9C" "b"), "a?b");              // hangul han
  EXPECT_EQ(EditionBytesLossy("\xF0\x9F\x98\x80\xE3\x81\x82"), "?\x82\xA0");  // emoji
  EXPECT_EQ(EditionBytesLossy("\xE3\x81"), "?");                         // cut sequence
}

}  // namespace

// The engine's own form texts: translated in the Chinese editions (formatted numbers kept), as
// they stand in the Japanese one and where no translation exists.
TEST(DialogText, FormTextsFollowTheEdition) {
  struct Case {
    TEdition edition;
    const char* text;
    const char* shown;
  };
  const Case cases[] = {
      {TEdition::Japanese, "コンフィグ設定", "コンフィグ設定"},
      {TEdition::Chinese, "コンフィグ設定", "环境设置"},
      {TEdition::ChineseNoFont, "フォント設定", "字体设置"},
      {TEdition::Chinese, "最大16文字まで", "最多16个字符"},
      {TEdition::Chinese, "最大8文字(２バイト文字は4文字)までです。", "最多8个字符（双字节字符为4个）。"},
      {TEdition::Chinese, "最大8文字(2バイト文字は4文字)までです。", "最多8个字符（2字节字符为4个）。"},
      {TEdition::Chinese, "20 FPS", "20 FPS"},
      {TEdition::Chinese, "ゲーム", "ゲーム"},
      {TEdition::Chinese, "", ""},
  };
  const TEdition old = Edition();
  for (const Case& c : cases) {
    SetEdition(c.edition);
    EXPECT_EQ(EditionFormText(c.text), c.shown) << c.text;
  }
  // A built-in text held as CP932 bytes comes out in the edition's encoding.
  SetEdition(TEdition::Chinese);
  EXPECT_EQ(ToUtf8(BuiltInText("\x81\xa1" "CPU")), "■CPU");
  SetEdition(TEdition::Japanese);
  EXPECT_EQ(BuiltInText("\x81\xa1" "CPU"), "\x81\xa1" "CPU");
  SetEdition(old);
}

}  // namespace zel
