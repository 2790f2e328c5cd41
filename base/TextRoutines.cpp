/*
 * Provides text routines over the edition's double-byte code page, each stepping through
 * characters with CharLengthAt so that trail bytes are never taken for ASCII. They cover a field
 * splitter, character-indexed length, copy and search, two small hashes, half/full width
 * conversion through parallel byte tables, and a growable writer used by the splitter. The name
 * case rule folds ASCII letters always, and double-byte letters only in mode 0. In mode 0 it uses
 * a per-code-page lower-case table built once through iconv. NameCaseMode is read at each call of
 * the overloads that take no mode.
 */
#include "base/TextRoutines.h"

#include <iconv.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <mutex>

#include "base/Edition.h"

namespace zel {

// The starting value selects the ASCII-only rule. Overloads without a mode argument read this at
// each call, so a change takes effect on the next call.
uint8_t NameCaseMode = 1;

bool IsLeadByte(uint8_t b) {
  // In the Chinese editions every byte from 0x81 up begins a double-byte character.
  if (IsChineseEdition()) return b >= 0x81;
  // The Japanese edition excludes 0xA0-0xDF, so those bytes stay single characters.
  return (b >= 0x81 && b <= 0x9F) || b >= 0xE0;
}

// ---------------------------------------------------------------------------------------------
// SplitFields

TStringList SplitFields(std::string_view separator, std::string_view text, bool skipBlanks,
                        int minimumCount, bool stopAtComment) {
  // The returned list takes one entry per field. Quote and bracket state run across the whole text
  // and are not reset at line breaks.
  TStringList list;
  TStringWriter field;
  bool quoted = false;
  int depth = 0;
  bool lastWasSeparator = false;  // the last character taken ended a field as a separator
  const size_t n = text.size();
  size_t i = 0;
  while (i < n) {
    const uint8_t c = static_cast<uint8_t>(text[i]);
    // CR LF ends a field even inside quotes or brackets, and it is consumed without becoming part
    // of any field.
    if (c == '\r' && i + 1 < n && text[i + 1] == '\n') {
      list.Add(field.GetText());
      field.Clear();
      i += 2;
      lastWasSeparator = false;
      continue;
    }
    const size_t len = CharLengthAt(text, i);
    const std::string_view ch = text.substr(i, len);
    i += len;
    // Blanks, comments, quotes and brackets are only recognised in single-byte characters, so a
    // trail byte that equals '(' or '"' has no effect.
    if (len == 1) {
      // skipBlanks drops spaces and tabs everywhere, inside quotes too.
      if (skipBlanks && (c == ' ' || c == '\t')) continue;
      // Everything from "//" onward is ignored, but the field in progress is still kept below.
      if (stopAtComment && c == '/' && i < n && text[i] == '/') break;
      if (c == '"') quoted = !quoted;
      else if (c == '(' || c == '[' || c == '{') ++depth;
      else if (c == ')' || c == ']' || c == '}') --depth;
    }
    // The separator is matched against whole characters, so a two-byte separator only matches a
    // full double-byte character. Quote characters themselves stay in the field text.
    if (ch == separator && !quoted && depth == 0) {
      list.Add(field.GetText());
      field.Clear();
      lastWasSeparator = true;
      continue;
    }
    field.Append(ch);
    lastWasSeparator = false;
  }
  // A trailing separator adds an empty last field, so "a,b," split at "," gives "a","b","". Empty
  // text adds nothing before the padding below.
  if (field.Length() > 0) list.Add(field.GetText());
  else if (lastWasSeparator) list.Add(std::string());
  while (static_cast<int>(list.Count()) < minimumCount) list.Add(std::string());
  return list;
}

// ---------------------------------------------------------------------------------------------
// Character routines

int32_t MbcsLength(std::string_view text) {
  int32_t count = 0;
  // A lead byte at the very end counts as one character.
  for (size_t i = 0; i < text.size(); i += CharLengthAt(text, i)) ++count;
  return count;
}

std::string MbcsCopy(std::string_view text, int32_t first, int32_t count) {
  std::string out;
  if (count <= 0) return out;
  // The bound is computed in 64 bits so that first + count cannot overflow. With first below 1,
  // the range is counted from the start, so first 0 with count 2 yields only the first character.
  const int64_t last = int64_t(first) + count - 1;
  int64_t index = 1;
  for (size_t i = 0; i < text.size() && index <= last; ++index) {
    const size_t len = CharLengthAt(text, i);
    if (index >= first) out.append(text.substr(i, len));
    i += len;
  }
  return out;
}

int32_t MbcsPos(std::string_view substring, std::string_view text) {
  const size_t at = text.find(substring);
  // The search is byte-wise, so a match may begin on a trail byte.
  if (substring.empty() || at == std::string_view::npos) return 0;
  int32_t index = 1;
  size_t i = 0;
  while (i < text.size()) {
    const size_t len = CharLengthAt(text, i);
    // Maps the match's byte offset to the character holding it. In "a" + a two-byte character +
    // "b", a match of "b" at byte 3 gives 3.
    if (at < i + len) return index;
    i += len;
    ++index;
  }
  return index;
}

int32_t TagKey(std::string_view name) {
  uint32_t key = 0;
  for (size_t i = 0; i < name.size() && i < 4; ++i)
    key |= uint32_t(static_cast<uint8_t>(name[i]) & 0x7F) << (8 * i);
  return static_cast<int32_t>(key);
}

int32_t WeightedSum(std::string_view text) {
  uint32_t sum = 0;
  for (size_t i = 0; i < text.size(); ++i)
    sum += uint32_t(static_cast<uint8_t>(text[i])) * uint32_t((i + 1) & 0xFF);
  return static_cast<int32_t>(sum);
}

namespace {
// Plain ASCII folding with no lead-byte handling. It is only compared against ASCII literals.
bool SameAscii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
    if (x != y) return false;
  }
  return true;
}
}  // namespace

