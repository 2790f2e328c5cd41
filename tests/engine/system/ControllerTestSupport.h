#pragma once

// The game system controller on a fake clock, in a temporary engine folder at 320x240 and 60
// frames a second.

#include <memory>
#include <vector>

#include "engine/system/ZelSystem.h"
#include "support/EngineFolderTest.h"

namespace zel::test {

// A clock that only moves when the controller sleeps or the test moves it.
struct TFakeClock {
  int64_t now = 100000;
  std::vector<int64_t> sleeps;
  TSystemClock Clock() {
    return {[this] { return now; }, [this](int64_t ms) {
              sleeps.push_back(ms);
              now += ms;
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

  TFakeClock clock_;
  std::unique_ptr<TZelSystem> system_;
};

}  // namespace zel::test
