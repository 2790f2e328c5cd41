/*
 * Implements the shell's service calls for one main window, mostly by handing each call to an
 * engine or platform function with a fixed path or argument. The object holds the window pointer
 * and owns what it creates: display device, sound device, input window, tray icon and menu,
 * clipboard lock and the preparation threads. Order matters. InitializeSound must run before
 * CreateController, which hands out the sound device pointer. CreateDisplayHolder and
 * CreateController give out objects that keep raw pointers into this object and the window.
 * Preparation threads are joined by FinishPreparation, FreeLibraries or the destructor.
 */
#include "engine/shell/Form1Services.h"

#include <QApplication>
#include <QColor>
#include <QIcon>
#include <QMenu>
#include <QPalette>
#include <QPixmap>

#include <chrono>
#include <filesystem>
#include <thread>

#include "base/Edition.h"
#include "base/Random.h"
#include "base/Stream.h"
#include "engine/audio/OggWuvorbisLib.h"
#include "engine/movie/MediaModule.h"
#include "engine/shell/DirectXPack.h"
#include "engine/shell/DllSystemInfo.h"
#include "engine/shell/Form1Window.h"
#include "engine/shell/GameFiles.h"
#include "engine/shell/MessageTable.h"
#include "engine/shell/PrintScreenLock.h"
#include "engine/shell/SystemData.h"
#include "engine/shell/TaskTray.h"
#include "engine/script/BregExpLib.h"
#include "engine/script/ZelReaderLib.h"
#include "engine/system/ConfigSettings.h"
#include "engine/system/GameSetup.h"
#include "engine/system/StartupMenu.h"
#include "engine/system/ZelConfig.h"
#include "engine/system/ZelSystem.h"
#include "platform/Dialogs.h"
#include "platform/DiskNames.h"
#include "platform/DisplayModes.h"
#include "platform/EngineFolder.h"
#include "platform/FontFaces.h"
#include "platform/QtInputWindow.h"
#include "platform/QtVideoWindow.h"
#include "platform/SoundDevice.h"
#include "platform/TextCodec.h"
#include "platform/ThreadName.h"

