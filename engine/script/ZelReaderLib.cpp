/*
 * Loads a script and its "@@@" includes into one line list with a label table, then serves
 * commands from a line/column cursor. LoadScript fills Lines and Labels through the recursive
 * LoadFile. FindLabel looks labels up through a hash index that is rebuilt lazily after any change
 * to Labels. JumpToLabel and NextCommand move the cursor through EnterLine, which passes each
 * non-quiet line through RewriteLine: the optional rewriting library, then the rules, then the
 * prefixes. SaveToStream and LoadFromStream store the cursor as file name, label name and line
 * within that label, so a restore can find it again after reloading the script.
 */
#include "engine/script/ZelReaderLib.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>

#include "base/Codecs.h"
#include "base/Numbers.h"
#include "base/TextRoutines.h"
#include "engine/script/BregExpLib.h"
#include "engine/script/ZelCalculation.h"
#include "engine/shell/ErrorLog.h"
#include "engine/shell/GameFiles.h"

namespace zel {

// The one rewriting library binding, read by every reader's RewriteLine; it stays empty until
// LoadScriptReplaceDLL succeeds.
std::unique_ptr<TScriptReplaceDLL> ScriptReplaceDLL;

namespace {

// "ファイル読み込みに失敗しました。" (loading the file failed)
constexpr const char* kMsgLoadFailed =
    "\x83\x74\x83\x40\x83\x43\x83\x8b\x93\xc7\x82\xdd\x8d\x9e\x82\xdd\x82\xc9\x8e\xb8\x94\x73\x82\xb5"
    "\x82\xdc\x82\xb5\x82\xbd\x81\x42";
// "インクルードファイルの無限循環エラーです。" (include files loop without end)
constexpr const char* kMsgIncludeLoop =
    "\x83\x43\x83\x93\x83\x4e\x83\x8b\x81\x5b\x83\x68\x83\x74\x83\x40\x83\x43\x83\x8b\x82\xcc\x96\xb3"
    "\x8c\xc0\x8f\x7a\x8a\xc2\x83\x47\x83\x89\x81\x5b\x82\xc5\x82\xb7\x81\x42";
// "指定されたファイルが見つかりません:" (the named file was not found)
constexpr const char* kMsgNotFound =
    "\x8e\x77\x92\xe8\x82\xb3\x82\xea\x82\xbd\x83\x74\x83\x40\x83\x43\x83\x8b\x82\xaa\x8c\xa9\x82\xc2"
    "\x82\xa9\x82\xe8\x82\xdc\x82\xb9\x82\xf1\x3a";
// "自分のファイルをインクルードしようとしました:" (the file tried to include itself)
constexpr const char* kMsgSelfInclude =
    "\x8e\xa9\x95\xaa\x82\xcc\x83\x74\x83\x40\x83\x43\x83\x8b\x82\xf0\x83\x43\x83\x93\x83\x4e\x83\x8b"
    "\x81\x5b\x83\x68\x82\xb5\x82\xe6\x82\xa4\x82\xc6\x82\xb5\x82\xdc\x82\xb5\x82\xbd\x3a";
// "%s %s(%d行,%d桁)" (file label(line, column))
constexpr const char* kPositionFormat = "%s %s(%d\x8d\x73,%d\x8c\x85)";

// Bound on the include list: LoadFile stops recursing past it, and LoadScript reports an include
// loop once the list reaches it.
constexpr size_t kIncludeLimit = 100;
// The most text bytes a 128-byte name field holds after its length byte.
constexpr size_t kFieldText = 127;

// The name as lookups compare it.
std::string NameKey(std::string_view name) { return NormalizeName(NormalizePath(name)); }

// The folder part of a name, separator included ("" when there is none).
std::string FolderOf(std::string_view name) {
  // Index just past the last separator seen, or 0 when there is none: "sub\\a.txt" gives "sub\\"
  // and "a.txt" gives "".
  size_t cut = 0;
  // Stepping by character length keeps the trail byte of a double-byte character, which may equal
  // the backslash code, from being taken as a separator.
  for (size_t i = 0; i < name.size(); i += CharLengthAt(name, i))
    if (CharLengthAt(name, i) == 1 && (name[i] == '\\' || name[i] == '/')) cut = i + 1;
  return std::string(name.substr(0, cut));
}

// A stream string of at most 65,535 bytes: a longer text is cut rather than left out, which
// would shift everything written after it.
void WriteCutString(TStream* stream, std::string_view text) {
  WriteStreamString(stream, text.substr(0, 0xFFFF));
}

void WriteField(TStream* stream, std::string_view text) {
  // A fixed 128-byte field: a length byte, then up to 127 text bytes, then zeros. A 200-byte text
  // stores its first 127 bytes, so the stream layout never depends on text length.
  uint8_t field[TZelReader::kNameField] = {};
  const size_t n = std::min(text.size(), kFieldText);
  field[0] = static_cast<uint8_t>(n);
  std::memcpy(field + 1, text.data(), n);
  stream->Write(field, sizeof field);
}

std::string ReadField(const uint8_t* field) {
  // The length byte is capped again, so a damaged field with length 255 still reads inside its 128
  // bytes.
  const size_t n = std::min<size_t>(field[0], kFieldText);
  return std::string(reinterpret_cast<const char*>(field + 1), n);
}

int32_t GetI32(const uint8_t* p) {
  // Little-endian, read straight from the raw block that LoadFromStream fetches in one piece.
  return static_cast<int32_t>(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 |
                              uint32_t(p[3]) << 24);
}

// Every occurrence of pattern replaced, ASCII letter case ignored, double-byte characters whole.
std::string ReplaceAllNoCase(const std::string& text, const std::string& pattern,
                             const std::string& replacement) {
  std::string out;
  // Callers pass a non-empty pattern (ApplyRules skips empty ones): with an empty pattern every
  // position matches and i never advances.
  for (size_t i = 0; i < text.size();) {
    if (text.size() - i >= pattern.size() &&
        SameTextAscii(std::string_view(text).substr(i, pattern.size()), pattern)) {
      out += replacement;
      i += pattern.size();
      continue;
    }
    // With no match the whole character is copied, so a match can start only on a character
    // boundary and never at the trail byte of a double-byte character.
    const size_t len = CharLengthAt(text, i);
    out.append(text, i, len);
    i += len;
  }
  return out;
}

std::string RemoveCrLf(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // Only CR LF pairs are removed; a lone CR or LF stays, so "a\r\nb\r" becomes "ab\r".
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      ++i;
      continue;
    }
    out += text[i];
  }
  return out;
}

}  // namespace

