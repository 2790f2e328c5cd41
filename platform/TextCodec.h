#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zel {

// Conversion between the edition's text encoding (CP932 or GBK, by EditionCodePage()) and
// UTF-8, used where text meets the operating system, Qt or FreeType.

// Bytes that the encoding cannot decode become U+FFFD; never fails.
std::string ToUtf8(std::string_view editionBytes);
// nullopt when the text holds a character the edition's encoding cannot hold (or bad UTF-8).
std::optional<std::string> FromUtf8(std::string_view utf8);

// The same with an explicit iconv code page name ("CP932", "GBK").
std::string ToUtf8(std::string_view bytes, const char* codePage);
std::optional<std::string> FromUtf8(std::string_view utf8, const char* codePage);

}  // namespace zel
