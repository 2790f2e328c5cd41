/*
 * Checks the interpreter's flow control: the block commands if, for and case; the jumps and calls
 * go, jmp, sub and ret; and the saved call stack. The table-driven test runs each script body
 * after "@@top" and a string variable t, then compares the text the script appended to t. Each
 * case starts from a cleared error log, a cleared ErrorFlag and a reset script. The other tests
 * check how many routines and blocks the call stack holds after jumps, failures and misuse. They
 * also check a save/load round trip of TScriptThread, the limits on stack depth, scene return, and
 * recovery from an empty stack.
 */
#include "ScriptTestSupport.h"

namespace zel::test {
namespace {

class FlowTest : public ScriptTest {};

// name labels the case in failure output, and trace is the expected final value of t.
struct TraceCase {
  const char* name;
  const char* body;  // lines after "@@top" and the declaration of the trace t
  const char* trace;
};

TEST_F(FlowTest, ScriptsLeaveTheirTrace) {
  // In the brk/cnt case, \cnt skips i=1 and \brk leaves at i=4, so t collects "023" and then "/4".
  const TraceCase cases[] = {
      {"if and else; a condition of 2 runs neither part",
       R"(\gvar,int,i
\cal,i=2
\if,i==2
\cal,t=t+"a"
\else
\cal,t=t+"b"
\fi
\if,i==3
\cal,t=t+"c"
\else
\cal,t=t+"d"
\fi
\if,i
\cal,t=t+"e"
\else
\cal,t=t+"f"
\fi
\cal,t=t+"."
)",
       "ad."},
      {"an if inside a skipped region is tracked, then and else",
       R"(\if,0
\if,1
\cal,t=t+"x"
\else
\cal,t=t+"w"
\fi
\cal,t=t+"y"
\else
\cal,t=t+"z"
\fi
\if,1
\then
\cal,t=t+"T"
\fi
)",
       "zT"},
      {"for with brk and cnt",
       R"(\gvar,int,i
\for,i=0,i<6,i=i+1
\if,i==1
\cnt
\fi
\if,i==4
\brk
\fi
\cal,t=t+i
\next
\cal,t=t+"/"+i
)",
       "023/4"},
      {"for with only a condition, closed by fi; nested loops",
       R"(\gvar,int,i,j
\for,i<2
\cal,j=0
\for,j=0,j<2,j=j+1
\cal,t=t+i+j
\next
\cal,i=i+1
\fi
)",
       "00011011"},
      {"for with a fourth argument ends at once",
       R"(\gvar,int,i
\for,i=5,i<9,i=i+1,x
\cal,t=t+"body"
\next
\cal,t=t+i
)",
       "0"},
      {"endless for left by brk",
       R"(\gvar,int,n
\for
\cal,n=n+1
\if,n==3
\brk
\fi
\next
\cal,t=t+n
)",
       "3"},
      {"case with several ans; every ans tests again; else only without a branch",
       R"(\gvar,int,v
\cal,v=2
\case,v
\ans,1
\cal,t=t+"one"
\ans,3,2
\cal,t=t+"two"
\ans,2
\cal,t=t+"again"
\else
\cal,t=t+"else"
\fi
\cal,v=5
\case,v
\ans,1
\cal,t=t+"one"
\else
\cal,t=t+"E"
\end
\case,"abc"
\ans,"x","ABC"
\cal,t=t+"S"
\next
)",
       "twoagainES"},
      {"sub with parameters and locals; locals gone after ret",
       R"(\sub,@@f,self,5,"x y",nosuch
\cal,t=t+"|"
\vexs,loc
\cal,t=t+ResultInt[0]
\vexs,ParamCount
\cal,t=t+ResultInt[0]
\go,@@end
@@f
\var,int,loc
\cal,loc=ParamInt[0]*2
\vexs,loc
\cal,t=t+ParamCount+","+loc+","+ParamStr[1]+","+ParamStr[2]+","+ParamInt[2]+","+ResultInt[0]
\ret
@@end
)",
       "3,10,x y,nosuch,0,3|00"},
      {"ret to a label returns through several levels",
       R"(\sub,@@a
\cal,t=t+"back"
\go,@@done
@@a
\sub,@@b
\cal,t=t+"nota"
\ret
@@b
\cal,t=t+"b"
\ret,@@top
\cal,t=t+"notb"
@@done
)",
       "bback"},
      {"for and case met while skipping are only tracked",
       R"(\gvar,int,i
\if,0
\for,i=0,i<3,i=i+1
\cal,t=t+"f"
\brk
\next
\case,1
\ans,1
\cal,t=t+"c"
\fi
\else
\cal,t=t+"e"+i
\fi
)",
       "e0"},
      {"parameter count follows the last written parameter",
       R"(\sub,@@p,self,,"x",
\go,@@end
@@p
\cal,t=t+ParamCount+ParamStr[0]+ParamStr[1]+ParamInt[1]
\ret
@@end
)",
       "2x0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The log, flag and script are reset for each case so that no error or stack from an earlier
    // case leaks into this one.
    ClearErrorLog();
    ErrorFlag = 0;
    thread_.ResetScript();
    Start(std::string("@@top\n\\gvar,str,t\n") + c.body);
    Run();
    EXPECT_EQ(Str("t"), c.trace);
    EXPECT_EQ(AllErrors(), "");
    // Every case must end with only the base routine left on the stack.
    EXPECT_EQ(thread_.CallStack->Count(), 1);
  }
}

