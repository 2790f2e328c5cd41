#include "engine/shell/Form1Services.h"

#include <QMessageBox>
#include <QPushButton>

#include <chrono>
#include <thread>

#include "base/Random.h"
#include "base/Stream.h"
#include "engine/shell/DirectXPack.h"
#include "engine/shell/Form1Window.h"
#include "engine/shell/MessageTable.h"
#include "engine/shell/Pending.h"
#include "engine/system/ZelSystem.h"
#include "platform/DiskNames.h"
#include "platform/EngineFolder.h"
#include "platform/TextCodec.h"

namespace zel {

namespace {
QString Q(const std::string& editionBytes) {
  return QString::fromStdString(ToUtf8(editionBytes));
}
}  // namespace

void TEngineServices::ShowMessage(const std::string& text, const std::string& caption) {
  if (text.empty()) return;
  QMessageBox box(window_);
  box.setWindowTitle(QString());
  box.setText(Q(text).replace("%%%n", "\n", Qt::CaseInsensitive));
  box.addButton(Q(caption), QMessageBox::AcceptRole);
  box.exec();
}

int TEngineServices::AskCloseAction(const std::string& text, const std::string& exitCaption,
                                    const std::string& resetCaption,
                                    const std::string& cancelCaption) {
  if (text.empty()) return 1;
  QMessageBox box(window_);
  box.setText(Q(text).replace("%%%n", "\n", Qt::CaseInsensitive));
  QPushButton* reset = box.addButton(Q(resetCaption), QMessageBox::ResetRole);
  QPushButton* cancel = box.addButton(Q(cancelCaption), QMessageBox::RejectRole);
  QPushButton* exit = box.addButton(Q(exitCaption), QMessageBox::AcceptRole);
  box.setEscapeButton(cancel);
  box.exec();
  if (box.clickedButton() == exit) return 1;
  if (box.clickedButton() == reset) return 0;
  return -1;
}

std::string TEngineServices::Message(const std::string& key) { return MessageText(key); }

void TEngineServices::InstallDamagedEntryHandler(TForm1*) {}
void TEngineServices::CreateClipboardLock() {}
void TEngineServices::SeedRandom() { Randomize(); }

bool TEngineServices::EnterEngineFolder() {
  std::error_code ec;
  std::filesystem::current_path(EngineFolder(), ec);
  return !ec;
}

void TEngineServices::LoadDiskMessageTable() {
  auto path = ResolveDiskName("GameData\\System\\Message.Dat");
  TMemoryStream stream;
  if (!path.empty() && stream.LoadFromFile(path)) LoadMessageTable(&stream);
}

bool TEngineServices::CpuHasMMX() {
#if defined(__i386__) || defined(__x86_64__)
  return __builtin_cpu_supports("mmx");
#else
  return true;  // the pixel code has portable forms
#endif
}

bool TEngineServices::OpenDataPacks() { return pending::OpenDataPacks("GameData\\"); }
void TEngineServices::LoadPackMessageTable() {}
bool TEngineServices::LoadGameSetup() { return pending::LoadGameSetup(); }
bool TEngineServices::LoadSystemInfoDll() {
  return pending::LoadSystemInfoDll("DLL\\SystemInfo.dll");
}
void TEngineServices::LoadUserConfigFile() { pending::LoadUserConfigFile(); }
TShellSettings TEngineServices::ReadSettings() { return TShellSettings(); }
void TEngineServices::ForceWindowMode() {}
bool TEngineServices::RunStartupDialog() { return pending::RunStartupMenu(); }
void TEngineServices::SaveUserConfigFile() { pending::SaveUserConfigFile(); }
void TEngineServices::SetCrcCheck(bool) {}
void TEngineServices::RecordDesktopSize(int width, int height) {
  zel::RecordDesktopSize(width, height);
}
void TEngineServices::Sleep(int milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}
int TEngineServices::LoadVorbisDecoder(std::string& errorText) {
  return pending::LoadVorbisDecoder("DLL\\wuvorbis.dll", errorText);
}
bool TEngineServices::LoadBRegExpDLL() { return pending::LoadBRegExpDLL("DLL\\BREGEXP.dll"); }
void TEngineServices::LoadScriptReplaceDLL() { pending::LoadScriptReplaceDLL("DLL\\SCRREP.dll"); }

void TEngineServices::SetSurfaceMemory(int mode) {
  TDisplay& display = window_->Display();
  if (mode == 0) {
    display.SurfaceLocation = TSurfaceLocation::Default;
    display.BackBufferLocationAtWindowed = TSurfaceLocation::Default;
  } else if (mode == 1) {
    display.SurfaceLocation = TSurfaceLocation::SystemMemory;
    display.BackBufferLocationAtWindowed = TSurfaceLocation::SystemMemory;
  }
}

bool TEngineServices::InitializeDisplay(int width, int height, TFrameView* view) {
  TDisplay& display = window_->Display();
  display.InitialScreenWidth = width;
  display.InitialScreenHeight = height;
  return display.Initialize(view);
}

bool TEngineServices::InitializeSound() { return pending::InitializeSound(); }

std::unique_ptr<TDirectXPack> TEngineServices::CreateDisplayHolder() {
  return std::make_unique<TDirectXPack>(&window_->Display());
}

std::unique_ptr<TZelSystem> TEngineServices::CreateController() {
  return std::make_unique<TZelSystem>();
}

void TEngineServices::CreateTrayIcon(TForm1*) {}
void TEngineServices::UpdateTrayMode(int) {}
void TEngineServices::FreeTrayIcon() {}

void TEngineServices::FreeLibraries() {
  pending::FreeVorbisDecoder();
  pending::FreeBRegExpDLL();
  pending::FreeScriptReplaceDLL();
  pending::FreeSystemInfoDll();
}

void TEngineServices::CloseDataPacks() { pending::CloseDataPacks(); }
void TEngineServices::FreeClipboardLock() {}

}  // namespace zel
