#pragma once

// The built-in save and load screen: pages of save slots with captions and thumbnails, a marker
// on the newest save, swap and delete. Its look comes from a layout file under
// "System\FileSelect\". It never saves or loads itself: it hands the chosen file and a cursor
// motion to the controller.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/Stream.h"

namespace zel {

class TARGB8888;
class TButtonLib;
class TImageLib;
class TZelScript;

class TZelFileselect {
 public:
  static constexpr int32_t kMaxPageData = 32;
  // "data%d" and "page%d" words name slots and pages 0..15.
  static constexpr int32_t kSlotWords = 16;
  static constexpr int32_t kPages = 16;

  explicit TZelFileselect(TZelScript* gameThread);
  ~TZelFileselect();
  TZelFileselect(const TZelFileselect&) = delete;
  TZelFileselect& operator=(const TZelFileselect&) = delete;

  // The script's layout for that screen or the default one resolves.
  bool LayoutExists(bool forLoading) const;
  void Open(bool forLoading);
  // 0 while open; 1 a file was chosen, -1 cancelled, once the mute countdown is over.
  int32_t Update(int32_t elapsed);
  void Draw();
  void Close();
  void Reset() { FreeObjects(); }
  // A save that failed: the newest save is looked for again.
  void ForgetNewestSave() { NewestSave.clear(); }
  // The path of the newest save, "none" when there is none.
  const std::string& GetNewestSave();

  size_t ButtonCount() const { return buttons_.size(); }
  TButtonLib& Button(size_t i) { return *buttons_[i]; }
  const std::string& ButtonAction(size_t i) const { return buttonActions_[i]; }
  size_t ImageCount() const { return images_.size(); }
  TImageLib& Image(size_t i) { return *images_[i]; }
  TImageLib* Marker() { return marker_.get(); }
  // "SaveData\SaveData<n>.svd" of slot i of the current page.
  const std::string& SlotFile(size_t i) const { return slotFiles_[i]; }

  int32_t BeginMuteTime = 0, ClickMuteTime = 0, EndMuteTime = 0;
  int32_t MuteCountdown = 0;
  bool Loaded = false;
  int32_t Result = 0;
  int32_t Page = 0;
  int32_t PageDataCount = 0;
  bool ForLoading = false;
  bool Refreshing = false;
  uint32_t BlendColor = 0;
  int32_t LayoutMode = 0;
  std::string FileExistsText, FileSelectText, FileEmptyExistsText, FileEmptySelectText;
  std::string NewestSave;
  std::string LayoutName;
  std::string SelectedFile, SecondFile;
  int32_t SelectedNumber = -1;
  std::string ChosenFile, ChosenMotion;
  std::unique_ptr<TARGB8888> Background;
  std::unique_ptr<TARGB8888> NoData;
  // The renames two slots swap by.
  TRenameOps RenameOps = SystemRenameOps();

 private:
  std::string ChooseLayout(bool forLoading) const;
  void LoadLayout(bool forLoading);
  void FreeObjects();
  void Refresh(const char* motion);
  void FormatSlotCaption(int32_t number, const std::string& file, TButtonLib& button,
                         bool selectButton, const char* motion);
  void SetSlotThumbnail(const std::string& file, TImageLib& image, const char* motion);
  void Click(int32_t x, int32_t y);
  void Back();
  void ButtonClick(size_t index);
  void SelectSlot(int32_t j, TButtonLib& button);
  void ClearSelection();
  void Choose(const std::string& file, const char* motion);
  void Confirm();
  void DeleteSelected();
  void SwapSelected();
  bool SelectedExists() const;

  TZelScript* thread_;
  std::vector<std::unique_ptr<TButtonLib>> buttons_;
  std::vector<std::string> buttonActions_;
  std::vector<std::unique_ptr<TImageLib>> images_;
  std::vector<std::string> imageActions_;
  std::unique_ptr<TImageLib> marker_;
  std::array<std::string, kMaxPageData> slotFiles_;
  std::array<int32_t, kMaxPageData> slotNumbers_{};
  const char* refreshMotion_ = "*Enable";
};

// Names the screen hands over: the file name part of a save path.
std::string SaveFileNamePart(const std::string& path);

}  // namespace zel