std::string StripComments(std::string_view line, bool& inBlock) {
  std::string out;
  bool quoted = false;
  const size_t n = line.size();
  for (size_t i = 0; i < n;) {
    // Double-byte characters are copied whole before any test, so their trail bytes are never read
    // as a quote, slash or star.
    if (CharLengthAt(line, i) == 2) {
      if (!inBlock) out.append(line.substr(i, 2));
      i += 2;
      continue;
    }
    const char c = line[i];
    const char next = i + 1 < n ? line[i + 1] : 0;
    // Tabs are dropped everywhere, inside quotes too.
    if (c == '\t') {
      ++i;
      continue;
    }
    // Inside quotes the comment markers are copied as text. The quote itself is kept unless a
    // block comment is open.
    if (c == '"') {
      quoted = !quoted;
      if (!inBlock) out += c;
      ++i;
      continue;
    }
    if (!quoted) {
      if (c == '/' && next == '/') break;  // also inside a block comment
      if (c == '/' && next == '*') {
        inBlock = true;
        i += 2;
        continue;
      }
      if (c == '*' && next == '/') {
        inBlock = false;
        i += 2;
        continue;
      }
    }
    // Characters inside an open block are dropped. inBlock stays set at the end of the line, so
    // the next call continues the comment.
    if (!inBlock) out += c;
    ++i;
  }
  return out;
}

// ---------------------------------------------------------------------------------------------

TZelReader::TZelReader() { ClearRules(); }

// Drops the script and resets the cursor to no line and no label. The rules and RewriteEnabled
// stay, but both prefixes are cleared.
void TZelReader::Clear() {
  Lines.reset();
  Labels.clear();
  LabelsChanged();
  CurrentLine.clear();
  FileName.clear();
  SavedLabelName.clear();
  TextLinePrefix.clear();
  EmptyLinePrefix.clear();
  SavedLabelOffset = 0;
  SavedColumn = 0;
  LineIndex = -1;
  Column = 0;
  LabelIndex = -1;
  LabelOffset = 0;
}

