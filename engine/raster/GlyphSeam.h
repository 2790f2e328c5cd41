#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

namespace zel {

class TBitmap;

// Where image text meets the font slots (0..7). The font layer installs the three hooks; while
// they are unset every slot lacks every glyph (measures 0 x 0) and draws nothing.
struct TGlyphSeam {
  // One character (one or two bytes) of a slot: its advance box.
  std::function<void(int32_t slot, std::string_view ch, int32_t glyphWidth, int32_t glyphHeight,
                     bool vertical, int32_t& w, int32_t& h)>
      measureGlyph;
  std::function<void(int32_t slot, TBitmap& target, int32_t x, int32_t y, std::string_view ch,
                     int32_t glyphWidth, int32_t glyphHeight, uint32_t colour, bool vertical)>
      drawGlyph;
  // A whole text in one slot.
  std::function<void(int32_t slot, std::string_view text, int32_t glyphWidth,
                     int32_t glyphHeight, bool vertical, int32_t& w, int32_t& h)>
      measureText;
};

TGlyphSeam& GlyphSeam();

void SlotMeasureGlyph(int32_t slot, std::string_view ch, int32_t glyphWidth, int32_t glyphHeight,
                      bool vertical, int32_t& w, int32_t& h);
void SlotDrawGlyph(int32_t slot, TBitmap& target, int32_t x, int32_t y, std::string_view ch,
                   int32_t glyphWidth, int32_t glyphHeight, uint32_t colour, bool vertical);
void SlotMeasureText(int32_t slot, std::string_view text, int32_t glyphWidth,
                     int32_t glyphHeight, bool vertical, int32_t& w, int32_t& h);

}  // namespace zel
