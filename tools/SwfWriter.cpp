/*
 * Builds SWF files byte by byte. TBitWriter packs bit fields most significant bit first, writes
 * integers little-endian, and pads a part-filled byte before every whole-byte write. The record
 * writers (rectangle, matrix, colour transform, shape styles and edges) size their fields with
 * SignedBits and UnsignedBits. The tag functions each return one tag's payload without its header.
 * TMovieWriter and TTagList put a tag header on each payload, and TMovieWriter::Finish adds the
 * file header and can zlib-compress the body. TShapeBuilder keeps absolute points and turns them
 * into deltas only when it writes its edges.
 */
#include "tools/SwfWriter.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include <jpeglib.h>

namespace zel::swf {

// Bits go in from the top of the value down. cur_ gathers them left to right, and each full byte
// is pushed. Example: UB(5, 3) then UB(1, 5) gives 101 then 00001, which is one byte, 0xA1.
void TBitWriter::UB(uint32_t value, int bits) {
  for (int i = bits - 1; i >= 0; --i) {
    cur_ = static_cast<uint8_t>((cur_ << 1) | ((value >> i) & 1));
    if (++used_ == 8) {
      out_.push_back(cur_);
      cur_ = 0;
      used_ = 0;
    }
  }
}

// The free low bits are padded with zeros: used_ 3 with cur_ 0b101 pushes 0b10100000. Every
// whole-byte write calls this first, so bit fields never run into the byte fields after them.
void TBitWriter::Align() {
  if (used_ > 0) {
    out_.push_back(static_cast<uint8_t>(cur_ << (8 - used_)));
    cur_ = 0;
    used_ = 0;
  }
}

void TBitWriter::U8(uint8_t v) {
  Align();
  out_.push_back(v);
}
// Low byte first: 0x1234 is written as 34 12.
void TBitWriter::U16(uint16_t v) {
  U8(static_cast<uint8_t>(v));
  U8(static_cast<uint8_t>(v >> 8));
}
void TBitWriter::U32(uint32_t v) {
  U16(static_cast<uint16_t>(v));
  U16(static_cast<uint16_t>(v >> 16));
}
void TBitWriter::Raw(const Bytes& b) {
  Align();
  out_.insert(out_.end(), b.begin(), b.end());
}
void TBitWriter::String(const std::string& s) {
  Align();
  out_.insert(out_.end(), s.begin(), s.end());
  out_.push_back(0);
}
// Aligns first so that trailing bits are not lost. The swap leaves the writer empty and ready to
// use again.
Bytes TBitWriter::Take() {
  Align();
  Bytes b;
  b.swap(out_);
  return b;
}

// Finds the smallest n, from 1 to 32, with -2^(n-1) <= v < 2^(n-1). Example: 5 and -8 both need 4
// bits, and 0 needs 1. The bound is computed in 64 bits so that a shift of 31 cannot overflow.
int SignedBits(int32_t v) {
  int n = 1;
  while (n < 32 && (v < -(int64_t{1} << (n - 1)) || v >= (int64_t{1} << (n - 1)))) ++n;
  return n;
}

// Gives 0 for 0, and 2 for 3. Style indexes run up to the style count, so the count itself sets
// their field width.
static int UnsignedBits(uint32_t v) {
  int n = 0;
  while (n < 32 && (v >> n) != 0) ++n;
  return n;
}

// A 5-bit width comes first, then XMin, XMax, YMin, YMax in that width. Example: a stage of 11000
// twips needs 15 bits, since 14 bits stop at 8191. That makes 5 + 60 = 65 bits, so 9 bytes after
// padding.
void WriteRect(TBitWriter& w, const TRect& r) {
  w.Align();
  const int n = std::max({SignedBits(r.XMin), SignedBits(r.XMax), SignedBits(r.YMin),
                          SignedBits(r.YMax)});
  w.UB(static_cast<uint32_t>(n), 5);
  w.SB(r.XMin, n);
  w.SB(r.XMax, n);
  w.SB(r.YMin, n);
  w.SB(r.YMax, n);
  w.Align();
}

// The scale and the rotate-skew pairs are each written only when they differ from the identity,
// with a flag bit in front. Their values are 16.16 fixed point. Example: A 1.5 becomes 98304,
// which needs 18 bits.
void WriteMatrix(TBitWriter& w, const TMatrix& m) {
  w.Align();
  auto fixed = [](double v) { return static_cast<int32_t>(std::lround(v * 65536.0)); };
  if (m.A != 1 || m.D != 1) {
    w.UB(1, 1);
    const int32_t a = fixed(m.A), d = fixed(m.D);
    const int n = std::max(SignedBits(a), SignedBits(d));
    w.UB(static_cast<uint32_t>(n), 5);
    w.SB(a, n);
    w.SB(d, n);
  } else {
    w.UB(0, 1);
  }
  if (m.B != 0 || m.C != 0) {
    w.UB(1, 1);
    const int32_t b = fixed(m.B), c = fixed(m.C);
    const int n = std::max(SignedBits(b), SignedBits(c));
    w.UB(static_cast<uint32_t>(n), 5);
    w.SB(b, n);
    w.SB(c, n);
  } else {
    w.UB(0, 1);
  }
  // When there is no translation, a width of 0 is written.
  const int n = (m.Tx == 0 && m.Ty == 0) ? 0 : std::max(SignedBits(m.Tx), SignedBits(m.Ty));
  w.UB(static_cast<uint32_t>(n), 5);
  w.SB(m.Tx, n);
  w.SB(m.Ty, n);
  w.Align();
}

// Both the add flag and the multiply flag are always set, so every term is written even when it
// changes nothing. All terms share one width of at least 1. The alpha argument decides whether the
// fourth channel follows the R, G and B terms.
void WriteCxform(TBitWriter& w, const TCxform& c, bool alpha) {
  w.Align();
  const int channels = alpha ? 4 : 3;
  int n = 1;
  for (int i = 0; i < channels; ++i) n = std::max({n, SignedBits(c.Mult[i]), SignedBits(c.Add[i])});
  w.UB(1, 1);
  w.UB(1, 1);
  w.UB(static_cast<uint32_t>(n), 4);
  for (int i = 0; i < channels; ++i) w.SB(c.Mult[i], n);
  for (int i = 0; i < channels; ++i) w.SB(c.Add[i], n);
  w.Align();
}

// Colours are held as 0xRRGGBBAA. Example: 0x336699FF is written as 33 66 99, then FF only when
// alpha is asked for.
static void WriteColour(TBitWriter& w, uint32_t rgba, bool alpha) {
  w.U8(static_cast<uint8_t>(rgba >> 24));
  w.U8(static_cast<uint8_t>(rgba >> 16));
  w.U8(static_cast<uint8_t>(rgba >> 8));
  if (alpha) w.U8(static_cast<uint8_t>(rgba));
}

// In a style record, -1 means "leave unchanged" and is skipped by WriteRecords. Index 0 is written
// out and means "no style".
void TShapeBuilder::Style(int fill0, int fill1, int line) {
  recs_.push_back({0, fill0, fill1, line, false, 0, 0, 0, 0});
}
// Points are kept absolute here. WriteRecords turns edges into deltas from the previous point.
void TShapeBuilder::MoveTo(int32_t x, int32_t y) {
  recs_.push_back({0, -1, -1, -1, true, x, y, 0, 0});
  x_ = x;
  y_ = y;
}
void TShapeBuilder::LineTo(int32_t x, int32_t y) {
  recs_.push_back({1, 0, 0, 0, false, x, y, 0, 0});
  x_ = x;
  y_ = y;
}
void TShapeBuilder::CurveTo(int32_t cx, int32_t cy, int32_t x, int32_t y) {
  recs_.push_back({2, 0, 0, 0, false, x, y, cx, cy});
  x_ = x;
  y_ = y;
}
// Fill0 is set to 0 (none) and fill1 to the given fill. The four sides then walk back to the start
// point, so the outline closes.
void TShapeBuilder::Rect(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int fill, int line) {
  Style(0, fill, line);
  MoveTo(x0, y0);
  LineTo(x1, y0);
  LineTo(x1, y1);
  LineTo(x0, y1);
  LineTo(x0, y0);
}

// Counts of 255 or more use the escape byte 0xFF followed by a 16-bit count, for shape versions 2
// and up. Example: 300 fills give FF 2C 01. Colours carry alpha from version 3.
void TShapeBuilder::WriteStyles(TBitWriter& w, int version) const {
  const bool alpha = version >= 3;
  auto count = [&](size_t n) {
    if (n >= 0xFF && version >= 2) {
      w.U8(0xFF);
      w.U16(static_cast<uint16_t>(n));
    } else {
      w.U8(static_cast<uint8_t>(n));
    }
  };
  count(Fills.size());
  for (const TFill& f : Fills) {
    w.U8(f.Type);
    if (f.Type == 0) {
      WriteColour(w, f.Colour, alpha);
    } else if (f.Type == 0x10 || f.Type == 0x12 || f.Type == 0x13) {
      WriteMatrix(w, f.Matrix);
      w.U8(static_cast<uint8_t>((f.Spread & 3) << 6 | (f.Interpolation & 3) << 4 |
                                (f.Stops.size() & 0x0F)));
      for (const TGradientStop& s : f.Stops) {
        w.U8(s.Ratio);
        WriteColour(w, s.Colour, alpha);
      }
      if (f.Type == 0x13) w.U16(static_cast<uint16_t>(static_cast<int16_t>(std::lround(f.Focal * 256))));
    } else {
      w.U16(f.BitmapId);
      WriteMatrix(w, f.Matrix);
    }
  }
  count(Lines.size());
  for (const TLine& l : Lines) {
    w.U16(l.Width);
    if (version == 4) w.U16(0);  // round caps and joins, no fill, no flags
    WriteColour(w, l.Colour, alpha);
  }
}

// The version argument is not used. Edge deltas are measured from the point last reached, starting
// from the origin, and a move resets that point.
void TShapeBuilder::WriteRecords(TBitWriter& w, int) const {
  const int fillBits = UnsignedBits(static_cast<uint32_t>(Fills.size()));
  const int lineBits = UnsignedBits(static_cast<uint32_t>(Lines.size()));
  w.Align();
  w.UB(static_cast<uint32_t>(fillBits), 4);
  w.UB(static_cast<uint32_t>(lineBits), 4);
  int32_t x = 0, y = 0;
  for (const TRec& r : recs_) {
    // A style change record is a 0 type bit, then the new-styles flag (always 0 here), then the
    // line, fill1, fill0 and move flags in that order.
    if (r.Kind == 0) {
      w.UB(0, 1);
      const bool l = r.Line >= 0, f1 = r.Fill1 >= 0, f0 = r.Fill0 >= 0;
      w.UB(0, 1);
      w.UB(l, 1);
      w.UB(f1, 1);
      w.UB(f0, 1);
      w.UB(r.Move, 1);
      if (!r.Move && !l && !f1 && !f0) {
        // A record that changes nothing would read as the end: give it a move in place.
        throw std::logic_error("empty style record");
      }
      if (r.Move) {
        // Move coordinates are absolute, not deltas. They share one width, just like edge deltas.
        const int n = std::max(SignedBits(r.X), SignedBits(r.Y));
        w.UB(static_cast<uint32_t>(n), 5);
        w.SB(r.X, n);
        w.SB(r.Y, n);
        x = r.X;
        y = r.Y;
      }
      // The indexes follow in the order fill0, fill1, line, each in the width computed from its
      // list's size.
      if (f0) w.UB(static_cast<uint32_t>(r.Fill0), fillBits);
      if (f1) w.UB(static_cast<uint32_t>(r.Fill1), fillBits);
      if (l) w.UB(static_cast<uint32_t>(r.Line), lineBits);
    } else if (r.Kind == 1) {
      const int32_t dx = r.X - x, dy = r.Y - y;
      const int n = std::max({SignedBits(dx), SignedBits(dy), 2});
      w.UB(1, 1);
      w.UB(1, 1);
      w.UB(static_cast<uint32_t>(n - 2), 4);
      w.UB(1, 1);
      w.SB(dx, n);
      w.SB(dy, n);
      x = r.X;
      y = r.Y;
    } else {
      // A curve gives the control point's delta from the current point, then the anchor's delta
      // from the control point.
      const int32_t cdx = r.Cx - x, cdy = r.Cy - y, adx = r.X - r.Cx, ady = r.Y - r.Cy;
      const int n = std::max({SignedBits(cdx), SignedBits(cdy), SignedBits(adx), SignedBits(ady), 2});
      w.UB(1, 1);
      w.UB(0, 1);
      w.UB(static_cast<uint32_t>(n - 2), 4);
      w.SB(cdx, n);
      w.SB(cdy, n);
      w.SB(adx, n);
      w.SB(ady, n);
      x = r.X;
      y = r.Y;
    }
  }
  // Six zero bits (a style record with no flags) end the shape. Padding then brings the writer to
  // a byte.
  w.UB(0, 6);
  w.Align();
}

TMovieWriter::TMovieWriter(uint8_t version, TRect stage, double frameRate)
    : version_(version), stage_(stage), rate_(frameRate) {}

// The short header holds the code in the top 10 bits and the length in the low 6, for payloads
// under 63 bytes. Otherwise the length field reads 0x3F and a 32-bit length follows. Example: code
// 1 with no payload gives 40 00. offsets_ keeps where each tag starts within tags_.
void TMovieWriter::Tag(uint16_t code, const Bytes& payload, bool forceLong) {
  offsets_.push_back(tags_.size());
  TBitWriter w;
  if (payload.size() < 0x3F && !forceLong) {
    w.U16(static_cast<uint16_t>((code << 6) | payload.size()));
  } else {
    w.U16(static_cast<uint16_t>((code << 6) | 0x3F));
    w.U32(static_cast<uint32_t>(payload.size()));
  }
  w.Raw(payload);
  const Bytes b = w.Take();
  tags_.insert(tags_.end(), b.begin(), b.end());
}

// Each offset is counted within the uncompressed file. Before the tags come 8 bytes of signature,
// version and length, then the stage rectangle (written again here just as Finish writes it), then
// 4 bytes of rate and frame count. The last entry is where the end tag will stand.
std::vector<size_t> TMovieWriter::TagOffsets() const {
  // Header size: the rectangle, rate and count precede the tags.
  TBitWriter h;
  WriteRect(h, stage_);
  const size_t head = 8 + h.Data().size() + 4;
  std::vector<size_t> out;
  for (size_t o : offsets_) out.push_back(head + o);
  out.push_back(head + tags_.size());  // the end tag
  return out;
}

// The rate is stored as 8.8 fixed point: 24 frames a second becomes 6144. A negative frameCount
// uses frames_. The length field counts the whole uncompressed file, its 8 header bytes included,
// even when the body is compressed. Compression applies only to the part after those 8 bytes.
Bytes TMovieWriter::Finish(bool compressed, int frameCount) {
  TBitWriter body;
  WriteRect(body, stage_);
  body.U16(static_cast<uint16_t>(std::lround(rate_ * 256.0)));
  body.U16(static_cast<uint16_t>(frameCount >= 0 ? frameCount : frames_));
  body.Raw(tags_);
  body.U16(0);  // end
  const Bytes b = body.Take();
  Bytes out = {static_cast<uint8_t>(compressed ? 'C' : 'F'), 'W', 'S', version_};
  const uint32_t length = static_cast<uint32_t>(b.size() + 8);
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(length >> (8 * i)));
  if (!compressed) {
    out.insert(out.end(), b.begin(), b.end());
    return out;
  }
  // compressBound sizes the buffer, and compress2 sets size to the bytes it actually wrote. Only
  // that many are copied.
  uLongf size = compressBound(static_cast<uLong>(b.size()));
  Bytes z(size);
  compress2(z.data(), &size, b.data(), static_cast<uLong>(b.size()), 9);
  out.insert(out.end(), z.begin(), z.begin() + static_cast<ptrdiff_t>(size));
  return out;
}

