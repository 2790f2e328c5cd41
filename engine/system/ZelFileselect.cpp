/*
 * Runs the save and load file-selection screen from a layout file of buttons and images, each tied
 * to an action word that names a slot ("data"), a page ("page") or a command. Open loads the
 * layout (kept while the chosen name stays the same), captures the screen behind it and refreshes
 * every item. Update counts down the mute time, sends mouse and keys to Click or Back, and returns
 * Result once it is nonzero and the countdown has run out; Draw composes the frame and Close frees
 * the items. Refresh and the click handlers share the page's slot tables and the selection
 * (SelectedFile, SecondFile, SelectedNumber). A choice sets ChosenFile and Result 1, and a cancel
 * sets Result -1; NewestSave caches the newest save and is cleared when a delete or swap may
 * change it.
 */
#include "engine/system/ZelFileselect.h"

#include <algorithm>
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
#include "engine/script/ZelSaveData.h"
#include "engine/script/ZelScriptLib.h"
#include "engine/script/ZelSystemKey.h"
#include "engine/shell/GameFiles.h"
#include "engine/shell/MessageTable.h"
#include "engine/shell/SystemData.h"
#include "engine/system/QuickLoadForm.h"
#include "engine/system/SaveSlots.h"
#include "engine/system/ZelMenu.h"
#include "platform/Dialogs.h"

