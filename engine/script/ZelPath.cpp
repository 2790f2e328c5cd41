/*
 * TZelStringList keeps a bounded list of strings, refuses name-equal duplicates on Add, and stores
 * the list to a stream as a count followed by the strings. TZelPath uses it as a list of search
 * folders, each ending in a backslash, with a flag byte saved after the list. CleanPath corrects a
 * script path by collapsing "folder\.." pairs, dropping a leading backslash, removing doubled
 * backslashes and turning slashes into backslashes. It works character by character, and logs each
 * correction when asked and QuietErrors is 0. ResolvePath tries the current folder, the bare name
 * and then each search folder, and returns the first cleaned candidate that FileExists accepts.
 */
#include "engine/script/ZelPath.h"

#include "base/Codecs.h"
#include "base/TextRoutines.h"
#include "engine/shell/ErrorLog.h"

namespace zel {

namespace {

// "FileIO：パスの最初に\を付けないでください：" (do not begin a path with a backslash)
constexpr const char* kMsgLeadingBackslash =
    "FileIO\x81\x46\x83\x70\x83\x58\x82\xcc\x8d\xc5\x8f\x89\x82\xc9\x5c\x82\xf0\x95\x74\x82\xaf\x82\xc8"
    "\x82\xa2\x82\xc5\x82\xad\x82\xbe\x82\xb3\x82\xa2\x81\x46";
// "FileIO：パスに\\が含まないでください：" (a path must not hold a doubled backslash)
constexpr const char* kMsgDoubleBackslash =
    "FileIO\x81\x46\x83\x70\x83\x58\x82\xc9\x5c\x5c\x82\xaa\x8a\xdc\x82\xdc\x82\xc8\x82\xa2\x82\xc5\x82"
    "\xad\x82\xbe\x82\xb3\x82\xa2\x81\x46";
// "FileIO：パスに/を使わないでください：" (do not use a slash in a path)
constexpr const char* kMsgSlash =
    "FileIO\x81\x46\x83\x70\x83\x58\x82\xc9\x2f\x82\xf0\x8e\x67\x82\xed\x82\xc8\x82\xa2\x82\xc5\x82\xad"
    "\x82\xbe\x82\xb3\x82\xa2\x81\x46";
// "FileIO：指定されたファイルが見つかりません：" (the named file was not found)
constexpr const char* kMsgNotFound =
    "FileIO\x81\x46\x8e\x77\x92\xe8\x82\xb3\x82\xea\x82\xbd\x83\x74\x83\x40\x83\x43\x83\x8b\x82\xaa\x8c"
    "\xa9\x82\xc2\x82\xa9\x82\xe8\x82\xdc\x82\xb9\x82\xf1\x81\x46";

// Steps by character, so a multibyte trail byte is never taken as a backslash; an empty string
// gives false.
bool EndsWithBackslash(std::string_view s) {
  bool last = false;
  for (size_t i = 0; i < s.size(); i += CharLengthAt(s, i))
    last = CharLengthAt(s, i) == 1 && s[i] == '\\';
  return last;
}

}  // namespace

// ---------------------------------------------------------------------------------------------

void TZelStringList::Clear() { items_.clear(); }

// Names are compared with CompareNames, and the first match wins.
int32_t TZelStringList::IndexOf(std::string_view text) const {
  for (size_t i = 0; i < items_.size(); ++i)
    if (CompareNames(items_[i], text) == 0) return static_cast<int32_t>(i);
  return -1;
}

void TZelStringList::Add(const std::string& text) {
  // A full list or an equal name makes Add do nothing.
  if (items_.size() < kMaxItems && IndexOf(text) < 0) items_.push_back(text);
}

int32_t TZelStringList::Delete(const std::string& text) {
  const int32_t i = IndexOf(text);
  if (i >= 0) items_.erase(items_.begin() + i);
  return i;
}

bool TZelStringList::SaveToStream(TStream* stream) const {
  if (!stream) return false;
  bool ok = true;
  stream->WriteU32(static_cast<uint32_t>(items_.size()));
  // Writing goes on after a failed string, but the result is false if any string failed.
  for (const auto& s : items_) ok = WriteStreamString(stream, s) && ok;
  return ok;
}

bool TZelStringList::LoadFromStream(TStream* stream) {
  // The list is emptied first, so every failure leaves it empty.
  items_.clear();
  if (!stream) return false;
  uint32_t count;
  // A count that the remaining bytes could not hold at two per string is rejected before anything
  // is reserved.
  if (!stream->ReadU32(count) || count > kMaxItems ||
      static_cast<uint64_t>(count) * 2 > stream->Remaining())
    return false;
  std::vector<std::string> list;
  list.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    bool complete = true;
    list.push_back(ReadStreamString(stream, &complete));
    if (!complete) return false;
  }
  // Items are replaced only after every string has been read whole.
  items_ = std::move(list);
  return true;
}