bool StrToBoolDef(std::string_view text, bool def) {
  // Only exact TRUE or FALSE in any ASCII case are recognised, so "1" or " true" give def.
  if (SameAscii(text, "TRUE")) return true;
  if (SameAscii(text, "FALSE")) return false;
  return def;
}

// ---------------------------------------------------------------------------------------------
// Width conversion. The tables are CP932 bytes (generated once from the characters of both widths).

namespace {

// " abc…xyzABC…XYZ", "ｱｲｳｴｵｶｷｸｹｺｻｼｽｾｿﾀﾁﾂﾃﾄﾅﾆﾇﾈﾉﾊﾋﾌﾍﾎﾏﾐﾑﾒﾓﾔﾕﾖﾗﾘﾙﾚﾛﾜｦﾝｧｨｩｪｫｯｬｭｮ",
// "1234567890-^\!\"#$%&()=~|@[`{;:]+*},./<>?_", "'": 150 single bytes.
const char kHalfWidth[] =
    "\x20\x61\x62\x63\x64\x65\x66\x67\x68\x69\x6A\x6B\x6C\x6D\x6E\x6F\x70\x71\x72\x73\x74\x75\x76\x77"
    "\x78\x79\x7A\x41\x42\x43\x44\x45\x46\x47\x48\x49\x4A\x4B\x4C\x4D\x4E\x4F\x50\x51\x52\x53\x54\x55"
    "\x56\x57\x58\x59\x5A\xB1\xB2\xB3\xB4\xB5\xB6\xB7\xB8\xB9\xBA\xBB\xBC\xBD\xBE\xBF\xC0\xC1\xC2\xC3"
    "\xC4\xC5\xC6\xC7\xC8\xC9\xCA\xCB\xCC\xCD\xCE\xCF\xD0\xD1\xD2\xD3\xD4\xD5\xD6\xD7\xD8\xD9\xDA\xDB"
    "\xDC\xA6\xDD\xA7\xA8\xA9\xAA\xAB\xAF\xAC\xAD\xAE\x31\x32\x33\x34\x35\x36\x37\x38\x39\x30\x2D\x5E"
    "\x5C\x21\x22\x23\x24\x25\x26\x28\x29\x3D\x7E\x7C\x40\x5B\x60\x7B\x3B\x3A\x5D\x2B\x2A\x7D\x2C\x2E"
    "\x2F\x3C\x3E\x3F\x5F\x27";

// "　ａｂｃ…ｚＡＢＣ…Ｚ", "アイウエオ…ワヲンァィゥェォッャュョ",
// "１２３４５６７８９０－＾￥！”＃＄％＆（）＝～｜＠［‘｛；：］＋＊｝、．／＜＞？＿’": 150 double bytes.
const char kFullWidth[] =
    "\x81\x40\x82\x81\x82\x82\x82\x83\x82\x84\x82\x85\x82\x86\x82\x87\x82\x88\x82\x89\x82\x8A\x82\x8B"
    "\x82\x8C\x82\x8D\x82\x8E\x82\x8F\x82\x90\x82\x91\x82\x92\x82\x93\x82\x94\x82\x95\x82\x96\x82\x97"
    "\x82\x98\x82\x99\x82\x9A\x82\x60\x82\x61\x82\x62\x82\x63\x82\x64\x82\x65\x82\x66\x82\x67\x82\x68"
    "\x82\x69\x82\x6A\x82\x6B\x82\x6C\x82\x6D\x82\x6E\x82\x6F\x82\x70\x82\x71\x82\x72\x82\x73\x82\x74"
    "\x82\x75\x82\x76\x82\x77\x82\x78\x82\x79\x83\x41\x83\x43\x83\x45\x83\x47\x83\x49\x83\x4A\x83\x4C"
    "\x83\x4E\x83\x50\x83\x52\x83\x54\x83\x56\x83\x58\x83\x5A\x83\x5C\x83\x5E\x83\x60\x83\x63\x83\x65"
    "\x83\x67\x83\x69\x83\x6A\x83\x6B\x83\x6C\x83\x6D\x83\x6E\x83\x71\x83\x74\x83\x77\x83\x7A\x83\x7D"
    "\x83\x7E\x83\x80\x83\x81\x83\x82\x83\x84\x83\x86\x83\x88\x83\x89\x83\x8A\x83\x8B\x83\x8C\x83\x8D"
    "\x83\x8F\x83\x92\x83\x93\x83\x40\x83\x42\x83\x44\x83\x46\x83\x48\x83\x62\x83\x83\x83\x85\x83\x87"
    "\x82\x50\x82\x51\x82\x52\x82\x53\x82\x54\x82\x55\x82\x56\x82\x57\x82\x58\x82\x4F\x81\x7C\x81\x4F"
    "\x81\x8F\x81\x49\x81\x68\x81\x94\x81\x90\x81\x93\x81\x95\x81\x69\x81\x6A\x81\x81\x81\x60\x81\x62"
    "\x81\x97\x81\x6D\x81\x65\x81\x6F\x81\x47\x81\x46\x81\x6E\x81\x7B\x81\x96\x81\x70\x81\x41\x81\x44"
    "\x81\x5E\x81\x83\x81\x84\x81\x48\x81\x51\x81\x66";
// Entry p of kHalfWidth is one byte, and entry p of kFullWidth is the two bytes at 2p and 2p+1.
// The static_assert checks both counts plus the terminating zero.
constexpr size_t kWidthCount = 150;
static_assert(sizeof(kHalfWidth) == kWidthCount + 1 && sizeof(kFullWidth) == 2 * kWidthCount + 1);

// "ｶｷｸｹｺｻｼｽｾｿﾀﾁﾂﾃﾄﾊﾋﾌﾍﾎ" and "ガギグゲゴザジズゼゾダヂヅデドバビブベボ" (20 each).
const char kVoicedBase[] = "\xB6\xB7\xB8\xB9\xBA\xBB\xBC\xBD\xBE\xBF\xC0\xC1\xC2\xC3\xC4\xCA\xCB\xCC\xCD\xCE";
// "ﾊﾋﾌﾍﾎ" and "パピプペポ" (5 each).
const char kSemiBase[] = "\xCA\xCB\xCC\xCD\xCE";
// "ガギグゲゴザジズゼゾダヂヅデドバビブベボパピプペポ" (25 double bytes).
const char kVoicedFull[] =
    "\x83\x4B\x83\x4D\x83\x4F\x83\x51\x83\x53\x83\x55\x83\x57\x83\x59\x83\x5B\x83\x5D\x83\x5F\x83\x61"
    "\x83\x64\x83\x66\x83\x68\x83\x6F\x83\x72\x83\x75\x83\x78\x83\x7B\x83\x70\x83\x73\x83\x76\x83\x79"
    "\x83\x7C";
// "ｶﾞｷﾞ…ﾎﾞﾊﾟﾋﾟﾌﾟﾍﾟﾎﾟ" (25 pairs of single bytes).
const char kVoicedHalf[] =
    "\xB6\xDE\xB7\xDE\xB8\xDE\xB9\xDE\xBA\xDE\xBB\xDE\xBC\xDE\xBD\xDE\xBE\xDE\xBF\xDE\xC0\xDE\xC1\xDE"
    "\xC2\xDE\xC3\xDE\xC4\xDE\xCA\xDE\xCB\xDE\xCC\xDE\xCD\xDE\xCE\xDE\xCA\xDF\xCB\xDF\xCC\xDF\xCD\xDF"
    "\xCE\xDF";
constexpr uint8_t kVoicedMark = 0xDE;      // "ﾞ"
constexpr uint8_t kSemiVoicedMark = 0xDF;  // "ﾟ"
const char kFullSpace[] = "\x81\x40";      // "　"

// Linear search where the first match wins. The count excludes the terminating zero, so a zero
// byte is never found.
int FindSingle(const char* table, size_t count, char c) {
  for (size_t i = 0; i < count; ++i)
    if (table[i] == c) return static_cast<int>(i);
  return -1;
}

int FindDouble(const char* table, size_t count, std::string_view ch) {
  for (size_t i = 0; i < count; ++i)
    if (table[2 * i] == ch[0] && table[2 * i + 1] == ch[1]) return static_cast<int>(i);
  return -1;
}

}  // namespace

