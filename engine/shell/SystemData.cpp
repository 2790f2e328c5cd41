/*
 * Keeps the engine's settings records, a current one and a default one, and fills them from
 * name=value streams. Game settings, the player's config, voice-actor names and font choice lists
 * each come from their own stream. Every loader reads the lines into a TStringList and takes each
 * field from a named key, with a default when the key is missing or unparsable. StoreUserConfig
 * merges values into the file's existing lines. The path functions around it add the .bak copy,
 * fall back to the backup and write atomically. Font slot names are chosen from the loaded lists
 * and handed to ApplyFontSlot.
 */
#include "engine/shell/SystemData.h"

#include <cstdio>
#include <limits>
#include <system_error>

#include "base/Edition.h"
#include "base/TextRoutines.h"
#include "engine/shell/DLLObject.h"
#include "engine/shell/ErrorLog.h"
#include "engine/shell/FontSlotSeam.h"
#include "engine/shell/MessageTable.h"
#include "platform/DiskNames.h"

namespace zel {

// The current record starts from the built-in values, and the default record starts as a
// default-constructed one.
TSystemData CurrentSystemData = TSystemData::Initial();
TSystemData DefaultSystemData;

namespace {

// Formats one integer into a 64-byte buffer, so "Font[%d].AA" with 3 gives "Font[3].AA". A longer
// result is cut off by snprintf.
std::string Indexed(const char* format, int i) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, format, i);
  return buffer;
}

// Digits of a number after its sign; false when none or any other character is found.
template <class U>
bool ParseMagnitude(std::string_view s, bool hex, U& out, U max) {
  // Empty digits fail, so a lone sign or a lone "$" is not a number.
  if (s.empty()) return false;
  U v = 0;
  for (char c : s) {
    unsigned d;
    if (c >= '0' && c <= '9')
      d = unsigned(c - '0');
    else if (hex && c >= 'a' && c <= 'f')
      d = unsigned(c - 'a' + 10);
    else if (hex && c >= 'A' && c <= 'F')
      d = unsigned(c - 'A' + 10);
    else
      return false;
    const U base = hex ? 16 : 10;
    // This tests v*base+d <= max without overflowing. For decimal int32, max is 2147483647. With
    // "2147483648", v reaches 214748364 before the last digit 8, and (2147483647-8)/10 = 214748363
    // rejects it.
    if (v > (max - d) / base) return false;
    v = v * base + d;
  }
  out = v;
  return true;
}

// Decimal, or "$" and hexadecimal digits (up to the full unsigned width, wrapping as the
// settings files' numbers always have). Leading blanks and a sign are allowed.
template <class T, class U>
bool ParseNumber(std::string_view text, T& out) {
  // Only leading spaces and tabs are skipped. Trailing blanks, or any other trailing character,
  // make ParseMagnitude fail.
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  const bool hex = i < text.size() && text[i] == '$';
  if (hex) ++i;
  U magnitude = 0;
  constexpr U kSignedMax = static_cast<U>(std::numeric_limits<T>::max());
  // A negative decimal may reach one more than the signed maximum. "-2147483648" is accepted as
  // magnitude 2147483648 and then negated. Hex may use every unsigned bit, so "$FFFFFFFF" is
  // accepted.
  const U max = hex ? std::numeric_limits<U>::max() : kSignedMax + (negative ? 1 : 0);
  if (!ParseMagnitude<U>(text.substr(i), hex, magnitude, max)) return false;
  // The value is negated in unsigned arithmetic, so the minimum value never overflows a signed
  // type. "-$1" becomes 0xFFFFFFFF.
  if (negative) magnitude = U(0) - magnitude;
  // The unsigned-to-signed conversion wraps modulo 2^N, which is guaranteed from C++20 on.
  // "$FFFFFFFF" gives -1 as an int32.
  out = static_cast<T>(magnitude);
  return true;
}