// Empties the rules and both prefixes and turns rewriting back on; the loaded script and the
// cursor are untouched.
void TZelReader::ClearRules() {
  Rules.clear();
  TextLinePrefix.clear();
  EmptyLinePrefix.clear();
  RewriteEnabled = 1;
}

void TZelReader::Report(const std::string& message) const { LogError("ScriptLoad:" + message); }

bool TZelReader::LoadScript(const std::string& fileName, bool force) {
  // Without force, a script already loaded under the same normalised name is kept as it is, cursor
  // included.
  if (!force && Lines && NormalizeName(fileName) == NormalizeName(FileName)) return true;
  Lines = std::make_unique<std::vector<std::string>>();
  LabelIndex = -1;
  Labels.clear();
  LabelsChanged();
  std::vector<std::string> includes;
  const bool ok = LoadFile(fileName, includes);
  // The include list holds every file LoadFile was asked to open. Reaching kIncludeLimit means the
  // chain was cut short, and that is reported as a loop even when ok is true.
  if (includes.size() < kIncludeLimit) {
    // Cut to 127 bytes so it fits the name field SaveToStream writes.
    if (ok) FileName = fileName.substr(0, kFieldText);
    else Report(kMsgLoadFailed);
  } else {
    Report(kMsgIncludeLoop);
  }
  return ok;
}

bool TZelReader::LoadFile(const std::string& name, std::vector<std::string>& includes) {
  // Past the limit the file is neither opened nor recorded; its includer carries on with its
  // remaining lines.
  if (includes.size() > kIncludeLimit) return false;
  // Recorded before opening, so even a missing file counts toward the limit and toward the "@@@!"
  // check.
  includes.push_back(name);
  const auto stream = OpenGameFile(name);
  if (!stream) {
    Report(kMsgNotFound + name);
    return false;
  }
  TStringList fileLines;
  fileLines.SetText(stream->AsString());
  const std::string fileKey = NormalizeName(name);
  // Block-comment state runs over the lines of this file only; each include starts with its own.
  bool inBlock = false;
  for (size_t i = 0; i < fileLines.Count(); ++i) {
    std::string text = StripComments(fileLines[i], inBlock);
    const std::string trimmed = TrimText(text);
    // An include line is "@@@name", or "@@@!name" to skip a file already in the include list. The
    // include line itself never reaches Lines.
    if (trimmed.size() > 3 && trimmed.compare(0, 3, "@@@") == 0) {
      const bool once = trimmed[3] == '!';
      const std::string include = TrimText(std::string_view(trimmed).substr(once ? 4 : 3));
      // Looked up next to the including file first, then as given: "sub\\a" including "b" tries
      // "sub\\b", then "b".
      std::string resolved = ResolveGameFile(FolderOf(name) + include);
      if (resolved.empty()) resolved = ResolveGameFile(include);
      if (resolved.empty()) {
        Report(kMsgNotFound + include);
        continue;
      }
      // Only direct self-inclusion is caught here; longer cycles are stopped by kIncludeLimit.
      if (NameKey(resolved) == NameKey(name)) {
        Report(kMsgSelfInclude + resolved);
        continue;
      }
      if (once && std::any_of(includes.begin(), includes.end(), [&](const std::string& n) {
            return NameKey(n) == NameKey(resolved);
          }))
        continue;
      // The included lines are spliced in at this point, and their labels index the same list. A
      // failure inside the include does not stop this file.
      LoadFile(resolved, includes);
      continue;
    }
    // Any other line starting "@@" is a label, and "@@!" marks it quiet. The label line is kept in
    // Lines, so the label's LineIndex points at it.
    if (trimmed.size() >= 2 && trimmed.compare(0, 2, "@@") == 0) {
      TLabelData label;
      label.Name = NormalizeName(trimmed);
      label.Hash = WeightedSum(label.Name);
      label.LineIndex = static_cast<int32_t>(Lines->size());
      label.FileName = fileKey;
      // i counts the file's own lines, include lines included, so FileLine is a position in the
      // source file while LineIndex is a position in the combined list.
      label.FileLine = static_cast<int32_t>(i);
      label.Quiet = trimmed.size() >= 3 && trimmed[2] == '!';
      Labels.push_back(std::move(label));
      LabelsChanged();
    }
    Lines->push_back(std::move(text));
  }
  return true;
}

