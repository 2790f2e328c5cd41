#pragma once

// The text rules of the engine's dialogs, kept free of Qt so they can be checked as tables.
// All texts are bytes in the edition's encoding.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zel {

// Replaces every occurrence of an ASCII pattern, letters compared without regard to case.
// Double-byte characters are kept whole, so a trail byte never starts a match.
std::string ReplaceTextNoCase(std::string_view text, std::string_view pattern,
                              std::string_view replacement);

// "%%%app" -> the application title.
std::string ExpandAppTitle(std::string_view text, std::string_view appTitle);
// "%%%n" -> the given line break.
std::string ExpandLineBreaks(std::string_view text, std::string_view lineBreak);

// A button's accelerator: the byte after the first "(" of its caption, if any.
std::optional<char> AcceleratorOf(std::string_view caption);
// Indexes of the accelerators the key matches (ASCII letters without regard to case), in order.
std::vector<size_t> MatchAccelerators(const std::vector<std::optional<char>>& accelerators,
                                      char key);

// A single-byte control code (0-31), '"', ',', '\', '{' or '}'. Double-byte characters are
// skipped whole, so a trail byte 0x5C is not a backslash.
bool HasForbiddenChar(std::string_view text);
// True when the text is longer than maxBytes; -1 means no limit.
bool ExceedsByteLimit(std::string_view text, int32_t maxBytes);

// The length notes of the text-input dialog, filled with the limit and the limit div 2.
std::string TextLengthNote(int32_t maxBytes);     // under the edit box; "" for no limit
std::string TextLengthMessage(int32_t maxBytes);  // the refusal message
// "Forbidden characters are included."
std::string ForbiddenCharMessage();

// UTF-8 to the edition's encoding, each character it cannot hold becoming '?'.
std::string EditionBytesLossy(std::string_view utf8);

}  // namespace zel