TEST_F(FlowTest, LabelLineInsideABlockIsReportedButEntered) {
  // The @@inner label line sits inside an open \if block.
  Start("@@top\n\\gvar,int,k\n\\if,1\n@@inner\n\\cal,k=1\n\\fi\n\\cal,k=k+1\n");
  thread_.StepFrame(16, 1, 1);
  ASSERT_FALSE(ErrorLines().empty());
  EXPECT_EQ(ErrorLines()[0].rfind("[ERROR]:\\if\x81`\\fi/", 0), 0u) << ErrorLines()[0];
  EXPECT_EQ(thread_.Reader->LabelName(), "@@inner");
  // Reporting the label ends this frame's lines, but the reader is already at @@inner.
  EXPECT_EQ(Int("k"), 0);  // the report ended the frame's lines
  ErrorFlag = 0;
  thread_.StepFrame(16, 1, 1);
  // The next frame runs k=1 and then k=k+1, giving 2.
  EXPECT_EQ(Int("k"), 2);
  EXPECT_EQ(thread_.CurrentRoutine()->Count(), 1);
}

TEST_F(FlowTest, GoResetsTheStackAndJmpKeepsIt) {
  Mount({{"main.s", "@@top\n@@a\n\\cal,x=1\n@@b\n\\cal,y=1\n"}});
  thread_.ExecuteCommands("\\go,@@top,\"main.s\"");
  // \sub adds a routine, and \if adds a block to it, so both counts become 2.
  thread_.ExecuteLine("\\sub,@@a");
  thread_.ExecuteLine("\\if,1");
  ASSERT_EQ(thread_.CallStack->Count(), 2) << AllErrors();
  EXPECT_EQ(thread_.CurrentRoutine()->Count(), 2);
  // \jmp keeps the routine but drops the \if block.
  thread_.ExecuteLine("\\jmp,@@b");
  EXPECT_EQ(thread_.CallStack->Count(), 2);
  EXPECT_EQ(thread_.CurrentRoutine()->Count(), 1);
  EXPECT_EQ(thread_.Reader->LabelName(), "@@b");
  thread_.ExecuteLine("\\sub,@@a");
  EXPECT_EQ(thread_.CallStack->Count(), 3);
  // \go cuts back to one routine that holds a single return-point block.
  thread_.ExecuteLine("\\go,@@b");
  EXPECT_EQ(thread_.CallStack->Count(), 1);
  EXPECT_EQ(thread_.CurrentRoutine()->Count(), 1);
  EXPECT_EQ(thread_.CurrentRoutine()->Block(0)->BlockKind, bkReturnPoint);
  EXPECT_EQ(Str("SelfFileName"), "main.s");
  EXPECT_EQ(AllErrors(), "");
}

TEST_F(FlowTest, AFailedJumpToAnotherFileKeepsTheRunningScript) {
  Mount({{"main.s", "@@top\n\\cal,x=1\n\\cal,x=2\n"}, {"other.s", "@@there\n\\cal,y=1\n"}});
  thread_.ExecuteCommands("\\go,@@top,\"main.s\"");
  ASSERT_EQ(thread_.Reader->NextCommand(), "@@top");
  ASSERT_EQ(thread_.Reader->NextCommand(), "\\cal,x=1");
  // Each of the three commands names a label that other.s lacks, so each must fail without leaving
  // main.s.
  for (const char* line : {"\\go,@@missing,\"other.s\"", "\\jmp,@@missing,\"other.s\"",
                           "\\sub,@@missing,\"other.s\""}) {
    SCOPED_TRACE(line);
    ClearErrorLog();
    ErrorFlag = 0;
    thread_.ExecuteLine(line);
    EXPECT_EQ(ErrorFlag, 1);
    EXPECT_EQ(thread_.Reader->GetFileName(), "main.s");
    EXPECT_EQ(thread_.Reader->LabelName(), "@@top");
    EXPECT_EQ(thread_.CallStack->Count(), 1);
  }
  // The script goes on where it was.
  EXPECT_EQ(thread_.Reader->NextCommand(), "\\cal,x=2");
  // A label that exists in the other file still loads it.
  ClearErrorLog();
  ErrorFlag = 0;
  // A label that does exist loads other.s, with no error.
  thread_.ExecuteLine("\\jmp,@@there,\"other.s\"");
  EXPECT_EQ(AllErrors(), "");
  EXPECT_EQ(thread_.Reader->GetFileName(), "other.s");
  EXPECT_EQ(thread_.Reader->LabelName(), "@@there");
}