// Bytes are compared as unsigned, so the high bytes of double-byte characters are kept. Only
// control bytes and spaces are stripped from both ends.
std::string Trim(std::string_view s) {
  size_t a = 0, b = s.size();
  while (a < b && static_cast<uint8_t>(s[a]) <= ' ') ++a;
  while (b > a && static_cast<uint8_t>(s[b - 1]) <= ' ') --b;
  return std::string(s.substr(a, b - a));
}

// Double-byte aware name equality without regard to ASCII case.
bool SameName(std::string_view a, std::string_view b) {
  // Both names are compared in normalised form.
  return NormalizeName(a, 1) == NormalizeName(b, 1);
}

// The part after the last "\" or ":" (double-byte characters kept whole).
std::string FileNamePart(std::string_view path) {
  // The loop steps one whole character at a time, so a trailing byte equal to '\\' inside a
  // double-byte character is not taken as a separator. "fonts\\a.ttc" gives "a.ttc", and "C:"
  // gives "".
  size_t start = 0;
  for (size_t i = 0; i < path.size(); i += CharLengthAt(path, i))
    if (path[i] == '\\' || path[i] == ':') start = i + 1;
  return std::string(path.substr(start));
}

// One numeric setting: its index in SettingSlot, its key in the player's file, and the value used
// when the key is missing or unparsable.
struct SlotKey {
  int slot;
  std::string key;
  int32_t readerDefault;
};

// Every numeric key of the player's file with its reader default.
std::vector<SlotKey> NumericKeys() {
  // These reader defaults differ in places from Initial(). For example, MessageSpeed is 20 here
  // against 10, ScriptFrameSkip 0 against 1, and AutoPlayClickTime 3000 against 2000. A config
  // file that lacks a key therefore yields the values below, not the start-up values.
  std::vector<SlotKey> keys = {
      {ssFullScreen, "FullScreen", 0},
      {ssColorMode, "ColorMode", 1},
      {ssFPSLimit, "FPSLimit", 40},
      {ssInterlace, "Interlace", 0},
      {ssStreamLength, "StreamLength", 0x20000},
      {ssCacheSize, "CacheSize", 0},
      {ssMovieDecoder, "MovieDecoder", 1},
      {ssCRCCheck, "CRCCheck", 1},
      {ssSurfaceMemory, "SurfaceMemory", 0},
      {ssTaskTrayMode, "TaskTrayMode", 0},
      {ssForceDirectSoundMode, "ForceDirectSoundMode", 0},
      {ssScriptFrameSkip, "ScriptFrameSkip", 0},
      {ssForce43AspectMode, "Force43AspectMode", 1},
      {ssBGMVolume, "BGMVolume", 255},
      {ssVOICEVolume, "VOICEVolume", 255},
      {ssSEVolume, "SEVolume", 255},
      {ssBGMMute, "BGMMute", 0},
      {ssVOICEMute, "VOICEMute", 0},
      {ssSEMute, "SEMute", 0},
      {ssMessageSpeed, "MessageSpeed", 20},
      {ssMessageAlpha, "MessageAlpha", 255},
      {ssAutoPlayWaitTime, "AutoPlayWaitTime", 100},
      {ssAutoPlayClickTime, "AutoPlayClickTime", 3000},
  };
  for (int i = 0; i < kFontSlotCount; ++i) {
    keys.push_back({ssFontAA + i, Indexed("Font[%d].AA", i), 1});
    keys.push_back({ssFontStyle + i, Indexed("Font[%d].Style", i), 0});
    keys.push_back({ssFontStyleColor + i, Indexed("Font[%d].StyleColor", i), 0});
  }
  for (int i = 0; i < kExVolumeCount; ++i) {
    keys.push_back({ssExVolume + i, Indexed("ExVolume[%d]", i), 255});
    keys.push_back({ssExMute + i, Indexed("ExMute[%d]", i), 0});
  }
  // The actor defaults 255 and 0 match the values StoreUserConfig drops from the file, so a
  // dropped key reads back as the same value.
  for (int i = 0; i < kActorCount; ++i) {
    keys.push_back({ssActorVolume + i, Indexed("ActorVolume[%d]", i), 255});
    keys.push_back({ssActorMute + i, Indexed("ActorMute[%d]", i), 0});
  }
  return keys;
}

