/*
 * Builds the bodies of SWF definition and placement tags with TBitWriter, field by field, and
 * returns them as byte vectors; no tag code or length is written here. Optional fields are
 * announced by flag bits set on the same conditions and in the same order as the later writes.
 * Negative ids, depths, ratios or modes, and empty names, mean that a field is absent. EncodePng
 * and EncodeGif drive libpng and giflib with callbacks that append to a byte vector, and the alpha
 * planes of JPEG tags are compressed with zlib.
 */
#include "tools/SwfPictureWriter.h"

#include <gif_lib.h>
#include <png.h>
#include <zlib.h>

#include <cmath>
#include <cstring>
#include <stdexcept>

namespace zel::swf {

namespace {

// rgba is read as 0xRRGGBBAA: red from the top byte, alpha from the lowest byte, and alpha only
// when requested.
void Colour(TBitWriter& w, uint32_t rgba, bool alpha = true) {
  w.U8(static_cast<uint8_t>(rgba >> 24));
  w.U8(static_cast<uint8_t>(rgba >> 16));
  w.U8(static_cast<uint8_t>(rgba >> 8));
  if (alpha) w.U8(static_cast<uint8_t>(rgba));
}

// 16.16 fixed point: 1.5 becomes 98304 (0x00018000). Rounding goes through int32, so negatives
// keep their two's-complement bits; Fixed8 does the same in 8.8, where 1.0 becomes 256.
void Fixed(TBitWriter& w, double v) { w.U32(static_cast<uint32_t>(static_cast<int32_t>(std::lround(v * 65536)))); }
void Fixed8(TBitWriter& w, double v) { w.U16(static_cast<uint16_t>(static_cast<int16_t>(std::lround(v * 256)))); }
void Float(TBitWriter& w, float v) {
  uint32_t bits;
  std::memcpy(&bits, &v, 4);
  w.U32(bits);
}

Bytes Deflate(const Bytes& b) {
  // compressBound gives the worst-case output size for the buffer; the result is then cut to the
  // length compress2 reports, at maximum level 9.
  uLongf size = compressBound(static_cast<uLong>(b.size()));
  Bytes z(size);
  compress2(z.data(), &size, b.data(), static_cast<uLong>(b.size()), 9);
  z.resize(size);
  return z;
}

}  // namespace

Bytes DefineFont23(uint16_t id, const TFontDef& font, bool version3) {
  std::vector<Bytes> shapes;
  // Each glyph is written as a copy that has one default fill and no line styles, so the caller's
  // builders are left unchanged.
  for (const TShapeBuilder& g : font.Glyphs) {
    TShapeBuilder copy = g;
    copy.Fills.assign(1, TFill{});
    copy.Lines.clear();
    TBitWriter w;
    copy.WriteRecords(w, 1);
    shapes.push_back(w.Take());
  }
  const size_t n = shapes.size();
  size_t total = 0;
  for (const Bytes& s : shapes) total += s.size();
  // The offset table has n glyph offsets plus one for the code table. It switches to 32-bit
  // entries when a 16-bit table plus all shapes would pass 0xFFFF.
  const bool wideOffsets = (n + 1) * 2 + total > 0xFFFF;
  const bool wideCodes = version3 || true;
  TBitWriter w;
  w.U16(id);
  w.U8(static_cast<uint8_t>((font.HasLayout ? 0x80 : 0) | (wideOffsets ? 0x08 : 0) |
                            (wideCodes ? 0x04 : 0) | (font.Italic ? 0x02 : 0) |
                            (font.Bold ? 0x01 : 0)));
  w.U8(1);  // language: Latin
  w.U8(static_cast<uint8_t>(font.Name.size()));
  for (char c : font.Name) w.U8(static_cast<uint8_t>(c));
  w.U16(static_cast<uint16_t>(n));
  const size_t entry = wideOffsets ? 4 : 2;
  // Offsets count from the start of the table itself. With glyphs of 10 and 20 bytes and 16-bit
  // entries, the offsets are 6, 16 and 36, and the last one marks where the code table begins.
  size_t at = (n + 1) * entry;
  for (const Bytes& s : shapes) {
    wideOffsets ? w.U32(static_cast<uint32_t>(at)) : w.U16(static_cast<uint16_t>(at));
    at += s.size();
  }
  wideOffsets ? w.U32(static_cast<uint32_t>(at)) : w.U16(static_cast<uint16_t>(at));
  for (const Bytes& s : shapes) w.Raw(s);
  // Codes and advances are padded with 0 when fewer are given than there are glyphs; extras beyond
  // the glyph count are ignored.
  for (size_t i = 0; i < n; ++i) w.U16(i < font.Codes.size() ? font.Codes[i] : 0);
  if (font.HasLayout) {
    w.U16(font.Ascent);
    w.U16(font.Descent);
    w.U16(static_cast<uint16_t>(font.Leading));
    for (size_t i = 0; i < n; ++i)
      w.U16(static_cast<uint16_t>(i < font.Advances.size() ? font.Advances[i] : 0));
    // Every glyph bound is written as an empty rectangle.
    for (size_t i = 0; i < n; ++i) WriteRect(w, {0, 0, 0, 0});
    w.U16(static_cast<uint16_t>(font.Kerning.size()));
    for (const TKerning& k : font.Kerning) {
      w.U16(k.Code1);
      w.U16(k.Code2);
      w.U16(static_cast<uint16_t>(k.Adjust));
    }
  }
  return w.Take();
}

Bytes DefineFontAlignZones(uint16_t fontId, size_t glyphs) {
  TBitWriter w;
  w.U16(fontId);
  w.U8(0x40);  // thin hinting
  // Per glyph: a count of 2, then four values all 1.0, then a flag byte 0x03.
  for (size_t i = 0; i < glyphs; ++i) {
    w.U8(2);
    for (int k = 0; k < 4; ++k) w.U16(0x3C00);  // 1.0 as a half float
    w.U8(0x03);
  }
  return w.Take();
}

Bytes DefineFontName(uint16_t fontId, const std::string& name, const std::string& copyright) {
  TBitWriter w;
  w.U16(fontId);
  w.String(name);
  w.String(copyright);
  return w.Take();
}

Bytes DefineFontInfo(uint16_t fontId, const std::string& name, const std::vector<uint16_t>& codes,
                     bool version2) {
  TBitWriter w;
  w.U16(fontId);
  w.U8(static_cast<uint8_t>(name.size()));
  for (char c : name) w.U8(static_cast<uint8_t>(c));
  // version2 adds a language byte after the flags; codes are always written as 16-bit values.
  w.U8(0x01);  // wide codes
  if (version2) w.U8(1);
  for (uint16_t c : codes) w.U16(c);
  return w.Take();
}

Bytes DefineEditText(uint16_t id, const TEditText& t) {
  TBitWriter w;
  w.U16(id);
  WriteRect(w, t.Bounds);
  // These sixteen flag bits must match the conditions below: FontId < 0 means no font and
  // MaxLength < 0 means no limit, and each optional field follows only when its bit is set.
  w.UB(t.HasText, 1);
  w.UB(t.WordWrap, 1);
  w.UB(t.Multiline, 1);
  w.UB(t.Password, 1);
  w.UB(t.ReadOnly, 1);
  w.UB(t.HasColour, 1);
  w.UB(t.MaxLength >= 0, 1);
  w.UB(t.FontId >= 0, 1);
  w.UB(0, 1);  // no font class
  w.UB(t.AutoSize, 1);
  w.UB(t.HasLayout, 1);
  w.UB(t.NoSelect, 1);
  w.UB(t.Border, 1);
  w.UB(0, 1);  // not from static text
  w.UB(t.Html, 1);
  w.UB(t.UseOutlines, 1);
  if (t.FontId >= 0) w.U16(static_cast<uint16_t>(t.FontId));
  if (t.FontId >= 0) w.U16(t.FontHeight);
  if (t.HasColour) Colour(w, t.Colour);
  if (t.MaxLength >= 0) w.U16(static_cast<uint16_t>(t.MaxLength));
  if (t.HasLayout) {
    w.U8(t.Align);
    w.U16(t.LeftMargin);
    w.U16(t.RightMargin);
    w.U16(t.Indent);
    w.U16(static_cast<uint16_t>(t.Leading));
  }
  w.String(t.Variable);
  if (t.HasText) w.String(t.Text);
  return w.Take();
}

void WriteFilters(TBitWriter& w, const std::vector<TFilter>& filters) {
  // The count is a single byte, so more than 255 filters would wrap.
  w.U8(static_cast<uint8_t>(filters.size()));
  for (const TFilter& f : filters) {
    w.U8(f.Kind);
    switch (f.Kind) {
      case TFilter::DropShadow:
      case TFilter::Glow:
        Colour(w, f.Colour);
        Fixed(w, f.BlurX);
        Fixed(w, f.BlurY);
        // Drop shadow and glow differ only in the angle and distance written here; both use 5 bits
        // for passes.
        if (f.Kind == TFilter::DropShadow) {
          Fixed(w, f.Angle);
          Fixed(w, f.Distance);
        }
        Fixed8(w, f.Strength);
        w.UB(f.Inner, 1);
        w.UB(f.Knockout, 1);
        w.UB(f.CompositeSource, 1);
        w.UB(f.Passes, 5);
        break;
      case TFilter::Blur:
        Fixed(w, f.BlurX);
        Fixed(w, f.BlurY);
        w.UB(f.Passes, 5);
        w.UB(0, 3);
        break;
      case TFilter::Bevel:
        Colour(w, f.Colour);
        Colour(w, f.Highlight);
        Fixed(w, f.BlurX);
        Fixed(w, f.BlurY);
        Fixed(w, f.Angle);
        Fixed(w, f.Distance);
        Fixed8(w, f.Strength);
        w.UB(f.Inner, 1);
        w.UB(f.Knockout, 1);
        w.UB(f.CompositeSource, 1);
        w.UB(f.OnTop, 1);
        w.UB(f.Passes, 4);
        break;
      case TFilter::GradientGlow:
      case TFilter::GradientBevel:
        w.U8(static_cast<uint8_t>(f.Stops.size()));
        for (const TGradientStop& s : f.Stops) Colour(w, s.Colour);
        for (const TGradientStop& s : f.Stops) w.U8(s.Ratio);
        Fixed(w, f.BlurX);
        Fixed(w, f.BlurY);
        Fixed(w, f.Angle);
        Fixed(w, f.Distance);
        Fixed8(w, f.Strength);
        w.UB(f.Inner, 1);
        w.UB(f.Knockout, 1);
        w.UB(f.CompositeSource, 1);
        w.UB(f.OnTop, 1);
        w.UB(f.Passes, 4);
        break;
      case TFilter::Convolution:
        w.U8(f.MatrixX);
        w.U8(f.MatrixY);
        Float(w, f.Divisor);
        Float(w, f.Bias);
        for (size_t i = 0; i < size_t{f.MatrixX} * f.MatrixY; ++i)
          Float(w, i < f.Matrix.size() ? f.Matrix[i] : 0.f);
        Colour(w, f.DefaultColour);
        w.UB(0, 6);
        w.UB(f.Clamp, 1);
        w.UB(f.PreserveAlpha, 1);
        break;
      case TFilter::ColourMatrix:
        for (size_t i = 0; i < 20; ++i) Float(w, i < f.Matrix.size() ? f.Matrix[i] : 0.f);
        break;
    }
    // Each filter starts on a byte boundary, because its last fields are bit-packed.
    w.Align();
  }
}

Bytes PlaceObject3(const TPlace3& p) {
  TBitWriter w;
  uint8_t flags = 0;
  // Each flag bit is set on the same test that later decides whether its field is written, in bit
  // order.
  if (p.Move) flags |= 0x01;
  if (p.CharacterId >= 0) flags |= 0x02;
  if (p.HasMatrix) flags |= 0x04;
  if (p.HasCxform) flags |= 0x08;
  if (p.Ratio >= 0) flags |= 0x10;
  if (!p.Name.empty()) flags |= 0x20;
  if (p.ClipDepth >= 0) flags |= 0x40;
  uint8_t flags2 = 0;
  if (!p.Filters.empty()) flags2 |= 0x01;
  if (p.BlendMode >= 0) flags2 |= 0x02;
  if (p.CacheAsBitmap) flags2 |= 0x04;
  w.U8(flags);
  w.U8(flags2);
  w.U16(p.Depth);
  if (p.CharacterId >= 0) w.U16(static_cast<uint16_t>(p.CharacterId));
  if (p.HasMatrix) WriteMatrix(w, p.Matrix);
  if (p.HasCxform) WriteCxform(w, p.Cxform, true);
  if (p.Ratio >= 0) w.U16(static_cast<uint16_t>(p.Ratio));
  if (!p.Name.empty()) w.String(p.Name);
  if (p.ClipDepth >= 0) w.U16(static_cast<uint16_t>(p.ClipDepth));
  if (!p.Filters.empty()) WriteFilters(w, p.Filters);
  if (p.BlendMode >= 0) w.U8(static_cast<uint8_t>(p.BlendMode));
  // Caching as a bitmap is written as a byte holding 1, and only when set.
  if (p.CacheAsBitmap) w.U8(1);
  return w.Take();
}

Bytes EncodePng(int width, int height, const std::vector<uint32_t>& argb) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  Bytes out;
  // libpng reports errors by longjmp to this point; the structs are freed and an exception is
  // thrown.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    throw std::runtime_error("PNG encoding failed");
  }
  // The lambda captures nothing, so it converts to the plain function pointer libpng expects; out
  // reaches it as the io pointer.
  png_set_write_fn(
      png, &out,
      [](png_structp p, png_bytep data, png_size_t n) {
        auto* o = static_cast<Bytes*>(png_get_io_ptr(p));
        o->insert(o->end(), data, data + n);
      },
      nullptr);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  std::vector<uint8_t> row(static_cast<size_t>(width) * 4);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // argb must hold width * height pixels. Each pixel is reordered to RGBA: 0x80FF0000 becomes
      // FF 00 00 80.
      const uint32_t p = argb[static_cast<size_t>(y) * width + x];
      row[x * 4] = static_cast<uint8_t>(p >> 16);
      row[x * 4 + 1] = static_cast<uint8_t>(p >> 8);
      row[x * 4 + 2] = static_cast<uint8_t>(p);
      row[x * 4 + 3] = static_cast<uint8_t>(p >> 24);
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