// Version 4 repeats the bounds as the edge bounds and adds a flags byte of 0. The version is
// passed on so the styles are written in that version's layout.
Bytes DefineShape(int version, uint16_t id, const TRect& bounds, const TShapeBuilder& shape) {
  TBitWriter w;
  w.U16(id);
  WriteRect(w, bounds);
  if (version == 4) {
    WriteRect(w, bounds);
    w.U8(0);
  }
  shape.WriteStyles(w, version);
  shape.WriteRecords(w, version);
  return w.Take();
}

// The 0xRRGGBB value becomes three bytes in R, G, B order, with no alpha.
Bytes SetBackgroundColor(uint32_t rgb) {
  return {static_cast<uint8_t>(rgb >> 16), static_cast<uint8_t>(rgb >> 8), static_cast<uint8_t>(rgb)};
}

// Each optional field has a flag bit, and the fields follow in flag order. A negative CharacterId,
// Ratio or ClipDepth, or an empty Name, leaves its field out. Bit 0x80 stays clear here;
// PlaceObject2Events sets it.
Bytes PlaceObject2(const TPlace& p) {
  TBitWriter w;
  uint8_t flags = 0;
  if (p.Move) flags |= 0x01;
  if (p.CharacterId >= 0) flags |= 0x02;
  if (p.HasMatrix) flags |= 0x04;
  if (p.HasCxform) flags |= 0x08;
  if (p.Ratio >= 0) flags |= 0x10;
  if (!p.Name.empty()) flags |= 0x20;
  if (p.ClipDepth >= 0) flags |= 0x40;
  w.U8(flags);
  w.U16(p.Depth);
  if (p.CharacterId >= 0) w.U16(static_cast<uint16_t>(p.CharacterId));
  if (p.HasMatrix) WriteMatrix(w, p.Matrix);
  if (p.HasCxform) WriteCxform(w, p.Cxform, true);
  if (p.Ratio >= 0) w.U16(static_cast<uint16_t>(p.Ratio));
  if (!p.Name.empty()) w.String(p.Name);
  if (p.ClipDepth >= 0) w.U16(static_cast<uint16_t>(p.ClipDepth));
  return w.Take();
}

