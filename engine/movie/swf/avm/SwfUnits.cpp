/*
 * Changes letters' case with a table of runs and single pairs, applies that change over UTF-8
 * text, and implements the length, substring, ord and chr string actions. Both case functions
 * handle ASCII directly, then scan the runs in table order, then the single pairs. From version 6
 * the string actions count UTF-16 units through TSwfUnitText. Before version 6 they count bytes,
 * or, for the multibyte forms, characters whose lead byte SwfLeadByte recognises for the edition.
 */
#include "engine/movie/swf/avm/SwfUnits.h"

#include <cmath>

#include "base/Edition.h"

namespace zel {

namespace {

// A run of capitals and the small letters Delta after them, or (Delta 1 and Pairs) a run of
// capital, small, capital, small... starting with a capital at First.
struct TCaseRun {
  uint16_t First, Last;  // the capitals' range (pairs: the whole run)
  uint16_t Delta;
  bool Pairs;
};

constexpr TCaseRun kCaseRuns[] = {
    {0x0041, 0x005A, 0x20, false},   {0x00C0, 0x00D6, 0x20, false},   {0x00D8, 0x00DE, 0x20, false},
    {0x0100, 0x012F, 1, true},       {0x0132, 0x0137, 1, true},       {0x0139, 0x0148, 1, true},
    {0x014A, 0x0177, 1, true},       {0x0179, 0x017E, 1, true},       {0x01CD, 0x01DC, 1, true},
    {0x01DE, 0x01EF, 1, true},       {0x01F8, 0x021F, 1, true},       {0x0222, 0x0233, 1, true},
    {0x0388, 0x038A, 0x25, false},   {0x0391, 0x03A1, 0x20, false},   {0x03A3, 0x03AB, 0x20, false},
    {0x038E, 0x038F, 0x3F, false},   {0x03D8, 0x03EF, 1, true},       {0x0400, 0x040F, 0x50, false},
    {0x0410, 0x042F, 0x20, false},   {0x0460, 0x0481, 1, true},       {0x048A, 0x04BF, 1, true},
    {0x04C1, 0x04CE, 1, true},       {0x04D0, 0x04FF, 1, true},       {0x0500, 0x052F, 1, true},
    {0x0531, 0x0556, 0x30, false},   {0x1E00, 0x1E95, 1, true},       {0x1EA0, 0x1EFF, 1, true},
    {0x2160, 0x216F, 0x10, false},   {0x24B6, 0x24CF, 0x1A, false},   {0xFF21, 0xFF3A, 0x20, false},
};

// Single letters outside the runs: capital, small.
constexpr uint16_t kCasePairs[][2] = {
    {0x0178, 0x00FF}, {0x0386, 0x03AC}, {0x038C, 0x03CC},
};

}  // namespace

uint32_t SwfUpperUnit(uint32_t u) {
  if (u < 0x80) return u >= 'a' && u <= 'z' ? u - 0x20 : u;
  // Final sigma is a small sigma too.
  if (u == 0x03C2) return 0x03A3;
  for (const TCaseRun& r : kCaseRuns) {
    if (r.Pairs) {
      // In a pair run capitals sit at even offsets from First and small letters at odd ones: with
      // First 0x0100, 0x0101 is at offset 1 and becomes 0x0100.
      if (u > r.First && u <= r.Last && ((u - r.First) & 1)) return u - 1;
    } else if (u >= r.First + r.Delta && u <= r.Last + r.Delta) {
      return u - r.Delta;
    }
  }
  // The single pairs are reached only when no run matched.
  for (const auto& p : kCasePairs)
    if (u == p[1]) return p[0];
  return u;
}

uint32_t SwfLowerUnit(uint32_t u) {
  if (u < 0x80) return u >= 'A' && u <= 'Z' ? u + 0x20 : u;
  for (const TCaseRun& r : kCaseRuns) {
    if (r.Pairs) {
      // Only an even offset below Last has a small letter after it: with First 0x0100 and Last
      // 0x012F, 0x012E becomes 0x012F.
      if (u >= r.First && u < r.Last && !((u - r.First) & 1)) return u + 1;
    } else if (u >= r.First && u <= r.Last) {
      return u + r.Delta;
    }
  }
  for (const auto& p : kCasePairs)
    if (u == p[0]) return p[1];
  return u;
}

namespace {

std::string InCase(std::string_view s, uint32_t (*change)(uint32_t)) {
  std::string out;
  out.reserve(s.size());
  if (SwfAscii(s)) {
    for (char ch : s) out += static_cast<char>(change(static_cast<uint8_t>(ch)));
    return out;
  }
  // Every letter the table knows is below U+10000: the rest passes through as it is written.
  for (size_t i = 0; i < s.size();) {
    const size_t n = SwfFormLength(s, i);
    // A stray byte is copied alone and the scan moves one byte; a four-byte form is copied whole.
    if (n == 0 || n == 4) {
      out.append(s.data() + i, n ? n : 1);
      i += n ? n : 1;
      continue;
    }
    const size_t at = i;
    const uint32_t u = SwfReadForm(s, i);
    const uint32_t c = change(u);
    // An unchanged unit keeps its original bytes rather than being written out again.
    if (c == u) out.append(s.data() + at, n);
    else SwfAppendUnit(out, c);
  }
  return out;
}

}  // namespace

std::string SwfUpper(std::string_view s) { return InCase(s, SwfUpperUnit); }
std::string SwfLower(std::string_view s) { return InCase(s, SwfLowerUnit); }

bool SwfLeadByte(uint8_t b) {
  if (IsChineseEdition()) return b >= 0x81 && b <= 0xFE;
  return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}

namespace {

// The byte where multibyte character ch starts (the size past the end).
size_t MbOffset(const std::string& s, size_t ch) {
  size_t i = 0;
  // A lead byte counts as two bytes only when another byte follows it, so a lead byte at the end
  // is one character.
  for (; i < s.size() && ch > 0; --ch) i += SwfLeadByte(static_cast<uint8_t>(s[i])) && i + 1 < s.size() ? 2 : 1;
  return std::min(i, s.size());
}

size_t MbCount(const std::string& s) {
  size_t n = 0;
  for (size_t i = 0; i < s.size(); ++n) i += SwfLeadByte(static_cast<uint8_t>(s[i])) && i + 1 < s.size() ? 2 : 1;
  return n;
}

}  // namespace

double SwfStringLength(const std::string& s, int version, bool mb) {
  // From version 6 mb is ignored.
  if (version >= 6) return static_cast<double>(SwfUnitCount(s));
  return static_cast<double>(mb ? MbCount(s) : s.size());
}

std::string SwfStringExtract(const std::string& s, double index, double count, int version, bool mb) {
  if (!std::isfinite(count) || !std::isfinite(index)) return std::string();
  const bool units = version >= 6;
  // Before version 6 with mb the unit text is built from empty text, since the length and offsets
  // come from MbCount and MbOffset instead.
  const TSwfUnitText text(units || !mb ? s : std::string(), units);
  const int64_t len = static_cast<int64_t>(units || !mb ? text.N : MbCount(s));
  // The index is 1-based, and clamping keeps both casts in range. With length 5, index 3 and count
  // -1, first is 2 and n becomes 3, the last three units.
  int64_t first = static_cast<int64_t>(std::clamp(index, -1e12, 1e12)) - 1;
  int64_t n = static_cast<int64_t>(std::clamp(count, -1e12, 1e12));
  if (first < 0) first = 0;
  if (first >= len) return std::string();
  if (n < 0 || first + n > len) n = len - first;
  const size_t a = static_cast<size_t>(first), b = static_cast<size_t>(first + n);
  if (units || !mb) return text.Slice(a, b);
  const size_t x = MbOffset(s, a), y = MbOffset(s, b);
  return s.substr(x, y - x);
}

double SwfStringOrd(const std::string& s, int version, bool mb) {
  if (s.empty()) return 0;
  if (version >= 6) return TSwfUnitText(s, true).Unit(0);
  const uint8_t b = static_cast<uint8_t>(s[0]);
  // A lead byte and the byte after it form one code, lead times 256 plus trail: bytes 0x82 0xA0
  // give 0x82A0.
  if (mb && s.size() > 1 && SwfLeadByte(b)) return (b << 8) | static_cast<uint8_t>(s[1]);
  return b;
}

std::string SwfStringChr(double code, int version, bool mb) {
  // The code is taken modulo 65536 into 16 bits: 65601 gives 65 ('A') and -1 gives 0xFFFF; a
  // non-finite code is 0.
  const uint32_t c = std::isfinite(code) ? static_cast<uint32_t>(static_cast<int64_t>(std::fmod(code, 65536.0)) & 0xFFFF) : 0;
  std::string out;
  if (version >= 6) {
    // A code of 0 gives empty text.
    if (c) SwfAppendUnit(out, c);
  } else if (mb && c > 0xFF) {
    out += static_cast<char>(c >> 8);
    // A zero low byte is left off.
    if (c & 0xFF) out += static_cast<char>(c & 0xFF);
  } else if (c & 0xFF) {
    // Without mb only the low byte counts: 0x141 writes 0x41.
    out += static_cast<char>(c & 0xFF);
  }
  return out;
}

}  // namespace zel