namespace zel {

namespace {
// Converts the edition's byte text to UTF-8 before making a QString; the game title and the
// controller's captions go through it.
QString Q(const std::string& editionBytes) { return QString::fromStdString(ToUtf8(editionBytes)); }
}  // namespace

TEngineServices::TEngineServices(TForm1Window* window) : window_(window) {}
// Joins any preparation thread still running, because destroying a joinable std::thread calls
// std::terminate.
TEngineServices::~TEngineServices() { FinishPreparation(); }

void TEngineServices::ShowMessage(const std::string& text, const std::string& caption) {
  ShowMessageDialog("", text, caption, window_);
}

int TEngineServices::AskCloseAction(const std::string& text, const std::string& exitCaption,
                                    const std::string& resetCaption,
                                    const std::string& cancelCaption) {
  return zel::AskCloseAction("", text, exitCaption, resetCaption, cancelCaption, window_);
}

std::string TEngineServices::Message(const std::string& key) { return MessageText(key); }

void TEngineServices::InstallDamagedEntryHandler(TForm1* form) {
  // The lambda captures the form's raw pointer, so the form must outlive every pack that can
  // report a damaged entry.
  DamagedEntryHandler = [form](const std::string& name) { form->ReportChecksumFailure(name); };
}
void TEngineServices::CreateClipboardLock() {
  clipboardLock_ = std::make_unique<TPrintScreenLock>(250);
  // The lock is created with its text set but disabled; nothing here enables it.
  clipboardLock_->SetText("***");
  clipboardLock_->SetEnabled(false);
}
void TEngineServices::SeedRandom() { Randomize(); }

bool TEngineServices::EnterEngineFolder() {
  // The error_code overload makes a failed folder change return false instead of throwing.
  std::error_code ec;
  std::filesystem::current_path(EngineFolder(), ec);
  return !ec;
}

void TEngineServices::LoadDiskMessageTable() {
  auto path = ResolveDiskName("GameData\\System\\Message.Dat");
  TMemoryStream stream;
  // When the disk name does not resolve or the file cannot be read, no table is loaded and nothing
  // is reported.
  if (!path.empty() && stream.LoadFromFile(path)) LoadMessageTable(&stream);
}

bool TEngineServices::CpuHasMMX() {
#if defined(__i386__) || defined(__x86_64__)
  // On x86 the CPU is asked; on any other target the answer is always true.
  return __builtin_cpu_supports("mmx");
#else
  return true;  // the pixel code has portable forms
#endif
}

bool TEngineServices::OpenDataPacks() { return zel::OpenDataPacks("GameData\\"); }

void TEngineServices::LoadPackMessageTable() {
  auto stream = OpenGameFile("System\\etc\\Message.dat");
  // Message.dat wins over Message.txt when the packs hold both.
  if (!stream) stream = OpenGameFile("System\\etc\\Message.txt");
  LoadMessageTable(stream.get());
}
bool TEngineServices::LoadGameSetup() {
  TGameSetupWindow setup;
  // Only a failed setup load gives false; an icon that does not decode leaves the default icon and
  // still returns true.
  if (!zel::LoadGameSetup(setup)) return false;
  QString title = Q(setup.Title);
  QApplication::setApplicationName(title);
  window_->setWindowTitle(title);
  if (setup.Icon) {
    QPixmap pixmap;
    // The icon bytes are decoded from memory and set both application-wide and on the main window.
    if (pixmap.loadFromData(setup.Icon->Memory(), static_cast<uint>(setup.Icon->Size()))) {
      QApplication::setWindowIcon(QIcon(pixmap));
      window_->setWindowIcon(QIcon(pixmap));
    }
  }
  return true;
}
bool TEngineServices::LoadSystemInfoDll() { return zel::LoadSystemInfoDll("DLL\\SystemInfo.dll"); }
void TEngineServices::LoadUserConfigFile() { zel::LoadUserConfigFile(CurrentSystemData); }

TShellSettings TEngineServices::ReadSettings() {
  // Copies values out of the shared system data into a plain struct, so later changes to
  // CurrentSystemData are not seen by the caller.
  const TSystemData& d = CurrentSystemData;
  TShellSettings s;
  s.ConfigForceWindowMode = d.ConfigForceWindowMode;
  s.ConfigStartupSkip = d.ConfigStartupSkip;
  s.ScreenWidth = d.ScreenWidth;
  s.ScreenHeight = d.ScreenHeight;
  s.CrcCheck = d.Slot(ssCRCCheck);
  s.SurfaceMemory = d.Slot(ssSurfaceMemory);
  s.TaskTrayMode = d.Slot(ssTaskTrayMode);
  s.MinimizeSystemStop = d.MinimizeSystemStop;
  s.FormCloseEventLabel = d.FormCloseEventLabel;
  s.FormMinimizeEnableEventLabel = d.FormMinimizeEnableEventLabel;
  s.FormMinimizeDisableEventLabel = d.FormMinimizeDisableEventLabel;
  return s;
}

// Changes only the shared system data; it reaches the user's file only if SaveUserConfigFile runs
// afterwards.
void TEngineServices::ForceWindowMode() { CurrentSystemData.Slot(ssFullScreen) = 0; }
bool TEngineServices::RunStartupDialog() {
  TStartupMenu menu(window_);
  // The dialog runs modally; the answer comes from Confirmed(), not from exec()'s return value.
  menu.exec();
  return menu.Confirmed();
}
void TEngineServices::SaveUserConfigFile() { zel::SaveUserConfigFile(CurrentSystemData); }
void TEngineServices::SetCrcCheck(bool on) { CrcCheckFlag = on ? 1 : 0; }
void TEngineServices::RecordDesktopSize(int width, int height) {
  zel::RecordDesktopSize(width, height);
}
void TEngineServices::Sleep(int milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

namespace {

// Films and Flash films are read from the data folder's "movie" folder: a game without one never
// needs the media library.
bool GameHasFilms() {
  std::error_code ec;
  const std::filesystem::path folder = ResolveDiskName(DataFolder, "movie");
  // A data folder that cannot be resolved, is missing or is not a folder means no films.
  if (folder.empty() || !std::filesystem::is_directory(folder, ec)) return false;
  // True on the first regular file found; subfolders alone do not count, and a read error ends the
  // loop with false instead of throwing.
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
    if (entry.is_regular_file(ec)) return true;
  return false;
}

}  // namespace

void TEngineServices::StartPreparation() {
  // The first call always adds the font worker, and the vector is never cleared, so preparation
  // runs at most once per object, even after FinishPreparation.
  if (!preparation_.empty()) return;
  // The edition is read on the calling thread and captured by value, so the worker does not query
  // it.
  const bool chinese = IsChineseEdition();
  // Two workers: the loader lets one library load at a time, while fontconfig needs none.
  preparation_.emplace_back([chinese] {
    NameThisThread("zel-prepare");
    PrepareFaces(chinese);
  });
  // Mapping FFmpeg and cairo and running their constructors takes tens of milliseconds.
  if (GameHasFilms())
    preparation_.emplace_back([] {
      NameThisThread("zel-prepare");
      BindMedia();
    });
}

void TEngineServices::FinishPreparation() {
  // Joined threads are no longer joinable, so a second call, such as FreeLibraries followed by the
  // destructor, does nothing.
  for (std::thread& worker : preparation_)
    if (worker.joinable()) worker.join();
}
int TEngineServices::LoadVorbisDecoder(std::string& errorText) {
  try {
    // Result codes: 0 the decoder loaded, 1 the load returned false, 2 the library was missing and
    // errorText holds its message.
    return zel::LoadVorbisDecoder("DLL\\wuvorbis.dll") ? 0 : 1;
  } catch (const EVorbisLibraryMissing& e) {
    errorText = e.Text;
    return 2;
  }
}
bool TEngineServices::LoadBRegExpDLL() { return zel::LoadBRegExpDLL("DLL\\BREGEXP.dll"); }
void TEngineServices::LoadScriptReplaceDLL() { zel::LoadScriptReplaceDLL("DLL\\SCRREP.dll"); }

void TEngineServices::SetSurfaceMemory(int mode) {
  TDisplay& display = window_->Display();
  // Only modes 0 and 1 are handled; any other value leaves both surface locations as they were.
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
  // The initial size is stored on the window's display before Initialize runs with the frame view.
  display.InitialScreenWidth = width;
  display.InitialScreenHeight = height;
  return display.Initialize(view);
}

bool TEngineServices::InitializeSound() {
  soundDevice_ = OpenSoundDevice();
  // A null device gives false; CreateController later passes this device on, null or not.
  return soundDevice_ != nullptr;
}

std::unique_ptr<TDirectXPack> TEngineServices::CreateDisplayHolder() {
  // The holder keeps raw pointers to this device and to the window's display, so it must not
  // outlive this object; a second call replaces and destroys the device an earlier holder points
  // to.
  displayDevice_ = std::make_unique<TScreenDisplayDevice>(window_, window_->FrameView());
  auto holder = std::make_unique<TDirectXPack>(displayDevice_.get(), &window_->Display());
  TForm1Window* window = window_;
  // The callback captures a copy of the window pointer, not this object.
  holder->ShowMessage = [window](const std::string& text, const std::string& caption) {
    ShowMessageDialog("", text, caption, window);
  };
  return holder;
}

std::unique_ptr<TZelSystem> TEngineServices::CreateController() {
  auto controller = std::make_unique<TZelSystem>();
  TForm1Window* window = window_;
  controller->MainForm = window;
  controller->SoundDevice = soundDevice_.get();
  // With no window there is no input window and no video window maker; the callbacks below check
  // the captured pointer themselves.
  if (window) {
    inputWindow_ = std::make_unique<TQtInputWindow>(window, window->FrameView());
    controller->InputWindow = inputWindow_.get();
    TFrameView* view = window->FrameView();
    controller->MakeVideoWindow = [view]() -> std::unique_ptr<TVideoWindow> {
      return std::make_unique<TQtVideoWindow>(view);
    };
  }
  controller->OnCaption = [window](const std::string& caption) {
    if (window) window->setWindowTitle(Q(caption));
  };
  // With no window the form counts as active.
  controller->IsFormActive = [window] { return !window || window->isActiveWindow(); };
  controller->OnFormColour = [window](uint32_t colour) {
    if (!window) return;
    QPalette palette = window->palette();
    // Channels are unpacked low byte first: 0x00FF8000 gives red 0x00, green 0x80, blue 0xFF.
    palette.setColor(QPalette::Window,
                     QColor(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF));
    window->setPalette(palette);
    // Without auto-fill the window would not paint its palette background, and the colour would
    // not show.
    window->setAutoFillBackground(true);
  };
  controller->MakeConfigDialog = [window](TZelSystem& system) -> std::unique_ptr<IConfigDialog> {
    // Owned by the controller, not by the window, so that either may go first.
    auto dialog = std::make_unique<TZelConfig>(nullptr, *system.Config);
    dialog->MainForm = window;
    return dialog;
  };
  return controller;
}

void TEngineServices::CreateTrayIcon(TForm1* form) {
  popupMenu1_ = std::make_unique<QMenu>();
  tray_ = std::make_unique<TTaskTray>(window_, true);
  // The menu is owned here and only its pointer is handed to the tray.
  tray_->AddShowItem(*popupMenu1_, QStringLiteral("??"));
  tray_->SetPopupMenu(popupMenu1_.get());
  // Minimise changes from the tray go to the form logic through its raw pointer.
  tray_->OnMinimizeChange = [form](int32_t minimized) { form->HandleMinimizeChange(minimized); };
}

void TEngineServices::UpdateTrayMode(int mode) {
  // Does nothing before CreateTrayIcon or after FreeTrayIcon.
  if (tray_) tray_->SetMode(mode);
}

void TEngineServices::FreeTrayIcon() {
  // The tray goes first, so it never holds a pointer to a freed menu.
  tray_.reset();
  popupMenu1_.reset();
}

void TEngineServices::FreeLibraries() {
  // Waits for the preparation workers before any library is freed.
  FinishPreparation();
  zel::FreeVorbisDecoder();
  zel::FreeBRegExpDLL();
  zel::FreeScriptReplaceDLL();
  zel::FreeSystemInfoDll();
}

void TEngineServices::CloseDataPacks() { zel::CloseDataPacks(); }
void TEngineServices::FreeClipboardLock() { clipboardLock_.reset(); }

}  // namespace zel
