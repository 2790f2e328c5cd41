#pragma once

// What the save and load screens and the quick-load list show of a save file: its header read
// alone, captions filled from it, and the choice of the quick save the next quick save writes.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zel {

// The header of a save file as the captions use it.
struct TSaveSlotInfo {
  double SaveTime = 0;
  std::array<std::string, 4> Titles;
  std::string Text;
};

// The header of "SaveData\" + name with the game's code key, read alone (a list of many slots
// reads no thumbnail and no payload); none when the file is missing, unreadable or foreign.
std::optional<TSaveSlotInfo> ReadSaveSlot(std::string_view name);

// The caption template with its placeholders replaced in one pass (so a title that holds a
// placeholder stays as it is), letters compared without regard to case: "%%%no" by number + 1
// when number >= 0, and the time fields, "%%%name0".."%%%name3" and "%%%text" from info when
// there is one. Placeholders without a value are left as they stand.
std::string FormatSaveCaption(std::string_view text, int32_t number, const TSaveSlotInfo* info);

// The quick-save list's layout: with it the controller offers its own quick save and quick load
// on the ring, without it the script's "@@QUICKSAVE" and "@@QUICKLOAD" run.
inline constexpr char kQuickSaveLayout[] = "System\\QuickSaveLoad\\Layout.dat";

// The quick-save ring's size: the game's "QuickSaveCount" held to 0..1000.
int32_t QuickSaveCount();
// "QuickSaveData" + n + ".svd".
std::string QuickSaveName(int32_t number);
// The file name the next quick save writes: the first missing one, else the oldest readable
// one (the lowest number among equal times); empty when none qualifies.
std::string ChooseQuickSaveFile();
// Whether a slot of the ring holds a save whose header reads: the quick-load list would offer it.
bool QuickSaveRingHasSave();
// Whether a quick load finds a save to load, the one rule of the menu's and the save screen's
// quick-load buttons: the controller's own quick load lists the ring; without its layout the
// script's label loads the script's quick save "QuickSaveData.svd".
bool QuickLoadFindsSave();

// One row of the quick-load list.
struct TQuickLoadEntry {
  std::string File;  // empty for a slot without a readable save
  std::string Caption;
  double SaveTime = 0;
};
// The rows of the quick-load list for the two templates: every slot of the ring sorted newest
// first by a selection sort (position i takes the first row of greatest time from i on, by a
// swap), so empty slots (time 0) end last; "%%%no" is the row's position + 1.
std::vector<TQuickLoadEntry> QuickLoadEntries(std::string_view existsText,
                                              std::string_view emptyText, int32_t count);

}  // namespace zel
