// Event labels and nested calls of TZelScript.

#include <array>

#include "engine/script/ZelReaderLib.h"
#include "engine/script/ZelScriptLib.h"
#include "engine/shell/ErrorLog.h"

namespace zel {

namespace {

// "\sub：不明なファイル名かラベル：" (unknown file or label)
constexpr char kSubMissing[] =
    "\\sub\x81""F\x95s\x96\xbe\x82\xc8\x83t\x83@\x83""C\x83\x8b\x96\xbc\x82\xa9\x83\x89\x83x\x83"
    "\x8b\x81""F";

struct TSavedResults {
  std::array<TReturnValue, 16> values[3];
  bool present[3] = {false, false, false};
};

constexpr const char* kResultNames[3] = {"ResultInt", "ResultStr", "ResultObj"};

void SaveResults(TValue* table, TSavedResults& saved) {
  for (int k = 0; k < 3; ++k) {
    const int32_t index = table->IndexOf(kResultNames[k], 0);
    saved.present[k] = index >= 0;
    if (index < 0) continue;
    for (int32_t i = 0; i < 16; ++i)
      table->ReadElement(index, i, 0, 0, 0, saved.values[k][static_cast<size_t>(i)], true);
  }
}

void RestoreResults(TValue* table, const TSavedResults& saved) {
  for (int k = 0; k < 3; ++k) {
    if (!saved.present[k]) continue;
    const int32_t index = table->IndexOf(kResultNames[k], 0);
    if (index < 0) continue;
    for (int32_t i = 0; i < 16; ++i)
      table->WriteElement(index, i, 0, 0, 0, saved.values[k][static_cast<size_t>(i)], true);
  }
}

std::string DropBlanks(std::string_view text) {
  std::string out;
  for (char c : text)
    if (c != ' ' && c != '\t') out += c;
  return out;
}

}  // namespace

void TZelScript::RunEventLabel(std::string_view first, std::string_view second,
                               std::string_view parameter) {
  if (!first.empty() && Reader->FindLabel(first) >= 0)
    CallLabelNested(first, parameter);
  else if (!second.empty() && Reader->FindLabel(second) >= 0)
    CallLabelNested(second, parameter);
}

void TZelScript::CallLabelNested(std::string_view label, std::string_view parameter) {
  TValue* global = Calculator->GlobalTable();
  TSavedResults saved;
  SaveResults(global, saved);
  // The depth, not the routine itself: a "\go" inside the label frees the routines.
  const int32_t depth = CallStack->Count();
  // The routine is pushed directly; the parameter arrives as the first parameter with its
  // blanks dropped, as a called label has always received it, but can no longer add commands.
  if (!CallSubroutine(label, "self", {DropBlanks(parameter)}, false))
    LogError(kSubMissing + std::string(label) + ":self");
  for (int32_t lines = 0; lines < kNestedLineLimit && CallStack->Count() > depth; ++lines) {
    if (Reader->AtEnd()) break;
    ExecuteLine(Reader->NextCommand());
  }
  if (CallStack->Count() > depth) CallStack->TruncateTo(depth - 1);
  Calculator->LocalTable()->DeleteAboveLevel(Level());
  RestoreResults(global, saved);
}

}  // namespace zel