Bytes RemoveObject2(uint16_t depth) { return {static_cast<uint8_t>(depth), static_cast<uint8_t>(depth >> 8)}; }

Bytes FrameLabel(const std::string& label) {
  TBitWriter w;
  w.String(label);
  return w.Take();
}

// Uses the same header rules as TMovieWriter::Tag, but keeps no offsets and never forces the long
// form.
void TTagList::Tag(uint16_t code, const Bytes& payload) {
  TBitWriter w;
  if (payload.size() < 0x3F) {
    w.U16(static_cast<uint16_t>((code << 6) | payload.size()));
  } else {
    w.U16(static_cast<uint16_t>((code << 6) | 0x3F));
    w.U32(static_cast<uint32_t>(payload.size()));
  }
  w.Raw(payload);
  const Bytes b = w.Take();
  out_.insert(out_.end(), b.begin(), b.end());
}

// Works on a copy with the end tag (two zero bytes) added, so out_ is unchanged and Finish can be
// called again.
Bytes TTagList::Finish() {
  Bytes b = out_;
  b.push_back(0);
  b.push_back(0);
  return b;
}

// The tags are written as given, so they must bring their own end tag, as TTagList::Finish adds.
Bytes DefineSprite(uint16_t id, uint16_t frames, const Bytes& tags) {
  TBitWriter w;
  w.U16(id);
  w.U16(frames);
  w.Raw(tags);
  return w.Take();
}

