#pragma once

// One script interpreter ("thread", though it runs on the main window's thread): dispatch of
// command lines, flow and block commands, general commands, the frame step and event labels.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/StringList.h"
#include "engine/scene/AutoClickTimer.h"
#include "engine/script/ScriptServices.h"
#include "engine/script/ScriptStatus.h"
#include "engine/script/ScriptThread.h"
#include "engine/script/ZelCalculation.h"

class QWidget;

namespace zel {

class TZelReader;
class TZelPath;
class TZelObjectManager;
class TZelObjectDataCustom;
class TZelObjectFactory;
class TScriptObjectLibraries;
class TARGB8888CellDraw;
class TZelGraphic;
class TImageLib;
class TLabelLog;
class TSound;
class TInput;
class TZelLogData;
class TZelSystemKey;
class TCamera;
class TZelTextDialog;
class TZelFlashLib;
class TARGB8888;
class TZelDirectShowPlayer;

// Packs a command name of at most four characters, first in the lowest byte.
constexpr int32_t PackCommand(std::string_view name) {
  uint32_t key = 0;
  for (size_t i = 0; i < name.size(); ++i)
    key |= static_cast<uint32_t>(static_cast<uint8_t>(name[i])) << (8 * i);
  return static_cast<int32_t>(key);
}

// Wait kinds of a routine.
enum : uint8_t {
  wkNone = 0,
  wkPlay = 1,
  wkStop = 2,
  wkWait = 3,
  wkClick = 4,
  wkTime = 5,
  wkSoundTime = 6,
  wkMessage = 7,
  wkMessagePage = 8,
  wkButton = 9,
  wkWave = 10,
};

enum : uint8_t { pmNormal = 0, pmView = 1, pmAuto = 2, pmSkip = 3, pmReadSkip = 4 };

// Lock bits of LockMask.
enum : int32_t {
  lkScreen = 1, lkSave = 2, lkLoad = 4, lkConfig = 8, lkLog = 16, lkView = 32, lkAuto = 64,
  lkSkip = 128, lkJump = 256, lkMenu = 512, lkReset = 1024, lkMinimize = 2048,
};

// The KeyAction code of an action word (0 for an unknown word).
int32_t KeyActionCode(std::string_view word);

// What a script's font dialog is opened with; texts in the edition's encoding.
struct TFontDialogCall {
  std::string Title;  // never empty: the caller puts the application title in
  std::string OkCaption, CancelCaption;  // empty keeps the dialog's own
  int32_t Slot = 0;
  std::string SampleText;
  int32_t CellWidth = 0, CellHeight = 0;
  uint32_t TextColour = 0x1000000, BackgroundColour = 0x888888;
};

class TZelScript {
 public:
  explicit TZelScript(std::string threadName);
  ~TZelScript();
  TZelScript(const TZelScript&) = delete;
  TZelScript& operator=(const TZelScript&) = delete;

  // Makes the call stack, reader, paths and calculator and resets the thread. The services
  // (not owned) may be null: an empty scene then answers. The parent shares its system table.
  void SetupCore(TScriptServices* services, TZelScript* parent);

  // What the engine hands a thread at set-up; every part is shared, none owned, any may be null.
  struct TSetupParts {
    TSound* Sound = nullptr;
    TInput* Input = nullptr;
    TLabelLog* ReadLog = nullptr;
    TLabelLog* ValueLogData = nullptr;
    TZelLogData* Backlog = nullptr;
    const TScriptObjectLibraries* Libraries = nullptr;
    // The window the scripts' dialogs belong to.
    QWidget* DialogOwner = nullptr;
    // Colours the owner form (a 0x02BBGGRR colour) at the start of each step.
    std::function<void(uint32_t colour)> ColourForm;
    TZelFlashLib* Flash = nullptr;
    TZelDirectShowPlayer* MoviePlayer = nullptr;
    // Makes, shows modally and frees the font settings dialog; true when closed with OK.
    std::function<bool(const TFontDialogCall&)> FontDialog;
  };
  // Wires the thread to the engine: its object manager, factory and compositor of the game
  // screen, then SetupCore with services over the object manager. False only when "SaveData\"
  // is missing and cannot be made.
  bool SetupScript(const TSetupParts& parts, TZelScript* parent);

  // ---- Identity
  std::string ThreadName;
  uint8_t SetUp = 0;
  TZelScript* Parent = nullptr;

  // ---- Clocks
  int32_t PendingTime = 0;
  int32_t LastElapsed = 0;
  int32_t ExtraTime = 0;
  int32_t HoldFrames = 0;
  int32_t DiscardNextTime = 0;
  int32_t ClickFrames = 0;

  std::function<void()> ApplyConfigHook;

  // ---- Shared parts (set by SetupScript)
  TSetupParts Shared;

