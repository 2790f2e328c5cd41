#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/Stream.h"

namespace zel {

// An ordered list of text lines read as name=value pairs. Names are matched without regard to
// ASCII case; the first line holding a name wins. Lines are bytes in the edition's encoding.
class TStringList {
 public:
  TStringList() = default;

  size_t Count() const { return lines_.size(); }
  const std::string& operator[](size_t i) const { return lines_[i]; }
  std::string& operator[](size_t i) {
    indexed_ = false;  // the caller may change the line's name
    return lines_[i];
  }
  const std::vector<std::string>& Lines() const { return lines_; }

  void Add(std::string line);
  void Clear() {
    lines_.clear();
    indexed_ = false;
  }
  void Insert(size_t i, std::string line) {
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(i), std::move(line));
    indexed_ = false;
  }
  void Delete(size_t i) {
    lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(i));
    indexed_ = false;
  }

  // Splits the text at CR LF, LF or CR; a final line break adds no empty line.
  void SetText(std::string_view text);
  // Every line followed by CR LF.
  std::string Text() const;
  void LoadFromStream(TStream& stream);
  void SaveToStream(TStream& stream) const;

  // Index of the first line whose name equals name (ASCII case ignored), or -1.
  int IndexOfName(std::string_view name) const;
  int IndexOf(std::string_view line) const;  // whole line, ASCII case ignored
  bool HasName(std::string_view name) const { return IndexOfName(name) >= 0; }
  // The value after the first "=" of the named line, or "" when absent.
  std::string Value(std::string_view name) const;
  // Replaces the named line's value, or appends "name=value".
  void SetValue(std::string_view name, std::string_view value);

  static std::string_view NameOf(std::string_view line);
  static std::string_view ValueOf(std::string_view line);

 private:
  // Long lists answer name lookups from an index of each name's first line, built on the first
  // lookup after a change, so reading many keys from a long file stays linear.
  void IndexLine(size_t i) const;
  std::vector<std::string> lines_;
  mutable std::unordered_map<std::string, size_t> index_;
  mutable bool indexed_ = false;
  mutable int indexEdition_ = -1;
};

// Equality ignoring the case of ASCII letters; double-byte characters of the edition compare
// whole, so a trail byte is never folded.
bool SameTextAscii(std::string_view a, std::string_view b);
// A name folded as SameTextAscii compares it: two names are the same text exactly when their
// keys are equal.
std::string SameTextKey(std::string_view name);

}  // namespace zel