// Each output character is two bytes. Double-byte input is copied unchanged.
std::string ToFullWidth(std::string_view text) {
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    const size_t len = CharLengthAt(text, i);
    if (len == 2) {
      out.append(text.substr(i, 2));
      i += 2;
      continue;
    }
    const char c = text[i];
    if (i + 1 < text.size()) {
      const uint8_t next = static_cast<uint8_t>(text[i + 1]);
      int p = -1;
      // A base byte followed by the voiced mark merges into one character, at kVoicedFull entry p
      // of the first 20.
      if (next == kVoicedMark && (p = FindSingle(kVoicedBase, 20, c)) >= 0) {
        out.append(kVoicedFull + 2 * p, 2);
        i += 2;
        continue;
      }
      if (next == kSemiVoicedMark && (p = FindSingle(kSemiBase, 5, c)) >= 0) {
        // Semi-voiced pairs use kVoicedFull entries 20 to 24, in kSemiBase order.
        out.append(kVoicedFull + 2 * (20 + p), 2);
        i += 2;
        continue;
      }
    }
    const int p = FindSingle(kHalfWidth, kWidthCount, c);
    // Any single byte missing from the table, including control bytes and zero, becomes
    // kFullSpace.
    out.append(p >= 0 ? kFullWidth + 2 * p : kFullSpace, 2);
    ++i;
  }
  return out;
}

