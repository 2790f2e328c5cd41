/*
 * Runs one script thread: it turns script lines into commands, steps the thread once per frame and
 * answers clicks, waits, scene returns and resets. SetupCore has to run first, because every other
 * path uses the call stack, reader, path resolver and calculator it creates. Each frame, StepFrame
 * polls bound keys, turns them into clicks or system requests, advances play time and the current
 * routine's wait timers, and runs the frame event labels. It then runs lines until a wait, an
 * error or the line limit stops it, and reads pictures ahead. The current routine's WaitKind,
 * WaitTime and WaitTime2 are shared by StepFrame, ServeWait and Click, which end waits and pass
 * leftover time on through ExtraTime. Everything outside the thread is reached through
 * TScriptServices.
 */
#include "engine/script/ZelScriptLib.h"
#include "engine/script/ZelSystemKey.h"

#include <algorithm>
#include <climits>

#include "base/Fatal.h"
#include "base/Numbers.h"
#include "base/TextRoutines.h"
#include "engine/raster/ARGB8888CellDrawLib.h"
#include "engine/raster/ARGB8888Manager.h"
#include "engine/raster/PictureReadAhead.h"
#include "engine/scene/ZelCameraLib.h"
#include "engine/scene/ZelGraphicLib.h"
#include "engine/script/LabelLog.h"
#include "engine/script/ZelObjectFactory.h"
#include "engine/script/ZelObjectManager.h"
#include "engine/script/ZelPath.h"
#include "engine/script/ZelReaderLib.h"
#include "engine/shell/ErrorLog.h"
#include "engine/shell/GameFiles.h"
#include "engine/shell/SystemData.h"
#include "engine/shell/ZelTextDialog.h"
#include "platform/DiskNames.h"

