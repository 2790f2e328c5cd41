#pragma once

#include <string_view>

#include "engine/raster/ARGB8888Lib.h"
#include "engine/raster/GlyphSeam.h"

namespace zel::test {

// Glyphs of fixed boxes: a double-byte character fills its whole cell, a single-byte one half
// its width. Drawing fills the box with the colour. Restores the seam on destruction.
class TFakeGlyphs {
 public:
  TFakeGlyphs() : saved_(GlyphSeam()) {
    GlyphSeam().measureGlyph = [](int32_t, std::string_view ch, int32_t w, int32_t h, bool,
                                  int32_t& mw, int32_t& mh) {
      mw = ch.size() == 2 ? w : w / 2;
      mh = h;
    };
    GlyphSeam().measureText = [](int32_t, std::string_view text, int32_t w, int32_t h, bool,
                                 int32_t& mw, int32_t& mh) {
      mw = 0;
      for (size_t i = 0; i < text.size(); ++i)
        if (static_cast<uint8_t>(text[i]) >= 0x81) {
          mw += w;
          ++i;
        } else {
          mw += w / 2;
        }
      mh = h;
    };
    GlyphSeam().drawGlyph = [](int32_t, TBitmap& target, int32_t x, int32_t y,
                               std::string_view ch, int32_t w, int32_t h, uint32_t colour, bool) {
      const int32_t mw = ch.size() == 2 ? w : w / 2;
      if (ch == " ") return;
      for (int32_t yy = std::max(0, y); yy < std::min(target.Height(), y + h); ++yy)
        for (int32_t xx = std::max(0, x); xx < std::min(target.Width(), x + mw); ++xx)
          target.Row(yy)[xx] = colour;
    };
  }
  ~TFakeGlyphs() { GlyphSeam() = saved_; }

 private:
  TGlyphSeam saved_;
};

}  // namespace zel::test
