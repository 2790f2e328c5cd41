// The game system controller on a fake clock: pacing, the tick's modes and requests, the
// script-error halt and the caption.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>

#include "base/Edition.h"
#include "base/FilePack.h"
#include "engine/raster/ARGB8888Lib.h"
#include "engine/raster/GlyphSeam.h"
#include "engine/script/ZelReaderLib.h"
#include "engine/script/ZelScriptLib.h"
#include "engine/shell/ErrorLog.h"
#include "engine/shell/GameFiles.h"
#include "engine/shell/MessageTable.h"
#include "engine/shell/SystemData.h"
#include "engine/system/ZelSystem.h"
#include "ControllerTestSupport.h"
#include "platform/EngineFolder.h"
#include "support/TempDir.h"
#include "support/TestPack.h"
#include "support/ScriptProbe.h"

namespace zel::test {
namespace {

// Scene services that leave a request behind, as a system button would, and may spend time.
class TRequestServices : public TScriptServices {
 public:
  // A request is handed over once and then cleared, so only the next tick sees it. workMs advances
  // the fake clock as if the frame's work took that long; the caption's busy time is measured from
  // this.
  void UpdateObjects(TZelScript& thread, int32_t) override {
    if (request != 0) {
      thread.SystemRequest = request;
      thread.RequestText = text;
      request = 0;
    }
    if (clock) clock->now += workMs;
  }
  uint8_t request = 0;
  std::string text;
  // With no clock, the updates take no time.
  TFakeClock* clock = nullptr;
  int64_t workMs = 0;
};

// Each pass raises Count by one and waits. When Count reaches BreakAt, the script assigns to
// Broken, which it never declares; with BreakAt 0 that never happens, because Count is 1 after the
// first pass. @@ToSystem starts SystemThread at @@Sys.
const char kStartUp[] =
    "@@top\r\n"
    "\\gvar,int,Count\r\n"
    "@@loop\r\n"
    "\\cal,Count=Count+1\r\n"
    "\\if,Count==BreakAt\r\n"
    "\\cal,Broken=1\r\n"
    "\\fi\r\n"
    "\\wait,10\r\n"
    "\\jmp,@@loop\r\n"
    "@@reset\r\n"
    "\\jmp,@@top\r\n"
    "@@ToSystem\r\n"
    "\\thrd,1,@@Sys\r\n"
    "\\wait,10\r\n"
    "\\jmp,@@top\r\n";
// Counts its runs in SysRan, then hands control back to GameThread with "\thrd,0".
const char kSysStartUp[] =
    "@@Sys\r\n"
    "\\svar,int,SysRan\r\n"
    "\\cal,SysRan=SysRan+1\r\n"
    "\\thrd,0\r\n"
    "\\wait,10\r\n";
// A second script file, used as the target of restarts and resets.
const char kChapter[] = "@@chapter2\r\n\\wait,10\r\n";

class ZelSystemTest : public TControllerTest {
 protected:
  // An empty FormCaption means no caption is built unless a test sets one. The services share the
  // fixture's clock so that their work time shows up in pacing.
  void SetUp() override {
    TControllerTest::SetUp();
    CurrentSystemData.FormCaption.clear();
    services_.clock = &clock_;
  }

