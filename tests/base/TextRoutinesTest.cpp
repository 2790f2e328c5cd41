#include <gtest/gtest.h>

#include "base/Edition.h"
#include "base/TextRoutines.h"

using namespace zel;

namespace {

std::vector<std::string> Fields(std::string_view sep, std::string_view text, bool skip = false,
                                int min = 0, bool comment = false) {
  return SplitFields(sep, text, skip, min, comment).Lines();
}

using V = std::vector<std::string>;

struct ModeGuard {
  uint8_t saved = NameCaseMode;
  ~ModeGuard() { NameCaseMode = saved; }
};

struct EditionGuard {
  TEdition saved = Edition();
  ~EditionGuard() { SetEdition(saved); }
};

}  // namespace

TEST(LeadByte, JapaneseAndChineseRanges) {
  EditionGuard g;
  SetEdition(TEdition::Japanese);
  EXPECT_FALSE(IsLeadByte(uint8_t(0x80)));
  EXPECT_TRUE(IsLeadByte(uint8_t(0x81)));
  EXPECT_TRUE(IsLeadByte(uint8_t(0x9F)));
  EXPECT_FALSE(IsLeadByte(uint8_t(0xA0)));
  EXPECT_FALSE(IsLeadByte(uint8_t(0xB6)));  // half-width katakana
  EXPECT_FALSE(IsLeadByte(uint8_t(0xDF)));
  EXPECT_TRUE(IsLeadByte(uint8_t(0xE0)));
  EXPECT_TRUE(IsLeadByte(uint8_t(0xFF)));
  EXPECT_FALSE(IsLeadByte(uint8_t('A')));
  SetEdition(TEdition::Chinese);
  EXPECT_FALSE(IsLeadByte(uint8_t(0x80)));
  EXPECT_TRUE(IsLeadByte(uint8_t(0x81)));
  EXPECT_TRUE(IsLeadByte(uint8_t(0xB6)));
  EXPECT_TRUE(IsLeadByte(uint8_t(0xFF)));
  SetEdition(TEdition::ChineseNoFont);
  EXPECT_TRUE(IsLeadByte(uint8_t(0xA0)));
}

// One table of SplitFields cases: separator, text, skip blanks, minimum, stop at comment, result.
struct SplitCase {
  const char* sep;
  std::string text;
  bool skip;
  int min;
  bool comment;
  V expected;
};

