/*
 * Checks what a script error writes to the error log and what it stops, and how frame events,
 * nested calls and exceptions from object services behave. Each test loads a script, steps the
 * thread one or more frames, and then checks the script's variables, the call stack depth and the
 * error log. The fixture's helpers read that log. PositionBlock cuts out the position lines that
 * follow an error, and CountLines counts lines by their start. WritePlain puts plain script copies
 * under GameData so that the file line of the position block has a path to name.
 */
#include "ScriptTestSupport.h"

#include "base/Fatal.h"

namespace zel::test {
namespace {

// "[スレッド名]:", "[ファイル上の位置]:", "[現在の詳細な位置]:" and "行", "桁".
const std::string kThread = "[\x83X\x83\x8c\x83""b\x83h\x96\xbc]:";
const std::string kFile = "[\x83t\x83@\x83""C\x83\x8b\x8f\xe3\x82\xcc\x88\xca\x92u]:";
const std::string kDetail = "[\x8c\xbb\x8d\xdd\x82\xcc\x8f\xda\x8d\xd7\x82\xc8\x88\xca\x92u]:";
const std::string kGyo = "\x8ds";
const std::string kKeta = "\x8c\x85";

class ErrorsAndEventsTest : public ScriptTest {
 protected:
  // Writes the bytes unchanged below dir_ and creates any missing folders first.
  void WritePlain(const std::string& relative, const std::string& text) {
    auto path = dir_ / relative;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
  }
  // The lines from the first empty line on (the position block).
  std::vector<std::string> PositionBlock() const {
    // The returned block starts with the empty line itself, so the thread, file and detail lines
    // sit at indexes 1 to 3. With no empty line the result is empty.
    const auto& lines = ErrorLines();
    for (size_t i = 0; i < lines.size(); ++i)
      if (lines[i].empty()) return {lines.begin() + static_cast<long>(i), lines.end()};
    return {};
  }
  size_t CountLines(const std::string& start) const {
    size_t n = 0;
    // rfind with position 0 is a prefix test, and the bool result adds 0 or 1.
    for (auto& l : ErrorLines()) n += l.rfind(start, 0) == 0;
    return n;
  }
};

const char kBroken[] = "@@top\n\\gvar,int,a\n\\cal,a=1\n\\cal,nosuch=2\n\\cal,a=5\n";

TEST_F(ErrorsAndEventsTest, ScriptErrorWritesPositionLinesAndEndsTheFrame) {
  Start(kBroken);
  thread_.StepFrame(16, 1, 1);
  EXPECT_EQ(ErrorFlag, 1);
  EXPECT_EQ(Int("a"), 1);  // the line after the error did not run
  ASSERT_FALSE(ErrorLines().empty());
  EXPECT_EQ(ErrorLines()[0].rfind("[ERROR]:", 0), 0u);
  const auto block = PositionBlock();
  ASSERT_EQ(block.size(), 4u) << AllErrors();
  EXPECT_EQ(block[1], kThread + "GameThread");
  EXPECT_EQ(block[2], kFile + " (" + kGyo + ")");  // no plain copy of the script
  EXPECT_EQ(block[3], kDetail + "main.s @@top(4" + kGyo + ",13" + kKeta + ")");
}

TEST_F(ErrorsAndEventsTest, PlainCopyGivesTheFileLineFromTheHighestFolder) {
  WritePlain("GameData/Data0/main.s", kBroken);
  WritePlain("GameData/Data3/main.s", kBroken);
  Start(kBroken);
  thread_.StepFrame(16, 1, 1);
  const auto block = PositionBlock();
  ASSERT_EQ(block.size(), 4u) << AllErrors();
  // Copies exist in both Data0 and Data3; Data3 is chosen, and its path is written with
  // backslashes.
  EXPECT_EQ(block[2], kFile + "GameData\\Data3\\main.s (4" + kGyo + ")");
}

TEST_F(ErrorsAndEventsTest, ErrorInAnIncludedLabelPointsAtTheCallInTheLoadedScript) {
  WritePlain("GameData/Data0/main.s", "x");
  Mount({{"main.s", "@@top\n\\gvar,int,k\n\\sub,@@inc\n@@@sub.s\n"},
         {"sub.s", "@@inc\n\\cal,k=1\n\\cal,nosuch=1\n\\ret\n"}});
  thread_.ExecuteCommands("\\go,@@top,\"main.s\"");
  thread_.StepFrame(16, 1, 1);
  EXPECT_EQ(Int("k"), 1);
  const auto block = PositionBlock();
  ASSERT_EQ(block.size(), 4u) << AllErrors();
  EXPECT_EQ(block[2], kFile + "GameData\\Data0\\main.s (3" + kGyo + ")");
  EXPECT_EQ(block[3].rfind(kDetail + "sub.s @@inc(3" + kGyo, 0), 0u) << block[3];
}

TEST_F(ErrorsAndEventsTest, PositionLinesOnceForErrorsRepeatedInOneFrame) {
  Start("@@top\n\\gvar,int,ran\n\\wait,100000\n"
        "@@!OnFrameEvent\n\\cal,undefinedthing\n\\jmp,@@!OnFrameEvent\n");
  thread_.ExecuteLine("\\gvar,int,ran");
  thread_.StepFrame(16, 1, 1);
  EXPECT_EQ(ErrorLines().size(), kMaxErrorLogLines) << "the loop runs on; the log stops at its bound";
  // The thread line is counted once, so however many errors there are, the position lines are
  // written only once per frame.
  EXPECT_EQ(CountLines(kThread), 1u);
  EXPECT_EQ(thread_.CallStack->Count(), 1);
}

TEST_F(ErrorsAndEventsTest, FrameEventKeepsTheResultArrays) {
  thread_.ExecuteLine("\\gvar,int,g");
  thread_.ExecuteLine("\\gvar,str,h");
  Start("@@top\n\\cal,ResultInt[0]=7\n\\cal,ResultStr[15]=\"keep\"\n\\wait,100000\n"
        "@@OnFrameEvent\n\\len,\"abcdef\"\n\\cal,g=ResultInt[0]\n\\cal,h=ResultStr[15]\n\\ret\n");
  thread_.StepFrame(16, 1, 1);
  thread_.StepFrame(16, 1, 1);
  // The \len inside the event set ResultInt[0] to 6. After the event returns, the outer values 7
  // and "keep" are back.
  EXPECT_EQ(Int("g"), 6);
  EXPECT_EQ(Str("h"), "");  // \len cleared the results inside the event
  EXPECT_EQ(Int("ResultInt[0]"), 7);
  EXPECT_EQ(Str("ResultStr[15]"), "keep");
  EXPECT_EQ(thread_.CallStack->Count(), 1);
  EXPECT_EQ(thread_.CurrentRoutine()->WaitKind, wkWait);
  EXPECT_EQ(AllErrors(), "");
}

TEST_F(ErrorsAndEventsTest, QuietFrameEventRunsInPreference) {
  thread_.ExecuteLine("\\gvar,int,quiet,loud");
  Start("@@top\n\\wait,100000\n@@OnFrameEvent\n\\cal,loud=loud+1\n\\ret\n"
        "@@!OnFrameEvent\n\\cal,quiet=quiet+1\n\\ret\n");
  // Over three frames the quiet label runs each time, and @@OnFrameEvent does not run while
  // FrameLabel is unset.
  for (int i = 0; i < 3; ++i) thread_.StepFrame(16, 1, 1);
  EXPECT_EQ(Int("quiet"), 3);
  EXPECT_EQ(Int("loud"), 0);
  // The thread's own frame label runs after it.
  thread_.FrameLabel = "@@OnFrameEvent";
  thread_.StepFrame(16, 1, 1);
  EXPECT_EQ(Int("quiet"), 4);
  EXPECT_EQ(Int("loud"), 1);
  EXPECT_EQ(AllErrors(), "");
}

TEST_F(ErrorsAndEventsTest, NestedCallIsCutAtItsLineBudget) {
  Mount({{"main.s", "@@top\n\\wait,100000\n@@loop\n\\cal,n=n+1\n\\jmp,@@loop\n"}});
  thread_.ExecuteCommands("\\go,@@top,\"main.s\"");
  thread_.ExecuteLine("\\gvar,int,n");
  // @@missing does not exist, so @@loop runs as a nested call, and that endless loop is stopped by
  // the line budget.
  thread_.RunEventLabel("@@missing", "@@loop", "");
  // Each pass is the label line, \cal and \jmp; 10001 lines end inside the 3334th \cal.
  EXPECT_EQ(Int("n"), 3334);
  EXPECT_EQ(thread_.CallStack->Count(), 1);
  EXPECT_EQ(thread_.Reader->LabelName(), "@@loop");
  // With no second label nothing runs, and n keeps its value.
  thread_.RunEventLabel("@@missing", "", "");
  EXPECT_EQ(Int("n"), 3334);
}

TEST_F(ErrorsAndEventsTest, GoInsideAnEventLabelReplacesThePosition) {
  thread_.ExecuteLine("\\gvar,int,m,armed");
  Start("@@top\n\\sub,@@inner\n@@inner\n\\cal,armed=1\n\\wait,100000\n"
        "@@other\n\\cal,m=m+1\n\\wait,1000\n\\jmp,@@other\n"
        "@@OnFrameEvent\n\\if,armed==1\n\\cal,armed=2\n\\go,@@other\n\\fi\n\\ret\n");
  thread_.StepFrame(16, 1, 1);
  ASSERT_EQ(thread_.CallStack->Count(), 2);
  ASSERT_EQ(Int("armed"), 1);
  // The second frame's event sees armed==1, and its \go drops the @@inner subroutine in favour of
  // @@other.
  thread_.StepFrame(16, 1, 1);
  EXPECT_EQ(Int("armed"), 2);
  EXPECT_EQ(Int("m"), 1);  // the nested call ended at once; the main loop ran @@other once
  EXPECT_EQ(thread_.CallStack->Count(), 1);
  EXPECT_EQ(thread_.CurrentRoutine()->WaitKind, wkWait);
  EXPECT_EQ(AllErrors(), "");
}

TEST_F(ErrorsAndEventsTest, NestedCallParameterArrivesWithoutBlanksAndCannotAddCommands) {
  thread_.ExecuteLine("\\gvar,str,s");
  thread_.ExecuteLine("\\gvar,int,c,hacked");
  Mount({{"main.s", "@@top\n@@p\n\\cal,s=ParamStr[0]\n\\cal,c=ParamCount\n\\ret\n"}});
  thread_.ExecuteCommands("\\go,@@top,\"main.s\"");
  // The space and the tab are removed, which leaves one parameter, "abc".
  thread_.CallLabelNested("@@p", "a b\tc");
  EXPECT_EQ(Str("s"), "abc");
  EXPECT_EQ(Int("c"), 1);
  // The quote, comma and backslash stay part of ParamStr[0], and no \cal from the text runs.
  thread_.CallLabelNested("@@p", "x\",\\cal,hacked=1");
  EXPECT_EQ(Str("s"), "x\",\\cal,hacked=1");
  EXPECT_EQ(Int("hacked"), 0);
  EXPECT_EQ(thread_.CallStack->Count(), 1);
  EXPECT_EQ(AllErrors(), "");
  thread_.CallLabelNested("@@absent", "");  // reported as "\sub" reports it; nothing pushed
  EXPECT_EQ(ErrorLines().at(0).rfind("[ERROR]:\\sub\x81""F", 0), 0u);
  EXPECT_EQ(thread_.CallStack->Count(), 1);
}

TEST(SpecialFolderPathTest, KnownAndUnknownIds) {
  EXPECT_EQ(TZelScript::SpecialFolderPath(0x7F), "");
  EXPECT_EQ(TZelScript::SpecialFolderPath(-1), "");
  EXPECT_FALSE(TZelScript::SpecialFolderPath(0x28).empty());  // the profile folder
}

}  // namespace
}  // namespace zel::test

