// Scripts that try to freeze, exhaust or end the engine: each runs in the real controller and
// must end on the script-error screen with its message, the engine's variables inside their
// budget and the process grown by well under a few hundred megabytes.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "base/Edition.h"
#include "engine/script/ZelCalculation.h"
#include "engine/script/ZelObjectManager.h"
#include "engine/script/ZelScriptLib.h"
#include "engine/script/ZelSystemKey.h"
#include "engine/shell/ErrorLog.h"
#include "engine/shell/GameFiles.h"
#include "engine/shell/SystemData.h"
#include "engine/system/ZelSystem.h"
#include "ControllerTestSupport.h"
#include "platform/EngineFolder.h"
#include "support/TempDir.h"
#include "support/TestPack.h"
#include "tests/engine/anim/AnimationFixtures.h"

namespace zel::test {
namespace {

// "文字列が長すぎます:" (string too long)
const std::string kTooLong = "\x95\xb6\x8e\x9a\x97\xf1\x82\xaa\x92\xb7\x82\xb7\x82\xac\x82\xdc\x82\xb7:";
// "変数のメモリが上限を超えました:" (variable memory over its limit)
const std::string kNoMemory =
    "\x95\xcf\x90\x94\x82\xcc\x83\x81\x83\x82\x83\x8a\x82\xaa\x8f\xe3\x8c\xc0\x82\xf0\x92\xb4\x82\xa6"
    "\x82\xdc\x82\xb5\x82\xbd:";
// "書式の桁数が大きすぎます:" (format width too large)
const std::string kTooWide =
    "\x8f\x91\x8e\xae\x82\xcc\x8c\x85\x90\x94\x82\xaa\x91\xe5\x82\xab\x82\xb7\x82\xac\x82\xdc\x82\xb7:";
// "配列の要素数が多すぎます:" (too many array elements)
const std::string kTooLarge =
    "\x94\x7a\x97\xf1\x82\xcc\x97\x76\x91\x66\x90\x94\x82\xaa\x91\xbd\x82\xb7\x82\xac\x82\xdc\x82\xb7:";

// "キーの割り当てが多すぎます:" (too many key bindings)
const std::string kTooManyKeys =
    "\x83\x4c\x81\x5b\x82\xcc\x8a\x84\x82\xe8\x93\x96\x82\xc4\x82\xaa\x91\xbd\x82\xb7\x82\xac\x82"
    "\xdc\x82\xb7:";

// Repeats body count times with the counter i (declared here).
std::string Loop(int count, const std::string& body) {
  return "\\var,int,i\n@@loop\n" + body + "\\cal,i=i+1\n\\if,i<" + std::to_string(count) +
         "\n\\jmp,@@loop\n\\fi\n";
}

// A string of 16 KiB in s.
const std::string kLongString =
    "\\var,str,s\n\\cal,s=\"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\"\n"
    "\\cal,s=s+s+s+s+s+s+s+s+s+s+s+s+s+s+s+s\n\\cal,s=s+s+s+s+s+s+s+s+s+s+s+s+s+s+s+s\n";

// Resident memory of this process in megabytes.
int64_t ResidentMegabytes() {
  std::ifstream status("/proc/self/status");
  std::string word;
  while (status >> word)
    if (word == "VmRSS:") {
      int64_t kb = 0;
      status >> kb;
      return kb / 1024;
    }
  return 0;
}

std::string LongExpression(int terms) {
  std::string e = "\\cal,n=1";
  for (int i = 1; i < terms; ++i) e += "+1";
  return e;
}

class ScriptBoundsTest : public TControllerTest {
 protected:
  // Starts the game with the script as "StartUp.s" and ticks until the error screen shows.
  bool RunToErrorScreen(const std::string& script, int ticks = 40) {
    system_.reset();
    ClearErrorLog();
    ErrorFlag = 0;
    // "@@reset" first: the controller's reset jumps there before the game starts at "@@top".
    Mount({{"StartUp.s", "@@reset\n" + script}, {"SysStartUp.s", "@@top\n"}});
    system_ = std::make_unique<TZelSystem>(clock_.Clock());
    EXPECT_TRUE(system_->InitSystem(nullptr));
    system_->StartGame();
    EXPECT_EQ(ErrorFlag, 0) << AllErrors();
    for (int i = 0; i < ticks; ++i) {
      system_->SystemTick();
      if (system_->DebugState == TZelSystem::kScriptError) return true;
    }
    return false;
  }
  bool Logged(const std::string& start) {
    for (const auto& line : ErrorLines())
      if (line.rfind("[ERROR]:" + start, 0) == 0) return true;
    return false;
  }
  std::string AllErrors() {
    std::string all;
    for (const auto& line : ErrorLines()) all += ::testing::PrintToString(line.substr(0, 200)) + "\n";
    all += std::to_string(ErrorLines().size()) + " lines";
    return all;
  }

};

TEST_F(ScriptBoundsTest, HostileScriptsEndOnTheErrorScreen) {
  const struct {
    const char* what;
    std::string script;
    std::string message;  // start of an error line
  } cases[] = {
      {"a 2 GB format width", "@@top\n\\fmt,\"%2000000000d\",1\n", kTooWide},
      {"a 2 GB format precision", "@@top\n\\fmt,\"%.2000000000d\",1\n", kTooWide},
      {"a string doubled forty times",
       "@@top\n\\var,str,s\n\\cal,s=\"ab\"\n\\var,int,i\n@@loop\n\\cal,s=s+s\n\\cal,i=i+1\n"
       "\\if,i<40\n\\jmp,@@loop\n\\fi\n",
       kTooLong},
      {"recursion declaring a big array at every level",
       "@@top\n\\sub,@@deep\n@@deep\n\\var,str,big[4000000]\n\\sub,@@deep\n\\ret\n", kNoMemory},
      {"an object array of an unknown kind and 4 million elements",
       "@@top\n\\var,itn,a[4194304]\n", kTooLarge},
      {"an object array past the cap", "@@top\n\\var,img,x[200000]\n", kTooLarge},
      // Each surface is clamped to the 320 x 240 screen of these games: 300 KiB, so the
      // thread's 64 MiB hold about 218 of them.
      {"256 text windows of 100000 x 100000",
       "@@top\n\\var,msg,m[256]\n" + Loop(256, "\\scp,m[i]\n\\ts,0,0,100000,100000\n"),
       kNoMemory},
      {"256 buttons of 100000 x 100000",
       "@@top\n\\var,btn,b[256]\n" + Loop(256, "\\scp,b[i]\n\\ts,0,0,100000,100000\n"),
       kNoMemory},
      {"20,000 long lines into one text window",
       "@@top\n" + kLongString + "\\var,msg,w\n\\scp,w\n" + Loop(20000, "\\o,s\n"),
       kTooLong},
      {"8,000 long key bindings",
       "@@top\n" + kLongString + "\\scp,skey\n" + Loop(8000, "\\a,i+1000,s,s,0\n"),
       kTooManyKeys},
      {"200,000 short key bindings",
       "@@top\n\\scp,skey\n" + Loop(200000, "\\a,i+1000,\"click\",\"\",0\n"),
       kTooManyKeys},
      {"a \\rep whose result passes the cap",
       "@@top\n\\var,str,s\n\\cal,s=\"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\"\n"
       "\\cal,s=s+s+s+s+s+s+s+s+s+s+s+s+s+s+s+s\n\\cal,s=s+s+s+s+s+s+s+s+s+s+s+s+s+s+s+s\n"
       "\\rep,s,\"a\",s\n",
       kTooLong},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const int64_t before = ResidentMegabytes();
    ASSERT_TRUE(RunToErrorScreen(c.script)) << AllErrors();
    EXPECT_TRUE(Logged(c.message)) << AllErrors();
    for (TZelScript* thread : {system_->GameThread.get(), system_->SystemThread.get()}) {
      const TVariableBudget& budget = thread->Calculator->Budget();
      EXPECT_LE(budget.Used + thread->ObjectManager->SurfaceBytes(), budget.Limit);
      EXPECT_LE(thread->SystemKeys->Bindings().size(), TZelSystemKey::kMaxBindings);
    }
    EXPECT_LT(ResidentMegabytes() - before, 300) << "the process grew";
    EXPECT_LE(ErrorLines().size(), kMaxErrorLogLines);
  }
}

TEST_F(ScriptBoundsTest, LargeButBoundedWorkRunsWithoutError) {
  const struct {
    const char* what;
    std::string script;
    std::string check;  // an expression that must give 1 afterwards
  } cases[] = {
      {"an expression of 200,000 terms", "@@top\n\\gvar,int,n\n" + LongExpression(200000) + "\n",
       "n==200000"},
      {"an object array at the cap, grown and freed",
       "@@top\n\\gvar,int,done\n\\sub,@@make\n\\cal,done=1\n\\wait,100000\n"
       "@@make\n\\var,img,x[16384]\n\\ret\n",
       "done==1"},
      {"a hold of 2147483647 frames", "@@top\n\\gvar,int,done\n\\draw,0,2147483647\n\\cal,done=1\n",
       "done==0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(RunToErrorScreen(c.script, 3)) << AllErrors();
    EXPECT_TRUE(ErrorLines().empty()) << AllErrors();
    TReturnValue v;
    system_->GameThread->Calculator->Evaluate(c.check, system_->GameThread->Level(), v);
    EXPECT_EQ(v.Number, 1) << c.check;
  }
  EXPECT_GT(system_->GameThread->HoldFrames, 2000000000);
}

// Positions, depths and zooms at the ends of 32 bits: sums are clamped, never wrapped (and never
// undefined), through queries and drawn frames.
TEST_F(ScriptBoundsTest, ExtremeValuesAreClampedNotWrapped) {
  const Bytes pic = SolidBmp(20, 10, 0xFF00FF00);
  const std::string picture(pic.begin(), pic.end());
  const std::string head =
      "@@top\n\\gvar,int,hi,lo,r0,r1,r2,r3,done\n\\cal,hi=2147483647\n\\cal,lo=-hi-1\n";
  const std::string tail =
      "\\cal,r0=ResultInt[0]\n\\cal,r1=ResultInt[1]\n\\cal,r2=ResultInt[2]\n"
      "\\cal,r3=ResultInt[3]\n\\draw,0,1\n\\cal,done=1\n\\wait,100000\n";
  const struct {
    const char* what;
    std::string script;
    std::string check;
  } cases[] = {
      {"camera centre far right and far up", "\\scp,cam\n\\p2,hi,lo,100,100,0\n\\?p2\n",
       "r0==hi&&r1<lo+1000"},
      {"camera centre far left and far down, turned", "\\scp,cam\n\\p3,lo,hi,100,100,90,0\n\\?p3\n",
       "r0<lo+1000&&r1==hi"},
      {"image edges past the end", "\\gvar,img,Pic\n\\scp,Pic\n\\l,\"pic.bmp\"\n"
       "\\p2,hi,lo,0,hi,hi,0\n\\?p,2,2\n", "r0==hi&&r1<0"},
      {"image edges before the start", "\\gvar,img,Pic\n\\scp,Pic\n\\l,\"pic.bmp\"\n"
       "\\alg,2,2\n\\p2,lo,hi,0,hi,hi,0\n\\?p,0,0\n", "r0==lo&&r1<hi"},
      {"scroll bar at the deepest depth", "\\gvar,bar,Bar\n\\scp,Bar\n"
       "\\l,\"pic.bmp\",\"pic.bmp\",0\n\\p,hi,lo,hi,0\n\\v,1\n", "done==1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    system_.reset();
    ClearErrorLog();
    ErrorFlag = 0;
    Mount({{"StartUp.s", "@@reset\n" + head + c.script + tail},
           {"SysStartUp.s", "@@top\n"},
           {"pic.bmp", picture}});
    system_ = std::make_unique<TZelSystem>(clock_.Clock());
    ASSERT_TRUE(system_->InitSystem(nullptr));
    system_->StartGame();
    for (int i = 0; i < 4; ++i) system_->SystemTick();
    EXPECT_TRUE(ErrorLines().empty()) << AllErrors();
    TReturnValue v;
    system_->GameThread->Calculator->Evaluate("done==1&&(" + c.check + ")",
                                              system_->GameThread->Level(), v);
    EXPECT_EQ(v.Number, 1) << c.check;
  }
}

}  // namespace
}  // namespace zel::test