// Format 5 is 32-bit pixels, zlib-compressed. With alpha the colour is premultiplied and rounded:
// r 200 with a 128 gives (25600 + 127) / 255 = 100. Without alpha, the first byte of each pixel is
// 0. argb needs width * height entries.
Bytes DefineBitsLossless(uint16_t id, int width, int height, const std::vector<uint32_t>& argb,
                         bool alpha) {
  Bytes raw;
  for (int i = 0; i < width * height; ++i) {
    const uint32_t p = argb[static_cast<size_t>(i)];
    uint32_t a = p >> 24, r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
    if (alpha) {
      r = (r * a + 127) / 255;
      g = (g * a + 127) / 255;
      b = (b * a + 127) / 255;
    } else {
      a = 0xFF;
    }
    raw.push_back(static_cast<uint8_t>(alpha ? a : 0));
    raw.push_back(static_cast<uint8_t>(r));
    raw.push_back(static_cast<uint8_t>(g));
    raw.push_back(static_cast<uint8_t>(b));
  }
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  Bytes z(size);
  compress2(z.data(), &size, raw.data(), static_cast<uLong>(raw.size()), 9);
  z.resize(size);
  TBitWriter w;
  w.U16(id);
  w.U8(5);
  w.U16(static_cast<uint16_t>(width));
  w.U16(static_cast<uint16_t>(height));
  w.Raw(z);
  return w.Take();
}