// A function-local static is constructed on first use, so SetFontFamilyEnumerator may be called
// before any other static of this file is ready.
TFontFamilyEnumerator& FontEnumerator() {
  static TFontFamilyEnumerator enumerator;
  return enumerator;
}

}  // namespace

// Maps a slot number to the list it names when the number falls in one of the three list ranges;
// ssFontKindList + 2 gives FontKindList[2]. Any other number gives nullptr.
TStringList* TSystemData::SlotList(int n) {
  if (n >= ssFontChoiceList && n < ssFontChoiceList + kFontSlotCount)
    return &FontChoiceList[static_cast<size_t>(n - ssFontChoiceList)];
  if (n >= ssFontKindList && n < ssFontKindList + kFontSlotCount)
    return &FontKindList[static_cast<size_t>(n - ssFontKindList)];
  if (n >= ssActorNames && n < ssActorNames + kActorCount)
    return &ActorNames[static_cast<size_t>(n - ssActorNames)];
  return nullptr;
}

// Only the font name range maps to a string; any other number gives nullptr.
std::string* TSystemData::SlotName(int n) {
  if (n >= ssFontName && n < ssFontName + kFontSlotCount)
    return &FontName[static_cast<size_t>(n - ssFontName)];
  return nullptr;
}

// These are the values before any file is read. The thumbnail size 96x72 differs from
// LoadGameSettings' defaults of 128x96, which apply once a game settings stream is read.
TSystemData TSystemData::Initial() {
  TSystemData d;
  d.ScreenWidth = 800;
  d.ScreenHeight = 600;
  d.GameTitle = "UnTitled";
  d.ThumWidth = 96;
  d.ThumHeight = 72;
  d.DefaultFont = kDefaultFontName;
  auto& s = d.SettingSlot;
  s[ssColorMode] = 1;
  s[ssFPSLimit] = 40;
  s[ssStreamLength] = 131072;
  s[ssMovieDecoder] = 1;
  s[ssCRCCheck] = 1;
  s[ssScriptFrameSkip] = 1;
  s[ssBGMVolume] = s[ssVOICEVolume] = s[ssSEVolume] = 255;
  s[ssMessageSpeed] = 10;
  s[ssMessageAlpha] = 255;
  s[ssAutoPlayWaitTime] = 100;
  s[ssAutoPlayClickTime] = 2000;
  for (int i = 0; i < kActorCount; ++i) s[static_cast<size_t>(ssActorVolume + i)] = 255;
  // Actor list 0 starts with the single name "*" until LoadVoiceActors replaces it.
  d.ActorNames[0].Add("*");
  return d;
}

// Resets both records and empties the message table, so dialog texts read "" until a table is
// loaded again.
void InitSystemData() {
  CurrentSystemData = TSystemData::Initial();
  DefaultSystemData = TSystemData();
  MessageTable.Clear();
}

// Any parse failure gives def, including empty text, trailing characters and overflow.
// "2147483648" gives def, while "-2147483648" and "$80000000" both give INT32_MIN.
int32_t StrToIntDef(std::string_view text, int32_t def) {
  int32_t v;
  return ParseNumber<int32_t, uint32_t>(text, v) ? v : def;
}

int64_t StrToInt64Def(std::string_view text, int64_t def) {
  int64_t v;
  return ParseNumber<int64_t, uint64_t>(text, v) ? v : def;
}

// Each dimension is checked on its own against 1..4096. Width 5000 with height 720 becomes
// 800x720.
void ClampScreenSize(TSystemData& r) {
  if (r.ScreenWidth <= 0 || r.ScreenWidth > 4096) r.ScreenWidth = 800;
  if (r.ScreenHeight <= 0 || r.ScreenHeight > 4096) r.ScreenHeight = 600;
}