  // A started game: the controller set up and GameThread at "@@top", errors at BreakAt.
  void Start(int breakAt = 0) {
    Mount({{"StartUp.s", kStartUp}, {"SysStartUp.s", kSysStartUp}, {"chapter2.s", kChapter}});
    // The controller reads and sleeps only through the fake clock, so pacing can be checked by the
    // sleeps it records.
    system_ = std::make_unique<TZelSystem>(clock_.Clock());
    // After InitSystem the controller waits in smIdle until StartGame.
    ASSERT_TRUE(system_->InitSystem(nullptr));
    EXPECT_EQ(system_->SystemMode, TZelSystem::smIdle);
    // BreakAt is declared before the game starts, so the script's "\if" can compare against it
    // from the first pass.
    system_->GameThread->ExecuteCommands("\\svar,int,BreakAt\\cal,BreakAt=" +
                                         std::to_string(breakAt));
    system_->StartGame();
    ASSERT_EQ(ErrorFlag, 0) << ErrorLines()[0];
    // Pacing counts from this instant, so the first tick waits one full period: 16 ms at 60 FPS.
    system_->LastFrameTime = clock_.now;
  }
  int32_t Int(TZelScript& thread, const std::string& expression) {
    return QuietValue(thread, expression).Number;
  }
  int32_t Count() { return Int(*system_->GameThread, "Count"); }