TEST_F(FlowTest, MisusedFlowCommandsAreReportedAndClaimed) {
  Mount({{"main.s", "@@top\n"}});
  thread_.ExecuteCommands("\\go,@@top,\"main.s\"");
  const struct {
    const char* line;
    const char* messageStart;
  } cases[] = {
      {"\\go,@@none", "[ERROR]:\\go\x81""F"},
      {"\\jmp,@@none", "[ERROR]:\\jmp\x81""F"},
      {"\\sub,@@none,\"nofile.s\"", "[ERROR]:\\sub\x81""F"},
      {"\\ret", "[ERROR]:\\ret : "},
      {"\\brk", "[ERROR]:\\brk\x82\xcd"},
      {"\\cnt", "[ERROR]:\\cnt\x82\xcd"},
      {"\\else", "[ERROR]:\\else\x81""F"},
      {"\\fi", "[ERROR]:\\end : "},
      {"\\ans,1", "[ERROR]:\\ans\x81""F"},
  };
  // Each misuse must log a line with the expected prefix and must leave the base routine as the
  // only one on the stack.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    ClearErrorLog();
    ErrorFlag = 0;
    thread_.ExecuteLine(c.line);
    bool found = false;
    for (const auto& line : ErrorLines()) found |= line.rfind(c.messageStart, 0) == 0;
    EXPECT_TRUE(found) << AllErrors();
    EXPECT_EQ(thread_.CallStack->Count(), 1);
  }
}

TEST_F(FlowTest, CallStackStreamRoundTripsAndRefusesImpossibleCounts) {
  // Two routines are built: the first has two blocks and all of its wait and stop fields set, and
  // the second has one positioned block. They are then saved and loaded.
  TScriptThread stack("GameThread");
  auto* r = stack.PushRoutine();
  auto* b = r->PushBlock();
  b->BlockKind = bkReturnPoint;
  b->FileName = "main.s";
  r->PushBlock()->Values[0] = "\"abc\"";
  r->ScopeList[1] = "obj";
  r->WaitKind = wkClick;
  r->WaitTime = -1;
  r->WaitTime2 = 7;
  r->WaitLabel = "@@w";
  r->WaitChannel = 3;
  r->StopLabel = "@@s";
  r->StopParam = "p";
  auto* r2 = stack.PushRoutine();
  auto* b2 = r2->PushBlock();
  b2->LabelName = "@@top";
  b2->Line = 4;
  b2->Column = 9;
  TMemoryStream stream;
  ASSERT_TRUE(stack.SaveToStream(&stream));
  stream.Seek(0);
  TScriptThread copy;
  ASSERT_TRUE(copy.LoadFromStream(&stream));
  // Loading must consume exactly the bytes that were saved.
  EXPECT_EQ(stream.Remaining(), 0u);
  ASSERT_EQ(copy.Count(), 2);
  auto* cr = copy.Routine(0);
  EXPECT_EQ(cr->Count(), 2);
  EXPECT_EQ(cr->Block(0)->FileName, "main.s");
  EXPECT_EQ(cr->Block(1)->Values[0], "\"abc\"");
  EXPECT_EQ(cr->ScopeList[1], "obj");
  EXPECT_EQ(cr->WaitKind, wkClick);
  EXPECT_EQ(cr->WaitTime, -1);
  EXPECT_EQ(cr->WaitTime2, 7);
  EXPECT_EQ(cr->WaitLabel, "@@w");
  EXPECT_EQ(cr->WaitChannel, 3);
  EXPECT_EQ(cr->StopLabel, "@@s");
  EXPECT_EQ(cr->StopParam, "p");
  // "@@TOP" finds routine 1 under its "@@top" label, so the lookup ignores case.
  EXPECT_EQ(copy.FindRoutineByReturnLabel("@@TOP"), 1);
  EXPECT_EQ(copy.Routine(1)->Block(0)->Column, 9);

  // A count far beyond the bytes that follow is refused before anything is allocated, and a
  // cut stream fails.
  TMemoryStream huge;
  // The count is huge and no bytes follow it. The load fails, and the copy is left empty.
  huge.WriteU32(0x7FFFFFFF);
  huge.Seek(0);
  EXPECT_FALSE(copy.LoadFromStream(&huge));
  EXPECT_EQ(copy.Count(), 0);
  // Dropping the last three bytes must make the load fail.
  Bytes cut(stream.Data().begin(), stream.Data().end() - 3);
  TMemoryStream shortStream(std::move(cut));
  EXPECT_FALSE(copy.LoadFromStream(&shortStream));
}

