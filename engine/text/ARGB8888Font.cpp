/*
 * Draws text into ARGB bitmaps from eight font slots. Each slot holds either a bitmap font read
 * from ".of" streams or a system face drawn through a glyph renderer. DrawChars walks the text one
 * character at a time: bitmap cells are copied or bilinearly scaled through the face's colour
 * ramp, while system faces draw up to sixteen styled layers of glyphs. Those glyphs are rendered
 * once, by supersampling, into the shared TSystemFontCache, which reuses its entries in a ring.
 * The slots and the cache live in one module made on first use by InitFontSlots, which also wires
 * the glyph seam; ApplyFontSlotSettings then picks each slot's font.
 */
#include "engine/text/ARGB8888Font.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>

#include "base/Edition.h"
#include "base/TextRoutines.h"
#include "engine/raster/ARGB8888Lib.h"
#include "engine/raster/GlyphBlend.h"
#include "engine/raster/GlyphSeam.h"
#include "engine/shell/FontSlotSeam.h"
#include "engine/shell/GameFiles.h"
#include "engine/shell/SystemData.h"
#include "platform/FontFaces.h"
#include "platform/TextCodec.h"

namespace zel {

// ------------------------------------------------------------------------------- clipping

namespace {

template <typename T>
void Normalise(T& r) {
  if (r.x1 > r.x2) std::swap(r.x1, r.x2);
  if (r.y1 > r.y2) std::swap(r.y1, r.y2);
}

// v on a1..a2 mapped onto b1..b2.
int64_t MapEdge(int64_t v, int64_t a1, int64_t a2, int64_t b1, int64_t b2) {
  // Linear interpolation weighted by the distance to each end: mapping 0 on -10..30 onto 0..20
  // gives (20·10 + 30·0)/40 = 5. It is only reached after the empty test, so a1 and a2 differ and
  // the division is never by zero.
  return (b2 * (v - a1) + (a2 - v) * b1) / (a2 - a1);
}
double MapEdge(double v, double a1, double a2, double b1, double b2) {
  return (b2 * (v - a1) + (a2 - v) * b1) / (a2 - a1);
}

// Returns true when nothing is left to draw. The destination is first cut to the target, with the
// source edges following in proportion. Then the source is cut to its image, with the destination
// following; the 5 above is the new source edge when a destination running from -10 to 30 is cut
// at 0 over a source of 0..20.
template <typename R, typename V>
bool ClipScaled(R& d, R& s, V dw, V dh, V sw, V sh, bool (*empty)(const R&, const R&)) {
  Normalise(d);
  Normalise(s);
  if (empty(d, s)) return true;
  auto clip = [&](R& a, R& b, V aw, V ah) {
    // a is clipped to 0..aw × 0..ah, b's edges follow proportionally.
    R o = a, ob = b;
    if (a.x1 < 0) a.x1 = 0, b.x1 = static_cast<decltype(b.x1)>(MapEdge(V(0), V(o.x1), V(o.x2), V(ob.x1), V(ob.x2)));
    if (a.x2 > aw) a.x2 = aw, b.x2 = static_cast<decltype(b.x2)>(MapEdge(aw, V(o.x1), V(o.x2), V(ob.x1), V(ob.x2)));
    if (a.y1 < 0) a.y1 = 0, b.y1 = static_cast<decltype(b.y1)>(MapEdge(V(0), V(o.y1), V(o.y2), V(ob.y1), V(ob.y2)));
    if (a.y2 > ah) a.y2 = ah, b.y2 = static_cast<decltype(b.y2)>(MapEdge(ah, V(o.y1), V(o.y2), V(ob.y1), V(ob.y2)));
  };
  // A destination wholly outside the target is dropped before any mapping.
  if (d.x1 >= dw || d.y1 >= dh || d.x2 <= 0 || d.y2 <= 0) return true;
  clip(d, s, dw, dh);
  if (empty(d, s)) return true;
  if (s.x1 >= sw || s.y1 >= sh || s.x2 <= 0 || s.y2 <= 0) return true;
  clip(s, d, sw, sh);
  return empty(d, s);
}

bool EmptyInt(const TClipRect& d, const TClipRect& s) {
  return d.x1 >= d.x2 || d.y1 >= d.y2 || s.x1 >= s.x2 || s.y1 >= s.y2;
}
// The floating-point form treats a destination under one pixel, or a source under a tenth of a
// pixel, as empty.
bool EmptyFloat(const TClipRectF& d, const TClipRectF& s) {
  return d.x2 - d.x1 < 1 || d.y2 - d.y1 < 1 || s.x2 - s.x1 < 0.1 || s.y2 - s.y1 < 0.1;
}

}  // namespace

bool ClipScaledRect(TClipRect& dest, TClipRect& source, int32_t destWidth, int32_t destHeight,
                    int32_t sourceWidth, int32_t sourceHeight) {
  return ClipScaled<TClipRect, int64_t>(dest, source, destWidth, destHeight, sourceWidth,
                                        sourceHeight, EmptyInt);
}

bool ClipScaledRect(TClipRectF& dest, TClipRectF& source, double destWidth, double destHeight,
                    double sourceWidth, double sourceHeight) {
  return ClipScaled<TClipRectF, double>(dest, source, destWidth, destHeight, sourceWidth,
                                        sourceHeight, EmptyFloat);
}

// An unscaled copy. A source starting left of 0 moves the destination right by the same amount,
// and a destination starting left of 0 makes the source skip as many columns; then both ends are
// cut to what fits. With destX -3 and a source of 0..10, the copy starts at source column 3 and
// target column 0. Sums run in 64 bits, and when the result is true nothing is written back.
bool ClipCopyRect(int32_t& destX, int32_t& destY, TClipRect& s, int32_t destWidth,
                  int32_t destHeight, int32_t sourceWidth, int32_t sourceHeight) {
  Normalise(s);
  int64_t dx = destX, dy = destY;
  int64_t x1 = s.x1, y1 = s.y1, x2 = s.x2, y2 = s.y2;
  if (x1 < 0) dx -= x1, x1 = 0;
  if (y1 < 0) dy -= y1, y1 = 0;
  x2 = std::min<int64_t>(x2, sourceWidth);
  y2 = std::min<int64_t>(y2, sourceHeight);
  if (dx < 0) x1 -= dx, dx = 0;
  if (dy < 0) y1 -= dy, dy = 0;
  x2 = std::min<int64_t>(x2, x1 + (destWidth - dx));
  y2 = std::min<int64_t>(y2, y1 + (destHeight - dy));
  if (x1 >= x2 || y1 >= y2) return true;
  destX = static_cast<int32_t>(dx);
  destY = static_cast<int32_t>(dy);
  s = {static_cast<int32_t>(x1), static_cast<int32_t>(y1), static_cast<int32_t>(x2),
       static_cast<int32_t>(y2)};
  return false;
}

// ------------------------------------------------------------------------------- codes

uint32_t CharCode(std::string_view ch) {
  // One byte gives its value; two give a code with the first byte high (0x82, 0xA0 gives 0x82A0).
  // Bytes after the second are ignored.
  if (ch.empty()) return 0;
  if (ch.size() == 1) return static_cast<uint8_t>(ch[0]);
  return uint32_t(static_cast<uint8_t>(ch[0])) << 8 | static_cast<uint8_t>(ch[1]);
}

// Folds codes into the 16384 entries of a bitmap face's slot table. Single bytes keep 0..255,
// codes 0x8100..0x9FFF move to 0x100..0x1FFF and codes 0xE000..0xFFFF move to 0x2000..0x3FFF.
// Every other code shares index 0.
uint32_t BitmapCharIndex(uint32_t code) {
  if (code >= 0xE000 && code <= 0xFFFF) return code - 0xC000;
  if (code >= 0x8100 && code <= 0x9FFF) return code - 0x8000;
  if (code < 256) return code;
  return 0;
}

namespace {

// The edition's full-width space draws nothing, like the half-width one.
bool IsBlankCode(uint32_t code) { return code == 32 || code == (IsChineseEdition() ? 0xA1A1u : 0x8140u); }

// The inverse of CharCode: one byte up to 0xFF, otherwise the high byte followed by the low byte.
std::string CodeBytes(uint32_t code) {
  std::string s;
  if (code > 0xFF) s += static_cast<char>(code >> 8);
  s += static_cast<char>(code & 0xFF);
  return s;
}

// Reads only the first character. Missing continuation bytes count as zero, and the lead byte is
// not checked.
uint32_t FirstCodePoint(std::string_view u) {
  if (u.empty()) return 0;
  const uint8_t c = static_cast<uint8_t>(u[0]);
  auto cont = [&](size_t i) { return i < u.size() ? uint32_t(static_cast<uint8_t>(u[i]) & 0x3F) : 0u; };
  if (c < 0x80) return c;
  if (c < 0xE0) return (c & 0x1Fu) << 6 | cont(1);
  if (c < 0xF0) return (c & 0x0Fu) << 12 | cont(1) << 6 | cont(2);
  return (c & 0x07u) << 18 | cont(1) << 12 | cont(2) << 6 | cont(3);
}

// The platform's faces: edition codes and face names converted once.
class TPlatformGlyphRenderer : public TGlyphRenderer {
 public:
  // Draws into the caller's work buffer of cellWidth×cellHeight samples and returns the pen
  // advance the platform reports.
  int32_t Render(std::string_view face, uint32_t code, int32_t cellWidth, int32_t cellHeight,
                 int32_t fontWidth, int32_t fontHeight, int32_t weight, bool vertical,
                 uint8_t* work) override {
    TFaceGlyphRequest r = Request(face, code, fontWidth, fontHeight, weight);
    r.cellWidth = cellWidth;
    r.cellHeight = cellHeight;
    r.vertical = vertical;
    int32_t advance = 0;
    RenderFaceGlyph(r, work, advance);
    return advance;
  }
  int32_t Advance(std::string_view face, uint32_t code, int32_t fontWidth, int32_t fontHeight,
                  int32_t weight) override {
    return FaceAdvance(Request(face, code, fontWidth, fontHeight, weight));
  }

