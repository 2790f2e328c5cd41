#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zel {

// System fonts through FreeType, faces found by family name through fontconfig. Names are UTF-8.
// Families a Linux machine lacks (the usual Windows faces) map to an installed face of the
// same script and spacing through one table; any other unknown name gets fontconfig's closest
// face for the script (Japanese, or simplified Chinese for the Chinese editions).

// The installed family a face name stands for (leading "@" dropped).
std::string SubstituteFaceName(std::string_view face, bool chinese);

struct TFaceGlyphRequest {
  std::string face;
  bool chinese = false;
  uint32_t codePoint = 0;
  int32_t cellWidth = 0;   // the work cell, pixels
  int32_t cellHeight = 0;
  int32_t fontWidth = 0;   // average character width; half the height is the face's own shape
  int32_t fontHeight = 0;  // ascent + descent
  int32_t weight = 400;    // 400 regular, 700 bold
  bool vertical = false;   // the face's vertical forms
};

// Renders one character white on clear without anti-aliasing: cell (cellWidth × cellHeight
// bytes) gets 255 where the glyph has ink, at the cell's top-left as a text origin. advance is the
// character's advance in pixels. False (cell untouched) when no face could be opened.
bool RenderFaceGlyph(const TFaceGlyphRequest& request, uint8_t* cell, int32_t& advance);
// The advance alone.
int32_t FaceAdvance(const TFaceGlyphRequest& request);

// Sets up fontconfig and FreeType and opens the script's default face now, so that the frame
// that first draws text does not pay for them. Any thread may call it (and the calls above).
void PrepareFaces(bool chinese);

struct TInstalledFamily {
  std::string name;  // UTF-8; the family's name in the script's language when it has one
  bool fixedPitch = false;
};
// Every installed family that covers the script (Japanese or simplified Chinese).
std::vector<TInstalledFamily> InstalledFontFamilies(bool chinese);

}  // namespace zel