// ---------------------------------------------------------------------------------------------

void TZelPath::Clear() {
  TZelStringList::Clear();
  PathFlag = 0;
}

void TZelPath::Add(const std::string& folder) {
  // The trailing backslash is added so that "data" and "data\" end up as one entry.
  TZelStringList::Add(EndsWithBackslash(folder) ? folder : folder + "\\");
}

int32_t TZelPath::Delete(const std::string& folder) {
  const int32_t i = TZelStringList::Delete(folder);
  // Deletes the name as given first, then with a backslash appended.
  if (i >= 0 || EndsWithBackslash(folder)) return i;
  return TZelStringList::Delete(folder + "\\");
}

bool TZelPath::SaveToStream(TStream* stream) const {
  if (!TZelStringList::SaveToStream(stream)) return false;
  stream->WriteU8(PathFlag);
  return true;
}

bool TZelPath::LoadFromStream(TStream* stream) {
  PathFlag = 0;
  if (!TZelStringList::LoadFromStream(stream)) return false;
  // A missing flag byte clears the list loaded just before it.
  if (!stream->ReadU8(PathFlag)) {
    items_.clear();
    return false;
  }
  return true;
}

void TZelPath::Report(std::string_view message, std::string_view name, bool report) const {
  if (report && QuietErrors == 0) LogError(std::string(message) + std::string(name));
}

std::string TZelPath::CleanPath(std::string_view name, bool report) const {
  if (name.empty()) return {};
  std::string out(name);
  if (out.find("..") != std::string::npos) {
    // Example: "a\b\..\c" splits into [a,b,..,c], then drops b and .. to give "a\c". A leading
    // ".." stays because place 0 is never removed.
    const TStringList list = SplitFields("\\", name, false, 0, false);
    std::vector<std::string> pieces(list.Lines());
    size_t i = 1;
    while (i < pieces.size()) {
      if (pieces[i] == ".." && pieces[i - 1] != "..") {
        pieces.erase(pieces.begin() + static_cast<std::ptrdiff_t>(i) - 1,
                     pieces.begin() + static_cast<std::ptrdiff_t>(i) + 1);
        // Steps back one piece so chains resolve: [a,b,..,..] becomes [a,..] and then [].
        i = i > 1 ? i - 1 : 1;
        continue;
      }
      ++i;
    }
    out.clear();
    for (size_t k = 0; k < pieces.size(); ++k) {
      if (pieces[k].empty()) continue;
      out += pieces[k];
      if (k + 1 < pieces.size()) out += '\\';
    }
  }
  if (!out.empty() && out[0] == '\\') {
    Report(kMsgLeadingBackslash, name, report);
    // The result after the leading backslash is cut to at most 256 bytes.
    out = out.substr(1, 256);
  }
  // Scanned by character: a trail byte 0x5C is no separator.
  bool doubled = false, slash = false;
  for (size_t i = 0; i < out.size(); i += CharLengthAt(out, i)) {
    if (CharLengthAt(out, i) != 1) continue;
    if (out[i] == '\\' && i + 1 < out.size() && out[i + 1] == '\\') doubled = true;
    if (out[i] == '/') slash = true;
  }
  if (doubled) {
    Report(kMsgDoubleBackslash, name, report);
    std::string fixed;
    for (size_t i = 0; i < out.size();) {
      const size_t len = CharLengthAt(out, i);
      fixed.append(out, i, len);
      // Each doubled pair keeps one backslash, so "a\\b" becomes "a\b".
      i += (len == 1 && out[i] == '\\' && i + 1 < out.size() && out[i + 1] == '\\') ? 2 : len;
    }
    out = std::move(fixed);
  }
  if (slash) {
    Report(kMsgSlash, name, report);
    for (size_t i = 0; i < out.size(); i += CharLengthAt(out, i))
      if (CharLengthAt(out, i) == 1 && out[i] == '/') out[i] = '\\';
  }
  return out;
}

std::string TZelPath::ResolvePath(std::string_view name, bool notify, bool report) const {
  // An empty name or a missing FileExists returns empty without a report.
  if (name.empty() || !FileExists) return {};
  std::string folder;
  if (CurrentFolder) CurrentFolder(folder);
  std::vector<std::string> candidates{folder + std::string(name), std::string(name)};
  for (const auto& f : items_) candidates.push_back(f + std::string(name));
  for (const auto& c : candidates) {
    const std::string cleaned = CleanPath(c, report);
    if (!cleaned.empty() && FileExists(cleaned)) {
      // FileFound is told the cleaned path only when notify is set.
      if (notify && FileFound) FileFound(cleaned);
      return cleaned;
    }
  }
  Report(kMsgNotFound, name, report);
  return {};
}

}  // namespace zel