bool TZelReader::OpenLabel(const std::string& fileName, const std::string& label) {
  // "self" (ASCII case ignored) jumps within the loaded script without reloading.
  if (SameTextAscii(fileName, "self")) return JumpToLabel(label, 0, 0);
  // Another file replaces the running script only when it loads and holds the label.
  auto lines = std::move(Lines);
  auto labels = std::move(Labels);
  LabelsChanged();
  const int32_t labelIndex = LabelIndex;
  std::string name = FileName;
  if (LoadScript(fileName, true) && FindLabel(label) >= 0) return JumpToLabel(label, 0, 0);
  // By now LoadScript has replaced Lines and Labels with the other file's, so the set-aside ones
  // are moved back. LabelsChanged makes the next look-up rebuild the index for them.
  Lines = std::move(lines);
  Labels = std::move(labels);
  LabelsChanged();
  LabelIndex = labelIndex;
  FileName = std::move(name);
  return false;
}

bool TZelReader::JumpToLabel(const std::string& label, int32_t offset, int32_t column) {
  const int32_t index = FindLabel(label);
  if (index < 0) return false;
  // The label becomes current before the line check, so it stays set even when the target line
  // lies outside the list.
  LabelIndex = index;
  LabelOffset = offset;
  // The offset may come from a save: a line outside the int32 range is simply outside the list.
  const int64_t line = int64_t{Labels[static_cast<size_t>(index)].LineIndex} + offset;
  return EnterLine(line >= 0 && line <= INT32_MAX ? static_cast<int32_t>(line) : -1, column);
}

int32_t TZelReader::FindLabel(std::string_view label) const {
  // Rebuilt only after LabelsChanged cleared the flag; this const method may fill the index
  // because both members are mutable.
  if (!labelIndexReady_) {
    labelIndex_.clear();
    for (size_t i = 0; i < Labels.size(); ++i)
      labelIndex_.emplace_back(Labels[i].Hash, static_cast<int32_t>(i));
    std::sort(labelIndex_.begin(), labelIndex_.end());
    labelIndexReady_ = true;
  }
  // The name asked for is trimmed and normalised like the stored names, so a label given with
  // spaces around it is still found.
  const std::string key = NormalizeName(TrimText(label));
  const int32_t hash = WeightedSum(key);
  // Equal hashes come in label order, so the first label of the name is found first.
  auto it =
      std::lower_bound(labelIndex_.begin(), labelIndex_.end(), std::make_pair(hash, INT32_MIN));
  // Several names can share a hash, so each candidate's full name is compared.
  for (; it != labelIndex_.end() && it->first == hash; ++it)
    if (Labels[static_cast<size_t>(it->second)].Name == key) return it->second;
  return -1;
}

std::string TZelReader::NextCommand() {
  // The position before this call, recorded even when no script is loaded.
  PreviousLineIndex = LineIndex;
  PreviousColumn = Column;
  PreviousFileName = FileName;
  if (!Lines) return {};
  // The current line is used up, so the cursor steps to the next line and counts it as one more
  // line since the label. Past the last line, EnterLine leaves CurrentLine empty and "" is
  // returned.
  if (Column >= static_cast<int32_t>(CurrentLine.size())) {
    LabelOffset = WrapAdd(LabelOffset, 1);
    EnterLine(LineIndex + 1, 0);
  }
  if (CurrentLine.empty()) return {};
  const std::string& s = CurrentLine;
  // The scan ends at the second backslash found outside braces and quotes; inside braces, quotes
  // and backslashes are not counted. For "\\a \\b" the first call returns "\\a" and the next
  // returns "\\b". A line without a second backslash gives the rest of the line.
  int braces = 0;
  bool quoted = false;
  int backslashes = 0;
  size_t i = static_cast<size_t>(std::max(Column, 0));
  const size_t start = i;
  while (i < s.size()) {
    const size_t len = CharLengthAt(s, i);
    if (len == 1) {
      const char c = s[i];
      if (c == '{') {
        ++braces;
      } else if (c == '}') {
        --braces;
      } else if (braces == 0 && c == '"') {
        quoted = !quoted;
      } else if (braces == 0 && !quoted && c == '\\') {
        if (++backslashes == 2) break;
      }
    }
    i += len;
  }
  // Column stops on the backslash that ended the command, so that backslash opens the next
  // command.
  Column = static_cast<int32_t>(i);
  std::string command = TrimText(std::string_view(s).substr(start, i - start));
  // A label line makes its label current and restarts the count, so later lines are counted from
  // it. An unknown name sets LabelIndex to -1.
  if (command.compare(0, 2, "@@") == 0) {
    LabelIndex = FindLabel(command);
    LabelOffset = 0;
  }
  return command;
}

