#pragma once

// Text routines and the name case rule. All text is bytes in the edition's double-
// byte code page (Shift-JIS/CP932 in the Japanese edition, GBK in the Chinese editions).

#include <cstdint>
#include <string>
#include <string_view>

#include "base/StringList.h"

namespace zel {

// The edition's lead-byte test: Japanese 0x81-0x9F and 0xE0-0xFF; Chinese 0x81-0xFF.
// Byte 0x80 is never a lead byte.
bool IsLeadByte(uint8_t b);
inline bool IsLeadByte(char c) { return IsLeadByte(static_cast<uint8_t>(c)); }
inline bool IsLeadByte(int b) { return IsLeadByte(static_cast<uint8_t>(b)); }

// Byte length of the character starting at text[i] (1 or 2; a lead byte at the very end is 1).
inline size_t CharLengthAt(std::string_view text, size_t i) {
  return (IsLeadByte(text[i]) && i + 1 < text.size()) ? 2 : 1;
}

// The field splitter. The separator is one or two bytes.
TStringList SplitFields(std::string_view separator, std::string_view text, bool skipBlanks,
                        int minimumCount, bool stopAtComment);

int32_t MbcsLength(std::string_view text);
// Characters with 1-based character index first .. first + count - 1.
std::string MbcsCopy(std::string_view text, int32_t first, int32_t count);
// 1-based character index at which the substring's first byte-wise match begins; 0 if none.
int32_t MbcsPos(std::string_view substring, std::string_view text);

int32_t TagKey(std::string_view name);
// Sum of byte[i] * ((i + 1) AND 0xFF), unsigned bytes, 32-bit wrap.
int32_t WeightedSum(std::string_view text);

bool StrToBoolDef(std::string_view text, bool def);

std::string ToFullWidth(std::string_view text);
std::string ToHalfWidth(std::string_view text);

// Growable text writer (capacity always a multiple of 128).
class TStringWriter {
 public:
  TStringWriter() { Clear(); }
  void Append(std::string_view text);
  void AppendChars(const char* zeroTerminated);
  void AppendByte(char c) { Append(std::string_view(&c, 1)); }
  void Clear();
  std::string GetText() const { return buffer_.substr(0, static_cast<size_t>(length_)); }
  void SetCapacity(int32_t n);
  int32_t Capacity() const { return capacity_; }
  int32_t Length() const { return length_; }

 private:
  std::string buffer_;
  int32_t capacity_ = 0;
  int32_t length_ = 0;
};

// The name case rule. 1 (the initial value): the engine's own rule, ASCII letters only;
// 0: the locale rule (every letter of the edition's code page that has a lower-case form,
// e.g. full-width, Greek and Cyrillic letters). `LoadGameSetup` sets it to the negation of
// "OldFilePackMBCSMode" (default TRUE, so the locale rule becomes the default).
extern uint8_t NameCaseMode;

std::string NormalizeName(std::string_view name);
// Explicit-mode form, for writers that must match a reader's mode.
std::string NormalizeName(std::string_view name, uint8_t mode);
// NormalizeName(a) == NormalizeName(b), without building the normal forms.
bool SameNormalName(std::string_view a, std::string_view b);
bool SameNormalName(std::string_view a, std::string_view b, uint8_t mode);
// Case-insensitive ordinal comparison (ASCII folded, unsigned bytes) of the normalized names.
int32_t CompareNames(std::string_view a, std::string_view b);

}  // namespace zel
