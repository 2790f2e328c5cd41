/*
 * Builds and runs the system menu from a layout file. LoadLayout reads the file once per layout
 * name into buttons, images and one action string per button, with buttons and actions kept at
 * matching indexes. Open captures the game picture behind the menu, re-enables every item and
 * locks buttons whose action cannot run now, reading the toggle state of "value" buttons. Update
 * passes mouse and keys to the buttons only once MuteCountdown reaches zero; a click runs
 * ButtonClick and a back key runs Back, and each of these sets a new countdown. Update hands
 * Result to the caller when that countdown ends, and Draw adds the captured picture, images and
 * buttons to the compositor.
 */
#include "engine/system/ZelMenu.h"

#include <algorithm>
#include <array>
#include <filesystem>

#include "base/StringList.h"
#include "base/TextRoutines.h"
#include "engine/input/InputDevice.h"
#include "engine/raster/ARGB8888CellDrawLib.h"
#include "engine/raster/ARGB8888Lib.h"
#include "engine/scene/ZelButtonLib.h"
#include "engine/scene/ZelGraphicLib.h"
#include "engine/scene/ZelImageLib.h"
#include "engine/script/ScriptServices.h"
#include "engine/script/ZelScriptLib.h"
#include "engine/script/ZelSystemKey.h"
#include "engine/shell/GameFiles.h"
#include "engine/shell/SystemData.h"
#include "engine/system/SaveSlots.h"
#include "platform/DiskNames.h"

