#pragma once

// Pushing the player's settings into the running engine, and the value rules the settings
// dialogs share. No toolkit here: the controller, the script's configuration commands and the
// dialogs all apply through TConfigSettings.

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace zel {

class TDirectXPack;
class TSound;
class TZelScript;
struct TSystemData;

inline constexpr int32_t kMiB = 1024 * 1024;
inline constexpr int kGroupVolumeCount = 16;

class TConfigSettings {
 public:
  // Called once at set-up; the volumes and the message alpha are applied only once bound.
  void Bind(TZelScript* gameThread, TDirectXPack* holder, TSound* sound);
  bool Bound() const { return bound_; }
  TZelScript* GameThread() const { return gameThread_; }
  TDirectXPack* Holder() const { return holder_; }

  // Screen mode, volumes, fonts, message alpha, cache limits, entry check, in this order.
  void ApplySettings();
  // The same without the display mode (set-up, before the window shows).
  void ApplySettingsWithoutScreen();
  void ApplyScreenMode();
  void ApplyVolumes();
  static void ApplyFonts();
  void ApplyMessageAlpha();
  static void ApplyCacheLimits();
  static void ApplyCrcCheck();
  static void FlushCaches();

  // The config.txt keys of source, copied into dest through their text form.
  static void CopySettings(TSystemData& dest, const TSystemData& source);

  // The sixteen group volumes the settings give (mutes and the game's multipliers applied).
  static std::array<int32_t, kGroupVolumeCount> GroupVolumes(const TSystemData& d);

 private:
  bool bound_ = false;
  TZelScript* gameThread_ = nullptr;
  TDirectXPack* holder_ = nullptr;
  TSound* sound_ = nullptr;
};

// The configuration dialog as the controller sees it (the form, or nothing without a toolkit).
class IConfigDialog {
 public:
  virtual ~IConfigDialog() = default;
  // The page to open next, when it exists and is visible.
  virtual void SelectPage(int32_t index) = 0;
  virtual void ShowModal() = 0;
  // Called whenever the dialog becomes the active window.
  std::function<void()> OnActivate;
};

// ---- Value rules of the dialogs' controls.

// A combo-box selection: -1 (nothing) and anything past the end read as item 0.
int32_t ComboIndex(int32_t index, int32_t count);
// The cache list "なし", "40M" .. "200M": the first item whose size >= CacheSize, else item 0.
int32_t CacheSizeItem(int64_t cacheSize);
int32_t CacheSizeOfItem(int32_t item);  // bytes
// The frame-rate list "20 FPS" .. "80 FPS".
int32_t FpsLimitItem(int32_t fpsLimit);
int32_t FpsLimitOfItem(int32_t item);
// The sound-buffer list "短い", "普通", "長い".
int32_t StreamLengthItem(int32_t streamLength);
int32_t StreamLengthOfItem(int32_t item);
// Delphi's Round (half to even) of a / b, computed without overflow.
int32_t RoundDiv(int64_t a, int64_t b);

// The auto-play preview: advances the counter by 50 ms and gives the label text. A cycle that is
// not positive (a negative click time) shows nothing and keeps the counter at 0.
std::string AutoPlayPreview(int32_t& counter, int32_t messageSpeed, int32_t waitTime,
                            int32_t clickTime);

// The system report lines; scriptVersion is left out when withScriptVersion is false.
std::vector<std::string> BuildSystemReport(bool withScriptVersion,
                                           const std::string& scriptVersion);
// "N MB" arithmetic of the report: the answer's number div 1024 div 1024, or "N/A".
std::string MegabytesText(const std::string& answer);

}  // namespace zel
