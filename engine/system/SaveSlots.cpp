#include "engine/system/SaveSlots.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "engine/script/ZelSaveData.h"
#include "engine/script/ZelScriptLib.h"
#include "engine/shell/GameFiles.h"
#include "engine/shell/SystemData.h"
#include "platform/DiskNames.h"

namespace zel {

namespace {

constexpr int32_t kMaxQuickSaves = 1000;

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

bool StartsNoCase(std::string_view text, size_t at, std::string_view word) {
  if (at + word.size() > text.size()) return false;
  for (size_t k = 0; k < word.size(); ++k)
    if (Lower(text[at + k]) != word[k]) return false;
  return true;
}

std::string Digits(int32_t value, int width) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%0*d", width, value);
  return buffer;
}

}  // namespace

namespace {

TSaveSlotInfo SlotInfo(const TZelSaveData& save) {
  TSaveSlotInfo info;
  info.SaveTime = save.SaveTime();
  for (int i = 0; i < 4; ++i) info.Titles[static_cast<size_t>(i)] = save.Title(i);
  info.Text = save.Text();
  return info;
}

// A slot of the ring in the open save folder: whether a file stands under its name, and its
// header when that reads.
struct TRingSlot {
  bool Exists = false;
  std::optional<TSaveSlotInfo> Info;
};

TRingSlot ReadRingSlot(TDiskFolder& folder, const std::string& name) {
  const TDiskFolder::TOpened file = folder.OpenRead(name);
  TRingSlot slot;
  slot.Exists = file.Exists;
  if (file.Fd < 0) return slot;
  TZelSaveData save(CurrentSystemData.CodeKey);
  if (save.LoadHeaderFromOpenFile(file.Fd)) slot.Info = SlotInfo(save);
  ::close(file.Fd);
  return slot;
}

// The slots in the order of the list's selection sort: position i takes the first greatest
// time among positions i and after, by a swap. A tree of each range's first greatest finds it
// in log n steps rather than a scan of the rest of the list for every position.
std::vector<size_t> NewestFirst(std::vector<double> times) {
  const size_t n = times.size();
  std::vector<size_t> order(n);
  for (size_t k = 0; k < n; ++k) order[k] = k;
  // A time that is not a number breaks the order the tree relies on: scan as the sort does.
  if (std::any_of(times.begin(), times.end(), [](double t) { return std::isnan(t); })) {
    for (size_t i = 0; i < n; ++i) {
      size_t best = i;
      for (size_t j = i + 1; j < n; ++j)
        if (times[j] > times[best]) best = j;
      std::swap(times[i], times[best]);
      std::swap(order[i], order[best]);
    }
    return order;
  }
  size_t leaves = 1;
  while (leaves < n) leaves *= 2;
  // tree[k]: the position of the first greatest time below node k; n for none.
  std::vector<size_t> tree(2 * leaves, n);
  auto first = [&](size_t a, size_t b) {  // a's positions come before b's
    if (a == n) return b;
    if (b == n) return a;
    return times[b] > times[a] ? b : a;
  };
  auto refresh = [&](size_t position) {
    for (size_t k = (leaves + position) / 2; k >= 1; k /= 2)
      tree[k] = first(tree[2 * k], tree[2 * k + 1]);
  };
  for (size_t k = 0; k < n; ++k) tree[leaves + k] = k;
  for (size_t k = leaves; k-- > 1;) tree[k] = first(tree[2 * k], tree[2 * k + 1]);
  for (size_t i = 0; i < n; ++i) {
    const size_t best = tree[1];
    std::swap(times[i], times[best]);
    std::swap(order[i], order[best]);
    // Position i is settled; best now holds what stood at i.
    tree[leaves + i] = n;
    refresh(i);
    if (best != i) refresh(best);
  }
  return order;
}

}  // namespace

std::optional<TSaveSlotInfo> ReadSaveSlot(std::string_view name) {
  const std::string path = TZelScript::SaveFilePath(name);
  TZelSaveData save(CurrentSystemData.CodeKey);
  if (path.empty() || !save.LoadHeaderFromFile(path)) return std::nullopt;
  return SlotInfo(save);
}

