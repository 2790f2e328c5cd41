#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QWidget;

namespace zel {

class IConfigDialog;
class TARGB8888;
class TMemoryStream;
class TConfigSettings;
class TDirectXPack;
class TDisplay;
class TInput;
class TInputWindow;
class TSound;
class TSoundDevice;
class TLabelLog;
class TZelLog;
class TZelLogData;
class TZelMenu;
class TZelFileselect;
class TZelScript;
class TZelDLLCustomObject;
class TZelFlashLib;
class TARGB8888CellDraw;
class TZelDirectShowPlayer;
class TMemoryStream;
class TVideoWindow;

// The controller's clock: milliseconds of one monotonic source, and a wait until that source
// reaches a given millisecond. Tests hand in a fake; the engine uses the monotonic clock.
struct TSystemClock {
  std::function<int64_t()> Now;
  std::function<void(int64_t dueMs)> SleepUntil;
  static TSystemClock Steady();
};

// A "$$$" name of the game file layer taken apart: what it asks for and its fields, with the
// defaults of the fields that are missing or not numbers.
struct TVirtualName {
  enum TKind { vnNone, vnPlain, vnDepth, vnCamera, vnSaveImage, vnFileImport };
  TKind Kind = vnNone;
  bool SystemThread = false;
  bool Overlay = true;
  int32_t Depth = 0xFFFF;
  int32_t X = 0, Y = 0, ZoomX = 100, ZoomY = 100, Angle = 0;
  std::string File;  // the save file or the outside path
};
TVirtualName ParseVirtualName(const std::string& name);

// The game system controller: one tick per frame. The main window creates it, sets it up,
// ticks it from the idle handler and frees it. The operations the shell calls are virtual so
// the shell can be tested against a fake controller.
class TZelSystem {
 public:
  explicit TZelSystem(TSystemClock clock = TSystemClock::Steady());
  virtual ~TZelSystem();
  TZelSystem(const TZelSystem&) = delete;
  TZelSystem& operator=(const TZelSystem&) = delete;

  // SystemMode values.
  enum : uint8_t {
    smIdle = 0,
    smExitConfirm = 1,
    smExit = 2,
    smResetConfirm = 4,
    smGame = 5,
    smSystem = 6,
    smMenu = 7,
    smLog = 8,
    smSave = 9,
    smLoad = 10,
    smConfig = 11,
  };
  static constexpr int ModeExit = smExit;
  // DebugState after a script error: the game is halted until a reset.
  static constexpr uint8_t kScriptError = 3;

  // False when a script thread cannot be set up.
  virtual bool InitSystem(TDirectXPack* holder);
  // GameThread is placed at "@@top" in "StartUp.s"; its first line runs on the next tick.
  virtual void StartGame();
  // One frame; returns the controller's mode after it (ModeExit ends the program), or 0 when
  // the tick returned early.
  virtual int SystemTick();
  // Back to a fresh game at "@@reset" in "startup.s".
  virtual void ResetGame();
  // The same at the label in the file; either empty means "@@reset" in "startup.s".
  void ResetGame(const std::string& label, const std::string& file);
  // Starts the label of "SysStartUp.s" on SystemThread.
  virtual void RunSystemLabel(const std::string& label);
  virtual void SetActive(bool active);
  virtual void Repaint();
  // The input state of the game window is forgotten (after a dialog took the input).
  virtual void ResetInput();
  // The movie player's state (2 = playing).
  virtual int MoviePlayerState() const;
  // Deletes "BackUpSaveData.svd" from the save folder.
  virtual void DeleteBackupSave();
  // The Flash player's command event: the current thread's label "@@!" + command, else
  // "@@" + command, runs with the arguments as its parameter.
  void FlashCommand(const std::string& command, const std::string& arguments);

  void Present(bool full);
  void SetMode(uint8_t mode, int32_t argument = 0);
  // SystemThread while the system script runs (mode 6), else GameThread.
  TZelScript* CurrentScript() const;
  void UpdateInput();
  void ApplyConfig();

  // The frame period in ms for the current settings and debug state.
  int32_t FramePeriod() const;
  // Waits until the frame is due; the elapsed time since the last frame, 1..5000 ms.
  int64_t PaceFrame(int64_t period);
  // The caption template with "%%%fps", "%%%limit" and "%%%cpu" replaced in any letter case.
  static std::string FormatCaption(const std::string& pattern, int32_t elapsed, int32_t fpsLimit,
                                   uint32_t busyTime, int32_t period);
  // The script-error screen over a copy of the frame: a dark box, the heading at (20, 100)
  // and the first 21 error lines from y = 150 at 12-pixel spacing.
  // Draws the error box into the picture and hands each text line, with its place, to the
  // text drawer (the window canvas, written with the system font).
  using TCanvasText = std::function<void(int32_t x, int32_t y, const std::string& text)>;
  static void DrawErrorScreen(TARGB8888& target, const std::vector<std::string>& lines,
                              const TCanvasText& drawText);

