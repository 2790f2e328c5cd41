// The "sys" command family, the system buttons, the permission tests the menu and the
// controller ask of a thread, and the save files a thread reaches by name.
#include <chrono>
#include <filesystem>
#include <thread>

#include "base/TextRoutines.h"
#include "engine/scene/ZelButtonLib.h"
#include "engine/script/LabelLog.h"
#include "engine/script/ZelObjectCommands.h"
#include "engine/script/ZelObjectDataCustom.h"
#include "engine/script/ZelObjectManager.h"
#include "engine/script/ZelReaderLib.h"
#include "engine/script/ZelScriptLib.h"
#include "engine/shell/ErrorLog.h"
#include "engine/shell/SystemData.h"
#include "platform/Dialogs.h"
#include "platform/DiskNames.h"

namespace zel {

namespace {

// The same name packing as the sound commands, so keys from both families compare alike.
constexpr int32_t K(std::string_view name) { return PackCommand(name); }

// "指定されたイベントはありません" (no such event)
constexpr char kNoSuchEvent[] =
    "\x8ew\x92\xe8\x82\xb3\x82\xea\x82\xbd\x83""C\x83x\x83\x93\x83g\x82\xcd\x82\xa0\x82\xe8\x82"
    "\xdc\x82\xb9\x82\xf1";

// The text cut to at most max bytes, never inside a double-byte character.
std::string CutText(std::string_view text, size_t max) {
  size_t end = 0;
  while (end < text.size()) {
    // Whole characters are kept: for "ab" followed by a double-byte character, max 3 ends at 2,
    // because 2 + 2 exceeds 3.
    const size_t n = CharLengthAt(text, end);
    if (end + n > max) break;
    end += n;
  }
  return std::string(text.substr(0, end));
}

// Every part in square brackets removed, nested brackets counted.
std::string WithoutBracketed(std::string_view text) {
  std::string out;
  int depth = 0;
  for (size_t i = 0; i < text.size();) {
    const size_t n = CharLengthAt(text, i);
    // Only single-byte brackets count, so a bracket byte inside a double-byte character is kept. A
    // stray "]" at depth 0 is kept as well ("a]b" stays "a]b"). "[x[y]z]w" gives "w", and an
    // unclosed "[abc" drops everything after it.
    if (n == 1 && text[i] == '[') {
      ++depth;
    } else if (n == 1 && text[i] == ']' && depth > 0) {
      --depth;
    } else if (depth == 0) {
      out.append(text.substr(i, n));
    }
    i += n;
  }
  return out;
}

// The request code of a system button's action word; 0 for the play-mode toggles and words
// that are no action.
int32_t ButtonRequest(const std::string& word) {
  // These codes are the same ones the "sys" commands put into SystemRequest, for example save 8,
  // load 9 and quicksave 15.
  static const struct {
    const char* word;
    int32_t request;
  } kWords[] = {
      {"custom", 21},     {"screen", 5},     {"log", 4},        {"config", 10},
      {"configvolume", 18}, {"configvoice", 19}, {"menu", 3},   {"save", 8},
      {"load", 9},        {"reset", 6},      {"exit", 2},       {"minimize", 23},
      {"quicksave", 15},  {"quickload", 16}, {"selectload", 17}, {"scenereturn", 20},
  };
  for (const auto& w : kWords)
    if (word == w.word) return w.request;
  return 0;
}

// The lock bit of a plain system button word, 0 when the word has none.
int32_t ButtonLock(const std::string& word) {
  // Several words share a bit: "exit" uses the reset lock, and the quick save and quick load words
  // use the save and load locks.
  static const struct {
    const char* word;
    int32_t lock;
  } kLocks[] = {
      {"screen", lkScreen}, {"log", lkLog},       {"config", lkConfig},  {"menu", lkMenu},
      {"save", lkSave},     {"load", lkLoad},     {"reset", lkReset},    {"exit", lkReset},
      {"minimize", lkMinimize}, {"quicksave", lkSave}, {"quickload", lkLoad},
  };
  for (const auto& l : kLocks)
    if (word == l.word) return l.lock;
  return 0;
}

// A return of 0 means the word is not a play-mode toggle.
int32_t PlayToggle(const std::string& word) {
  if (word == "view") return pmView;
  if (word == "auto") return pmAuto;
  if (word == "skip") return pmSkip;
  if (word == "logskip") return pmReadSkip;
  return 0;
}

}  // namespace

// Request commands and the values AutoClickTimer, FrameLabel and LastElapsed belong to this
// thread. The Status fields and GameVersionText are read and written on Target().
bool TZelScript::SystemCommands(int32_t key, const TStringList& args) {
  TZelScript& target = Target();
  // An argument counts as written only when it is in range and non-empty.
  auto written = [&](size_t i) { return i < args.Count() && !args[i].empty(); };
  // Label expansion runs only for a written argument; otherwise the result is empty.
  auto label = [&](size_t i) { return written(i) ? ExpandLabel(args[i]) : std::string(); };
  auto request = [&](uint8_t code, std::string text) {
    SystemRequest = code;
    RequestText = std::move(text);
  };
  switch (key) {
    case K("e"): request(1, ""); return true;
    case K("ee"): request(2, label(1)); return true;
    case K("m"): request(3, label(1)); return true;
    case K("h"): request(4, label(1)); return true;
    case K("rr"): request(6, label(1)); return true;
    // The request text joins the expanded label and argument 2 with a comma, for example
    // "*start,abc".
    case K("r"): request(7, label(1) + "," + TextArg(args, 2)); return true;
    case K("s"): request(8, label(1)); return true;
    case K("l"): request(9, label(1)); return true;
    case K("c"): request(10, label(1)); return true;
    case K("qs"): request(15, label(1)); return true;
    case K("ql"): request(16, label(1)); return true;
    case K("rsr"): request(20, label(1)); return true;
    case K("fm"): request(23, ""); return true;
    case K("n"):
      // Arguments 1 to 4 always exist; an empty one empties its title.
      for (size_t i = 0; i < 4; ++i)
        target.Status.SaveTitles[i] =
            written(i + 1) ? CutText(WithoutBracketed(TextArg(args, static_cast<int>(i + 1))), 63)
                           : std::string();
      return true;
    case K("?n"):
      ClearResults();
      for (int i = 0; i < 4; ++i)
        SetResultStr("ResultStr", i, target.Status.SaveTitles[static_cast<size_t>(i)]);
      return true;
    case K("p"): {
      // Mode 0 cancels through CancelPlayMode(1). Modes 1..4 are stored directly, and any other
      // value is ignored.
      const int32_t mode = IntArg(args, 1);
      if (mode == 0)
        target.CancelPlayMode(1);
      else if (mode >= 1 && mode <= 4)
        target.Status.PlayMode = static_cast<uint8_t>(mode);
      return true;
    }
    case K("?p"):
      ClearResults();
      SetResultInt("ResultInt", 0, target.Status.PlayMode);
      return true;
    case K("lk"):
      // With no argument, the lock mask becomes 0x0FFFFFFF, setting the low 28 bits. The "in" and
      // "out" masks below default to 0x00FFFFFF, which sets 24 bits.
      target.Status.LockMask = written(1) ? IntArg(args, 1) : 0x0FFFFFFF;
      return true;
    case K("?lk"):
      ClearResults();
      SetResultInt("ResultInt", 0, target.Status.LockMask);
      return true;
    case K("lkc"): target.Status.CustomMask = IntArg(args, 1); return true;
    case K("?lkc"):
      ClearResults();
      SetResultInt("ResultInt", 0, target.Status.CustomMask);
      return true;
    case K("ckc"): target.Status.CheckMask = IntArg(args, 1); return true;
    case K("?ckc"):
      ClearResults();
      SetResultInt("ResultInt", 0, target.Status.CheckMask);
      return true;
    case K("in"):
      target.Status.HitMask = written(1) ? IntArg(args, 1) : 0x00FFFFFF;
      return true;
    case K("?in"):
      ClearResults();
      SetResultInt("ResultInt", 0, target.Status.HitMask);
      return true;
    case K("out"):
      target.Status.DrawMask = written(1) ? IntArg(args, 1) : 0x00FFFFFF;
      return true;
    case K("?out"):
      ClearResults();
      SetResultInt("ResultInt", 0, target.Status.DrawMask);
      return true;
    case K("run"): {
      const int32_t lines = IntArg(args, 1);
      // A count of zero or below becomes 10000 lines per frame.
      target.Status.LinesPerFrame = lines < 1 ? 10000 : lines;
      return true;
    }
    case K("?run"):
      ClearResults();
      SetResultInt("ResultInt", 0, target.Status.LinesPerFrame);
      return true;
    // Each layout name is cut to 127 bytes by whole characters.
    case K("lf"): target.Status.LoadLayout = CutText(TextArg(args, 1), 127); return true;
    case K("sf"): target.Status.SaveLayout = CutText(TextArg(args, 1), 127); return true;
    case K("mf"): target.Status.MenuLayout = CutText(TextArg(args, 1), 127); return true;
    case K("hf"): target.Status.BacklogLayout = CutText(TextArg(args, 1), 127); return true;
    case K("sr"):
    case K("sret"):
      target.Status.SceneLabel = CutText(label(1), 127);
      return true;
    case K("?sr"):
      ClearResults();
      SetResultStr("ResultStr", 0, target.Status.SceneLabel);
      return true;
    case K("ss"): target.Status.SceneSkipEnabled = IntArg(args, 1) != 0 ? 1 : 0; return true;
    case K("?ss"):
      ClearResults();
      SetResultInt("ResultInt", 0, target.Status.SceneSkipEnabled ? 1 : 0);
      return true;
    case K("ap"): AutoClickTimer = IntArg(args, 1); return true;
    case K("?ap"):
      ClearResults();
      SetResultInt("ResultInt", 0, AutoClickTimer);
      return true;
    case K("skp"):
      SetResultInt("ResultInt", 0, CurrentSystemData.SkipMode ? 1 : 0);
      return true;
    case K("?mt"):
      ClearResults();
      // The elapsed value is returned as decimal text, not as an integer result.
      SetResultStr("ResultStr", 0, std::to_string(LastElapsed));
      return true;
    case K("v"): target.GameVersionText = TextArg(args, 1); return true;
    case K("?v"):
      ClearResults();
      SetResultStr("ResultStr", 0, target.GameVersionText);
      return true;
    case K("fc"): CurrentSystemData.FormCaption = TextArg(args, 1); return true;
    case K("?fc"):
      ClearResults();
      SetResultStr("ResultStr", 0, CurrentSystemData.FormCaption);
      return true;
    case K("tc"): SetApplicationTitle(TextArg(args, 1)); return true;
    case K("?tc"):
      ClearResults();
      SetResultStr("ResultStr", 0, ApplicationTitle());
      return true;
    case K("eve"):
    case K("?eve"): {
      // Both the set and the query check the event name after normalization, and "onframe" is the
      // only name accepted. The set stores the expanded label from argument 2.
      const bool query = key == K("?eve");
      if (query) ClearResults();
      const std::string event = NormalizeName(TextArg(args, 1));
      if (event != "onframe") {
        LogError(kNoSuchEvent);
      } else if (query) {
        SetResultStr("ResultStr", 0, FrameLabel);
      } else {
        FrameLabel = label(2);
      }
      return true;
    }
    case K("?mrd"): {
      ClearResults();
      // Depth 0 reads the reader's current position. Depth d in 1..Count reads routine Count-d, so
      // with 3 routines, depth 1 is routine 2, the innermost. Any other depth leaves the results
      // cleared.
      const int32_t depth = IntArg(args, 1);
      if (depth == 0) {
        SetResultStr("ResultStr", 0, Reader->GetFileName());
        SetResultStr("ResultStr", 1, Reader->LabelName());
        SetResultInt("ResultInt", 0, Reader->LineInLabel());
      } else if (depth >= 1 && depth <= CallStack->Count()) {
        const TScriptRoutine* routine = CallStack->Routine(CallStack->Count() - depth);
        if (const TScriptBlock* point = routine ? routine->Block(0) : nullptr) {
          SetResultStr("ResultStr", 0, point->FileName);
          SetResultStr("ResultStr", 1, point->LabelName);
          SetResultInt("ResultInt", 0, point->Line);
        }
      }
      return true;
    }
    default:
      return false;
  }
}

// ---- System buttons

bool TZelScript::SystemButtonClick(int32_t x, int32_t y) {
  // Hit-tests only system buttons under HitMask. A hit without a scene image counts as no click.
  if (!ObjectManager) return false;
  TZelObjectDataCustom* object =
      ObjectManager->Click(KindSet({okSystemButton}), Status.HitMask, x, y);
  TImageLib* image = object ? object->SceneImage() : nullptr;
  if (!image) return false;
  // The buttons are updated before the pause so the press can be seen.
  ObjectManager->Update(Status.HitMask, 10, KindSet({okSystemButton}));
  // Long enough for the pressed look to be seen.
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // User string 0 holds the action word and user string 1 holds the text sent with the request.
  const std::string word = NormalizeName(image->S.UserStrings[0]);
  const std::string text = image->S.UserStrings[1];
  if (const int32_t code = ButtonRequest(word)) {
    SystemRequest = static_cast<uint8_t>(code);
    RequestText = text;
    // The select-load request forces a fresh check for the select save file, which also refreshes
    // the cached answer.
    if (code == 17) SelectSaveAvailable(true);
    return true;
  }
  const int32_t mode = PlayToggle(word);
  if (mode == 0) return false;
  auto* button = dynamic_cast<TZelObjectDataButton*>(object);
  RequestText = text;
  // With auto-cancel off, a toggle always requests 10 plus the mode. With it on, a checked button
  // cancels the mode (argument 1 only for view) and unchecks itself. An unchecked button, or an
  // object that is not a button, requests the mode and is checked.
  if (!CurrentSystemData.OldPlayModeAutoCancel) {
    SystemRequest = static_cast<uint8_t>(10 + mode);
  } else if (button && button->Button.Checked) {
    CancelPlayMode(mode == pmView ? 1 : 0);
    button->Button.SetChecked(false);
  } else {
    SystemRequest = static_cast<uint8_t>(10 + mode);
    if (button) button->Button.SetChecked(true);
  }
  return true;
}

// Recomputes the locked and checked state of every system button from its action word and the
// target's masks and play mode. Buttons with an empty word are left as they are.
void TZelScript::RefreshSystemButtons() {
  if (!ObjectManager) return;
  ObjectManager->ForEachOfKinds(KindSet({okSystemButton}), [this](TZelObjectDataCustom& object) {
    auto* button = dynamic_cast<TZelObjectDataButton*>(&object);
    if (!button) return;
    const std::string word = NormalizeName(button->Image.S.UserStrings[0]);
    if (word.empty()) return;
    TButtonLib& b = button->Button;
    if (const int32_t lock = ButtonLock(word)) {
      b.SetLocked((Status.LockMask & lock) != 0);
      b.SetChecked(false);
    } else if (word == "selectload") {
      // Locked when loading is locked or when the select save file is missing. The non-forced call
      // uses the cached answer, which is refreshed every 40 calls.
      b.SetLocked((Status.LockMask & lkLoad) != 0 || !SelectSaveAvailable(false));
      b.SetChecked(false);
    } else if (const int32_t mode = PlayToggle(word)) {
      const bool allowed = mode == pmView   ? CanView()
                           : mode == pmAuto ? CanAuto()
                           : mode == pmSkip ? CanSkip()
                                            : CanReadSkip();
      b.SetLocked(!allowed);
      // A toggle that is not allowed is locked and keeps its previous checked state.
      if (allowed) b.SetChecked(Status.PlayMode == mode);
    } else if (word == "custom") {
      const auto& ints = button->Image.S.UserInts;
      // User int 0 holds the lock bits tested against CustomMask, and user int 1 holds the check
      // bits tested against CheckMask.
      if ((Status.CustomMask & ints[0]) != 0) {
        b.SetLocked(true);
        b.SetChecked(false);
      } else {
        b.SetLocked(false);
        b.SetChecked((Status.CheckMask & ints[1]) != 0);
      }
    }
  });
}

// ---- Permission tests

bool TZelScript::IsPositionRead() {
  if (!Shared.ReadLog || !Reader) return false;
  auto loudLabel = [this](const std::string& name) {
    const int32_t index = Reader->FindLabel(name);
    return index >= 0 && !Reader->GetLabels()[static_cast<size_t>(index)].Quiet;
  };
  std::string key;
  int32_t line = 0;
  const std::string current = Reader->LabelName();
  // Uses the current label when it is a non-quiet label. Otherwise it walks the call stack from
  // the innermost routine outward and stops at the first routine whose block has a non-quiet
  // label. The stack path normalizes both file and label when building the key.
  if (!current.empty() && loudLabel(current)) {
    key = Reader->LabelFile(current) + current;
    line = Reader->LineInLabel();
  } else {
    for (int32_t i = CallStack->Count() - 1; i >= 0 && key.empty(); --i) {
      const TScriptBlock* point = CallStack->Routine(i)->Block(0);
      if (point && !point->LabelName.empty() && loudLabel(point->LabelName)) {
        key = NormalizeName(point->FileName) + NormalizeName(point->LabelName);
        line = point->Line;
      }
    }
  }
  if (key.empty()) return false;
  const int32_t stored = Shared.ReadLog->QueryValue(key);
  return stored >= 0 && line < stored;
}

// ---- Save files by name

std::string TZelScript::SaveFilePath(std::string_view name) {
  // A name is a file of the save folder: never an absolute path, never above the folder.
  if (name.empty() || name[0] == '\\' || name[0] == '/' || name.find(':') != std::string_view::npos)
    return {};
  // The name is resolved under "SaveData\", so "a.svd" becomes the resolved form of
  // "SaveData\a.svd".
  const std::filesystem::path path = ResolveDiskName("SaveData\\" + std::string(name));
  return path.string();
}

bool TZelScript::SaveFileExists(std::string_view name) {
  const std::string path = SaveFilePath(name);
  // With the error_code overload, a filesystem error gives false instead of throwing.
  std::error_code ec;
  return !path.empty() && std::filesystem::is_regular_file(path, ec);
}

bool TZelScript::DeleteSaveFile(std::string_view name) {
  const std::string path = SaveFilePath(name);
  std::error_code ec;
  // Only regular files are removed; a directory with the name is left in place and gives false.
  return !path.empty() && std::filesystem::is_regular_file(path, ec) &&
         std::filesystem::remove(path, ec);
}

bool TZelScript::SelectSaveAvailable(bool force) {
  // The check runs on a forced call and whenever the counter is 0, that is, on one call in every
  // 40. The 39 calls between return the cached answer. A forced call advances the counter too.
  if (force || selectSaveCalls_ % 40 == 0) selectSaveCached_ = SaveFileExists("SelectSaveData.svd");
  selectSaveCalls_ = (selectSaveCalls_ + 1) % 40;
  return selectSaveCached_;
}

}  // namespace zel
