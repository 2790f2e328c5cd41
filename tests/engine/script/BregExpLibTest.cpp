#include "engine/script/BregExpLib.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/script/ScriptTestSupport.h"

namespace zel {
namespace {

namespace fs = std::filesystem;
using List = std::vector<std::string>;

// Double-byte characters whose trail byte is an ASCII symbol: "表" 0x95 0x5C ("\"),
// "ソ" 0x83 0x5C, "ー" 0x81 0x5B ("["); "示" 0x8E 0xA6 and "裏" 0x97 0xA0 are plain.
#define OMOTE "\x95\x5c"
#define SO "\x83\x5c"
#define CHOON "\x81\x5b"
#define SHIME "\x8e\xa6"
#define URA "\x97\xa0"

class RegExpTest : public test::TScriptTest {
 protected:
  void SetUp() override {
    TScriptTest::SetUp();
    ASSERT_TRUE(fs::exists(test::RegExpPlugin())) << "build the BREGEXP target";
    SetEngineFolder(test::GameFolder());
    ASSERT_TRUE(LoadBRegExpDLL("DLL\\BREGEXP.dll"));
    SetEngineFolder(dir_.Path());
    ASSERT_NE(BRegExp, nullptr);
  }
  void TearDown() override {
    FreeBRegExpDLL();
    SetEdition(TEdition::Japanese);
    TScriptTest::TearDown();
  }
};

TEST_F(RegExpTest, BindingFailuresGiveFalse) {
  EXPECT_TRUE(fs::equivalent(BregExpDLL->ModulePath(), test::RegExpPlugin()));
  EXPECT_FALSE(LoadBRegExpDLL("DLL\\NoSuchLibrary.dll"));
  EXPECT_EQ(BRegExp, nullptr);
  // A library without the entries: the rewriting library has none of them.
  TBregExpDLL other;
  const fs::path scrrep = test::ReplacePluginFolder() / "DLL" / "SCRREP.so";
  ASSERT_TRUE(fs::exists(scrrep));
  EXPECT_FALSE(other.Load(scrrep.string()));
  EXPECT_NE(other.ErrorText.find("(BMatch)"), std::string::npos);
  // Without a library the text functions answer nothing and change nothing.
  EXPECT_EQ(BRegMatchList("m/a/", "a").Count(), 0u);
  EXPECT_EQ(BRegSubstitute("s/a/b/", "a"), "a");
}

TEST_F(RegExpTest, MatchTable) {
  struct Case {
    const char* pattern;
    const char* text;
    List result;
  };
  const Case cases[] = {
      {"m/b(c)/", "abcd", {"bc", "c"}},
      {"/ABC/i", "xabcx", {"abc"}},
      {"m/x/", "abc", {}},
      {"m/(a)|(b)/", "b", {"b", "", "b"}},  // a group that took no part is empty
      // A trail byte never matches "\" or a class holding it.
      {"m/\\\\/", OMOTE SHIME, {}},
      {"m/[\\\\]/", SO, {}},
      {"m/\\\\/", OMOTE "\\" SHIME, {"\\"}},
      // "." and groups take whole characters.
      {"m/" OMOTE "(.)/", OMOTE SHIME, {OMOTE SHIME, SHIME}},
      {"m/^(.)/", SO "a", {SO, SO}},
      // A trail byte 0x5B in the pattern is no class.
      {"m/x" CHOON "y/", "ax" CHOON "y", {"x" CHOON "y"}},
      {"m/[" OMOTE SO "]+/", "a" SO OMOTE "b", {SO OMOTE}},
      {"m/\xb1+/", "\xb1\xb1\xb2", {"\xb1\xb1"}},  // half-width katakana are single bytes
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    EXPECT_EQ(BRegMatchList(c.pattern, c.text).Lines(), c.result);
  }
}

TEST_F(RegExpTest, SubstituteTable) {
  struct Case {
    const char* pattern;
    const char* text;
    const char* result;
  };
  const Case cases[] = {
      {"s/b/X/", "abcb", "aXcb"},
      {"s/b/X/g", "abcb", "aXcX"},
      {"s/(\\w+)@(\\w+)/$2 at $1/", "me@host", "host at me"},
      {"s/(b)/[$&\\1]/", "abc", "a[bb]c"},
      {"s/" OMOTE "/" URA "/g", OMOTE SHIME OMOTE, URA SHIME URA},
      {"s/\\\\/\\//g", OMOTE "\\" SO, OMOTE "/" SO},  // only the real backslash
      {"s/x*/-/g", "abc", "-a-b-c-"},
      {"s/z/Y/", "abc", "abc"},  // no substitution: the text stays
      {"s/(/Y/", "abc", "abc"},  // a bad pattern changes nothing
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    EXPECT_EQ(BRegSubstitute(c.pattern, c.text), c.result);
    EXPECT_EQ(BRegTranslate(c.pattern, c.text), c.result);
  }
  EXPECT_FALSE(BRegExp->Substitute("s/z/Y/", "abc"));
}

TEST_F(RegExpTest, SplitTable) {
  struct Case {
    const char* pattern;
    const char* text;
    int limit;
    List pieces;
  };
  const Case cases[] = {
      {"/,/", "a,b,,c", 0, {"a", "b", "", "c"}},
      {"/,/", "a,b,c", 2, {"a", "b,c"}},
      {"/,/", "a,b,,", 0, {"a", "b"}},  // trailing empty pieces go without a limit
      {"/,/", "a,b,,", 32, {"a", "b", "", ""}},
      {"/,/", ",a", 0, {"", "a"}},
      {"/,/", "abc", 0, {"abc"}},
      {"/,/", "", 0, {}},
      {"//", OMOTE SHIME, 0, {OMOTE, SHIME}},
      {"/\\\\/", OMOTE "\\" SHIME, 0, {OMOTE, SHIME}},
      {"m/\\s+/", "a  b c", 0, {"a", "b", "c"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern + std::string(" ") + c.text);
    EXPECT_EQ(BRegSplitList(c.pattern, c.text, c.limit).Lines(), c.pieces);
  }
}

TEST_F(RegExpTest, ResultsAndErrors) {
  EXPECT_EQ(BRegExp->Count(), 0);
  EXPECT_FALSE(BRegExp->Match("m/(/", "abc"));
  EXPECT_EQ(BRegMatchList("m/(/", "abc").Count(), 0u);
  EXPECT_FALSE(BRegExp->Match("m/a/q", "abc"));  // unknown option
  EXPECT_FALSE(BRegExp->Match("abc", "abc"));    // no delimiter
  BRegExp->RaiseErrors = 1;
  EXPECT_THROW(BRegExp->Match("m/(/", "abc"), EBRegExpError);
  EXPECT_THROW(BRegExp->Count(), EBRegExpError);
  EXPECT_THROW(BRegExp->Strings(0), EBRegExpError);
  ASSERT_TRUE(BRegExp->Match("m/a(b)/", "zab"));
  EXPECT_EQ(BRegExp->Count(), 2);
  EXPECT_EQ(BRegExp->Strings(1), "b");
  EXPECT_THROW(BRegExp->Strings(2), EBRegExpError);
  EXPECT_THROW(BRegExp->Strings(-1), EBRegExpError);
  BRegExp->RaiseErrors = 0;
  // A substitution answers with its first match too.
  ASSERT_TRUE(BRegExp->Substitute("s/(b)/x/g", "abcb"));
  EXPECT_EQ(BRegExp->SubstResult(), "axcx");
  EXPECT_EQ(BRegExp->Count(), 2);
  EXPECT_EQ(BRegExp->Strings(1), "b");
}

TEST_F(RegExpTest, PatternCacheComparesWholePatterns) {
  ASSERT_TRUE(BRegExp->Match("m/ab/", "xab"));
  BRegExpResult* first = BRegExp->Compiled;
  ASSERT_TRUE(BRegExp->Match("m/ab/", "abab"));
  EXPECT_EQ(BRegExp->Compiled, first);  // the same pattern is compiled once
  // A pattern that only starts like the stored one is another pattern.
  EXPECT_TRUE(BRegExp->Match("m/ab/i", "xAB"));
  EXPECT_EQ(BRegMatchList("m/ab/", "xAB").Count(), 0u);
  EXPECT_EQ(BRegMatchList("m/a/", "xAB").Count(), 0u);
  EXPECT_EQ(BRegMatchList("m/a/i", "xAB").Lines(), List{"A"});
}

TEST_F(RegExpTest, CatastrophicPatternStopsAtTheMatchLimit) {
  const std::string text = std::string(40, 'a') + "b";
  char message[BREGEXP_MESSAGE_SIZE] = {};
  BRegExpResult* rx = nullptr;
  const int r = BregExpDLL->BMatch("m/^(a|aa)+$/", text.data(), text.data() + text.size(), &rx, message);
  EXPECT_LT(r, 0);
  EXPECT_NE(std::string(message).find("limit"), std::string::npos) << message;
  BregExpDLL->BRegfree(rx);
  EXPECT_EQ(BRegMatchList("m/^(a|aa)+$/", text).Count(), 0u);
  EXPECT_EQ(BRegSubstitute("s/^(a|aa)+$/x/", text), text);
}

TEST_F(RegExpTest, TranslationEntry) {
  char message[BREGEXP_MESSAGE_SIZE] = {};
  BRegExpResult* rx = nullptr;
  const std::string text = "abcd" OMOTE;
  const int r = BregExpDLL->BTrans("tr/a-c" OMOTE "/A-C" URA "/", text.data(), text.data() + text.size(),
                                   &rx, message);
  EXPECT_EQ(r, 4);
  ASSERT_NE(rx, nullptr);
  EXPECT_EQ(std::string(rx->OutText), "ABCd" URA);
  BregExpDLL->BRegfree(rx);
  EXPECT_NE(std::string(BregExpDLL->BRegexpVersion()), "");
}

TEST_F(RegExpTest, ChineseEditionReadsGbkPairs) {
  // 0xB1 0x5C is one GBK character, but a half-width katakana and a backslash in Shift-JIS.
  EXPECT_EQ(BRegMatchList("m/\\\\/", "\xb1\x5c").Count(), 1u);
  FreeBRegExpDLL();
  SetEdition(TEdition::Chinese);
  SetEngineFolder(test::GameFolder());
  ASSERT_TRUE(LoadBRegExpDLL("DLL\\BREGEXP.dll"));
  SetEngineFolder(dir_.Path());
  EXPECT_EQ(BRegMatchList("m/\\\\/", "\xb1\x5c").Count(), 0u);
  EXPECT_EQ(BRegSplitList("//", "\xb1\x5c" "a", 0).Lines(), (List{"\xb1\x5c", "a"}));
}

}  // namespace
}  // namespace zel
