#include "engine/system/SaveSlots.h"

#include <algorithm>
#include <cstdio>

#include "engine/script/ZelSaveData.h"
#include "engine/script/ZelScriptLib.h"
#include "engine/shell/SystemData.h"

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

std::optional<TSaveSlotInfo> ReadSaveSlotAt(const std::string& path) {
  TZelSaveData save(CurrentSystemData.CodeKey);
  if (path.empty() || !save.LoadHeaderFromFile(path)) return std::nullopt;
  TSaveSlotInfo info;
  info.SaveTime = save.SaveTime();
  for (int i = 0; i < 4; ++i) info.Titles[static_cast<size_t>(i)] = save.Title(i);
  info.Text = save.Text();
  return info;
}

}  // namespace

std::optional<TSaveSlotInfo> ReadSaveSlot(std::string_view name) {
  return ReadSaveSlotAt(TZelScript::SaveFilePath(name));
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
  for (int32_t n = 0; n < count; ++n) {
    const std::string name = QuickSaveName(n);
    const std::string path = TZelScript::SaveFilePath(name);
    std::error_code ec;
    if (!path.empty() && !std::filesystem::exists(path, ec)) return name;
    const std::optional<TSaveSlotInfo> info = ReadSaveSlotAt(path);
    if (info && (candidate.empty() || info->SaveTime < oldest)) {
      candidate = name;
      oldest = info->SaveTime;
    }
  }
  return candidate;
}

std::vector<TQuickLoadEntry> QuickLoadEntries(std::string_view existsText,
                                              std::string_view emptyText, int32_t count) {
  count = std::clamp(count, 0, kMaxQuickSaves);
  std::vector<TQuickLoadEntry> rows(static_cast<size_t>(count));
  std::vector<std::optional<TSaveSlotInfo>> infos(rows.size());
  for (int32_t n = 0; n < count; ++n) {
    const size_t k = static_cast<size_t>(n);
    infos[k] = ReadSaveSlot(QuickSaveName(n));
    if (infos[k]) {
      rows[k].File = QuickSaveName(n);
      rows[k].SaveTime = infos[k]->SaveTime;
    }
  }
  for (size_t i = 0; i < rows.size(); ++i) {
    size_t best = i;
    for (size_t j = i + 1; j < rows.size(); ++j)
      if (rows[j].SaveTime > rows[best].SaveTime) best = j;
    std::swap(rows[i], rows[best]);
    std::swap(infos[i], infos[best]);
  }
  // An empty slot's time fields read from an empty header.
  const TSaveSlotInfo none;
  for (size_t i = 0; i < rows.size(); ++i)
    rows[i].Caption = FormatSaveCaption(rows[i].File.empty() ? emptyText : existsText,
                                        static_cast<int32_t>(i), infos[i] ? &*infos[i] : &none);
  return rows;
}

}  // namespace zel
