/*
 * Pushes the player's settings in CurrentSystemData into the sound, display, font and cache parts
 * of the engine, and holds the value rules that map setting values to and from the dialogs'
 * combo-box items. Bind stores the script thread, the display holder and the sound object. The
 * volume and message-alpha steps do nothing until Bind has run, while the static steps work on
 * globals. ApplySettings sets the screen mode first and then runs ApplySettingsWithoutScreen. The
 * system report is a list of text lines built from SystemInfoDll queries, where an empty answer
 * shows as "N/A".
 */
#include "engine/system/ConfigSettings.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <filesystem>

#include "base/FilePack.h"
#include "base/Numbers.h"
#include "base/Stream.h"
#include "base/StringList.h"
#include "base/TextRoutines.h"
#include "engine/anim/AnimationBMP.h"
#include "engine/audio/SoundLib.h"
#include "engine/audio/WaveLoader.h"
#include "engine/raster/ARGB8888Manager.h"
#include "engine/shell/DirectXPack.h"
#include "engine/shell/DllSystemInfo.h"
#include "engine/shell/GameFiles.h"
#include "engine/shell/SystemData.h"
#include "platform/Dialogs.h"
#include "platform/FormTexts.h"

namespace zel {

namespace {

// Cache sizes in MiB, indexed by the cache combo item, where item 0 means no cache;
// kCacheItemCount must equal the array's length.
constexpr int32_t kCacheItems[] = {0, 40, 80, 120, 160, 200};
constexpr int32_t kCacheItemCount = 6;

// Keeps a volume setting in the device range: -5 gives 0 and 300 gives 255.
int32_t Volume255(int32_t v) { return std::clamp(v, 0, 255); }

}  // namespace

// ---- Applying

void TConfigSettings::Bind(TZelScript* gameThread, TDirectXPack* holder, TSound* sound) {
  gameThread_ = gameThread;
  holder_ = holder;
  sound_ = sound;
  bound_ = true;
}

void TConfigSettings::ApplySettings() {
  ApplyScreenMode();
  ApplySettingsWithoutScreen();
}

void TConfigSettings::ApplySettingsWithoutScreen() {
  ApplyVolumes();
  ApplyFonts();
  ApplyMessageAlpha();
  ApplyCacheLimits();
  ApplyCrcCheck();
}

void TConfigSettings::ApplyScreenMode() {
  // With no display holder there is nothing to switch, so the call does nothing.
  if (!holder_) return;
  const TSystemData& d = CurrentSystemData;
  const int32_t fullScreen = d.Slot(ssFullScreen);
  // The display mode is applied when the holder's Applying is 0 or the full-screen slot has
  // changed. Colour mode and the 4:3 aspect are compared only when full screen is 1, so changing
  // them in a window does not apply the mode again.
  const bool apply =
      holder_->Applying == 0 || fullScreen != holder_->AppliedFullScreen ||
      (fullScreen == 1 && (d.Slot(ssColorMode) != holder_->AppliedColorMode ||
                           d.Slot(ssForce43AspectMode) != holder_->AppliedForce43AspectMode));
  if (apply) holder_->ApplyDisplayMode();
}

std::array<int32_t, kGroupVolumeCount> TConfigSettings::GroupVolumes(const TSystemData& d) {
  // Settings and multipliers may come from hand-edited files: each product is taken in 64 bits
  // and the result kept to the device's 0..255.
  auto scaled = [](int32_t volume, int32_t mul, int32_t mute) {
    // A muted group is 0 whatever its volume.
    if (mute == 1) return 0;
    // For example, volume 200 with multiplier 128 gives 200*128/256 = 100, while a multiplier
    // above 256 can pass 255 and is cut back by the clamp.
    const int64_t v = int64_t{Volume255(volume)} * mul / 256;
    return static_cast<int32_t>(std::clamp<int64_t>(v, 0, 255));
  };
  std::array<int32_t, kGroupVolumeCount> g{};
  g[0] = scaled(d.Slot(ssBGMVolume), d.MulBGMVolume, d.Slot(ssBGMMute));
  g[1] = scaled(d.Slot(ssVOICEVolume), d.MulVOICEVolume, d.Slot(ssVOICEMute));
  g[2] = scaled(d.Slot(ssSEVolume), d.MulSEVolume, d.Slot(ssSEMute));
  // Groups from 3 on are the extra groups: their slots follow ssExMute and ssExVolume in order, no
  // multiplier is applied, and mute still wins.
  for (int i = 0; i < kExVolumeCount; ++i)
    g[static_cast<size_t>(3 + i)] =
        d.Slot(ssExMute + i) == 1 ? 0 : Volume255(d.Slot(ssExVolume + i));
  return g;
}

void TConfigSettings::ApplyVolumes() {
  // Both sound managers must exist, because both of their group tables are compared.
  if (!bound_ || !sound_ || !sound_->Statics || !sound_->Streams) return;
  const auto g = GroupVolumes(CurrentSystemData);
  bool differs = false;
  for (size_t i = 0; i < g.size(); ++i)
    differs = differs || sound_->Statics->GroupVolume[i] != g[i] ||
              sound_->Streams->GroupVolume[i] != g[i];
  // Only when some group differs in either manager are all groups set and applied together, so an
  // unchanged set makes no sound call.
  if (!differs) return;
  for (size_t i = 0; i < g.size(); ++i) sound_->SetGroupVolume(static_cast<int32_t>(i), g[i]);
  sound_->ApplyGroupVolumes();
}

void TConfigSettings::ApplyFonts() { ApplyFontSlots(CurrentSystemData); }

void TConfigSettings::ApplyMessageAlpha() {
  if (!bound_) return;
  SetMessageAlpha(CurrentSystemData.Slot(ssMessageAlpha));
}

void TConfigSettings::ApplyCacheLimits() {
  // A negative cache size reads as 0.
  const int32_t size = std::max(CurrentSystemData.Slot(ssCacheSize), 0);
  const int32_t image = size;
  // The wave cache gets a sixth of the size, but at most 8 MiB: 24 MiB gives 4 MiB and 120 MiB
  // gives 8 MiB.
  const int32_t wave = std::min(size / 6, 8 * kMiB);
  // The file cache gets a quarter plus 8 MiB, computed in 64 bits and kept within int32, so 200
  // MiB gives 58 MiB.
  const int32_t file = static_cast<int32_t>(std::min<int64_t>(int64_t{size} / 4 + 8 * kMiB, INT32_MAX));
  // The image cache is created on the first application with its limit; after that, only a
  // different limit is set.
  if (!ImageCache)
    CreateImageCache(image);
  else if (ImageCache->GetLimit() != image)
    ImageCache->SetLimit(image);
  if (WaveCache().GetLimit() != wave) WaveCache().SetLimit(wave);
  // The file cache is only resized here, never created.
  if (FileMemoryCache && FileMemoryCache->GetLimit() != file) FileMemoryCache->SetLimit(file);
}

void TConfigSettings::ApplyCrcCheck() {
  // Any slot value other than 1 turns the check off.
  CrcCheckFlag = CurrentSystemData.Slot(ssCRCCheck) == 1 ? 1 : 0;
}

void TConfigSettings::FlushCaches() {
  if (ImageCache) ImageCache->Flush();
  WaveCache().Flush();
  FlushFileCache();
}

void TConfigSettings::CopySettings(TSystemData& dest, const TSystemData& source) {
  TMemoryStream stream;
  // The copy goes through the config text, so only the keys StoreUserConfig writes reach dest;
  // Seek(0) rewinds the stream so the load reads from its start.
  StoreUserConfig(source, stream);
  stream.Seek(0);
  LoadUserConfig(dest, &stream);
}

// ---- Value rules

int32_t ComboIndex(int32_t index, int32_t count) {
  // For example, with 4 items, -1 and 4 give 0 and 2 stays 2.
  return index < 0 || index >= count ? 0 : index;
}

int32_t CacheSizeItem(int64_t cacheSize) {
  // The size is rounded down to whole MiB, and the first item at least that large is chosen: 50
  // MiB gives item 2 (80), and anything over 200 MiB falls back to item 0.
  const int64_t mib = cacheSize / kMiB;
  for (int32_t i = 0; i < kCacheItemCount; ++i)
    if (kCacheItems[i] >= mib) return i;
  return 0;
}

int32_t CacheSizeOfItem(int32_t item) {
  // An item out of range reads as item 0, which is 0 bytes.
  return kCacheItems[ComboIndex(item, kCacheItemCount)] * kMiB;
}

int32_t FpsLimitItem(int32_t fpsLimit) {
  // The values 20, 40, 60 and 80 give items 0 to 3, and values in between round down, so 50 gives
  // 1. Division truncates toward zero, so 10 gives 0 and 0 gives -1, which becomes 0; 100 gives 4,
  // which also becomes 0.
  return ComboIndex((fpsLimit - 20) / 20, 4);
}

int32_t FpsLimitOfItem(int32_t item) { return ComboIndex(item, 4) * 20 + 20; }

int32_t StreamLengthItem(int32_t streamLength) {
  // The value is in bytes: 65536 gives item 0, 131072 gives item 1, 196608 gives item 2, and
  // larger values give item 0.
  return ComboIndex((streamLength / 1024 - 64) / 64, 3);
}

int32_t StreamLengthOfItem(int32_t item) { return 65536 * (ComboIndex(item, 3) + 1); }

int32_t RoundDiv(int64_t a, int64_t b) {
  // A zero divisor yields 0 instead of dividing.
  if (b == 0) return 0;
  // Halves go to the even neighbour, so 5/2 gives 2 and 7/2 gives 4.
  return static_cast<int32_t>(RoundHalfEven(static_cast<double>(a) / static_cast<double>(b)));
}

std::string AutoPlayPreview(int32_t& counter, int32_t messageSpeed, int32_t waitTime,
                            int32_t clickTime) {
  const int64_t s = messageSpeed;
  // The text step covers 15 characters at the larger of the speed and the wait, at least 1, and
  // the click time is added after it. For example, speed 20, wait 10 and click 200 give step 300
  // and cycle 500.
  const int64_t step = std::max<int64_t>(std::max<int64_t>(s, waitTime), 1) * 15;
  const int64_t cycle = step + clickTime;
  if (cycle <= 0) {
    counter = 0;
    return "";
  }
  // Each call adds 50 and wraps at the cycle: with a cycle of 500, the counter runs 50, 100 … 450,
  // then 0.
  const int64_t c = (int64_t{counter} + 50) % cycle;
  counter = static_cast<int32_t>(c);
  // One '>' is shown per speed interval, at most 15: c = 130 at speed 20 gives 6.
  const int64_t a = std::min<int64_t>(c / std::max<int64_t>(s, 1), 15);
  const int64_t after = std::max<int64_t>(c - step, 0);
  std::string text(static_cast<size_t>(std::max<int64_t>(a, 0)), '>');
  // While all 15 marks show but the step is not over (a wait longer than the speed), a dot blinks,
  // on for the first 250 of every 500.
  if (after == 0 && a == 15 && c % 500 < 250) text += ".";
  // During the click part of the cycle an underscore blinks the same way.
  if (after > 1 && after % 500 < 250) text += "_";
  return text;
}

// ---- System report

namespace {

// Gives "N/A" when there is no DLL or its answer is empty.
std::string Q(const std::string& key) {
  std::string answer = SystemInfoDll ? SystemInfoDll->Query(key) : std::string();
  return answer.empty() ? "N/A" : answer;
}

// "■" and the section's name, in the edition's encoding.
std::string Heading(const char* name) { return BuiltInTextUtf8("■") + name; }

// Reads the running executable's path from /proc/self/exe. On failure it is empty, and so are the
// Path line and the path in the version query.
std::string EnginePath() {
  std::error_code ec;
  const auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : path.string();
}

std::string Today() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  // localtime_r fills this local tm instead of a shared one.
  localtime_r(&now, &tm);
  char buffer[32];
  std::strftime(buffer, sizeof buffer, "%Y/%m/%d", &tm);
  return buffer;
}

}  // namespace

