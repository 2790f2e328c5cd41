/*
 * Runs the main window's life. FormCreate prepares the process. The first idle call after the
 * window is shown runs StartEngine, and each later idle call ticks the controller once. Failures
 * during start-up, ticks and close requests are thrown as EFatal and caught in ApplicationIdle or
 * FormClose, which show any text, keep the exit code and close the window. busy_ stops idle calls
 * from re-entering while a step or the close dialog runs. quit_ and destroyed_ make sure closing
 * and teardown each happen once.
 */
#include "engine/shell/Form1.h"

#include <chrono>

#include "base/Edition.h"
#include "engine/shell/DirectXPack.h"
#include "engine/system/ZelSystem.h"

namespace zel {

// These fixed texts, chosen by edition, are used with the caption "OK" in StartEngine's first
// three checks.
const char* BuiltInMmxMissingText() {
  // Japanese: "MMX is needed to run this application." / the same in Chinese.
  return IsChineseEdition()
             ? "\xD4\xCB\xD0\xD0\xB1\xBE\xB3\xCC\xD0\xF2\xD0\xE8\xD2\xAA\x4D\x4D\x58\xB9\xA6\xC4"
               "\xDC\xA1\xA3"
             : "\x82\xB1\x82\xCC\x83\x41\x83\x76\x83\x8A\x83\x50\x81\x5B\x83\x56\x83\x87\x83\x93"
               "\x82\xF0\x93\xAE\x82\xA9\x82\xB7\x82\xBD\x82\xDF\x82\xC9\x82\xCD\x4D\x4D\x58\x8B"
               "\x40\x94\x5C\x82\xAA\x95\x4B\x97\x76\x82\xC5\x82\xB7\x81\x42";
}

const char* BuiltInDataMissingText() {
  // "The data needed to start cannot be found, so the program cannot start."
  return IsChineseEdition()
             ? "\xD5\xD2\xB2\xBB\xB5\xBD\xC6\xF4\xB6\xAF\xCB\xF9\xD0\xE8\xB5\xC4\xCA\xFD\xBE\xDD"
               "\xA3\xAC\xCE\xDE\xB7\xA8\xC6\xF4\xB6\xAF\xA1\xA3"
             : "\x8B\x4E\x93\xAE\x82\xC9\x95\x4B\x97\x76\x82\xC8\x83\x66\x81\x5B\x83\x5E\x82\xAA"
               "\x82\xDD\x82\xC2\x82\xA9\x82\xE7\x82\xC8\x82\xA2\x82\xBD\x82\xDF\x8B\x4E\x93\xAE"
               "\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1\x81\x42";
}

const char* BuiltInSetupMissingText() {
  // "The data needed for the settings cannot be found, so the program cannot start."
  return IsChineseEdition()
             ? "\xD5\xD2\xB2\xBB\xB5\xBD\xC9\xE8\xD6\xC3\xCB\xF9\xD0\xE8\xB5\xC4\xCA\xFD\xBE\xDD"
               "\xA3\xAC\xCE\xDE\xB7\xA8\xC6\xF4\xB6\xAF\xA1\xA3"
             : "\x90\xDD\x92\xE8\x82\xC9\x95\x4B\x97\x76\x82\xC8\x83\x66\x81\x5B\x83\x5E\x82\xAA"
               "\x82\xDD\x82\xC2\x82\xA9\x82\xE7\x82\xC8\x82\xA2\x82\xBD\x82\xDF\x8B\x4E\x93\xAE"
               "\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1\x81\x42";
}

TForm1::TForm1(IMainWindow* window, TShellServices* services)
    : window_(window), services_(services) {}

TForm1::~TForm1() { FormDestroy(); }

void TForm1::FormCreate() {
  lastMinimized_ = 0;
  services_->InstallDamagedEntryHandler(this);
  engineState_ = 0;
  services_->CreateClipboardLock();
  services_->SeedRandom();
  if (!services_->EnterEngineFolder())
    throw EFatal("", "");  // the engine cannot work anywhere but in its own folder
  services_->LoadDiskMessageTable();
}

bool TForm1::IsSwallowedKey(int virtualKey) {
  switch (virtualKey) {
    case 121:  // F10
    case 18:   // Alt
    case 91:   // left Windows
    case 92:   // right Windows
    case 93:   // Applications
      return true;
    default:
      return false;
  }
}

// Every early return leaves done unchanged; only a step that completes sets it to false.
void TForm1::ApplicationIdle(bool& done) {
  if (!windowShowing_ || busy_ || destroyed_) return;
  busy_ = true;
  try {
    UpdateTrayMode();
    if (quit_) {
      busy_ = false;
      window_->CloseWindow();
      return;
    }
    // A failed start leaves engineState_ at 0, but HandleFatal has set quit_, so the next idle
    // call closes the window instead of trying to start again.
    if (engineState_ == 0) {
      StartEngine();
    } else if (controller_ && controller_->SystemTick() == TZelSystem::ModeExit) {
      quit_ = true;
      busy_ = false;
      window_->CloseWindow();
      return;
    }
  } catch (const EFatal& fatal) {
    busy_ = false;
    HandleFatal(fatal);
    return;
  }
  busy_ = false;
  done = false;
}

// An EFatal with empty text, such as the player declining to start, closes the window without a
// dialog.
void TForm1::HandleFatal(const EFatal& fatal) {
  if (!fatal.Text.empty()) services_->ShowMessage(fatal.Text, fatal.Caption);
  exitCode_ = fatal.ExitCode;
  quit_ = true;
  window_->CloseWindow();
}

void TForm1::Fail(const std::string& text, const std::string& caption) {
  throw EFatal(text, caption);
}

// The text and the caption both come from the message table; the caption's key is "OK".
void TForm1::FailWithKey(const char* key) {
  Fail(services_->Message(key), services_->Message("OK"));
}

void TForm1::StartEngine() {
  if (!services_->CpuHasMMX()) Fail(BuiltInMmxMissingText(), "OK");
  if (!services_->OpenDataPacks()) Fail(BuiltInDataMissingText(), "OK");
  services_->LoadPackMessageTable();
  if (!services_->LoadGameSetup()) Fail(BuiltInSetupMissingText(), "OK");
  // The game's data is known from here: what its first pictures need is made ready beside the
  // rest of the set-up.
  services_->StartPreparation();
  if (!services_->LoadSystemInfoDll()) FailWithKey("SystemInfoDLLERROR");
  services_->LoadUserConfigFile();

  TShellSettings settings = services_->ReadSettings();
  if (settings.ConfigForceWindowMode) services_->ForceWindowMode();
  if (!settings.ConfigStartupSkip && !services_->RunStartupDialog()) {
    services_->SaveUserConfigFile();
    throw EFatal("", "", 0);  // the player chose not to start: an ordinary end
  }
  services_->SaveUserConfigFile();
  settings = services_->ReadSettings();  // the dialog may have changed them
  services_->SetCrcCheck(settings.CrcCheck == 1);
  services_->InstallDamagedEntryHandler(this);

  int desktopWidth = 0;
  int desktopHeight = 0;
  window_->DesktopSize(desktopWidth, desktopHeight);
  services_->RecordDesktopSize(desktopWidth, desktopHeight);

  window_->SetClientSize(settings.ScreenWidth, settings.ScreenHeight);
  // This centres the window; for example, a 1920x1080 desktop and a 640x480 screen give (640,
  // 300).
  window_->MoveWindow((desktopWidth - settings.ScreenWidth) / 2,
                      (desktopHeight - settings.ScreenHeight) / 2);
  window_->RepaintWindow();
  // The black window stays at least 100 ms; the set-up below runs meanwhile instead of after.
  const auto repainted = std::chrono::steady_clock::now();

  std::string vorbisError;
  // 0 continues. 2 reports the library's own error text. 1 and any other value use the message
  // key.
  switch (services_->LoadVorbisDecoder(vorbisError)) {
    case 0: break;
    case 2: Fail(vorbisError, "OK"); break;
    default: FailWithKey("OggVorbisDLLERROR"); break;
  }
  if (!services_->LoadBRegExpDLL()) FailWithKey("BREGEXPDLLERROR");
  services_->LoadScriptReplaceDLL();  // optional

  services_->SetSurfaceMemory(settings.SurfaceMemory);
  if (!services_->InitializeDisplay(settings.ScreenWidth, settings.ScreenHeight,
                                    window_->FrameView()))
    FailWithKey("DirectDrawERROR");
  if (!services_->InitializeSound()) FailWithKey("DirectSoundERROR");

  displayHolder_ = services_->CreateDisplayHolder();
  controller_ = services_->CreateController();
  // The || stops InitSystem from being called on a null controller; both cases give the same
  // failure.
  if (!controller_ || !controller_->InitSystem(displayHolder_.get())) FailWithKey("EngineSetupERROR");

  services_->CreateTrayIcon(this);
  // trayCreated_ is set only here, so the tray is never updated or freed before it exists.
  trayCreated_ = true;
  services_->FinishPreparation();
  const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - repainted);
  // For example, 30 ms spent since the repaint gives a 70 ms sleep; at 100 ms or more there is no
  // sleep.
  if (waited.count() < 100) services_->Sleep(static_cast<int>(100 - waited.count()));
  window_->ShowWindow();
  // From this point, idle calls tick the controller instead of starting the engine.
  engineState_ = 1;
  controller_->StartGame();
}

