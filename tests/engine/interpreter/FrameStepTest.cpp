/*
 * These tests drive a script thread frame by frame and check what each frame leaves behind. A test
 * starts or mounts a script, then calls StepFrame with the elapsed milliseconds, an input flag and
 * a flag that is 0 for a skipped frame. It then checks the routine's wait fields, the clocks,
 * click results, play modes and system requests. The fake_ object records object updates and
 * answers queries about voice, slot, message and button state, so tests steer it by setting its
 * fields. The last test checks the byte layout and round trip of the saved status and value-log
 * blocks.
 */
#include "ScriptTestSupport.h"

#include "engine/raster/PictureReadAhead.h"

namespace zel::test {
namespace {

// Empty fixture: thread_, fake_, Start, Mount, Int and Str all come from ScriptTest.
class FrameStepTest : public ScriptTest {};

// While a routine waits, the pictures the next lines name are handed to the read-ahead, one a
// frame; names that are not there, not pictures or virtual are passed over.
TEST_F(FrameStepTest, AWaitingRoutineReadsThePicturesOfTheNextLinesAhead) {
  // Cleared at both ends so that names held from other tests neither satisfy these checks nor leak
  // out of this one.
  PictureReadAhead().Clear();
  Mount({{"main.s",
          "@@top\n\\wait,1000\n\\scp,Bg\n\\l,\"System\\bg\\Room.PNG\"\n"
          "\\fdi,1,800,\"rule.png\"\n\\l,\"missing.png\"\n\\l,\"$$$capture.png\"\n"
          "\\wf,\"voice.ogg\"\n"},
         {"System\\bg\\room.png", "room bytes"},
         {"rule.png", "rule bytes"},
         {"voice.ogg", "not a picture"}});
  thread_.ExecuteCommands("\\go,@@top,\"main.s\"");
  thread_.StepFrame(16, 1, 1);  // runs \wait, then hands over the first name
  ASSERT_EQ(thread_.CurrentRoutine()->WaitKind, wkWait);
  // The script names "Room.PNG" with capitals and the mounted file is lower-case, yet the name is
  // found and held in lower-case form.
  EXPECT_TRUE(PictureReadAhead().Holds("system\\bg\\room.png"));
  EXPECT_FALSE(PictureReadAhead().Holds("rule.png")) << "one a frame";
  thread_.StepFrame(16, 1, 1);
  EXPECT_TRUE(PictureReadAhead().Holds("rule.png"));
  // Five more frames walk past the missing, "$$$" and .ogg lines, and none of them is accepted.
  for (int i = 0; i < 5; ++i) thread_.StepFrame(16, 1, 1);
  EXPECT_FALSE(PictureReadAhead().Holds("missing.png"));
  EXPECT_FALSE(PictureReadAhead().Holds("$$$capture.png"));
  EXPECT_FALSE(PictureReadAhead().Holds("voice.ogg"));
  PictureReadAhead().Clear();
}

TEST_F(FrameStepTest, SkippedFramesAndDiscardedTime) {
  Start("@@top\n\\wait,1000\n\\gvar,int,done\n\\cal,done=1\n");
  thread_.StepFrame(16, 1, 1);  // runs \wait
  auto* r = thread_.CurrentRoutine();
  ASSERT_EQ(r->WaitKind, wkWait);
  fake_.updates.clear();
  const int32_t playBefore = thread_.Status.PlayTime;

  thread_.StepFrame(30, 1, 0);  // skipped: objects by its time, nothing else
  EXPECT_EQ(fake_.updates, (std::vector<int32_t>{30}));
  // The 30 ms of the skipped frame is parked in PendingTime, and neither the wait nor the play
  // time moves.
  EXPECT_EQ(thread_.PendingTime, 30);
  EXPECT_EQ(r->WaitTime, 1000);
  EXPECT_EQ(thread_.Status.PlayTime, playBefore);

  thread_.StepFrame(20, 1, 1);  // pending time joins the clocks; objects only by the new part
  EXPECT_EQ(fake_.updates, (std::vector<int32_t>{30, 20}));
  EXPECT_EQ(thread_.Status.PlayTime, playBefore + 50);
  // 1000 - (30 pending + 20 new) = 950, so waits count the parked time as well.
  EXPECT_EQ(r->WaitTime, 950);
  EXPECT_EQ(thread_.LastElapsed, 50);
  EXPECT_EQ(thread_.PendingTime, 0);

  thread_.DiscardFrameTime();
  thread_.StepFrame(400, 1, 1);  // counted as 0 for waits and objects, not for the play time
  EXPECT_EQ(fake_.updates.size(), 2u);
  EXPECT_EQ(r->WaitTime, 950);
  EXPECT_EQ(thread_.LastElapsed, 0);
  // 450 = the earlier 50 + this frame's 400; the discard zeroes only the wait and object time.
  EXPECT_EQ(thread_.Status.PlayTime, playBefore + 450);

  thread_.DiscardFrameTime();
  thread_.StepFrame(40, 1, 0);  // a skipped frame consumes the discard as well
  EXPECT_EQ(thread_.PendingTime, 0);
  // Both counters are back to zero, so the next frame's 950 ms counts in full.
  EXPECT_EQ(thread_.DiscardNextTime, 0);

  // 950 ms drains the wait exactly, and the following \gvar and \cal run in that same frame.
  thread_.StepFrame(950, 1, 1);
  EXPECT_EQ(Int("done"), 1);
}

TEST_F(FrameStepTest, ExtremeWaitTimesCountDownWithoutOverflow) {
  // A script (or a damaged save) may give a wait any 32-bit value.
  Start("@@top\n\\clk,100,-2147483648\n\\gvar,int,done\n\\cal,done=1\n");
  // The first frame only runs \clk and stores WaitTime 100 and WaitTime2 -2147483648.
  thread_.StepFrame(16, 1, 1);
  auto* r = thread_.CurrentRoutine();
  ASSERT_EQ(r->WaitKind, wkClick);
  thread_.StepFrame(16, 1, 1);
  // After 16 ms the second counter sits at 0 instead of wrapping below the 32-bit minimum, and the
  // first counter reads 100 - 16 = 84.
  EXPECT_EQ(r->WaitTime2, 0);
  EXPECT_EQ(r->WaitTime, 84);
  // 100 ms covers the 84 left, so the click wait times out and done becomes 1.
  thread_.StepFrame(100, 1, 1);
  EXPECT_EQ(Int("done"), 1);
}

TEST_F(FrameStepTest, EarlyClickOnTimedClickAddsTheTimeLeft) {
  Start("@@top\n\\clk,3000\n\\gvar,int,after\n\\cal,after=ResultClkInt[0]\n\\wait,100000\n");
  thread_.StepFrame(10, 1, 1);
  auto* r = thread_.CurrentRoutine();
  ASSERT_EQ(r->WaitKind, wkClick);
  thread_.StepFrame(1000, 1, 1);
  // The 10 ms of the frame that ran \clk was not taken off; only the later 1000 was, leaving 3000
  // - 1000 = 2000.
  EXPECT_EQ(r->WaitTime, 2000);
  thread_.Click(kKeyboardClick, kKeyboardClick, 0);
  EXPECT_EQ(r->WaitKind, wkNone);
  // The click moves the 2000 ms left into ExtraTime and sets ClickFrames to 4.
  EXPECT_EQ(thread_.ExtraTime, 2000);
  EXPECT_EQ(thread_.ClickFrames, 4);
  fake_.updates.clear();
  thread_.StepFrame(10, 1, 1);
  // Objects get the frame's 10 ms plus the 2000 extra, while LastElapsed reports only the 10.
  EXPECT_EQ(fake_.updates, (std::vector<int32_t>{2010}));
  EXPECT_EQ(thread_.LastElapsed, 10);
  // ResultClkInt[0] holds the time that was left at the click.
  EXPECT_EQ(Int("after"), 2000);
  // The \wait that followed already lost the added time.
  EXPECT_EQ(r->WaitTime, 100000);
  thread_.StepFrame(10, 1, 1);
  EXPECT_EQ(r->WaitTime, 100000 - 10);
}

TEST_F(FrameStepTest, TimedClickEndsByItself) {
  Start("@@top\n\\clk,3000\n\\gvar,int,after\n\\cal,after=1\n");
  thread_.StepFrame(16, 1, 1);
  thread_.StepFrame(1000, 1, 1);
  thread_.StepFrame(1999, 1, 1);
  EXPECT_EQ(Int("after"), 0);
  // 1000 + 1999 of the 3000 ms have passed, because the 16 ms frame that ran \clk does not count.
  EXPECT_EQ(thread_.CurrentRoutine()->WaitTime, 1);
  thread_.StepFrame(1, 1, 1);
  EXPECT_EQ(Int("after"), 1);
  // A wait that ran out by itself leaves ResultClkInt[0] at 0.
  EXPECT_EQ(Int("ResultClkInt[0]"), 0);
}

TEST_F(FrameStepTest, AutoModeClicksWhenItsTimerRunsOut) {
  CurrentSystemData.Slot(ssAutoPlayClickTime) = 500;
  Start("@@top\n\\clk\n\\gvar,int,after\n\\cal,after=1\n\\clk\n\\cal,after=2\n");
  thread_.Status.PlayMode = pmAuto;
  // After a reset every lock bit is set, which would hold the automatic click back.
  thread_.Status.LockMask = 0;
  thread_.StepFrame(100, 1, 1);  // runs \clk: the timer gets 500
  EXPECT_EQ(AutoClickTimer, 500);
  for (int i = 0; i < 5; ++i) thread_.StepFrame(100, 1, 1);
  EXPECT_EQ(AutoClickTimer, 0);
  // The timer reached zero on the fifth frame, but the click has not yet been taken.
  EXPECT_EQ(Int("after"), 0);
  fake_.voicePlaying = true;  // a voice holds the automatic click back
  thread_.StepFrame(100, 1, 1);
  EXPECT_EQ(Int("after"), 0);
  fake_.voicePlaying = false;
  thread_.StepFrame(100, 1, 1);
  EXPECT_EQ(Int("after"), 1);
  // The timer is 500 again because the second \clk loaded ssAutoPlayClickTime once more.
  EXPECT_EQ(AutoClickTimer, 500);  // the next \clk added its delay again
  // Auto mode leaves the mode byte alone, unlike pmSkip below.
  EXPECT_EQ(CurrentSystemData.SkipMode, 0);
}

TEST_F(FrameStepTest, SkipModeClicksEveryWaitAndSetsTheModeByte) {
  Start("@@top\n\\gvar,int,n\n\\clk\n\\cal,n=1\n\\wait,5000\n\\cal,n=2\n\\msg\n\\cal,n=3\n");
  thread_.Status.PlayMode = pmSkip;
  thread_.Status.LockMask = 0;
  thread_.StepFrame(16, 1, 1);
  // In pmSkip the first frame writes 1 into SkipMode.
  EXPECT_EQ(CurrentSystemData.SkipMode, 1);
  EXPECT_EQ(thread_.CurrentRoutine()->WaitKind, wkClick);
  thread_.StepFrame(16, 1, 1);  // the click ends \clk; \wait is only shortened by time
  EXPECT_EQ(Int("n"), 1);
  EXPECT_EQ(thread_.CurrentRoutine()->WaitKind, wkWait);
  thread_.StepFrame(5000, 1, 1);
  EXPECT_EQ(Int("n"), 2);
  thread_.StepFrame(16, 1, 1);  // message wait with no message object ends on the next pass
  EXPECT_EQ(Int("n"), 3);
  EXPECT_EQ(AutoClickTimer, 0);
  // Cancelling the play mode clears the mode byte again.
  thread_.CancelPlayMode(1);
  EXPECT_EQ(CurrentSystemData.SkipMode, 0);
}

TEST_F(FrameStepTest, LineLimitAndHold) {
  Start("@@top\n\\gvar,int,n\n@@loop\n\\cal,n=n+1\n\\jmp,@@loop\n");
  thread_.Status.LinesPerFrame = 0;  // still one line a frame
  thread_.StepFrame(16, 1, 1);
  thread_.StepFrame(16, 1, 1);
  thread_.StepFrame(16, 1, 1);
  EXPECT_EQ(Int("n"), 0);  // "@@top", \gvar, "@@loop"
  thread_.StepFrame(16, 1, 1);
  EXPECT_EQ(Int("n"), 1);
  thread_.Status.LinesPerFrame = 30;
  // From the \jmp, 30 lines cover \jmp, then nine rounds of @@loop, \cal and \jmp, then @@loop and
  // \cal, which is 10 more increments and gives n = 11.
  thread_.StepFrame(16, 1, 1);
  EXPECT_EQ(Int("n"), 11);
  // HoldLines(3) makes the next three frames run no lines.
  thread_.HoldLines(3);
  thread_.StepFrame(16, 1, 1);
  thread_.StepFrame(16, 1, 1);
  thread_.StepFrame(16, 1, 1);
  EXPECT_EQ(Int("n"), 11);
  thread_.StepFrame(16, 1, 1);
  // The fourth frame runs the same 30-line pattern and adds 10 more.
  EXPECT_EQ(Int("n"), 21);
}

TEST_F(FrameStepTest, RequestsFromKeyBindingsHonourTheLocks) {
  Start("@@top\n\\wait,100000\n");
  // The three fields are the binding word, its text and a mask field; the word is matched without
  // regard to case.
  fake_.pressed = {"Menu", "@@menu", ""};
  thread_.StepFrame(16, 1, 1);
  EXPECT_EQ(thread_.SystemRequest, 0);  // everything is locked after a reset
  // The request is blocked by the locks, but its text is still recorded.
  EXPECT_EQ(thread_.RequestText, "@@menu");
  thread_.Status.LockMask = 0;
  thread_.StepFrame(16, 1, 1);
  EXPECT_EQ(thread_.SystemRequest, 3);
  fake_.pressed = {"custom", "@@c", "4"};
  thread_.Status.CustomMask = 4;
  // With CustomMask 4 the custom binding (mask field "4") raises no request; clearing the mask at
  // 193 lets it through as 21.
  thread_.StepFrame(16, 1, 1);
  EXPECT_EQ(thread_.SystemRequest, 0);
  thread_.Status.CustomMask = 0;
  thread_.StepFrame(16, 1, 1);
  EXPECT_EQ(thread_.SystemRequest, 21);
  EXPECT_EQ(thread_.RequestText, "@@c");
  fake_.pressed = {"unknownword", "@@u", ""};
  thread_.StepFrame(16, 1, 1);
  // An unrecognised word clears both the request and its text.
  EXPECT_EQ(thread_.SystemRequest, 0);
  EXPECT_EQ(thread_.RequestText, "");
  // Input disabled: no request, no click.
  fake_.pressed = {"menu", "", ""};
  thread_.StepFrame(16, 0, 1);
  EXPECT_EQ(thread_.SystemRequest, 0);
  // View mode drops the action and cancels the mode.
  thread_.Status.PlayMode = pmView;
  thread_.StepFrame(16, 1, 1);
  EXPECT_EQ(thread_.SystemRequest, 0);
  EXPECT_EQ(thread_.Status.PlayMode, pmNormal);
}

TEST_F(FrameStepTest, ClickByWaitKind) {
  struct Case {
    const char* name;
    uint8_t kind;
    int32_t waitTime, waitTime2;
    int32_t acceptKind;
    bool keyboard;
    uint8_t kindAfter;
    int32_t clickFrames, extraTime, resultClk;
  };
  // Each case writes the wait fields straight into a freshly reset routine and clicks once, by
  // keyboard or at x = 5. acceptKind is the kind fake_ reports as taking the click, and -1 means
  // nothing takes it. For wkTime ResultClkInt is the PlayTime of 1234 set below, and for
  // wkSoundTime it is audiblePosition 2.5 s read as 2500 ms.
  const Case cases[] = {
      {"stop, no button", wkStop, 100, 0, -1, false, wkStop, 4, 0, 0},
      {"stop, a button takes it", wkStop, 100, 0, okButton, false, wkStop, 0, 0, 0},
      {"wait is not ended", wkWait, 100, 0, -1, true, wkWait, 0, 0, 0},
      {"click with time left", wkClick, 700, 900, -1, true, wkNone, 4, 900, 700},
      {"click without time-out", wkClick, -1, -1, -1, true, wkNone, 4, 0, -1},
      {"time without label", wkTime, 5000, 0, -1, true, wkTime, 0, 0, 1234},
      {"sound time without label", wkSoundTime, 5000, 0, -1, true, wkSoundTime, 0, 0, 2500},
      {"message", wkMessage, 0, 0, -1, false, wkMessage, 0, 0, 0},
      {"button not taken", wkButton, -1, 0, -1, false, wkButton, 4, 0, 0},
      {"button taken", wkButton, -1, 0, okButton, false, wkNone, 4, 0, 0},
      {"wave", wkWave, 0, 0, -1, true, wkNone, 4, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Resetting first keeps the waits and results of one case from reaching the next.
    thread_.ResetScript();
    thread_.Status.PlayTime = 1234;
    fake_.audiblePosition = 2.5;
    fake_.acceptKind = c.acceptKind;
    fake_.clickedKinds.clear();
    // Only the taken-button case reads this name and its value arrays back.
    fake_.button = {"okbtn", {1, 2, 3, 4}, {"a", "b", "c", "d"}};
    auto* r = thread_.CurrentRoutine();
    r->WaitKind = c.kind;
    r->WaitTime = c.waitTime;
    r->WaitTime2 = c.waitTime2;
    const int32_t x = c.keyboard ? kKeyboardClick : 5;
    thread_.Click(x, x, 0);
    EXPECT_EQ(r->WaitKind, c.kindAfter);
    EXPECT_EQ(thread_.ClickFrames, c.clickFrames);
    EXPECT_EQ(thread_.ExtraTime, c.extraTime);
    EXPECT_EQ(Int("ResultClkInt[0]"), c.resultClk);
    if (c.kind == wkButton && c.acceptKind == okButton) {
      EXPECT_EQ(Str("ResultBtn[0]"), "okbtn");
      EXPECT_EQ(Int("ResultBtnInt[3]"), 4);
      EXPECT_EQ(Str("ResultBtnStr[1]"), "b");
    }
    if (c.kind == wkMessage) {
      EXPECT_EQ(fake_.clickedKinds, (std::vector<int32_t>{okMessage}));
    }
  }
  // A system button takes a mouse click before any wait sees it.
  thread_.ResetScript();
  // The system button takes the mouse click at 266, so the wait stays and ClickFrames stays 0; a
  // keyboard click is not taken and ends the wait.
  fake_.systemButtonTakes = true;
  thread_.CurrentRoutine()->WaitKind = wkClick;
  thread_.Click(5, 5, 0);
  EXPECT_EQ(thread_.CurrentRoutine()->WaitKind, wkClick);
  EXPECT_EQ(thread_.ClickFrames, 0);
  thread_.Click(kKeyboardClick, kKeyboardClick, 0);
  EXPECT_EQ(thread_.CurrentRoutine()->WaitKind, wkNone);
}

TEST_F(FrameStepTest, ClickOnTimeWaitWithLabelJumps) {
  // The click jumps past \cal,x=1 to @@jumped.
  Start("@@top\n\\time,99999,,@@jumped\n\\cal,x=1\n@@jumped\n\\gvar,int,j\n\\cal,j=ResultClkInt[0]\n");
  thread_.StepFrame(16, 1, 1);
  ASSERT_EQ(thread_.CurrentRoutine()->WaitKind, wkTime);
  thread_.Click(kKeyboardClick, kKeyboardClick, 0);
  EXPECT_EQ(thread_.CurrentRoutine()->WaitKind, wkNone);
  EXPECT_EQ(thread_.Reader->LabelName(), "@@jumped");
  thread_.StepFrame(16, 1, 1);
  // 16 is the play time at the moment of the click, after the single 16 ms frame.
  EXPECT_EQ(Int("j"), 16);
  EXPECT_EQ(AllErrors(), "");
}

TEST_F(FrameStepTest, ClickOnTimeWaitWithAMissingLabelReportsTheJump) {
  Start("@@top\n\\time,99999,,@@nowhere\n\\cal,x=1\n");
  thread_.StepFrame(16, 1, 1);
  ASSERT_EQ(thread_.CurrentRoutine()->WaitKind, wkTime);
  thread_.Click(kKeyboardClick, kKeyboardClick, 0);
  EXPECT_EQ(thread_.CurrentRoutine()->WaitKind, wkNone);
  EXPECT_EQ(ErrorFlag, 1);
  ASSERT_FALSE(ErrorLines().empty());
  EXPECT_EQ(ErrorLines()[0], "[ERROR]:\\jmp\x81""F\x83W\x83\x83\x83\x93\x83v\x90\xe6\x82\xaa\x8c\xa9"
                             "\x82\xc2\x82\xa9\x82\xe8\x82\xdc\x82\xb9\x82\xf1\x81""F@@nowhere:");
  // The failed jump leaves the reader where it was, and the logged line names \jmp and @@nowhere.
  EXPECT_EQ(thread_.Reader->LabelName(), "@@top");
}

TEST_F(FrameStepTest, LineLoopWaits) {
  Start("@@top\n\\wait,100000\n");
  thread_.StepFrame(16, 1, 1);
  auto* r = thread_.CurrentRoutine();
  // Steps of 0 ms advance no clock, so each wait can end only through its own condition.
  auto step = [&] { thread_.StepFrame(0, 1, 1); };
  // \play: the stop result and the second counter go on.
  r->WaitKind = wkPlay;
  r->WaitTime = 70;
  r->WaitTime2 = 30;
  thread_.ExtraTime = 0;
  thread_.Status.LinesPerFrame = 1;
  step();
  // Ending \play copies WaitTime 70 into ResultStopInt[0] and WaitTime2 30 into ExtraTime.
  EXPECT_EQ(Int("ResultStopInt[0]"), 70);
  EXPECT_EQ(r->WaitKind, wkNone);
  EXPECT_EQ(thread_.ExtraTime, 30);
  // Play time reached.
  thread_.ExtraTime = 0;
  r->WaitKind = wkTime;
  // For wkTime, WaitTime is an absolute play time, here 10 ms ahead.
  r->WaitTime = thread_.Status.PlayTime + 10;
  step();
  EXPECT_EQ(r->WaitKind, wkTime);
  // The skipped frame parks its 10 ms, and the following 0 ms step adds them to the play time,
  // which reaches the target.
  thread_.StepFrame(10, 1, 0);
  step();
  EXPECT_EQ(r->WaitKind, wkNone);
  // Streamed sound: ends when the slot stops or its position reaches the time.
  r->WaitKind = wkSoundTime;
  r->WaitChannel = 3;
  r->WaitTime = 2000;
  // WaitTime 2000 is compared with the slot's position in milliseconds: 1.5 s is 1500, still
  // short, and 2.0 s is 2000, which ends the wait.
  fake_.slotState = psPLAY;
  fake_.audiblePosition = 1.5;
  step();
  EXPECT_EQ(r->WaitKind, wkSoundTime);
  EXPECT_EQ(fake_.lastSlot, 3);
  fake_.audiblePosition = 2.0;
  step();
  EXPECT_EQ(r->WaitKind, wkNone);
  // Messages: typing, then page end, then done.
  r->WaitKind = wkMessage;
  // A message state of 2 turns the wait into wkMessagePage, 1 turns it back into wkMessage, and 0
  // ends it.
  fake_.messageState = 2;
  step();
  EXPECT_EQ(r->WaitKind, wkMessagePage);
  fake_.messageState = 1;
  step();
  EXPECT_EQ(r->WaitKind, wkMessage);
  fake_.messageState = 0;
  step();
  EXPECT_EQ(r->WaitKind, wkNone);
  // Button time-out.
  r->WaitKind = wkButton;
  r->WaitTime = 20;
  step();
  EXPECT_EQ(r->WaitKind, wkButton);
  // 25 ms passes the 20 ms time-out, so the button wait ends with ResultBtnInt[0] at 0.
  thread_.StepFrame(25, 1, 1);
  EXPECT_EQ(r->WaitKind, wkNone);
  EXPECT_EQ(Int("ResultBtnInt[0]"), 0);
  // Wave: while playing or looping.
  r->WaitKind = wkWave;
  fake_.slotState = psLOOP;
  step();
  EXPECT_EQ(r->WaitKind, wkWave);
  fake_.slotState = psSTOP;
  step();
  EXPECT_EQ(r->WaitKind, wkNone);
}

TEST_F(FrameStepTest, StopLabelIsCalledWhileStopWaits) {
  Start("@@top\n\\gvar,int,calls\n\\stop,@@onstop,0\n\\gvar,int,after\n\\cal,after=1\n\\wait,99999\n@@onstop\n"
        "\\cal,calls=calls+1\n\\if,calls==2\n\\play\n\\fi\n\\ret\n");
  // Frame 1 runs up to \stop, which only sets the wait, so @@onstop has not been called yet.
  thread_.StepFrame(16, 1, 1);
  EXPECT_EQ(Int("calls"), 0);
  thread_.StepFrame(16, 1, 1);
  EXPECT_EQ(Int("calls"), 1);
  EXPECT_EQ(thread_.CurrentRoutine()->WaitKind, wkStop);
  // @@onstop runs as a call and returns within the frame, leaving a single entry on the stack.
  EXPECT_EQ(thread_.CallStack->Count(), 1);
  thread_.StepFrame(16, 1, 1);
  EXPECT_EQ(Int("calls"), 2);
  // The \play in the second call ends the stop wait; -1 is the WaitTime that \stop without a time
  // stores.
  EXPECT_EQ(Int("ResultStopInt[0]"), -1);
  EXPECT_EQ(thread_.CallStack->Count(), 1);
  // \play made the wait end and the lines after \stop ran.
  EXPECT_EQ(Int("after"), 1);
  EXPECT_EQ(AllErrors(), "");
}

TEST_F(FrameStepTest, ResetValuesOfTheStatusBlock) {
  thread_.Status.PlayTime = 5;
  thread_.ResetScript();
  const auto& s = thread_.Status;
  EXPECT_EQ(s.PlayTime, 0);
  EXPECT_EQ(s.LinesPerFrame, 10000);
  EXPECT_EQ(s.LockMask, 0x0FFFFFFF);
  EXPECT_EQ(s.CustomMask, 0x0FFFFFFF);
  EXPECT_EQ(s.HitMask, 0x0FFFFFFF);
  EXPECT_EQ(s.DrawMask, 0x0FFFFFFF);
  EXPECT_EQ(s.CheckMask, 0);
  EXPECT_EQ(s.CursorVisible, 1);
  EXPECT_EQ(s.CursorHideTime, 10000);
  EXPECT_EQ(thread_.CallStack->Count(), 1);
  EXPECT_EQ(thread_.CurrentRoutine()->Block(0)->BlockKind, bkReturnPoint);
}

TEST(ScriptStatusBlockTest, FieldOffsetsAndRoundTrip) {
  ScriptStatusBlock s;
  s.Reset();
  // Little-endian fields: the low byte of PlayTime, 0x04, comes first.
  s.PlayTime = 0x01020304;
  s.PlayMode = 4;
  s.LinesPerFrame = 77;
  // Titles occupy 64-byte fields from offset 21, a length byte plus 63 characters, so title 1's
  // length byte sits at 21 + 64.
  s.SaveTitles[1] = std::string(80, 'T');  // cut to 63
  s.HitMask = 0x11;
  s.SceneLabel = "@@scene";
  s.CursorHideTime = 1500;
  s.UseParentObjects = 1;
  s.FlashStateSaved = 1;
  TMemoryStream stream;
  s.SaveToStream(stream);
  ASSERT_EQ(stream.Size(), kScriptStatusBlockSize);
  const uint8_t* m = stream.Memory();
  EXPECT_EQ(m[0], 0x04);
  EXPECT_EQ(m[16], 4);
  EXPECT_EQ(m[17], 77);
  EXPECT_EQ(m[21 + 64], 63);
  EXPECT_EQ(m[277], 0x11);
  // SceneLabel starts at 797 with its length byte, 7 for "@@scene", and its characters follow.
  EXPECT_EQ(m[797], 7);
  EXPECT_EQ(m[798], '@');
  EXPECT_EQ(m[926], 1);
  EXPECT_EQ(m[927] | (m[928] << 8), 1500);
  EXPECT_EQ(m[939], 1);
  EXPECT_EQ(m[944], 1);
  EXPECT_EQ(m[1198], 0);
  stream.Seek(0);
  ScriptStatusBlock back;
  ASSERT_TRUE(back.LoadFromStream(stream));
  EXPECT_EQ(back.PlayTime, s.PlayTime);
  EXPECT_EQ(back.SaveTitles[1], std::string(63, 'T'));
  EXPECT_EQ(back.SceneLabel, "@@scene");
  // LockMask was never changed, so it comes back as the value Reset gives it.
  EXPECT_EQ(back.LockMask, 0x0FFFFFFF);
  EXPECT_EQ(back.CursorHideTime, 1500);
  // A length byte larger than its field is cut to the field; a short block is refused.
  Bytes bytes = stream.Data();
  // A length byte of 255 is cut down to the field's 127 characters.
  bytes[797] = 255;
  TMemoryStream bad(bytes);
  ASSERT_TRUE(back.LoadFromStream(bad));
  EXPECT_EQ(back.SceneLabel.size(), 127u);
  // 1000 bytes is fewer than kScriptStatusBlockSize, so loading fails.
  bytes.resize(1000);
  TMemoryStream cut(bytes);
  EXPECT_FALSE(back.LoadFromStream(cut));

  ValueLogBlock v;
  v.ValueLogOff = 1;
  // Patterns are 16-byte fields after the 1-byte ValueLogOff, a length byte plus 15 characters, so
  // this 22-character name is kept as its first 15.
  v.Patterns[63] = "voice\\abcdefghijklmnop";
  TMemoryStream vs;
  v.SaveToStream(vs);
  ASSERT_EQ(vs.Size(), kValueLogBlockSize);
  EXPECT_EQ(vs.Memory()[1 + 63 * 16], 15);
  vs.Seek(0);
  ValueLogBlock vb;
  ASSERT_TRUE(vb.LoadFromStream(vs));
  EXPECT_EQ(vb.ValueLogOff, 1);
  EXPECT_EQ(vb.Patterns[63], "voice\\abcdefghi");
}

}  // namespace
}  // namespace zel::test