  TRequestServices services_;
};

// Limits of 10 or below, including 0 and negative values, give 100 ms. Otherwise the period is
// 1000 div FPS, but at least 10 ms: 60 gives 16, and 101 gives 9, which is raised to 10. Skip mode
// gives 10 whatever the limit, and debug state 3 gives 100 even in skip mode.
TEST_F(ZelSystemTest, FramePeriodTable) {
  struct Case {
    int32_t fps;
    uint8_t skip;
    uint8_t debug;
    int32_t period;
  } cases[] = {
      {0, 0, 0, 100}, {5, 0, 0, 100},  {9, 0, 0, 100},  {10, 0, 0, 100}, {60, 0, 0, 16},
      {100, 0, 0, 10}, {101, 0, 0, 10}, {-3, 0, 0, 100}, {0, 1, 0, 10},   {60, 1, 0, 10},
      {60, 0, 3, 100}, {60, 1, 3, 100},
  };
  TZelSystem system(clock_.Clock());
  for (const Case& c : cases) {
    CurrentSystemData.Slot(ssFPSLimit) = c.fps;
    CurrentSystemData.SkipMode = c.skip;
    system.DebugState = c.debug;
    EXPECT_EQ(system.FramePeriod(), c.period)
        << "FPSLimit " << c.fps << " skip " << int(c.skip) << " debug " << int(c.debug);
  }
}

TEST_F(ZelSystemTest, PaceFrame) {
  struct Case {
    const char* what;
    int64_t last, now, period, late;
    // sleeps lists the durations handed to the clock; elapsed is the return value.
    std::vector<int64_t> sleeps;
    int64_t elapsed;
  } cases[] = {
      {"one wait to the due time", 1000, 1000, 16, 0, {16}, 16},
      {"little left: one wait all the same", 1000, 1012, 16, 0, {4}, 16},
      {"already due: no wait", 1000, 1020, 16, 0, {}, 20},
      {"a 6 s stall is clamped", 1000, 7000, 16, 0, {}, 5000},
      {"a late wake-up counts as it is", 1000, 1000, 16, 2, {16}, 18},
      {"clock stepped back far: the first wait is capped", 10000, 0, 16, 0, {997}, 1},
      {"clock stepped back 3 s: capped wait, then on to the due time", 4000, 1000, 16, 0,
       {997, 2019}, 16},
      {"clock stepped back a little", 1000, 990, 16, 0, {26}, 16},
  };
  // The due time is last plus period. For example, last 4000, now 1000, period 16 gives a due time
  // of 4016. The first wait is capped at 997, which brings the clock to 1997; the second wait of
  // 2019 reaches 4016, so elapsed is 16. A 6000 ms gap is reported as 5000.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets its own clock, so recorded sleeps do not build up across cases.
    TFakeClock clock;
    clock.now = c.now;
    clock.late = c.late;
    TZelSystem system(clock.Clock());
    system.LastFrameTime = c.last;
    EXPECT_EQ(system.PaceFrame(c.period), c.elapsed);
    EXPECT_EQ(clock.sleeps, c.sleeps);
    EXPECT_EQ(system.LastFrameTime, clock.now);
  }
}

// The steady clock's wait ends on the due millisecond, never before it.
TEST_F(ZelSystemTest, SteadyClockWaitsUntilTheDueMillisecond) {
  // The real steady clock, with no fake involved: the wait may overshoot but must never end early.
  const TSystemClock clock = TSystemClock::Steady();
  for (int64_t ahead : {0, 1, 3}) {
    const int64_t due = clock.Now() + ahead;
    clock.SleepUntil(due);
    EXPECT_GE(clock.Now(), due) << ahead << " ms ahead";
  }
}

TEST_F(ZelSystemTest, StartRunsTheGameFromTopFrameByFrame) {
  Start();
  EXPECT_EQ(system_->SystemMode, TZelSystem::smGame);
  EXPECT_EQ(system_->GameThread->Reader->LabelName(), "@@top");
  EXPECT_EQ(Count(), 0) << "no line runs before the first tick";
  EXPECT_EQ(system_->SystemTick(), TZelSystem::smGame);
  // ModeFrame counts the ticks spent in the current mode.
  EXPECT_EQ(system_->ModeFrame, 1u);
  EXPECT_EQ(Count(), 1);
  EXPECT_EQ(clock_.sleeps.front(), 16) << "paced at 1000 div 60";
  for (int i = 0; i < 5; ++i) system_->SystemTick();
  EXPECT_EQ(Count(), 6);
  EXPECT_EQ(system_->ModeFrame, 6u);
  EXPECT_EQ(ErrorFlag, 0);
}

TEST_F(ZelSystemTest, InactiveControllerDoesNothing) {
  Start();
  system_->SetActive(false);
  EXPECT_EQ(system_->SystemTick(), 0);
  EXPECT_EQ(Count(), 0);
  system_->SetActive(true);
  EXPECT_EQ(system_->SystemTick(), TZelSystem::smGame);
  EXPECT_EQ(Count(), 1);
}

TEST_F(ZelSystemTest, ExitRequests) {
  // This is a precondition: the confirmation step below exits at once only because no EXIT_Text
  // message exists.
  ASSERT_EQ(MessageText("EXIT_Text"), "");
  {  // exit: the same tick returns 2; the exit step runs on a later tick
    Start();
    // The services go in after Start, which builds a new controller and game thread each time.
    system_->GameThread->Services = &services_;
    services_.request = 1;
    EXPECT_EQ(system_->SystemTick(), TZelSystem::ModeExit);
    EXPECT_EQ(system_->SystemTick(), TZelSystem::smIdle);
    EXPECT_EQ(system_->SystemMode, TZelSystem::smIdle);
  }
  {  // exit with confirmation: without "EXIT_Text" the confirmation exits at once
    Start();
    system_->GameThread->Services = &services_;
    services_.request = 2;
    EXPECT_EQ(system_->SystemTick(), TZelSystem::smExitConfirm);
    EXPECT_EQ(system_->SystemTick(), TZelSystem::ModeExit);
  }
  {  // a request label runs on SystemThread instead
    Start();
    system_->GameThread->Services = &services_;
    services_.request = 1;
    services_.text = "@@Sys";
    EXPECT_EQ(system_->SystemTick(), TZelSystem::smSystem);
    EXPECT_EQ(system_->CurrentScript(), system_->SystemThread.get());
    EXPECT_EQ(system_->SystemThread->Reader->LabelName(), "@@sys");
  }
}

// Every request with the label rule runs its label text on SystemThread instead of its action,
// select load (17) among them.
TEST_F(ZelSystemTest, EveryLabelRequestRunsItsLabel) {
  // Request 7 is left out; its text is taken as a restart target, as RestartRequestAndResetTargets
  // shows.
  for (uint8_t request : {1, 2, 3, 4, 5, 6, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 23}) {
    SCOPED_TRACE(int(request));
    Start();
    system_->GameThread->Services = &services_;
    services_.request = request;
    services_.text = "@@Sys";
    EXPECT_EQ(system_->SystemTick(), TZelSystem::smSystem);
    EXPECT_EQ(system_->CurrentScript(), system_->SystemThread.get());
    EXPECT_EQ(system_->SystemThread->Reader->LabelName(), "@@sys");
  }
}

TEST_F(ZelSystemTest, SystemLabelSwitchAndBack) {
  Start();
  // Jumps GameThread to @@ToSystem. Its "\thrd,1" hands the next tick to SystemThread.
  system_->GameThread->ExecuteCommands("\\go,@@ToSystem,\"StartUp.s\"");
  EXPECT_EQ(system_->SystemTick(), TZelSystem::smSystem);
  EXPECT_EQ(system_->SystemThread->Reader->LabelName(), "@@sys");
  EXPECT_EQ(system_->SystemTick(), TZelSystem::smGame) << "\\thrd,0 ends SystemThread";
  EXPECT_EQ(Int(*system_->GameThread, "SysRan"), 1);
  // GameThread stands where it made the switch.
  EXPECT_EQ(system_->GameThread->Reader->LabelName(), "@@tosystem");
  for (int i = 0; i < 3; ++i) system_->SystemTick();
  EXPECT_EQ(ErrorFlag, 0) << ErrorLines()[0];
  EXPECT_GE(Count(), 1) << "GameThread continues where it stood";
  EXPECT_EQ(Int(*system_->GameThread, "SysRan"), 1);
}

// Request 7 takes "label,file" as its target. ResetGame moves to the named label only when both
// parts are given; with only one of them, GameThread goes to @@reset.
TEST_F(ZelSystemTest, RestartRequestAndResetTargets) {
  Start();
  system_->GameThread->Services = &services_;
  services_.request = 7;
  services_.text = "@@chapter2,chapter2.s";
  system_->SystemTick();
  EXPECT_EQ(system_->GameThread->Reader->LabelName(), "@@chapter2");

  system_->ResetGame("@@chapter2", "");
  EXPECT_EQ(system_->GameThread->Reader->LabelName(), "@@reset");
  system_->ResetGame("", "chapter2.s");
  EXPECT_EQ(system_->GameThread->Reader->LabelName(), "@@reset");
  system_->ResetGame("@@chapter2", "chapter2.s");
  EXPECT_EQ(system_->GameThread->Reader->LabelName(), "@@chapter2");
  EXPECT_EQ(system_->SystemMode, TZelSystem::smGame);
  EXPECT_EQ(ErrorFlag, 0);
}

TEST_F(ZelSystemTest, ResetAndSystemLabelsNeverRunLabelTextAsCommands) {
  Start();
  system_->GameThread->ExecuteCommands("\\svar,int,Hacked");
  // A label that, spliced into a command text, would have run an assignment.
  const std::string hostile = "@@chapter2\",\"chapter2.s\"\\cal,Hacked=1\\go,\"@@top";
  system_->ResetGame(hostile, "chapter2.s");
  EXPECT_EQ(Int(*system_->GameThread, "Hacked"), 0);
  EXPECT_EQ(ErrorFlag, 1) << "the label does not exist";
  ClearErrorLog();
  ErrorFlag = 0;
  system_->RunSystemLabel("@@Sys\\cal,Hacked=2");
  EXPECT_EQ(Int(*system_->GameThread, "Hacked"), 0);
  EXPECT_EQ(ErrorFlag, 1);
  ClearErrorLog();
  ErrorFlag = 0;
  // Plain labels still work the same way.
  system_->RunSystemLabel("@@Sys");
  EXPECT_EQ(system_->SystemThread->Reader->LabelName(), "@@sys");
  system_->ResetGame("@@chapter2", "chapter2.s");
  EXPECT_EQ(system_->GameThread->Reader->LabelName(), "@@chapter2");
  EXPECT_EQ(ErrorFlag, 0);
}

TEST_F(ZelSystemTest, ScriptErrorHaltsTheGameUntilAReset) {
  // With BreakAt 2, the second tick's pass hits the undeclared assignment.
  Start(2);
  EXPECT_EQ(system_->SystemTick(), TZelSystem::smGame);
  EXPECT_EQ(system_->SystemTick(), TZelSystem::smGame);  // Count 2: the broken line
  EXPECT_EQ(ErrorFlag, 1);
  EXPECT_EQ(system_->DebugState, 0) << "the error shows from the next tick";
  EXPECT_FALSE(system_->ErrorImage);

  EXPECT_EQ(system_->SystemTick(), TZelSystem::smGame);
  EXPECT_EQ(system_->DebugState, TZelSystem::kScriptError);
  for (int i = 0; i < 5; ++i) {
    clock_.sleeps.clear();
    // Once halted, each tick paces at 100 ms and redraws the error screen rather than running the
    // script.
    EXPECT_EQ(system_->SystemTick(), TZelSystem::smGame);
    EXPECT_EQ(system_->DebugState, TZelSystem::kScriptError);
    EXPECT_EQ(ErrorFlag, 0) << "the overlay clears the flag every tick";
    ASSERT_FALSE(clock_.sleeps.empty());
    EXPECT_EQ(clock_.sleeps.front(), 100) << "halted frames run every 100 ms";
  }
  EXPECT_EQ(Count(), 2) << "the game does not advance";
  ASSERT_TRUE(system_->ErrorImage);
  EXPECT_EQ(system_->ErrorImage->GetPixel(20, 120), 0xFF000000u);
  EXPECT_EQ(system_->ErrorImage->GetPixel(12, 92), 0xFFFFFF88u);
  EXPECT_FALSE(ErrorLines().empty());
  // The heading is written in the default face: pale yellow ink where it stands, none above.
  auto ink = [&](int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    int n = 0;
    for (int32_t y = y1; y < y2; ++y)
      for (int32_t x = x1; x < x2; ++x)
        if (const uint32_t p = system_->ErrorImage->GetPixel(x, y);
            (p >> 16 & 0xFF) > 0xC0 && (p >> 8 & 0xFF) > 0xC0)
          ++n;
    return n;
  };
  EXPECT_GT(ink(20, 100, 128, 112), 100);
  EXPECT_EQ(ink(20, 113, 300, 149), 0);
  EXPECT_GT(ink(20, 150, 300, 162), 50) << "the first error line";

  // Halted and the window not active: the tick returns at once.
  system_->IsFormActive = [] { return false; };
  EXPECT_EQ(system_->SystemTick(), 0);
  system_->IsFormActive = nullptr;

  // A reset clears the halt and the error log and restores the normal 16 ms period.
  system_->ResetGame();
  EXPECT_EQ(system_->DebugState, 0);
  EXPECT_TRUE(ErrorLines().empty());
  EXPECT_EQ(system_->GameThread->Reader->LabelName(), "@@reset");
  EXPECT_EQ(system_->FramePeriod(), 16);
  EXPECT_EQ(system_->SystemTick(), TZelSystem::smGame);
  EXPECT_EQ(Count(), 1) << "the game runs again from @@reset";
  EXPECT_EQ(system_->DebugState, 0);
}

TEST_F(ZelSystemTest, ErrorScreenLayout) {
  struct Placed {
    int32_t x, y;
    std::string text;
  };
  std::vector<Placed> placed;
  std::vector<std::string> lines;
  for (int i = 0; i < 30; ++i) lines.push_back("L" + std::to_string(i));
  TARGB8888 image;
  image.SetSize(320, 480);
  // The callback records each text placement instead of drawing glyphs, so positions and strings
  // can be checked directly. The heading may arrive in several pieces at y 100, which are joined
  // below.
  TZelSystem::DrawErrorScreen(image, lines, [&](int32_t x, int32_t y, const std::string& t) {
    placed.push_back({x, y, t});
  });

  std::string heading;
  std::map<int32_t, std::string> rows;
  for (const Placed& p : placed) {
    if (p.y == 100) {
      heading += p.text;
    } else {
      EXPECT_EQ(p.x, 20);
      rows[p.y] += p.text;
    }
  }
  // "■スクリプトエラー"
  EXPECT_EQ(heading, "\x81\xa1\x83X\x83N\x83\x8a\x83v\x83g\x83G\x83\x89\x81[");
  // Only L0 to L20 are placed; the last row is at 150 + 12 x 20 = 390. L21 to L29 are dropped.
  ASSERT_EQ(rows.size(), 21u) << "at most 21 lines";
  int i = 0;
  for (const auto& [y, text] : rows) {
    EXPECT_EQ(y, 150 + 12 * i);
    EXPECT_EQ(text, "L" + std::to_string(i));
    ++i;
  }
  // An opaque box sits behind the text, and the image is left transparent below it.
  EXPECT_EQ(image.GetPixel(100, 140), 0xFF000000u) << "the box behind the text";
  EXPECT_EQ(image.GetPixel(100, 470), 0u) << "nothing below the box";
}

// The placeholders are matched without regard to case, and only with three percent signs. The CPU
// figure is busy x 100 div period, capped at 100: 9 of 25 gives 36, and 50 of 10 gives 500, which
// is capped to 100.
TEST_F(ZelSystemTest, CaptionPlaceholders) {
  struct Case {
    const char* pattern;
    int32_t elapsed, limit;
    uint32_t busy;
    int32_t period;
    const char* caption;
  } cases[] = {
      {"%%%fps/%%%limit/%%%cpu", 25, 40, 9, 25, "40/40/36"},
      {"%%%FPS/%%%Limit/%%%CPU", 25, 40, 9, 25, "40/40/36"},
      {"a%%%fps b%%%fPs", 50, 40, 0, 25, "a20 b20"},
      {"%%%fps %%%cpu", 10, 0, 50, 100, "0 50"},       // limit 0: the period stands in
      {"%%%fps %%%cpu", 1, 2000, 50, 10, "1000 100"},  // capped at 100
      {"%%%cpu", 16, -5, 8, 100, "8"},
      {"no placeholders %%fps", 16, 60, 8, 16, "no placeholders %%fps"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(TZelSystem::FormatCaption(c.pattern, c.elapsed, c.limit, c.busy, c.period), c.caption)
        << c.pattern << " limit " << c.limit;
}

TEST_F(ZelSystemTest, CaptionIsRebuiltAfterMoreThanASecond) {
  // A limit of 40 gives 25 ms frames. Each tick's 10 ms of work falls inside the frame, so pacing
  // still waits for the rest.
  CurrentSystemData.Slot(ssFPSLimit) = 40;
  CurrentSystemData.FormCaption = "Demo %%%FPS fps (%%%Limit) %%%Cpu%";
  Start();
  std::vector<std::string> captions;
  system_->OnCaption = [&](const std::string& c) { captions.push_back(c); };
  system_->GameThread->Services = &services_;
  services_.workMs = 10;
  for (int i = 0; i < 40; ++i) system_->SystemTick();  // 40 x 25 ms = 1000 ms: not yet
  EXPECT_TRUE(captions.empty());
  system_->SystemTick();
  ASSERT_EQ(captions.size(), 1u);
  // 25 ms frames; the smoothed working time settles at (9 + 10) div 2 = 9 ms.
  EXPECT_EQ(captions[0], "Demo 40 fps (40) 36%");
  // Building the caption restarts the one-second timer.
  EXPECT_EQ(system_->CaptionTimer, 0u);
  EXPECT_EQ(system_->BusyTime, 10u);
}

}  // namespace
}  // namespace zel::test