void TForm1::ReportChecksumFailure(const std::string& entryName) {
  // Raised where the entry was read; the idle handler or the start-up call shows it and ends.
  throw EFatal(services_->Message("CRCCHECKERROR") + "%%%n" + entryName, services_->Message("OK"));
}

void TForm1::UpdateTrayMode() {
  // This does nothing until the tray icon exists; after that it passes on the current TaskTrayMode
  // on each idle call.
  if (trayCreated_) services_->UpdateTrayMode(services_->ReadSettings().TaskTrayMode);
}

bool TForm1::FormClose() {
  // A close already decided by quit_, or reached after teardown, is allowed without asking.
  if (quit_ || destroyed_) return true;
  // Nothing to ask or reset before the controller exists: close at once.
  if (!controller_) {
    quit_ = true;
    return true;
  }
  try {
    TShellSettings settings = services_->ReadSettings();
    // A close label means the request itself never closes the window: the label runs, or nothing
    // happens, and false is returned.
    if (!settings.FormCloseEventLabel.empty()) return RunCloseLabel(settings.FormCloseEventLabel);
    return ConfirmClose();
  } catch (const EFatal& fatal) {
    busy_ = false;
    HandleFatal(fatal);
    return true;
  }
}

bool TForm1::RunCloseLabel(const std::string& label) {
  // While the movie player state is 2, the close request is ignored and the label does not run.
  if (controller_->MoviePlayerState() == 2) return false;
  controller_->RunSystemLabel(label);
  return false;
}

