#pragma once

// Text counted as Flash counts it from version 6: in UTF-16 units, while the machine keeps its
// text as UTF-8. A character past U+FFFF is two units; the machine writes a lone surrogate half
// as its own three-byte form.
//
// What follows works on the "split" form of a text, where every unit has a form of its own: a
// four-byte character becomes its two halves' three-byte forms and a byte that starts no form
// becomes the two-byte form of its own value. In the split form each unit starts at a byte that
// is no continuation byte, so a cut between units never cuts a character, and a search of bytes
// is a search of units. Joined again, halves that pair become their four-byte character.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace zel {

inline bool SwfIsContinuation(uint8_t b) { return (b & 0xC0) == 0x80; }

// Text of bytes below 0x80 only: units and bytes are the same.
inline bool SwfAscii(std::string_view s) {
  const char* p = s.data();
  size_t n = s.size();
  for (; n >= 8; p += 8, n -= 8) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    if (w & 0x8080808080808080ull) return false;
  }
  for (; n; ++p, --n)
    if (static_cast<uint8_t>(*p) & 0x80) return false;
  return true;
}

// The length of the form that starts at i: 1-4 bytes, 0 for a byte that starts none.
inline size_t SwfFormLength(std::string_view s, size_t i) {
  const uint8_t b = static_cast<uint8_t>(s[i]);
  if (b < 0x80) return 1;
  const size_t n = b >= 0xC0 && b < 0xE0 ? 2 : b >= 0xE0 && b < 0xF0 ? 3 : b >= 0xF0 && b < 0xF5 ? 4 : 0;
  if (n == 0 || i + n > s.size()) return 0;
  for (size_t k = 1; k < n; ++k)
    if (!SwfIsContinuation(static_cast<uint8_t>(s[i + k]))) return 0;
  // A four-byte form stands for U+10000..U+10FFFF only.
  const uint8_t b1 = static_cast<uint8_t>(s[i + 1]);
  if (n == 4 && ((b == 0xF0 && b1 < 0x90) || (b == 0xF4 && b1 >= 0x90))) return 0;
  return n;
}

// A unit (below 0x10000, a surrogate half or not) as the machine writes it.
inline void SwfAppendUnit(std::string& out, uint32_t u) {
  if (u < 0x80) {
    out += static_cast<char>(u);
  } else if (u < 0x800) {
    out += static_cast<char>(0xC0 | (u >> 6));
    out += static_cast<char>(0x80 | (u & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | ((u >> 12) & 0x0F));
    out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (u & 0x3F));
  }
}

// The value of the form at i (moved past it); a stray byte is its own value.
inline uint32_t SwfReadForm(std::string_view s, size_t& i) {
  const size_t n = SwfFormLength(s, i);
  const uint8_t b = static_cast<uint8_t>(s[i]);
  auto cont = [&](size_t k) { return static_cast<uint32_t>(static_cast<uint8_t>(s[i + k]) & 0x3F); };
  uint32_t c = b;
  if (n == 2) c = ((b & 0x1Fu) << 6) | cont(1);
  if (n == 3) c = ((b & 0x0Fu) << 12) | (cont(1) << 6) | cont(2);
  if (n == 4) c = ((b & 0x07u) << 18) | (cont(1) << 12) | (cont(2) << 6) | cont(3);
  i += n ? n : 1;
  return c;
}

// The split form of UTF-8 text.
inline std::string SwfSplitUnits(std::string_view s) {
  if (SwfAscii(s)) return std::string(s);
  std::string out;
  out.reserve(s.size() + s.size() / 2);
  for (size_t i = 0; i < s.size();) {
    const size_t n = SwfFormLength(s, i);
    if (n == 1 || n == 2 || n == 3) {
      out.append(s.data() + i, n);
      i += n;
      continue;
    }
    const uint32_t c = SwfReadForm(s, i);
    if (n == 4) {
      SwfAppendUnit(out, 0xD800 + ((c - 0x10000) >> 10));
      SwfAppendUnit(out, 0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      SwfAppendUnit(out, c);
    }
  }
  return out;
}

// Split text joined again: halves that pair are their character; the rest as it is.
inline std::string SwfJoinUnits(std::string_view s) {
  if (s.find('\xED') == std::string_view::npos) return std::string(s);
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    size_t j = i;
    const uint32_t c = SwfReadForm(s, j);
    if (c >= 0xD800 && c < 0xDC00 && j - i == 3 && j < s.size()) {
      size_t k = j;
      const uint32_t low = SwfReadForm(s, k);
      if (low >= 0xDC00 && low < 0xE000 && k - j == 3) {
        const uint32_t cp = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
        i = k;
        continue;
      }
    }
    out.append(s.data() + i, j - i);
    i = j;
  }
  return out;
}

// Units in split text: the bytes that start a form.
inline size_t SwfSplitCount(std::string_view split) {
  size_t n = 0;
  for (char ch : split) n += !SwfIsContinuation(static_cast<uint8_t>(ch));
  return n;
}

// The byte of split text where unit u starts (its size past the last).
inline size_t SwfSplitOffset(std::string_view split, size_t u) {
  size_t i = 0;
  for (; i < split.size(); ++i) {
    if (SwfIsContinuation(static_cast<uint8_t>(split[i]))) continue;
    if (u-- == 0) return i;
  }
  return split.size();
}

// The units of UTF-8 text.
inline size_t SwfUnitCount(std::string_view s) {
  if (SwfAscii(s)) return s.size();
  size_t n = 0;
  for (size_t i = 0; i < s.size();) {
    const size_t form = SwfFormLength(s, i);
    n += form == 4 ? 2 : 1;
    i += form ? form : 1;
  }
  return n;
}

