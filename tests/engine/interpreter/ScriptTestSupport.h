/*
 * Test fixture for the script interpreter: ScriptTest mounts script files into a temporary engine
 * folder, starts a TZelScript thread on them and steps it frame by frame, while TFakeServices
 * stands in for the scene. Tests set the fake's public fields to choose its answers, and
 * afterwards read its vectors to see what the thread asked for. SetUp resets skip mode and
 * auto-cancel before binding the thread to the fake. TearDown clears AutoClickTimer so the next
 * test does not inherit it. Start mounts a script and jumps the thread to it; Run then steps it,
 * and Value, Str and Int evaluate expressions on it.
 */
#pragma once

// A script thread on a pack written into a temporary engine folder, with a fake scene that
// records what the thread hands it.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "base/Edition.h"
#include "base/FilePack.h"
#include "engine/script/ZelReaderLib.h"
#include "engine/script/ZelScriptLib.h"
#include "engine/shell/ErrorLog.h"
#include "engine/shell/GameFiles.h"
#include "engine/shell/SystemData.h"
#include "platform/EngineFolder.h"
#include "support/EngineFolderTest.h"
#include "support/TempDir.h"
#include "support/TestPack.h"
#include "support/ScriptProbe.h"

namespace zel::test {

class TFakeServices : public TScriptServices {
 public:
  void UpdateObjects(TZelScript&, int32_t ms) override { updates.push_back(ms); }
  // Records every kind asked for but accepts only acceptKind, whose default of -1 refuses ordinary
  // kinds; on acceptance it copies button into accepted when that pointer is given.
  bool ClickObjects(TZelScript&, int32_t kind, int32_t, int32_t, int32_t,
                    TClickedObject* accepted) override {
    clickedKinds.push_back(kind);
    if (kind != acceptKind) return false;
    if (accepted) *accepted = button;
    return true;
  }
  bool SystemButtonClick(TZelScript&, int32_t, int32_t) override { return systemButtonTakes; }
  int32_t MessageState(TZelScript&) override { return messageState; }
  bool FindObject(TZelScript&, std::string_view name, int32_t& type, std::string& tag) override {
    auto it = objects.find(std::string(name));
    if (it == objects.end()) return false;
    type = it->second;
    tag = "img";
    return true;
  }
  // Logs every object name, and reports success only when the key is the packed "show" command.
  bool ObjectCommand(TZelScript&, std::string_view name, int32_t, int32_t key,
                     const TStringList&) override {
    objectCommands.push_back(std::string(name));
    return key == PackCommand("show");
  }
  int32_t StreamSlotState(int32_t slot) override { lastSlot = slot; return slotState; }
  double StreamAudiblePosition(int32_t) override { return audiblePosition; }
  bool VoicePlaying() override { return voicePlaying; }
  // An empty ActionWord means nothing is pressed; otherwise the same binding comes back on every
  // poll, because pressed is never cleared.
  bool PollBinding(TPressedBinding& binding) override {
    if (pressed.ActionWord.empty()) return false;
    binding = pressed;
    return true;
  }
  void MousePosition(int32_t& x, int32_t& y) override { x = 10; y = 20; }

  std::vector<int32_t> updates;
  std::vector<int32_t> clickedKinds;
  std::vector<std::string> objectCommands;
  std::map<std::string, int32_t> objects;
  int32_t acceptKind = -1;
  TClickedObject button;
  bool systemButtonTakes = false;
  int32_t messageState = 0;
  int32_t slotState = psNONE;
  int32_t lastSlot = -1;
  double audiblePosition = 0.0;
  bool voicePlaying = false;
  TPressedBinding pressed;
};

class ScriptTest : public TEngineFolderTest {
 protected:
  void SetUp() override {
    TEngineFolderTest::SetUp();
    CurrentSystemData.SkipMode = 0;
    CurrentSystemData.OldPlayModeAutoCancel = false;
    thread_.SetupCore(&fake_, nullptr);
  }
  void TearDown() override {
    TEngineFolderTest::TearDown();
    AutoClickTimer = 0;
  }

  // Mounts one script as "main.s" and starts it at @@top.
  void Start(const std::string& script) {
    Mount({{"main.s", script}});
    thread_.ExecuteCommands("\\go,@@top,\"main.s\"");
    // The message is streamed only when the assertion fails, so at least one error line exists and
    // indexing [0] is in range.
    ASSERT_EQ(ErrorLines().size(), 0u) << ErrorLines()[0];
  }
  // Steps running frames until the script ends, waits with nothing to end it, or errs.
  void Run(int frames = 50, int32_t ms = 16) {
    for (int i = 0; i < frames && !ErrorFlag; ++i) {
      thread_.StepFrame(ms, 1, 1);
      // Ends early once the reader is at its end and the current routine has no wait. With the
      // defaults, at most 50 frames of 16 ms (800 ms of script time) pass.
      if (thread_.Reader->AtEnd() && thread_.CurrentRoutine()->WaitKind == 0) break;
    }
  }
  TReturnValue Value(const std::string& expression) {
    return QuietValue(thread_, expression);
  }
  std::string Str(const std::string& expression) { return Value(expression).Text; }
  int32_t Int(const std::string& expression) { return Value(expression).Number; }
  std::string AllErrors() const {
    std::string s;
    for (auto& l : ErrorLines()) s += l + "\n";
    return s;
  }

  TFakeServices fake_;
  TZelScript thread_{"GameThread"};
};

}  // namespace zel::test