  // ---- Owned parts
  std::unique_ptr<TZelObjectManager> ObjectManager;
  std::unique_ptr<TZelObjectFactory> Factory;
  // The screen manager with the compositor of the game screen the thread draws into.
  std::unique_ptr<TZelGraphic> Screen;
  TARGB8888CellDraw* Compositor = nullptr;
  // The mouse cursor images the "csr" and "scsr" objects address.
  std::unique_ptr<TImageLib> CursorImage;
  std::unique_ptr<TImageLib> SystemCursorImage;
  std::unique_ptr<TScriptThread> CallStack;
  std::unique_ptr<TZelReader> Reader;
  std::unique_ptr<TZelPath> Paths;
  // The thread's key bindings, polled from the input each frame.
  std::unique_ptr<TZelSystemKey> SystemKeys;
  std::unique_ptr<TZelCalculation> Calculator;
  // The view onto the thread's objects: moved by "cam", advanced with the objects.
  std::unique_ptr<TCamera> Camera;
  // The text-input dialog of "dlg"; its settings are saved with the game.
  std::unique_ptr<TZelTextDialog> TextDialog;
  TScriptServices* Services = nullptr;

  std::string FrameLabel;
  // The game's version text ("\\v"); not saved with the game.
  std::string GameVersionText;
  // A motion the controller leaves for the system-cursor image; played at the next update.
  std::string PendingCursorMotion;
  uint8_t SystemRequest = 0;
  std::string RequestText;
  ScriptStatusBlock Status;
  uint8_t ReadLogOff = 0;
  ValueLogBlock ValueLog;

  // ---- Interpreter core
  static int32_t CommandKey(std::string_view name);
  bool ExecuteLine(std::string_view line);
  void ExecuteCommands(std::string_view text);
  void StepFrame(int32_t elapsed, uint8_t inputEnabled, uint8_t runLines);
  void ResetScript();
  void DiscardFrameTime() { DiscardNextTime = 2; }
  // Moves the objects on by ms without the script's clocks (the frames drawn under a modal
  // dialog, while the script waits).
  void AdvanceObjects(int32_t ms) {
    if (ms > 0) UpdateObjects(ms);
  }
  void CancelPlayMode(uint8_t force);
  uint8_t PollSystemKey(int32_t& value);
  void Click(int32_t x, int32_t y, uint8_t automatic);
  // The built-in variables: the built-in objects (when there is an object manager), the
  // results, the constants and the file variables. User variables and objects go.
  void DeclareSystemVariables();

  // ---- Objects (the calculator's callbacks)
  std::unique_ptr<TZelObjectDataCustom> CreateObjectByTag(std::string_view tag,
                                                          std::string_view name);
  // An object the manager refuses is freed and the result is false.
  bool CreateObject(std::string_view tag, std::string_view name);
  bool FreeObject(std::string_view name);
  bool SaveObject(TStream* stream, std::string_view name);
  bool CreateAndLoadObject(TStream* stream, std::string_view tag, std::string_view name);
  // Draws the thread's objects into its compositor and renders the frame; before draws below
  // them (a backdrop).
  void Redraw(bool interlace, bool overlay, int32_t depthLimit,
              const std::function<void(TARGB8888CellDraw&)>& before = {});
  // The same through a camera of its own (offset in pixels, zoom 1.0 = 100 %, angle in turns);
  // all of offset and zoom 0 means the thread's own camera.
  void DrawScene(bool interlace, bool overlay, int32_t depthLimit, int32_t cameraX,
                 int32_t cameraY, float zoomX, float zoomY, float angle);

  // ---- Logs
  // The reader's label-line callback: the read-text log, and the end of read-skip at the first
  // line not read before.
  void OnLabelLine(const std::string& key, int32_t line);
  // The paths' found-file callback: counts an opened file in the value log.
  void CountFileUse(const std::string& name);

  // ---- Call stack and flow
  TScriptRoutine* CurrentRoutine() const { return CallStack->CurrentRoutine(); }
  // Routine level of the current routine (call depth - 1).
  int32_t Level() const { return CallStack->Count() - 1; }
  bool BlockCommands(int32_t key, const TStringList& args);
  bool FlowCommands(int32_t key, const TStringList& args);
  bool LabelLine(std::string_view line);
  std::string ExpandLabel(std::string_view text);
  void UpdateSelfFileVariables();
  // Calls a label as a subroutine, as "\sub" does; false (nothing pushed) when the label cannot
  // be opened. With evaluate the params are argument texts evaluated as "\sub" evaluates them;
  // otherwise they are the parameter values themselves (never parsed as script).
  bool CallSubroutine(std::string_view label, const std::string& file,
                      const std::vector<std::string>& params, bool evaluate);
  // Goes to a label of a file as "\go" does, with the label taken as written and the file name
  // as given (never parsed as script text); a failure is reported as "\go" reports it.
  bool GoToLabel(std::string_view label, std::string_view file);
  // Jumps to a label of the loaded script as "\jmp" does, reporting a missing label as it does.
  bool JumpInRoutine(std::string_view label);
  // Returns as "\ret" with a label does: to the caller of the routine recorded under the label.
  bool ReturnToLabel(std::string_view label);