std::string ToHalfWidth(std::string_view text) {
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    const size_t len = CharLengthAt(text, i);
    if (len == 1) {
      out.push_back(text[i++]);
      continue;
    }
    const std::string_view ch = text.substr(i, 2);
    i += 2;
    // Combined characters are checked first and split back into two single bytes.
    int p = FindDouble(kVoicedFull, 25, ch);
    if (p >= 0) {
      out.append(kVoicedHalf + 2 * p, 2);
      continue;
    }
    p = FindDouble(kFullWidth, kWidthCount, ch);
    // Any double-byte character missing from the table becomes an ASCII space, so converting to
    // full width and back does not always return the input.
    out.push_back(p >= 0 ? kHalfWidth[p] : ' ');
  }
  return out;
}

// ---------------------------------------------------------------------------------------------
// TStringWriter

void TStringWriter::SetCapacity(int32_t n) {
  // Capacity is always strictly above n: n 0 gives 128, 128 gives 256, 200 gives 256. The buffer
  // is resized whenever this differs, and that can shrink it.
  const int32_t needed = ((std::max(n, 0) / 128) + 1) * 128;
  if (needed != capacity_) {
    buffer_.resize(static_cast<size_t>(needed));
    capacity_ = needed;
  }
}

void TStringWriter::Append(std::string_view text) {
  if (text.empty()) return;
  // Growing to hold length_ plus the new bytes leaves at least one spare byte, so the memcpy stays
  // inside buffer_.
  SetCapacity(length_ + static_cast<int32_t>(text.size()));
  std::memcpy(buffer_.data() + length_, text.data(), text.size());
  length_ += static_cast<int32_t>(text.size());
}

void TStringWriter::AppendChars(const char* zeroTerminated) {
  if (zeroTerminated) Append(std::string_view(zeroTerminated));
}