TEST(SplitFields, Table) {
  EditionGuard g;
  SetEdition(TEdition::Japanese);
  const std::vector<SplitCase> cases = {
      {",", "a,b,c", false, 0, false, {"a", "b", "c"}},
      {",", "a,,b", false, 0, false, {"a", "", "b"}},
      {",", "a,b,", false, 0, false, {"a", "b", ""}},
      {",", "", false, 0, false, {}},
      {",", ",", false, 0, false, {"", ""}},
      {",", "f(a,b),c", false, 0, false, {"f(a,b)", "c"}},
      {",", "[1,2],{3,4}", false, 0, false, {"[1,2]", "{3,4}"}},
      {",", "\"x,y\",z", false, 0, false, {"\"x,y\"", "z"}},
      {",", "\"(\",a", false, 0, false, {"\"(\",a"}},  // bracket inside quotes still counts
      {",", ")a,b", false, 0, false, {")a,b"}},         // negative depth keeps separators
      {",", " a , b ", true, 0, false, {"a", "b"}},
      {",", "\" a b \",c", true, 0, false, {"\"ab\"", "c"}},
      {",", " a , b ", false, 0, false, {" a ", " b "}},
      {",", "a,b//c,d", false, 0, true, {"a", "b"}},
      {",", "a,b//c,d", false, 0, false, {"a", "b//c", "d"}},
      {",", "//all", false, 0, true, {}},
      {",", "abc", false, 3, false, {"abc", "", ""}},
      {",", "a\r\nb,c", false, 0, false, {"a", "b", "c"}},
      {",", "\"a\r\nb\"", false, 0, false, {"\"a", "b\""}},
      {",", "a\r\n", false, 0, false, {"a"}},
      {"\t", "a\tb", false, 0, false, {"a", "b"}},
      {"\t", "a\tb", true, 0, false, {"ab"}},
      // A Shift-JIS character whose trail byte is the separator: "表" is 0x95 0x5C.
      {"\\", "\x95\x5C\\x", false, 0, false, {"\x95\x5C", "x"}},
      {"\\", "a\\\x83\x5C\\b", false, 0, false, {"a", "\x83\x5C", "b"}},  // "ソ"
      // A lead byte at the very end stands alone.
      {",", "a,\x95", false, 0, false, {"a", "\x95"}},
      // A two-byte separator matches the double-byte character of the same bytes only.
      {"\x81\x41", "a\x81\x41" "b", false, 0, false, {"a", "b"}},  // "、"
      {"\x81\x41", "a,b", false, 0, false, {"a,b"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Fields(c.sep, c.text, c.skip, c.min, c.comment), c.expected) << "text: " << c.text;
  }
}

TEST(SplitFields, ChineseEditionTakesA0AsLead) {
  EditionGuard g;
  SetEdition(TEdition::Chinese);
  // 0xB5 0x5C is a GBK character with trail byte '\'.
  EXPECT_EQ(Fields("\\", "\xB5\x5C\\x"), (V{"\xB5\x5C", "x"}));
  SetEdition(TEdition::Japanese);
  EXPECT_EQ(Fields("\\", "\xB5\x5C\\x"), (V{"\xB5", "", "x"}));
}

TEST(CharacterRoutines, LengthCopyPos) {
  EditionGuard g;
  SetEdition(TEdition::Japanese);
  const std::string text = "a\x8A\xBF" "b\x95\x5C";  // a 漢 b 表
  EXPECT_EQ(MbcsLength(text), 4);
  EXPECT_EQ(MbcsLength("\x95"), 1);
  EXPECT_EQ(MbcsCopy(text, 2, 2), "\x8A\xBF" "b");
  EXPECT_EQ(MbcsCopy(text, 4, 10), "\x95\x5C");
  EXPECT_EQ(MbcsCopy(text, 5, 1), "");
  EXPECT_EQ(MbcsPos("b", text), 3);
  EXPECT_EQ(MbcsPos("\x95\x5C", text), 4);
  EXPECT_EQ(MbcsPos("z", text), 0);
  EXPECT_EQ(MbcsPos("\\", text), 4);  // byte-wise match inside the double-byte character
}

TEST(CharacterRoutines, TagKeyWeightedSumBool) {
  EXPECT_EQ(TagKey("ab"), 'a' | ('b' << 8));
  EXPECT_EQ(TagKey("\xE1" "bcde"), 0x61 | ('b' << 8) | ('c' << 16) | ('d' << 24));
  EXPECT_EQ(WeightedSum("ab"), 'a' * 1 + 'b' * 2);
  // Unsigned bytes: 0xFF weighs 255, not -1.
  EXPECT_EQ(WeightedSum("\xFF\xFF"), 255 * 1 + 255 * 2);
  std::string longName(300, '\x01');
  int32_t expected = 0;
  for (int i = 0; i < 300; ++i) expected += (i + 1) & 0xFF;
  EXPECT_EQ(WeightedSum(longName), expected);
  EXPECT_TRUE(StrToBoolDef("true", false));
  EXPECT_TRUE(StrToBoolDef("TrUe", false));
  EXPECT_FALSE(StrToBoolDef("FALSE", true));
  EXPECT_TRUE(StrToBoolDef("1", true));
  EXPECT_FALSE(StrToBoolDef("1", false));
}

TEST(WidthConversion, FullAndHalf) {
  EditionGuard g;
  SetEdition(TEdition::Japanese);
  EXPECT_EQ(ToFullWidth("\xB6\xDE"), "\x83\x4B");        // ｶﾞ -> ガ
  EXPECT_EQ(ToFullWidth("\xCA\xDF"), "\x83\x70");        // ﾊﾟ -> パ
  EXPECT_EQ(ToFullWidth("\xB1\xDE"), "\x83\x41\x81\x40");  // ｱﾞ: ア then the mark is not in the table
  EXPECT_EQ(ToFullWidth("\xA1"), "\x81\x40");            // ｡ -> full-width space
  EXPECT_EQ(ToFullWidth("aZ1\\,'"), "\x82\x81\x82\x79\x82\x50\x81\x8F\x81\x41\x81\x66");
  EXPECT_EQ(ToFullWidth("\x8A\xBF"), "\x8A\xBF");        // kanji unchanged
  EXPECT_EQ(ToHalfWidth("\x8A\xBF"), " ");                // kanji -> space
  EXPECT_EQ(ToHalfWidth("\x83\x4B"), "\xB6\xDE");
  EXPECT_EQ(ToHalfWidth("\x83\x7C"), "\xCE\xDF");         // ポ -> ﾎﾟ
  EXPECT_EQ(ToHalfWidth("\x82\x60x"), "Ax");
  EXPECT_EQ(ToHalfWidth(ToFullWidth("Hello, World!")), "Hello, World!");
}

TEST(StringWriter, CapacityRule) {
  TStringWriter w;
  EXPECT_EQ(w.Capacity(), 128);
  w.Append(std::string(127, 'x'));
  EXPECT_EQ(w.Capacity(), 128);
  w.Append("y");
  EXPECT_EQ(w.Capacity(), 256);
  w.AppendChars("zz");
  EXPECT_EQ(w.Length(), 130);
  EXPECT_EQ(w.GetText(), std::string(127, 'x') + "yzz");
  w.Clear();
  EXPECT_EQ(w.Capacity(), 128);
  EXPECT_EQ(w.GetText(), "");
}

TEST(NameCase, EngineRuleAsciiOnly) {
  ModeGuard m;
  EditionGuard g;
  SetEdition(TEdition::Japanese);
  NameCaseMode = 1;
  EXPECT_EQ(NormalizeName("System\\CONFIG.TXT"), "system\\config.txt");
  EXPECT_EQ(NormalizeName("\x82\x60"), "\x82\x60");  // full-width Ａ unchanged
  EXPECT_EQ(NormalizeName("A"), "a");
  // The trail byte 0x5A ('Z') of 0x83 0x5A (ソ's neighbour ゾ? any) stays: only bytes outside
  // double-byte characters are lowered.
  EXPECT_EQ(NormalizeName("\x83\x5A" "Z"), "\x83\x5A" "z");
  EXPECT_EQ(CompareNames("ABC", "abc"), 0);
  EXPECT_NE(CompareNames("\x82\x60", "\x82\x81"), 0);
  EXPECT_LT(CompareNames("a", "b"), 0);
  EXPECT_GT(CompareNames("b", "A"), 0);
  EXPECT_LT(CompareNames("a", "ab"), 0);
  EXPECT_GT(CompareNames("\xE0", "a"), 0);  // unsigned comparison
}

TEST(NameCase, LocaleRuleLowersDoubleByteLetters) {
  ModeGuard m;
  EditionGuard g;
  SetEdition(TEdition::Japanese);
  NameCaseMode = 0;
  EXPECT_EQ(NormalizeName("\x82\x60"), "\x82\x81");        // Ａ -> ａ
  EXPECT_EQ(NormalizeName("\x83\x9F"), "\x83\xBF");        // Α -> α
  EXPECT_EQ(NormalizeName("\x84\x40"), "\x84\x70");        // А -> а
  EXPECT_EQ(NormalizeName("\x8A\xBF"), "\x8A\xBF");        // kanji unchanged
  EXPECT_EQ(NormalizeName("\x83\x5A" "Z"), "\x83\x5A" "z");  // trail byte untouched
  EXPECT_EQ(NormalizeName("DATA\\\x82\x60.TXT"), "data\\\x82\x81.txt");
  EXPECT_EQ(CompareNames("\x82\x60", "\x82\x81"), 0);
  // The explicit-mode form ignores the global mode.
  EXPECT_EQ(NormalizeName("\x82\x60", 1), "\x82\x60");

  SetEdition(TEdition::Chinese);
  EXPECT_EQ(NormalizeName("\xA3\xC1"), "\xA3\xE1");        // GBK Ａ -> ａ
  EXPECT_EQ(NormalizeName("\xA6\xA1"), "\xA6\xC1");        // GBK Α -> α
}

// SameNormalName answers as comparing the two normal forms would, under either rule and edition.
TEST(NameCase, SameNormalNameAgreesWithTheNormalForms) {
  ModeGuard m;
  EditionGuard g;
  const std::string longName(200, 'N');
  const std::pair<std::string, std::string> pairs[] = {
      {"", ""},
      {"*OnMouse", "*onmouse"},
      {"*OnMouse", "*OnMouseDown"},
      {"*Default", "*DEFAULT "},
      {"\x82\x60", "\x82\x81"},            // full-width A and a: equal by the locale rule only
      {"\x83\x5A" "Z", "\x83\x5A" "z"},      // a trail byte is not a letter
      {"\x83\x5A", "\x83\x7A"},            // nor is it lowered
      {"a\x82", "A\x82"},                    // a lead byte at the very end
      {"\xA3\xC1", "\xA3\xE1"},            // GBK full-width A and a
      {longName, std::string(200, 'n')},
      {longName, std::string(199, 'n') + "m"},
  };
  for (TEdition edition : {TEdition::Japanese, TEdition::Chinese}) {
    SetEdition(edition);
    for (uint8_t mode : {0, 1}) {
      NameCaseMode = mode;
      for (const auto& [a, b] : pairs) {
        SCOPED_TRACE(::testing::PrintToString(a) + " / " + ::testing::PrintToString(b) +
                     " mode " + std::to_string(mode));
        EXPECT_EQ(SameNormalName(a, b), NormalizeName(a) == NormalizeName(b));
        EXPECT_EQ(SameNormalName(b, a), NormalizeName(a) == NormalizeName(b));
        // The explicit-mode form ignores the global mode.
        for (uint8_t rule : {0, 1})
          EXPECT_EQ(SameNormalName(a, b, rule), NormalizeName(a, rule) == NormalizeName(b, rule));
      }
    }
  }
}

TEST(NameCase, DefaultIsEngineRule) {
  // Until the game settings are read the engine's own rule is in force.
  EXPECT_EQ(NameCaseMode, 1);
}