TEST_F(FlowTest, StackLimitsReportButStillPush) {
  TScriptThread stack("GameThread");
  auto* r = stack.PushRoutine();
  // Up to kScriptStackLimit blocks push without a report. One more is reported but still pushed.
  for (int i = 0; i < kScriptStackLimit; ++i) r->PushBlock();
  EXPECT_TRUE(ErrorLines().empty());
  r->PushBlock();
  EXPECT_EQ(r->Count(), kScriptStackLimit + 1);
  EXPECT_EQ(ErrorLines().size(), 1u);
  // One routine already exists, so this loop brings the count to the limit without a report.
  for (int i = 1; i < kScriptStackLimit; ++i) stack.PushRoutine();
  EXPECT_EQ(ErrorLines().size(), 1u);
  stack.PushRoutine();
  EXPECT_EQ(stack.Count(), kScriptStackLimit + 1);
  EXPECT_EQ(ErrorLines().size(), 2u);
}

}  // namespace
}  // namespace zel::test

namespace zel::test {
namespace {

TEST_F(FlowTest, SceneReturnUsesTheSavedLabelAsALabelOnly) {
  thread_.ExecuteLine("\\gvar,int,hacked,back");
  // After one frame the stack holds the base routine, @@scene and @@deep, each waiting.
  Start("@@top\n\\sub,@@scene\n\\wait,100000\n@@scene\n\\sub,@@deep\n\\cal,back=1\n\\wait,100000\n"
        "@@deep\n\\wait,100000\n");
  thread_.StepFrame(16, 1, 1);
  ASSERT_EQ(thread_.CallStack->Count(), 3);
  thread_.Status.LockMask = 0;
  // A label read from a save that carries a command after it is no label at all.
  thread_.Status.SceneLabel = "@@scene\\cal,hacked=1";
  // The label with text appended is refused, and the appended \cal never runs.
  EXPECT_FALSE(thread_.SceneReturn());
  EXPECT_EQ(Int("hacked"), 0);
  // The lkJump bit in LockMask blocks the scene return.
  thread_.Status.LockMask = lkJump;
  thread_.Status.SceneLabel = "@@scene";
  EXPECT_FALSE(thread_.SceneReturn());
  thread_.Status.LockMask = 0;
  // With the lock cleared, the stack drops back to @@scene's routine and its wait is cleared. The
  // next frame then runs back=1.
  ASSERT_TRUE(thread_.SceneReturn());
  EXPECT_EQ(thread_.CallStack->Count(), 2);
  EXPECT_EQ(thread_.CurrentRoutine()->WaitKind, wkNone);
  thread_.StepFrame(16, 1, 1);
  EXPECT_EQ(Int("back"), 1);
  EXPECT_FALSE(thread_.CanSceneReturn());  // now under the scene label itself
  EXPECT_EQ(AllErrors(), "");
}

// A fresh game has set no scene label: the base routine's empty return label is no scene to go
// back to, and the script goes on where it stands.
TEST_F(FlowTest, NoSceneReturnBeforeAScriptSetsASceneLabel) {
  thread_.ExecuteLine("\\gvar,int,after");
  Start("@@top\n\\sub,@@inner\n\\cal,after=1\n\\wait,100000\n@@inner\n\\wait,100000\n");
  thread_.StepFrame(16, 1, 1);
  thread_.Status.LockMask = 0;
  ASSERT_EQ(thread_.Status.SceneLabel, "");
  EXPECT_FALSE(thread_.CanSceneReturn());
  // An empty SceneLabel gives no return, and the stack and reader stay where they were.
  EXPECT_FALSE(thread_.SceneReturn());
  EXPECT_EQ(thread_.CallStack->Count(), 2);
  EXPECT_EQ(thread_.Reader->LabelName(), "@@inner");
  thread_.Status.SceneLabel = "@@top";
  EXPECT_TRUE(thread_.CanSceneReturn()) << "the subroutine was called under @@top";
  EXPECT_EQ(AllErrors(), "");
}

TEST_F(FlowTest, EmptyStackFromADamagedSaveStillRuns) {
  // A cleared stack gets one routine back from ExecuteLine, and again from StepFrame.
  thread_.CallStack->Clear();
  thread_.ExecuteLine("\\if,1");
  thread_.ExecuteLine("\\fi");
  EXPECT_EQ(thread_.CallStack->Count(), 1);
  thread_.CallStack->Clear();
  thread_.StepFrame(16, 1, 1);
  EXPECT_EQ(thread_.CallStack->Count(), 1);
}

}  // namespace
}  // namespace zel::test