void TStringWriter::Clear() {
  // Shrinks the buffer back to 128 bytes.
  SetCapacity(0);
  length_ = 0;
}

// ---------------------------------------------------------------------------------------------
// Name case rule

namespace {

// Simple lower-case mapping of the letters that the two code pages hold in upper case.
char32_t LowerCodePoint(char32_t c) {
  // Latin-1 capitals except 0xD7 and the Cyrillic, Greek and other ranges below map by a fixed
  // offset.
  if (c >= 'A' && c <= 'Z') return c + 32;
  if ((c >= 0xC0 && c <= 0xDE && c != 0xD7)) return c + 32;
  // In these Latin Extended-A runs the even code is the capital, so 0x100 maps to 0x101. In the
  // next line's runs the odd one is the capital, so 0x139 maps to 0x13A.
  if ((c >= 0x100 && c <= 0x137) || (c >= 0x14A && c <= 0x177)) return (c & 1) ? c : c + 1;
  if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return (c & 1) ? c + 1 : c;
  if (c >= 0x391 && c <= 0x3A9 && c != 0x3A2) return c + 32;          // Greek
  if (c >= 0x400 && c <= 0x40F) return c + 80;                        // Cyrillic Ё etc.
  if (c >= 0x410 && c <= 0x42F) return c + 32;                        // Cyrillic
  if (c >= 0x2160 && c <= 0x216F) return c + 16;                      // Roman numerals
  if (c >= 0x24B6 && c <= 0x24CF) return c + 26;                      // circled letters
  if (c >= 0xFF21 && c <= 0xFF3A) return c + 32;                      // full-width Latin
  return c;
}

// For every double-byte code of a code page: its lower-case double-byte code, or 0. Kept by
// lead byte: only a few lead bytes have letters with a case.
struct LowerTable {
  // Pages are allocated only for lead bytes that have an entry. A missing page or a zero entry
  // means no lower form.
  std::array<std::unique_ptr<std::array<uint16_t, 256>>, 256> pages;
  uint16_t Lower(uint16_t code) const {
    const auto& page = pages[code >> 8];
    return page ? (*page)[code & 0xFF] : 0;
  }
  void Set(uint16_t code, uint16_t lower) {
    auto& page = pages[code >> 8];
    if (!page) page = std::make_unique<std::array<uint16_t, 256>>();
    (*page)[code & 0xFF] = lower;
  }
};

std::unique_ptr<LowerTable> BuildLowerTable(const char* codePage) {
  auto table = std::make_unique<LowerTable>();
  iconv_t toWide = iconv_open("UTF-32LE", codePage);
  iconv_t fromWide = iconv_open(codePage, "UTF-32LE");
  // If either converter cannot be opened, the table stays empty and the locale rule leaves
  // double-byte characters unchanged.
  if (toWide == (iconv_t)-1 || fromWide == (iconv_t)-1) {
    if (toWide != (iconv_t)-1) iconv_close(toWide);
    if (fromWide != (iconv_t)-1) iconv_close(fromWide);
    return table;
  }
  for (unsigned lead = 0x81; lead <= 0xFE; ++lead) {
    for (unsigned trail = 0x40; trail <= 0xFE; ++trail) {
      char in[2] = {char(lead), char(trail)};
      char wide[8];
      char* ip = in;
      char* op = wide;
      size_t il = 2, ol = sizeof wide;
      // The converter state is reset before each character, so one failed conversion cannot affect
      // the next.
      iconv(toWide, nullptr, nullptr, nullptr, nullptr);
      // The whole two-byte input must convert to exactly one UTF-32 code point (4 of 8 output
      // bytes used).
      if (iconv(toWide, &ip, &il, &op, &ol) == (size_t)-1 || il != 0 || ol != 4) continue;
      char32_t cp = char32_t(uint8_t(wide[0])) | (char32_t(uint8_t(wide[1])) << 8) |
                    (char32_t(uint8_t(wide[2])) << 16) | (char32_t(uint8_t(wide[3])) << 24);
      const char32_t lower = LowerCodePoint(cp);
      if (lower == cp) continue;
      char w2[4] = {char(lower & 0xFF), char((lower >> 8) & 0xFF), char((lower >> 16) & 0xFF),
                    char(lower >> 24)};
      char back[8];
      ip = w2;
      op = back;
      il = 4;
      ol = sizeof back;
      iconv(fromWide, nullptr, nullptr, nullptr, nullptr);
      // The lower form must convert back to exactly two bytes. This keeps normalization
      // length-preserving, which SameNormalName relies on.
      if (iconv(fromWide, &ip, &il, &op, &ol) == (size_t)-1 || il != 0 || ol != sizeof back - 2)
        continue;
      // Codes are stored with the lead byte high, as NormalizeInPlace reads them.
      table->Set(uint16_t((lead << 8) | trail),
                 uint16_t((uint8_t(back[0]) << 8) | uint8_t(back[1])));
    }
  }
  iconv_close(toWide);
  iconv_close(fromWide);
  return table;
}

// One table per code page, chosen by the edition at each call. call_once builds each table at most
// once, even with concurrent callers.
const LowerTable& LocaleLowerTable() {
  static std::once_flag onceJ, onceC;
  static std::unique_ptr<LowerTable> japanese, chinese;
  if (IsChineseEdition()) {
    std::call_once(onceC, [] { chinese = BuildLowerTable("GBK"); });
    return *chinese;
  }
  std::call_once(onceJ, [] { japanese = BuildLowerTable("CP932"); });
  return *japanese;
}

}  // namespace