Bytes EncodeGif(int width, int height, const std::vector<uint8_t>& indexes,
                const std::vector<uint32_t>& paletteRgb, int transparent) {
  Bytes out;
  int err = 0;
  GifFileType* gif = EGifOpen(
      &out,
      [](GifFileType* g, const GifByteType* data, int n) {
        auto* o = static_cast<Bytes*>(g->UserData);
        o->insert(o->end(), data, data + n);
        return n;
      },
      &err);
  if (!gif) throw std::runtime_error("GIF encoding failed");
  int size = 2;
  while (size < static_cast<int>(paletteRgb.size())) size *= 2;
  std::vector<GifColorType> colours(static_cast<size_t>(size));
  for (size_t i = 0; i < paletteRgb.size(); ++i)
    colours[i] = {static_cast<GifByteType>(paletteRgb[i] >> 16),
                  static_cast<GifByteType>(paletteRgb[i] >> 8),
                  static_cast<GifByteType>(paletteRgb[i])};
  ColorMapObject* map = GifMakeMapObject(size, colours.data());
  EGifSetGifVersion(gif, true);
  EGifPutScreenDesc(gif, width, height, 8, 0, map);
  // A transparent index is announced through a graphics control extension, written only when
  // transparent >= 0.
  if (transparent >= 0) {
    GraphicsControlBlock gcb{};
    gcb.DisposalMode = DISPOSAL_UNSPECIFIED;
    gcb.TransparentColor = transparent;
    GifByteType ext[4];
    const size_t len = EGifGCBToExtension(&gcb, ext);
    EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(len), ext);
  }
  // Rows are taken from indexes, which must hold width * height entries.
  EGifPutImageDesc(gif, 0, 0, width, height, false, nullptr);
  std::vector<GifPixelType> row(static_cast<size_t>(width));
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) row[x] = indexes[static_cast<size_t>(y) * width + x];
    EGifPutLine(gif, row.data(), width);
  }
  EGifCloseFile(gif, &err);
  GifFreeMapObject(map);
  return out;
}