Bytes DefineBitsJpeg2(uint16_t id, const Bytes& jpeg) {
  TBitWriter w;
  w.U16(id);
  w.Raw(jpeg);
  return w.Take();
}

// Each pixel is read as 0x..RRGGBB; its top byte is ignored. Rows go to libjpeg one at a time from
// the top. jpeg_mem_dest allocates the output, which is copied out before free releases it.
Bytes EncodeJpeg(int width, int height, const std::vector<uint32_t>& rgb, int quality) {
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* mem = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &mem, &size);
  c.image_width = static_cast<JDIMENSION>(width);
  c.image_height = static_cast<JDIMENSION>(height);
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, quality, TRUE);
  jpeg_start_compress(&c, TRUE);
  std::vector<uint8_t> row(static_cast<size_t>(width) * 3);
  while (c.next_scanline < c.image_height) {
    for (int x = 0; x < width; ++x) {
      const uint32_t p = rgb[static_cast<size_t>(c.next_scanline) * width + x];
      row[x * 3] = static_cast<uint8_t>(p >> 16);
      row[x * 3 + 1] = static_cast<uint8_t>(p >> 8);
      row[x * 3 + 2] = static_cast<uint8_t>(p);
    }
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&c, &r, 1);
  }
  jpeg_finish_compress(&c);
  Bytes out(mem, mem + size);
  jpeg_destroy_compress(&c);
  free(mem);
  return out;
}

// The 32-bit offset counts the bytes from after itself to the end edges: the style arrays plus the
// start edges. The start copy gets as many placeholder fills as there are morph fills, so its fill
// indexes get the right width. The real fills here are solid only, each with a start and an end
// RGBA.
Bytes DefineMorphShape(uint16_t id, const TRect& startBounds, const TRect& endBounds,
                       const std::vector<TMorphFill>& fills, const TShapeBuilder& start,
                       const TShapeBuilder& end) {
  TBitWriter w;
  w.U16(id);
  WriteRect(w, startBounds);
  WriteRect(w, endBounds);
  TBitWriter styles;
  styles.U8(static_cast<uint8_t>(fills.size()));
  for (const TMorphFill& f : fills) {
    styles.U8(0);
    WriteColour(styles, f.StartColour, true);
    WriteColour(styles, f.EndColour, true);
  }
  styles.U8(0);  // no lines
  TShapeBuilder s = start;
  s.Fills.assign(fills.size(), TFill{});
  s.Lines.clear();
  s.WriteRecords(styles, 3);
  const Bytes startPart = styles.Take();
  TBitWriter endPart;
  // The end edges carry no styles: zero bit widths.
  TShapeBuilder endOnly = end;
  endOnly.Fills.clear();
  endOnly.Lines.clear();
  endOnly.WriteRecords(endPart, 3);
  w.U32(static_cast<uint32_t>(startPart.size()));
  w.Raw(startPart);
  w.Raw(endPart.Take());
  return w.Take();
}

Bytes DefineButton2(uint16_t id, const std::vector<TButtonRecord>& records,
                    const Bytes& releaseActions) {
  // One condition: over-down to over-up, released on the button.
  return DefineButton2(id, records, {TButtonCondition{0x0800, releaseActions}});
}