bool TZelReader::EnterLine(int32_t index, int32_t column) {
  // Cleared first, so a refused index leaves an empty current line rather than the old one.
  CurrentLine.clear();
  if (!Lines || index < 0 || index >= static_cast<int32_t>(Lines->size())) return false;
  // Rewriting happens under a non-quiet label or under no label at all. The callback also needs a
  // current label.
  const bool underLabel = LabelIndex >= 0 && LabelIndex < static_cast<int32_t>(Labels.size());
  const bool plain = !(underLabel && Labels[static_cast<size_t>(LabelIndex)].Quiet);
  if (plain && OnLabelLine && underLabel) {
    const TLabelData& label = Labels[static_cast<size_t>(LabelIndex)];
    // Called before LineIndex changes, with LabelOffset as the caller left it.
    OnLabelLine(label.FileName + label.Name, LabelOffset);
  }
  LineIndex = index;
  Column = column;
  // A copy, so rewriting never alters the stored line, and entering the line again rewrites it
  // anew.
  std::string text = (*Lines)[static_cast<size_t>(index)];
  if (plain) text = RewriteLine(std::move(text));
  CurrentLine = std::move(text);
  return true;
}

std::string TZelReader::RewriteLine(std::string text) const {
  // Both rewriting stages depend on RewriteEnabled; the prefixes do not.
  if (RewriteEnabled && ScriptReplaceDLL) text = ScriptReplaceDLL->Replace(text);
  if (RewriteEnabled) text = ApplyRules(std::move(text));
  if (text.empty()) return EmptyLinePrefix;
  // A line beginning with a tab, space, slash, '@' or backslash gets no TextLinePrefix; any other
  // non-empty line does.
  if (!std::strchr("\t /@\\", text[0])) text = TextLinePrefix + text;
  return text;
}

std::string TZelReader::ApplyRules(std::string text) const {
  if (Rules.empty()) return text;
  // When any rule has a kind above 0, the line gets a CR LF end for the whole pass. Every CR LF
  // pair is removed afterwards, including pairs the rules produced.
  const bool expressions =
      std::any_of(Rules.begin(), Rules.end(), [](const TReplaceData& r) { return r.Kind > 0; });
  if (expressions) text += "\r\n";
  // Rules run in list order, each on the output of the one before.
  for (const TReplaceData& rule : Rules) {
    if (rule.Pattern.empty()) continue;
    switch (rule.Kind) {
      case 0: text = ReplaceAllNoCase(text, rule.Pattern, rule.Replacement); break;
      case 1:
        // Kind 1 leaves the line as it is and only puts Replacement in front when the pattern
        // matches.
        if (BRegMatchList(rule.Pattern, text).Count() > 0) text = rule.Replacement + text;
        break;
      case 2:
      // Kinds 2 and 4 hand only the pattern to BRegSubstitute; Replacement is not used for them.
      case 4: text = BRegSubstitute(rule.Pattern, text); break;
      case 3: {
        // Replacement goes before each piece: pieces "a" and "b" with Replacement "x" give "xaxb".
        // With no pieces the line is unchanged.
        const TStringList pieces = BRegSplitList(rule.Pattern, text, 32);
        if (pieces.Count() > 0) {
          std::string joined;
          for (const auto& piece : pieces.Lines()) joined += rule.Replacement + piece;
          text = std::move(joined);
        }
        break;
      }
      default: break;
    }
  }
  if (expressions) text = RemoveCrLf(text);
  return text;
}

bool TZelReader::AtEnd() const {
  // With no script, last is -1, so AtEnd holds as soon as the current line is used up.
  const int32_t last = Lines ? static_cast<int32_t>(Lines->size()) - 1 : -1;
  return LineIndex >= last && Column >= static_cast<int32_t>(CurrentLine.size());
}

