#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/Stream.h"

namespace zel {

class TBitmap;

// ---- Clipping of the image blits. Rectangles are x1, y1, x2, y2; true when nothing is left.
struct TClipRect {
  int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
};
struct TClipRectF {
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
};
bool ClipScaledRect(TClipRect& dest, TClipRect& source, int32_t destWidth, int32_t destHeight,
                    int32_t sourceWidth, int32_t sourceHeight);
bool ClipScaledRect(TClipRectF& dest, TClipRectF& source, double destWidth, double destHeight,
                    double sourceWidth, double sourceHeight);
bool ClipCopyRect(int32_t& destX, int32_t& destY, TClipRect& source, int32_t destWidth,
                  int32_t destHeight, int32_t sourceWidth, int32_t sourceHeight);

// The character code of one character: two bytes as lead × 256 + trail.
uint32_t CharCode(std::string_view ch);
// Character index of a code in a bitmap font (0: none).
uint32_t BitmapCharIndex(uint32_t code);

// ---- Glyph rendering. The platform's faces, or a fake in tests.
class TGlyphRenderer {
 public:
  virtual ~TGlyphRenderer() = default;
  // Renders a character (edition code) of a face white on clear without anti-aliasing into work
  // (cellWidth × cellHeight bytes, cleared); returns its advance in pixels.
  virtual int32_t Render(std::string_view face, uint32_t code, int32_t cellWidth,
                         int32_t cellHeight, int32_t fontWidth, int32_t fontHeight,
                         int32_t weight, bool vertical, uint8_t* work) = 0;
  // The advance alone.
  virtual int32_t Advance(std::string_view face, uint32_t code, int32_t fontWidth,
                          int32_t fontHeight, int32_t weight) = 0;
};
// nullptr restores the platform's renderer.
void SetGlyphRenderer(TGlyphRenderer* renderer);
TGlyphRenderer& GlyphRenderer();

// Largest glyph side and work bitmap side: larger requests are cut to these before allocating,
// so one glyph renders in a moment whatever a script asks.
inline constexpr int32_t kMaxGlyphSide = 512;
inline constexpr int32_t kMaxWorkSide = 2048;

struct TGlyph {
  std::vector<uint8_t> Coverage;  // Width × Height, 0..255
  int32_t Width = 0, Height = 0;
  int32_t AdvanceX = 0, AdvanceY = 0;
};

// The global cache of rendered system-font glyphs: 256 entries replaced round robin, with a
// ring of the four most recently found.
class TSystemFontCache {
 public:
  explicit TSystemFontCache(int32_t capacity = 256);
  const TGlyph& GetGlyph(std::string_view face, uint8_t flags, uint32_t code, int32_t width,
                         int32_t height, int32_t antiAlias, int32_t weight);
  // Glyphs rendered so far (misses).
  int64_t RenderCount() const { return renders_; }
  void Clear();

  static constexpr size_t kKeySize = 54;
  using TKey = std::array<uint8_t, kKeySize>;

 private:
  struct TEntry {
    TKey Key{};
    uint32_t Code = 0;
    int32_t CheckSum = 0;
    TGlyph Glyph;
  };
  static TKey MakeKey(std::string_view face, uint8_t flags, uint32_t code, int32_t width,
                      int32_t height, int32_t antiAlias, int32_t weight);
  void Render(TEntry& entry, std::string_view face, uint8_t flags, uint32_t code, int32_t width,
              int32_t height, int32_t antiAlias, int32_t weight);

  std::vector<TEntry> entries_;
  size_t next_ = 0;
  std::array<int32_t, 4> recent_{-1, -1, -1, -1};
  size_t recentPos_ = 0;
  int64_t renders_ = 0;
  std::vector<uint8_t> work_;
};

// Style layers as they are handed over.
struct SystemFontStyle {
  std::array<uint32_t, 16> Colours{};
  std::array<int16_t, 16> XOffsets{};
  std::array<int16_t, 16> YOffsets{};
  std::array<uint8_t, 16> Weights{};
  std::array<uint8_t, 16> LayerFlags{};
};

class TSystemFont {
 public:
  TSystemFont() { Reset(); }
  void Reset();
  void SetFace(std::string_view name);
  void SetStyle(const SystemFontStyle& style);
  const std::string& Face() const { return face_; }

  uint8_t Centre = 0;
  int32_t AntiAlias = 4;
  SystemFontStyle Style;
  // A character's advance at font height 64, the measuring size (asked once per character).
  int32_t MeasureAdvance(uint32_t code) const;

 private:
  std::string face_;
  mutable std::unordered_map<uint32_t, int32_t> advances_;
};

// One writing direction of a bitmap font (".of").
struct TBitmapFace {
  std::vector<uint16_t> Slots;     // 16384
  std::vector<uint8_t> AdvanceW;   // 16384
  std::vector<uint8_t> AdvanceH;   // 16384
  std::array<uint32_t, 256> Ramp{};
  uint16_t CellWidth = 0, CellHeight = 0;
  uint8_t PageCount = 0;
  uint16_t PageWidth = 0, PageHeight = 0;
  uint8_t Additive = 0;
  std::vector<std::vector<uint8_t>> Pages;

  static constexpr size_t kHeaderSize = 66634;
  // False (face left empty) for a file shorter than its header and pages, cells outside their
  // page or a glyph slot on a page the file does not have.
  bool LoadFromStream(TStream& stream);
  bool Empty() const { return PageCount == 0; }
};

class TBitmapFont {
 public:
  // Each face is read when its stream is given; false when no face could be read.
  bool LoadFromStreams(TStream* horizontal, TStream* vertical);
  TBitmapFace Horizontal, Vertical;
};

// A font slot: a system font or a bitmap font.
class TARGB8888Font {
 public:
  TARGB8888Font();
  bool LoadBitmapFont(std::string_view name, TStream* horizontal, TStream* vertical);
  void SetSystemFont(std::string_view name, uint8_t centre, int32_t antiAlias);
  void SetSystemFontStyled(std::string_view name, uint8_t centre, const SystemFontStyle& style,
                           int32_t antiAlias);
  void DrawChars(TBitmap& bitmap, int32_t x, int32_t y, std::string_view text, uint32_t colour,
                 int32_t width, int32_t height, bool vertical) const;
  void Measure(std::string_view text, int32_t width, int32_t height, bool vertical, int32_t& w,
               int32_t& h) const;

  const std::string& Name() const { return name_; }
  bool HasFont() const { return system_ || bitmap_; }
  const TSystemFont* SystemFont() const { return system_.get(); }
  const TBitmapFont* BitmapFont() const { return bitmap_.get(); }

 private:
  std::string name_;
  std::unique_ptr<TSystemFont> system_;
  std::unique_ptr<TBitmapFont> bitmap_;
};

// Module start-up: the glyph cache, the eight slots on the default face, and the hooks through
// which images draw text, the settings apply the slots and the font lists enumerate the
// installed families. Calling it again starts over.
void InitFontSlots();
TARGB8888Font& FontSlot(int32_t slot);
TSystemFontCache& GlyphCache();

// Steps 3-4 of applying a slot's settings: a bitmap font when "system\font\" + name + ".of" or
// its "@" twin exists, else a styled system font. A slot that already holds this bitmap font is
// left as it is; a system font of the same name takes the new style and quality.
void ApplyFontSlotSettings(int32_t slot, const std::string& name, int32_t aa, int32_t style,
                           int32_t styleColor);

}  // namespace zel