Bytes DefineBitsJpeg3(uint16_t id, const Bytes& image, const Bytes& alpha) {
  TBitWriter w;
  w.U16(id);
  // The image length comes first so a reader knows where the deflated alpha plane begins; an empty
  // alpha writes nothing after the image.
  w.U32(static_cast<uint32_t>(image.size()));
  w.Raw(image);
  if (!alpha.empty()) w.Raw(Deflate(alpha));
  return w.Take();
}

Bytes DefineBitsJpeg4(uint16_t id, double deblock, const Bytes& image, const Bytes& alpha) {
  TBitWriter w;
  w.U16(id);
  w.U32(static_cast<uint32_t>(image.size()));
  // Version 4 adds an 8.8 deblocking value between the length and the image.
  Fixed8(w, deblock);
  w.Raw(image);
  if (!alpha.empty()) w.Raw(Deflate(alpha));
  return w.Take();
}

Bytes DefineMorphShape2(uint16_t id, const TRect& startBounds, const TRect& endBounds,
                        const std::vector<TMorphFill>& fills, const std::vector<TMorphLine>& lines,
                        const TShapeBuilder& start, const TShapeBuilder& end) {
  TBitWriter w;
  w.U16(id);
  // Each pair of bounds is written twice, as shape and edge bounds with the same values.
  WriteRect(w, startBounds);
  WriteRect(w, endBounds);
  WriteRect(w, startBounds);
  WriteRect(w, endBounds);
  w.U8(0x01);  // scaling strokes
  TBitWriter styles;
  styles.U8(static_cast<uint8_t>(fills.size()));
  for (const TMorphFill& f : fills) {
    // Fill type 0 is a solid fill that runs from StartColour to EndColour.
    styles.U8(0);
    Colour(styles, f.StartColour);
    Colour(styles, f.EndColour);
  }
  styles.U8(static_cast<uint8_t>(lines.size()));
  for (const TMorphLine& l : lines) {
    styles.U16(l.StartWidth);
    styles.U16(l.EndWidth);
    styles.U16(0);  // round caps and joins, no fill
    Colour(styles, l.StartColour);
    Colour(styles, l.EndColour);
  }
  // The start shape's style lists are replaced with defaults of the same counts as the morph
  // styles above, and the end shape's lists are emptied.
  TShapeBuilder s = start;
  s.Fills.assign(fills.size(), TFill{});
  s.Lines.assign(lines.size(), TLine{});
  s.WriteRecords(styles, 3);
  const Bytes startPart = styles.Take();
  TBitWriter endPart;
  TShapeBuilder endOnly = end;
  endOnly.Fills.clear();
  endOnly.Lines.clear();
  endOnly.WriteRecords(endPart, 3);
  // This length covers the styles and the start records, so a reader can find where the end edges
  // begin.
  w.U32(static_cast<uint32_t>(startPart.size()));
  w.Raw(startPart);
  w.Raw(endPart.Take());
  return w.Take();
}

