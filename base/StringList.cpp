/*
 * Keeps an ordered list of text lines and looks them up as name=value pairs, with names compared
 * under ASCII case folding while double-byte characters of the edition stay whole. SetText splits
 * text into lines, and stream loading also goes through it; Text joins the lines again. Name
 * lookups scan lists shorter than kIndexedLines lines, and longer lists go through a map from
 * folded name to first line that is rebuilt lazily. Add keeps that map current, while SetText and
 * the header's editing members drop it by clearing indexed_.
 */
#include "base/StringList.h"

#include "base/Edition.h"
#include "base/TextRoutines.h"

namespace zel {

namespace {
inline char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? char(c + 32) : c; }

// Shorter lists are searched line by line.
constexpr size_t kIndexedLines = 32;
}  // namespace

// Only ASCII letters outside double-byte characters are folded. A lead byte and its trail byte are
// copied unchanged, so in the Japanese edition the pair 0x83 0x41 stays as it is, while a lone
// 0x41 becomes 0x61.
std::string SameTextKey(std::string_view name) {
  std::string key(name);
  for (size_t i = 0; i < key.size(); ++i) {
    if (IsLeadByte(key[i]) && i + 1 < key.size()) {
      ++i;
      continue;
    }
    key[i] = LowerAscii(key[i]);
  }
  return key;
}

bool SameTextAscii(std::string_view a, std::string_view b) {
  // Folding never changes a length, so strings of different lengths can be rejected at once.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (IsLeadByte(a[i]) && i + 1 < a.size()) {
      // A double-byte character compares whole: its trail byte may look like a letter.
      if (a[i] != b[i] || a[i + 1] != b[i + 1]) return false;
      ++i;
      continue;
    }
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  }
  return true;
}

void TStringList::Add(std::string line) {
  lines_.push_back(std::move(line));
  // The new line is indexed only while the index is valid. try_emplace leaves an earlier line with
  // the same name in place, so the first line keeps winning.
  if (indexed_) IndexLine(lines_.size() - 1);
}

void TStringList::IndexLine(size_t i) const {
  const std::string_view line = lines_[i];
  const size_t eq = line.find('=');
  // Lines without '=' get no entry, just as the line-by-line search in IndexOfName skips them.
  if (eq != std::string_view::npos) index_.try_emplace(SameTextKey(line.substr(0, eq)), i);
}

void TStringList::SetText(std::string_view text) {
  lines_.clear();
  // The old index points into the replaced lines, so it is dropped. The next long lookup rebuilds
  // it.
  indexed_ = false;
  size_t start = 0;
  size_t i = 0;
  while (i < text.size()) {
    char c = text[i];
    if (c == '\r' || c == '\n') {
      lines_.emplace_back(text.substr(start, i - start));
      // CR LF counts as one break, so "a\r\nb" gives "a","b" while "a\n\nb" gives "a","","b".
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      start = ++i;
    } else {
      ++i;
    }
  }
  // Only text after the last break forms a line, so "a\n" yields just "a".
  if (start < text.size()) lines_.emplace_back(text.substr(start));
}

std::string TStringList::Text() const {
  std::string out;
  for (const auto& line : lines_) {
    out += line;
    // Every line gets a break, the last one too, so SetText(Text()) returns the same lines as long
    // as no line holds CR or LF.
    out += "\r\n";
  }
  return out;
}

void TStringList::LoadFromStream(TStream& stream) {
  std::string text(static_cast<size_t>(stream.Remaining()), '\0');
  // Read may deliver fewer bytes than asked for, and the string is cut to the count actually read.
  text.resize(stream.Read(text.data(), text.size()));
  SetText(text);
}

void TStringList::SaveToStream(TStream& stream) const { stream.WriteString(Text()); }

std::string_view TStringList::NameOf(std::string_view line) {
  size_t eq = line.find('=');
  return eq == std::string_view::npos ? line : line.substr(0, eq);
}

std::string_view TStringList::ValueOf(std::string_view line) {
  size_t eq = line.find('=');
  return eq == std::string_view::npos ? std::string_view() : line.substr(eq + 1);
}

int TStringList::IndexOfName(std::string_view name) const {
  // The index is rebuilt when it was dropped or when the edition has changed since it was built,
  // because SameTextKey's folding depends on the edition's lead bytes.
  if (lines_.size() >= kIndexedLines) {
    const int edition = static_cast<int>(Edition());
    if (!indexed_ || indexEdition_ != edition) {
      index_.clear();
      for (size_t i = 0; i < lines_.size(); ++i) IndexLine(i);
      indexed_ = true;
      indexEdition_ = edition;
    }
    const auto it = index_.find(SameTextKey(name));
    return it == index_.end() ? -1 : static_cast<int>(it->second);
  }
  for (size_t i = 0; i < lines_.size(); ++i) {
    std::string_view line = lines_[i];
    size_t eq = line.find('=');
    if (eq != std::string_view::npos && SameTextAscii(line.substr(0, eq), name))
      return static_cast<int>(i);
  }
  return -1;
}

// Always a linear scan. The whole line is compared, not just its name.
int TStringList::IndexOf(std::string_view line) const {
  for (size_t i = 0; i < lines_.size(); ++i)
    if (SameTextAscii(lines_[i], line)) return static_cast<int>(i);
  return -1;
}

std::string TStringList::Value(std::string_view name) const {
  int i = IndexOfName(name);
  return i < 0 ? std::string() : std::string(ValueOf(lines_[static_cast<size_t>(i)]));
}

// Overwriting the found line in place keeps any index valid, because the new line's name folds to
// the same key.
void TStringList::SetValue(std::string_view name, std::string_view value) {
  std::string line = std::string(name) + "=" + std::string(value);
  int i = IndexOfName(name);
  if (i < 0)
    Add(std::move(line));
  else
    lines_[static_cast<size_t>(i)] = std::move(line);
}

}  // namespace zel