 private:
  TFaceGlyphRequest Request(std::string_view face, uint32_t code, int32_t fontWidth,
                            int32_t fontHeight, int32_t weight) {
    TFaceGlyphRequest r;
    r.chinese = IsChineseEdition();
    // The edition is part of both keys because the conversion of names and codes depends on it.
    // Codes from CharCode fit in 16 bits, which leaves bit 31 free for the edition flag. Each face
    // and code is converted only the first time it is seen.
    const std::string faceKey = std::string(face) + (r.chinese ? "\x01" : "\x02");
    auto f = faces_.find(faceKey);
    if (f == faces_.end()) f = faces_.emplace(faceKey, ToUtf8(face)).first;
    r.face = f->second;
    const uint32_t codeKey = code | (r.chinese ? 0x80000000u : 0u);
    auto c = codes_.find(codeKey);
    if (c == codes_.end()) c = codes_.emplace(codeKey, FirstCodePoint(ToUtf8(CodeBytes(code)))).first;
    r.codePoint = c->second;
    r.fontWidth = fontWidth;
    r.fontHeight = fontHeight;
    r.weight = weight;
    return r;
  }
  std::unordered_map<std::string, std::string> faces_;
  std::unordered_map<uint32_t, uint32_t> codes_;
};

// Null selects the platform renderer. A renderer set through SetGlyphRenderer is not owned and
// stays in use until it is replaced or reset to null.
TGlyphRenderer*& CurrentRenderer() {
  static TGlyphRenderer* renderer = nullptr;
  return renderer;
}

}  // namespace

void SetGlyphRenderer(TGlyphRenderer* renderer) { CurrentRenderer() = renderer; }

TGlyphRenderer& GlyphRenderer() {
  static TPlatformGlyphRenderer platform;
  return CurrentRenderer() ? *CurrentRenderer() : platform;
}

// ------------------------------------------------------------------------------- glyph cache

TSystemFontCache::TSystemFontCache(int32_t capacity)
    : entries_(static_cast<size_t>(std::max(capacity, 1))) {}

// Every entry is emptied, the ring starts again at 0 and the recent list forgets its indices.
void TSystemFontCache::Clear() {
  for (TEntry& e : entries_) e = TEntry{};
  next_ = 0;
  recent_.fill(-1);
  recentPos_ = 0;
}

TSystemFontCache::TKey TSystemFontCache::MakeKey(std::string_view face, uint8_t flags,
                                                 uint32_t code, int32_t width, int32_t height,
                                                 int32_t antiAlias, int32_t weight) {
  // Byte 0 holds the face length and bytes from 1 hold up to 30 face bytes. From byte 32 come the
  // code, width, height, anti-alias and weight as little-endian 32-bit words, then the flags and
  // the edition. Faces that match in their first 30 bytes therefore share keys.
  TKey key{};
  const size_t n = std::min<size_t>(face.size(), 30);
  key[0] = static_cast<uint8_t>(n);
  std::memcpy(key.data() + 1, face.data(), n);
  size_t at = 32;
  for (uint32_t v : {code, uint32_t(width), uint32_t(height), uint32_t(antiAlias), uint32_t(weight)})
    for (int b = 0; b < 4; ++b) key[at++] = static_cast<uint8_t>(v >> (8 * b));
  key[at++] = flags;
  key[at++] = IsChineseEdition() ? 1 : 0;
  return key;
}

const TGlyph& TSystemFontCache::GetGlyph(std::string_view face, uint8_t flags, uint32_t code,
                                         int32_t width, int32_t height, int32_t antiAlias,
                                         int32_t weight) {
  // The lookup first tries the short list of recently returned indices. It then scans every entry,
  // skipping those whose weighted byte sum differs before the full key compare, and only after
  // that renders. An entry with Code 0 counts as unused, so code 0 is rendered again on every
  // call. The returned reference stays valid until the ring comes round to that entry.
  const TKey key = MakeKey(face, flags, code, width, height, antiAlias, weight);
  for (int32_t i : recent_)
    if (i >= 0 && entries_[static_cast<size_t>(i)].Code != 0 &&
        entries_[static_cast<size_t>(i)].Key == key)
      return entries_[static_cast<size_t>(i)].Glyph;
  int32_t sum = 0;
  for (size_t i = 0; i < key.size(); ++i) sum += int32_t(key[i]) * int32_t(i);
  for (size_t i = 0; i < entries_.size(); ++i) {
    const TEntry& e = entries_[i];
    if (e.Code != 0 && e.CheckSum == sum && e.Key == key) {
      recent_[recentPos_] = static_cast<int32_t>(i);
      recentPos_ = (recentPos_ + 1) % recent_.size();
      return e.Glyph;
    }
  }
  // Misses overwrite entries in strict rotation, oldest write first, whether or not the old glyph
  // was used recently.
  TEntry& e = entries_[next_];
  e.Key = key;
  e.Code = code;
  e.CheckSum = sum;
  Render(e, face, flags, code, width, height, antiAlias, weight);
  recent_[recentPos_] = static_cast<int32_t>(next_);
  recentPos_ = (recentPos_ + 1) % recent_.size();
  next_ = (next_ + 1) % entries_.size();
  return e.Glyph;
}

// Draws the glyph at a times its size, turns every touched sample fully on, and averages each a×a
// block into one coverage byte.
void TSystemFontCache::Render(TEntry& e, std::string_view face, uint8_t flags, uint32_t code,
                              int32_t width, int32_t height, int32_t antiAlias, int32_t weight) {
  ++renders_;
  TGlyph& g = e.Glyph;
  g = TGlyph{};
  width = std::clamp(width, 0, kMaxGlyphSide);
  height = std::clamp(height, 0, kMaxGlyphSide);
  if (width == 0 || height == 0) return;
  int32_t a = std::clamp(antiAlias, 1, 16);
  // The factor is reduced so that a times the larger side stays within kMaxWorkSide.
  a = std::max(1, std::min(a, kMaxWorkSide / std::max(width, height)));
  const int32_t ww = a * width, wh = a * height;
  work_.assign(static_cast<size_t>(ww) * wh, 0);
  // A 24-pixel cell at anti-alias 4 renders at 96×96 with a requested font width of 48, half the
  // work width, and height 96. The weight is 400 plus the caller's, kept to 0..1000, and flags bit
  // 0 selects vertical text.
  const int32_t advance =
      GlyphRenderer().Render(face, code, ww, wh, a * width / 2, a * height,
                             std::clamp(400 + weight, 0, 1000), flags & 1, work_.data());
  for (uint8_t& v : work_)
    if (v) v = 255;
  g.Width = width;
  g.Height = height;
  // The advance comes back in work samples and is divided back to cell pixels; the vertical
  // advance is always the full cell height.
  g.AdvanceX = advance / a;
  g.AdvanceY = wh / a;
  g.Coverage.assign(static_cast<size_t>(width) * height, 0);
  if (a == 1) {
    g.Coverage = work_;
    return;
  }
  // For a of 2 and 4 the block sum is shifted instead of divided: with a = 4, 8 covered samples
  // out of 16 give 8·255 >> 4 = 127.
  const int32_t shift = a == 2 ? 2 : a == 4 ? 4 : -1;
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      uint32_t sum = 0;
      for (int32_t yy = 0; yy < a; ++yy) {
        const uint8_t* row = work_.data() + static_cast<size_t>(y * a + yy) * ww + x * a;
        for (int32_t xx = 0; xx < a; ++xx) sum += row[xx];
      }
      g.Coverage[static_cast<size_t>(y) * width + x] =
          static_cast<uint8_t>(shift >= 0 ? sum >> shift : sum / uint32_t(a * a));
    }
  }
}