namespace zel {

namespace {
// A clock counted down by t, never below 0; scripts and saves may hold any 32-bit values.
int32_t CountDown(int32_t value, int32_t t) {
  // The difference is taken in 64 bits so that large or negative inputs cannot overflow. For
  // example, 100 and 30 give 70, 5 and 10 give 0, and INT32_MAX with t = -1 is capped back to
  // INT32_MAX.
  const int64_t left = int64_t(value) - t;
  return left <= 0 ? 0 : static_cast<int32_t>(std::min<int64_t>(left, INT32_MAX));
}
}  // namespace

namespace {

// "未定義のオブジェクト：" (undefined object)
constexpr char kUnknownObject[] =
    "\x96\xa2\x92\xe8\x8b`\x82\xcc\x83I\x83u\x83W\x83""F\x83N\x83g\x81""F";
// "未定義の命令：" (undefined command)
constexpr char kUnknownCommand[] = "\x96\xa2\x92\xe8\x8b`\x82\xcc\x96\xbd\x97\xdf\x81""F";
// "オブジェクトが指定されていません。\scpで指定してください。" (no object selected; use \scp)
constexpr char kNoScope[] =
    "\x83I\x83u\x83W\x83""F\x83N\x83g\x82\xaa\x8ew\x92\xe8\x82\xb3\x82\xea\x82\xc4\x82\xa2\x82"
    "\xdc\x82\xb9\x82\xf1\x81""B\\scp\x82\xc5\x8ew\x92\xe8\x82\xb5\x82\xc4\x82\xad\x82\xbe\x82"
    "\xb3\x82\xa2\x81""B";
// "[スレッド名]:" (thread name)
constexpr char kThreadLine[] = "[\x83X\x83\x8c\x83""b\x83h\x96\xbc]:";
// "[ファイル上の位置]:" (position in the file)
constexpr char kFileLine[] = "[\x83t\x83@\x83""C\x83\x8b\x8f\xe3\x82\xcc\x88\xca\x92u]:";
// "[現在の詳細な位置]:" (detailed current position)
constexpr char kDetailLine[] = "[\x8c\xbb\x8d\xdd\x82\xcc\x8f\xda\x8d\xd7\x82\xc8\x88\xca\x92u]:";
// "命令の実行中にエラーが発生しました:" (an error occurred while running the command)
constexpr char kLineFailed[] =
    "\x96\xbd\x97\xdf\x82\xcc\x8e\xc0\x8d\x73\x92\x86\x82\xc9\x83\x47\x83\x89\x81\x5b\x82\xaa\x94"
    "\xad\x90\xb6\x82\xb5\x82\xdc\x82\xb5\x82\xbd\x3a";
// "行" (line)
constexpr char kLineWord[] = "\x8ds";

// Both coordinates equal to kKeyboardClick mark a click made by a key or by auto or skip mode.
// Click then leaves out the hit test against system buttons.
bool IsKeyboardClick(int32_t x, int32_t y) { return x == kKeyboardClick && y == kKeyboardClick; }

}  // namespace


// Returns the action code for a bound key word, or 0 for any unknown word, and callers treat 0 as
// no action. Codes 22 and 23 have no word. These codes must stay in step with the request table in
// StepFrame.
int32_t KeyActionCode(std::string_view word) {
  static const struct {
    const char* word;
    int32_t code;
  } kWords[] = {
      {"click", 1},          {"keyclick", 2},        {"skipclick", 3},        {"menu", 4},
      {"log", 5},            {"screen", 6},          {"reset", 7},            {"exit", 8},
      {"load", 9},           {"save", 10},           {"view", 11},            {"config", 12},
      {"minimize", 13},      {"auto", 14},           {"skip", 15},            {"logskip", 16},
      {"sceneskipload", 17}, {"sceneskipnoload", 18}, {"quicksave", 19},      {"quickload", 20},
      {"selectload", 21},    {"scenereturn", 24},    {"selectleft", 25},      {"selectright", 26},
      {"selectup", 27},      {"selectdown", 28},     {"selecttabnext", 29},   {"selecttabprev", 30},
      {"selecttab100next", 31}, {"selecttab100prev", 32}, {"custom", 33},
  };
  // The lookup compares against the normalized form, so the table words must already be in that
  // form. The search is linear, and the first match wins.
  std::string name = NormalizeName(word);
  for (auto& w : kWords)
    if (name == w.word) return w.code;
  return 0;
}

TZelScript::TZelScript(std::string threadName) : ThreadName(std::move(threadName)) {}

// Only a root thread, one without a Parent, writes SystemData.dat. It also needs a calculator,
// system data marked ready and an existing folder. The error_code keeps is_directory from throwing
// inside the destructor.
TZelScript::~TZelScript() {
  // The persistent logs and system variables outlive the run.
  std::error_code ec;
  if (systemDataReady_ && !Parent && Calculator && !systemDataFolder_.empty() &&
      std::filesystem::is_directory(systemDataFolder_, ec))
    WriteSystemDataFile((std::filesystem::path(systemDataFolder_) / "SystemData.dat").string());
  // The budget goes with the calculator, before the objects.
  if (ObjectManager) ObjectManager->Budget = nullptr;
}

// A null services pointer falls back to the thread's own default services, so Services is never
// null afterwards.
void TZelScript::SetupCore(TScriptServices* services, TZelScript* parent) {
  Services = services ? services : &defaultServices_;
  Parent = parent;
  CallStack = std::make_unique<TScriptThread>(ThreadName);
  Reader = std::make_unique<TZelReader>();
  Reader->OnLabelLine = [this](const std::string& key, int32_t line) { OnLabelLine(key, line); };
  Paths = std::make_unique<TZelPath>();
  Paths->FileExists = [](const std::string& name) { return !ResolveGameFile(name).empty(); };
  Paths->FileFound = [this](const std::string& name) { CountFileUse(name); };
  // Gives the folder of the file that holds the current label, keeping the trailing backslash. For
  // example, "scn\a.txt" gives "scn\", and a file name with no backslash gives an empty folder.
  Paths->CurrentFolder = [this](std::string& folder) {
    std::string file = Reader->LabelFile(Reader->LabelName());
    size_t cut = file.find_last_of('\\');
    folder = cut == std::string::npos ? std::string() : file.substr(0, cut + 1);
  };
  // File errors are quieted when the old file error level is set in the current system data.
  Paths->QuietErrors = CurrentSystemData.OldFileErrorLevel ? 1 : 0;
  TCalculationCallbacks callbacks;
  // With an object manager the thread keeps its objects itself; the calls must not go through
  // the services, which may be gone while the variable tables free their objects.
  callbacks.CreateObject = [this](const std::string& tag, const std::string&,
                                  const std::string& element) {
    return ObjectManager ? CreateObject(tag, element) : Services->CreateObject(*this, tag, element);
  };
  callbacks.FreeObject = [this](const std::string&, const std::string&,
                                const std::string& element) {
    return ObjectManager ? FreeObject(element) : Services->FreeObject(*this, element);
  };
  callbacks.SaveObject = [this](TStream* stream, const std::string&, const std::string& element,
                                const std::string&) { SaveObject(stream, element); };
  callbacks.LoadObject = [this](TStream* stream, const std::string& tag,
                                const std::string& element,
                                const std::string&) { CreateAndLoadObject(stream, tag, element); };
  Calculator = std::make_unique<TZelCalculation>(callbacks);
  // A child thread shares only its parent's system table. The null arguments leave its other
  // tables as its own.
  if (Parent && Parent->Calculator)
    Calculator->SetSharedTables(Parent->Calculator->SystemTable(), nullptr, nullptr);
  // ResetScript uses Calculator and Services, so it must come after both are in place; SetUp is
  // set only once setup has finished.
  ResetScript();
  SetUp = 1;
}

// ---- Dispatch

int32_t TZelScript::CommandKey(std::string_view name) {
  // Backslashes and every byte below 33, such as spaces and control characters, are dropped before
  // packing. For example, "\scp" becomes "scp". A name still longer than four characters returns
  // -1.
  std::string normal = NormalizeName(name);
  std::string kept;
  for (char c : normal)
    if (c != '\\' && static_cast<uint8_t>(c) >= 33) kept += c;
  if (kept.size() > 4) return -1;
  return PackCommand(kept);
}

// Afterwards there is at least one routine whose bottom block is a return point, so
// CurrentRoutine() is not null.
void TZelScript::EnsureRoutine() {
  if (CallStack->Count() == 0) CallStack->PushRoutine();
  if (CurrentRoutine()->Count() == 0) CurrentRoutine()->PushBlock()->BlockKind = bkReturnPoint;
}

// After trimming, only lines that start with a backslash or '@' run, and every other line is
// ignored. The function returns false on every path.
bool TZelScript::ExecuteLine(std::string_view line) {
  std::string text = TrimText(line);
  if (text.empty() || (text[0] != '\\' && text[0] != '@')) return false;
  EnsureRoutine();
  // The flag state is taken before the command, so a command that raised the flag can be told
  // apart from one that ran while it was already set.
  const bool errorBefore = ErrorFlag != 0;
  // No script line may end the engine: anything but the fatal path becomes a script error.
  try {
    DispatchLine(text);
  } catch (const EFatal&) {
    throw;
  } catch (const std::exception& e) {
    LogError(kLineFailed + std::string(e.what()));
  }
  // Only the command that raised the flag gets the position lines; later lines of a loop
  // running while the flag stays set would otherwise repeat them.
  if (!errorBefore && ErrorFlag) AppendPositionLines();
  return false;
}

void TZelScript::DispatchLine(const std::string& text) {
  // writtenCount_ keeps the number of arguments actually written. The padding to nine then lets
  // handlers index args[0] to args[8] without range checks.
  TStringList args = SplitArguments(text, ',', 0);
  writtenCount_ = static_cast<int32_t>(args.Count());
  while (args.Count() < 9) args.Add("");
  const int32_t key = CommandKey(args[0]);
  // Handlers are tried in a fixed order: block commands, flow commands, label lines, then general
  // commands. Only a line that none of them claims goes to the scope's objects.
  if (!BlockCommands(key, args) && !FlowCommands(key, args) && !LabelLine(text) &&
      !GeneralCommands(key, args)) {
    auto* routine = CurrentRoutine();
    // An empty first scope entry means no object has been selected for this routine.
    if (!routine || routine->ScopeList[0].empty()) {
      LogError(kNoScope);
    } else {
      // A handler may run script that changes the routines: serve the names as they were.
      const auto scope = routine->ScopeList;
      // The names are served in order up to the first empty entry. An object that cannot be found
      // is logged and skipped, and the remaining objects still get the command.
      for (const auto& name : scope) {
        if (name.empty()) break;
        int32_t type = 0;
        std::string tag;
        if (!Services->FindObject(Target(), name, type, tag)) {
          LogError(kUnknownObject + name);
          continue;
        }
        if (!Services->ObjectCommand(*this, name, type, key, args))
          LogError(kUnknownCommand + name + "(" + (tag.empty() ? "none" : tag) + ")." + text);
      }
    }
  }
}

void TZelScript::ExecuteCommands(std::string_view text) {
  // The text is split at backslashes, and each piece gets its backslash back before it runs. The
  // loop starts at the second piece, so text before the first backslash never runs. Empty pieces,
  // as between two backslashes, are skipped.
  TStringList pieces = SplitFields("\\", text, true, 0, true);
  for (size_t i = 1; i < pieces.Count(); ++i)
    if (!pieces[i].empty()) ExecuteLine("\\" + pieces[i]);
}

// Writes four lines to the error log: a blank line, the thread name, the file and line number, and
// the reader's detailed position.
void TZelScript::AppendPositionLines() {
  WriteErrorLog("");
  WriteErrorLog(kThreadLine + ThreadName);
  std::string file, line;
  const std::string loaded = NormalizeName(Reader->GetFileName());
  const std::string label = Reader->LabelName();
  std::string labelFile = Reader->LabelFile(label);
  int64_t lineNumber = int64_t(Reader->LabelFileLine(label)) + Reader->LineInLabel() + 1;
  // When the current label belongs to another file than the loaded one, the call stack is walked
  // from the top down. The first routine whose first block's label is in the loaded file supplies
  // the position instead. If there is none, the file is left empty.
  if (!labelFile.empty() && labelFile != loaded) {
    labelFile.clear();
    for (int32_t i = CallStack->Count() - 1; i >= 0; --i) {
      auto* first = CallStack->Routine(i)->Block(0);
      if (first && Reader->LabelFile(first->LabelName) == loaded && !loaded.empty()) {
        labelFile = loaded;
        lineNumber = int64_t(Reader->LabelFileLine(first->LabelName)) + first->Line + 1;
        break;
      }
    }
  }
  if (!labelFile.empty()) {
    // Data15 is searched down to Data0, and the first existing file wins, so higher-numbered
    // folders take precedence. If no file is found, the file and line fields are logged empty.
    for (int n = 15; n >= 0; --n) {
      std::string name = "GameData\\Data" + std::to_string(n) + "\\" + labelFile;
      std::error_code ec;
      auto path = ResolveDiskName(name);
      if (!path.empty() && std::filesystem::is_regular_file(path, ec)) {
        file = name;
        line = std::to_string(lineNumber);
        break;
      }
    }
  }
  WriteErrorLog(kFileLine + file + " (" + line + kLineWord + ")");
  WriteErrorLog(kDetailLine + Reader->GetPositionText());
}

// ---- Frame step

void TZelScript::CancelPlayMode(uint8_t force) {
  // A forced cancel always returns to normal play. An unforced one only does so when the old
  // auto-cancel option is on. Both also clear skip mode.
  if (force || CurrentSystemData.OldPlayModeAutoCancel) {
    Status.PlayMode = pmNormal;
    CurrentSystemData.SkipMode = 0;
  }
}

// The code is truncated to uint8_t, which is safe because table codes are at most 33. RequestText
// and value are set only for a recognized word, and a value that is not an integer becomes 0.
uint8_t TZelScript::PollSystemKey(int32_t& value) {
  value = 0;
  TPressedBinding binding;
  if (!Services->PollBinding(binding)) return 0;
  const int32_t code = KeyActionCode(binding.ActionWord);
  if (code != 0) {
    RequestText = binding.LabelText;
    value = StrToIntDef(binding.ValueText, 0);
  }
  return static_cast<uint8_t>(code);
}

void TZelScript::UpdateObjects(int32_t ms) { Services->UpdateObjects(*this, ms); }

void TZelScript::DeliverMouse() {
  int32_t x = 0, y = 0;
  Services->MousePosition(x, y);
  // The move carries the flag 8 while the left button is down and 0 otherwise.
  Services->MouseMove(*this, x, y, Services->LeftButtonDown() ? 8 : 0);
}

void TZelScript::StepFrame(int32_t elapsed, uint8_t inputEnabled, uint8_t runLines) {
  // The request is cleared first, so the later checks see only requests made during this frame.
  SystemRequest = 0;
  RequestText.clear();
  EnsureRoutine();
  Services->PrepareStep(*this);
  CurrentSystemData.SkipMode =
      (Status.PlayMode == pmSkip || Status.PlayMode == pmReadSkip) ? 1 : 0;

  // A frame that runs no lines only stores its time in PendingTime and updates objects. The next
  // running frame adds PendingTime to its own time for play time and waits, but subtracts it again
  // for objects. For example, two idle frames of 16 ms and then a running frame of 16 ms give
  // PendingTime 32 and t = 48. Waits then count down by 48, and objects are updated by only 16.
  if (!runLines) {
    if (DiscardNextTime > 0) {
      DiscardNextTime = 0;
      elapsed = 0;
    }
    PendingTime += elapsed;
    if (SystemRequest == 0 && elapsed > 0) UpdateObjects(elapsed);
    return;
  }

  // This counts down the four frames set by Click.
  if (ClickFrames > 0) --ClickFrames;
  int32_t value = 0;
  int32_t action = PollSystemKey(value);
  bool input = inputEnabled != 0 && Status.PlayMode != pmView;

  // With the old auto-cancel option, any key in view or skip mode cancels the mode and is
  // swallowed. In auto mode, actions above 3 (anything but clicks) cancel auto mode but still run.
  // Without the option, only view mode cancels and swallows the key.
  if (action != 0) {
    const uint8_t mode = Status.PlayMode;
    if (CurrentSystemData.OldPlayModeAutoCancel) {
      if (mode == pmView || mode == pmSkip || mode == pmReadSkip) {
        CancelPlayMode(1);
        action = 0;
      } else if (mode == pmAuto && action > 3) {
        CancelPlayMode(1);
      }
    } else if (mode == pmView) {
      CancelPlayMode(1);
      action = 0;
    }
  }

  // Input is ignored while it is disabled or while view mode is on, and the mouse is not delivered
  // then either. Action 1 clicks at the mouse position, and actions 2 and 3 make a keyboard click.
  // Action 3 also sets skip mode for this frame.
  if (input) {
    DeliverMouse();
    if (action == 1) {
      int32_t x = 0, y = 0;
      Services->MousePosition(x, y);
      Click(x, y, 0);
    } else if (action == 2 || action == 3) {
      Click(kKeyboardClick, kKeyboardClick, 0);
      if (action == 3) CurrentSystemData.SkipMode = 1;
    } else if (action != 0) {
      // Each action maps to a lock bit and a request number, and the request is set only while its
      // lock bit is clear in LockMask. For example, "save" (10) gives request 8 unless lkSave is
      // set. Reset (7) and exit (8) share lkReset.
      static const struct {
        int32_t action, lock, request;
      } kRequests[] = {
          {4, lkMenu, 3},   {5, lkLog, 4},       {6, lkScreen, 5},  {7, lkReset, 6},
          {8, lkReset, 2},  {9, lkLoad, 9},      {10, lkSave, 8},   {11, lkView, 11},
          {12, lkConfig, 10}, {13, lkMinimize, 23}, {14, lkAuto, 12}, {15, lkSkip, 13},
          {16, lkSkip, 14}, {19, lkSave, 15},    {20, lkLoad, 16},  {21, lkLoad, 17},
          {24, lkJump, 20},
      };
      for (auto& r : kRequests)
        if (r.action == action && (Status.LockMask & r.lock) == 0)
          SystemRequest = static_cast<uint8_t>(r.request);
      // Selection moves (25 to 32) go straight to the services and never become a system request.
      if (action >= 25 && action <= 32) Services->NavigateSelection(*this, action);
      // A custom request is made only when none of the bound value's bits are set in CustomMask.
      if (action == 33 && (Status.CustomMask & value) == 0) SystemRequest = 21;
    }
  }

  // Locks win over an active play mode every frame, including a mode already set before the lock.
  if (((Status.LockMask & lkView) && Status.PlayMode == pmView) ||
      ((Status.LockMask & lkAuto) && Status.PlayMode == pmAuto) ||
      ((Status.LockMask & lkSkip) &&
       (Status.PlayMode == pmSkip || Status.PlayMode == pmReadSkip)))
    CancelPlayMode(1);

  // Auto mode clicks only when the auto timer has run out and the routine waits for a click or a
  // message page. Its wait time must also be spent, with no voice playing. Skip mode clicks
  // through every wait except none, play and stop.
  if (auto* routine = CurrentRoutine()) {
    const uint8_t kind = routine->WaitKind;
    if (Status.PlayMode == pmAuto) {
      if (AutoClickTimer == 0 && (kind == wkClick || kind == wkMessagePage) &&
          routine->WaitTime < 1 && !Services->VoicePlaying())
        Click(kKeyboardClick, kKeyboardClick, 1);
    } else if (Status.PlayMode == pmSkip || Status.PlayMode == pmReadSkip) {
      if (kind != wkNone && kind != wkPlay && kind != wkStop)
        Click(kKeyboardClick, kKeyboardClick, 1);
    }
  }

  int32_t t = WrapAdd(elapsed, PendingTime);
  Status.PlayTime = static_cast<int32_t>(
      std::min<int64_t>(int64_t(Status.PlayTime) + t, 0x0FFFFFFF));
  if (HoldFrames > 0) --HoldFrames;
  // Discarding happens after play time is counted, so play time still advances while waits and
  // objects get none of this frame's time.
  if (DiscardNextTime > 0) {
    DiscardNextTime = 0;
    t = 0;
  }
  // LastElapsed leaves out ExtraTime, which is the leftover time from waits ended by ServeWait or
  // Click. That time is added once and then cleared.
  LastElapsed = t;
  t = WrapAdd(t, ExtraTime);
  ExtraTime = 0;

  // Both wait timers advance only while the first is still positive.
  if (auto* routine = CurrentRoutine(); routine && routine->WaitTime > 0) {
    routine->WaitTime = CountDown(routine->WaitTime, t);
    routine->WaitTime2 = CountDown(routine->WaitTime2, t);
  }
  // Objects get only the time they have not already had during idle frames. The update is skipped
  // while a system request is pending, and it is also skipped when discarding has left nothing.
  if (SystemRequest == 0 && int64_t(t) - PendingTime > 0) UpdateObjects(WrapSub(t, PendingTime));
  PendingTime = 0;
  AutoClickTimer = CountDown(AutoClickTimer, t);

  // Frame event labels run every frame before any script line.
  RunEventLabel("@@!OnFrameEvent", "@@OnFrameEvent", "");
  if (!FrameLabel.empty()) RunEventLabel(FrameLabel, "", "");

  // At least one line runs per frame. The loop also ends on a wait other than play, on an error or
  // at the reader's end. A play wait is served on the next pass.
  const int32_t limit = std::max(Status.LinesPerFrame, 1);
  for (int32_t i = 0;; ++i) {
    if (i >= limit || HoldFrames > 0 || SystemRequest != 0) break;
    auto* routine = CurrentRoutine();
    if (!routine) break;
    if (routine->WaitKind == wkNone)
      ExecuteLine(Reader->NextCommand());
    else
      ServeWait(routine);
    routine = CurrentRoutine();
    if (!routine || (routine->WaitKind != wkNone && routine->WaitKind != wkPlay) || ErrorFlag ||
        Reader->AtEnd())
      break;
  }

  // In skip mode the auto timer is zeroed, so a later auto click is not delayed.
  if (CurrentSystemData.SkipMode) AutoClickTimer = 0;
  ReadPicturesAhead();
}

// This works only while the routine is waiting. When the line index or the line list changes, the
// next 32 lines are rescanned for distinct quoted picture names, at most six, skipping names that
// contain "$$$". The list is reversed, so back() gives the first name found. Each frame, names
// already cached or held are dropped, and at most one file is requested.
void TZelScript::ReadPicturesAhead() {
  // How far ahead a waiting routine looks, and the most names it takes from there.
  constexpr int32_t kLines = 32;
  constexpr size_t kNames = 6;
  const TScriptRoutine* routine = CurrentRoutine();
  const std::vector<std::string>* lines = Reader ? Reader->GetLines() : nullptr;
  if (!routine || routine->WaitKind == wkNone || !lines || ErrorFlag) return;
  const int32_t at = Reader->GetLineIndex();
  if (at != readAheadLine_ || lines != readAheadLines_) {
    readAheadLine_ = at;
    readAheadLines_ = lines;
    readAheadNames_.clear();
    // For example, at = 10 with 100 lines scans indexes 11 to 42. With at = -1, scanning starts at
    // 0 and ends before 33.
    const size_t end = std::min(lines->size(), static_cast<size_t>(std::max(at, 0)) + 1 + kLines);
    for (size_t i = static_cast<size_t>(std::max(at + 1, 0)); i < end; ++i) {
      const std::string& line = (*lines)[i];
      const size_t start = line.find_first_not_of(" \t");
      if (start == std::string::npos || line[start] != '\\') continue;
      // Quoted arguments that name picture files.
      for (size_t open = line.find('"'); open != std::string::npos && readAheadNames_.size() < kNames;) {
        const size_t close = line.find('"', open + 1);
        if (close == std::string::npos) break;
        const std::string name = line.substr(open + 1, close - open - 1);
        const std::string ext = GameFileExtension(name);
        if ((ext == ".png" || ext == ".jpg" || ext == ".bmp" || ext == ".argb") &&
            name.find("$$$") == std::string::npos &&
            std::find(readAheadNames_.begin(), readAheadNames_.end(), name) == readAheadNames_.end())
          readAheadNames_.push_back(name);
        open = line.find('"', close + 1);
      }
    }
    std::reverse(readAheadNames_.begin(), readAheadNames_.end());
  }
  // One file a frame: reading it costs the frame little, decoding it costs the worker.
  while (!readAheadNames_.empty()) {
    const std::string name = std::move(readAheadNames_.back());
    readAheadNames_.pop_back();
    const std::string key = NormalizeName(name);
    if ((ImageCache && ImageCache->IndexOf(name) >= 0) || PictureReadAhead().Holds(key)) continue;
    // A name whose file cannot be peeked is dropped, and the loop still ends, so each frame makes
    // at most one attempt.
    if (std::unique_ptr<TMemoryStream> file = PeekGameFile(name))
      PictureReadAhead().Request(key, file->TakeData());
    break;
  }
}

void TZelScript::ServeWait(TScriptRoutine* routine) {
  switch (routine->WaitKind) {
    // A play wait reports the time it had left, passes WaitTime2 on as ExtraTime and lets the
    // routine continue at once.
    case wkPlay:
      SetResultInt("ResultStopInt", 0, routine->WaitTime);
      routine->WaitTime = 0;
      ExtraTime = WrapAdd(ExtraTime, routine->WaitTime2);
      routine->WaitTime2 = 0;
      routine->WaitKind = wkNone;
      break;
    case wkStop:
      // While a stop wait's time runs, every serve reports the remaining time and calls the stop
      // label if it exists. StopParam is copied first and then set on the routine that is current
      // after the call.
      if (routine->WaitTime == 0) {
        routine->WaitKind = wkNone;
      } else {
        SetResultInt("ResultStopInt", 0, routine->WaitTime);
        if (!routine->StopLabel.empty() && Reader->FindLabel(routine->StopLabel) >= 0) {
          // The stop label is called directly, never through a spliced command text.
          const std::string param = routine->StopParam;
          if (CallSubroutine(routine->StopLabel, "self", {}, true)) CurrentRoutine()->StopParam = param;
        }
      }
      break;
    case wkWait:
    case wkClick:
      if (routine->WaitTime == 0) routine->WaitKind = wkNone;
      break;
    case wkTime:
      // WaitTime holds an absolute play time here, not a countdown.
      if (Status.PlayTime >= routine->WaitTime) routine->WaitKind = wkNone;
      break;
    case wkSoundTime: {
      const int32_t state = Services->StreamSlotState(routine->WaitChannel);
      // The wait ends when the slot is empty or stopped, or when its audible position, in
      // milliseconds, reaches WaitTime.
      if (state == psNONE || state == psSTOP ||
          1000.0 * Services->StreamAudiblePosition(routine->WaitChannel) >= routine->WaitTime)
        routine->WaitKind = wkNone;
      break;
    }
    case wkMessage:
    case wkMessagePage: {
      const int32_t state = Services->MessageState(*this);
      // Message state 2 means a page wait and 1 a message wait, and any other state ends the wait.
      routine->WaitKind = state == 2 ? wkMessagePage : state == 1 ? wkMessage : wkNone;
      break;
    }
    case wkButton:
      // A button wait that times out clears the button results, so scripts can tell a timeout from
      // a press.
      if (routine->WaitTime == 0) {
        SetResultObj("ResultBtn", 0, "");
        SetResultInt("ResultBtnInt", 0, 0);
        SetResultStr("ResultBtnStr", 0, "");
        routine->WaitKind = wkNone;
      }
      break;
    case wkWave: {
      const int32_t state = Services->StreamSlotState(routine->WaitChannel);
      // A wave wait ends as soon as the slot is neither playing nor looping.
      if (state != psPLAY && state != psLOOP) routine->WaitKind = wkNone;
      break;
    }
    default:
      break;
  }
}

void TZelScript::Click(int32_t x, int32_t y, uint8_t /*automatic*/) {
  // ClickFrames starts at 4, and each case that handles the click sets it back to 0. A mouse click
  // taken by a system button stops here.
  AutoClickTimer = 0;
  ClickFrames = 4;
  if (!IsKeyboardClick(x, y) && Services->SystemButtonClick(*this, x, y)) {
    ClickFrames = 0;
    return;
  }
  auto* routine = CurrentRoutine();
  if (!routine) return;
  switch (routine->WaitKind) {
    case wkStop:
      if (Services->ClickObjects(*this, okButton, x, y, Status.HitMask, nullptr)) ClickFrames = 0;
      break;
    case wkWait:
      ClickFrames = 0;
      break;
    case wkClick:
      // The time left on a click wait goes to ResultClkInt, and any WaitTime2 carries on as
      // ExtraTime.
      if (routine->WaitTime2 > 0) ExtraTime = WrapAdd(ExtraTime, routine->WaitTime2);
      SetResultInt("ResultClkInt", 0, routine->WaitTime);
      routine->WaitTime = 0;
      routine->WaitTime2 = 0;
      routine->WaitKind = wkNone;
      break;
    case wkTime:
    case wkSoundTime:
      // A time wait reports the play time, and a sound wait reports the truncated audible position
      // in milliseconds. Either wait ends on a click only when it has a wait label.
      if (routine->WaitKind == wkTime)
        SetResultInt("ResultClkInt", 0, Status.PlayTime);
      else
        SetResultInt("ResultClkInt", 0,
                     static_cast<int32_t>(Trunc(
                         1000.0 * Services->StreamAudiblePosition(routine->WaitChannel))));
      if (!routine->WaitLabel.empty()) {
        routine->WaitKind = wkNone;
        // The wait label is jumped to directly, never through a spliced command text.
        JumpInRoutine(std::string(routine->WaitLabel));
      }
      ClickFrames = 0;
      break;
    case wkMessage:
    case wkMessagePage:
      Services->ClickObjects(*this, okMessage, x, y, -1, nullptr);
      ClickFrames = 0;
      break;
    case wkButton: {
      // An unforced cancel leaves auto or skip mode only under the old auto-cancel option.
      if (Status.PlayMode != pmNormal) CancelPlayMode(0);
      TClickedObject clicked;
      if (Services->ClickObjects(*this, okButton, x, y, Status.HitMask, &clicked)) {
        SetResultObj("ResultBtn", 0, clicked.Name);
        // Four user integers and strings fill the four-entry button result arrays declared in
        // DeclareSystemVariables.
        for (int i = 0; i < 4; ++i) {
          SetResultInt("ResultBtnInt", i, clicked.UserInt[static_cast<size_t>(i)]);
          SetResultStr("ResultBtnStr", i, clicked.UserStr[static_cast<size_t>(i)]);
        }
        routine->WaitKind = wkNone;
      }
      break;
    }
    case wkWave:
      routine->WaitKind = wkNone;
      break;
    default:
      break;
  }
}

// ---- Scene return

bool TZelScript::CanSkip() {
  // Skipping is refused while lkSkip is set or while the routine waits for a button, and a thread
  // with no routine can always skip.
  if (Status.LockMask & lkSkip) return false;
  const TScriptRoutine* routine = CurrentRoutine();
  return !routine || routine->WaitKind != wkButton;
}

bool TZelScript::CanSceneReturn() {
  const std::string& label = Status.SceneLabel;
  // No scene label set yet: nothing to go back to (the base routine's return point has an empty
  // label too, and returning to it would end the script).
  return !label.empty() && (Status.LockMask & lkJump) == 0 &&
         CompareNames(label, Reader->LabelName()) != 0 &&
         CallStack->FindRoutineByReturnLabel(label) >= 0;
}

// This unwinds to the routine that holds the scene label and clears that routine's wait, so it
// continues on the next line run.
bool TZelScript::SceneReturn() {
  if (!CanSceneReturn()) return false;
  ReturnToLabel(Status.SceneLabel);
  auto* routine = CurrentRoutine();
  routine->WaitKind = wkNone;
  routine->WaitTime = 0;
  routine->WaitTime2 = 0;
  return true;
}

// ---- Reset and built-in variables

void TZelScript::ResetScript() {
  // The order matters. Variables are declared first, which also clears the object manager. The
  // reader, paths and stack are then cleared, and a fresh base routine gets its return-point
  // block. Play mode is cancelled before Status.Reset, and the services reset their scene last.
  ClickFrames = 0;
  PendingTime = 0;
  selectSaveCalls_ = 0;
  FrameLabel.clear();
  DeclareSystemVariables();
  Reader->Clear();
  Reader->ClearRules();
  Paths->Clear();
  CallStack->Clear();
  CallStack->PushRoutine()->PushBlock()->BlockKind = bkReturnPoint;
  CancelPlayMode(1);
  Status.Reset();
  ReadLogOff = 0;
  ValueLog.Reset();
  AutoClickTimer = 0;
  ExtraTime = 0;
  HoldFrames = 0;
  DiscardNextTime = 0;
  PendingCursorMotion.clear();
  Services->ResetScene(*this);
}

// The global and local tables are cleared first. Object variables are declared only when the
// thread has an object manager, and that manager is cleared before them.
void TZelScript::DeclareSystemVariables() {
  TValue* global = Calculator->GlobalTable();
  global->Clear();
  Calculator->LocalTable()->Clear();
  auto declare = [global](const char* name, const char* tag, uint8_t kind, uint8_t noCreate,
                          int32_t count, uint16_t attributes) {
    DeclareVariable(global, name, tag, noCreate, attributes, kind, 0, count, 1, 1, 1);
  };
  if (ObjectManager) {
    ObjectManager->Clear();
    static const char* const kObjects[] = {
        "sys", "dat", "sdat", "eff",  "csr", "scsr", "log",  "cam", "rep",  "path", "show", "flash",
        "tcp", "dlg", "flog", "math", "cfg", "misc", "inp", "skey", "clip", "dlgs", "reg",  "ext"};
    for (const char* name : kObjects) declare(name, name, vkObject, 0, 1, 1);
    // "llog" is declared with the tag "slog".
    declare("llog", "slog", vkObject, 0, 1, 1);
    // The sound arrays get one entry per stream slot and static channel.
    declare("snd", "snd", vkObject, 0, kStreamSlotCount, 1);
    declare("dsnd", "dsnd", vkObject, 0, kStaticChannelCount, 1);
  }
  // The result arrays hold sixteen entries each, and the button arrays four. They are declared
  // with noCreate set, unlike the objects above.
  declare("ResultInt", "int", vkInteger, 1, 16, 3);
  declare("ResultStr", "str", vkString, 1, 16, 3);
  declare("ResultObj", "obj", vkObject, 1, 16, 3);
  declare("ResultStopInt", "Int", vkInteger, 1, 1, 3);
  declare("ResultClkInt", "Int", vkInteger, 1, 1, 3);
  declare("ResultBtn", "obj", vkObject, 1, 1, 3);
  declare("ResultBtnInt", "int", vkInteger, 1, 4, 3);
  declare("ResultBtnStr", "str", vkString, 1, 4, 3);
  declare("NULL", "obj", vkObject, 1, 1, 1);
  declare("NIL", "obj", vkObject, 1, 1, 1);
  const struct {
    const char* name;
    const char* value;
  } strings[] = {
      {"#quot", "\""},
      {"_SelectSaveFilename", "SelectSaveData.svd"},
      {"_BackUpSaveFilename", "BackUpSaveData.svd"},
      {"_QuickSaveFilename", "QuickSaveData.svd"},
      {"SelfFilePath", ""},
      {"SelfFileName", ""},
  };
  for (auto& s : strings) {
    declare(s.name, "str", vkString, 1, 1, 1);
    // Each string is declared and then given its value. "#quot" holds a single double-quote
    // character.
    global->SetStringByName(s.name, 0, 0, true, s.value);
  }
  const struct {
    const char* name;
    int32_t value;
  } constants[] = {
      {"_lkScreen", 1},  {"_lkSave", 2},    {"_lkLoad", 4},       {"_lkConfig", 8},
      {"_lkLog", 16},    {"_lkView", 32},   {"_lkAuto", 64},      {"_lkSkip", 128},
      {"_lkJump", 256},  {"_lkMenu", 512},  {"_lkReset", 1024},   {"_lkMinimize", 2048},
      {"_stBGM", 0},     {"_stVOICE", 1},   {"_stSE", 2},
  };
  // Each lock constant is a distinct bit, so scripts can add them into a mask. For example,
  // _lkSave + _lkLoad = 6.
  for (auto& c : constants) {
    declare(c.name, "", vkInteger, 1, 1, 1);
    global->SetIntegerByName(c.name, 0, 0, true, c.value);
  }
}

}  // namespace zel