Bytes DefineButton2Ex(uint16_t id, const std::vector<TButtonRecord2>& records,
                      const Bytes& releaseActions) {
  TBitWriter body;
  for (const TButtonRecord2& r : records) {
    // The low four bits are the states; 0x10 marks a filter list and 0x20 a blend mode, both
    // written after the colour transform.
    body.U8(static_cast<uint8_t>((r.States & 0x0F) | (r.Filters.empty() ? 0 : 0x10) |
                                 (r.BlendMode >= 0 ? 0x20 : 0)));
    body.U16(r.CharacterId);
    body.U16(r.Depth);
    WriteMatrix(body, r.Matrix);
    WriteCxform(body, r.Cxform, true);
    if (!r.Filters.empty()) WriteFilters(body, r.Filters);
    if (r.BlendMode >= 0) body.U8(static_cast<uint8_t>(r.BlendMode));
  }
  body.U8(0);
  const Bytes chars = body.Take();
  TBitWriter w;
  w.U16(id);
  w.U8(0);
  // The action offset counts from this field: its own 2 bytes plus the character records. It is 0
  // when there are no actions.
  w.U16(releaseActions.empty() ? 0 : static_cast<uint16_t>(2 + chars.size()));
  w.Raw(chars);
  if (!releaseActions.empty()) {
    // There is one condition record: a next-offset of 0 marks it as the last, and it is followed
    // by its two condition bytes and the actions.
    w.U16(0);
    w.U8(0x08);
    w.U8(0x00);
    w.Raw(releaseActions);
  }
  return w.Take();
}

