/*
 * These tests run single script lines through ExecuteLine and read the effects back through the
 * Int and Str helpers, the ResultInt and ResultStr arrays, the routine's fields and the error log.
 * They cover command-key packing, string functions that count Shift-JIS double-byte characters as
 * one, \div and \fmt, commands that set up waits and frame holds, variable scopes and swaps,
 * access to a parent thread's variables, and command dispatch to the objects named by \scp.
 */
#include "ScriptTestSupport.h"

namespace zel::test {
namespace {

class GeneralCommandsTest : public ScriptTest {
 protected:
  void Run1(const std::string& line) { thread_.ExecuteLine(line); }
};

TEST_F(GeneralCommandsTest, CommandKeysPackUpToFourCharacters) {
  // The key packs the characters one byte each, low byte first and lower-cased, skips spaces,
  // returns -1 beyond four characters and 0 for no name.
  EXPECT_EQ(TZelScript::CommandKey("\\go"), 'g' + 'o' * 256);
  EXPECT_EQ(TZelScript::CommandKey("\\GO"), TZelScript::CommandKey("\\go"));
  EXPECT_EQ(TZelScript::CommandKey("\\ n e x t"), PackCommand("next"));
  EXPECT_EQ(TZelScript::CommandKey("\\nexts"), -1);
  EXPECT_EQ(TZelScript::CommandKey("\\"), 0);
  EXPECT_EQ(TZelScript::CommandKey(""), 0);
}

// Shift-JIS text: "あいう" (three double-byte characters) and "ソ" whose second byte is 0x5C.
const std::string kAiu = "\x82\xa0\x82\xa2\x82\xa4";
const std::string kSo = "\x83\x5c";

TEST_F(GeneralCommandsTest, StringFunctions) {
  thread_.ExecuteLine("\\gvar,str,s,u");
  thread_.Calculator->Assign("s", 0, TReturnValue{vkString, 0, "ab" + kAiu + kSo + "Cd"});
  thread_.Calculator->Assign("u", 0, TReturnValue{vkString, 0, kAiu});
  // s holds 8 characters in 12 bytes, with a, b at bytes 1 and 2, the three double-byte characters
  // at bytes 3 to 8, the 0x5C-trailed one at 9 and 10, and C, d at 11 and 12. The plain commands
  // count in characters and the h-prefixed ones count in bytes, both from 1. An offset of 0 in
  // \hcpy reads from the first byte.
  const struct {
    const char* line;
    int32_t resultInt;
    std::string resultStr;
  } cases[] = {
      {"\\len,s", 8, ""},
      {"\\hlen,s", 12, ""},
      {"\\pos,u,s", 3, ""},
      {"\\pos,\"cd\",s", 7, ""},  // both lower-cased
      {"\\pos,\"zz\",s", 0, ""},
      {"\\hpos,u,s", 3, ""},
      {"\\hpos,\"\",s", 0, ""},
      {"\\cpy,s,3,2", 0, "\x82\xa0\x82\xa2"},
      {"\\copy,s,6,1", 0, kSo},
      {"\\cpy,s,7,100", 0, "Cd"},
      {"\\cpy,s,50,2", 0, ""},
      {"\\cpy,s,2,0", 0, ""},
      {"\\hcpy,s,3,2", 0, "\x82\xa0"},
      {"\\hcpy,s,0,2", 0, "ab"},
      {"\\hcpy,s,12,5", 0, "d"},
      {"\\hcpy,s,13,5", 0, ""},
      {"\\upc,s", 0, "AB" + kAiu + kSo + "CD"},
      {"\\lowc,\"AbC\"", 0, "abc"},
      {"\\trim,\"  x y  \"", 0, "x y"},
      {"\\rep,\"aXbxc\",\"x\",\"--\"", 0, "a--b--c"},
      {"\\rep,s,\"\\\",\"!\"", 0, "ab" + kAiu + kSo + "Cd"},  // a trail byte is not a match
      {"\\zenc,\"A1\"", 0, "\x82`\x82P"},
      {"\\hanc,\"\x82`\x82P\"", 0, "A1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    // Results are cleared before every line so that a command writing no string leaves an empty
    // ResultStr[0].
    thread_.ClearResults();
    thread_.ExecuteLine(c.line);
    EXPECT_EQ(Int("ResultInt[0]"), c.resultInt);
    EXPECT_EQ(Str("ResultStr[0]"), c.resultStr);
  }
  EXPECT_EQ(AllErrors(), "");
}

TEST_F(GeneralCommandsTest, DivSplitsOutsideQuotesAndBrackets) {
  // The comma inside the brackets does not split, the trailing comma adds an empty fourth part,
  // and the final 1 drops the space before "b".
  thread_.ExecuteLine("\\div,\",\",\"a, b,(c,d),\",1");
  EXPECT_EQ(Int("ResultInt[0]"), 4);
  EXPECT_EQ(Str("ResultStr[0]"), "a");
  EXPECT_EQ(Str("ResultStr[1]"), "b");
  EXPECT_EQ(Str("ResultStr[2]"), "(c,d)");
  EXPECT_EQ(Str("ResultStr[3]"), "");
  // With 0 the leading space of " y" is kept.
  thread_.ExecuteLine("\\div,\"/\",\"x / y\",0");
  EXPECT_EQ(Int("ResultInt[0]"), 2);
  EXPECT_EQ(Str("ResultStr[1]"), " y");
}

TEST_F(GeneralCommandsTest, FmtTable) {
  const struct {
    const char* line;
    const char* result;
  } cases[] = {
      {"\\fmt,\"%d\",42", "42"},
      {"\\fmt,\"%5d|\",42", "   42|"},
      {"\\fmt,\"%-5d|\",42", "42   |"},
      {"\\fmt,\"%.4d\",-7", "-0007"},
      {"\\fmt,\"%x\",255", "FF"},
      {"\\fmt,\"%.4X\",255", "00FF"},
      {"\\fmt,\"%u\",-1", "4294967295"},
      {"\\fmt,\"[%s]\",\"ab\"", "[ab]"},
      {"\\fmt,\"%.1s\",\"ab\"", "a"},
      {"\\fmt,\"%0:d%%\",5", "5%"},
      {"\\fmt,\"%d\",\"ab\"", ""},        // integer format, string value: nothing
      {"\\fmt,\"%s\",5", ""},
      {"\\fmt,\"%f\",5", ""},
      {"\\fmt,\"%d %d\",5", ""},          // a second value is missing
      {"\\fmt,\"%\",5", ""},
      {"\\fmt,\"plain\",5", "plain"},
      {"\\fmt,\"%d-\",1,\"%s-\",\"x\",\"%d\",\"y\",\"%03d\",7", "1-x-  7"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    thread_.ExecuteLine(c.line);
    EXPECT_EQ(Str("ResultStr[0]"), c.result);
  }
  EXPECT_EQ(AllErrors(), "");
}

TEST_F(GeneralCommandsTest, WaitsSetTheRoutine) {
  auto* r = thread_.CurrentRoutine();
  CurrentSystemData.Slot(ssAutoPlayClickTime) = 300;
  thread_.ExecuteLine("\\clk");
  EXPECT_EQ(r->WaitKind, wkClick);
  // A \clk with no arguments stores -1 in both times, meaning no time-out, and loads
  // AutoClickTimer from ssAutoPlayClickTime.
  EXPECT_EQ(r->WaitTime, -1);
  EXPECT_EQ(r->WaitTime2, -1);
  EXPECT_EQ(AutoClickTimer, 300);
  thread_.ExecuteLine("\\clk,3000,500,@@lab");
  EXPECT_EQ(r->WaitTime, 3000);
  EXPECT_EQ(r->WaitTime2, 500);
  EXPECT_EQ(r->WaitLabel, "@@lab");
  r->WaitKind = 0;
  // A zero wait sets no wait at all.
  thread_.ExecuteLine("\\wait,0");
  EXPECT_EQ(r->WaitKind, 0);
  thread_.ExecuteLine("\\wait,10");
  EXPECT_EQ(r->WaitKind, wkWait);
  thread_.ExecuteLine("\\sndt,99,500");
  EXPECT_EQ(r->WaitKind, wkSoundTime);
  // Channel 99 is out of range and is limited to the last stream slot.
  EXPECT_EQ(r->WaitChannel, kStreamSlotCount - 1);
  thread_.ExecuteLine("\\btn");
  EXPECT_EQ(r->WaitKind, wkButton);
  EXPECT_EQ(r->WaitTime, -1);
  thread_.ExecuteLine("\\stop,@@s,0,40");
  EXPECT_EQ(r->WaitKind, wkStop);
  EXPECT_EQ(r->WaitTime, -1);
  EXPECT_EQ(r->WaitTime2, 40);
  EXPECT_EQ(r->StopLabel, "@@s");
  thread_.ExecuteLine("\\play");
  EXPECT_EQ(r->WaitKind, wkPlay);
  thread_.ExecuteLine("\\stop");
  EXPECT_EQ(r->WaitKind, wkStop);
  thread_.ExecuteLine("\\draw,,5");
  // \draw,,5 holds for 6 frames in normal play but only 2 with SkipMode set.
  EXPECT_EQ(thread_.HoldFrames, 6);
  CurrentSystemData.SkipMode = 1;
  thread_.ExecuteLine("\\draw,,5");
  EXPECT_EQ(thread_.HoldFrames, 2);
  thread_.ExecuteLine("\\zero");
  EXPECT_EQ(thread_.DiscardNextTime, 2);
  thread_.ExecuteLine("\\thrd,5,@@x");
  // Mode 5 raises no request but still stores the label; mode 1 gives 21 and mode 0 gives 22.
  EXPECT_EQ(thread_.SystemRequest, 0);
  EXPECT_EQ(thread_.RequestText, "@@x");
  thread_.ExecuteLine("\\thrd,1,@@y");
  EXPECT_EQ(thread_.SystemRequest, 21);
  thread_.ExecuteLine("\\thrd,0");
  EXPECT_EQ(thread_.SystemRequest, 22);
  EXPECT_EQ(AllErrors(), "");
}

TEST_F(GeneralCommandsTest, VariablesAndSwap) {
  thread_.ExecuteLine("\\var,int,a,b[10]");
  EXPECT_EQ(Int("b[9]"), 0);
  thread_.ExecuteLine("\\cal,a=3,b[2]=4");
  EXPECT_EQ(Int("a+b[2]"), 7);
  thread_.ExecuteLine("\\gvar,str,s");
  thread_.ExecuteLine("\\cal,s=\"x\"");
  thread_.ExecuteLine("\\vexs,a");
  EXPECT_EQ(Int("ResultInt[0]"), vsLocal);
  thread_.ExecuteLine("\\vexs,s");
  EXPECT_EQ(Int("ResultInt[0]"), vsGlobal);
  thread_.ExecuteLine("\\var,int,c");
  thread_.ExecuteLine("\\cal,c=9");
  thread_.ExecuteLine("\\swap,a,c");
  EXPECT_EQ(Int("a"), 9);
  EXPECT_EQ(Int("c"), 3);
  EXPECT_EQ(AllErrors(), "");
  // A swap between int and str logs an error and leaves both values as they were.
  thread_.ExecuteLine("\\swap,a,s");  // different kinds: reported, nothing changes
  EXPECT_NE(AllErrors().find("\x8c^\x82\xaa\x88\xd9\x82\xc8\x82\xe8\x82\xdc\x82\xb7:a"),
            std::string::npos);
  EXPECT_EQ(Int("a"), 9);
  ClearErrorLog();
  thread_.ExecuteLine("\\init,b");
  EXPECT_EQ(Int("b[2]"), 0);
  thread_.ExecuteLine("\\del,a");
  thread_.ExecuteLine("\\vexs,a");
  EXPECT_EQ(Int("ResultInt[0]"), vsNone);
  // Assigning to a constant fails and is logged.
  thread_.ExecuteLine("\\cal,1=2");
  EXPECT_NE(AllErrors().find("\x8cv\x8eZ\x82\xc9\x8e\xb8\x94s"), std::string::npos);
}

TEST_F(GeneralCommandsTest, ParentVariablesThroughVgetAndVset) {
  TZelScript child("SystemThread");
  // The second argument makes thread_ the parent of the child thread.
  child.SetupCore(&fake_, &thread_);
  thread_.ExecuteLine("\\gvar,int,p");
  thread_.ExecuteLine("\\cal,p=11");
  child.ExecuteLine("\\gvar,int,q");
  // p exists only in the parent, where p+1 evaluates to 12; the result lands in the child's q.
  child.ExecuteLine("\\vget,q,p+1");
  EXPECT_EQ(child.Calculator->GlobalTable()->Count() > 0, true);
  TReturnValue v;
  child.Calculator->Evaluate("q", 0, v);
  EXPECT_EQ(v.Number, 12);
  // The child's q*2 = 24 is written into the parent's p.
  child.ExecuteLine("\\vset,p,q*2");
  EXPECT_EQ(Int("p"), 24);
  // System variables are shared; with \srct the child declares in the parent's tables.
  child.ExecuteLine("\\svar,int,shared");
  EXPECT_EQ(thread_.Calculator->FindVariableScope("shared", 0), vsSystem);
  // After \srct,1 the child's \gvar declares in the parent's global table.
  child.ExecuteLine("\\srct,1");
  child.ExecuteLine("\\gvar,int,fromchild");
  EXPECT_EQ(thread_.Calculator->FindVariableScope("fromchild", 0), vsGlobal);
  EXPECT_EQ(AllErrors(), "");
}

TEST_F(GeneralCommandsTest, ScopeDispatchToObjects) {
  fake_.objects = {{"one", 6}, {"two", 6}};
  thread_.ExecuteLine("\\show");
  // No object is selected yet, so the error points the writer at \scp.
  EXPECT_NE(AllErrors().find("\\scp"), std::string::npos);  // nothing selected
  ClearErrorLog();
  ErrorFlag = 0;
  thread_.ExecuteLine("\\scp,\"one\",\"none\",\"two\"");
  thread_.ExecuteLine("\\SHOW");
  EXPECT_EQ(fake_.objectCommands, (std::vector<std::string>{"one", "two"}));
  // The missing object "none" produces one error line plus its position lines, five in all, and
  // the other two objects still get the upper-case command.
  ASSERT_EQ(ErrorLines().size(), 5u);  // the missing object, then its position lines
  EXPECT_EQ(ErrorLines()[0], "[ERROR]:\x96\xa2\x92\xe8\x8b`\x82\xcc\x83I\x83u\x83W\x83""F\x83N"
                             "\x83g\x81""Fnone");
  ClearErrorLog();
  ErrorFlag = 0;
  thread_.ExecuteLine("\\showme,1");  // longer than four characters: unknown to the objects
  EXPECT_EQ(ErrorLines()[0], "[ERROR]:\x96\xa2\x92\xe8\x8b`\x82\xcc\x96\xbd\x97\xdf\x81""Fone(img)"
                             ".\\showme,1");
  ClearErrorLog();
  // With the first scope slot empty, the following \show reaches no object.
  thread_.ExecuteLine("\\scp,,\"one\"");
  EXPECT_EQ(thread_.CurrentRoutine()->ScopeList[1], "one");
  fake_.objectCommands.clear();
  thread_.ExecuteLine("\\show");
  EXPECT_TRUE(fake_.objectCommands.empty());
  thread_.ExecuteLine("\\scp,5");
  // A number instead of an object name is reported as a scope error.
  EXPECT_NE(AllErrors().find("\x83X\x83R\x81[\x83v"), std::string::npos);
}

TEST_F(GeneralCommandsTest, LinesThatAreNotCommandsDoNothing) {
  // A line that does not begin with a backslash is ignored even if it contains a command later on,
  // and an empty line is ignored too.
  thread_.ExecuteLine("hello \\cal,x=1");
  thread_.ExecuteLine("");
  EXPECT_EQ(AllErrors(), "");
}

}  // namespace
}  // namespace zel::test