// The flags byte is 0. The action offset is 2 plus the records' size, counted from the offset
// field itself to the first condition, or 0 when there are none. Each record is written with a
// default-built TCxform. Each condition's offset to the next is 4 plus its actions' size, and 0
// for the last. Its 16-bit condition word goes high byte first, so 0x0800 is written as 08 00.
Bytes DefineButton2(uint16_t id, const std::vector<TButtonRecord>& records,
                    const std::vector<TButtonCondition>& conditions) {
  TBitWriter body;
  for (const TButtonRecord& r : records) {
    body.U8(r.States & 0x0F);
    body.U16(r.CharacterId);
    body.U16(r.Depth);
    WriteMatrix(body, r.Matrix);
    WriteCxform(body, TCxform{}, true);
  }
  body.U8(0);
  const Bytes chars = body.Take();
  TBitWriter w;
  w.U16(id);
  w.U8(0);
  w.U16(conditions.empty() ? 0 : static_cast<uint16_t>(2 + chars.size()));
  w.Raw(chars);
  for (size_t i = 0; i < conditions.size(); ++i) {
    const TButtonCondition& c = conditions[i];
    const bool last = i + 1 == conditions.size();
    w.U16(last ? 0 : static_cast<uint16_t>(4 + c.Actions.size()));
    w.U8(static_cast<uint8_t>(c.Conditions >> 8));
    w.U8(static_cast<uint8_t>(c.Conditions & 0xFF));
    w.Raw(c.Actions);
  }
  return w.Take();
}

// Glyph shapes get one fill and no lines, so their fill bits are 1 and their line bits 0. Offsets
// are counted from the start of the offset table. Example: three glyphs of 10 and 12 bytes and
// more give offsets 6, 16, 28.
Bytes DefineFont(uint16_t id, const std::vector<TShapeBuilder>& glyphs) {
  std::vector<Bytes> shapes;
  for (const TShapeBuilder& g : glyphs) {
    TShapeBuilder copy = g;
    copy.Fills.assign(1, TFill{});
    copy.Lines.clear();
    TBitWriter w;
    copy.WriteRecords(w, 1);
    shapes.push_back(w.Take());
  }
  TBitWriter w;
  w.U16(id);
  uint32_t offset = static_cast<uint32_t>(2 * glyphs.size());
  for (const Bytes& s : shapes) {
    w.U16(static_cast<uint16_t>(offset));
    offset += static_cast<uint32_t>(s.size());
  }
  for (const Bytes& s : shapes) w.Raw(s);
  return w.Take();
}

// Each run sets every flag: text record, font, colour, y and x. So each run is written as font,
// RGBA colour, x, y, height, then the glyph count in one byte. Glyph indexes take 8 bits and
// advances a signed 16. Each run is padded to a byte, and a 0 byte ends the list.
Bytes DefineText2(uint16_t id, const TRect& bounds, const std::vector<TGlyphRun>& runs) {
  TBitWriter w;
  w.U16(id);
  WriteRect(w, bounds);
  WriteMatrix(w, TMatrix{});
  const int glyphBits = 8, advanceBits = 16;
  w.U8(glyphBits);
  w.U8(advanceBits);
  for (const TGlyphRun& r : runs) {
    w.U8(0x80 | 0x08 | 0x04 | 0x02 | 0x01);
    w.U16(r.FontId);
    WriteColour(w, r.Colour, true);
    w.U16(static_cast<uint16_t>(r.X));
    w.U16(static_cast<uint16_t>(r.Y));
    w.U16(r.Height);
    w.U8(static_cast<uint8_t>(r.Glyphs.size()));
    for (const auto& g : r.Glyphs) {
      w.UB(g.first, glyphBits);
      w.SB(g.second, advanceBits);
    }
    w.Align();
  }
  w.U8(0);
  return w.Take();
}

// One byte packs format (4 bits), rate (2), sample size (1) and stereo (1). The sample count
// follows, then the data as given.
Bytes DefineSound(uint16_t id, uint8_t format, uint8_t rate, bool bits16, bool stereo,
                  uint32_t samples, const Bytes& data) {
  TBitWriter w;
  w.U16(id);
  w.UB(format, 4);
  w.UB(rate, 2);
  w.UB(bits16, 1);
  w.UB(stereo, 1);
  w.U32(samples);
  w.Raw(data);
  return w.Take();
}

Bytes StartSound(uint16_t id) {
  TBitWriter w;
  w.U16(id);
  w.U8(0);
  return w.Take();
}

