#pragma once

// Command tables of the object families: one row per command word, saying whether the command
// clears the results first and what it does with the part it acts on.

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/script/ZelObjectCommands.h"
#include "engine/script/ZelScriptLib.h"

namespace zel {

// The caller of one row: its arguments, its results and the part it acts on.
template <typename T>
struct TRowCall {
  TObjectCommand& c;
  T& target;
  TCommandArgs a;
  void Int(int32_t i, int32_t v) { c.Thread.SetResultInt("ResultInt", i, v); }
  void Str(int32_t i, std::string_view v) { c.Thread.SetResultStr("ResultStr", i, v); }
  void Obj(int32_t i, std::string_view v) { c.Thread.SetResultObj("ResultObj", i, v); }
  // Argument i as written in the line ("" when missing).
  std::string Raw(size_t i) const { return i < a.args.Count() ? a.args[i] : std::string(); }
};

template <typename T>
struct TCommandRow {
  int32_t Key;
  bool Clears;  // a query that clears the results first
  void (*Run)(TRowCall<T>& call);
};

// Runs the row of the command's word on the target; false when the table has no such word (or
// there is no target).
template <typename T, size_t N>
bool RunCommandRows(const TCommandRow<T> (&rows)[N], TObjectCommand& c, T* target) {
  if (!target) return false;
  for (const TCommandRow<T>& row : rows) {
    if (row.Key != c.Key) continue;
    if (row.Clears) c.Thread.ClearResults();
    TRowCall<T> call{c, *target, TCommandArgs{c.Thread, c.Args}};
    row.Run(call);
    return true;
  }
  return false;
}

// The words of a table, for a test that sends each of them.
template <typename T, size_t N>
std::string CommandWords(const TCommandRow<T> (&rows)[N]) {
  std::string words;
  for (const TCommandRow<T>& row : rows) {
    for (int i = 0; i < 4; ++i) {
      const char ch = static_cast<char>((static_cast<uint32_t>(row.Key) >> (8 * i)) & 0xFF);
      if (ch) words += ch;
    }
    words += ' ';
  }
  return words;
}

}  // namespace zel