namespace zel {

namespace {

constexpr char kFolder[] = "System\\Menu\\";
// Paths built from the script's layout name are cut to this many characters.
constexpr size_t kMaxPath = 139;
constexpr size_t kMaxAction = 63;
constexpr int32_t kAllKinds = -1;
constexpr int32_t kLastStaticChannel = kStaticChannelCount - 1;

// With no ":" the whole string is used, so "load" and "load:1" give the same word.
std::string WordOf(const std::string& action) {
  return NormalizeName(action.substr(0, action.find(':')));
}

// Everything after the first ":", including any further colons; empty when there is no colon.
std::string ArgumentOf(const std::string& action) {
  const size_t colon = action.find(':');
  return colon == std::string::npos ? std::string() : action.substr(colon + 1);
}

bool SaveExists(const char* name) {
  const std::filesystem::path path = ResolveDiskName(std::string("SaveData\\") + name);
  // With the error_code overload a failing check does not throw; it counts as no file.
  std::error_code ec;
  return !path.empty() && std::filesystem::is_regular_file(path, ec);
}

}  // namespace

void PlaceLayoutItem(TImageLib& item, const TStringList& layout, const std::string& prefix,
                     std::string_view folder) {
  const auto files = SplitLayoutValue(NormalizeName(layout.Value(prefix + ".Filename")));
  std::array<std::string, 8> names;
  // Only the first two file names are used and the other six slots stay empty; an empty name stays
  // empty rather than becoming the bare folder path.
  for (size_t i = 0; i < 2; ++i)
    if (!files[i].empty()) names[i] = std::string(folder) + files[i];
  item.LoadFiles(names, false, false);
  // Because the split is padded to 8 fields, pos[2] and hit[3] can be read even when a key is
  // missing or short; missing fields read as 0 through LayoutInt.
  const auto pos = SplitLayoutValue(layout.Value(prefix + ".Position"));
  item.MoveTo(LayoutInt(pos[0]), LayoutInt(pos[1]), LayoutInt(pos[2]), 100, 100, 0, 0);
  const auto hit = SplitLayoutValue(layout.Value(prefix + ".HitSize"));
  item.SetHitRect(LayoutInt(hit[0]), LayoutInt(hit[1]), LayoutInt(hit[2]), LayoutInt(hit[3]));
  item.SetSoundChannel(kLastStaticChannel);
  item.SetVolume(255);
  item.Show();
}

std::string ChooseScreenLayout(std::string_view folder, const std::string& scriptName,
                               size_t maxPath, std::string_view defaultName) {
  if (!scriptName.empty()) {
    // The cut is applied before the lookup. If the cut name does not resolve, the folder's default
    // file is used.
    const std::string name = (std::string(folder) + scriptName).substr(0, maxPath);
    if (!ResolveGameFile(name).empty()) return name;
  }
  return std::string(folder) + std::string(defaultName);
}

std::unique_ptr<TARGB8888> CaptureScreenBehind(TZelScript* thread, uint32_t tint,
                                               int32_t tintWidth, int32_t tintHeight) {
  if (!thread || !thread->Screen) return nullptr;
  // The game is redrawn before its screen image is copied.
  thread->Redraw(false, false, 0xFFFF);
  TARGB8888* shown = thread->Screen->GetScreenImage();
  if (!shown) return nullptr;
  auto picture = std::make_unique<TARGB8888>();
  picture->Assign(shown);
  const int32_t w = picture->GetWidth(), h = picture->GetHeight();
  // The copy is made fully opaque, whatever alpha the screen image held.
  picture->SetAlphaRect(0, 0, w, h, 255);
  // A tint of 0 skips the blend. A negative width or height takes the picture's own size.
  if (tint != 0)
    picture->FillRectBlend(tint, 2, 0, 0, tintWidth < 0 ? w : tintWidth,
                           tintHeight < 0 ? h : tintHeight, 0, h);
  return picture;
}

std::vector<std::string> SplitLayoutValue(std::string_view value) {
  const TStringList fields = SplitFields(",", value, true, 8, true);
  // The result holds at least 8 entries, and more when more fields come back, so callers can index
  // 0..7 without checking.
  std::vector<std::string> out(std::max<size_t>(fields.Count(), 8));
  for (size_t i = 0; i < fields.Count(); ++i) out[i] = fields[i];
  return out;
}

int32_t LayoutInt(std::string_view value, int32_t def) { return StrToIntDef(value, def); }

TZelMenu::TZelMenu(TZelScript* gameThread) : thread_(gameThread) {}

TZelMenu::~TZelMenu() { FreeObjects(); }

// A linear search for an exact match, so the word must already be normalized the way WordOf does
// it.
uint8_t TZelMenu::ActionCode(std::string_view word) {
  static const struct {
    const char* word;
    uint8_t code;
  } kWords[] = {
      {"cancel", maCancel},         {"load", maLoad},
      {"save", maSave},             {"log", maLog},
      {"text", maText},             {"view", maView},
      {"skip", maSkip},             {"auto", maAuto},
      {"logskip", maLogSkip},       {"screen", maScreen},
      {"config", maConfig},         {"exit", maExit},
      {"reset", maReset},           {"quicksave", maQuickSave},
      {"quickload", maQuickLoad},   {"selectload", maSelectLoad},
      {"scenereturn", maSceneReturn}, {"sceneskipload", maSceneSkipLoad},
      {"sceneskipnoload", maSceneSkipNoLoad},
  };
  for (const auto& w : kWords)
    if (word == w.word) return w.code;
  return maNone;
}

std::string TZelMenu::ChooseLayout() const {
  // Without a thread the script name is empty, so "Layout.dat" under the folder is chosen.
  return ChooseScreenLayout(kFolder, thread_ ? thread_->Status.MenuLayout : std::string(),
                            kMaxPath, "Layout.dat");
}

bool TZelMenu::LayoutExists() const { return !ResolveGameFile(ChooseLayout()).empty(); }

void TZelMenu::FreeObjects() {
  images_.clear();
  buttons_.clear();
  actions_.clear();
  Background.reset();
  IsOpen = false;
  // With LayoutName cleared, the next LoadLayout reads the file again even when the name is
  // unchanged.
  LayoutName.clear();
}

void TZelMenu::LoadLayout() {
  const std::string name = ChooseLayout();
  // If this layout is already loaded, the existing buttons and images are kept and no files are
  // read again.
  if (name == LayoutName) return;
  FreeObjects();
  LayoutName = name;
  TStringList layout;
  // A layout that fails to open leaves the list empty, so every value reads as 0 and no items are
  // built.
  if (auto stream = OpenGameFile(name)) layout.LoadFromStream(*stream);
  BlendColor = static_cast<uint32_t>(LayoutInt(layout.Value("BlendColor")));
  BeginMuteTime = LayoutInt(layout.Value("BeginMuteTime"));
  EndMuteTime = LayoutInt(layout.Value("EndMuteTime"));
  ClickMuteTime = LayoutInt(layout.Value("ClickMuteTime"));
  const int32_t buttons = std::clamp(LayoutInt(layout.Value("ButtonCount")), 0, kMaxItems);
  const int32_t images = std::clamp(LayoutInt(layout.Value("ImageCount")), 0, kMaxItems);
  TSound* sound = thread_ ? thread_->Shared.Sound : nullptr;
  for (int32_t i = 0; i < buttons; ++i) {
    const std::string prefix = "btn[" + std::to_string(i) + "]";
    auto button = std::make_unique<TButtonLib>(sound);
    std::string action = NormalizeName(layout.Value(prefix + ".Action"));
    if (action.size() > kMaxAction) action.resize(kMaxAction);
    // The index is taken before the push, so it is the button's position in buttons_ and its
    // action's position in actions_; ButtonClick depends on that pairing.
    const size_t index = buttons_.size();
    button->OnClick = [this, index](TButtonLib&) { ButtonClick(index); };
    PlaceLayoutItem(*button, layout, prefix, kFolder);
    buttons_.push_back(std::move(button));
    actions_.push_back(std::move(action));
  }
  for (int32_t i = 0; i < images; ++i) {
    auto image = std::make_unique<TImageLib>(sound);
    PlaceLayoutItem(*image, layout, "img[" + std::to_string(i) + "]", kFolder);
    images_.push_back(std::move(image));
  }
}

bool TZelMenu::ActionLocked(const std::string& action) const {
  // Without a thread, every action is locked.
  if (!thread_) return true;
  TZelScript& t = *thread_;
  const int32_t lock = t.Status.LockMask;
  const std::string word = WordOf(action);
  // Coded words check a lock bit or ask the thread. Words with code 0 fall through to the "script"
  // and "value" checks below.
  switch (ActionCode(word)) {
    case maCancel: case maText: return false;
    case maLoad: return (lock & lkLoad) != 0;
    case maSave: case maQuickSave: return (lock & lkSave) != 0;
    case maLog: return (lock & lkLog) != 0;
    case maView: return (lock & lkView) != 0;
    case maSkip: return !t.CanSkip();
    case maAuto: return !t.CanAuto();
    case maLogSkip: return !t.CanReadSkip();
    case maScreen: return (lock & lkScreen) != 0;
    case maConfig: return (lock & lkConfig) != 0;
    case maExit: case maReset: return (lock & lkReset) != 0;
    // Quick load also needs QuickLoadFindsSave to report a save. Select load needs
    // "SelectSaveData.svd" under SaveData.
    case maQuickLoad: return (lock & lkLoad) != 0 || !QuickLoadFindsSave();
    case maSelectLoad: return (lock & lkLoad) != 0 || !SaveExists("SelectSaveData.svd");
    case maSceneReturn: return !t.CanSceneReturn();
    case maSceneSkipLoad: case maSceneSkipNoLoad: return !t.CanSceneSkip();
    default: break;
  }
  const std::string argument = ArgumentOf(action);
  if (word == "script") return argument.empty();
  // A value button is locked unless its named variable is found in a scope at the thread's level.
  if (word == "value")
    return argument.empty() || !t.Calculator ||
           t.Calculator->FindVariableScope(argument, t.Level()) == vsNone;
  // Unknown words are never locked.
  return false;
}

void TZelMenu::Open() {
  if (thread_ && thread_->Compositor) thread_->Compositor->ResetAll();
  LoadLayout();
  Background = CaptureScreenBehind(thread_, BlendColor);
  for (size_t i = 0; i < buttons_.size(); ++i) {
    TButtonLib& button = *buttons_[i];
    // Every button starts each opening unlocked and unchecked before its lock is worked out again,
    // so state from the last opening does not carry over.
    button.SetLocked(false);
    button.SetChecked(false);
    button.Enable();
    button.PlayMotionByName("*enable", false);
    const bool locked = ActionLocked(actions_[i]);
    button.SetLocked(locked);
    // This runs only when ActionLocked returned false for a "value" word, which means thread_ and
    // its Calculator exist. A non-zero value shows the button as checked.
    if (!locked && WordOf(actions_[i]) == "value") {
      TReturnValue value;
      thread_->Calculator->ResolveOperand(ArgumentOf(actions_[i]), thread_->Level(), value);
      button.SetChecked(value.Number != 0);
    }
  }
  for (auto& image : images_) {
    image->Enable();
    image->PlayMotionByName("*enable", false);
  }
  IsOpen = true;
  // Result is reset so that Update does not return the previous opening's choice, and input is
  // ignored for BeginMuteTime.
  Result = maNone;
  MuteCountdown = BeginMuteTime;
}

void TZelMenu::Back() {
  // Back acts as a cancel: Update returns maCancel once EndMuteTime has run down, and the
  // "*Disable" motions play in the meantime.
  Result = maCancel;
  MuteCountdown = EndMuteTime;
  for (auto& button : buttons_) {
    button->Disable();
    button->PlayMotionByName("*Disable", false);
  }
  for (auto& image : images_) {
    image->Disable();
    image->PlayMotionByName("*Disable", false);
  }
}

uint8_t TZelMenu::Update(int32_t elapsed) {
  // The countdown falls on every call, open or not, and never goes below 0.
  MuteCountdown = std::max(MuteCountdown - elapsed, 0);
  if (!IsOpen) return 0;
  // Example: with ClickMuteTime 300 and elapsed 16, the countdown reaches 0 on the 19th update
  // (300 - 19 * 16 < 0), and that call returns Result.
  if (MuteCountdown == 0 && Result != maNone) return Result;
  TInput* input = thread_ ? thread_->Shared.Input : nullptr;
  if (MuteCountdown == 0 && input) {
    const uint8_t held = input->CheckKey(0x40001) ? 8 : 0;
    for (auto& button : buttons_) button->SetMousePos(kAllKinds, held, input->MouseX, input->MouseY);
    const TSystemKeyData* binding = thread_->SystemKeys ? thread_->SystemKeys->Poll() : nullptr;
    // A click goes to every button at the mouse point. The other keys, or a system key binding
    // whose action code is 4, back out of the menu.
    if (input->CheckKey(0x10001)) {
      for (auto& button : buttons_) button->ClickAt(kAllKinds, input->MouseX, input->MouseY);
    } else if (input->CheckKey(0x10002) || input->CheckKey(27) || input->CheckKey(8) ||
               input->CheckKey(13) || (binding && KeyActionCode(binding->ActionWord) == 4)) {
      Back();
    }
  }
  // Items are updated on every call while the menu is open, including during the countdown, so
  // their motions keep playing.
  for (auto& button : buttons_) button->Update(kAllKinds, elapsed);
  for (auto& image : images_) image->Update(kAllKinds, elapsed);
  return 0;
}

void TZelMenu::ButtonClick(size_t index) {
  if (index >= actions_.size()) return;
  const std::string& action = actions_[index];
  const std::string word = WordOf(action);
  const std::string argument = ArgumentOf(action);
  // "script", "value" and unknown words give maNone, so Update keeps returning 0 and the menu
  // stays open after them.
  Result = ActionCode(word);
  if (word == "script" && !argument.empty()) {
    thread_->ExecuteCommands(argument);
  } else if (word == "value" && !argument.empty()) {
    TReturnValue value;
    thread_->Calculator->ResolveOperand(argument, thread_->Level(), value);
    // This is a toggle: 0 becomes 1 and any other number becomes 0, so 5 becomes 0.
    const int32_t now = value.Number == 0 ? 1 : 0;
    thread_->Calculator->SetIntVariable(argument, thread_->Level(), now);
    buttons_[index]->SetChecked(now != 0);
  }
  // Every click, whatever its action, ignores input for ClickMuteTime.
  MuteCountdown = ClickMuteTime;
}

void TZelMenu::Draw() {
  // Once Close has dropped the captured picture, Draw does nothing until Open captures it again.
  if (!IsOpen || !Background || !thread_ || !thread_->Compositor) return;
  TARGB8888CellDraw& compositor = *thread_->Compositor;
  // The captured picture is added first, at the origin and at full size, then the images, then the
  // buttons.
  compositor.AddImage(Background.get(), 0, 0, 0, 0, 0, Background->GetWidth(),
                      Background->GetHeight(), -1000, 0, 255, 0, 0xFFFFFF, 2);
  for (auto& image : images_) image->Draw(&compositor, kAllKinds, 0, 0, 1.0, 1.0, 0);
  for (auto& button : buttons_) button->Draw(&compositor, kAllKinds, 0, 0, 1.0, 1.0, 0);
  // The interlace flag passed to RenderFrame comes from the ssInterlace system data slot.
  compositor.RenderFrame(0xFF000000, CurrentSystemData.Slot(ssInterlace) == 1, 0, 0, 1, 1,
                         0x10000);
}

}  // namespace zel