  // ---- Hooks of the game file layer and the display-mode holder.
  bool VirtualFileExists(const std::string& name);
  std::unique_ptr<TMemoryStream> VirtualFileOpen(const std::string& name);
  void SaveMediaState();
  void RestoreMediaState();
  // The players' states held across a display-mode change; none at other times.
  std::unique_ptr<TMemoryStream> MovieStateStream;
  std::unique_ptr<TMemoryStream> FlashStateStream;

  // Steps of the modes.
  void RunGameThread(int32_t elapsed);
  void EndSystemThread();

  // ---- Hooks of the main window (any may be unset).
  std::function<void(const std::string& caption)> OnCaption;
  std::function<bool()> IsFormActive;
  // Sets the main window's colour (0x02BBGGRR); called only when the colour changes.
  std::function<void(uint32_t colour)> OnFormColour;
  QWidget* MainForm = nullptr;
  // The sound output and the game window's keyboard and mouse (either may be null: silence,
  // no input).
  TSoundDevice* SoundDevice = nullptr;
  TInputWindow* InputWindow = nullptr;
  // Makes the configuration dialog when it is first needed (unset: mode 11 shows nothing).
  std::function<std::unique_ptr<IConfigDialog>(TZelSystem&)> MakeConfigDialog;
  // Makes the window a film shows in (unset: films play without pictures).
  std::function<std::unique_ptr<TVideoWindow>()> MakeVideoWindow;

  // ---- State
  bool Running = false;
  bool Active = false;
  uint32_t FrameCounter = 0;
  uint8_t SystemMode = smIdle;
  uint8_t DebugState = 0;
  uint32_t ModeFrame = 0;
  int32_t ModeArgument = 0;
  int64_t LastFrameTime = 0;
  uint32_t CaptionTimer = 0;
  uint32_t BusyTime = 0;
  TSystemClock Clock;

  TDirectXPack* Holder = nullptr;
  std::unique_ptr<TZelLogData> LogData;
  std::unique_ptr<TLabelLog> ReadLog;
  std::unique_ptr<TLabelLog> ValueLogData;
  std::unique_ptr<TSound> Sound;
  std::unique_ptr<TInput> Input;
  // The script-object libraries; loaded before the threads and freed after them.
  std::unique_ptr<TZelDLLCustomObject> ObjectLibraries;
  // The one Flash player; both threads reach it.
  std::unique_ptr<TZelFlashLib> Flash;
  std::unique_ptr<TZelDirectShowPlayer> MoviePlayer;
  std::unique_ptr<TZelScript> GameThread;
  std::unique_ptr<TZelScript> SystemThread;
  std::unique_ptr<TZelMenu> Menu;
  std::unique_ptr<TZelLog> Log;
  std::unique_ptr<TZelFileselect> FileSelect;
  std::unique_ptr<TConfigSettings> Config;
  std::unique_ptr<IConfigDialog> ConfigDialog;  // made by ConfigurationDialog()
  // The configuration dialog, made on the first call after set-up: a game that never opens it
  // never lays out its pages (nor loads the fonts their captions need). Null without a maker.
  IConfigDialog* ConfigurationDialog();
  // The last script-error screen drawn (empty before the first).
  std::unique_ptr<TARGB8888> ErrorImage;

 protected:
  void ErrorScreen();
  // Installed once both threads exist; removed before anything is freed.
  void InstallHooks();
  void RemoveHooks();
  void RedrawScene(TZelScript& thread);
  void RunExitConfirmMode();
  void RunExitMode();
  void RunResetConfirmMode();
  void RunConfigMode();
  // After a dialog that may change the font settings: the pages on screen are typed again when
  // they changed, so the new face or style shows at once.
  void RedrawPagesIfFontsChanged(const std::string& fontsBefore);
  // Shows a modal dialog of the controller while the game keeps drawing under it: its objects
  // move on (the click-wait mark, text being typed, the settings being tried) while its script
  // waits and takes no input.
  void RunModal(const std::function<void()>& show);
  void DrawUnderDialog();
  // The shared start of a screen mode; false when the screen's label ran instead.
  template <class Screen>
  bool ScreenFrame(Screen* screen, const char* label);
  void RunMenuMode(int32_t elapsed);
  void RunLogMode(int32_t elapsed);
  // Modes 9 and 10: the save and load screen.
  void RunFileMode(bool forLoading, int32_t elapsed);
  void RunRequestLabel(TZelScript& thread, uint8_t mode, int32_t argument);
  void TogglePlayMode(uint8_t code);
  void QuickSave();
  void QuickLoad();
  void SelectLoad();
  void Minimize();
  // GameThread saved into the file of the save folder, the motion played on success; a failure
  // shows the message table's "WriteSaveFileError".
  bool SaveGameWithMotion(const std::string& name, const char* motion);
  bool LoadGameWithMotion(const std::string& name, const char* motion);
  void SceneReturn();
  bool FormActive() const { return !IsFormActive || IsFormActive(); }
  void Offsets(int32_t& x, int32_t& y) const;
  // The film over the scene, and the pointer handed to it.
  void DrawFlash(TARGB8888CellDraw& compositor);
  void FlashPointer();

  TDisplay* display_ = nullptr;
  uint32_t formColour_ = 0;
  bool hooksInstalled_ = false;
};

}  // namespace zel
