// The regular-expression library the engine loads as "DLL\BREGEXP.dll": Perl-style match,
// substitution, translation and split expressions over PCRE2.
//
// Text arrives in the engine's double-byte encoding. Before matching, every character is mapped
// to one code point (ASCII as itself, a double-byte character or a stray high byte to a code
// point of the private-use plane 15) and PCRE2 runs in UTF mode, so a trail byte such as 0x5C
// can never match "\" or "[" and "." or a class always takes a whole character. Match offsets
// map back to the caller's bytes.

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "plugins/BREGEXP/BRegExpApi.h"

namespace {

int gCodePage = 932;

// Whether a byte starts a double-byte character under the current code page: for 932 the lead
// ranges are 0x81–0x9F and 0xE0–0xFF, for 936 any byte from 0x81 up.
bool IsLead(uint8_t b) {
  if (gCodePage == 932) return (b >= 0x81 && b <= 0x9F) || b >= 0xE0;
  return b >= 0x81;
}

// A lead byte counts as two bytes only when a byte follows it, so a lead byte at the very end
// stands alone as one character.
size_t CharLength(std::string_view s, size_t i) {
  return IsLead(static_cast<uint8_t>(s[i])) && i + 1 < s.size() ? 2 : 1;
}

// Base of the private-use plane 15 that non-ASCII characters are moved into; the largest value it
// can produce, 0xF0000 + 0xFFFF, still lies inside that plane.
constexpr uint32_t kPlaneBase = 0xF0000;

// Standard UTF-8 encoding of one code point. MapText only passes ASCII (one byte) or plane-15
// values (four bytes); for example 0xF82A0 becomes F3 B8 8A A0.
void AppendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// The mapped text and, for each of its byte offsets at a character start, the original offset.
struct TMapped {
  std::string utf8;
  // Every byte of a mapped character records the byte offset of the character it came from, and
  // one extra entry holds the text's length, so a match end equal to utf8.size() also maps back.
  std::vector<size_t> origin;  // size utf8.size() + 1
};

// Builds the UTF-8 text PCRE2 sees. For example, the pair 0x82 0xA0 becomes 0xF0000 + 0x8200 +
// 0xA0 = 0xF82A0, four mapped bytes all pointing at the pair's offset; a stray byte 0xA5 becomes
// 0xF00A5.
TMapped MapText(std::string_view s) {
  TMapped m;
  m.utf8.reserve(s.size() * 2);
  m.origin.reserve(s.size() * 2 + 1);
  for (size_t i = 0; i < s.size();) {
    const size_t len = CharLength(s, i);
    const uint8_t b = static_cast<uint8_t>(s[i]);
    uint32_t cp;
    if (len == 2) cp = kPlaneBase + (static_cast<uint32_t>(b) << 8) + static_cast<uint8_t>(s[i + 1]);
    else if (b < 0x80) cp = b;
    else cp = kPlaneBase + b;
    const size_t before = m.utf8.size();
    AppendUtf8(m.utf8, cp);
    for (size_t k = before; k < m.utf8.size(); ++k) m.origin.push_back(i);
    i += len;
  }
  m.origin.push_back(s.size());
  return m;
}

// Copies at most BREGEXP_MESSAGE_SIZE − 1 bytes and always terminates; a null buffer means the
// caller wants no message.
void SetMessage(char* message, const std::string& text) {
  if (!message) return;
  const size_t n = std::min(text.size(), static_cast<size_t>(BREGEXP_MESSAGE_SIZE - 1));
  std::memcpy(message, text.data(), n);
  message[n] = 0;
}

enum class Kind { Match, Subst, Trans };

// The private half of a result record. The pointer arrays starts, ends and pieces, and the string
// out, back the record's MatchStarts, MatchEnds, SplitPieces and OutText, so those stay valid only
// until the next call on the same record or BRegfree.
struct TState {
  Kind kind = Kind::Match;
  std::string pattern;      // the whole expression as given
  std::string replacement;  // substitution or translation target, original bytes
  std::string search;       // translation source
  bool global = false;
  pcre2_code* code = nullptr;
  pcre2_match_data* data = nullptr;
  pcre2_match_context* context = nullptr;
  std::vector<char*> starts, ends, pieces;
  std::string out;
};

// Frees what Prepare made: the PCRE2 objects, the TState, the malloc'd pattern copy and the
// calloc'd record itself; a null record is ignored.
void FreeState(BRegExpResult* rx) {
  if (!rx) return;
  auto* st = static_cast<TState*>(rx->Private);
  if (st) {
    pcre2_match_data_free(st->data);
    pcre2_code_free(st->code);
    pcre2_match_context_free(st->context);
    delete st;
  }
  std::free(rx->PatternText);
  std::free(rx);
}

// Reads one part of an expression up to the unescaped delimiter; pos moves past it.
bool ReadPart(std::string_view s, size_t& pos, char delimiter, std::string& part) {
  // A backslash keeps itself together with the whole next character, so an escaped delimiter does
  // not end the part and a double-byte character after it is not split. Only single-byte
  // characters are compared with the delimiter, so a trail byte equal to it never ends a part.
  part.clear();
  while (pos < s.size()) {
    const size_t len = CharLength(s, pos);
    if (len == 1 && s[pos] == delimiter) {
      ++pos;
      return true;
    }
    if (len == 1 && s[pos] == '\\' && pos + 1 < s.size()) {
      const size_t next = CharLength(s, pos + 1);
      part.append(s.substr(pos, 1 + next));
      pos += 1 + next;
      continue;
    }
    part.append(s.substr(pos, len));
    pos += len;
  }
  return false;
}

// Printable ASCII other than letters, digits and backslash can delimit an expression.
bool IsDelimiter(char c) {
  const auto b = static_cast<uint8_t>(c);
  return b > ' ' && b < 0x80 && !std::isalnum(b) && c != '\\';
}

// Parses and compiles an expression into a fresh state; false with a message on any error.
TState* Compile(const char* patternText, char* message) {
  // Accepted forms are m/…/, s/…/…/, tr/…/…/, y/…/…/ and a bare /…/ with any delimiter. For
  // example, "s/a/b/g" gives kind Subst, body "a", replacement "b" and global set.
  const std::string_view s(patternText);
  auto st = std::make_unique<TState>();
  st->pattern = std::string(s);
  size_t pos = 0;
  Kind kind = Kind::Match;
  if (s.size() >= 2 && s[0] == 'm' && IsDelimiter(s[1])) pos = 1;
  else if (s.size() >= 2 && s[0] == 's' && IsDelimiter(s[1])) { kind = Kind::Subst; pos = 1; }
  else if (s.size() >= 3 && s.substr(0, 2) == "tr" && IsDelimiter(s[2])) { kind = Kind::Trans; pos = 2; }
  else if (s.size() >= 2 && s[0] == 'y' && IsDelimiter(s[1])) { kind = Kind::Trans; pos = 1; }
  else if (!s.empty() && IsDelimiter(s[0])) pos = 0;
  else {
    SetMessage(message, "invalid expression");
    return nullptr;
  }
  st->kind = kind;
  const char delimiter = s[pos++];
  std::string body;
  if (!ReadPart(s, pos, delimiter, body)) {
    SetMessage(message, "missing closing delimiter");
    return nullptr;
  }
  if (kind != Kind::Match && !ReadPart(s, pos, delimiter, st->replacement)) {
    SetMessage(message, "missing closing delimiter");
    return nullptr;
  }
  // Flags follow the last delimiter; PCRE2_UTF is always on because the pattern is compiled in its
  // mapped UTF-8 form.
  uint32_t options = PCRE2_UTF;
  for (; pos < s.size(); ++pos) {
    switch (s[pos]) {
      case 'g': st->global = true; break;
      case 'i': options |= PCRE2_CASELESS; break;
      case 'm': options |= PCRE2_MULTILINE; break;
      case 's': options |= PCRE2_DOTALL; break;
      case 'x': options |= PCRE2_EXTENDED; break;
      case 'k': break;  // double-byte text is always on
      default:
        SetMessage(message, std::string("unknown option ") + s[pos]);
        return nullptr;
    }
  }
  // A translation needs no regular expression: code stays null, which is how BMatch and BSplit
  // reject it.
  if (kind == Kind::Trans) {
    st->search = body;
    return st.release();
  }
  // The pattern is mapped like the text so that its double-byte characters equal the text's mapped
  // code points.
  const TMapped mapped = MapText(body);
  int error = 0;
  PCRE2_SIZE offset = 0;
  st->code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(mapped.utf8.data()), mapped.utf8.size(),
                           options, &error, &offset, nullptr);
  if (!st->code) {
    PCRE2_UCHAR text[BREGEXP_MESSAGE_SIZE];
    pcre2_get_error_message(error, text, sizeof text);
    SetMessage(message, reinterpret_cast<const char*>(text));
    return nullptr;
  }
  st->data = pcre2_match_data_create_from_pattern(st->code, nullptr);
  st->context = pcre2_match_context_create(nullptr);
  if (!st->data || !st->context) {
    SetMessage(message, "out of memory");
    pcre2_match_data_free(st->data);
    pcre2_code_free(st->code);
    pcre2_match_context_free(st->context);
    return nullptr;
  }
  // Catastrophic patterns stop at a step limit instead of running on.
  pcre2_set_match_limit(st->context, BREGEXP_MATCH_LIMIT);
  pcre2_set_depth_limit(st->context, BREGEXP_DEPTH_LIMIT);
  return st.release();
}

