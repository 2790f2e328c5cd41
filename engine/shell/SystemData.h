#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/Stream.h"
#include "base/StringList.h"

namespace zel {

// Player settings by number. List slots (0-15, 161-192) and name slots (53-60) keep their data in
// the record's typed arrays; their SettingSlot value stays 0.
enum : int {
  ssFontChoiceList = 0,  // 0-7
  ssFontKindList = 8,    // 8-15
  ssFullScreen = 16,
  ssColorMode = 17,
  ssFPSLimit = 18,
  ssInterlace = 19,
  ssStreamLength = 20,
  ssCacheSize = 21,
  ssMovieDecoder = 22,
  ssCRCCheck = 23,
  ssSurfaceMemory = 24,
  ssTaskTrayMode = 25,
  ssForceDirectSoundMode = 26,
  ssScriptFrameSkip = 27,
  ssForce43AspectMode = 28,
  ssFontAA = 29,          // 29-36
  ssFontStyle = 37,       // 37-44
  ssFontStyleColor = 45,  // 45-52
  ssFontName = 53,        // 53-60
  ssBGMVolume = 61,
  ssVOICEVolume = 62,
  ssSEVolume = 63,
  ssBGMMute = 64,
  ssVOICEMute = 65,
  ssSEMute = 66,
  ssExVolume = 67,  // 67-79
  ssExMute = 80,    // 80-92
  ssMessageSpeed = 93,
  ssMessageAlpha = 94,
  ssAutoPlayWaitTime = 95,
  ssAutoPlayClickTime = 96,
  ssActorVolume = 97,  // 97-128
  ssActorMute = 129,   // 129-160
  ssActorNames = 161,  // 161-192
  kSettingSlotCount = 193,
};

inline constexpr int kFontSlotCount = 8;
inline constexpr int kExVolumeCount = 13;
inline constexpr int kActorCount = 32;
inline constexpr int kDLLObjectCount = 16;

// The save-data scrambler key used when "Game.dat" names none. Never change it: saves written
// with it would stop reading.
inline constexpr int32_t kDefaultCodeKey = 0x4B7A21;

// "ＭＳ ゴシック" (MS Gothic), the fallback face of the font slots.
inline constexpr char kDefaultFontName[] = "\x82\x6c\x82\x72 \x83\x53\x83\x56\x83\x62\x83\x4e";

inline constexpr char kUserConfigFileName[] = "GameData\\System\\config.txt";

// The engine's settings record. A default-constructed record is empty (numbers 0, strings empty,
// no list entries), which is what DefaultSystemData starts as.
struct TSystemData {
  // Game settings, written only by LoadGameSettings.
  int32_t ScreenWidth = 0;
  int32_t ScreenHeight = 0;
  std::string GameTitle;
  std::string FormCaption;
  int32_t CodeKey = 0;
  int32_t MinimizeSystemStop = 0;
  std::string FormCloseEventLabel;
  std::string FormMinimizeEnableEventLabel;
  std::string FormMinimizeDisableEventLabel;
  bool OldFileErrorLevel = false;
  bool OldLoadTimeInvalidity = false;
  bool OldPlayModeAutoCancel = false;
  bool OldFilePackMBCSMode = false;
  int32_t ThumWidth = 0;
  int32_t ThumHeight = 0;
  std::array<std::string, kDLLObjectCount> DLLObjectLibrary;
  std::array<std::string, kDLLObjectCount> DLLObjectTypeName;
  std::string DefaultFont;
  int32_t QuickSaveCount = 0;
  bool ConfigStartupSkip = false;
  bool ConfigSoundTab = false;
  bool ConfigGamePadTab = false;
  bool ConfigSpecTab = false;
  bool ConfigOptionTab = false;
  bool ConfigMovie = false;
  bool ConfigCRC = false;
  bool ConfigSurfaceMemory = false;
  bool ConfigForceWindowMode = false;
  int32_t MulBGMVolume = 0;
  int32_t MulVOICEVolume = 0;
  int32_t MulSEVolume = 0;