// Two reserved zero bits come first, then the flags. The fields follow in the order in point, out
// point, loops, envelope, the reverse of the flag order. A negative InPoint, OutPoint or Loops
// leaves that field out.
Bytes StartSound(uint16_t id, const TSoundInfo& info) {
  TBitWriter w;
  w.U16(id);
  w.UB(0, 2);
  w.UB(info.Stop, 1);
  w.UB(info.NoMultiple, 1);
  w.UB(!info.Envelope.empty(), 1);
  w.UB(info.Loops >= 0, 1);
  w.UB(info.OutPoint >= 0, 1);
  w.UB(info.InPoint >= 0, 1);
  if (info.InPoint >= 0) w.U32(static_cast<uint32_t>(info.InPoint));
  if (info.OutPoint >= 0) w.U32(static_cast<uint32_t>(info.OutPoint));
  if (info.Loops >= 0) w.U16(static_cast<uint16_t>(info.Loops));
  if (!info.Envelope.empty()) {
    w.U8(static_cast<uint8_t>(info.Envelope.size()));
    for (const TEnvelopePoint& p : info.Envelope) {
      w.U32(p.Pos44);
      w.U16(p.Left);
      w.U16(p.Right);
    }
  }
  return w.Take();
}

// Bits are clamped to 2..5. The first 2 bits hold bits - 2. A frame is one sample per channel, so
// an odd sample left over in stereo is dropped. kSteps is indexed by index (0..88), and kIndex by
// code size and the code's magnitude bits.
Bytes EncodeAdpcm(const std::vector<int16_t>& samples, bool stereo, int bits) {
  static constexpr int16_t kSteps[89] = {
      7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,
      25,    28,    31,    34,    37,    41,    45,    50,    55,    60,    66,    73,    80,
      88,    97,    107,   118,   130,   143,   157,   173,   190,   209,   230,   253,   279,
      307,   337,   371,   408,   449,   494,   544,   598,   658,   724,   796,   876,   963,
      1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,  2272,  2499,  2749,  3024,  3327,
      3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,  9493,  10442, 11487,
      12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};
  static constexpr int8_t kIndex[4][16] = {{-1, 2},
                                           {-1, -1, 2, 4},
                                           {-1, -1, -1, -1, 2, 4, 6, 8},
                                           {-1, -1, -1, -1, -1, -1, -1, -1, 1, 2, 4, 6, 8, 10, 13, 16}};
  bits = std::clamp(bits, 2, 5);
  const int channels = stereo ? 2 : 1;
  const size_t frames = samples.size() / static_cast<size_t>(channels);
  const uint32_t signBit = 1u << (bits - 1);
  TBitWriter w;
  w.UB(static_cast<uint32_t>(bits - 2), 2);
  int32_t pred[2] = {0, 0}, index[2] = {0, 0};
  for (size_t f = 0; f < frames; ++f) {
    // Every 4096th frame starts a block. Each channel then writes its sample as is (16 bits) and
    // its index (6 bits), and the prediction restarts from that sample.
    const bool head = f % 4096 == 0;
    for (int c = 0; c < channels; ++c) {
      const int32_t target = samples[f * static_cast<size_t>(channels) + static_cast<size_t>(c)];
      if (head) {
        // The header's index has 6 bits.
        index[c] = std::min(index[c], 63);
        pred[c] = target;
        w.UB(static_cast<uint16_t>(target), 16);
        w.UB(static_cast<uint32_t>(index[c]), 6);
        continue;
      }
      const int32_t step = kSteps[index[c]];
      int32_t delta = target - pred[c];
      uint32_t code = 0;
      if (delta < 0) {
        code = signBit;
        delta = -delta;
      }
      // The magnitude is found by successive approximation against step, step/2, and so on.
      // Example: 4 bits, step 7, delta 10 sets bits 2 and 1, giving code 6. diff is then 0 + 7 + 3
      // = 10, and the index moves by kIndex[2][6] = 6.
      int32_t s = step;
      for (int b = bits - 2; b >= 0; --b, s >>= 1)
        if (delta >= s) {
          code |= 1u << b;
          delta -= s;
        }
      // The decoder's own arithmetic, so the prediction follows what it will hear.
      int32_t diff = step >> (bits - 1);
      for (int b = bits - 2, shift = 0; b >= 0; --b, ++shift)
        if (code & (1u << b)) diff += step >> shift;
      pred[c] = std::clamp((code & signBit) ? pred[c] - diff : pred[c] + diff, -32768, 32767);
      index[c] = std::clamp(index[c] + kIndex[bits - 2][code & (signBit - 1)], 0, 88);
      w.UB(code, bits);
    }
  }
  return w.Take();
}

// The first byte holds the playback format: 4 zero bits, then rate, size and stereo. The second
// byte holds the stream's own format with the same three fields. Format 2 (MP3) adds a 16-bit seek
// value of 0.
Bytes SoundStreamHead(uint8_t format, uint8_t rate, bool bits16, bool stereo,
                      uint16_t samplesPerBlock) {
  TBitWriter w;
  w.UB(0, 4);
  w.UB(rate, 2);
  w.UB(bits16, 1);
  w.UB(stereo, 1);
  w.UB(format, 4);
  w.UB(rate, 2);
  w.UB(bits16, 1);
  w.UB(stereo, 1);
  w.U16(samplesPerBlock);
  if (format == 2) w.U16(0);
  return w.Take();
}