// The record for the pattern: the caller's when it was made from the same expression, else a
// new one (the old one is freed).
BRegExpResult* Prepare(const char* pattern, BRegExpResult** rx, char* message) {
  // The message buffer is cleared first so that a successful call leaves it empty.
  if (message) message[0] = 0;
  if (!pattern || !rx) {
    SetMessage(message, "invalid argument");
    return nullptr;
  }
  // A record is reused only when its stored pattern text is byte-for-byte equal, which spares
  // compiling again when the caller loops with the same expression.
  if (*rx && (*rx)->PatternText && std::strcmp((*rx)->PatternText, pattern) == 0) return *rx;
  // The old record is dropped and *rx cleared before compiling, so a pattern that fails leaves the
  // caller holding no record.
  FreeState(*rx);
  *rx = nullptr;
  TState* st = Compile(pattern, message);
  if (!st) return nullptr;
  // calloc leaves every result field zero or null until a call fills it.
  auto* r = static_cast<BRegExpResult*>(std::calloc(1, sizeof(BRegExpResult)));
  const size_t n = std::strlen(pattern);
  char* copy = static_cast<char*>(std::malloc(n + 1));
  if (!r || !copy) {
    std::free(r);
    std::free(copy);
    delete st;
    SetMessage(message, "out of memory");
    return nullptr;
  }
  std::memcpy(copy, pattern, n + 1);
  r->PatternText = copy;
  r->PatternEnd = copy + n;
  r->Private = st;
  // A translation has no compiled code, so its GroupCount stays 0.
  if (st->code) {
    uint32_t groups = 0;
    pcre2_pattern_info(st->code, PCRE2_INFO_CAPTURECOUNT, &groups);
    r->GroupCount = static_cast<int32_t>(groups);
  }
  *rx = r;
  return r;
}