// Units of a character index into text decoded to code points, and back (a unit inside a
// character past U+FFFF goes to the character's start).
inline size_t SwfCharsToUnits(const std::vector<uint32_t>& chars, size_t index) {
  size_t u = 0;
  for (size_t i = 0; i < index && i < chars.size(); ++i) u += chars[i] >= 0x10000 ? 2 : 1;
  return u;
}
inline size_t SwfUnitsToChars(const std::vector<uint32_t>& chars, size_t units) {
  size_t u = 0, i = 0;
  for (; i < chars.size(); ++i) {
    const size_t w = chars[i] >= 0x10000 ? 2 : 1;
    if (u + w > units) break;
    u += w;
  }
  return i;
}

// The byte where unit u of UTF-8 text starts, moved back to the start of a character it falls
// inside (the size past the end).
inline size_t SwfUnitByte(std::string_view s, size_t u) {
  if (SwfAscii(s)) return std::min(u, s.size());
  size_t i = 0;
  while (i < s.size()) {
    const size_t form = SwfFormLength(s, i);
    const size_t w = form == 4 ? 2 : 1;
    if (u < w) return i;
    u -= w;
    i += form ? form : 1;
  }
  return s.size();
}

// Text fit to leave the machine (for a field's display, the host or the engine): halves that
// pair joined, every lone half and stray byte U+FFFD.
inline std::string SwfValidUtf8(std::string_view s) {
  if (SwfAscii(s)) return std::string(s);
  const std::string joined = SwfJoinUnits(s);
  std::string out;
  out.reserve(joined.size());
  for (size_t i = 0; i < joined.size();) {
    const size_t n = SwfFormLength(joined, i);
    size_t j = i;
    const uint32_t c = SwfReadForm(joined, j);
    const bool overlong = (n == 2 && c < 0x80) || (n == 3 && c < 0x800);
    if (n == 0 || overlong || (c >= 0xD800 && c < 0xE000)) out += "\xEF\xBF\xBD";
    else out.append(joined, i, n);
    i = j;
  }
  return out;
}

// A text as the string methods index it: in units (split) from version 6, in bytes before, and
// in bytes whenever they are the units.
struct TSwfUnitText {
  TSwfUnitText(std::string s, bool units) : Bytes(!units || SwfAscii(s)) {
    T = Bytes ? std::move(s) : SwfSplitUnits(s);
    N = Bytes ? T.size() : SwfSplitCount(T);
  }
  // The byte where unit u starts, the size for u past the end.
  size_t Offset(size_t u) const { return Bytes ? std::min(u, T.size()) : SwfSplitOffset(T, u); }
  // The unit a byte offset starts.
  size_t UnitOf(size_t byte) const {
    return Bytes ? byte : SwfSplitCount(std::string_view(T).substr(0, std::min(byte, T.size())));
  }
  // Bytes x..y of the text as the machine's text.
  std::string Cut(size_t x, size_t y) const {
    if (y <= x) return std::string();
    return Bytes ? T.substr(x, y - x) : SwfJoinUnits(std::string_view(T).substr(x, y - x));
  }
  // Units a..b.
  std::string Slice(size_t a, size_t b) const { return b <= a ? std::string() : Cut(Offset(a), Offset(b)); }
  uint32_t Unit(size_t u) const {
    if (Bytes) return static_cast<uint8_t>(T[u]);
    size_t i = Offset(u);
    return SwfReadForm(T, i);
  }
  // Text to look for in this one, in the same form.
  std::string Form(const std::string& what) const { return Bytes ? what : SwfSplitUnits(what); }

  std::string T;
  bool Bytes;
  size_t N = 0;
};

// Text cut short by bytes loses the start of a character its cut left unfinished.
inline void SwfDropBrokenTail(std::string& s) {
  size_t p = s.size();
  while (p > 0 && s.size() - p < 4 && SwfIsContinuation(static_cast<uint8_t>(s[p - 1]))) --p;
  if (p == 0) return;
  --p;
  if (static_cast<uint8_t>(s[p]) >= 0xC0 && SwfFormLength(s, p) == 0) s.resize(p);
}

// The string actions (length, substring, ord and chr, and their multibyte forms mb...) as a film
// of the version counts: UTF-16 units from version 6; before, bytes, or for the multibyte forms
// the characters of the film's multibyte encoding (the edition's: Shift-JIS or GBK).
double SwfStringLength(const std::string& s, int version, bool mb);
// Count characters from the 1-based index (the rest for a negative count).
std::string SwfStringExtract(const std::string& s, double index, double count, int version, bool mb);
double SwfStringOrd(const std::string& s, int version, bool mb);
std::string SwfStringChr(double code, int version, bool mb);
// Whether a byte starts a two-byte character of the edition's multibyte encoding.
bool SwfLeadByte(uint8_t b);

// Flash's case table: the one-to-one changes of case of the letters of Latin (with full-width
// Latin), Greek, Cyrillic, Armenian, Georgian's capitals and the enclosed and Roman-numeral
// letters; a letter whose other case is more than one character stays as it is.
uint32_t SwfUpperUnit(uint32_t u);
uint32_t SwfLowerUnit(uint32_t u);
// Text in one case (UTF-8 in, UTF-8 out; units past the table kept as they are).
std::string SwfUpper(std::string_view s);
std::string SwfLower(std::string_view s);

}  // namespace zel
