#pragma once

// The desktop's clipboard (text as UTF-8, pictures as 32-bit ARGB) and its opener of documents
// and addresses. Tests may replace the opener, so nothing is ever started from a test.

#include <cstdint>
#include <functional>
#include <string>

namespace zel {

bool ClipboardHasText();
bool ClipboardHasImage();
std::string ClipboardTextUtf8();
void SetClipboardTextUtf8(const std::string& text);
// width x height pixels, 0xAARRGGBB, row after row.
void SetClipboardImage(int32_t width, int32_t height, const uint32_t* pixels);

// Hands a URL ("https://...", "mailto:...", "file:///...") to the desktop's opener; false when
// the desktop refused it. The replacement, when set, is called instead.
using TDesktopOpener = std::function<bool(const std::string& url)>;
bool OpenWithDesktop(const std::string& url);
void SetDesktopOpener(TDesktopOpener opener);

}  // namespace zel