// ------------------------------------------------------------------------------- system font

void TSystemFont::Reset() {
  // AntiAlias 4 and a first layer of 0xFFFFFFFF; the other layers keep SystemFontStyle's defaults.
  Centre = 0;
  AntiAlias = 4;
  Style = SystemFontStyle{};
  Style.Colours[0] = 0xFFFFFFFFu;
}

void TSystemFont::SetFace(std::string_view name) {
  // A leading '@' is dropped, so "@x" and "x" name the same face. The advance cache is cleared
  // because its widths belong to the old face.
  if (!name.empty() && name[0] == '@') name.remove_prefix(1);
  face_ = name;
  advances_.clear();
}

// Each code is measured once, with a 32×64 font at weight 400, and kept until the face changes;
// Measure scales these values from the 64-pixel height.
int32_t TSystemFont::MeasureAdvance(uint32_t code) const {
  auto it = advances_.find(code);
  if (it == advances_.end())
    it = advances_.emplace(code, GlyphRenderer().Advance(face_, code, 32, 64, 400)).first;
  return it->second;
}

void TSystemFont::SetStyle(const SystemFontStyle& style) { Style = style; }

// ------------------------------------------------------------------------------- bitmap font

namespace {

uint16_t U16At(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

}  // namespace

// The face is emptied first, so any failure leaves it empty. The header holds 16384 little-endian
// slot words from byte 64, and one width and one height advance byte per slot from 32832 and
// 49216. It then holds 256 ramp colours from 65600, followed by the cell size, page count, page
// size and additive flag from 66624. A slot word gives the page in its high byte and the cell of a
// 16×16 grid in its low byte; 0 means no glyph, so page 0 cell 0 is never drawn.
bool TBitmapFace::LoadFromStream(TStream& stream) {
  *this = TBitmapFace{};
  std::vector<uint8_t> header(kHeaderSize);
  if (!stream.ReadExact(header.data(), header.size())) return false;
  const uint8_t* h = header.data();
  const uint16_t cellW = U16At(h + 66624), cellH = U16At(h + 66626);
  const uint8_t count = h[66628];
  const uint16_t pageW = U16At(h + 66629), pageH = U16At(h + 66631);
  const size_t pageSize = size_t{pageW} * pageH;
  if (count > 0) {
    // The 16×16 cell grid must fit a page, and the stream must hold every page before any page is
    // allocated.
    if (cellW == 0 || cellH == 0 || size_t{cellW} * 16 > pageW || size_t{cellH} * 16 > pageH)
      return false;
    if (stream.Remaining() < pageSize * count) return false;
  }
  std::vector<uint16_t> slots(16384);
  for (size_t i = 0; i < slots.size(); ++i) {
    slots[i] = U16At(h + 64 + 2 * i);
    // A slot pointing past the last page fails the load, so a face with no pages needs every slot
    // to be 0.
    if (slots[i] != 0 && slots[i] / 256u >= count) return false;
  }
  TBitmapFace f;
  f.Slots = std::move(slots);
  f.AdvanceW.assign(h + 32832, h + 32832 + 16384);
  f.AdvanceH.assign(h + 49216, h + 49216 + 16384);
  for (size_t i = 0; i < 256; ++i) {
    const uint8_t* p = h + 65600 + 4 * i;
    f.Ramp[i] = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
  }
  f.CellWidth = cellW;
  f.CellHeight = cellH;
  f.PageWidth = pageW;
  f.PageHeight = pageH;
  f.Additive = h[66633];
  f.Pages.resize(count);
  for (auto& page : f.Pages) {
    page.resize(pageSize);
    if (!stream.ReadExact(page.data(), page.size())) return false;
  }
  f.PageCount = count;
  *this = std::move(f);
  return true;
}

// True when either direction loaded; a direction that fails stays empty.
bool TBitmapFont::LoadFromStreams(TStream* horizontal, TStream* vertical) {
  bool any = false;
  if (horizontal) any |= Horizontal.LoadFromStream(*horizontal);
  if (vertical) any |= Vertical.LoadFromStream(*vertical);
  return any;
}

namespace {

uint8_t Sat(int32_t v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }
int32_t Ch(uint32_t c, int s) { return static_cast<int32_t>((c >> s) & 0xFF); }

// A ramp colour onto a pixel.
void PutBitmapPixel(uint32_t& p, uint32_t r, uint32_t colour, bool additive) {
  uint32_t multiplier = colour;
  if (additive) {
    r = (r & 0xFF000000u) | (AddArgbSaturated(r, colour & 0x00FFFFFFu) & 0x00FFFFFFu);
    multiplier = colour | 0x00FFFFFFu;
  }
  uint32_t g = 0;
  for (int s = 0; s < 32; s += 8)
    g |= uint32_t((Ch(r, s) * Ch(multiplier, s)) >> 8) << s;
  const int32_t ga = Ch(g, 24);
  if ((p >> 24) == 0) {
    p = g;
    return;
  }
  const uint32_t gs = g | 0xFF000000u;
  uint32_t out = 0;
  for (int s = 0; s < 32; s += 8)
    out |= uint32_t(Sat(Ch(p, s) + (Ch(gs, s) - Ch(p, s)) * ga / 256)) << s;
  p = out;
}

void DrawBitmapChar(const TBitmapFace& f, TBitmap& bitmap, int32_t x, int32_t y, uint32_t code,
                    uint32_t colour, int32_t width, int32_t height) {
  // Nothing is drawn for an empty face, a blank code, a transparent colour or a slot of 0.
  if (f.Empty() || IsBlankCode(code) || (colour >> 24) == 0) return;
  const uint32_t slot = f.Slots[BitmapCharIndex(code)];
  if (slot == 0) return;
  const std::vector<uint8_t>& page = f.Pages[slot / 256];
  // The cell's column and row come from the low byte of the slot.
  const int32_t cx = int32_t(slot % 16) * f.CellWidth, cy = int32_t((slot / 16) % 16) * f.CellHeight;
  auto coverage = [&](int32_t sx, int32_t sy) {
    return page[static_cast<size_t>(cy + sy) * f.PageWidth + size_t(cx + sx)];
  };
  if (width <= 0 || height <= 0) return;
  TClipRect d{x, y, static_cast<int32_t>(std::min<int64_t>(int64_t{x} + width, INT32_MAX)),
              static_cast<int32_t>(std::min<int64_t>(int64_t{y} + height, INT32_MAX))};
  const bool oneToOne = width == f.CellWidth && height == f.CellHeight;
  if (oneToOne) {
    TClipRect s{0, 0, f.CellWidth, f.CellHeight};
    int32_t dx = x, dy = y;
    if (ClipCopyRect(dx, dy, s, bitmap.Width(), bitmap.Height(), f.CellWidth, f.CellHeight))
      return;
    // A clipped cell narrower than two columns draws nothing.
    if (s.x2 - s.x1 < 2) return;
    for (int32_t sy = s.y1; sy < s.y2; ++sy) {
      uint32_t* row = bitmap.Row(dy + sy - s.y1) + dx;
      for (int32_t sx = s.x1; sx < s.x2; ++sx) {
        const uint8_t v = coverage(sx, sy);
        if (v) PutBitmapPixel(row[sx - s.x1], f.Ramp[v], colour, f.Additive);
      }
    }
    return;
  }
  // Scaled: source steps of 1/1024 pixel, bilinear with 7-bit weights over the ramp colours.
  const int64_t stepX = int64_t{f.CellWidth} * 1024 / width;
  const int64_t stepY = int64_t{f.CellHeight} * 1024 / height;
  // Only target pixels inside both the destination box and the bitmap are visited.
  const int32_t x1 = std::max(0, d.x1), y1 = std::max(0, d.y1);
  const int32_t x2 = std::min(bitmap.Width(), d.x2), y2 = std::min(bitmap.Height(), d.y2);
  for (int32_t py = y1; py < y2; ++py) {
    const int64_t sy = (py - int64_t{y}) * stepY;
    const int32_t y0 = static_cast<int32_t>(sy >> 10), fy = static_cast<int32_t>((sy & 1023) >> 3);
    const int32_t yb = std::min<int32_t>(y0 + 1, f.CellHeight - 1);
    uint32_t* row = bitmap.Row(py);
    for (int32_t px = x1; px < x2; ++px) {
      const int64_t sx = (px - int64_t{x}) * stepX;
      const int32_t x0 = static_cast<int32_t>(sx >> 10), fx = static_cast<int32_t>((sx & 1023) >> 3);
      const int32_t xb = std::min<int32_t>(x0 + 1, f.CellWidth - 1);
      const uint8_t v00 = coverage(x0, y0), v01 = coverage(xb, y0), v10 = coverage(x0, yb),
                    v11 = coverage(xb, yb);
      // A pixel whose four samples are all zero is left untouched.
      if ((v00 | v01 | v10 | v11) == 0) continue;
      const uint32_t c00 = f.Ramp[v00], c01 = f.Ramp[v01], c10 = f.Ramp[v10], c11 = f.Ramp[v11];
      uint32_t mixed = 0;
      for (int s = 0; s < 32; s += 8) {
        const int32_t top = Ch(c00, s) * (128 - fx) + Ch(c01, s) * fx;
        const int32_t bottom = Ch(c10, s) * (128 - fx) + Ch(c11, s) * fx;
        mixed |= uint32_t((top * (128 - fy) + bottom * fy) >> 14) << s;
      }
      PutBitmapPixel(row[px], mixed, colour, f.Additive);
    }
  }
}

// A system-font glyph in one layer colour onto the bitmap.
void BlendGlyph(TBitmap& bitmap, const TGlyph& g, int32_t x, int32_t y, uint32_t c) {
  // The glyph is clipped once, then each visible row goes to the active blend kernel with the
  // layer colour.
  if (g.Width == 0 || g.Height == 0) return;
  TClipRect s{0, 0, g.Width, g.Height};
  int32_t dx = x, dy = y;
  if (ClipCopyRect(dx, dy, s, bitmap.Width(), bitmap.Height(), g.Width, g.Height)) return;
  const TGlyphRowFn blendRow = ActiveGlyphKernels().blendRow;
  for (int32_t sy = s.y1; sy < s.y2; ++sy) {
    const uint8_t* coverage = g.Coverage.data() + static_cast<size_t>(sy) * g.Width + s.x1;
    blendRow(bitmap.Row(dy + sy - s.y1) + dx, coverage, s.x2 - s.x1, c);
  }
}

// Layer colour times drawing colour, per channel.
uint32_t LayerColour(uint32_t layer, uint8_t flag, uint32_t colour) {
  // Each channel is the layer's times the drawing colour's, over 255, so 0xFFFFFFFF with
  // 0x80FF0000 gives 0x80FF0000. Flag bit 0 keeps the layer's own RGB and takes only the alpha
  // from the product.
  uint32_t c = 0;
  for (int s = 0; s < 32; s += 8) c |= uint32_t(Ch(layer, s) * Ch(colour, s) / 255) << s;
  if (flag & 1) c = (layer & 0x00FFFFFFu) | (c & 0xFF000000u);
  return c;
}

}  // namespace

// ------------------------------------------------------------------------------- slots

TARGB8888Font::TARGB8888Font() = default;

bool TARGB8888Font::LoadBitmapFont(std::string_view name, TStream* horizontal, TStream* vertical) {
  // The current font is replaced only when a stream loads; on failure the slot keeps the font it
  // had.
  if (!horizontal && !vertical) return false;
  auto font = std::make_unique<TBitmapFont>();
  if (!font->LoadFromStreams(horizontal, vertical)) return false;
  system_.reset();
  name_ = name;
  bitmap_ = std::move(font);
  return true;
}

void TARGB8888Font::SetSystemFont(std::string_view name, uint8_t centre, int32_t antiAlias) {
  SystemFontStyle style;
  style.Colours[0] = 0xFFFFFFFFu;
  SetSystemFontStyled(name, centre, style, antiAlias);
}

void TARGB8888Font::SetSystemFontStyled(std::string_view name, uint8_t centre,
                                        const SystemFontStyle& style, int32_t antiAlias) {
  // A system font replaces any bitmap font, and the anti-alias factor is kept to 1..16.
  bitmap_.reset();
  name_ = name;
  system_ = std::make_unique<TSystemFont>();
  system_->SetFace(name);
  system_->Centre = centre;
  system_->AntiAlias = std::clamp(antiAlias, 1, 16);
  system_->SetStyle(style);
}

void TARGB8888Font::DrawChars(TBitmap& bitmap, int32_t x, int32_t y, std::string_view text,
                              uint32_t colour, int32_t width, int32_t height,
                              bool vertical) const {
  // Characters are read with CharLengthAt and drawn one at a time at the pen position.
  for (size_t i = 0; i < text.size();) {
    const size_t len = CharLengthAt(text, i);
    const std::string_view ch = text.substr(i, len);
    const uint32_t code = CharCode(ch);
    i += len;
    if (bitmap_) {
      DrawBitmapChar(vertical ? bitmap_->Vertical : bitmap_->Horizontal, bitmap, x, y, code,
                     colour, width, height);
    } else if (system_ && !IsBlankCode(code)) {
      const SystemFontStyle& s = system_->Style;
      // All 16 style layers are tried, and a layer whose combined colour is transparent is
      // skipped. Each weight step of a layer adds 100 to the weight the cache renders at.
      for (int layer = 0; layer < 16; ++layer) {
        const uint32_t c = LayerColour(s.Colours[layer], s.LayerFlags[layer], colour);
        if ((c >> 24) == 0) continue;
        const TGlyph& g = GlyphCache().GetGlyph(system_->Face(), vertical ? 1 : 0, code, width,
                                                height, system_->AntiAlias,
                                                s.Weights[layer] * 100);
        int32_t px = x + s.XOffsets[layer];
        // In a centred horizontal font, a glyph whose advance is narrower than the requested width
        // is placed in its middle.
        if (!vertical && system_->Centre) px += std::max(0, width - g.AdvanceX) / 2;
        BlendGlyph(bitmap, g, px, y + s.YOffsets[layer], c);
      }
    }
    // The pen moves by this character's measured size, and only when another character follows.
    if (i < text.size()) {
      int32_t w = 0, h = 0;
      Measure(ch, width, height, vertical, w, h);
      if (vertical) y += h;
      else x += w;
    }
  }
}

void TARGB8888Font::Measure(std::string_view text, int32_t width, int32_t height, bool vertical,
                            int32_t& w, int32_t& h) const {
  w = h = 0;
  if (text.empty()) return;
  if (bitmap_) {
    const TBitmapFace& f = vertical ? bitmap_->Vertical : bitmap_->Horizontal;
    if (f.Empty()) return;
    // For a bitmap font only the first character is measured. Its advance bytes are 128ths of the
    // cell, scaled to the requested size, so a 32-wide cell with AdvanceW 64 drawn 24 wide gives
    // 12. A missing glyph or an empty face measures 0×0.
    const uint32_t index = BitmapCharIndex(CharCode(text.substr(0, CharLengthAt(text, 0))));
    if (f.Slots[index] == 0) return;
    const int64_t aw = int64_t{f.CellWidth} * f.AdvanceW[index] / 128;
    const int64_t ah = int64_t{f.CellHeight} * f.AdvanceH[index] / 128;
    w = static_cast<int32_t>(aw * width / f.CellWidth);
    h = static_cast<int32_t>(ah * height / f.CellHeight);
    return;
  }
  if (!system_) return;
  // The extent at font height 64, scaled to the requested cell.
  int64_t run = 0;
  // The advances are summed at the 64-pixel measuring height and scaled by the requested side over
  // 64; the other side is the requested cell side. A run of 32 drawn 24 wide gives 12.
  for (size_t i = 0; i < text.size();) {
    const size_t len = CharLengthAt(text, i);
    run += system_->MeasureAdvance(CharCode(text.substr(i, len)));
    i += len;
  }
  if (vertical) {
    w = width;
    h = static_cast<int32_t>(run * height / 64);
  } else {
    w = static_cast<int32_t>(run * width / 64);
    h = height;
  }
}

// ------------------------------------------------------------------------------- module

namespace {

struct TFontModule {
  // The eight slots share one glyph cache of 256 entries.
  std::array<TARGB8888Font, 8> slots;
  TSystemFontCache cache{256};
};

std::unique_ptr<TFontModule>& Module() {
  static std::unique_ptr<TFontModule> module;
  return module;
}

TFontModule& Fonts() {
  // The module is made on first use.
  if (!Module()) InitFontSlots();
  return *Module();
}

// An out-of-range slot falls back to slot 0.
int32_t SlotIndex(int32_t slot) { return slot < 0 || slot > 7 ? 0 : slot; }

}  // namespace

TARGB8888Font& FontSlot(int32_t slot) { return Fonts().slots[static_cast<size_t>(SlotIndex(slot))]; }
TSystemFontCache& GlyphCache() { return Fonts().cache; }

void InitFontSlots() {
  // Replaces any earlier module, dropping its fonts and cached glyphs, and every slot starts on
  // the default face at anti-alias 2. measureText reuses measureGlyph because Measure sums whole
  // strings for system faces.
  Module() = std::make_unique<TFontModule>();
  for (TARGB8888Font& f : Module()->slots) f.SetSystemFont(FontDefaultFace(), 0, 2);
  TGlyphSeam& seam = GlyphSeam();
  seam.measureGlyph = [](int32_t slot, std::string_view ch, int32_t w, int32_t h, bool vertical,
                         int32_t& mw, int32_t& mh) { FontSlot(slot).Measure(ch, w, h, vertical, mw, mh); };
  seam.measureText = seam.measureGlyph;
  seam.drawGlyph = [](int32_t slot, TBitmap& target, int32_t x, int32_t y, std::string_view ch,
                      int32_t w, int32_t h, uint32_t colour, bool vertical) {
    FontSlot(slot).DrawChars(target, x, y, ch, colour, w, h, vertical);
  };
  SetFontSlotApplier(ApplyFontSlotSettings);
  SetFontFamilyEnumerator([](int charset) {
    std::vector<TFontFamilyInfo> families;
    // Charset 134 selects the Chinese family list. Family names that do not convert from UTF-8 are
    // left out.
    const bool chinese = charset == 134;
    for (const TInstalledFamily& f : InstalledFontFamilies(chinese)) {
      auto name = FromUtf8(f.name);
      if (!name) continue;
      families.push_back({*name, charset, f.fixedPitch, !f.fixedPitch});
    }
    return families;
  });
}

void ApplyFontSlotSettings(int32_t slot, const std::string& name, int32_t aa, int32_t style,
                           int32_t styleColor) {
  // Out-of-range slots are ignored here rather than folded onto slot 0 as FontSlot does.
  if (slot < 0 || slot > 7) return;
  TARGB8888Font& font = FontSlot(slot);
  // A different name first tries "<name>.of" and "@<name>.of" under system\font as a bitmap font,
  // and either file is enough. When neither loads, the name is set up as a system face below.
  if (CompareNames(name, font.Name()) != 0) {
    auto horizontal = OpenGameFile("system\\font\\" + name + ".of");
    auto vertical = OpenGameFile("system\\font\\@" + name + ".of");
    if ((horizontal || vertical) && font.LoadBitmapFont(name, horizontal.get(), vertical.get()))
      return;
  } else if (font.BitmapFont()) {
    return;  // a bitmap font takes no style; the same one is not read again
  }
  // The same system face is made again too: its style and quality may have changed.
  SystemFontStyle s;
  const std::array<TFontStyleLayer, 16> layers = FontStyleLayers(style, styleColor);
  // Each of the 16 style layers copies its colour, offsets, weight step and flag.
  for (size_t i = 0; i < layers.size(); ++i) {
    s.Colours[i] = layers[i].color;
    s.XOffsets[i] = static_cast<int16_t>(layers[i].x);
    s.YOffsets[i] = static_cast<int16_t>(layers[i].y);
    s.Weights[i] = static_cast<uint8_t>(layers[i].weightStep);
    s.LayerFlags[i] = layers[i].flag;
  }
  // Centring is always off for a face set from the settings.
  font.SetSystemFontStyled(name, 0, s, FontAntialiasFactor(aa));
}

}  // namespace zel
