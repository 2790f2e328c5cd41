#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "base/Fatal.h"

namespace zel {

class TDirectXPack;
class TDisplay;
class TFrameView;
class TStream;
class TZelSystem;

// What the main window's logic asks of the real window (a Qt form, or a fake in tests).
class IMainWindow {
 public:
  virtual ~IMainWindow() = default;
  // A close request, answered through TForm1::FormClose.
  virtual void CloseWindow() = 0;
  virtual void ShowWindow() = 0;
  virtual void SetClientSize(int width, int height) = 0;
  virtual void MoveWindow(int left, int top) = 0;
  virtual void RepaintWindow() = 0;
  virtual void DesktopSize(int& width, int& height) const = 0;
  virtual TFrameView* FrameView() = 0;
};

// The settings the shell reads, gathered from the settings record when asked.
struct TShellSettings {
  bool ConfigForceWindowMode = false;
  bool ConfigStartupSkip = true;
  int ScreenWidth = 640;
  int ScreenHeight = 480;
  int CrcCheck = 0;       // setting slot 23
  int SurfaceMemory = 0;  // setting slot 24
  int TaskTrayMode = 0;   // setting slot 25
  int MinimizeSystemStop = 0;
  std::string FormCloseEventLabel;
  std::string FormMinimizeEnableEventLabel;
  std::string FormMinimizeDisableEventLabel;
};

// The calls the start-up sequence, the close request and the shutdown make into the rest of
// the engine. Each is virtual so that tests can make any step fail; the engine's own set is
// TEngineServices (Form1Services.h).
class TShellServices {
 public:
  virtual ~TShellServices() = default;

  // Dialogs (results 1, 0, -1 as the dialogs give them).
  virtual void ShowMessage(const std::string& text, const std::string& caption) = 0;
  virtual int AskCloseAction(const std::string& text, const std::string& exitCaption,
                             const std::string& resetCaption,
                             const std::string& cancelCaption) = 0;
  virtual std::string Message(const std::string& key) = 0;

  // Window creation.
  virtual void InstallDamagedEntryHandler(class TForm1* form) = 0;
  virtual void CreateClipboardLock() = 0;
  virtual void SeedRandom() = 0;
  virtual bool EnterEngineFolder() = 0;
  virtual void LoadDiskMessageTable() = 0;

  // The start-up sequence, in order.
  virtual bool CpuHasMMX() = 0;
  virtual bool OpenDataPacks() = 0;
  virtual void LoadPackMessageTable() = 0;
  virtual bool LoadGameSetup() = 0;
  virtual bool LoadSystemInfoDll() = 0;
  virtual void LoadUserConfigFile() = 0;
  virtual TShellSettings ReadSettings() = 0;
  virtual void ForceWindowMode() = 0;
  // True when the player confirmed the start-up settings dialog.
  virtual bool RunStartupDialog() = 0;
  virtual void SaveUserConfigFile() = 0;
  virtual void SetCrcCheck(bool on) = 0;
  virtual void RecordDesktopSize(int width, int height) = 0;
  virtual void Sleep(int milliseconds) = 0;
  // Starts, on a worker, what the game's first pictures would otherwise wait for (finding the
  // system fonts, binding the media library when the game has films); FinishPreparation waits
  // for it. The defaults do nothing.
  virtual void StartPreparation() {}
  virtual void FinishPreparation() {}
  // 0 loaded; 1 an entry is missing; 2 the library cannot be loaded at all (text set).
  virtual int LoadVorbisDecoder(std::string& errorText) = 0;
  virtual bool LoadBRegExpDLL() = 0;
  virtual void LoadScriptReplaceDLL() = 0;
  virtual void SetSurfaceMemory(int mode) = 0;
  virtual bool InitializeDisplay(int width, int height, TFrameView* view) = 0;
  virtual bool InitializeSound() = 0;
  virtual std::unique_ptr<TDirectXPack> CreateDisplayHolder() = 0;
  virtual std::unique_ptr<TZelSystem> CreateController() = 0;
  virtual void CreateTrayIcon(class TForm1* form) = 0;
  virtual void UpdateTrayMode(int mode) = 0;

  // Shutdown.
  virtual void FreeTrayIcon() = 0;
  virtual void FreeLibraries() = 0;
  virtual void CloseDataPacks() = 0;
  virtual void FreeClipboardLock() = 0;
};

// The main window's logic: start-up sequence on the first idle call, one controller tick per
// later idle call, the close request, minimise changes and the shutdown order.
class TForm1 {
 public:
  TForm1(IMainWindow* window, TShellServices* services);
  ~TForm1();
  TForm1(const TForm1&) = delete;
  TForm1& operator=(const TForm1&) = delete;

  void FormCreate();
  void FormDestroy();
  // True when the window may close.
  bool FormClose();
  void ApplicationIdle(bool& done);
  void HandleMinimizeChange(int minimized);
  void ReportChecksumFailure(const std::string& entryName);
  void Exit1Click();
  // The window has been shown; the idle handler runs only while this is set. This is the
  // engine's own flag, not the toolkit's visibility, so hiding to the tray keeps the game going.
  void SetWindowShowing(bool showing) { windowShowing_ = showing; }

  // Swallowed virtual keys: F10, Alt, both Windows keys, Applications.
  static bool IsSwallowedKey(int virtualKey);

  int EngineState() const { return engineState_; }
  bool QuitFlag() const { return quit_; }
  bool Busy() const { return busy_; }
  int ExitCode() const { return exitCode_; }
  TZelSystem* Controller() const { return controller_.get(); }

 private:
  void StartEngine();
  void Fail(const std::string& text, const std::string& caption);
  void FailWithKey(const char* key);
  void HandleFatal(const EFatal& fatal);
  void UpdateTrayMode();
  bool RunCloseLabel(const std::string& label);
  bool ConfirmClose();
  void RunMinimizeLabel(int minimized);

  IMainWindow* window_;
  TShellServices* services_;

  uint8_t lastMinimized_ = 0;
  bool trayCreated_ = false;
  int32_t engineState_ = 0;
  bool busy_ = false;
  std::unique_ptr<TDirectXPack> displayHolder_;
  std::unique_ptr<TZelSystem> controller_;
  bool quit_ = false;
  bool windowShowing_ = false;
  bool destroyed_ = false;
  int exitCode_ = 0;
};

// The three texts built into the start-up sequence, in the edition's encoding.
const char* BuiltInMmxMissingText();
const char* BuiltInDataMissingText();
const char* BuiltInSetupMissingText();

}  // namespace zel
