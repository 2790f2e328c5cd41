#include "engine/script/ZelReaderLib.h"

#include <gtest/gtest.h>

#include <climits>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <vector>

#include "base/FilePack.h"
#include "base/TextRoutines.h"
#include "engine/script/BregExpLib.h"
#include "engine/script/ScriptTestSupport.h"
#include "engine/script/ZelCalculation.h"
#include "engine/shell/GameFiles.h"
#include "support/TestPack.h"

namespace zel {
namespace {

namespace fs = std::filesystem;
using List = std::vector<std::string>;
using Files = std::map<std::string, std::string>;

#define OMOTE "\x95\x5c"  // "表", trail byte "\"
#define SO "\x83\x5c"     // "ソ", trail byte "\"

// "[ERROR]:ScriptLoad:" + message
const std::string kLoad = "[ERROR]:ScriptLoad:";
// "指定されたファイルが見つかりません:" (file not found)
const std::string kNotFound =
    "\x8e\x77\x92\xe8\x82\xb3\x82\xea\x82\xbd\x83\x74\x83\x40\x83\x43\x83\x8b\x82\xaa\x8c\xa9\x82\xc2"
    "\x82\xa9\x82\xe8\x82\xdc\x82\xb9\x82\xf1\x3a";
// "自分のファイルをインクルードしようとしました:" (self include)
const std::string kSelf =
    "\x8e\xa9\x95\xaa\x82\xcc\x83\x74\x83\x40\x83\x43\x83\x8b\x82\xf0\x83\x43\x83\x93\x83\x4e\x83\x8b"
    "\x81\x5b\x83\x68\x82\xb5\x82\xe6\x82\xa4\x82\xc6\x82\xb5\x82\xdc\x82\xb5\x82\xbd\x3a";
// "インクルードファイルの無限循環エラーです。" (include loop)
const std::string kLoop =
    "\x83\x43\x83\x93\x83\x4e\x83\x8b\x81\x5b\x83\x68\x83\x74\x83\x40\x83\x43\x83\x8b\x82\xcc\x96\xb3"
    "\x8c\xc0\x8f\x7a\x8a\xc2\x83\x47\x83\x89\x81\x5b\x82\xc5\x82\xb7\x81\x42";
// "ファイル読み込みに失敗しました。" (loading failed)
const std::string kFailed =
    "\x83\x74\x83\x40\x83\x43\x83\x8b\x93\xc7\x82\xdd\x8d\x9e\x82\xdd\x82\xc9\x8e\xb8\x94\x73\x82\xb5"
    "\x82\xdc\x82\xb5\x82\xbd\x81\x42";
// "行" and "桁" (line, column)
#define GYO "\x8d\x73"
#define KETA "\x8c\x85"

std::string Join(const List& lines) {
  std::string s;
  for (const auto& l : lines) s += l + "\r\n";
  return s;
}

class ReaderTest : public test::TScriptTest {
 protected:
  void SetUp() override {
    TScriptTest::SetUp();
    fs::create_directories(dir_ / "GameData");
    CrcCheckFlag = 1;
  }
  void TearDown() override {
    CloseDataPacks();
    FreeScriptReplaceDLL();
    FreeBRegExpDLL();
    TScriptTest::TearDown();
  }
  void Mount(const Files& files) {
    CloseDataPacks();
    const fs::path path = dir_ / "GameData/data0.pack";
    fs::remove(path);
    ASSERT_TRUE(test::WriteTestPack(path, files));
    ASSERT_TRUE(OpenDataPacks("GameData\\"));
    ClearErrorLog();
  }
  // Every non-empty command of the script from the cursor on.
  static List Commands(TZelReader& r) {
    List out;
    for (int guard = 0; guard < 1000 && !r.AtEnd(); ++guard) {
      const std::string c = r.NextCommand();
      if (!c.empty()) out.push_back(c);
    }
    return out;
  }
};

TEST(ReaderComments, CommentPassTable) {
  SetEdition(TEdition::Japanese);
  struct Case {
    const char* line;
    bool blockBefore;
    const char* out;
    bool blockAfter;
  };
  const Case cases[] = {
      {"\\msg text // note", false, "\\msg text ", false},
      {"// only a note", false, "", false},
      {"\\msg \"a\tb\"\tc", false, "\\msg \"ab\"c", false},  // tabs go, in quotes too
      {"\\msg \"a//b\" // c", false, "\\msg \"a//b\" ", false},
      {"\\msg \"/*\" x", false, "\\msg \"/*\" x", false},
      {"a /* b */ c", false, "a  c", false},
      {"a /* b", false, "a ", true},
      {"b */ c", true, " c", false},
      {"x */ y", false, "x  y", false},          // a stray close mark is dropped
      {"/* a // b */ c", false, "", true},       // "//" still ends the line
      {"z \" */ y", true, "", true},             // a quote hides the close mark
      {OMOTE "/" SO "\"//\"", false, OMOTE "/" SO "\"//\"", false},
      {"{\\a /*}*/ \\b}", false, "{\\a  \\b}", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    bool block = c.blockBefore;
    EXPECT_EQ(StripComments(c.line, block), c.out);
    EXPECT_EQ(block, c.blockAfter);
  }
}

TEST_F(ReaderTest, CommandScanTable) {
  Mount({{"scan.s", Join({
                        "\\cmd a,b\\cmd2 c",
                        "\\msg \"a\\b\"\\w",
                        "\\if {\\a \"\\b}\\x",
                        "\\msg " SO OMOTE "\\w",
                        "   \\pad   ",
                        "@@label \\after",
                        "text first\\w",
                    })}});
  TZelReader r;
  ASSERT_TRUE(r.LoadScript("scan.s", false));
  EXPECT_EQ(Commands(r), (List{"\\cmd a,b", "\\cmd2 c", "\\msg \"a\\b\"", "\\w",
                               "\\if {\\a \"\\b}", "\\x", "\\msg " SO OMOTE, "\\w", "\\pad",
                               // One backslash only: the rest of the line is one command.
                               "@@label \\after", "text first\\w"}));
  EXPECT_TRUE(r.AtEnd());
  EXPECT_EQ(r.NextCommand(), "");
}

TEST_F(ReaderTest, IncludeGraph) {
  Mount({
      {"main.s", Join({
                     "@@start",                 // 0
                     "\\a",                     // 1
                     "@@@sub\\inc.s",           // 2: included here
                     "@@@!SUB\\INC.S",          // 3: once, other case: skipped
                     "@@@main.s",               // 4: self
                     "@@@nothing.s",            // 5: missing
                     "/* block",                // 6
                     "@@hidden */ \\b",         // 7
                     "@@end",                   // 8
                     "\\c",                     // 9
                 })},
      {"sub\\inc.s", Join({
                         "// included",          // 0
                         "@@inner",              // 1
                         "\\x /* open block",    // 2: never runs into the including file
                     })},
  });
  TZelReader r;
  ASSERT_TRUE(r.LoadScript("main.s", false));
  EXPECT_EQ(ErrorLines(), (List{kLoad + kSelf + "main.s", kLoad + kNotFound + "nothing.s"}));
  EXPECT_EQ(*r.GetLines(), (List{"@@start", "\\a", "", "@@inner", "\\x ", "", " \\b", "@@end", "\\c"}));
  ASSERT_EQ(r.GetLabels().size(), 3u);
  EXPECT_EQ(r.LabelFile("@@INNER"), "sub\\inc.s");
  EXPECT_EQ(r.LabelFileLine("@@inner"), 1);
  EXPECT_EQ(r.LabelFileLine("@@end"), 8);  // counted in its own file, include lines too
  EXPECT_EQ(r.LabelFileLine("@@none"), -1);
  EXPECT_EQ(r.GetPositionText(), "EOF");

  ASSERT_TRUE(r.JumpToLabel("@@end", 0, 0));
  EXPECT_EQ(r.NextCommand(), "@@end");
  EXPECT_EQ(r.NextCommand(), "\\c");
  EXPECT_EQ(r.LabelName(), "@@end");
  EXPECT_EQ(r.LineInLabel(), 1);
  EXPECT_EQ(r.GetPositionText(), "main.s @@end(10" GYO ",2" KETA ")");
  ASSERT_TRUE(r.JumpToLabel("@@inner", 1, 0));
  EXPECT_EQ(r.GetPositionText(), "sub\\inc.s @@inner(3" GYO ",0" KETA ")");
  EXPECT_FALSE(r.JumpToLabel("@@missing", 0, 0));
  EXPECT_EQ(r.LabelName(), "@@inner");  // the cursor stays

  // Loading the same name again without force does nothing.
  ClearErrorLog();
  EXPECT_TRUE(r.LoadScript("MAIN.S", false));
  EXPECT_TRUE(ErrorLines().empty());
}

TEST_F(ReaderTest, IncludeOnceLoopsAndMissingFiles) {
  Mount({
      {"once.s", Join({"@@@!part.s", "@@@!part.s", "\\end"})},
      {"part.s", Join({"@@part", "\\p"})},
      {"a.s", Join({"@@a", "@@@b.s"})},
      {"b.s", Join({"@@b", "@@@a.s"})},
  });
  TZelReader r;
  ASSERT_TRUE(r.LoadScript("once.s", false));
  EXPECT_EQ(*r.GetLines(), (List{"@@part", "\\p", "\\end"}));
  EXPECT_TRUE(ErrorLines().empty());

  ClearErrorLog();
  EXPECT_TRUE(r.LoadScript("a.s", false));
  EXPECT_EQ(ErrorLines(), List{kLoad + kLoop});
  EXPECT_EQ(r.GetFileName(), "once.s");  // a loop leaves the name
  EXPECT_EQ(r.FindLabel("@@a"), 0);      // the first of equal labels wins

  ClearErrorLog();
  EXPECT_FALSE(r.LoadScript("gone.s", true));
  EXPECT_EQ(ErrorLines(), (List{kLoad + kNotFound + "gone.s", kLoad + kFailed}));
  // A script name that is a plain file, not a pack entry, is not served.
  std::ofstream(dir_ / "plain.s") << "\\x\r\n";
  EXPECT_FALSE(r.LoadScript("plain.s", true));
}

TEST_F(ReaderTest, OpenLabelSelfKeepsTheScript) {
  Mount({{"m.s", Join({"@@one", "\\a", "@@two", "\\b"})}});
  TZelReader r;
  ASSERT_TRUE(r.OpenLabel("m.s", "@@two"));
  EXPECT_EQ(r.GetCurrentLine(), "@@two");
  Mount({{"m.s", Join({"@@one", "\\changed", "@@two", "\\b"})}});
  ASSERT_TRUE(r.OpenLabel("SELF", "@@one"));
  EXPECT_EQ(r.NextCommand(), "@@one");
  EXPECT_EQ(r.NextCommand(), "\\a");  // not reloaded
  ASSERT_TRUE(r.OpenLabel("m.s", "@@one"));
  r.NextCommand();
  EXPECT_EQ(r.NextCommand(), "\\changed");  // any other name reloads, even the same file
  EXPECT_FALSE(r.OpenLabel("self", "@@three"));
}

// Label look-ups answer as a scan of the labels would after every change of the label list:
// the first label of a name, none for a name the list no longer holds.
TEST_F(ReaderTest, LabelLookupsFollowEveryChangeOfTheLabels) {
  Mount({
      {"a.s", Join({"@@one", "\\a", "@@Two", "@@one", "@@@inc.s", "@@end"})},
      {"inc.s", Join({"@@inner", "@@TWO"})},
      {"b.s", Join({"@@two", "@@other"})},
  });
  TZelReader r;
  const List names = {"@@one", "@@two", " @@TWO ", "@@inner", "@@end", "@@other", "@@none", ""};
  const auto scan = [&r](const std::string& name) {
    const std::string key = NormalizeName(TrimText(name));
    const auto& labels = r.GetLabels();
    for (size_t i = 0; i < labels.size(); ++i)
      if (labels[i].Name == key) return static_cast<int32_t>(i);
    return -1;
  };
  const struct Step {
    const char* what;
    std::function<void()> change;
  } steps[] = {
      {"empty reader", [] {}},
      {"loaded", [&] { ASSERT_TRUE(r.LoadScript("a.s", false)); }},
      {"another file", [&] { ASSERT_TRUE(r.LoadScript("b.s", false)); }},
      {"a file that fails", [&] { EXPECT_FALSE(r.LoadScript("gone.s", true)); }},
      {"reloaded", [&] { ASSERT_TRUE(r.LoadScript("a.s", true)); }},
      {"a label missing in another file", [&] { EXPECT_FALSE(r.OpenLabel("b.s", "@@end")); }},
      {"a label found in another file", [&] { ASSERT_TRUE(r.OpenLabel("b.s", "@@other")); }},
      {"back by label", [&] { ASSERT_TRUE(r.OpenLabel("a.s", "@@inner")); }},
      {"cleared", [&] { r.Clear(); }},
      {"loaded again", [&] { ASSERT_TRUE(r.LoadScript("a.s", false)); }},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.change();
    for (const std::string& name : names) EXPECT_EQ(r.FindLabel(name), scan(name)) << name;
  }
}

TEST_F(ReaderTest, PrefixesQuietLabelsAndTheLabelCallback) {
  Mount({{"p.s", Join({"@@talk", "Hello", "", "\\w", "@x", "/x", " x", "@@!quiet", "Plain", ""})}});
  TZelReader r;
  std::vector<std::pair<std::string, int32_t>> seen;
  r.OnLabelLine = [&](const std::string& text, int32_t offset) { seen.emplace_back(text, offset); };
  r.TextLinePrefix = "\\msg ,";
  r.EmptyLinePrefix = "\\wait 10";
  ASSERT_TRUE(r.LoadScript("p.s", false));
  ASSERT_TRUE(r.JumpToLabel("@@talk", 0, 0));
  seen.clear();
  List lines;
  for (int i = 0; i < 10; ++i) {
    r.NextCommand();
    lines.push_back(r.GetCurrentLine());
    while (r.GetColumn() < static_cast<int32_t>(r.GetCurrentLine().size())) r.NextCommand();
  }
  EXPECT_EQ(lines, (List{"@@talk", "\\msg ,Hello", "\\wait 10", "\\w", "@x", "/x", " x", "@@!quiet", "Plain", ""}));
  // The quiet label's own line is still entered under "@@talk"; the lines below it are neither
  // rewritten nor reported.
  ASSERT_EQ(seen.size(), 7u);
  EXPECT_EQ(seen[0], std::make_pair(std::string("p.s@@talk"), 1));
  EXPECT_EQ(seen[6], std::make_pair(std::string("p.s@@talk"), 7));
}

TEST_F(ReaderTest, ReplaceRules) {
  TZelReader r;
  r.AddRule("a", "1", 0);
  r.AddRule("abc", "3", 0);
  r.AddRule("ab", "2", 0);
  auto patterns = [&] {
    List p;
    for (const auto& rule : r.GetRules()) p.push_back(rule.Pattern);
    return p;
  };
  EXPECT_EQ(patterns(), (List{"abc", "ab", "a"}));
  r.AddRule("AB", "two", 0);  // same pattern: replaced in place
  EXPECT_EQ(patterns(), (List{"abc", "ab", "a"}));
  EXPECT_EQ(r.RewriteLine("xABCxAbxa"), "x3xtwox1");
  EXPECT_TRUE(r.DeleteRule("ABC"));
  EXPECT_FALSE(r.DeleteRule("abc"));
  EXPECT_EQ(patterns(), (List{"ab", "a"}));
  r.SetRewriteEnabled(0);
  EXPECT_EQ(r.RewriteLine("\\ab"), "\\ab");
  r.ClearRules();
  EXPECT_EQ(r.RewriteEnabled, 1);

  // Expression rules need the library; each sees the line with CR LF at its end.
  SetEngineFolder(test::GameFolder());
  ASSERT_TRUE(LoadBRegExpDLL("DLL\\BREGEXP.dll"));
  SetEngineFolder(dir_.Path());
  r.AddRule("m/^hi/", "\\msg ", 1);
  EXPECT_EQ(r.RewriteLine("hi there"), "\\msg hi there");
  EXPECT_EQ(r.RewriteLine("\\oh hi"), "\\oh hi");
  r.ClearRules();
  r.AddRule("s/\\r\\n$/;\\r\\n/", "", 2);
  EXPECT_EQ(r.RewriteLine("\\end"), "\\end;");
  r.ClearRules();
  r.AddRule("/,/", "\\p ", 3);
  EXPECT_EQ(r.RewriteLine("a,b"), "\\p a\\p b");
  r.ClearRules();
  r.AddRule("s/" OMOTE "/X/g", "", 4);
  EXPECT_EQ(r.RewriteLine("\\t " OMOTE SO), "\\t X" SO);
}

TEST_F(ReaderTest, RewritingLibraryIsOptionalAndBounded) {
  Mount({{"r.s", Join({"\\msg a~b", "\\msg " + std::string(600, '~'), "\\msg " + std::string(1100, 'x')})}});
  TZelReader r;
  ASSERT_TRUE(r.LoadScript("r.s", false));
  ASSERT_TRUE(r.EnterLine(0, 0));
  EXPECT_EQ(r.GetCurrentLine(), "\\msg a~b");  // no library: lines pass unchanged

  EXPECT_FALSE(LoadScriptReplaceDLL("DLL\\SCRREP.dll"));  // not shipped with the game
  const fs::path plugin = test::ReplacePluginFolder() / "DLL" / "SCRREP.so";
  ASSERT_TRUE(fs::exists(plugin)) << "build the SCRREP target";
  SetEngineFolder(test::ReplacePluginFolder());
  ASSERT_TRUE(LoadScriptReplaceDLL("DLL\\SCRREP.dll"));
  SetEngineFolder(dir_.Path());
  ASSERT_TRUE(r.EnterLine(0, 0));
  EXPECT_EQ(r.GetCurrentLine(), "\\msg a  b");
  // A rewriting that would not fit the buffer is refused, and so is a line that does not fit.
  ASSERT_TRUE(r.EnterLine(1, 0));
  EXPECT_EQ(r.GetCurrentLine(), "\\msg " + std::string(600, '~'));
  ASSERT_TRUE(r.EnterLine(2, 0));
  EXPECT_EQ(r.GetCurrentLine(), "\\msg " + std::string(1100, 'x'));
  r.SetRewriteEnabled(0);
  ASSERT_TRUE(r.EnterLine(0, 0));
  EXPECT_EQ(r.GetCurrentLine(), "\\msg a~b");
  FreeScriptReplaceDLL();
  EXPECT_EQ(ScriptReplaceDLL, nullptr);
}

TEST_F(ReaderTest, CursorBlockGoldenBytesAndRestore) {
  Mount({{"g.s", Join({"@@l", "\\a", "\\b\\c"})}});
  TZelReader r;
  ASSERT_TRUE(r.LoadScript("g.s", false));
  ASSERT_TRUE(r.JumpToLabel("@@l", 0, 0));
  r.NextCommand();
  r.NextCommand();
  r.NextCommand();  // "\b", column 2 of line 2
  r.TextLinePrefix = "T";
  r.EmptyLinePrefix = "E";
  r.AddRule("p", "q", 0);
  TMemoryStream s;
  r.SaveToStream(&s);

  Bytes expected(521, 0);
  auto field = [&](size_t at, const std::string& text) {
    expected[at] = static_cast<uint8_t>(text.size());
    std::copy(text.begin(), text.end(), expected.begin() + static_cast<std::ptrdiff_t>(at) + 1);
  };
  field(0, "g.s");
  field(128, "@@l");
  expected[256] = 2;  // line in label
  expected[260] = 2;  // column
  expected[264] = 1;  // rewriting on
  field(265, "T");
  field(393, "E");
  for (int b : std::initializer_list<int>{4, 0, '\\', 'b', '\\', 'c'}) expected.push_back(static_cast<uint8_t>(b));  // current line
  for (int b : std::initializer_list<int>{1, 0, 0, 0, 1, 0, 'p', 1, 0, 'q', 0, 0, 0, 0}) expected.push_back(static_cast<uint8_t>(b));
  EXPECT_EQ(s.Data(), expected);
  EXPECT_EQ(r.SavedLabelName, "@@l");
  EXPECT_EQ(r.SavedLabelOffset, 2);
  EXPECT_EQ(r.SavedColumn, 2);

  TZelReader back;
  s.Seek(0);
  ASSERT_TRUE(back.LoadFromStream(&s));
  EXPECT_EQ(back.GetFileName(), "g.s");
  EXPECT_EQ(back.LabelName(), "@@l");
  EXPECT_EQ(back.LineInLabel(), 2);
  EXPECT_EQ(back.GetColumn(), 2);
  EXPECT_EQ(back.NextCommand(), "\\c");
  EXPECT_EQ(back.GetRules().size(), 1u);
  EXPECT_EQ(back.TextLinePrefix, "T");

  // Cut short anywhere: refused without a crash.
  for (size_t cut = 0; cut < expected.size(); ++cut) {
    TMemoryStream part(expected.data(), cut);
    TZelReader other;
    EXPECT_FALSE(other.LoadFromStream(&part)) << cut;
  }
  // A rule count the bytes cannot hold.
  Bytes bad(expected.begin(), expected.begin() + 527);
  for (int b : {0xFF, 0xFF, 0xFF, 0x7F}) bad.push_back(static_cast<uint8_t>(b));
  TMemoryStream badStream(bad.data(), bad.size());
  TZelReader other;
  EXPECT_FALSE(other.LoadFromStream(&badStream));
}

// A line offset from a save (a saved cursor or a block's line) far beyond the script: the jump
// fails without overflowing, and scanning on from there stays defined.
TEST_F(ReaderTest, HugeLineOffsetsFromASaveFail) {
  Mount({{"g.s", Join({"\\x", "@@l", "\\a"})}});
  for (const int32_t offset : {INT32_MAX, INT32_MIN, -2, 2}) {
    TZelReader r;
    ASSERT_TRUE(r.LoadScript("g.s", false));
    EXPECT_FALSE(r.JumpToLabel("@@l", offset, 0)) << offset;
    EXPECT_EQ(r.GetCurrentLine(), "") << offset;
    for (int i = 0; i < 3; ++i) r.NextCommand();
  }

  TZelReader r;
  ASSERT_TRUE(r.LoadScript("g.s", false));
  ASSERT_TRUE(r.JumpToLabel("@@l", 0, 0));
  TMemoryStream s;
  r.SaveToStream(&s);
  Bytes block = s.Data();
  ASSERT_GE(block.size(), 260u);
  std::fill(block.begin() + 256, block.begin() + 259, uint8_t{0xFF});
  block[259] = 0x7F;
  TMemoryStream damaged(block.data(), block.size());
  TZelReader back;
  ASSERT_TRUE(back.LoadFromStream(&damaged));
  for (int i = 0; i < 3; ++i) back.NextCommand();
}

// Texts longer than a stream string holds (a 70,000-byte script line, a long rule) are cut, so
// the cursor block stays readable and nothing after it is lost.
TEST_F(ReaderTest, CursorBlockWithOverlongTextsStaysReadable) {
  const std::string longLine = "\\a" + std::string(70000, 'x');
  Mount({{"g.s", Join({"@@l", longLine})}});
  TZelReader r;
  ASSERT_TRUE(r.LoadScript("g.s", false));
  ASSERT_TRUE(r.JumpToLabel("@@l", 1, 0));
  ASSERT_EQ(r.GetCurrentLine().size(), longLine.size());
  r.AddRule("p", std::string(70000, 'q'), 0);
  TMemoryStream s;
  r.SaveToStream(&s);
  s.WriteU32(0xCAFEF00D);  // what the save holds next

  s.Seek(0);
  TZelReader back;
  ASSERT_TRUE(back.LoadFromStream(&s));
  uint32_t next = 0;
  ASSERT_TRUE(s.ReadU32(next));
  EXPECT_EQ(next, 0xCAFEF00Du);
  ASSERT_EQ(back.GetRules().size(), 1u);
  EXPECT_EQ(back.GetRules()[0].Replacement, std::string(0xFFFF, 'q'));
}

// A script with includes, labels and expressions loads from a pack; a wrong line is reported
// through the error log with the position lines.
TEST_F(ReaderTest, WrongLineReportsItsPosition) {
  Mount({
      {"game.s", Join({
                     "// start of the game",
                     "@@@lib\\vars.s",
                     "@@main",
                     "\\calc n=n+2*3",
                     "\\calc n=n+undefinedName",
                     "\\calc n=n+1",
                 })},
      {"lib\\vars.s", Join({"@@vars", "\\calc n=1"})},
  });
  TZelReader reader;
  TZelCalculation calc;
  ASSERT_TRUE(calc.DeclareByReference("n", "", 1, 255, vsGlobal, vkInteger, 0));
  ASSERT_TRUE(reader.OpenLabel("game.s", "@@vars"));
  ClearErrorLog();
  ErrorFlag = 0;
  int steps = 0;
  while (!reader.AtEnd() && !ErrorFlag && ++steps < 100) {
    const std::string command = reader.NextCommand();
    const TStringList args = SplitArguments(command, ' ', 2);
    if (args[0] != "\\calc") continue;
    TReturnValue v;
    calc.Evaluate(args[1], 0, v);
    if (ErrorFlag) {
      // The interpreter's report lines after a failing command.
      WriteErrorLog("");
      WriteErrorLog("[\x8c\xbb\x8d\xdd\x82\xcc\x8f\xda\x8d\xd7\x82\xc8\x88\xca\x92\x75]:" +
                    reader.GetPositionText());
    }
  }
  TReturnValue n;
  calc.Evaluate("n", 0, n);
  EXPECT_EQ(n.Number, 7);  // vars.s ran, then the line above the wrong one
  std::ifstream in(dir_ / "ERRORLOG.txt", std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  // "[現在の詳細な位置]:" (current detailed position)
  EXPECT_EQ(text.str(),
            "[ERROR]:\x96\xa2\x92\xe8\x8b\x60\x82\xcc\x95\xcf\x90\x94\x81\x46undefinedName\r\n"
            "[ERROR]:\x8c\x76\x8e\x5a\x8e\xae\x82\xaa\x8a\xd4\x88\xe1\x82\xc1\x82\xc4\x82\xa2\x82\xdc"
            "\x82\xb7\x81\x42\r\n"
            "\r\n"
            "[\x8c\xbb\x8d\xdd\x82\xcc\x8f\xda\x8d\xd7\x82\xc8\x88\xca\x92\x75]:game.s @@main(5" GYO
            ",23" KETA ")\r\n");
}

}  // namespace
}  // namespace zel