std::string MegabytesText(const std::string& answer) {
  // Sizes of today's machines pass 2^31: 64 bits, and no number reads as "N/A".
  if (answer.empty()) return "N/A";
  size_t i = 0;
  uint64_t value = 0;
  for (; i < answer.size() && answer[i] >= '0' && answer[i] <= '9'; ++i) {
    // Stops before value*10+9 could pass UINT64_MAX.
    if (value > (UINT64_MAX - 9) / 10) return "N/A";
    value = value * 10 + static_cast<uint64_t>(answer[i] - '0');
  }
  // No digits, or anything after them, gives "N/A": "12 MB" and "-5" both fail. "2147483648" gives
  // 2048.
  if (i == 0 || i != answer.size()) return "N/A";
  return std::to_string(value / 1024 / 1024);
}

std::vector<std::string> BuildSystemReport(bool withScriptVersion,
                                           const std::string& scriptVersion) {
  const TSystemData& d = CurrentSystemData;
  const std::string engine = EnginePath();
  std::vector<std::string> r;
  // Formats a label followed by a setting's number, as in "Cache  :0".
  auto num = [](const char* label, int32_t v) { return std::string(label) + std::to_string(v); };
  r.push_back(Heading("APPLICATION"));
  r.push_back("Date   :" + Today());
  r.push_back("Name   :" + ApplicationTitle());
  r.push_back("Path   :" + engine);
  r.push_back("Version:" + Q("File,FileVersion," + engine));
  if (withScriptVersion) r.push_back("       :" + scriptVersion);
  r.push_back("Type   :Relese");
  r.push_back(Heading("CONFIG"));
  r.push_back(num("Screen :", d.Slot(ssFullScreen)));
  r.push_back(num("Color  :", d.Slot(ssColorMode)));
  r.push_back(num("FPSLim :", d.Slot(ssFPSLimit)));
  r.push_back(num("IL     :", d.Slot(ssInterlace)));
  r.push_back(num("SndLen :", d.Slot(ssStreamLength)));
  r.push_back(num("Movie  :", d.Slot(ssMovieDecoder)));
  r.push_back(num("CRC    :", d.Slot(ssCRCCheck)));
  r.push_back(num("Cache  :", d.Slot(ssCacheSize)));
  r.push_back(Heading("OS"));
  r.push_back("Name   :" + Q("OS,Name"));
  r.push_back("Version:Build " + Q("OS,Build") + " (" + Q("OS,CSDVersion") + ")");
  r.push_back(Heading("DirectX"));
  r.push_back("Version:" + Q("DirectX,Version") + " " + BuiltInTextUtf8("以上"));
  for (const char* dll : {"ddraw", "dsound", "dinput", "d3d8", "d3d9"}) {
    std::string label = std::string(dll);
    // The DLL name is padded to 7 characters so the colons line up with the other labels, as in
    // "ddraw  :".
    label.resize(7, ' ');
    r.push_back(label + ":" + Q(std::string("File,FileVersion,") + dll + ".dll"));
  }
  r.push_back(Heading("CPU"));
  r.push_back("Name   :" + Q("CPU,Name") + " (famiry" + Q("CPU,Famiry") + "/model" +
              Q("CPU,Model") + "/stepping" + Q("CPU,Stepping") + ")");
  r.push_back("Vender :" + Q("CPU,vender"));
  r.push_back("Clock  :" + Q("CPU,clock") + "MHz");
  r.push_back("L1Cache:" + Q("CPU,L1Cache") + "KB");
  r.push_back("L2Cache:" + Q("CPU,L2Cache") + "KB");
  const std::pair<const char*, const char*> flags[] = {
      {"MMX    :", "CPU,MMX"}, {"SSE    :", "CPU,SSE"},     {"SSE2   :", "CPU,SSE2"},
      {"3DNow  :", "CPU,3DNow"}, {"HTT    :", "CPU,HTT"}, {"x8664  :", "CPU,X8664"}};
  for (const auto& [label, key] : flags) r.push_back(label + Q(key));
  r.push_back(Heading("MEMORY"));
  // Memory sizes are converted to MB, while the page-file values are shown as the DLL answers
  // them.
  r.push_back("Memory :" + MegabytesText(Q("MEM,AvailMemory")) + "/" +
              MegabytesText(Q("MEM,TotalMemory")) + "MB");
  r.push_back("Page   :" + Q("MEM,AvailPage") + "/" + Q("MEM,TotalPage"));
  r.push_back(Heading("DISPLAY/VGA"));
  r.push_back("Name   :" + Q("DISPLAY,Name,0"));
  r.push_back("State  :" + Q("DISPLAY,Width") + "x" + Q("DISPLAY,Height") + " " +
              Q("DISPLAY,Color") + "bit " + Q("DISPLAY,Refresh") + "Hz");
  r.push_back(Heading("SOUND"));
  r.push_back("Name   :" + Q("SOUND,Name,0"));
  r.push_back(Heading("DRIVE"));
  // The drive list is queried directly rather than through Q, so a missing DLL or an empty answer
  // adds no drive lines instead of "N/A".
  const std::string drives = SystemInfoDll ? SystemInfoDll->Query("DRIVE,drives") : "";
  if (!drives.empty()) {
    const TStringList letters = SplitFields(",", drives, true, 0, false);
    for (size_t i = 0; i < letters.Count(); ++i) {
      const std::string& dl = letters[i];
      r.push_back(dl + ":\\    :" + Q("DRIVE,Name," + dl) + " [" + Q("DRIVE,Type," + dl) + "]");
      // The file system comes from a raw query and may be empty; SystemInfoDll exists here because
      // drives came from it.
      const std::string fs = SystemInfoDll->Query("DRIVE,FileSystem," + dl);
      r.push_back(std::string(" ") + "      :" + MegabytesText(Q("DRIVE,Avail," + dl)) + "/" +
                  MegabytesText(Q("DRIVE,Total," + dl)) + "MB " + fs);
    }
  }
  return r;
}

}  // namespace zel