// A null stream leaves r untouched. Otherwise every field set below is overwritten, with missing
// keys taking the given default; text fields become "" when their key is missing.
void LoadGameSettings(TSystemData& r, TStream* stream) {
  if (!stream) return;
  TStringList list;
  list.LoadFromStream(*stream);
  auto num = [&](const char* key, int32_t def) { return StrToIntDef(list.Value(key), def); };
  auto flag = [&](const char* key, bool def) { return StrToBoolDef(list.Value(key), def); };
  r.ScreenWidth = num("ScreenWidth", 800);
  r.ScreenHeight = num("ScreenHeight", 600);
  // Clamped here, before the window, the display or a compositor sees the size.
  ClampScreenSize(r);
  r.GameTitle = list.Value("GameTitle");
  r.FormCaption = list.Value("FormCaption");
  // The value is parsed as 64-bit and kept to its low 24 bits, so "$12345678" gives 0x345678. The
  // default is masked the same way.
  r.CodeKey =
      static_cast<int32_t>(StrToInt64Def(list.Value("CodeKey"), kDefaultCodeKey) & 0xFFFFFF);
  // The value is narrowed from 64 bits, so "$100000001" gives 1.
  r.MinimizeSystemStop = static_cast<int32_t>(StrToInt64Def(list.Value("MinimizeSystemStop"), 0));
  r.FormCloseEventLabel = list.Value("FormCloseEventLabel");
  r.FormMinimizeEnableEventLabel = list.Value("FormMinimizeEnableEventLabel");
  r.FormMinimizeDisableEventLabel = list.Value("FormMinimizeDisableEventLabel");
  r.OldFileErrorLevel = flag("OldFileErrorLevel", true);
  r.OldLoadTimeInvalidity = flag("OldLoadTimeInvalidity", true);
  r.OldPlayModeAutoCancel = flag("OldPlayModeAutoCancel", true);
  r.OldFilePackMBCSMode = flag("OldFilePackMBCSMode", true);
  r.ThumWidth = num("ThumWidth", 128);
  r.ThumHeight = num("ThumHeight", 96);
  // fields[0] is taken as the library and fields[1] as the type name. A refused entry clears both,
  // so no half entry remains. An empty library is not refused and is not logged.
  for (int i = 0; i < kDLLObjectCount; ++i) {
    const TStringList fields =
        SplitFields(",", list.Value(Indexed("DLLObject[%d]", i)), true, 2, true);
    // A library outside the engine folder is never loaded: the entry is dropped.
    const bool refused = !fields[0].empty() && !LibraryNameInsideEngine(fields[0]);
    if (refused)
      WriteErrorLog("[WARNING]:DLLObject[" + std::to_string(i) + "] names a library outside " +
                    "the engine folder and is ignored: " + fields[0]);
    r.DLLObjectLibrary[static_cast<size_t>(i)] = refused ? std::string() : fields[0];
    r.DLLObjectTypeName[static_cast<size_t>(i)] = refused ? std::string() : fields[1];
  }
  // A missing or empty DefaultFont falls back to the engine's built-in name.
  r.DefaultFont = list.Value("DefaultFont");
  if (r.DefaultFont.empty()) r.DefaultFont = kDefaultFontName;
  r.QuickSaveCount = num("QuickSaveCount", 8);
  r.ConfigStartupSkip = flag("ConfigStartupSkip", true);
  r.ConfigSoundTab = flag("ConfigSoundTab", true);
  r.ConfigGamePadTab = flag("ConfigGamePadTab", true);
  r.ConfigSpecTab = flag("ConfigSpecTab", true);
  r.ConfigOptionTab = flag("ConfigOptionTab", true);
  r.ConfigMovie = flag("ConfigMovie", true);
  r.ConfigCRC = flag("ConfigCRC", true);
  r.ConfigSurfaceMemory = flag("ConfigSurfaceMemory", true);
  r.ConfigForceWindowMode = flag("ConfigForceWindowMode", false);
  r.MulBGMVolume = num("MulBGMVolume", 256);
  r.MulVOICEVolume = num("MulVOICEVolume", 256);
  r.MulSEVolume = num("MulSEVolume", 256);
}