namespace zel::test {
namespace {

// Object services whose command runs out of memory, or meets the fatal path.
class TThrowingServices : public TFakeServices {
 public:
  // Every call throws. The packed "die" key raises EFatal, and every other key raises
  // std::bad_alloc.
  bool ObjectCommand(TZelScript&, std::string_view, int32_t, int32_t key,
                     const TStringList&) override {
    if (key == PackCommand("die")) throw EFatal("damaged", "OK");
    throw std::bad_alloc();
  }
};

TEST_F(ErrorsAndEventsTest, ExceptionOutOfALineIsAScriptErrorWithItsPosition) {
  TThrowingServices services;
  services.objects["a"] = 6;
  // A local thread that uses the throwing services runs the script, and the fixture's log helpers
  // see its errors.
  TZelScript thread("GameThread");
  thread.SetupCore(&services, nullptr);
  Mount({{"main.s", "@@top\n\\gvar,int,k\n\\scp,\"a\"\n\\show\n\\cal,k=1\n"}});
  thread.ExecuteCommands("\\go,@@top,\"main.s\"");
  thread.StepFrame(16, 1, 1);
  EXPECT_EQ(ErrorFlag, 1);
  ASSERT_FALSE(ErrorLines().empty());
  // "命令の実行中にエラーが発生しました:" and what the exception said.
  EXPECT_EQ(ErrorLines()[0], "[ERROR]:\x96\xbd\x97\xdf\x82\xcc\x8e\xc0\x8d\x73\x92\x86\x82\xc9\x83"
                             "\x47\x83\x89\x81\x5b\x82\xaa\x94\xad\x90\xb6\x82\xb5\x82\xdc\x82\xb5"
                             "\x82\xbd:std::bad_alloc");
  EXPECT_EQ(CountLines(kThread), 1u) << "the position lines follow";
  TReturnValue v;
  thread.Calculator->Evaluate("k", 0, v);
  // k stays 0 because the \cal after the failing \show does not run.
  EXPECT_EQ(v.Number, 0) << "the frame stops at the error";

  // The fatal path still ends the program.
  EXPECT_THROW(thread.ExecuteLine("\\die"), EFatal);
}

}  // namespace
}  // namespace zel::test