std::string TZelReader::LabelName() const {
  if (LabelIndex < 0 || LabelIndex >= static_cast<int32_t>(Labels.size())) return {};
  return Labels[static_cast<size_t>(LabelIndex)].Name;
}

int32_t TZelReader::LineInLabel() const {
  if (LabelIndex < 0 || LabelIndex >= static_cast<int32_t>(Labels.size())) return 0;
  // Lines from the label's own line to the cursor, 0 on the label line itself.
  return LineIndex - Labels[static_cast<size_t>(LabelIndex)].LineIndex;
}

std::string TZelReader::LabelFile(std::string_view label) const {
  const int32_t i = FindLabel(label);
  return i < 0 ? std::string() : Labels[static_cast<size_t>(i)].FileName;
}

int32_t TZelReader::LabelFileLine(std::string_view label) const {
  const int32_t i = FindLabel(label);
  return i < 0 ? -1 : Labels[static_cast<size_t>(i)].FileLine;
}

std::string TZelReader::GetPositionText() const {
  // With no current label (before any jump, or after an unknown label name) the position shows as
  // "EOF".
  if (LabelIndex < 0 || LabelIndex >= static_cast<int32_t>(Labels.size())) return "EOF";
  const TLabelData& label = Labels[static_cast<size_t>(LabelIndex)];
  // Measured first, then written into a buffer one byte longer for the terminator, then trimmed
  // back. The line shown is FileLine plus the lines since the label plus 1, so it is 1-based in
  // the source file.
  const int n = std::snprintf(nullptr, 0, kPositionFormat, label.FileName.c_str(), label.Name.c_str(),
                              label.FileLine + LineInLabel() + 1, Column);
  std::string out(static_cast<size_t>(std::max(n, 0)) + 1, '\0');
  std::snprintf(out.data(), out.size(), kPositionFormat, label.FileName.c_str(), label.Name.c_str(),
                label.FileLine + LineInLabel() + 1, Column);
  out.resize(static_cast<size_t>(std::max(n, 0)));
  return out;
}

bool TZelReader::AddRule(const std::string& pattern, const std::string& replacement, int32_t kind) {
  // A pattern already present (ASCII case ignored) keeps its place and takes the new replacement
  // and kind. This branch never fails, even at kMaxRules.
  for (TReplaceData& r : Rules) {
    if (SameTextAscii(r.Pattern, pattern)) {
      r.Replacement = replacement;
      r.Kind = kind;
      return true;
    }
  }
  if (Rules.size() >= kMaxRules) return false;
  Rules.push_back(TReplaceData{pattern, replacement, kind});
  // Longer patterns move ahead of shorter ones, so a pattern is tried before its prefixes.
  const size_t n = Rules.size();
  // Each position swaps with the nearest later rule whose pattern is longer, so adding "abc" after
  // "ab" puts "abc" first.
  for (size_t i = 0; i < n; ++i) {
    size_t found = n;
    for (size_t j = n - 1; j > i; --j)
      if (Rules[j].Pattern.size() > Rules[i].Pattern.size()) found = j;
    if (found < n) std::swap(Rules[i], Rules[found]);
  }
  return true;
}

bool TZelReader::DeleteRule(const std::string& pattern) {
  // AddRule keeps patterns unique, so removing the first match removes the rule.
  for (size_t i = 0; i < Rules.size(); ++i) {
    if (SameTextAscii(Rules[i].Pattern, pattern)) {
      Rules.erase(Rules.begin() + static_cast<std::ptrdiff_t>(i));
      return true;
    }
  }
  return false;
}

void TZelReader::SaveToStream(TStream* stream) const {
  if (!stream) return;
  // The cursor is stored as a label name plus a line within that label, not as a line index, so
  // LoadFromStream can find it by label after reloading the script.
  SavedLabelName = LabelName().substr(0, kFieldText);
  SavedLabelOffset = LineInLabel();
  SavedColumn = Column;
  // These writes and the next seven form the 521-byte block LoadFromStream reads at once. Name
  // fields sit at 0 and 128, two int32 at 256 and 260, the flag at 264, and the prefix fields at
  // 265 and 393.
  WriteField(stream, FileName);
  WriteField(stream, SavedLabelName);
  stream->WriteI32(SavedLabelOffset);
  stream->WriteI32(SavedColumn);
  stream->WriteU8(RewriteEnabled);
  WriteField(stream, TextLinePrefix);
  WriteField(stream, EmptyLinePrefix);
  // The rewritten current line is stored, so a restore still has it when the script cannot be
  // reopened.
  WriteCutString(stream, CurrentLine);
  stream->WriteU32(static_cast<uint32_t>(Rules.size()));
  for (const TReplaceData& r : Rules) {
    WriteCutString(stream, r.Pattern);
    WriteCutString(stream, r.Replacement);
    stream->WriteI32(r.Kind);
  }
}