// Every numeric slot is overwritten, so a key missing from the file takes its reader default, not
// the record's earlier value.
void LoadUserConfig(TSystemData& r, TStream* stream) {
  if (!stream) return;
  TStringList list;
  list.LoadFromStream(*stream);
  for (const SlotKey& k : NumericKeys())
    r.Slot(k.slot) = StrToIntDef(list.Value(k.key), k.readerDefault);
  for (int i = 0; i < kFontSlotCount; ++i) {
    std::string name = list.Value(Indexed("Font[%d].Name", i));
    // "none" is the marker StoreUserConfig writes for an empty name, so the round trip gives an
    // empty name again.
    if (name == "none") name.clear();
    r.FontName[static_cast<size_t>(i)] = std::move(name);
  }
}

// The existing lines are read from the start of the stream and each key is set in place, so keys
// this function does not know survive the rewrite. The stream is then cleared and the whole list
// written back. An empty stream starts a fresh list.
void StoreUserConfig(const TSystemData& r, TMemoryStream& stream) {
  TStringList list;
  stream.Seek(0);
  list.LoadFromStream(stream);
  auto set = [&](const std::string& key, int slot) {
    list.SetValue(key, std::to_string(r.Slot(slot)));
  };
  auto setOrRemove = [&](const std::string& key, int slot, int32_t omitted) {
    if (r.Slot(slot) != omitted) {
      set(key, slot);
    } else {
      // Keys equal to the omitted value are removed, which keeps the file short. Reading them back
      // gives the same value through the reader defaults.
      const int at = list.IndexOfName(key);
      if (at >= 0) list.Delete(static_cast<size_t>(at));
    }
  };
  set("FullScreen", ssFullScreen);
  set("SurfaceMemory", ssSurfaceMemory);
  set("ColorMode", ssColorMode);
  set("FPSLimit", ssFPSLimit);
  set("StreamLength", ssStreamLength);
  set("Interlace", ssInterlace);
  set("CacheSize", ssCacheSize);
  set("MovieDecoder", ssMovieDecoder);
  set("CRCCheck", ssCRCCheck);
  set("TaskTrayMode", ssTaskTrayMode);
  set("ForceDirectSoundMode", ssForceDirectSoundMode);
  set("ScriptFrameSkip", ssScriptFrameSkip);
  set("Force43AspectMode", ssForce43AspectMode);
  for (int i = 0; i < kFontSlotCount; ++i) {
    const std::string& name = r.FontName[static_cast<size_t>(i)];
    list.SetValue(Indexed("Font[%d].Name", i), name.empty() ? "none" : name);
    set(Indexed("Font[%d].Style", i), ssFontStyle + i);
    set(Indexed("Font[%d].AA", i), ssFontAA + i);
    char color[16];
    // The colour is written as "$" and at least six hex digits, so 0x00FF8000 gives "$FF8000" and
    // -1 gives "$FFFFFFFF". The reader's "$" form parses both back to the same value.
    std::snprintf(color, sizeof color, "$%06X",
                  static_cast<uint32_t>(r.Slot(ssFontStyleColor + i)));
    list.SetValue(Indexed("Font[%d].StyleColor", i), color);
  }
  set("BGMVolume", ssBGMVolume);
  set("VOICEVolume", ssVOICEVolume);
  set("SEVolume", ssSEVolume);
  set("BGMMute", ssBGMMute);
  set("VOICEMute", ssVOICEMute);
  set("SEMute", ssSEMute);
  for (int i = 0; i < kExVolumeCount; ++i) {
    set(Indexed("ExVolume[%d]", i), ssExVolume + i);
    set(Indexed("ExMute[%d]", i), ssExMute + i);
  }
  set("MessageSpeed", ssMessageSpeed);
  set("MessageAlpha", ssMessageAlpha);
  set("AutoPlayWaitTime", ssAutoPlayWaitTime);
  set("AutoPlayClickTime", ssAutoPlayClickTime);
  for (int i = 0; i < kActorCount; ++i) {
    setOrRemove(Indexed("ActorVolume[%d]", i), ssActorVolume + i, 255);
    setOrRemove(Indexed("ActorMute[%d]", i), ssActorMute + i, 0);
  }
  stream.Clear();
  list.SaveToStream(stream);
}

