#pragma once

// The built-in system menu: a tinted picture of the game with buttons that name system actions,
// run script commands or toggle a script variable. Its look comes from a layout file under
// "System\Menu\".

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zel {

class TARGB8888;
class TButtonLib;
class TImageLib;
class TStringList;
class TZelScript;

// Layout values are split at "," with blanks skipped and "//" ending the value, padded to 8.
std::vector<std::string> SplitLayoutValue(std::string_view value);
// A layout number: decimal or "$" and hexadecimal; anything else reads as def.
int32_t LayoutInt(std::string_view value, int32_t def = 0);
// Files (under the folder), position, hit rectangle, sound channel and volume of a layout's
// button or image from its keys ("<prefix>.Filename" ...); the item is shown.
void PlaceLayoutItem(TImageLib& item, const TStringList& layout, const std::string& prefix,
                     std::string_view folder);
// A screen's layout file: the script's own name under the folder when that file exists (the
// path cut at maxPath), else the folder's default file.
std::string ChooseScreenLayout(std::string_view folder, const std::string& scriptName,
                               size_t maxPath, std::string_view defaultName);
// What a system screen draws behind itself: the game's picture as last shown, opaque, tinted
// with the layout's colour over tintWidth x tintHeight (the whole picture when negative).
// Null without a screen.
std::unique_ptr<TARGB8888> CaptureScreenBehind(TZelScript* thread, uint32_t tint,
                                               int32_t tintWidth = -1, int32_t tintHeight = -1);

class TZelMenu {
 public:
  // MenuAction codes.
  enum : uint8_t {
    maNone = 0, maCancel = 1, maLoad = 2, maSave = 3, maLog = 4, maText = 5, maView = 6,
    maSkip = 7, maAuto = 8, maLogSkip = 9, maScreen = 10, maConfig = 11, maExit = 12,
    maReset = 13, maQuickSave = 14, maQuickLoad = 15, maSelectLoad = 16, maSceneReturn = 17,
    maSceneSkipLoad = 18, maSceneSkipNoLoad = 19,
  };
  // Counts from the layout are held to this.
  static constexpr int32_t kMaxItems = 1024;

  explicit TZelMenu(TZelScript* gameThread);
  ~TZelMenu();
  TZelMenu(const TZelMenu&) = delete;
  TZelMenu& operator=(const TZelMenu&) = delete;

  // The code of an action word (lower case, before any ":"); 0 for "script", "value" and
  // unknown words.
  static uint8_t ActionCode(std::string_view word);

  // The script's menu layout or "System\Menu\Layout.dat" resolves.
  bool LayoutExists() const;
  void Open();
  // 0 while open, else the chosen action once the mute countdown is over.
  uint8_t Update(int32_t elapsed);
  void Draw();
  // The screen captured behind the menu goes: each opening captures it again.
  void Close() { Background.reset(); }
  void Reset() { FreeObjects(); }

  // Whether the button's action is locked now.
  bool ActionLocked(const std::string& action) const;

  size_t ButtonCount() const { return buttons_.size(); }
  TButtonLib& Button(size_t i) { return *buttons_[i]; }
  const std::string& ButtonAction(size_t i) const { return actions_[i]; }

  uint32_t BlendColor = 0;
  int32_t BeginMuteTime = 0, EndMuteTime = 0, ClickMuteTime = 0;
  int32_t MuteCountdown = 0;
  bool IsOpen = false;
  std::string LayoutName;
  uint8_t Result = 0;
  std::unique_ptr<TARGB8888> Background;

 private:
  std::string ChooseLayout() const;
  void LoadLayout();
  void FreeObjects();
  void ButtonClick(size_t index);
  void Back();

  TZelScript* thread_;
  std::vector<std::unique_ptr<TButtonLib>> buttons_;
  std::vector<std::string> actions_;
  std::vector<std::unique_ptr<TImageLib>> images_;
};

}  // namespace zel