  // Player settings: the numeric slots, and the typed storage of the list and name slots.
  std::array<int32_t, kSettingSlotCount> SettingSlot{};
  std::array<TStringList, kFontSlotCount> FontChoiceList;  // slots 0-7
  std::array<TStringList, kFontSlotCount> FontKindList;    // slots 8-15
  std::array<std::string, kFontSlotCount> FontName;        // slots 53-60
  std::array<TStringList, kActorCount> ActorNames;         // slots 161-192

  // Run-time mode byte, written every frame by the script runner.
  uint8_t SkipMode = 0;

  int32_t& Slot(int n) { return SettingSlot.at(static_cast<size_t>(n)); }
  int32_t Slot(int n) const { return SettingSlot.at(static_cast<size_t>(n)); }
  // The list of a list slot (0-15, 161-192), or nullptr for any other number.
  TStringList* SlotList(int n);
  // The name of a name slot (53-60), or nullptr for any other number.
  std::string* SlotName(int n);

  // The values the record has at start-up.
  static TSystemData Initial();
};

// The settings in effect; starts with TSystemData::Initial().
extern TSystemData CurrentSystemData;
// The shipped defaults of the player settings; starts empty and is filled from "Config.txt".
extern TSystemData DefaultSystemData;

// Module start-up state: initial values, empty message table. Runs once on its own; callable
// again (tests) to start over.
void InitSystemData();

// Number parsing of the settings files: decimal, or "$" and hexadecimal digits.
int32_t StrToIntDef(std::string_view text, int32_t def);
int64_t StrToInt64Def(std::string_view text, int64_t def);

// A screen side outside 1..4096 becomes 800 (width) or 600 (height).
void ClampScreenSize(TSystemData& record);
// "System\etc\Game.dat": nothing for no stream. The screen size is clamped as it is read.
void LoadGameSettings(TSystemData& record, TStream* stream);
// "config.txt" keys: nothing for no stream. Missing keys reset their slots to reader defaults.
void LoadUserConfig(TSystemData& record, TStream* stream);
// Writes the config.txt keys into the stream, keeping its other lines in place.
void StoreUserConfig(const TSystemData& record, TMemoryStream& stream);

// A player's settings file longer than this is not read (as if it could not be read).
inline constexpr uintmax_t kMaxUserConfigBytes = 1 << 20;

// The player's file beside the engine, by engine name ("GameData\System\config.txt"). Names
// that would leave the engine folder are refused and nothing happens. A file that is missing,
// empty, too long or unreadable gives way to name + ".bak". Temporary files that an interrupted
// save left beside the file are removed first.
void LoadUserConfigFile(TSystemData& record, std::string_view name = kUserConfigFileName);
// Keeps the previous file as name + ".bak" and replaces the file atomically: at every moment
// the player has a complete settings file. A previous file that cannot be read never replaces
// the backup; the new file then keeps the backup's other lines. False when the new file could
// not be written.
bool SaveUserConfigFile(const TSystemData& record, std::string_view name = kUserConfigFileName);
// The same on resolved disk paths.
void LoadUserConfigPath(TSystemData& record, const std::filesystem::path& path);
bool SaveUserConfigPath(const TSystemData& record, const std::filesystem::path& path);

// "system\voice\voicedata.dat": the actor name lists.
void LoadVoiceActors(TSystemData& record, TStream* stream);

// One installed font family, as the platform's enumeration reports it.
struct TFontFamilyInfo {
  std::string name;  // bytes in the edition's encoding
  int charset = 0;   // 128 Shift-JIS, 134 GB2312
  bool fixedPitch = false;
  bool variablePitch = false;
};
using TFontFamilyEnumerator = std::function<std::vector<TFontFamilyInfo>(int charset)>;
// The platform's font-family enumeration used by LoadFontLists; none set gives no families.
void SetFontFamilyEnumerator(TFontFamilyEnumerator enumerator);
// SHIFTJIS_CHARSET (128) in the Japanese edition, GB2312_CHARSET (134) in the Chinese ones.
int EditionCharset();

// "system\font\fontdata.dat": the font choice lists; only the Chinese edition with font lists
// reads it.
void LoadFontLists(TSystemData& record, TStream* stream);

// Chooses each font slot's face from the record and hands it to ApplyFontSlot.
void ApplyFontSlots(const TSystemData& record);
// The face ApplyFontSlots chooses for one slot.
std::string ChooseFontSlotName(const TSystemData& record, int slot);

}  // namespace zel