Bytes DefineButton1(uint16_t id, const std::vector<TButtonRecord>& records, const Bytes& actions) {
  TBitWriter w;
  w.U16(id);
  for (const TButtonRecord& r : records) {
    w.U8(r.States & 0x0F);
    w.U16(r.CharacterId);
    w.U16(r.Depth);
    WriteMatrix(w, r.Matrix);
  }
  w.U8(0);
  // With no actions, a lone zero byte is written in their place.
  w.Raw(actions.empty() ? Bytes{0} : actions);
  return w.Take();
}

Bytes DefineButtonCxform(uint16_t buttonId, const TCxform& cxform) {
  TBitWriter w;
  w.U16(buttonId);
  // false writes the transform without alpha terms.
  WriteCxform(w, cxform, false);
  return w.Take();
}

Bytes DefineButtonSound(uint16_t buttonId, const uint16_t sounds[4]) {
  TBitWriter w;
  w.U16(buttonId);
  // sounds must hold four ids; each nonzero id is followed by a sound info byte with no flags, and
  // a zero id writes nothing more.
  for (int i = 0; i < 4; ++i) {
    w.U16(sounds[i]);
    if (sounds[i]) w.U8(0);  // sound info without flags
  }
  return w.Take();
}

Bytes DefineScalingGrid(uint16_t id, const TRect& splitter) {
  TBitWriter w;
  w.U16(id);
  WriteRect(w, splitter);
  return w.Take();
}

}  // namespace zel::swf
