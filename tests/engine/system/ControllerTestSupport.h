#pragma once

// The game system controller on a fake clock, in a temporary engine folder at 320x240 and 60
// frames a second.

#include <memory>
#include <vector>

#include "engine/input/FakeInputWindow.h"
#include "engine/script/ZelScriptLib.h"
#include "engine/shell/ErrorLog.h"
#include "engine/system/ZelSystem.h"
#include "support/EngineFolderTest.h"

namespace zel::test {

// A clock that only moves when the controller waits or the test moves it. `sleeps` holds the
// length of every wait; `late` makes each wait end that many milliseconds after its due time.
struct TFakeClock {
  int64_t now = 100000;
  int64_t late = 0;
  std::vector<int64_t> sleeps;
  TSystemClock Clock() {
    return {[this] { return now; }, [this](int64_t due) {
              if (due <= now) return;
              sleeps.push_back(due - now);
              now = due + late;
            }};
  }
};

class TControllerTest : public TEngineFolderTest {
 protected:
  void SetUp() override {
    TEngineFolderTest::SetUp();
    CurrentSystemData.ScreenWidth = 320;
    CurrentSystemData.ScreenHeight = 240;
    CurrentSystemData.Slot(ssFPSLimit) = 60;
    CurrentSystemData.Slot(ssScriptFrameSkip) = 0;
    CurrentSystemData.SkipMode = 0;
  }
  void TearDown() override {
    system_.reset();
    TEngineFolderTest::TearDown();
  }
  // Sets the controller up on the fake window (and a sound device, when given), starts the game
  // with every action unlocked (a fresh thread locks them all until its script unlocks them) and
  // steps past the input's dead time after the window became active.
  void StartUnlocked(TSoundDevice* sound = nullptr) {
    ASSERT_NO_FATAL_FAILURE(Start(sound));
    system_->GameThread->Status.LockMask = 0;
    Ticks(20);
    ASSERT_EQ(ErrorFlag, 0) << ErrorLines()[0];
  }
  // Sets the controller up on the fake window and starts the game as a player would.
  void Start(TSoundDevice* sound = nullptr) {
    system_ = std::make_unique<TZelSystem>(clock_.Clock());
    system_->SoundDevice = sound;
    system_->InputWindow = &window_;
    ASSERT_TRUE(system_->InitSystem(nullptr));
    system_->StartGame();
    system_->LastFrameTime = clock_.now;
  }
  void Ticks(int n) {
    for (int i = 0; i < n; ++i) system_->SystemTick();
  }
  // A press and a release of a key or mouse button on the fake window, one frame each way.
  void Press(int k) {
    window_.Down(k);
    Ticks(1);
    window_.Up(k);
    Ticks(1);
  }

  TFakeClock clock_;
  TFakeWindow window_;  // outlives the controller
  std::unique_ptr<TZelSystem> system_;
};

}  // namespace zel::test
