#pragma once

// The sample picture of the font settings: a sample text drawn glyph by glyph with one font
// slot over a background colour.

#include <cstdint>
#include <string>
#include <vector>

#include "engine/raster/ARGB8888Lib.h"

namespace zel {

// A text colour that asks for a grey ramp: black for the first character, white for the last.
inline constexpr uint32_t kGreyRampColour = 0x1000000;
// "０１あい亜永翳麒―「」", the sample of both font dialogs, in the edition's encoding (drawn
// through the font slots, which read the edition's bytes).
std::string FontSampleText();

// The faces a font dialog offers for the slot: its choice list, or, when the edition or the game
// gives none, the one face the slot can use (the game's default font).
std::vector<std::string> FontFaceChoices(int32_t slot);
// The entry to select for the slot's face setting: the last one equal to it without regard to
// case; the single face offered for an empty choice list is the one in use whatever the setting.
// -1 when none is.
int32_t FontFaceIndex(const std::vector<std::string>& faces, int32_t slot);

// The grey level of character k of count (0 for a single character).
uint32_t GreyRampLevel(int32_t k, int32_t count);

// Draws the sample (two bytes a character; a trailing single byte is ignored) with the slot at
// x = 10 + k * cell width, centred vertically, onto the opaque background. Cell sides are kept to
// 1..256.
TBitmap DrawFontPreview(int32_t width, int32_t height, int32_t slot, const std::string& sample,
                        int32_t cellWidth, int32_t cellHeight, uint32_t textColour,
                        uint32_t backgroundColour);

}  // namespace zel