// One match from a mapped offset; 1 found, 0 none, -1 error (message set).
int MatchAt(TState* st, const TMapped& m, size_t from, char* message) {
  // The mapped text is valid UTF-8 by construction, so PCRE2's own UTF check is skipped; from is a
  // mapped byte offset.
  const int rc = pcre2_match(st->code, reinterpret_cast<PCRE2_SPTR>(m.utf8.data()), m.utf8.size(),
                             from, PCRE2_NO_UTF_CHECK, st->data, st->context);
  if (rc >= 0) return 1;
  if (rc == PCRE2_ERROR_NOMATCH) return 0;
  PCRE2_UCHAR text[BREGEXP_MESSAGE_SIZE];
  pcre2_get_error_message(rc, text, sizeof text);
  SetMessage(message, reinterpret_cast<const char*>(text));
  return -1;
}

// Moves to the start of the next mapped character by skipping UTF-8 continuation bytes (10xxxxxx);
// returns utf8.size() at the end.
size_t NextChar(const TMapped& m, size_t at) {
  size_t i = at + 1;
  while (i < m.utf8.size() && (static_cast<uint8_t>(m.utf8[i]) & 0xC0) == 0x80) ++i;
  return i;
}

// Appends the replacement for the current match, in the caller's bytes.
void Expand(const TState* st, std::string_view text, const TMapped& m, std::string& out) {
  const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(st->data);
  const uint32_t pairs = pcre2_get_ovector_count(st->data);
  // A group that does not exist or did not take part appends nothing; offsets go through origin so
  // the caller's original bytes are copied.
  auto group = [&](uint32_t g) {
    if (g >= pairs || ov[2 * g] == PCRE2_UNSET) return;
    const size_t a = m.origin[ov[2 * g]], b = m.origin[ov[2 * g + 1]];
    out.append(text.substr(a, b - a));
  };
  const std::string& r = st->replacement;
  for (size_t i = 0; i < r.size();) {
    const size_t len = CharLength(r, i);
    const char c = r[i];
    // $& is the whole match, $1..$9 one group, and ${n} takes one to three digits, since close − i
    // ≤ 5 allows "${" plus three digits and "}"; "${12}" appends group 12. Any other "$" is copied
    // as it stands.
    if (len == 1 && c == '$' && i + 1 < r.size()) {
      if (r[i + 1] == '&') {
        group(0);
        i += 2;
        continue;
      }
      if (std::isdigit(static_cast<uint8_t>(r[i + 1]))) {
        group(static_cast<uint32_t>(r[i + 1] - '0'));
        i += 2;
        continue;
      }
      if (r[i + 1] == '{') {
        const size_t close = r.find('}', i + 2);
        if (close != std::string::npos && close > i + 2 && close - i <= 5) {
          const std::string digits = r.substr(i + 2, close - i - 2);
          if (digits.find_first_not_of("0123456789") == std::string::npos) {
            group(static_cast<uint32_t>(std::atoi(digits.c_str())));
            i = close + 1;
            continue;
          }
        }
      }
    }
    // \0..\9 append groups, \n \t \r give control characters, and any other escaped character,
    // double-byte ones included, is copied without its backslash.
    if (len == 1 && c == '\\' && i + 1 < r.size()) {
      const size_t next = CharLength(r, i + 1);
      const char e = r[i + 1];
      if (next == 1 && std::isdigit(static_cast<uint8_t>(e))) group(static_cast<uint32_t>(e - '0'));
      else if (next == 1 && e == 'n') out += '\n';
      else if (next == 1 && e == 't') out += '\t';
      else if (next == 1 && e == 'r') out += '\r';
      else out.append(r, i + 1, next);
      i += 1 + next;
      continue;
    }
    out.append(r, i, len);
    i += len;
  }
}