namespace {

// NormalizeName's rule on a buffer; each character keeps its byte length.
void NormalizeInPlace(char* text, size_t size, uint8_t mode) {
  const std::string_view view(text, size);
  // The locale table is looked up at the first double-byte character: most names have none.
  const LowerTable* table = nullptr;
  size_t i = 0;
  while (i < size) {
    const size_t len = CharLengthAt(view, i);
    // Stepping by character length means trail bytes are never folded as ASCII.
    if (len == 1) {
      if (text[i] >= 'A' && text[i] <= 'Z') text[i] = static_cast<char>(text[i] + 32);
    } else if (mode == 0) {
      if (!table) table = &LocaleLowerTable();
      const uint16_t code = uint16_t((uint8_t(text[i]) << 8) | uint8_t(text[i + 1]));
      if (const uint16_t lower = table->Lower(code)) {
        text[i] = static_cast<char>(lower >> 8);
        text[i + 1] = static_cast<char>(lower & 0xFF);
      }
    }
    i += len;
  }
}

}  // namespace

std::string NormalizeName(std::string_view name, uint8_t mode) {
  std::string out(name);
  NormalizeInPlace(out.data(), out.size(), mode);
  return out;
}

bool SameNormalName(std::string_view a, std::string_view b) {
  return SameNormalName(a, b, NameCaseMode);
}

bool SameNormalName(std::string_view a, std::string_view b, uint8_t mode) {
  if (a.size() != b.size()) return false;  // the rule keeps every length
  // Equal bytes are equal under any mode, so no folding is needed.
  if (a == b) return true;
  // Names looked up every frame are short: their normal forms fit on the stack.
  constexpr size_t kShort = 128;
  // Names longer than the stack buffers fall back to building both normal forms.
  if (a.size() > kShort) return NormalizeName(a, mode) == NormalizeName(b, mode);
  char x[kShort], y[kShort];
  std::memcpy(x, a.data(), a.size());
  std::memcpy(y, b.data(), b.size());
  NormalizeInPlace(x, a.size(), mode);
  NormalizeInPlace(y, b.size(), mode);
  return std::memcmp(x, y, a.size()) == 0;
}

// Uses the mode current at the time of the call.
std::string NormalizeName(std::string_view name) { return NormalizeName(name, NameCaseMode); }

int32_t CompareNames(std::string_view a, std::string_view b) {
  const std::string x = NormalizeName(a), y = NormalizeName(b);
  const size_t n = std::min(x.size(), y.size());
  for (size_t i = 0; i < n; ++i) {
    uint8_t p = static_cast<uint8_t>(x[i]), q = static_cast<uint8_t>(y[i]);
    // This second fold applies to every byte, trail bytes included.
    if (p >= 'A' && p <= 'Z') p += 32;
    if (q >= 'A' && q <= 'Z') q += 32;
    // Returns the difference of the first unequal unsigned bytes, not just its sign.
    if (p != q) return int32_t(p) - int32_t(q);
  }
  // When one name is a prefix of the other, the shorter one sorts first.
  return x.size() < y.size() ? -1 : (x.size() > y.size() ? 1 : 0);
}

}  // namespace zel
