#pragma once

// The script reader: loads a script file with its includes into one line list with a label
// table, and hands out one command at a time from a line/column cursor, rewriting each line as
// the cursor enters it.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/Stream.h"
#include "engine/shell/DLLObject.h"

namespace zel {

struct TLabelData {
  std::string Name;      // normalised, "@@" included
  int32_t Hash = 0;      // WeightedSum of Name
  int32_t LineIndex = 0; // in the combined line list
  std::string FileName;  // normalised
  int32_t FileLine = 0;  // 0-based line within its file, include lines counted
  bool Quiet = false;
};

struct TReplaceData {
  std::string Pattern;
  std::string Replacement;
  int32_t Kind = 0;  // 0 text, 1 match-then-prefix, 2 substitution, 3 split and join, 4 translation
};

// The comment pass over one line; inBlock carries a block comment over the lines of one file.
std::string StripComments(std::string_view line, bool& inBlock);

class TZelReader {
 public:
  static constexpr size_t kNameField = 128;

  TZelReader();

  void Clear();
  void ClearRules();
  bool LoadScript(const std::string& fileName, bool force);
  bool OpenLabel(const std::string& fileName, const std::string& label);
  bool JumpToLabel(const std::string& label, int32_t offset, int32_t column);
  std::string NextCommand();
  bool EnterLine(int32_t index, int32_t column);
  bool AtEnd() const;
  int32_t FindLabel(std::string_view label) const;
  std::string LabelName() const;
  int32_t LineInLabel() const;
  int32_t GetColumn() const { return Column; }
  const std::string& GetFileName() const { return FileName; }
  std::string LabelFile(std::string_view label) const;
  int32_t LabelFileLine(std::string_view label) const;
  std::string GetPositionText() const;
  // A new pattern past kMaxRules is not added (false); a stored list of more is refused.
  static constexpr size_t kMaxRules = 1024;
  bool AddRule(const std::string& pattern, const std::string& replacement, int32_t kind);
  bool DeleteRule(const std::string& pattern);
  void SetRewriteEnabled(uint8_t on) { RewriteEnabled = on; }
  // The current line and the rules' texts are cut to 65,535 bytes, the most a stream string holds.
  void SaveToStream(TStream* stream) const;
  // False when the block is cut short (the cursor is then left cleared).
  // Without open, the state is only read: the script is neither loaded nor positioned.
  bool LoadFromStream(TStream* stream, bool open = true);

  // The rewriting of one plain line (library, rules, prefixes) as the cursor applies it.
  std::string RewriteLine(std::string text) const;

  const std::vector<std::string>* GetLines() const { return Lines.get(); }
  const std::vector<TLabelData>& GetLabels() const { return Labels; }
  const std::vector<TReplaceData>& GetRules() const { return Rules; }
  const std::string& GetCurrentLine() const { return CurrentLine; }
  int32_t GetLineIndex() const { return LineIndex; }

  int32_t PreviousLineIndex = -1;
  int32_t PreviousColumn = 0;
  std::string PreviousFileName;
  // Copies of the cursor, filled when it is saved.
  mutable std::string SavedLabelName;
  mutable int32_t SavedLabelOffset = 0;
  mutable int32_t SavedColumn = 0;
  uint8_t RewriteEnabled = 1;
  std::string TextLinePrefix;
  std::string EmptyLinePrefix;
  // Called with the label's file name followed by its name, and the lines since the label.
  std::function<void(const std::string& text, int32_t offset)> OnLabelLine;

 private:
  bool LoadFile(const std::string& name, std::vector<std::string>& includes);
  void Report(const std::string& message) const;
  std::string ApplyRules(std::string text) const;

  std::unique_ptr<std::vector<std::string>> Lines;
  std::vector<TLabelData> Labels;
  // (hash, index) of every label, by hash and then index, built at the first look-up after
  // Labels changed (every change goes through LabelsChanged). One small block of memory.
  void LabelsChanged() { labelIndexReady_ = false; }
  mutable std::vector<std::pair<int32_t, int32_t>> labelIndex_;
  mutable bool labelIndexReady_ = false;
  int32_t LineIndex = -1;
  int32_t Column = 0;
  int32_t LabelIndex = -1;
  int32_t LabelOffset = 0;
  std::string CurrentLine;
  std::string FileName;
  std::vector<TReplaceData> Rules;
};

// ---- The optional line-rewriting library, one binding shared by all readers.

class TScriptReplaceDLL : public TDLLObject {
 public:
  // "SRReplace" (buffer, buffer size) -> length of the rewritten line, or negative when it did
  // not fit (the line then stays as it was).
  using TReplaceProc = int32_t (*)(char* buffer, int32_t size);
  static constexpr int32_t kBufferSize = 1024;

  // The rewritten line; the line itself when it or its rewriting does not fit the buffer.
  std::string Replace(const std::string& line) const;

  TReplaceProc SRReplace = nullptr;
  std::string ErrorText;

 protected:
  bool BindProcs() override;
};

extern std::unique_ptr<TScriptReplaceDLL> ScriptReplaceDLL;

bool LoadScriptReplaceDLL(const std::string& path);
void FreeScriptReplaceDLL();

}  // namespace zel