// The terminating zero is pushed before the pointers are taken, since the push may move the
// string; OutEnd points at that zero, so OutEnd − OutText is the result's length.
void SetOut(BRegExpResult* r, TState* st) {
  st->out.push_back(0);
  r->OutText = st->out.data();
  r->OutEnd = st->out.data() + st->out.size() - 1;
}

// The characters of a translation list, with ASCII ranges "a-z" expanded.
std::vector<std::string> TransList(std::string_view s) {
  // A backslash makes the next character literal and is itself dropped. "a-c" gives a, b, c; a
  // reversed "c-a" or a range touching a double-byte character is taken as separate characters,
  // "-" included.
  std::vector<std::string> chars;
  for (size_t i = 0; i < s.size();) {
    size_t len = CharLength(s, i);
    if (len == 1 && s[i] == '\\' && i + 1 < s.size()) {
      ++i;
      len = CharLength(s, i);
    } else if (len == 1 && i + 2 < s.size() && s[i + 1] == '-' && CharLength(s, i + 2) == 1 &&
               static_cast<uint8_t>(s[i + 2]) >= static_cast<uint8_t>(s[i])) {
      for (int c = static_cast<uint8_t>(s[i]); c <= static_cast<uint8_t>(s[i + 2]); ++c)
        chars.emplace_back(1, static_cast<char>(c));
      i += 3;
      continue;
    }
    chars.emplace_back(s.substr(i, len));
    i += len;
  }
  return chars;
}

// The original-text positions of the last match's groups, for the result record.
void RecordGroups(TState* st, BRegExpResult* r, const char* text, const TMapped& m) {
  const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(st->data);
  const uint32_t pairs = pcre2_get_ovector_count(st->data);
  // Groups that did not take part keep the null that the caller's assign left.
  for (uint32_t g = 0; g <= static_cast<uint32_t>(r->GroupCount) && g < pairs; ++g) {
    if (ov[2 * g] == PCRE2_UNSET) continue;
    st->starts[g] = const_cast<char*>(text) + m.origin[ov[2 * g]];
    st->ends[g] = const_cast<char*>(text) + m.origin[ov[2 * g + 1]];
  }
}