namespace zel {

namespace {

// Folder prefix for every layout item's files; ChooseLayout also passes it to ChooseScreenLayout.
constexpr char kFolder[] = "System\\FileSelect\\";
// Passed to ChooseScreenLayout as the path length limit; kMaxAction truncates action words.
constexpr size_t kMaxPath = 145;
constexpr size_t kMaxAction = 63;
// Passed as the kind argument to every item call: mouse, update, click and draw.
constexpr int32_t kAllKinds = -1;
constexpr int32_t kLastStaticChannel = kStaticChannelCount - 1;
// Upper bound for both ButtonCount and ImageCount, so a huge layout value cannot allocate without
// limit.
constexpr int32_t kMaxItems = 1024;

// The number after the word's prefix ("data3" -> 3), -1 when the rest is not a number below
// the limit.
int32_t WordNumber(const std::string& word, std::string_view prefix, int32_t limit) {
  // The prefix must match exactly and be followed by one to three characters, so "data" and
  // "data1234" give -1 while "data05" gives 5.
  if (word.size() <= prefix.size() || word.size() > prefix.size() + 3 ||
      word.compare(0, prefix.size(), prefix) != 0)
    return -1;
  int32_t n = 0;
  for (size_t i = prefix.size(); i < word.size(); ++i) {
    if (word[i] < '0' || word[i] > '9') return -1;
    n = n * 10 + (word[i] - '0');
  }
  // With a limit of 16, "data15" gives 15 and "data16" gives -1.
  return n < limit ? n : -1;
}

bool SameNoCase(const std::string& a, const std::string& b) { return CompareNames(a, b) == 0; }

// The title is "%%%app" when withTitle is set and empty otherwise; both the text and the button
// caption come from MessageText.
void Message(const char* key, bool withTitle, QWidget* owner) {
  ShowMessageDialog(withTitle ? "%%%app" : "", MessageText(key), MessageText("OK"), owner);
}

}  // namespace

// "SaveData\\SaveData3.svd" gives "SaveData3.svd"; a path with no slash or backslash comes back
// whole.
std::string SaveFileNamePart(const std::string& path) {
  const size_t slash = path.find_last_of("\\/");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The thread may be null; methods that reach it check it first, or only reach it after a call that
// has checked it.
TZelFileselect::TZelFileselect(TZelScript* gameThread) : thread_(gameThread) {}

TZelFileselect::~TZelFileselect() { FreeObjects(); }

// The thread's own layout name for the mode, or empty without a thread, goes to ChooseScreenLayout
// together with the folder, the length limit and the default file name.
std::string TZelFileselect::ChooseLayout(bool forLoading) const {
  const std::string own = !thread_ ? std::string()
                          : forLoading ? thread_->Status.LoadLayout
                                       : thread_->Status.SaveLayout;
  return ChooseScreenLayout(kFolder, own, kMaxPath,
                            forLoading ? "LoadLayout.dat" : "SaveLayout.dat");
}

bool TZelFileselect::LayoutExists(bool forLoading) const {
  return !ResolveGameFile(ChooseLayout(forLoading)).empty();
}

// Clearing LayoutName as well as Loaded makes the next LoadLayout rebuild everything, even for the
// same layout name.
void TZelFileselect::FreeObjects() {
  buttons_.clear();
  buttonActions_.clear();
  images_.clear();
  imageActions_.clear();
  marker_.reset();
  Background.reset();
  NoData.reset();
  Loaded = false;
  LayoutName.clear();
}

void TZelFileselect::LoadLayout(bool forLoading) {
  const std::string name = ChooseLayout(forLoading);
  // An unchanged name keeps the built items, so reopening the screen in the same mode does not
  // reread the layout.
  if (name == LayoutName) return;
  FreeObjects();
  TStringList layout;
  // A file that cannot be opened leaves the list empty.
  if (auto stream = OpenGameFile(name)) layout.LoadFromStream(*stream);
  LayoutMode = LayoutInt(layout.Value("mode"));
  // The slot tables hold 32 slots; words name slots and pages 0..15 only.
  PageDataCount = std::clamp(LayoutInt(layout.Value("PageDataCount")), 0, kMaxPageData);
  // Parsed as 64 bits and then cut to 32, so a colour above the int32 range still keeps its bits;
  // text that does not parse gives 0.
  BlendColor = static_cast<uint32_t>(StrToInt64Def(layout.Value("BlendColor"), 0));
  BeginMuteTime = LayoutInt(layout.Value("BeginMuteTime"));
  ClickMuteTime = LayoutInt(layout.Value("ClickMuteTime"));
  EndMuteTime = LayoutInt(layout.Value("EndMuteTime"));
  FileExistsText = layout.Value("FileExistsText");
  FileSelectText = layout.Value("FileSelectText");
  FileEmptyExistsText = layout.Value("FileEmptyExistsText");
  FileEmptySelectText = layout.Value("FileEmptySelectText");
  const std::string noData = layout.Value("NoData");
  const std::string extension = NormalizeName(std::filesystem::path(noData).extension().string());
  // Other extensions leave NoData null, and SetSlotThumbnail then assigns that null image to empty
  // slots.
  if (extension == ".bmp" || extension == ".jpg" || extension == ".png") {
    if (auto stream = OpenGameFile("system\\fileselect\\" + noData)) {
      auto image = std::make_unique<TARGB8888>();
      // NoData is replaced only when the image actually loads.
      if (image->LoadByExtension(stream.get(), noData)) NoData = std::move(image);
    }
  }
  // Every item shares the thread's sound object, which is null without a thread.
  TSound* sound = thread_ ? thread_->Shared.Sound : nullptr;
  auto actionOf = [&](const std::string& prefix) {
    std::string action = NormalizeName(layout.Value(prefix + ".Action"));
    if (action.size() > kMaxAction) action.resize(kMaxAction);
    return action;
  };
  const int32_t buttons = std::clamp(LayoutInt(layout.Value("ButtonCount")), 0, kMaxItems);
  for (int32_t i = 0; i < buttons; ++i) {
    const std::string prefix = "btn[" + std::to_string(i) + "]";
    auto button = std::make_unique<TButtonLib>(sound);
    // buttonActions_ and buttons_ are pushed together, so one index addresses both; Refresh and
    // ButtonClick rely on this, and likewise on imageActions_ and images_.
    buttonActions_.push_back(actionOf(prefix));
    PlaceLayoutItem(*button, layout, prefix, kFolder);
    // The four parts of "btn[i].TextSize" give the caption rectangle.
    const auto text = SplitLayoutValue(layout.Value(prefix + ".TextSize"));
    button->SetTextRect(LayoutInt(text[0]), LayoutInt(text[1]), LayoutInt(text[2]),
                        LayoutInt(text[3]));
    buttons_.push_back(std::move(button));
  }
  const int32_t images = std::clamp(LayoutInt(layout.Value("ImageCount")), 0, kMaxItems);
  for (int32_t i = 0; i < images; ++i) {
    const std::string prefix = "img[" + std::to_string(i) + "]";
    auto image = std::make_unique<TImageLib>(sound);
    imageActions_.push_back(actionOf(prefix));
    PlaceLayoutItem(*image, layout, prefix, kFolder);
    images_.push_back(std::move(image));
  }
  // The marker highlights the newest save's slot. Only the first two names in newimg.filename are
  // used; the other six entries stay empty.
  marker_ = std::make_unique<TImageLib>(sound);
  const auto files = SplitLayoutValue(NormalizeName(layout.Value("newimg.filename")));
  std::array<std::string, 8> names;
  for (size_t i = 0; i < 2; ++i)
    if (!files[i].empty()) names[i] = kFolder + files[i];
  marker_->LoadFiles(names, false, false);
  marker_->SetSoundChannel(kLastStaticChannel);
  marker_->SetVolume(255);
  // Hidden until Refresh finds the data button whose file is the newest save.
  marker_->Hide();
  // Recorded last; once Loaded is true, Refresh, Update and Draw act.
  LayoutName = name;
  Loaded = true;
}

void TZelFileselect::Open(bool forLoading) {
  if (thread_ && thread_->Compositor) thread_->Compositor->ResetAll();
  LoadLayout(forLoading);
  // Captured after the compositor reset, with the layout's BlendColor, and drawn under everything
  // by Draw.
  Background = CaptureScreenBehind(thread_, BlendColor);
  Result = 0;
  ChosenFile.clear();
  ChosenMotion.clear();
  SecondFile.clear();
  SelectedFile.clear();
  SelectedNumber = -1;
  ForLoading = forLoading;
  // The first refresh plays "*Enable"; later refreshes play "*Continue".
  Refresh("*Enable");
  // Input is ignored until BeginMuteTime has elapsed.
  MuteCountdown = BeginMuteTime;
}

const std::string& TZelFileselect::GetNewestSave() {
  // The scan runs once per cache fill; "none" is stored when no save exists, so it is not repeated
  // and no slot file ever matches it.
  if (!NewestSave.empty()) return NewestSave;
  double best = 0;
  // Covers every slot number of every page, kPages * PageDataCount numbers.
  for (int32_t n = 0; n < kPages * PageDataCount; ++n) {
    const std::string name = "SaveData" + std::to_string(n) + ".svd";
    const std::optional<TSaveSlotInfo> info = ReadSaveSlot(name);
    // Equal times: the higher number wins.
    if (info && (NewestSave.empty() || info->SaveTime >= best)) {
      best = info->SaveTime;
      // Stored with the "SaveData\\" prefix, the same form as slotFiles_, so Refresh can compare
      // the two.
      NewestSave = "SaveData\\" + name;
    }
  }
  if (NewestSave.empty()) NewestSave = "none";
  return NewestSave;
}

void TZelFileselect::Refresh(const char* motion) {
  if (!Loaded) return;
  // Set while item calls run; ButtonClick returns at once while it is true.
  Refreshing = true;
  refreshMotion_ = motion;
  for (int32_t i = 0; i < PageDataCount; ++i) {
    const size_t k = static_cast<size_t>(i);
    // Page 2 with 6 slots per page makes slot 0 number 12, file "SaveData\\SaveData12.svd".
    slotNumbers_[k] = i + Page * PageDataCount;
    slotFiles_[k] = "SaveData\\SaveData" + std::to_string(slotNumbers_[k]) + ".svd";
  }
  // Hidden here; only the data button whose file is the newest save enables it again below.
  marker_->Hide();
  const bool selected = !SelectedFile.empty();
  for (size_t i = 0; i < buttons_.size(); ++i) {
    TButtonLib& button = *buttons_[i];
    const std::string& word = buttonActions_[i];
    if (const int32_t j = WordNumber(word, "page", kPages); j >= 0) {
      // The current page's button stays locked; the other page buttons play the motion and unlock.
      if (j == Page) {
        button.SetLocked(true);
      } else {
        button.PlayMotionByName(motion, false);
        button.SetLocked(false);
      }
    } else if (const int32_t j = WordNumber(word, "data", kSlotWords); j >= 0) {
      if (j >= PageDataCount) {
        // No slot of the page: nothing to show or click.
        button.Hide();
        continue;
      }
      const std::string& file = slotFiles_[static_cast<size_t>(j)];
      FormatSlotCaption(slotNumbers_[static_cast<size_t>(j)], file, button, false, motion);
      if (SameNoCase(GetNewestSave(), file)) {
        // The marker goes to the button's position, 100 higher in z so it draws above it.
        marker_->MoveTo(button.GetX(0), button.GetY(0), button.GetZ() + 100, 100, 100, 0, 0);
        marker_->Enable();
      }
    } else if (word == "open" || word == "delete") {
      // Locked without a selection. When loading, or for delete, it is also locked if the selected
      // file does not exist, so on the save screen "open" works on an empty slot.
      const bool locked = !selected || ((ForLoading || word == "delete") && !SelectedExists());
      if (!locked) button.PlayMotionByName(motion, false);
      button.SetLocked(locked);
    } else if (word == "selectcancel") {
      if (selected) button.PlayMotionByName(motion, false);
      button.SetLocked(!selected);
    } else if (word == "cancel" || word == "quicksave") {
      // Cancel and quick save are never locked, only unchecked.
      button.SetChecked(false);
      button.PlayMotionByName(motion, false);
    } else if (word == "quickload") {
      // Lit by the rule of the menu's quick load: a load lock or no quick save greys it.
      const bool locked = !thread_ || (thread_->Status.LockMask & lkLoad) != 0 || !QuickLoadFindsSave();
      button.SetChecked(false);
      if (!locked) button.PlayMotionByName(motion, false);
      button.SetLocked(locked);
    } else if (word == "select") {
      // A hit mask of 0, and it shows the selected slot with the select-caption templates.
      button.SetHitMask(0);
      if (selected) {
        FormatSlotCaption(SelectedNumber, SelectedFile, button, true, motion);
        button.Enable();
      } else {
        button.Hide();
      }
    }
  }
  for (size_t i = 0; i < images_.size(); ++i) {
    TImageLib& image = *images_[i];
    const std::string& word = imageActions_[i];
    if (const int32_t j = WordNumber(word, "data", kSlotWords); j >= 0) {
      // Slot images beyond the page's slot count are hidden, as are their buttons.
      if (j < PageDataCount)
        SetSlotThumbnail(slotFiles_[static_cast<size_t>(j)], image, motion);
      else
        image.Hide();
    } else if (word == "select") {
      image.SetHitMask(0);
      if (selected) {
        SetSlotThumbnail(SelectedFile, image, motion);
        image.Enable();
      } else {
        image.Hide();
      }
    }
  }
  Refreshing = false;
}

void TZelFileselect::FormatSlotCaption(int32_t number, const std::string& file,
                                       TButtonLib& button, bool selectButton,
                                       const char* motion) {
  // Hiding first and setting a zero fade time replace the caption at once; the button is checked
  // only when it shows the current selection.
  button.Hide();
  button.SetFadeTime(0);
  button.SetChecked(file == SelectedFile);
  const std::optional<TSaveSlotInfo> info = ReadSaveSlot(SaveFileNamePart(file));
  // One of four templates: the select or slot version, for a slot with or without save data.
  const std::string text =
      info ? FormatSaveCaption(selectButton ? FileSelectText : FileExistsText, number, &*info)
           : FormatSaveCaption(selectButton ? FileEmptySelectText : FileEmptyExistsText, number,
                               nullptr);
  button.ClearMessage();
  button.AddText(text);
  button.Enable();
  button.PlayMotionByName(motion, false);
}

void TZelFileselect::SetSlotThumbnail(const std::string& file, TImageLib& image,
                                      const char* motion) {
  // Save data is read with the system CodeKey.
  TZelSaveData save(CurrentSystemData.CodeKey);
  const std::string path = TZelScript::SaveFilePath(SaveFileNamePart(file));
  std::error_code ec;
  // Only an existing regular file is loaded; the error_code form keeps a filesystem error from
  // throwing.
  const bool read = !path.empty() && std::filesystem::is_regular_file(path, ec) &&
                    save.LoadFromFile(path, true, false);
  TAnimationBMP& animation = image.Animation();
  // Replaces the image's first frame with the save's thumbnail, or with NoData when there is no
  // readable save or no thumbnail. Nothing is replaced when the animation has no first image.
  if (animation.Images && !animation.Images->Items.empty() && animation.Images->Items[0]) {
    if (read && save.Thumbnail())
      animation.Images->Items[0]->AssignBitmap(save.Thumbnail());
    else
      animation.Images->Items[0]->AssignImage(NoData.get());
  }
  // Hide and then Enable restart the item before the motion plays.
  image.Hide();
  image.Enable();
  image.PlayMotionByName(motion, false);
}

int32_t TZelFileselect::Update(int32_t elapsed) {
  if (!Loaded) return 0;
  // The countdown stops at 0 rather than going negative.
  MuteCountdown = std::max(MuteCountdown - elapsed, 0);
  // A choice or a cancel takes effect only after its mute time.
  if (MuteCountdown == 0 && Result != 0) return Result;
  TInput* input = thread_ ? thread_->Shared.Input : nullptr;
  if (MuteCountdown == 0 && input) {
    const uint8_t held = input->CheckKey(0x40001) ? 8 : 0;
    for (auto& button : buttons_) button->SetMousePos(kAllKinds, held, input->MouseX, input->MouseY);
    for (auto& image : images_) image->SetMousePos(kAllKinds, held, input->MouseX, input->MouseY);
    const TSystemKeyData* binding = thread_->SystemKeys ? thread_->SystemKeys->Poll() : nullptr;
    const int32_t action = binding ? KeyActionCode(binding->ActionWord) : 0;
    // A click takes precedence over the back keys in the same frame.
    if (input->CheckKey(0x10001))
      Click(input->MouseX, input->MouseY);
    else if (input->CheckKey(0x10002) || input->CheckKey(27) || input->CheckKey(8) ||
             input->CheckKey(13) || action == 10 || action == 9)
      Back();
  }
  // Items keep animating during the mute time, so enable, disable and click motions play out.
  for (auto& button : buttons_) button->Update(kAllKinds, elapsed);
  for (auto& image : images_) image->Update(kAllKinds, elapsed);
  if (marker_) marker_->Update(kAllKinds, elapsed);
  // 0 means the screen is still running.
  return 0;
}

void TZelFileselect::Click(int32_t x, int32_t y) {
  for (size_t i = 0; i < buttons_.size(); ++i)
    if (buttons_[i]->ClickAt(kAllKinds, x, y)) {
      ButtonClick(i);
      return;
    }
}

void TZelFileselect::Back() {
  // A back press with a selection only drops the selection; the next one cancels the screen.
  if (!SelectedFile.empty()) {
    SelectedFile.clear();
    SecondFile.clear();
    SelectedNumber = -1;
    Refresh("*Continue");
    return;
  }
  Result = -1;
  for (auto& button : buttons_) {
    button->PlayMotionByName("*Disable", false);
    button->Disable();
  }
  for (auto& image : images_) {
    image->PlayMotionByName("*Disable", false);
    image->Disable();
  }
  marker_->PlayMotionByName("*Disable", false);
  marker_->Disable();
  // EndMuteTime delays the -1 that Update returns, so the "*Disable" motions can play.
  MuteCountdown = EndMuteTime;
}

void TZelFileselect::ButtonClick(size_t index) {
  // Clicks that arrive during a Refresh, or with an index out of range, are ignored.
  if (Refreshing || index >= buttons_.size()) return;
  for (auto& button : buttons_) button->Update(kAllKinds, 10);
  const std::string& word = buttonActions_[index];
  TButtonLib& button = *buttons_[index];
  QWidget* owner = thread_ ? thread_->Shared.DialogOwner : nullptr;
  // With no selection, a slot click selects it. With a selection, clicking the checked slot
  // confirms; in layout mode nonzero the click moves the selection, and in mode 0 the two files
  // are swapped.
  if (const int32_t j = WordNumber(word, "data", kSlotWords); j >= 0 && j < PageDataCount) {
    if (SelectedFile.empty()) {
      SelectSlot(j, button);
      return;
    }
    SecondFile = slotFiles_[static_cast<size_t>(j)];
    if (button.Checked)
      Confirm();
    else if (LayoutMode != 0)
      SelectSlot(j, button);
    else
      SwapSelected();
  } else if (const int32_t p = WordNumber(word, "page", kPages); p >= 0) {
    Page = p;
    // In mode 0 the selection survives a page change, so a swap can join slots of different pages.
    if (LayoutMode != 0)
      ClearSelection();
    else
      Refresh("*Continue");
  } else if (word == "cancel") {
    ChosenFile.clear();
    ChosenMotion.clear();
    // Unlike Back, this plays no disable motions; the -1 is returned after ClickMuteTime.
    Result = -1;
    MuteCountdown = ClickMuteTime;
  } else if (word == "selectcancel") {
    ClearSelection();
  } else if (word == "open") {
    Confirm();
  } else if (word == "quicksave") {
    Choose(ChooseQuickSaveFile(), "*OnQuickSave");
  } else if (word == "quickload") {
    TQuickLoadForm form(owner);
    form.exec();
    // An empty ChosenFile from the quick load form means nothing was picked.
    if (!form.ChosenFile.empty())
      Choose(form.ChosenFile, "*OnQuickLoad");
    else
      ClearSelection();
  } else if (word == "delete") {
    DeleteSelected();
  }
}

void TZelFileselect::SelectSlot(int32_t j, TButtonLib& button) {
  SelectedFile = slotFiles_[static_cast<size_t>(j)];
  SelectedNumber = slotNumbers_[static_cast<size_t>(j)];
  button.SetChecked(true);
  Refresh("*Continue");
}

void TZelFileselect::ClearSelection() {
  SelectedFile.clear();
  SecondFile.clear();
  SelectedNumber = -1;
  Refresh("*Continue");
}

void TZelFileselect::Choose(const std::string& file, const char* motion) {
  // Only the file name part is kept; Result 1 is returned by Update after ClickMuteTime.
  ChosenFile = SaveFileNamePart(file);
  ChosenMotion = motion;
  Result = 1;
  MuteCountdown = ClickMuteTime;
}

bool TZelFileselect::SelectedExists() const {
  return !SelectedFile.empty() && thread_ &&
         thread_->SaveFileExists(SaveFileNamePart(SelectedFile));
}

void TZelFileselect::Confirm() {
  QWidget* owner = thread_ ? thread_->Shared.DialogOwner : nullptr;
  if (SelectedFile.empty()) {
    Message("NOSELECT_Text", false, owner);
    ClearSelection();
    return;
  }
  // Loading needs an existing file; otherwise a message is shown and the selection is dropped.
  if (ForLoading) {
    if (SelectedExists()) {
      Choose(SelectedFile, "*OnLoad");
    } else {
      Message("NOFILEOPEN_Text", false, owner);
      ClearSelection();
    }
    return;
  }
  // Saving over an existing file asks first, and any answer other than 1 drops the selection.
  if (SelectedExists() &&
      AskYesNo("", MessageText("OVERSAVE_Text"), MessageText("OVERSAVE_Yes"),
               MessageText("OVERSAVE_No"), owner) != 1) {
    ClearSelection();
    return;
  }
  Choose(SelectedFile, "*OnSave");
  // NewestSave points at the chosen file at once, so the marker moves there without a rescan.
  NewestSave = SelectedFile;
}

void TZelFileselect::DeleteSelected() {
  QWidget* owner = thread_ ? thread_->Shared.DialogOwner : nullptr;
  if (SelectedFile.empty()) {
    Message("NOSELECT_Text", false, owner);
  } else if (SelectedExists()) {
    if (AskYesNo("", MessageText("DELETE_Text"), MessageText("DELETE_Yes"),
                 MessageText("DELETE_No"), owner) == 1) {
      if (!thread_->DeleteSaveFile(SaveFileNamePart(SelectedFile)))
        Message("DeleteSaveFileError", true, owner);
      // The cache is cleared when the newest save's file is picked for deletion, so the next
      // Refresh rescans.
      if (SameNoCase(SelectedFile, NewestSave)) NewestSave.clear();
    }
  } else {
    Message("NOFILEDELETE_Text", false, owner);
  }
  // The selection is dropped on every path.
  ClearSelection();
}

void TZelFileselect::SwapSelected() {
  // Picking the same file twice swaps nothing and only drops the selection.
  if (SelectedFile != SecondFile) {
    const std::string a = TZelScript::SaveFilePath(SaveFileNamePart(SelectedFile));
    const std::string b = TZelScript::SaveFilePath(SaveFileNamePart(SecondFile));
    if (a.empty() || b.empty() || !SwapFiles(a, b, RenameOps))
      Message("SwapSaveFileError", true, thread_ ? thread_->Shared.DialogOwner : nullptr);
    // The newest save may have moved to the other slot.
    NewestSave.clear();
  }
  ClearSelection();
}

void TZelFileselect::Draw() {
  if (!Loaded || !thread_ || !thread_->Compositor) return;
  TARGB8888CellDraw& compositor = *thread_->Compositor;
  if (Background)
    compositor.AddImage(Background.get(), 0, 0, 0, 0, 0, Background->GetWidth(),
                        Background->GetHeight(), -1000, 0, 255, 0, 0xFFFFFF, 2);
  for (auto& button : buttons_) button->Draw(&compositor, kAllKinds, 0, 0, 1.0, 1.0, 0);
  for (auto& image : images_) image->Draw(&compositor, kAllKinds, 0, 0, 1.0, 1.0, 0);
  marker_->Draw(&compositor, kAllKinds, 0, 0, 1.0, 1.0, 0);
  // The frame is rendered interlaced when system slot ssInterlace holds 1.
  compositor.RenderFrame(0xFF000000, CurrentSystemData.Slot(ssInterlace) == 1, 0, 0, 1, 1,
                         0x10000);
}

void TZelFileselect::Close() {
  // Freeing the items makes the next Open reload the layout; ChosenFile is cleared too, so callers
  // must read it before Close.
  FreeObjects();
  ChosenFile.clear();
  Result = 0;
}

}  // namespace zel
