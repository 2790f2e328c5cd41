/*
 * Routes each configuration command to four handlers tried in turn: plain settings driven by a row
 * table, per-slot font settings, sound-group volumes and mutes, and per-actor volume and mute.
 * Writes go into CurrentSystemData. Queries prefixed "?" read it back and those prefixed "d" read
 * DefaultSystemData, answering through ResultInt or ResultStr. Many writes end by calling the
 * thread's ApplyConfigHook so the engine takes up the new values. The handlers share no state
 * besides the two system-data records.
 */
#include "engine/script/ZelConfigCommands.h"

#include <algorithm>
#include <optional>

#include "base/TextRoutines.h"
#include "engine/raster/ARGB8888CellDrawLib.h"
#include "engine/script/ZelObjectCommands.h"
#include "engine/script/ZelObjectDataCustom.h"
#include "engine/script/ZelObjectManager.h"
#include "engine/script/ZelScriptLib.h"
#include "engine/shell/ErrorLog.h"
#include "engine/shell/SystemData.h"

namespace zel {

namespace {

// Keys are also built at run time from a row's word plus a "?" or "d" prefix or a "2" suffix, then
// packed here for comparison with c.Key.
constexpr int32_t K(std::string_view name) { return PackCommand(name); }

// "指定された番号のフォントは存在しません。:" (no font of that number)
constexpr char kNoSuchFont[] =
    "\x8ew\x92\xe8\x82\xb3\x82\xea\x82\xbd\x94\xd4\x8d\x86\x82\xcc\x83t\x83H\x83\x93\x83g\x82\xcd"
    "\x91\xb6\x8d\xdd\x82\xb5\x82\xdc\x82\xb9\x82\xf1\x81" "B:";
// "指定されたオブジェクトが存在しません。:" (no such object)
constexpr char kNoSuchObject[] =
    "\x8ew\x92\xe8\x82\xb3\x82\xea\x82\xbd\x83I\x83u\x83W\x83" "F\x83N\x83g\x82\xaa\x91\xb6\x8d"
    "\xdd\x82\xb5\x82\xdc\x82\xb9\x82\xf1\x81" "B:";
// "：指定された名前が登録されていません：" (the name is not registered)
constexpr char kNoSuchActor[] =
    "\x81" "F\x8ew\x92\xe8\x82\xb3\x82\xea\x82\xbd\x96\xbc\x91O\x82\xaa\x93o\x98^\x82\xb3\x82\xea"
    "\x82\xc4\x82\xa2\x82\xdc\x82\xb9\x82\xf1\x81" "F";

// The largest stream buffer a script may ask for: the next start allocates many of them.
constexpr int32_t kMaxStreamLength = 1024 * 1024;

using TArgs = TCommandArgs;

// Rules for bringing a written value into range before it is stored. Clamp and StreamLength use
// both low and high, AtLeast uses only low, and the rest use neither.
enum class TRule : uint8_t { AsGiven, Flag, Clamp, AtLeast, StreamLength };

// One plain setting: its write, "?" query and "d" query.
struct TSettingRow {
  const char* word;
  // Index passed to Slot on both the current and the default record.
  int slot;
  TRule rule;
  int32_t low, high;
  bool whenChanged;  // equal values write nothing and apply nothing
  // Whether a write calls ApplyConfigHook afterwards.
  bool apply;
  // Whether the "d" query is answered; when it is not, the "d" word falls through to the later
  // handlers.
  bool defaultQuery;
};

// Each row yields three keys (word, "?" word, "d" word), and the first row whose key matches wins.
// Example: "vb 300" is clamped to 255 and compared with the stored BGM volume; only when it
// differs is it stored and applied.
constexpr TSettingRow kSettings[] = {
    {"ma", ssMessageAlpha, TRule::Clamp, 0, 255, true, true, true},
    {"sb", ssStreamLength, TRule::StreamLength, 8192, kMaxStreamLength, false, false, true},
    {"vb", ssBGMVolume, TRule::Clamp, 0, 255, true, true, true},
    {"vv", ssVOICEVolume, TRule::Clamp, 0, 255, true, true, true},
    {"vs", ssSEVolume, TRule::Clamp, 0, 255, true, true, true},
    {"vbm", ssBGMMute, TRule::Flag, 0, 1, true, true, true},
    {"vvm", ssVOICEMute, TRule::Flag, 0, 1, true, true, true},
    {"vsm", ssSEMute, TRule::Flag, 0, 1, true, true, true},
    {"md", ssMovieDecoder, TRule::Flag, 0, 1, false, false, true},
    {"il", ssInterlace, TRule::Flag, 0, 1, true, true, true},
    {"cm", ssColorMode, TRule::Flag, 0, 1, true, true, true},
    {"sm", ssSurfaceMemory, TRule::Flag, 0, 1, false, false, true},
    {"cs", ssCacheSize, TRule::AtLeast, 0, 0, true, true, true},
    {"fs", ssFullScreen, TRule::Flag, 0, 1, true, true, true},
    {"ms", ssMessageSpeed, TRule::AsGiven, 0, 0, false, false, true},
    {"a43", ssForce43AspectMode, TRule::Flag, 0, 1, true, true, false},
    {"crc", ssCRCCheck, TRule::Flag, 0, 1, true, true, true},
    {"ttm", ssTaskTrayMode, TRule::Clamp, 0, 3, false, false, true},
    {"sfs", ssScriptFrameSkip, TRule::Clamp, 0, 10, false, false, false},
    {"fps", ssFPSLimit, TRule::AtLeast, 10, 0, false, false, true},
    {"mcw", ssAutoPlayClickTime, TRule::AsGiven, 0, 0, false, false, true},
    {"mtw", ssAutoPlayWaitTime, TRule::AsGiven, 0, 0, false, false, true},
};

// StreamLength clamps first, then clears the low three bits so the length is a multiple of 8. So
// 10005 becomes 10000, 5000 is raised to 8192, and 2000000 drops to 1048576. AtLeast for "fps"
// keeps 25 but turns 3 into 10.
int32_t Ruled(const TSettingRow& row, int32_t v) {
  switch (row.rule) {
    case TRule::AsGiven: return v;
    case TRule::Flag: return v != 0 ? 1 : 0;
    case TRule::Clamp: return std::clamp(v, row.low, row.high);
    case TRule::AtLeast: return std::max(v, row.low);
    case TRule::StreamLength: return std::clamp(v, row.low, row.high) & ~7;
  }
  return v;
}

// With no hook installed, writes still land in CurrentSystemData but nothing is told of them.
void Apply(TZelScript& thread) {
  if (thread.ApplyConfigHook) thread.ApplyConfigHook();
}

// Answers one integer at ResultInt index 0. Passing clear as false keeps earlier results; only the
// full-screen default query does that.
void Report(TZelScript& thread, int32_t value, bool clear = true) {
  if (clear) thread.ClearResults();
  thread.SetResultInt("ResultInt", 0, value);
}

// A write reads argument 1 as an integer and passes it through the row's rule. For whenChanged
// rows an equal value returns at once, still counted as handled. Returns false only when no row's
// key matches.
bool SettingCommand(TObjectCommand& c, const TArgs& a) {
  TZelScript& thread = c.Thread;
  for (const TSettingRow& row : kSettings) {
    const std::string word = row.word;
    if (c.Key == K(word)) {
      int32_t& slot = CurrentSystemData.Slot(row.slot);
      const int32_t value = Ruled(row, a.Int(1));
      if (row.whenChanged && value == slot) return true;
      slot = value;
      // Only interlace writes also invalidate the compositor, and only when the thread has one;
      // this happens before the hook runs.
      if (row.slot == ssInterlace && thread.Compositor) thread.Compositor->InvalidateAll();
      if (row.apply) Apply(thread);
      return true;
    }
    // Every row answers its "?" query, whatever defaultQuery says.
    if (c.Key == K("?" + word)) {
      // The frame-skip query has always answered with the shipped default.
      const TSystemData& from = row.slot == ssScriptFrameSkip ? DefaultSystemData : CurrentSystemData;
      Report(thread, from.Slot(row.slot));
      return true;
    }
    if (row.defaultQuery && c.Key == K("d" + word)) {
      // Full screen's default is added without clearing earlier results; every other row clears
      // first.
      Report(thread, DefaultSystemData.Slot(row.slot), row.slot != ssFullScreen);
      return true;
    }
  }
  return false;
}

// A font name may not carry control bytes: a line break would split its line in config.txt.
bool AcceptableFontName(const std::string& name) {
  // Every byte at or above 0x20 passes, so an empty name is acceptable too.
  return std::none_of(name.begin(), name.end(),
                      [](char ch) { return static_cast<uint8_t>(ch) < 0x20; });
}

// The four per-slot font families: "fn" names, "faa", "fst", "fsc" numbers.
bool FontCommand(TObjectCommand& c, const TArgs& a) {
  // Tried after the settings table. Handles "fn", "?fn", "dfn" and "fn2" for names, then the same
  // four shapes for each numeric family in kRows, then "fnl"; returns false for anything else.
  TZelScript& thread = c.Thread;
  TSystemData& d = CurrentSystemData;
  struct TFontRow {
    const char* word;
    int base;
  };
  // Each base is the slot of font 0; slot i of a family is base + i, for i below kFontSlotCount.
  static constexpr TFontRow kRows[] = {
      {"faa", ssFontAA}, {"fst", ssFontStyle}, {"fsc", ssFontStyleColor}};

  // Arguments 1 to kFontSlotCount give one name per slot. An empty or rejected name leaves its
  // slot alone, and the hook runs only if some name differed under CompareNames.
  if (c.Key == K("fn")) {
    bool changed = false;
    for (int i = 0; i < kFontSlotCount; ++i) {
      const std::string name = a.Text(static_cast<size_t>(i + 1));
      if (name.empty() || !AcceptableFontName(name)) continue;
      std::string& current = *d.SlotName(ssFontName + i);
      if (CompareNames(name, current) == 0) continue;
      current = name;
      changed = true;
    }
    if (changed) Apply(thread);
    return true;
  }
  // Both queries clear first, then fill ResultStr from index 0 to kFontSlotCount - 1 out of the
  // chosen record.
  if (c.Key == K("?fn") || c.Key == K("dfn")) {
    const TSystemData& from = c.Key == K("dfn") ? DefaultSystemData : d;
    thread.ClearResults();
    for (int i = 0; i < kFontSlotCount; ++i)
      thread.SetResultStr("ResultStr", i, from.FontName[static_cast<size_t>(i)]);
    return true;
  }
  // Sets one slot by index and logs an out-of-range index. Unlike "fn", it stores an empty name,
  // writes even an unchanged name and always applies.
  if (c.Key == K("fn2")) {
    const int32_t index = a.Int(1);
    if (index < 0 || index >= kFontSlotCount) {
      LogError(std::string("\\fn2:") + kNoSuchFont + std::to_string(index));
      return true;
    }
    const std::string name = a.Text(2);
    if (!AcceptableFontName(name)) return true;
    *d.SlotName(ssFontName + index) = name;
    Apply(thread);
    return true;
  }
  for (const TFontRow& row : kRows) {
    const std::string word = row.word;
    if (c.Key == K(word)) {
      bool changed = false;
      for (int i = 0; i < kFontSlotCount; ++i) {
        const size_t arg = static_cast<size_t>(i + 1);
        // Slots whose argument is not written keep their value; a written 0 is stored.
        if (!a.Written(arg)) continue;
        const int32_t value = a.Int(arg);
        int32_t& slot = d.Slot(row.base + i);
        if (slot == value) continue;
        slot = value;
        changed = true;
      }
      if (changed) Apply(thread);
      return true;
    }
    if (c.Key == K("?" + word) || c.Key == K("d" + word)) {
      const TSystemData& from = c.Key == K("d" + word) ? DefaultSystemData : d;
      thread.ClearResults();
      for (int i = 0; i < kFontSlotCount; ++i)
        thread.SetResultInt("ResultInt", i, from.Slot(row.base + i));
      return true;
    }
    // The single-slot form. For "fsc2" only the low 24 bits are kept, so 0x12345678 becomes
    // 0x345678; the many-slot "fsc" stores values unmasked.
    if (c.Key == K(word + "2")) {
      const int32_t index = a.Int(1);
      if (index < 0 || index >= kFontSlotCount) {
        LogError("\\" + word + "2:" + kNoSuchFont + std::to_string(index));
        return true;
      }
      int32_t value = a.Int(2);
      if (row.base == ssFontStyleColor) value &= 0xFFFFFF;
      d.Slot(row.base + index) = value;
      Apply(thread);
      return true;
    }
  }
  // Copies one slot's font choice list into the object named by argument 2. A missing object is
  // logged with the argument as written; an object that is not a string list, or an index out of
  // range, is skipped silently.
  if (c.Key == K("fnl")) {
    const int32_t index = a.Int(1);
    const std::string name = a.Text(2);
    TZelObjectDataCustom* object =
        c.Target.ObjectManager ? c.Target.ObjectManager->Find(name) : nullptr;
    if (!object) {
      LogError(std::string("\\fnl:") + kNoSuchObject + (c.Args.Count() > 2 ? c.Args[2] : ""));
      return true;
    }
    auto* list = dynamic_cast<TZelObjectDataStringList*>(object);
    if (list && index >= 0 && index < kFontSlotCount)
      list->List = d.FontChoiceList[static_cast<size_t>(index)];
    return true;
  }
  return false;
}

// The slot of a sound group's volume or mute; none for a group outside 0..15.
std::optional<int> GroupSlot(int32_t group, bool mute) {
  // Groups 0 to 2 count from the BGM slots and 3 to 15 from the Ex slots, so group 4 with mute
  // gives ssExMute + 1.
  if (group >= 0 && group <= 2) return (mute ? ssBGMMute : ssBGMVolume) + group;
  if (group >= 3 && group <= 15) return (mute ? ssExMute : ssExVolume) + (group - 3);
  return std::nullopt;
}

// Writes put argument 2 into the slot of the group given by argument 1; mute values are stored as
// given. A group outside 0 to 15 writes nothing, but the hook still runs. Queries report the
// stored value, or 0 for such a group.
bool GroupCommand(TObjectCommand& c, const TArgs& a) {
  TZelScript& thread = c.Thread;
  const bool mute = c.Key == K("vtm") || c.Key == K("?vtm");
  if (c.Key == K("vtv") || c.Key == K("vtm")) {
    if (auto slot = GroupSlot(a.Int(1), mute)) {
      // Volumes reach the device through a multiplication: kept to 0..255.
      const int32_t value = mute ? a.Int(2) : std::clamp(a.Int(2), 0, 255);
      CurrentSystemData.Slot(*slot) = value;
    }
    Apply(thread);
    return true;
  }
  if (c.Key == K("?vtv") || c.Key == K("?vtm")) {
    const auto slot = GroupSlot(a.Int(1), mute);
    Report(thread, slot ? CurrentSystemData.Slot(*slot) : 0);
    return true;
  }
  return false;
}

// The first actor one of whose names is the name, or "*".
int FindActor(const std::string& name) {
  // Actors are searched in order, and within each actor its names in order. An actor listing "*"
  // therefore catches every name no earlier actor matched. Returns -1 when none matches.
  const TSystemData& d = CurrentSystemData;
  for (int i = 0; i < kActorCount; ++i) {
    const TStringList& names = d.ActorNames[static_cast<size_t>(i)];
    for (size_t k = 0; k < names.Count(); ++k)
      if (names[k] == "*" || CompareNames(names[k], name) == 0) return i;
  }
  return -1;
}

// Argument 1 names the actor. Writes store argument 2 at base + actor, with volume clamped to 0 to
// 255. Unlike group writes, these never call the hook.
bool ActorCommand(TObjectCommand& c, const TArgs& a) {
  TZelScript& thread = c.Thread;
  struct TActorRow {
    const char* word;
    int base;
  };
  static constexpr TActorRow kRows[] = {{"cvv", ssActorVolume}, {"cvm", ssActorMute}};
  for (const TActorRow& row : kRows) {
    const std::string word = row.word;
    const bool write = c.Key == K(word);
    const bool query = c.Key == K("?" + word);
    const bool byDefault = c.Key == K("d" + word);
    if (!write && !query && !byDefault) continue;
    const std::string name = a.Text(1);
    const int actor = FindActor(name);
    if (actor < 0) {
      // Rebuilds the word as the script wrote it, such as "?cvv" or "dcvm", for the log line.
      const std::string command = write ? word : (query ? "?" : "d") + word;
      LogError("\\" + command + kNoSuchActor + name);
      return true;
    }
    if (write) {
      int32_t value = a.Int(2);
      if (row.base == ssActorVolume) value = std::clamp(value, 0, 255);
      CurrentSystemData.Slot(row.base + actor) = value;
    } else {
      const TSystemData& from = byDefault ? DefaultSystemData : CurrentSystemData;
      Report(thread, from.Slot(row.base + actor));
    }
    return true;
  }
  return false;
}

}  // namespace

// Handlers are tried in a fixed order and the first to claim the key stops the chain, so a word
// claimed earlier never reaches a later handler.
bool ConfigCommands(TObjectCommand& c) {
  const TArgs a{c.Thread, c.Args};
  return SettingCommand(c, a) || FontCommand(c, a) || GroupCommand(c, a) || ActorCommand(c, a);
}

}  // namespace zel