bool TZelReader::LoadFromStream(TStream* stream, bool open) {
  if (!stream) return false;
  // Everything is read into locals first and members are assigned only after the whole record has
  // been read, so a short or damaged stream returns false before any member changes.
  uint8_t block[521];
  if (!stream->ReadExact(block, sizeof block)) return false;
  bool complete = true;
  std::string current = ReadStreamString(stream, &complete);
  uint32_t count = 0;
  if (!complete || !stream->ReadU32(count)) return false;
  // A rule takes at least two empty strings and its kind.
  if (count > kMaxRules || static_cast<uint64_t>(count) * 8 > stream->Remaining()) return false;
  std::vector<TReplaceData> rules(count);
  for (TReplaceData& r : rules) {
    bool c1 = true, c2 = true;
    r.Pattern = ReadStreamString(stream, &c1);
    r.Replacement = ReadStreamString(stream, &c2);
    if (!c1 || !c2 || !stream->ReadI32(r.Kind)) return false;
  }
  // Offsets follow the order in which SaveToStream writes the fixed fields.
  FileName = ReadField(block);
  const std::string label = ReadField(block + 128);
  const int32_t lineInLabel = GetI32(block + 256);
  Column = GetI32(block + 260);
  RewriteEnabled = block[264];
  TextLinePrefix = ReadField(block + 265);
  EmptyLinePrefix = ReadField(block + 393);
  CurrentLine = std::move(current);
  Rules = std::move(rules);
  if (!open) return true;
  // Kept because EnterLine clears CurrentLine even when the jump fails. On failure the saved
  // column and line are put back, so the cursor still holds the text it was on.
  const int32_t column = Column;
  const std::string line = CurrentLine;
  // An empty name means no script was saved, so the loaded one stays and only the label is looked
  // up in it.
  if (!FileName.empty()) LoadScript(FileName, true);
  if (!JumpToLabel(label, lineInLabel, column)) {
    Column = column;
    CurrentLine = line;
  }
  return true;
}

// ---------------------------------------------------------------------------------------------

std::string TScriptReplaceDLL::Replace(const std::string& line) const {
  // A line that does not fit with its terminator is left as it is.
  if (!SRReplace || line.size() >= static_cast<size_t>(kBufferSize)) return line;
  // The buffer is zero-filled and the line is shorter than it, so at least one terminator follows
  // the line.
  char buffer[kBufferSize] = {};
  std::memcpy(buffer, line.data(), line.size());
  if (SRReplace(buffer, kBufferSize) < 0) return line;
  // The result's length comes from the terminator in the buffer, not from the return value.
  return std::string(buffer, strnlen(buffer, sizeof buffer));
}

bool TScriptReplaceDLL::BindProcs() {
  // Without the entry point the binding fails, and ErrorText records why.
  if (!GetProc(SRReplace, "SRReplace")) {
    // "関数(%s)の所得に失敗しました" (could not get the function %s)
    ErrorText = "\x8a\xd6\x90\x94(SRReplace)\x82\xcc\x8f\x8a\x93\xbe\x82\xc9\x8e\xb8\x94\x73\x82\xb5"
                "\x82\xdc\x82\xb5\x82\xbd";
    return false;
  }
  return true;
}

bool LoadScriptReplaceDLL(const std::string& path) {
  // The old binding is dropped first, so after a failed load no library is in use.
  FreeScriptReplaceDLL();
  auto dll = std::make_unique<TScriptReplaceDLL>();
  if (!dll->LoadDll(path)) {
    if (dll->ErrorText.empty()) dll->ErrorText = "Not Found SCRREP.DLL \r\n(" + path + ")";
    return false;
  }
  ScriptReplaceDLL = std::move(dll);
  return true;
}

void FreeScriptReplaceDLL() { ScriptReplaceDLL.reset(); }

}  // namespace zel