  // ---- General commands and shared operations
  bool GeneralCommands(int32_t key, const TStringList& args);
  void HoldLines(int32_t frames);
  bool Evaluate(std::string_view text, TReturnValue& value);
  void SetResultInt(std::string_view name, int32_t index, int32_t value);
  void SetResultStr(std::string_view name, int32_t index, std::string_view value);
  void SetResultObj(std::string_view name, int32_t index, std::string_view value);
  void ClearResults();
  std::string ExpandText(std::string_view text);
  // Argument index of a split line evaluated as a value: its text or integer part.
  std::string TextArg(const TStringList& args, int index);
  int32_t IntArg(const TStringList& args, int index);
  // The thread whose objects, variables and paths the object commands address.
  TZelScript& Target() { return (Status.UseParentObjects != 0 && Parent) ? *Parent : *this; }

  // ---- Permission tests of the system menu and the controller
  bool CanView() const { return (Status.LockMask & lkView) == 0; }
  bool CanAuto() const { return (Status.LockMask & lkAuto) == 0; }
  // Not while the current routine waits for a button.
  bool CanSkip();
  bool CanReadSkip() { return CanSkip() && IsPositionRead(); }
  bool CanSceneSkip() const {
    return (Status.LockMask & lkJump) == 0 && Status.SceneSkipEnabled != 0;
  }
  // The read-text log holds the current line of the current (not quiet) label; under a quiet
  // label, the line of the first routine from the top called from a label that is not quiet.
  bool IsPositionRead();

  // ---- System commands, system buttons and save files
  bool SystemCommands(int32_t key, const TStringList& args);
  // A click taken by a system button: true when one took it and its word is an action.
  bool SystemButtonClick(int32_t x, int32_t y);
  void RefreshSystemButtons();
  // Save names resolve inside "SaveData\" only; "" for a name that would leave it.
  static std::string SaveFilePath(std::string_view name);
  bool SaveFileExists(std::string_view name);
  bool DeleteSaveFile(std::string_view name);
  bool SelectSaveAvailable(bool force);

  // ---- Saved games and the system data file
  bool SaveGameState(std::string_view name, bool compress);
  bool LoadGameState(std::string_view name);
  bool SaveSystemData(std::string_view name);
  bool LoadSystemData(std::string_view name);
  // The thread's screen scaled to width x height; none for a size below 1.
  std::unique_ptr<TARGB8888> CaptureScreen(int32_t width, int32_t height);
  // The save payload of the thread's whole state, and applying one; a payload that does not
  // parse whole leaves the thread as it was and gives false.
  bool WriteGameState(TStream& stream);
  bool ReadGameState(TStream& stream);
  // GameThread's set-up: "SystemData.dat", else its ".bak"; from now on the file is written.
  void ReadSystemDataAtSetup();
  // The "dat" and "sdat" families.
  bool SaveDataCommands(int32_t key, const TStringList& args);
  bool SystemDataCommands(int32_t key, const TStringList& args);

  // ---- Scene return
  bool CanSceneReturn();
  // Returns to the routine recorded under SceneLabel; the label from a save is used as a
  // label, never spliced into a command text.
  bool SceneReturn();

  // ---- Event labels
  void RunEventLabel(std::string_view first, std::string_view second, std::string_view parameter);
  void CallLabelNested(std::string_view label, std::string_view parameter);
  // The path of a shell special folder id (at most 262 bytes), "" for an unknown id.
  static std::string SpecialFolderPath(int32_t folderId);

  // The line budget of one nested call.
  static constexpr int32_t kNestedLineLimit = 10001;

 private:
  void AppendPositionLines();
  // Runs one trimmed command line through the command families and the scope objects.
  void DispatchLine(const std::string& text);
  // A stack loaded from a damaged save may be empty: keep one routine to run in.
  void EnsureRoutine();
  void UpdateObjects(int32_t ms);
  void DeliverMouse();
  void ServeWait(TScriptRoutine* routine);
  // While the routine waits, the picture files the next lines name are handed to the picture
  // read-ahead, one a frame, so that the frame that reaches a line finds them decoded.
  void ReadPicturesAhead();
  bool ReturnToLevel(int32_t level, std::string_view label);
  // The call stack back to its first routine holding only its first block.
  void KeepBaseRoutine();
  bool ResolveJumpFile(const std::string& argument, std::string& file);
  bool OpenTarget(const TStringList& args);
  void RecordPosition(TScriptBlockBase& block);
  bool EvaluateCondition(std::string_view text, TReturnValue& value);
  void DeleteLocalsAbove(int32_t level);

  bool WriteSystemDataFile(const std::string& path);
  bool systemDataReady_ = false;
  // The save folder of the set-up, where the system data is written at the end.
  std::string systemDataFolder_;
  bool keepDamagedSystemData_ = false;
  int32_t selectSaveCalls_ = 0;
  bool selectSaveCached_ = false;
  TScriptServices defaultServices_;
  std::unique_ptr<TScriptServices> objectServices_;
  int32_t writtenCount_ = 0;  // fields written in the line being run
  // The camera of the scene being drawn when it is not the thread's own.
  std::array<float, 5> sceneCamera_{};
  bool hasSceneCamera_ = false;
  // Where the read-ahead last looked, and the names it found there still to hand over.
  int32_t readAheadLine_ = -1;
  const void* readAheadLines_ = nullptr;
  std::vector<std::string> readAheadNames_;
};

}  // namespace zel