// Result 0 resets the game, 1 quits, and any other result cancels. Input is reset in every case.
bool TForm1::ConfirmClose() {
  busy_ = true;
  int result = services_->AskCloseAction(services_->Message("APPCLOSE_Text"),
                                         services_->Message("APPCLOSE_Exit"),
                                         services_->Message("APPCLOSE_Reset"),
                                         services_->Message("APPCLOSE_Cancel"));
  busy_ = false;
  if (result == 0) controller_->ResetGame();
  controller_->ResetInput();
  if (result == 1) quit_ = true;
  return result == 1;
}

void TForm1::HandleMinimizeChange(int minimized) {
  // lastMinimized_ follows every change, but the labels run only once a controller exists and only
  // when the state actually changes.
  if (minimized != lastMinimized_ && controller_) RunMinimizeLabel(minimized);
  lastMinimized_ = static_cast<uint8_t>(minimized ? 1 : 0);
}

void TForm1::RunMinimizeLabel(int minimized) {
  TShellSettings settings = services_->ReadSettings();
  // With MinimizeSystemStop at 1, the controller is inactive while the window is minimised.
  if (settings.MinimizeSystemStop == 1) controller_->SetActive(minimized == 0);
  const std::string& label =
      minimized ? settings.FormMinimizeEnableEventLabel : settings.FormMinimizeDisableEventLabel;
  if (!label.empty()) controller_->RunSystemLabel(label);
}

// quit_ is set before the close request, so FormClose allows it without a dialog.
void TForm1::Exit1Click() {
  quit_ = true;
  window_->CloseWindow();
}

// The destructor also calls this, and destroyed_ makes any later call do nothing. The user config
// is saved only when both the holder and the controller were created. The controller is released
// before the display holder it was given in InitSystem.
void TForm1::FormDestroy() {
  if (destroyed_) return;
  destroyed_ = true;
  if (controller_ && displayHolder_) services_->SaveUserConfigFile();
  if (controller_) controller_->DeleteBackupSave();
  controller_.reset();
  displayHolder_.reset();
  if (trayCreated_) services_->FreeTrayIcon();
  trayCreated_ = false;
  services_->FreeLibraries();
  services_->CloseDataPacks();
  services_->FreeClipboardLock();
}

}  // namespace zel