namespace {

// ".bak" is appended to the whole file name, so "config.ini" gives "config.ini.bak".
std::filesystem::path BackupPath(const std::filesystem::path& path) {
  std::filesystem::path bak = path;
  bak += ".bak";
  return bak;
}

// A settings file worth reading: present, not empty, not too long, and read whole.
bool ReadSettingsFile(const std::filesystem::path& path, Bytes& data) {
  std::error_code ec;
  if (path.empty() || !std::filesystem::is_regular_file(path, ec)) return false;
  const uintmax_t size = std::filesystem::file_size(path, ec);
  if (ec || size == 0 || size > kMaxUserConfigBytes) return false;
  // The size is checked again after reading, so a file that grew between the size query and the
  // read is still refused.
  return ReadWholeFile(path, data) && !data.empty() && data.size() <= kMaxUserConfigBytes;
}

}  // namespace

void LoadUserConfigPath(TSystemData& record, const std::filesystem::path& path) {
  if (path.empty()) return;
  // Stale temporaries beside both the file and its backup are removed before either is read.
  RemoveStaleTemporaries(path);
  RemoveStaleTemporaries(BackupPath(path));
  Bytes data;
  // The backup is read only when the main file is missing, empty or too long. With neither file
  // usable, the record keeps its values.
  if (!ReadSettingsFile(path, data) && !ReadSettingsFile(BackupPath(path), data)) return;
  TMemoryStream stream(std::move(data));
  LoadUserConfig(record, &stream);
}

bool SaveUserConfigPath(const TSystemData& record, const std::filesystem::path& path) {
  if (path.empty()) return false;
  TMemoryStream stream;
  Bytes old, unchanged;
  // The new contents are built on top of the current file, or else the backup, or else nothing.
  // This way lines unknown to StoreUserConfig carry over.
  if (ReadSettingsFile(path, old)) {
    // The previous version goes to ".bak" first; a failed copy still leaves the file itself.
    // A backup that holds it already is left alone (each write waits for the disk, and the
    // start-up saves settings that seldom changed since the last run).
    Bytes kept;
    if (!ReadSettingsFile(BackupPath(path), kept) || kept != old) WriteFileAtomic(BackupPath(path), old);
    unchanged = old;
    stream = TMemoryStream(std::move(old));
  } else if (ReadSettingsFile(BackupPath(path), old)) {
    // A broken file never replaces a good backup; its other lines carry over instead.
    stream = TMemoryStream(std::move(old));
  }
  StoreUserConfig(record, stream);
  // When the file already holds exactly these bytes, nothing is written. After a fallback to the
  // backup, unchanged stays empty, so the file is always written.
  if (!unchanged.empty() && stream.Data() == unchanged) return true;  // the file holds it already
  std::error_code ec;
  // A failure to create the folder is ignored here; the atomic write then reports it.
  std::filesystem::create_directories(path.parent_path(), ec);
  return WriteFileAtomic(path, stream.Data());
}

void LoadUserConfigFile(TSystemData& record, std::string_view name) {
  LoadUserConfigPath(record, ResolveDiskName(name));
}

bool SaveUserConfigFile(const TSystemData& record, std::string_view name) {
  // On failure, a fixed message followed by the file name is written to the error log.
  if (SaveUserConfigPath(record, ResolveDiskName(name))) return true;
  // "The settings file cannot be saved." The old file stays as it was.
  WriteErrorLog(std::string("[ERROR]:\x90\xdd\x92\xe8\x83\x74\x83\x40\x83\x43\x83\x8b\x82\xf0"
                            "\x95\xdb\x91\xb6\x82\xc5\x82\xab\x82\xdc\x82\xb9\x82\xf1\x81\x42:") +
                std::string(name));
  return false;
}

// Every actor's list is replaced from its "act[i]" key, including list 0, which Initial() set to
// "*".
void LoadVoiceActors(TSystemData& r, TStream* stream) {
  if (!stream) return;
  TStringList list;
  list.LoadFromStream(*stream);
  for (int i = 0; i < kActorCount; ++i)
    r.ActorNames[static_cast<size_t>(i)] =
        SplitFields(",", list.Value(Indexed("act[%d]", i)), true, 0, true);
}

