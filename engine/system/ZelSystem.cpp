#include "engine/system/ZelSystem.h"

#include <thread>

#include "engine/graphics/ARGB8888CellDrawLib.h"
#include "engine/graphics/ARGB8888Lib.h"
#include "engine/shell/Dialogs.h"
#include "engine/shell/DirectXPack.h"
#include "engine/shell/GameFiles.h"
#include "engine/shell/SystemData.h"
#include "platform/Display.h"

namespace zel {

// The controller's first form: it keeps the frame loop alive at a steady pace and presents an
// empty frame. Scripts, objects and screens join it as they are built.

namespace {
const char kTitlePicture[] = "System\\bg\\title.png";
}  // namespace

TZelSystem::TZelSystem() = default;
TZelSystem::~TZelSystem() = default;

bool TZelSystem::InitSystem(TDirectXPack* holder) {
  display_ = holder ? holder->Display() : nullptr;
  ImageMessageHandler = [](const std::string& text) {
    ShowMessageDialog(ApplicationTitle(), text, "OK", nullptr);
  };
  int32_t width = CurrentSystemData.ScreenWidth;
  int32_t height = CurrentSystemData.ScreenHeight;
  if ((width <= 0 || height <= 0) && display_) {
    width = display_->Width();
    height = display_->Height();
  }
  cellDraw_ = std::make_unique<TARGB8888CellDraw>();
  cellDraw_->SetSize(width, height);
  background_.reset();
  if (std::unique_ptr<TMemoryStream> stream = OpenGameFile(kTitlePicture)) {
    auto image = std::make_unique<TARGB8888>();
    try {
      if (image->LoadPngFromStream(stream.get())) background_ = std::move(image);
    } catch (const EImageError&) {
      // An unreadable title picture leaves the screen to the background colour.
    }
  }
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
  if (cellDraw_) {
    if (background_)
      cellDraw_->AddImage(background_.get(), 0, 0, 0, 0, 0, background_->GetWidth(),
                          background_->GetHeight(), 0, 0, 255, 0, 0xFFFFFF, 2);
    cellDraw_->RenderFrame(0x000000, false, 0, 0, 1, 1, 65536);
    cellDraw_->PresentBands(display_, 0, 0, false, false);
  }
  return 5;  // game script mode
}

void TZelSystem::ResetGame() {}
void TZelSystem::RunSystemLabel(const std::string&) {}
void TZelSystem::SetActive(bool active) { active_ = active; }

void TZelSystem::Repaint() {
  if (cellDraw_ && display_)
    cellDraw_->PresentBands(display_, 0, 0, true, false);
  else if (display_)
    display_->PresentAll();
}

void TZelSystem::ResetInput() {}
int TZelSystem::MoviePlayerState() const { return 0; }
void TZelSystem::DeleteBackupSave() {}

}  // namespace zel
