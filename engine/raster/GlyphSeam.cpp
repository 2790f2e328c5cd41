/*
 * Keeps the one shared TGlyphSeam and forwards each slot call to its hook when that hook is set.
 * Measurements are zeroed before the call, so an unset hook reports 0 x 0, and an unset draw hook
 * draws nothing.
 */
#include "engine/raster/GlyphSeam.h"

namespace zel {

// Built on first call; every caller shares this one instance.
TGlyphSeam& GlyphSeam() {
  static TGlyphSeam seam;
  return seam;
}

void SlotMeasureGlyph(int32_t slot, std::string_view ch, int32_t glyphWidth, int32_t glyphHeight,
                      bool vertical, int32_t& w, int32_t& h) {
  w = h = 0;
  if (GlyphSeam().measureGlyph)
    GlyphSeam().measureGlyph(slot, ch, glyphWidth, glyphHeight, vertical, w, h);
}

void SlotDrawGlyph(int32_t slot, TBitmap& target, int32_t x, int32_t y, std::string_view ch,
                   int32_t glyphWidth, int32_t glyphHeight, uint32_t colour, bool vertical) {
  if (GlyphSeam().drawGlyph)
    GlyphSeam().drawGlyph(slot, target, x, y, ch, glyphWidth, glyphHeight, colour, vertical);
}

void SlotMeasureText(int32_t slot, std::string_view text, int32_t glyphWidth,
                     int32_t glyphHeight, bool vertical, int32_t& w, int32_t& h) {
  w = h = 0;
  if (GlyphSeam().measureText)
    GlyphSeam().measureText(slot, text, glyphWidth, glyphHeight, vertical, w, h);
}

}  // namespace zel
