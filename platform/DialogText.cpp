/*
 * Implements the dialog text rules on raw bytes. Scanning steps by CharLengthAt, so a double-byte
 * character is always taken whole and replacement and the forbidden-character check never start
 * inside one. Length messages are filled through FormatLimit with the limit and its half.
 * EditionBytesLossy converts UTF-8 to the edition's bytes, first as a whole and then one character
 * at a time when that fails.
 */
#include "platform/DialogText.h"

#include <cstdio>

#include "base/TextRoutines.h"
#include "platform/TextCodec.h"

namespace zel {

namespace {

// Only ASCII capitals are folded; bytes above 0x7F stay as they are.
char FoldAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c; }

bool MatchesAt(std::string_view text, size_t at, std::string_view pattern) {
  // Callers keep at at most text.size(), so the subtraction does not wrap. For example, 3 bytes
  // left against the 6-byte "%%%app" is no match.
  if (text.size() - at < pattern.size()) return false;
  for (size_t k = 0; k < pattern.size(); ++k)
    if (FoldAscii(text[at + k]) != FoldAscii(pattern[k])) return false;
  return true;
}

std::string FormatLimit(const char* format, int32_t maxBytes) {
  char buffer[160];
  // Both numbers are passed whether or not the format uses them; maxBytes 20 fills in 20 and 10.
  // The result is cut at 159 bytes.
  std::snprintf(buffer, sizeof buffer, format, static_cast<int>(maxBytes),
                static_cast<int>(maxBytes / 2));
  return buffer;
}

}  // namespace

std::string ReplaceTextNoCase(std::string_view text, std::string_view pattern,
                              std::string_view replacement) {
  // An empty pattern would match everywhere without advancing, so the text is returned unchanged.
  if (pattern.empty()) return std::string(text);
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    // Matches are tried only at character starts: after a two-byte character, i jumps by 2.
    if (MatchesAt(text, i, pattern)) {
      out.append(replacement);
      i += pattern.size();
    } else {
      const size_t n = CharLengthAt(text, i);
      out.append(text.substr(i, n));
      i += n;
    }
  }
  return out;
}

std::string ExpandAppTitle(std::string_view text, std::string_view appTitle) {
  return ReplaceTextNoCase(text, "%%%app", appTitle);
}

std::string ExpandLineBreaks(std::string_view text, std::string_view lineBreak) {
  return ReplaceTextNoCase(text, "%%%n", lineBreak);
}

std::optional<char> AcceleratorOf(std::string_view caption) {
  const size_t p = caption.find('(');
  // A '(' as the last byte gives no accelerator. "Yes(Y)" gives 'Y'.
  if (p == std::string_view::npos || p + 1 >= caption.size()) return std::nullopt;
  return caption[p + 1];
}

std::vector<size_t> MatchAccelerators(const std::vector<std::optional<char>>& accelerators,
                                      char key) {
  std::vector<size_t> hits;
  for (size_t i = 0; i < accelerators.size(); ++i)
    if (accelerators[i] && FoldAscii(*accelerators[i]) == FoldAscii(key)) hits.push_back(i);
  return hits;
}

bool HasForbiddenChar(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    const size_t n = CharLengthAt(text, i);
    // Only single-byte characters are tested, so bytes inside a double-byte character never count.
    if (n == 1) {
      const auto c = static_cast<uint8_t>(text[i]);
      if (c <= 31 || c == '"' || c == ',' || c == '\\' || c == '{' || c == '}') return true;
    }
    i += n;
  }
  return false;
}

bool ExceedsByteLimit(std::string_view text, int32_t maxBytes) {
  // Only -1 means no limit. Any other negative limit makes every text exceed it, even an empty
  // one.
  if (maxBytes == -1) return false;
  return static_cast<int64_t>(text.size()) > maxBytes;
}

std::string TextLengthNote(int32_t maxBytes) {
  if (maxBytes == -1) return {};
  // "At most %d characters (%d for double-byte characters)." with a full-width 2
  return FormatLimit("\x8D\xC5\x91\xE5%d\x95\xB6\x8E\x9A(\x82Q\x83o\x83" "C\x83g\x95\xB6\x8E\x9A"
                     "\x82\xCD%d\x95\xB6\x8E\x9A)\x82\xDC\x82\xC5\x82\xC5\x82\xB7\x81" "B",
                     maxBytes);
}

std::string TextLengthMessage(int32_t maxBytes) {
  // The same sentence with a half-width 2
  return FormatLimit("\x8D\xC5\x91\xE5%d\x95\xB6\x8E\x9A(2\x83o\x83" "C\x83g\x95\xB6\x8E\x9A"
                     "\x82\xCD%d\x95\xB6\x8E\x9A)\x82\xDC\x82\xC5\x82\xC5\x82\xB7\x81" "B",
                     maxBytes);
}

std::string ForbiddenCharMessage() {
  // "Forbidden characters are included."
  return "\x8Eg\x97p\x8B\xD6\x8E~\x95\xB6\x8E\x9A\x82\xAA\x8A\xDC\x82\xDC\x82\xEA\x82\xC4\x82\xA2"
         "\x82\xDC\x82\xB7\x81" "B";
}

std::string EditionBytesLossy(std::string_view utf8) {
  // If the whole text converts at once, that result is used as it is.
  if (auto whole = FromUtf8(utf8)) return *whole;
  std::string out;
  size_t i = 0;
  while (i < utf8.size()) {
    const auto c = static_cast<uint8_t>(utf8[i]);
    // The UTF-8 lead byte gives the sequence length. A stray continuation byte or an invalid lead
    // counts as one byte, and a sequence cut off at the end shrinks to what remains. Each piece
    // that fails to convert becomes a single '?', so a 3-byte character the encoding lacks gives
    // one '?'.
    size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
    if (i + n > utf8.size()) n = utf8.size() - i;
    if (auto one = FromUtf8(utf8.substr(i, n)))
      out += *one;
    else
      out += '?';
    i += n;
  }
  return out;
}

}  // namespace zel
