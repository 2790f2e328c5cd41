// Fuzzes what text a game or a save hands the text layer: a bitmap font file (".of") read and
// drawn, 1:1 and scaled; message markup typed into a small surface; and the backlog with its
// plain text and its saved stream. The first byte chooses.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "base/Stream.h"
#include "engine/text/ARGB8888Font.h"
#include "engine/raster/ARGB8888Lib.h"
#include "engine/raster/GlyphSeam.h"
#include "engine/text/MessageText.h"
#include "engine/scene/ZelLogdataLib.h"

using namespace zel;

namespace {

void BoxGlyphs() {
  GlyphSeam().measureGlyph = [](int32_t, std::string_view ch, int32_t w, int32_t h, bool,
                                int32_t& mw, int32_t& mh) {
    // Two-byte characters measure the full cell and others half, e.g. w=16 gives 16 for a two-byte
    // character and 8 for a one-byte one.
    mw = ch.size() == 2 ? w : w / 2;
    mh = h;
  };
  // Whole-text measurement uses the same per-glyph rule.
  GlyphSeam().measureText = GlyphSeam().measureGlyph;
  GlyphSeam().drawGlyph = [](int32_t, TBitmap& target, int32_t x, int32_t y, std::string_view,
                             int32_t w, int32_t h, uint32_t colour, bool) {
    // Bounds are computed in 64 bits so that y+h cannot overflow, and the filled box is clipped to
    // the target on all four sides.
    for (int64_t yy = std::max(0, y); yy < std::min<int64_t>(target.Height(), int64_t{y} + h); ++yy)
      for (int64_t xx = std::max(0, x); xx < std::min<int64_t>(target.Width(), int64_t{x} + w); ++xx)
        target.Row(static_cast<int32_t>(yy))[xx] = colour;
  };
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  // The first byte picks the path, e.g. 0x05 % 3 = 2 runs the backlog.
  const uint8_t mode = data[0] % 3;
  // The remaining bytes, embedded zeros included, are the fuzzed text.
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  if (mode == 0) {
    TMemoryStream stream(text.data(), text.size());
    TARGB8888Font font;
    // Input that does not load as a font ends the run here.
    if (!font.LoadBitmapFont("f", &stream, nullptr)) return 0;
    TBitmap bitmap(40, 40);
    for (uint32_t code : {0x41u, 0x8140u, 0x889Fu, 0xE040u, 0xFFFFu}) {
      // Codes above 0xFF become two bytes, high byte first: 0x8140 gives 0x81 then 0x40.
      const std::string ch = code > 0xFF ? std::string{char(code >> 8), char(code)}
                                         : std::string(1, char(code));
      // x = -3 puts part of each glyph off the left edge.
      font.DrawChars(bitmap, -3, 5, ch, 0xFFFFFFFFu, 16, 16, false);
      // At (30,30) a 24-wide cell runs past the 40-pixel width, and 24x9 tests non-square scaling.
      font.DrawChars(bitmap, 30, 30, ch, 0x80FF8040u, 24, 9, false);
      int32_t w, h;
      // The sizes are discarded, so only the measuring path is exercised.
      font.Measure(ch, 16, 16, false, w, h);
    }
  } else if (mode == 1) {
    // The hooks must be in place before RunToEnd lays out text.
    BoxGlyphs();
    TARGB8888 surface;
    surface.SetSize(64, 48);
    TMessageText t;
    t.Surface = &surface;
    t.RectRight = 64;
    t.RectBottom = 48;
    // A leading 'v' on text longer than two bytes switches to vertical layout.
    t.Vertical = text.size() > 2 && text[0] == 'v';
    t.PendingText = text;
    t.RunToEnd();
  } else {
    TZelLogData log;
    // The same bytes first serve as an entry's text, then as a saved backlog.
    log.PushLogEntry(text, "a", "b", 1, 2, 3, 4);
    log.PlainLogText(0);
    TMemoryStream stream(text.data(), text.size());
    log.LoadFromStream(&stream);
    // Indexes 0 to 255 are read whatever number of entries the load produced.
    for (int32_t n = 0; n < 256; ++n) log.PlainLogText(n);
  }
  return 0;
}