TActions& TActions::Op(uint8_t code) {
  out_.push_back(code);
  return *this;
}
// Actions with a payload carry a 16-bit length after their code, and OpWith writes it. Op writes a
// bare code only.
TActions& TActions::OpWith(uint8_t code, const Bytes& payload) {
  out_.push_back(code);
  out_.push_back(static_cast<uint8_t>(payload.size()));
  out_.push_back(static_cast<uint8_t>(payload.size() >> 8));
  out_.insert(out_.end(), payload.begin(), payload.end());
  return *this;
}
TActions& TActions::GotoFrame(uint16_t frame) {
  return OpWith(0x81, {static_cast<uint8_t>(frame), static_cast<uint8_t>(frame >> 8)});
}
TActions& TActions::GotoLabel(const std::string& label) {
  TBitWriter w;
  w.String(label);
  return OpWith(0x8C, w.Take());
}
TActions& TActions::GetUrl(const std::string& url, const std::string& target) {
  TBitWriter w;
  w.String(url);
  w.String(target);
  return OpWith(0x83, w.Take());
}
TActions& TActions::SetTarget(const std::string& target) {
  TBitWriter w;
  w.String(target);
  return OpWith(0x8B, w.Take());
}
// Push entry type 0 is a string ending in a zero byte.
TActions& TActions::PushString(const std::string& s) {
  TBitWriter w;
  w.U8(0);
  w.String(s);
  return OpWith(0x96, w.Take());
}
TActions& TActions::PushNumber(double v) {
  Bytes b(9);
  b[0] = 6;
  uint64_t bits;
  std::memcpy(&bits, &v, 8);
  // Doubles in actions are stored as two little-endian words, high word first.
  const uint32_t hi = static_cast<uint32_t>(bits >> 32), lo = static_cast<uint32_t>(bits);
  // Example: 1.0 has the bits 0x3FF0000000000000, so it is written as 00 00 F0 3F 00 00 00 00.
  for (int i = 0; i < 4; ++i) b[1 + i] = static_cast<uint8_t>(hi >> (8 * i));
  for (int i = 0; i < 4; ++i) b[5 + i] = static_cast<uint8_t>(lo >> (8 * i));
  return OpWith(0x96, b);
}
// Push entry type 8 is a constant pool index in one byte.
TActions& TActions::PushConstant(uint8_t index) { return OpWith(0x96, {8, index}); }
TActions& TActions::ConstantPool(const std::vector<std::string>& strings) {
  TBitWriter w;
  w.U16(static_cast<uint16_t>(strings.size()));
  for (const auto& s : strings) w.String(s);
  return OpWith(0x88, w.Take());
}
// The signed offset is counted from the end of this action.
TActions& TActions::Jump(int16_t offset) {
  return OpWith(0x99, {static_cast<uint8_t>(offset), static_cast<uint8_t>(offset >> 8)});
}
TActions& TActions::If(int16_t offset) {
  return OpWith(0x9D, {static_cast<uint8_t>(offset), static_cast<uint8_t>(offset >> 8)});
}
TActions& TActions::GetUrl2(uint8_t flags) { return OpWith(0x9A, {flags}); }
TActions& TActions::GotoFrame2(bool play) { return OpWith(0x9F, {static_cast<uint8_t>(play ? 1 : 0)}); }
// The end action (0) is added to a copy, so out_ is unchanged.
Bytes TActions::Finish() const {
  Bytes b = out_;
  b.push_back(0);
  return b;
}

// Byte 0 of PlaceObject2's payload is its flags byte; 0x80 marks the clip actions that follow.
// These are a reserved 16-bit zero, then the OR of all event flags. Each event then gives its
// 32-bit flags, its action byte count and its actions as given. A 32-bit zero ends the list.
Bytes PlaceObject2Events(const TPlace& p, const std::vector<TClipEvent>& events) {
  Bytes out = PlaceObject2(p);
  out[0] |= 0x80;
  TBitWriter w;
  w.U16(0);
  uint32_t all = 0;
  for (const TClipEvent& e : events) all |= e.Events;
  w.U32(all);
  for (const TClipEvent& e : events) {
    w.U32(e.Events);
    w.U32(static_cast<uint32_t>(e.Actions.size()));
    w.Raw(e.Actions);
  }
  w.U32(0);
  const Bytes tail = w.Take();
  out.insert(out.end(), tail.begin(), tail.end());
  return out;
}

// The sprite id is followed by the actions as given, so they need their own end action.
Bytes DoInitAction(uint16_t spriteId, const Bytes& actions) {
  Bytes out = {static_cast<uint8_t>(spriteId), static_cast<uint8_t>(spriteId >> 8)};
  out.insert(out.end(), actions.begin(), actions.end());
  return out;
}

}  // namespace zel::swf