// An empty enumerator makes LoadFontLists add no enumerated families for the "system" entries.
void SetFontFamilyEnumerator(TFontFamilyEnumerator enumerator) {
  FontEnumerator() = std::move(enumerator);
}

int EditionCharset() { return IsChineseEdition() ? 134 : 128; }

// This runs only for the Chinese edition with a stream. It appends to each slot's lists without
// clearing them. It reads up to 32 keys per slot, keeps only the file name part of each value, and
// adds plain entries with kind "1". The "system", "system_fix" and "system_pro" entries expand
// into enumerated families with kind "0".
void LoadFontLists(TSystemData& r, TStream* stream) {
  if (Edition() != TEdition::Chinese || !stream) return;
  TStringList list;
  list.LoadFromStream(*stream);
  const int charset = EditionCharset();
  std::vector<TFontFamilyInfo> families;
  bool enumerated = false;
  for (int i = 0; i < kFontSlotCount; ++i) {
    TStringList& choices = r.FontChoiceList[static_cast<size_t>(i)];
    TStringList& kinds = r.FontKindList[static_cast<size_t>(i)];
    for (int j = 0; j < 32; ++j) {
      char key[48];
      std::snprintf(key, sizeof key, "font[%d].list[%d]", i, j);
      const std::string value = FileNamePart(list.Value(key));
      if (value.empty()) continue;
      const bool all = SameTextAscii(value, "system");
      const bool fixed = SameTextAscii(value, "system_fix");
      const bool proportional = SameTextAscii(value, "system_pro");
      if (!all && !fixed && !proportional) {
        choices.Add(value);
        kinds.Add("1");
        continue;
      }
      // The families are enumerated at most once per call, and only when a system entry appears.
      if (!enumerated) {
        if (FontEnumerator()) families = FontEnumerator()(charset);
        enumerated = true;
      }
      for (const TFontFamilyInfo& f : families) {
        // Families of another charset, families with empty names and families whose name starts
        // with '@' are skipped, as are the four names below.
        if (f.charset != charset || f.name.empty() || f.name[0] == '@') continue;
        if (SameTextAscii(f.name, "terminal") || SameTextAscii(f.name, "system") ||
            SameTextAscii(f.name, "fixedsys") || SameTextAscii(f.name, "small fonts"))
          continue;
        // "system_fix" keeps only fixed-pitch families and "system_pro" only variable-pitch ones.
        // "system" keeps all of them.
        if (fixed && !f.fixedPitch) continue;
        if (proportional && !f.variablePitch) continue;
        choices.Add(f.name);
        kinds.Add("0");
      }
    }
  }
}

// at() throws std::out_of_range for a slot outside the arrays. With no choices, the stored name is
// ignored and the default font is used. A stored name that matches a choice is returned in its
// trimmed stored spelling.
std::string ChooseFontSlotName(const TSystemData& r, int slot) {
  const size_t i = static_cast<size_t>(slot);
  std::string name = Trim(r.FontName.at(i));
  const TStringList& choices = r.FontChoiceList.at(i);
  if (choices.Count() == 0) return r.DefaultFont;
  for (const std::string& choice : choices.Lines())
    if (SameName(choice, name)) return name;
  const TStringList& kinds = r.FontKindList.at(i);
  // When the list begins with an enumerated family, the default font is used. Otherwise the first
  // listed file is. For example, choices "A.ttf" and "B.ttf" with a stored name of "c.ttf" give
  // "A.ttf".
  if (kinds.Count() > 0 && kinds[0] == "0") return r.DefaultFont;
  return choices[0];
}

void ApplyFontSlots(const TSystemData& r) {
  // Each slot gets its chosen name together with its AA, style and style colour values from the
  // record.
  for (int i = 0; i < kFontSlotCount; ++i)
    ApplyFontSlot(i, ChooseFontSlotName(r, i), r.Slot(ssFontAA + i), r.Slot(ssFontStyle + i),
                  r.Slot(ssFontStyleColor + i));
}

}  // namespace zel
