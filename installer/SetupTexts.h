#pragma once

// The setup texts (`MessageData`, "Data\Share\MessageData.dat") and their placeholders. Texts
// are bytes in the edition's encoding (Shift-JIS); folder paths are inserted in that encoding.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/StringList.h"

namespace zel {

// What the placeholders stand for at the moment a text is expanded.
struct TExpandContext {
  uint64_t freeSpace = 0;    // of the install folder's drive (level 3)
  uint64_t needSize = 0;     // of the current install type (levels 2, 3)
  std::string applicationTitle;
  std::string formCaption;
  std::string destDirectory;
  std::string installDrive;
  // The special folder of a shell number, in the edition's encoding; "" when none.
  std::function<std::string(int32_t)> specialFolder;
};

// `TForm1.ExpandText`: the placeholders of the level, all occurrences, any letter case.
std::string ExpandText(std::string_view text, int level, const TExpandContext& context);
// `ExpandCsidl`: "%%%CSIDL{n}rest" -> special folder n + at most 255 characters of rest.
std::string ExpandCsidl(std::string_view text, const std::function<std::string(int32_t)>& folder);
// A size as the placeholders show it: bytes >> shift rounded to the nearest (halves to even),
// right-aligned in 8 characters.
std::string SizeText(uint64_t bytes, int shift);

// `TForm1.GetPackageList`: the package lines of block "package" + index; empty when the block
// is missing or has no lines (a block without "}" ends at the end of the file).
std::vector<std::string> GetPackageList(const TStringList& data, int32_t index);

// "true" in any letter case.
bool IsTrueText(std::string_view value);
// Decimal, or the fallback when the text is not a number.
int64_t TextToInt(std::string_view text, int64_t fallback);
// Splits at "," (no quoting rules), keeping empty fields.
std::vector<std::string> SplitCommas(std::string_view text);
// Trims blanks, then drops one leading and one trailing double quote.
std::string Unquote(std::string_view text);

// The special folder of a shell folder number mapped onto the desktop's folders (UTF-8).
std::string InstallerSpecialFolder(int32_t number);

}  // namespace zel
