#include "engine/system/ZelSystem.h"

#include <thread>

#include "engine/shell/DirectXPack.h"
#include "platform/Display.h"

namespace zel {

// The controller's first form: it keeps the frame loop alive at a steady pace and presents an
// empty frame. Scripts, objects and screens join it as they are built.

bool TZelSystem::InitSystem(TDirectXPack* holder) {
  display_ = holder ? holder->Display() : nullptr;
  return true;
}

void TZelSystem::StartGame() {
  lastFrame_ = std::chrono::steady_clock::now();
  if (display_) {
    display_->Clear();
    display_->PresentAll();
  }
}

int TZelSystem::SystemTick() {
  using namespace std::chrono;
  const auto period = milliseconds(active_ ? 16 : 100);
  auto due = lastFrame_ + period;
  auto now = steady_clock::now();
  if (now < due) std::this_thread::sleep_for(due - now);
  lastFrame_ = steady_clock::now();
  return 5;  // game script mode
}

void TZelSystem::ResetGame() {}
void TZelSystem::RunSystemLabel(const std::string&) {}
void TZelSystem::SetActive(bool active) { active_ = active; }

void TZelSystem::Repaint() {
  if (display_) display_->PresentAll();
}

void TZelSystem::ResetInput() {}
int TZelSystem::MoviePlayerState() const { return 0; }
void TZelSystem::DeleteBackupSave() {}

}  // namespace zel