// The prepared expression of one call, or none (the message set) when the pattern does not
// compile, is of another kind than the call, or the text is no valid range.
template <class Fits>
BRegExpResult* PrepareCall(const char* pattern, const char* text, const char* textEnd,
                           BRegExpResult** rx, char* message, Fits fits, const char* wrongKind) {
  // Prepare runs before the kind check, so a call of the wrong kind still leaves the compiled
  // record in *rx.
  BRegExpResult* r = Prepare(pattern, rx, message);
  if (!r) return nullptr;
  if (!fits(*static_cast<TState*>(r->Private))) {
    SetMessage(message, wrongKind);
    return nullptr;
  }
  if (!text || textEnd < text) {
    SetMessage(message, "invalid argument");
    return nullptr;
  }
  return r;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int BMatch(const char* pattern, const char* text,
                                                  const char* textEnd, BRegExpResult** rx,
                                                  char* message) {
  // Any exception, chiefly a failed allocation, is turned into −1 so that none leaves the C
  // interface.
  try {
    BRegExpResult* r = PrepareCall(pattern, text, textEnd, rx, message,
                                   [](const TState& st) { return st.code != nullptr; }, "not a match expression");
    if (!r) return -1;
    auto* st = static_cast<TState*>(r->Private);
    const std::string_view s(text, static_cast<size_t>(textEnd - text));
    const TMapped m = MapText(s);
    // The arrays are resized for this record's group count on each call and the record pointed at
    // them again, since resizing may move them.
    st->starts.assign(static_cast<size_t>(r->GroupCount) + 1, nullptr);
    st->ends.assign(static_cast<size_t>(r->GroupCount) + 1, nullptr);
    r->MatchStarts = st->starts.data();
    r->MatchEnds = st->ends.data();
    // Only the first match is sought; the result is 1, 0 or −1.
    const int found = MatchAt(st, m, 0, message);
    if (found <= 0) return found;
    RecordGroups(st, r, text, m);
    return 1;
  } catch (...) {
    SetMessage(message, "out of memory");
    return -1;
  }
}

__attribute__((visibility("default"))) int BSubst(const char* pattern, const char* text,
                                                  const char* textEnd, BRegExpResult** rx,
                                                  char* message) {
  try {
    BRegExpResult* r = PrepareCall(pattern, text, textEnd, rx, message,
                                   [](const TState& st) { return st.kind == Kind::Subst; }, "not a substitution");
    if (!r) return -1;
    auto* st = static_cast<TState*>(r->Private);
    const std::string_view s(text, static_cast<size_t>(textEnd - text));
    const TMapped m = MapText(s);
    st->out.clear();
    // The match results of a substitution are those of its first match.
    st->starts.assign(static_cast<size_t>(r->GroupCount) + 1, nullptr);
    st->ends.assign(static_cast<size_t>(r->GroupCount) + 1, nullptr);
    r->MatchStarts = st->starts.data();
    r->MatchEnds = st->ends.data();
    size_t from = 0;   // mapped search position
    size_t copied = 0; // original bytes copied so far
    int count = 0;
    // The loop runs while from ≤ size because an empty match can still occur at the very end of
    // the text.
    while (from <= m.utf8.size()) {
      const int found = MatchAt(st, m, from, message);
      if (found < 0) return -1;
      if (found == 0) break;
      const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(st->data);
      const size_t a = ov[0], b = ov[1];
      if (count == 0) RecordGroups(st, r, text, m);
      // Original bytes between the end of the last match and the start of this one are copied
      // before the replacement.
      st->out.append(s.substr(copied, m.origin[a] - copied));
      Expand(st, s, m, st->out);
      if (st->out.size() > BREGEXP_OUTPUT_LIMIT) {
        SetMessage(message, "result too long");
        return -1;
      }
      copied = m.origin[b];
      ++count;
      if (!st->global) break;
      if (b == a) {
        if (a >= m.utf8.size()) break;
        const size_t next = NextChar(m, a);
        st->out.append(s.substr(copied, m.origin[next] - copied));
        copied = m.origin[next];
        from = next;
      } else {
        from = b;
      }
    }
    // Without a match OutText is not updated and 0 is returned.
    if (count == 0) return 0;
    st->out.append(s.substr(copied));
    SetOut(r, st);
    return count;
  } catch (...) {
    SetMessage(message, "out of memory");
    return -1;
  }
}

__attribute__((visibility("default"))) int BTrans(const char* pattern, const char* text,
                                                  const char* textEnd, BRegExpResult** rx,
                                                  char* message) {
  try {
    BRegExpResult* r = PrepareCall(pattern, text, textEnd, rx, message,
                                   [](const TState& st) { return st.kind == Kind::Trans; }, "not a translation");
    if (!r) return -1;
    auto* st = static_cast<TState*>(r->Private);
    const std::string_view s(text, static_cast<size_t>(textEnd - text));
    // Both lists are rebuilt on every call from the stored parts.
    const auto from = TransList(st->search);
    const auto to = TransList(st->replacement);
    st->out.clear();
    int count = 0;
    for (size_t i = 0; i < s.size();) {
      const size_t len = CharLength(s, i);
      const std::string_view ch = s.substr(i, len);
      const auto it = std::find(from.begin(), from.end(), ch);
      if (it == from.end()) {
        st->out.append(ch);
      } else {
        const size_t k = static_cast<size_t>(it - from.begin());
        // The k-th character of the search list becomes the k-th of the target, or the target's
        // last one when the target is shorter; an empty target keeps the character yet still
        // counts it. For example, tr/a-c/xy/ on "abcd" gives "xyyd" and returns 3.
        st->out.append(to.empty() ? std::string(ch) : to[std::min(k, to.size() - 1)]);
        ++count;
      }
      i += len;
    }
    SetOut(r, st);
    return count;
  } catch (...) {
    SetMessage(message, "out of memory");
    return -1;
  }
}

__attribute__((visibility("default"))) int BSplit(const char* pattern, const char* text,
                                                  const char* textEnd, int limit,
                                                  BRegExpResult** rx, char* message) {
  try {
    BRegExpResult* r = PrepareCall(pattern, text, textEnd, rx, message,
                                   [](const TState& st) { return st.code != nullptr; }, "not a split expression");
    if (!r) return -1;
    auto* st = static_cast<TState*>(r->Private);
    const std::string_view s(text, static_cast<size_t>(textEnd - text));
    const TMapped m = MapText(s);
    std::vector<std::pair<size_t, size_t>> pieces;  // mapped offsets
    size_t piece = 0, from = 0;
    // With a positive limit the loop stops once limit − 1 pieces exist, leaving the rest to the
    // last piece: /,/ with limit 2 on "a,b,c" gives "a" and "b,c". Empty text yields no pieces at
    // all.
    while (!m.utf8.empty() && (limit <= 0 || static_cast<int>(pieces.size()) + 1 < limit) &&
           from <= m.utf8.size()) {
      const int found = MatchAt(st, m, from, message);
      if (found < 0) return -1;
      if (found == 0) break;
      const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(st->data);
      const size_t a = ov[0], b = ov[1];
      if (a == b) {
        // An empty match splits between characters, never before the piece's first one.
        if (a >= m.utf8.size()) break;
        if (a == piece) {
          from = NextChar(m, a);
          continue;
        }
      }
      pieces.emplace_back(piece, a);
      piece = b;
      from = b;
    }
    if (!m.utf8.empty()) pieces.emplace_back(piece, m.utf8.size());
    // Without a limit, trailing empty pieces are dropped: "a,b," split on "," gives "a" and "b",
    // while "a,,b" keeps its inner empty piece.
    if (limit <= 0)
      while (!pieces.empty() && pieces.back().first == pieces.back().second) pieces.pop_back();
    st->pieces.clear();
    // Each piece is a start and an end pointer into the caller's text, so SplitPieces holds 2 ×
    // SplitCount entries.
    for (const auto& [a, b] : pieces) {
      st->pieces.push_back(const_cast<char*>(text) + m.origin[a]);
      st->pieces.push_back(const_cast<char*>(text) + m.origin[b]);
    }
    r->SplitCount = static_cast<int32_t>(pieces.size());
    r->SplitPieces = st->pieces.data();
    return r->SplitCount;
  } catch (...) {
    SetMessage(message, "out of memory");
    return -1;
  }
}

__attribute__((visibility("default"))) void BRegfree(BRegExpResult* rx) { FreeState(rx); }

// A static string; the caller must not free it.
__attribute__((visibility("default"))) const char* BRegexpVersion(void) {
  return "BREGEXP 1.0 (PCRE2)";
}

// Any value other than 936 selects 932. The setting is global and applies to every later call; a
// record kept from before the change is still reused for the same pattern text, since Prepare
// compares only the text.
__attribute__((visibility("default"))) void BRegexpCodePage(int codePage) {
  gCodePage = codePage == 936 ? 936 : 932;
}

}  // extern "C"