std::string FormatSaveCaption(std::string_view text, int32_t number, const TSaveSlotInfo* info) {
  TSaveTime t;
  if (info) t = DecodeSaveTime(info->SaveTime);
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    std::string_view word;
    std::string by;
    if (text[i] == '%' && StartsNoCase(text, i, "%%%")) {
      if (number >= 0 && StartsNoCase(text, i, "%%%no")) {
        word = "%%%no", by = std::to_string(int64_t{number} + 1);
      } else if (info) {
        static const char* const kNames[] = {"%%%name0", "%%%name1", "%%%name2", "%%%name3"};
        for (size_t n = 0; n < 4 && word.empty(); ++n)
          if (StartsNoCase(text, i, kNames[n])) word = kNames[n], by = info->Titles[n];
        if (!word.empty()) {
        } else if (StartsNoCase(text, i, "%%%text")) {
          word = "%%%text", by = info->Text;
        } else if (StartsNoCase(text, i, "%%%4y")) {
          word = "%%%4y", by = Digits(t.Year, 4);
        } else {
          const struct {
            const char* word;
            int32_t value;
          } kTwo[] = {{"%%%yy", t.Year % 100}, {"%%%mm", t.Month},  {"%%%dd", t.Day},
                      {"%%%hh", t.Hour},       {"%%%nn", t.Minute}, {"%%%ss", t.Second}};
          for (const auto& f : kTwo)
            if (StartsNoCase(text, i, f.word)) {
              word = f.word, by = Digits(f.value, 2);
              break;
            }
        }
      }
    }
    if (word.empty()) {
      out += text[i++];
    } else {
      out += by;
      i += word.size();
    }
  }
  return out;
}

int32_t QuickSaveCount() { return std::clamp(CurrentSystemData.QuickSaveCount, 0, kMaxQuickSaves); }

std::string QuickSaveName(int32_t number) {
  return "QuickSaveData" + std::to_string(number) + ".svd";
}

std::string ChooseQuickSaveFile() {
  std::string candidate;
  double oldest = 0;
  const int32_t count = QuickSaveCount();
  TDiskFolder folder("SaveData\\");
  for (int32_t n = 0; n < count; ++n) {
    std::string name = QuickSaveName(n);
    const TRingSlot slot = ReadRingSlot(folder, name);
    if (!slot.Exists) return name;
    if (slot.Info && (candidate.empty() || slot.Info->SaveTime < oldest)) {
      candidate = std::move(name);
      oldest = slot.Info->SaveTime;
    }
  }
  return candidate;
}

bool QuickSaveRingHasSave() {
  const int32_t count = QuickSaveCount();
  TDiskFolder folder("SaveData\\");
  for (int32_t n = 0; n < count; ++n)
    if (ReadRingSlot(folder, QuickSaveName(n)).Info) return true;
  return false;
}

bool QuickLoadFindsSave() {
  if (!ResolveGameFile(kQuickSaveLayout).empty()) return QuickSaveRingHasSave();
  const std::filesystem::path path = ResolveDiskName("SaveData\\QuickSaveData.svd");
  std::error_code ec;
  return !path.empty() && std::filesystem::is_regular_file(path, ec);
}

std::vector<TQuickLoadEntry> QuickLoadEntries(std::string_view existsText,
                                              std::string_view emptyText, int32_t count) {
  count = std::clamp(count, 0, kMaxQuickSaves);
  const size_t slots = static_cast<size_t>(count);
  std::vector<std::optional<TSaveSlotInfo>> infos(slots);
  std::vector<double> times(slots, 0.0);
  TDiskFolder folder("SaveData\\");
  for (size_t k = 0; k < slots; ++k) {
    infos[k] = ReadRingSlot(folder, QuickSaveName(static_cast<int32_t>(k))).Info;
    if (infos[k]) times[k] = infos[k]->SaveTime;
  }
  const std::vector<size_t> order = NewestFirst(times);
  std::vector<TQuickLoadEntry> rows(slots);
  // An empty slot's time fields read from an empty header.
  const TSaveSlotInfo none;
  for (size_t i = 0; i < slots; ++i) {
    const size_t k = order[i];
    if (infos[k]) {
      rows[i].File = QuickSaveName(static_cast<int32_t>(k));
      rows[i].SaveTime = times[k];
    }
    rows[i].Caption = FormatSaveCaption(rows[i].File.empty() ? emptyText : existsText,
                                        static_cast<int32_t>(i), infos[k] ? &*infos[k] : &none);
  }
  return rows;
}

}  // namespace zel
