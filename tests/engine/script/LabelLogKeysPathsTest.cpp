/*
 * Tests three stores that the script engine saves and reloads: a log of per-key values, a table of
 * key bindings polled through a key-check callback, and a list of search folders that cleans and
 * resolves file names. It also checks the rule limit of a reader. Each store is checked first for
 * its in-memory rules and then through a memory stream: it is saved, rewound with Seek(0), loaded
 * into a fresh object, and fed truncated or oversized data that it must refuse. The path tests
 * read the shared error log, which is emptied before each case so that line counts belong to that
 * case.
 */
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "base/Codecs.h"
#include "engine/script/LabelLog.h"
#include "engine/script/ScriptTestSupport.h"
#include "engine/script/ZelPath.h"
#include "engine/script/ZelReaderLib.h"
#include "engine/script/ZelSystemKey.h"

namespace zel {
namespace {

using List = std::vector<std::string>;

class LogsKeysPathsTest : public test::TScriptTest {};

// RecordValue answers true only when the stored value changes. The key "main.s@@start" first takes
// 5. The upper-case spelling with 3 is refused and adds no entry, as Count() of 2 after reloading
// confirms, so keys match without regard to case. Repeating 5 is refused too. Only the forced flag
// may lower the value to 2.
TEST_F(LogsKeysPathsTest, RecordValueKeepsTheHighest) {
  TLabelLog log;
  EXPECT_TRUE(log.RecordValue("main.s@@start", 5, false));
  EXPECT_FALSE(log.RecordValue("MAIN.S@@START", 3, false));
  EXPECT_FALSE(log.RecordValue("main.s@@start", 5, false));
  EXPECT_EQ(log.QueryValue("main.s@@start"), 5);
  EXPECT_TRUE(log.RecordValue("main.s@@start", 2, true));  // forced
  EXPECT_EQ(log.QueryValue("main.s@@start"), 2);
  // An empty key is refused even when forced, and an unknown key queries as -1.
  EXPECT_FALSE(log.RecordValue("", 1, true));
  EXPECT_EQ(log.QueryValue("none"), -1);
  // A negative value is stored for a new key, and it comes back unchanged after the reload.
  EXPECT_TRUE(log.RecordValue("bgm\\x.ogg", -3, false));

  TMemoryStream s;
  ASSERT_TRUE(log.SaveToStream(&s));
  TLabelLog back;
  // Saving leaves the position at the end, so the stream must be rewound before the load reads
  // from it.
  s.Seek(0);
  ASSERT_TRUE(back.LoadFromStream(&s));
  EXPECT_EQ(back.QueryValue("main.s@@start"), 2);
  EXPECT_EQ(back.QueryValue("bgm\\x.ogg"), -3);
  EXPECT_EQ(back.Count(), 2);
  // A copy of the saved bytes one byte short must fail to load.
  TMemoryStream cut(s.Data().data(), s.Data().size() - 1);
  EXPECT_FALSE(back.LoadFromStream(&cut));
}

// Poll asks CheckKey about each binding in list order, and the lambda answers from the pressed
// set, so the test controls which keys count as down.
TEST_F(LogsKeysPathsTest, KeyBindings) {
  TZelSystemKey keys;
  std::set<int32_t> pressed;
  keys.CheckKey = [&](int32_t key) { return pressed.count(key) > 0; };
  keys.AddBinding(65, "save", "@@s", "1", "x");
  keys.AddBinding(66, "load", "@@l", "2", "");
  // A second binding for key 65 is dropped, and the first ("save") keeps its place at index 0.
  keys.AddBinding(65, "exit", "@@e", "3", "");  // the key is bound already: ignored
  ASSERT_EQ(keys.Bindings().size(), 2u);
  EXPECT_EQ(keys.Bindings()[0].ActionWord, "save");
  EXPECT_EQ(keys.Poll(), nullptr);
  // Both keys are down, but Poll returns the binding for 65 because it comes first in the binding
  // list, whatever order the set holds the keys in.
  pressed = {66, 65};
  ASSERT_NE(keys.Poll(), nullptr);
  EXPECT_EQ(keys.Poll()->KeyCode, 65);  // the first in list order
  // A non-zero Locked makes Poll return nothing while keys are still pressed.
  keys.Locked = 1;
  EXPECT_EQ(keys.Poll(), nullptr);

  TMemoryStream s;
  ASSERT_TRUE(keys.SaveToStream(&s));
  TZelSystemKey back;
  s.Seek(0);
  ASSERT_TRUE(back.LoadFromStream(&s));
  EXPECT_EQ(back.Locked, 1);
  ASSERT_EQ(back.Bindings().size(), 2u);
  EXPECT_EQ(back.Bindings()[0].ExtraText, "x");
  EXPECT_EQ(back.Bindings()[1].LabelText, "@@l");
  // Every strict prefix of the saved bytes, from empty up to one byte short, must fail. It must
  // also leave no bindings, even though the target held two from the previous load.
  for (size_t n = 0; n < s.Data().size(); ++n) {
    TMemoryStream part(s.Data().data(), n);
    EXPECT_FALSE(back.LoadFromStream(&part)) << n;
    EXPECT_TRUE(back.Bindings().empty());
  }
  // Clear resets Locked to 0 as well as emptying the list.
  keys.DeleteBinding(65);
  keys.Clear();
  EXPECT_EQ(keys.Locked, 0);
  EXPECT_TRUE(keys.Bindings().empty());
}

// Each case lists its expected reports in the order they reach the error log, and each is matched
// by substring. In "\\bg//a.png" the leading backslash and the slashes are reported, and the two
// slashes become a doubled backslash that is not reported as doubled.
TEST_F(LogsKeysPathsTest, CleanPathTable) {
  // "FileIO：" reports, by their distinct middle parts.
  const std::string leading = "\x82\xcc\x8d\xc5\x8f\x89\x82\xc9\x5c";  // "の最初に\"
  const std::string doubled = "\x82\xc9\x5c\x5c\x82\xaa";              // "に\\が"
  const std::string slash = "\x82\xc9\x2f\x82\xf0";                    // "に/を"
  struct Case {
    const char* name;
    const char* clean;
    std::vector<const std::string*> reports;
  };
  const Case cases[] = {
      {"bg\\sub\\..\\a.png", "bg\\a.png", {}},
      {"..\\a.png", "..\\a.png", {}},  // a leading ".." stays
      {"a\\b\\..\\..\\c", "c", {}},
      {"bg\\sub\\..\\", "bg\\", {}},     // a trailing backslash stays
      {"\\bg\\a.png", "bg\\a.png", {&leading}},
      {"bg\\\\a.png", "bg\\a.png", {&doubled}},
      {"bg/a.png", "bg\\a.png", {&slash}},
      {"\\bg//a.png", "bg\\\\a.png", {&leading, &slash}},
      {"\x95\x5c\\a.png", "\x95\x5c\\a.png", {}},  // "表" + "\": no doubled backslash
      {"", "", {}},
  };
  // One TZelPath is reused for every case, and the log is emptied per case so that the report
  // count belongs to that name alone.
  TZelPath paths;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClearErrorLog();
    EXPECT_EQ(paths.CleanPath(c.name, true), c.clean);
    ASSERT_EQ(ErrorLines().size(), c.reports.size());
    for (size_t i = 0; i < c.reports.size(); ++i)
      EXPECT_NE(ErrorLines()[i].find(*c.reports[i]), std::string::npos) << i;
  }
  // "OldFileErrorLevel" 1: cleaned the same, but silently.
  paths.QuietErrors = 1;
  // With QuietErrors set, the name is cleaned exactly as before but the log stays empty.
  ClearErrorLog();
  EXPECT_EQ(paths.CleanPath("\\bg/a.png", true), "bg\\a.png");
  EXPECT_TRUE(ErrorLines().empty());
}

// FileExists answers from the set, and CurrentFolder supplies "scene\\", which is tried before the
// search folders. That is why "bg.png", present in both folders, resolves to the scene copy.
TEST_F(LogsKeysPathsTest, ResolveAndStream) {
  TZelPath paths;
  const std::set<std::string> files = {"scene\\bg.png", "common\\bg.png", "common\\se.ogg"};
  List found;
  paths.FileExists = [&](const std::string& n) { return files.count(n) > 0; };
  paths.FileFound = [&](const std::string& n) { found.push_back(n); };
  paths.CurrentFolder = [](std::string& folder) { folder = "scene\\"; };
  // Add appends a trailing backslash and skips a folder already listed in another case. The pair
  // 0x95 0x5C gains its own backslash because its 0x5C is a trail byte.
  paths.Add("common");
  paths.Add("COMMON\\");  // no duplicates, case ignored
  paths.Add("\x95\x5c");  // "表": its trail byte is no separator
  EXPECT_EQ(paths.Items(), (List{"common\\", "\x95\x5c\\"}));
  EXPECT_EQ(paths.ResolvePath("bg.png", true, true), "scene\\bg.png");  // next to the script wins
  EXPECT_EQ(paths.ResolvePath("se.ogg", false, true), "common\\se.ogg");
  // found holds only the first lookup: the se.ogg call passes false as the second argument, and no
  // FileFound call arrives for it.
  EXPECT_EQ(found, List{"scene\\bg.png"});
  ClearErrorLog();
  // A name found nowhere resolves to empty and logs exactly one line.
  EXPECT_EQ(paths.ResolvePath("none.png", true, true), "");
  EXPECT_EQ(ErrorLines().size(), 1u);

  paths.PathFlag = 1;
  TMemoryStream s;
  ASSERT_TRUE(paths.SaveToStream(&s));
  TZelPath back;
  s.Seek(0);
  ASSERT_TRUE(back.LoadFromStream(&s));
  EXPECT_EQ(back.Items(), paths.Items());
  EXPECT_EQ(back.PathFlag, 1);
  // A count of 0xFFFFFFFF with no items behind it must be refused, and back ends empty although it
  // held items before.
  TMemoryStream huge;
  huge.WriteU32(0xFFFFFFFFu);
  huge.Seek(0);
  EXPECT_FALSE(back.LoadFromStream(&huge));
  EXPECT_EQ(back.Count(), 0);
  EXPECT_EQ(paths.Delete("common"), 0);
  paths.Clear();
  EXPECT_EQ(paths.PathFlag, 0);
}

// Search folders, key bindings and replacement rules stop at their limits, and a stored list
// of more is refused as a whole; one at the limit still reads.
TEST_F(LogsKeysPathsTest, ListsStopAtTheirLimitsAndLongerStoredListsAreRefused) {
  TZelPath paths;
  // Adds past kMaxItems are dropped, so the count stops at the limit.
  for (size_t i = 0; i < TZelPath::kMaxItems + 5; ++i) paths.Add("f" + std::to_string(i));
  EXPECT_EQ(paths.Count(), static_cast<int32_t>(TZelPath::kMaxItems));
  TZelReader reader;
  // At the rule limit a new pattern is refused, but an existing pattern ("p0") may still be
  // changed.
  for (size_t i = 0; i < TZelReader::kMaxRules; ++i)
    ASSERT_TRUE(reader.AddRule("p" + std::to_string(i), "r", 0));
  EXPECT_FALSE(reader.AddRule("one more", "r", 0));
  EXPECT_TRUE(reader.AddRule("p0", "changed", 1)) << "an existing pattern still changes";

  // Each case pairs a loader with a writer that builds the stored layout by hand. For paths this
  // is a u32 count, the strings and a trailing u8. For bindings it is a u8, a u32 count, then per
  // binding an i32 key and four strings, where distinct keys keep the bindings from being dropped
  // as duplicates.
  struct TCase {
    const char* what;
    std::function<bool(TStream&)> load;
    std::function<void(TStream&, uint32_t)> write;
    uint32_t limit;
  };
  const TCase cases[] = {
      {"paths", [](TStream& s) { return TZelPath().LoadFromStream(&s); },
       [](TStream& s, uint32_t n) {
         s.WriteU32(n);
         for (uint32_t i = 0; i < n; ++i) WriteStreamString(&s, "f" + std::to_string(i));
         s.WriteU8(0);
       },
       static_cast<uint32_t>(TZelPath::kMaxItems)},
      {"key bindings", [](TStream& s) { return TZelSystemKey().LoadFromStream(&s); },
       [](TStream& s, uint32_t n) {
         s.WriteU8(0);
         s.WriteU32(n);
         for (uint32_t i = 0; i < n; ++i) {
           s.WriteI32(static_cast<int32_t>(i));
           for (int k = 0; k < 4; ++k) WriteStreamString(&s, "x");
         }
       },
       static_cast<uint32_t>(TZelSystemKey::kMaxBindings)},
  };
  for (const TCase& c : cases) {
    // A list exactly at the limit must load, and one more item must make the whole load fail.
    for (uint32_t n : {c.limit, c.limit + 1}) {
      TMemoryStream s;
      c.write(s, n);
      s.Seek(0);
      EXPECT_EQ(c.load(s), n <= c.limit) << c.what << " " << n;
    }
  }
}

}  // namespace
}  // namespace zel
