/*
 * Parses an SWF film, compressed or not, into TSwfMovie: the header, a dictionary of characters,
 * and the frames of the root timeline and of every sprite. ReadSwf unpacks the body, then a
 * TReader walks tags through TBitReader, a bounded cursor that fails by throwing TSwfError;
 * ReadSwf catches it, clears the movie and reports the message. Tag dispatches each tag to a
 * Define… method that adds a character, or appends controls to the frame being built; ShowFrame
 * closes that frame. TReader keeps film-wide budgets for pixels, edges, sound bytes and controls.
 * ReadSwfPicture wraps a bare PNG, GIF or JPEG as a one-frame film instead.
 */
#include "engine/movie/swf/format/SwfReader.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include <jpeglib.h>

#include "engine/movie/swf/format/SwfPictures.h"

namespace zel {

// ---- Matrix and colour transform

TSwfMatrix TSwfMatrix::operator*(const TSwfMatrix& m) const {
  // Composes so that the result applies m first and this second; for example this = translate by
  // Tx 10 and m = scale A 2 gives A 2, Tx 10, sending x = 1 to 12.
  TSwfMatrix r;
  r.A = A * m.A + C * m.B;
  r.B = B * m.A + D * m.B;
  r.C = A * m.C + C * m.D;
  r.D = B * m.C + D * m.D;
  r.Tx = A * m.Tx + C * m.Ty + Tx;
  r.Ty = B * m.Tx + D * m.Ty + Ty;
  return r;
}

bool TSwfMatrix::Invert(TSwfMatrix& out) const {
  // A determinant below 1e-12 or non-finite counts as singular and leaves out untouched; otherwise
  // the linear part is inverted and the translation is the inverted part applied to the negated
  // offset, so A = D = 2, Tx = 10 gives A 0.5, Tx -5.
  const double det = A * D - B * C;
  if (std::fabs(det) < 1e-12 || !std::isfinite(det)) return false;
  out.A = D / det;
  out.B = -B / det;
  out.C = -C / det;
  out.D = A / det;
  out.Tx = -(out.A * Tx + out.C * Ty);
  out.Ty = -(out.B * Tx + out.D * Ty);
  return true;
}

TSwfCxform TSwfCxform::operator*(const TSwfCxform& in) const {
  TSwfCxform r;
  for (int i = 0; i < 4; ++i) {
    // Products are formed in 64 bits and clamped to ±65536; the inner add is scaled by the outer
    // multiplier, so outer Mult 128, Add 10 over inner Add 100 gives 100·128/256 + 10 = 60.
    const int64_t m = int64_t{Mult[i]} * in.Mult[i] / 256;
    const int64_t a = int64_t{in.Add[i]} * Mult[i] / 256 + Add[i];
    r.Mult[i] = static_cast<int32_t>(std::clamp<int64_t>(m, -65536, 65536));
    r.Add[i] = static_cast<int32_t>(std::clamp<int64_t>(a, -65536, 65536));
  }
  return r;
}

uint32_t TSwfCxform::Apply(uint32_t rgba) const {
  uint32_t out = 0;
  for (int i = 0; i < 4; ++i) {
    // Channel i sits at shift 24 - 8i, so red is the top byte and alpha the lowest, matching
    // 0xRRGGBBAA; a Mult of 128 takes 200 to 100 before the add and the clamp.
    const int32_t c = static_cast<int32_t>((rgba >> (24 - 8 * i)) & 0xFF);
    const int32_t v = std::clamp(c * Mult[i] / 256 + Add[i], 0, 255);
    out |= static_cast<uint32_t>(v) << (24 - 8 * i);
  }
  return out;
}

bool TSwfCxform::Identity() const {
  for (int i = 0; i < 4; ++i)
    if (Mult[i] != 256 || Add[i] != 0) return false;
  return true;
}

// Inflates a zlib stream into exactly expected bytes: it stops once the output is full, so
// compressed bytes after that are ignored, and it succeeds only when every expected byte came out.
// An expected size of 0 does no inflating and succeeds.
bool InflateExact(const uint8_t* data, size_t size, size_t expected, std::vector<uint8_t>& out) {
  // The caller has charged the declared size to its budget: the buffer is made once, whole.
  out.clear();
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return false;
  out.resize(expected);
  z.next_in = const_cast<uint8_t*>(data);
  // zlib counts in 32 bits; larger sizes are clamped, so such inputs can only come out short and
  // fail.
  z.avail_in = static_cast<uInt>(std::min<size_t>(size, UINT32_MAX));
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(std::min<size_t>(expected, UINT32_MAX));
  int rc = Z_OK;
  if (expected > 0) {
    do {
      rc = inflate(&z, Z_NO_FLUSH);
    } while (rc == Z_OK && z.avail_out > 0 && z.avail_in > 0);
  }
  // avail_out counts what was never written, so expected minus it is the decoded length, and out
  // is trimmed to it before returning.
  const size_t got = expected - z.avail_out;
  inflateEnd(&z);
  out.resize(got);
  // Some writers leave the stream without its end; what matters is every byte being there.
  return got == expected && (rc == Z_OK || rc == Z_STREAM_END || rc == Z_BUF_ERROR);
}

namespace {

// Only this type carries a reader message; ReadSwf catches it apart from allocation failures.
struct TSwfError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Throws, so any failed check unwinds the whole read; nothing built by a failed read is kept.
[[noreturn]] void Fail(const char* what) { throw TSwfError(what); }

// A bounded reader over one tag's bytes: bytes and bit fields, most significant bit first.
// A field that runs past the tag's end reads as zeros, as far as a few bytes (films in the
// wild end their last record or list early and Flash reads on); past that the tag is refused,
// so no list read from zeros can grow long.
class TBitReader {
 public:
  // Up to this many bytes past the tag's end read as zeros; one more fails the tag.
  static constexpr size_t kMaxPastEnd = 16;

  TBitReader(const uint8_t* p, size_t n) : p_(p), n_(n) {}
  size_t Pos() const { return pos_; }
  size_t Left() const { return n_ - pos_; }
  const uint8_t* Here() const { return p_ + pos_; }
  // Bytes read past the end as zeros.
  size_t PastEnd() const { return pastEnd_; }
  void Align() { bit_ = 0; }
  // For blocks read whole (pictures, matrices of numbers): no zeros stand in for them.
  void Need(size_t count) const {
    // Unlike the field readers, a block checked here gets no zero padding: a short tag fails at
    // once.
    if (count > n_ - pos_) Fail("a field runs past the end of its tag");
  }
  uint8_t U8() {
    Align();
    return Next();
  }
  // Multi-byte fields are little-endian and byte-aligned, discarding any partly read bit field.
  uint16_t U16() {
    Align();
    const uint16_t lo = Next();
    return static_cast<uint16_t>(lo | (Next() << 8));
  }
  int16_t S16() { return static_cast<int16_t>(U16()); }
  uint32_t U32() {
    Align();
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(Next()) << (8 * i);
    return v;
  }
  // Skipping past the end stops at the end.
  void Skip(size_t count) {
    Align();
    // A skip past the end stops at the end and never counts as bytes past the end.
    pos_ += std::min(count, Left());
  }
  // The count is checked before the vector is sized, so a large count cannot allocate more than
  // the tag holds.
  std::vector<uint8_t> Bytes(size_t count) {
    Align();
    Need(count);
    std::vector<uint8_t> out(p_ + pos_, p_ + pos_ + count);
    pos_ += count;
    return out;
  }
  std::vector<uint8_t> Rest() { return Bytes(Left()); }
  // A text without its end runs to the tag's end.
  std::string String() {
    Align();
    // Looks for the terminating zero only inside the tag; without one the whole rest becomes the
    // string.
    const void* end = std::memchr(p_ + pos_, 0, n_ - pos_);
    const size_t len =
        end ? static_cast<size_t>(static_cast<const uint8_t*>(end) - (p_ + pos_)) : Left();
    std::string s(reinterpret_cast<const char*>(p_ + pos_), len);
    // Steps over the zero too, so the next field starts after it.
    pos_ += end ? len + 1 : len;
    return s;
  }
  // Bit fields run most significant bit first and continue within the current byte until an Align
  // or a byte read; for example on byte 0xB4, UB(3) gives 5 and a following UB(5) gives 20.
  uint32_t UB(int bits) {
    uint32_t v = 0;
    for (int i = 0; i < bits; ++i) {
      if (bit_ == 0) {
        cur_ = Next();
        bit_ = 8;
      }
      --bit_;
      v = (v << 1) | ((cur_ >> bit_) & 1);
    }
    return v;
  }
  int32_t SB(int bits) {
    if (bits == 0) return 0;
    uint32_t v = UB(bits);
    // Sign-extends from the field's top bit: the 3-bit value 5 has that bit set, so it becomes -3;
    // a 32-bit field needs no extension.
    if (bits < 32 && (v & (1u << (bits - 1)))) v |= ~0u << bits;
    return static_cast<int32_t>(v);
  }
  // A signed 16.16 fixed-point field: 65536 reads as 1.0.
  double FB(int bits) { return SB(bits) / 65536.0; }

 private:
  uint8_t Next() {
    if (pos_ < n_) return p_[pos_++];
    // Each byte past the end counts toward kMaxPastEnd before reading as 0.
    if (++pastEnd_ > kMaxPastEnd) Fail("a field runs past the end of its tag");
    return 0;
  }

  const uint8_t* p_;
  size_t n_;
  size_t pos_ = 0;
  size_t pastEnd_ = 0;
  uint8_t cur_ = 0;
  int bit_ = 0;
};

// A 5-bit width precedes four signed fields of that width, so widths are 0 to 31 bits; with a
// width of 0 every side reads as 0.
TSwfRect ReadRect(TBitReader& r) {
  r.Align();
  const int n = static_cast<int>(r.UB(5));
  TSwfRect rect;
  rect.XMin = r.SB(n);
  rect.XMax = r.SB(n);
  rect.YMin = r.SB(n);
  rect.YMax = r.SB(n);
  r.Align();
  return rect;
}

// Scale and rotate-skew pairs are optional, each behind its own flag with its own width, and keep
// their identity defaults when absent; the translation is always read, in twips.
TSwfMatrix ReadMatrix(TBitReader& r) {
  r.Align();
  TSwfMatrix m;
  if (r.UB(1)) {
    const int n = static_cast<int>(r.UB(5));
    m.A = r.FB(n);
    m.D = r.FB(n);
  }
  if (r.UB(1)) {
    const int n = static_cast<int>(r.UB(5));
    m.B = r.FB(n);
    m.C = r.FB(n);
  }
  const int n = static_cast<int>(r.UB(5));
  m.Tx = r.SB(n);
  m.Ty = r.SB(n);
  r.Align();
  return m;
}

TSwfCxform ReadCxform(TBitReader& r, bool alpha) {
  r.Align();
  TSwfCxform c;
  // The add flag comes first in the bits but the multipliers are read first; without alpha only
  // three channels are read and alpha keeps its identity.
  const bool hasAdd = r.UB(1), hasMult = r.UB(1);
  const int n = static_cast<int>(r.UB(4));
  const int channels = alpha ? 4 : 3;
  if (hasMult)
    for (int i = 0; i < channels; ++i) c.Mult[i] = r.SB(n);
  if (hasAdd)
    for (int i = 0; i < channels; ++i) c.Add[i] = r.SB(n);
  r.Align();
  return c;
}

uint32_t ReadRGB(TBitReader& r) {
  const uint32_t red = r.U8(), g = r.U8(), b = r.U8();
  // Packs bytes into 0xRRGGBBAA with full alpha.
  return (red << 24) | (g << 16) | (b << 8) | 0xFF;
}
uint32_t ReadRGBA(TBitReader& r) {
  const uint32_t red = r.U8(), g = r.U8(), b = r.U8(), a = r.U8();
  return (red << 24) | (g << 16) | (b << 8) | a;
}
uint32_t ReadColour(TBitReader& r, bool alpha) { return alpha ? ReadRGBA(r) : ReadRGB(r); }
// A signed 16.16 value from a 32-bit field; ReadFixed8 is an 8.8 value, so 384 reads as 1.5.
double ReadFixed(TBitReader& r) { return static_cast<int32_t>(r.U32()) / 65536.0; }
double ReadFixed8(TBitReader& r) { return r.S16() / 256.0; }
float ReadFloat(TBitReader& r) {
  const uint32_t bits = r.U32();
  float f;
  std::memcpy(&f, &bits, 4);
  // Non-finite floats become 0 so NaN or infinity never reaches filter arithmetic.
  return std::isfinite(f) ? f : 0.f;
}

// What the bevel and the gradient filters share after their colours.
void ReadBevelFields(TBitReader& r, TSwfFilter& f) {
  // Four fixed-point values, an 8.8 strength, then a bit-packed byte of flags and a 4-bit pass
  // count; callers read the colours beforehand.
  f.BlurX = ReadFixed(r);
  f.BlurY = ReadFixed(r);
  f.Angle = ReadFixed(r);
  f.Distance = ReadFixed(r);
  f.Strength = ReadFixed8(r);
  f.Inner = r.UB(1);
  f.Knockout = r.UB(1);
  f.CompositeSource = r.UB(1);
  f.OnTop = r.UB(1);
  f.Passes = static_cast<uint8_t>(r.UB(4));
}

// A filter list (PlaceObject3, button records); more than the player draws are read and dropped.
void ReadFilters(TBitReader& r, std::vector<TSwfFilter>& out) {
  // Filters past this count are still read in full, so the fields after the list stay aligned, but
  // are not kept.
  constexpr size_t kMaxKeptFilters = 16;
  const uint32_t count = r.U8();
  for (uint32_t i = 0; i < count; ++i) {
    TSwfFilter f;
    const uint8_t kind = r.U8();
    // A filter carries no length, so an unknown kind leaves no way to find the next field.
    if (kind > 7) Fail("a filter of unknown kind");
    f.Kind = static_cast<decltype(f.Kind)>(kind);
    switch (f.Kind) {
      case TSwfFilter::DropShadow:
      case TSwfFilter::Glow:
        f.Colour = ReadRGBA(r);
        f.BlurX = ReadFixed(r);
        f.BlurY = ReadFixed(r);
        if (f.Kind == TSwfFilter::DropShadow) {
          f.Angle = ReadFixed(r);
          f.Distance = ReadFixed(r);
        }
        f.Strength = ReadFixed8(r);
        f.Inner = r.UB(1);
        f.Knockout = r.UB(1);
        f.CompositeSource = r.UB(1);
        // Drop shadow and glow keep 5 bits of passes after three flag bits; the blur's 5-bit pass
        // count is followed by 3 unused bits.
        f.Passes = static_cast<uint8_t>(r.UB(5));
        break;
      case TSwfFilter::Blur:
        f.BlurX = ReadFixed(r);
        f.BlurY = ReadFixed(r);
        f.Passes = static_cast<uint8_t>(r.UB(5));
        r.UB(3);
        break;
      case TSwfFilter::Bevel:
        f.Colour = ReadRGBA(r);     // shadow
        f.Highlight = ReadRGBA(r);
        ReadBevelFields(r, f);
        break;
      case TSwfFilter::GradientGlow:
      case TSwfFilter::GradientBevel: {
        // Gradient filters list all colours, then all ratios, so colours are gathered first and
        // paired with ratios by position.
        const uint32_t n = r.U8();
        std::vector<uint32_t> colours(n);
        for (uint32_t& c : colours) c = ReadRGBA(r);
        for (uint32_t k = 0; k < n; ++k) f.Stops.emplace_back(r.U8(), colours[k]);
        ReadBevelFields(r, f);
        break;
      }
      case TSwfFilter::Convolution: {
        f.MatrixX = r.U8();
        f.MatrixY = r.U8();
        f.Divisor = ReadFloat(r);
        f.Bias = ReadFloat(r);
        const size_t n = size_t{f.MatrixX} * f.MatrixY;
        // The whole matrix must be in the tag before it is sized, at most 255 × 255 floats.
        r.Need(n * 4);
        f.Matrix.resize(n);
        for (float& v : f.Matrix) v = ReadFloat(r);
        f.DefaultColour = ReadRGBA(r);
        // Six unused bits precede the clamp and preserve-alpha flags.
        r.UB(6);
        f.Clamp = r.UB(1);
        f.PreserveAlpha = r.UB(1);
        break;
      }
      case TSwfFilter::ColourMatrix:
        f.Matrix.resize(20);
        for (float& v : f.Matrix) v = ReadFloat(r);
        break;
    }
    // Byte-aligns so the next filter's kind byte is read whole.
    r.Align();
    if (out.size() < kMaxKeptFilters) out.push_back(std::move(f));
  }
}

// A SOUNDINFO record, as StartSound and button sounds carry it.
void ReadSoundInfo(TBitReader& r, TSwfSoundInfo& info) {
  // Each optional field follows only when its flag bit is set, in the order in point, out point,
  // loop count, envelope.
  const uint8_t flags = r.U8();
  info.Stop = flags & 0x20;
  info.NoMultiple = flags & 0x10;
  info.HasInPoint = flags & 0x01;
  info.HasOutPoint = flags & 0x02;
  if (info.HasInPoint) info.InPoint = r.U32();
  if (info.HasOutPoint) info.OutPoint = r.U32();
  if (flags & 0x04) info.Loops = r.U16();
  if (flags & 0x08) {
    const uint8_t points = r.U8();
    // The point count is checked against the bytes left before resizing, so a count read past the
    // tag's end cannot make points out of zeros.
    if (size_t{points} * 8 > r.Left()) Fail("a sound's envelope runs past its tag");
    info.Envelope.resize(points);
    for (TSwfEnvelopePoint& p : info.Envelope) {
      p.Pos44 = r.U32();
      p.Left = r.U16();
      p.Right = r.U16();
    }
  }
}

// Holds the movie being filled, the JPEGTables data shared by later DefineBits tags, and the
// running totals checked against the film's budgets; one instance reads one film.
class TReader {
 public:
  TReader(TSwfMovie& movie, uint64_t maxPixels)
      : m_(movie), maxPixels_(std::min<uint64_t>(maxPixels, TSwfLimits::kMaxFilmPixels)) {}

  void ReadTags(TBitReader& file, TSwfTimeline& timeline, int depth);

 private:
  void Tag(uint16_t code, TBitReader& r, TSwfTimeline& timeline, TSwfFrame& frame, int depth);
  TSwfFill ReadFill(TBitReader& r, int version);
  void ReadFillArray(TBitReader& r, int version, std::vector<TSwfFill>& out);
  void ReadLineArray(TBitReader& r, int version, std::vector<TSwfLine>& out);
  // The records of a shape; style indexes are turned into indexes of the shape's tables.
  void ReadRecords(TBitReader& r, int version, TSwfShape& shape, size_t fillBase,
                   size_t lineBase);
  void DefineShape(TBitReader& r, int version);
  void DefineMorph(TBitReader& r, bool v2);
  void DefineBitsLossless(TBitReader& r, bool alpha);
  void DefineJpeg(uint16_t id, const uint8_t* data, size_t size, const uint8_t* alpha,
                  size_t alphaSize);
  void DefineFont(TBitReader& r);
  void DefineFont2(TBitReader& r, bool v3);
  void DefineFontInfo(TBitReader& r, bool v2);
  void DefineEditText(TBitReader& r);
  void DefineButtonSound(TBitReader& r);
  void DefineButtonCxform(TBitReader& r);
  TSwfFont* FontFor(uint16_t id);
  // The film's budget: what its definitions may make, all together.
  void ChargePixels(uint64_t pixels);
  void ChargeEdges(size_t edges);
  void ChargeSound(size_t bytes);
  void DefineText(TBitReader& r, bool alpha);
  void DefineButton(TBitReader& r, bool v2);
  void Place(TBitReader& r, int version, TSwfFrame& frame);
  void ReadClipActions(TBitReader& r, std::vector<TSwfClipAction>& out);
  // A later definition with an id already used replaces the earlier one.
  void AddCharacter(uint16_t id, TSwfCharacter c) { m_.Characters[id] = std::move(c); }

  TSwfMovie& m_;
  std::vector<uint8_t> jpegTables_;
  uint64_t pixels_ = 0, edges_ = 0, soundBytes_ = 0, controls_ = 0;
  uint64_t maxPixels_;
};

void TReader::ChargePixels(uint64_t pixels) {
  // Pixels add up across every picture of the film, not per picture.
  pixels_ += pixels;
  if (pixels_ > maxPixels_) Fail("the film's pictures exceed the player's budget");
}
void TReader::ChargeEdges(size_t edges) {
  edges_ += edges;
  if (edges_ > TSwfLimits::kMaxFilmEdges) Fail("the film's shapes exceed the player's budget of edges");
}
void TReader::ChargeSound(size_t bytes) {
  soundBytes_ += bytes;
  if (soundBytes_ > TSwfLimits::kMaxFilmSoundBytes) Fail("the film's sounds exceed the player's budget");
}

TSwfFill TReader::ReadFill(TBitReader& r, int version) {
  TSwfFill f;
  f.Type = r.U8();
  // Fill colours carry alpha from version 3 shapes on; earlier versions read RGB and are opaque.
  const bool alpha = version >= 3;
  switch (f.Type) {
    case 0x00:
      f.Colour = ReadColour(r, alpha);
      break;
    case 0x10: case 0x12: case 0x13: {
      f.Matrix = ReadMatrix(r);
      r.Align();
      f.Spread = static_cast<uint8_t>(r.UB(2));
      f.Interpolation = static_cast<uint8_t>(r.UB(2));
      // A 4-bit stop count allows at most 15 stops.
      const uint32_t count = r.UB(4);
      for (uint32_t i = 0; i < count; ++i) {
        TSwfGradientStop s;
        s.Ratio = r.U8();
        s.Colour = ReadColour(r, alpha);
        f.Stops.push_back(s);
      }
      // The focal point is an 8.8 value clamped to -1..1.
      if (f.Type == 0x13) f.Focal = std::clamp(r.S16() / 256.0, -1.0, 1.0);
      break;
    }
    case 0x40: case 0x41: case 0x42: case 0x43:
      f.BitmapId = r.U16();
      f.Matrix = ReadMatrix(r);
      break;
    default:
      // An unknown type gives no way to know the fill's length, so the shape is refused.
      Fail("a fill style of unknown type");
  }
  return f;
}

void TReader::ReadFillArray(TBitReader& r, int version, std::vector<TSwfFill>& out) {
  uint32_t count = r.U8();
  // From version 2, a count byte of 0xFF is followed by a 16-bit count; in version 1 it means 255.
  if (count == 0xFF && version >= 2) count = r.U16();
  for (uint32_t i = 0; i < count; ++i) out.push_back(ReadFill(r, version));
}

void TReader::ReadLineArray(TBitReader& r, int version, std::vector<TSwfLine>& out) {
  uint32_t count = r.U8();
  if (count == 0xFF && version >= 2) count = r.U16();
  for (uint32_t i = 0; i < count; ++i) {
    TSwfLine l;
    l.Width = r.U16();
    // Version 4 lines carry a flag word: cap and scaling bits are read and dropped, and a join of
    // 2 brings a 16-bit value that is skipped.
    if (version == 4) {
      r.UB(2);
      const uint32_t join = r.UB(2);
      l.HasFill = r.UB(1);
      r.UB(3);
      r.UB(5);
      r.UB(1);
      r.UB(2);
      if (join == 2) r.U16();
      if (l.HasFill) {
        l.Fill = ReadFill(r, version);
        // A line drawn with a fill still gets a plain colour: the solid colour, else the first
        // gradient stop, else opaque black (0xFF) for a bitmap fill or empty gradient.
        l.Colour = l.Fill.Type == 0 ? l.Fill.Colour
                   : l.Fill.Stops.empty() ? 0xFF
                                          : l.Fill.Stops.front().Colour;
      } else {
        l.Colour = ReadRGBA(r);
      }
    } else {
      l.Colour = ReadColour(r, version >= 3);
    }
    out.push_back(l);
  }
}

void TReader::ReadRecords(TBitReader& r, int version, TSwfShape& shape, size_t fillBase,
                          size_t lineBase) {
  r.Align();
  // The index widths can change at every new-styles record, so they are held in variables.
  int fillBits = static_cast<int>(r.UB(4));
  int lineBits = static_cast<int>(r.UB(4));
  double x = 0, y = 0;
  uint16_t fill0 = 0, fill1 = 0, line = 0;
  // Style numbers are stored as base + index into the shape's whole table, so with 3 fills before
  // a new-styles record, that record's fill 2 becomes 5; 0 stays none, and a number past the table
  // or past 16 bits fails.
  auto styleIndex = [](uint32_t index, size_t base, size_t tableSize) -> uint16_t {
    if (index == 0) return 0;
    if (base + index > tableSize || base + index > 0xFFFF) Fail("a style index beyond its table");
    return static_cast<uint16_t>(base + index);
  };
  for (;;) {
    // A record starting with 0 is a style change, and its five flags of 0 end the records.
    if (r.UB(1) == 0) {
      const uint32_t flags = r.UB(5);
      if (flags == 0) break;
      // Move-to coordinates are absolute in the shape's space; edges are relative to the pen.
      if (flags & 1) {  // move to
        const int n = static_cast<int>(r.UB(5));
        x = r.SB(n);
        y = r.SB(n);
      }
      if (flags & 2) fill0 = styleIndex(r.UB(fillBits), fillBase, shape.Fills.size());
      if (flags & 4) fill1 = styleIndex(r.UB(fillBits), fillBase, shape.Fills.size());
      if (flags & 8) line = styleIndex(r.UB(lineBits), lineBase, shape.Lines.size());
      // New styles append to the tables, and the base moves to the old sizes so later indexes
      // point at the appended styles; the current styles go back to none.
      if (flags & 16) {
        if (version < 2) Fail("new styles in a first-version shape");
        fillBase = shape.Fills.size();
        lineBase = shape.Lines.size();
        ReadFillArray(r, version, shape.Fills);
        ReadLineArray(r, version, shape.Lines);
        r.Align();
        fillBits = static_cast<int>(r.UB(4));
        lineBits = static_cast<int>(r.UB(4));
        fill0 = fill1 = line = 0;
      }
      continue;
    }
    // A per-shape cap and the film-wide edge budget both apply to each edge.
    if (shape.Edges.size() >= TSwfLimits::kMaxEdges) Fail("a shape with too many edges");
    ChargeEdges(1);
    TSwfEdge e{};
    e.X0 = x;
    e.Y0 = y;
    e.Fill0 = fill0;
    e.Fill1 = fill1;
    e.Line = line;
    const bool straight = r.UB(1);
    // Edge fields have 2 to 17 bits.
    const int n = static_cast<int>(r.UB(4)) + 2;
    if (straight) {
      double dx = 0, dy = 0;
      // A general-line flag gives both deltas; otherwise one more bit picks a vertical (dy only)
      // or horizontal (dx only) line.
      if (r.UB(1)) {
        dx = r.SB(n);
        dy = r.SB(n);
      } else if (r.UB(1)) {
        dy = r.SB(n);
      } else {
        dx = r.SB(n);
      }
      e.X1 = x + dx;
      e.Y1 = y + dy;
      // Straight edges get a control point at their midpoint, so they can be handled like curves.
      e.Cx = (e.X0 + e.X1) / 2;
      e.Cy = (e.Y0 + e.Y1) / 2;
      e.Curve = false;
    } else {
      // A curve's control point is relative to the pen and its anchor relative to the control
      // point.
      e.Cx = x + r.SB(n);
      e.Cy = y + r.SB(n);
      e.X1 = e.Cx + r.SB(n);
      e.Y1 = e.Cy + r.SB(n);
      e.Curve = true;
    }
    // The pen moves to each edge's end, so the next edge starts there.
    x = e.X1;
    y = e.Y1;
    shape.Edges.push_back(e);
  }
  r.Align();
}

void TReader::DefineShape(TBitReader& r, int version) {
  const uint16_t id = r.U16();
  auto shape = std::make_shared<TSwfShape>();
  shape->Bounds = ReadRect(r);
  // Version 4 adds edge bounds, which are read and dropped, and a flag byte whose winding-rule bit
  // is kept.
  if (version == 4) {
    ReadRect(r);
    r.Align();
    r.UB(5);
    shape->WindingRule = r.UB(1);
    r.UB(2);
  }
  ReadFillArray(r, version, shape->Fills);
  ReadLineArray(r, version, shape->Lines);
  // Indexes start at base 0, so the first table's style 1 is stored as 1.
  ReadRecords(r, version, *shape, 0, 0);
  TSwfCharacter c;
  c.Kind = TSwfCharacter::Shape;
  c.ShapeData = shape;
  AddCharacter(id, std::move(c));
}

// A morph holds paired start and end styles and edges read from one tag; the end edges sit at an
// offset given in the tag.
void TReader::DefineMorph(TBitReader& r, bool v2) {
  const uint16_t id = r.U16();
  auto morph = std::make_shared<TSwfMorph>();
  morph->StartBounds = ReadRect(r);
  morph->EndBounds = ReadRect(r);
  // Version 2 adds both edge bounds and a flag byte, read and dropped.
  if (v2) {
    ReadRect(r);
    ReadRect(r);
    r.U8();
  }
  const uint32_t offset = r.U32();
  // The offset is counted from just after its own field.
  const size_t endEdgesAt = r.Pos() + offset;
  if (offset > r.Left()) Fail("a morph shape's end edges lie past its tag");
  // Each morph fill holds its start and end forms interleaved, always with alpha, sharing one
  // type, spread and bitmap id.
  auto readFill = [&](TSwfFill& a, TSwfFill& b) {
    a.Type = b.Type = r.U8();
    switch (a.Type) {
      case 0x00:
        a.Colour = ReadRGBA(r);
        b.Colour = ReadRGBA(r);
        break;
      case 0x10: case 0x12: case 0x13: {
        a.Matrix = ReadMatrix(r);
        b.Matrix = ReadMatrix(r);
        // One byte packs spread in its top 2 bits, interpolation in the next 2 and the stop count
        // in the low 4.
        const uint8_t head = r.U8();
        a.Spread = b.Spread = static_cast<uint8_t>(head >> 6);
        a.Interpolation = b.Interpolation = static_cast<uint8_t>((head >> 4) & 3);
        const uint32_t stops = head & 0x0F;
        for (uint32_t s = 0; s < stops; ++s) {
          TSwfGradientStop sa, sb;
          sa.Ratio = r.U8();
          sa.Colour = ReadRGBA(r);
          sb.Ratio = r.U8();
          sb.Colour = ReadRGBA(r);
          a.Stops.push_back(sa);
          b.Stops.push_back(sb);
        }
        if (a.Type == 0x13) {
          a.Focal = std::clamp(r.S16() / 256.0, -1.0, 1.0);
          b.Focal = std::clamp(r.S16() / 256.0, -1.0, 1.0);
        }
        break;
      }
      case 0x40: case 0x41: case 0x42: case 0x43:
        a.BitmapId = b.BitmapId = r.U16();
        a.Matrix = ReadMatrix(r);
        b.Matrix = ReadMatrix(r);
        break;
      default:
        Fail("a morph fill style of unknown type");
    }
  };
  uint32_t count = r.U8();
  // Morph style counts extend with 0xFF whatever the version.
  if (count == 0xFF) count = r.U16();
  for (uint32_t i = 0; i < count; ++i) {
    TSwfFill a, b;
    readFill(a, b);
    morph->StartFills.push_back(a);
    morph->EndFills.push_back(b);
  }
  count = r.U8();
  if (count == 0xFF) count = r.U16();
  for (uint32_t i = 0; i < count; ++i) {
    TSwfLine a, b;
    a.Width = r.U16();
    b.Width = r.U16();
    // Version 2 lines use the same flag word as version 4 shape lines; a line with a fill takes
    // its plain colours from the paired fills.
    if (v2) {
      r.UB(2);
      const uint32_t join = r.UB(2);
      const bool hasFill = r.UB(1);
      r.UB(3);
      r.UB(5);
      r.UB(1);
      r.UB(2);
      if (join == 2) r.U16();
      if (hasFill) {
        a.HasFill = b.HasFill = true;
        readFill(a.Fill, b.Fill);
        auto first = [](const TSwfFill& f) {
          return f.Type == 0 ? f.Colour : f.Stops.empty() ? 0xFFu : f.Stops.front().Colour;
        };
        a.Colour = first(a.Fill);
        b.Colour = first(b.Fill);
        morph->StartLines.push_back(a);
        morph->EndLines.push_back(b);
        continue;
      }
    }
    a.Colour = ReadRGBA(r);
    b.Colour = ReadRGBA(r);
    morph->StartLines.push_back(a);
    morph->EndLines.push_back(b);
  }
  // The start edges, then the end edges at their offset.
  TSwfShape start, end;
  // Both edge lists index the same paired tables, read as version 3 so new-styles records extend
  // them.
  start.Fills = morph->StartFills;
  start.Lines = morph->StartLines;
  ReadRecords(r, 3, start, 0, 0);
  // The start edges must end at or before the offset; the gap between is skipped.
  if (r.Pos() > endEdgesAt) Fail("a morph shape's start edges overrun its end edges");
  r.Skip(endEdgesAt - r.Pos());
  end.Fills = morph->EndFills;
  end.Lines = morph->EndLines;
  ReadRecords(r, 3, end, 0, 0);
  // Start and end edges are paired one to one, so their counts must match.
  if (start.Edges.size() != end.Edges.size()) Fail("a morph shape's edge counts differ");
  morph->StartEdges = std::move(start.Edges);
  morph->EndEdges = std::move(end.Edges);
  TSwfCharacter c;
  c.Kind = TSwfCharacter::Morph;
  c.MorphData = morph;
  AddCharacter(id, std::move(c));
}

void TReader::DefineBitsLossless(TBitReader& r, bool alpha) {
  const uint16_t id = r.U16();
  const uint8_t format = r.U8();
  const uint32_t w = r.U16(), h = r.U16();
  // Format 3 is a colour-mapped bitmap of 8-bit indexes, 4 packs 15-bit colours in two bytes, 5
  // has four bytes per pixel.
  if (format != 3 && format != 4 && format != 5) Fail("a lossless bitmap of unknown format");
  // Both the per-bitmap cap and the film budget are checked before anything is inflated.
  if (uint64_t{w} * h > TSwfLimits::kMaxBitmapPixels) Fail("a bitmap too large");
  ChargePixels(uint64_t{w} * h);
  uint32_t tableSize = 0;
  // The table holds 1 to 256 entries.
  if (format == 3) tableSize = r.U8() + 1u;
  const size_t entry = alpha ? 4 : 3;
  size_t rowBytes = format == 3 ? w : format == 4 ? 2 * size_t{w} : 4 * size_t{w};
  // Rows are padded to multiples of four bytes: a 5-pixel colour-mapped row takes 8.
  rowBytes = (rowBytes + 3) & ~size_t{3};
  // The table and all rows must inflate to exactly this size or the bitmap is refused.
  const size_t expected = tableSize * entry + rowBytes * h;
  std::vector<uint8_t> data;
  if (!InflateExact(r.Here(), r.Left(), expected, data)) Fail("a lossless bitmap's data is damaged");
  r.Skip(r.Left());
  auto bmp = std::make_shared<TSwfBitmap>();
  bmp->Width = static_cast<int32_t>(w);
  bmp->Height = static_cast<int32_t>(h);
  bmp->Pixels.resize(size_t{w} * h);
  auto premultiplied = [](uint32_t a, uint32_t red, uint32_t g, uint32_t b) {
    // Stored colours are premultiplied already; a colour above its alpha is clamped.
    return (a << 24) | (std::min(red, a) << 16) | (std::min(g, a) << 8) | std::min(b, a);
  };
  const uint8_t* pix = data.data() + tableSize * entry;
  for (uint32_t y = 0; y < h; ++y) {
    const uint8_t* row = pix + rowBytes * y;
    for (uint32_t x = 0; x < w; ++x) {
      uint32_t out = 0;
      if (format == 3) {
        const uint32_t i = row[x];
        // An index past the table gives a clear pixel.
        if (i >= tableSize) {
          out = 0;
        } else {
          const uint8_t* e = data.data() + i * entry;
          out = alpha ? premultiplied(e[3], e[0], e[1], e[2])
                      : 0xFF000000u | (e[0] << 16) | (e[1] << 8) | e[2];
        }
      } else if (format == 4) {
        // Each 15-bit colour is big-endian, five bits a channel; a channel widens to eight bits by
        // repeating its top bits, so 31 gives 255 and 16 gives 132.
        const uint32_t v = (row[2 * x] << 8) | row[2 * x + 1];
        const uint32_t red = (v >> 10) & 31, g = (v >> 5) & 31, b = v & 31;
        out = 0xFF000000u | (((red << 3) | (red >> 2)) << 16) | (((g << 3) | (g >> 2)) << 8) |
              ((b << 3) | (b >> 2));
      } else {
        // The first byte is alpha, then red, green, blue; without alpha that byte is dropped and
        // the pixel is opaque.
        const uint8_t* p = row + 4 * x;
        out = alpha ? premultiplied(p[0], p[1], p[2], p[3])
                    : 0xFF000000u | (p[1] << 16) | (p[2] << 8) | p[3];
      }
      bmp->Pixels[size_t{y} * w + x] = out;
    }
  }
  TSwfCharacter c;
  c.Kind = TSwfCharacter::Bitmap;
  c.BitmapData = bmp;
  AddCharacter(id, std::move(c));
}

struct TJpegError {
  // mgr must stay the first member so the error manager pointer libjpeg holds can be cast back to
  // this struct.
  jpeg_error_mgr mgr;
  jmp_buf jump;
};

void JpegErrorExit(j_common_ptr cinfo) {
  // Returns to the setjmp in DecodeJpeg instead of letting libjpeg exit.
  longjmp(reinterpret_cast<TJpegError*>(cinfo->err)->jump, 1);
}
void JpegQuiet(j_common_ptr, int) {}
void JpegNoOutput(j_common_ptr) {}

// Decodes into opaque ARGB words; false for a damaged or oversized picture.
bool DecodeJpeg(const std::vector<uint8_t>& data, TSwfBitmap& out, uint64_t most) {
  jpeg_decompress_struct cinfo{};
  TJpegError err{};
  cinfo.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = JpegErrorExit;
  err.mgr.emit_message = JpegQuiet;
  err.mgr.output_message = JpegNoOutput;
  // Every libjpeg error comes back here and frees the decompressor.
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, data.data(), static_cast<unsigned long>(data.size()));
  if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  // A picture far larger than its data could hold is refused before its rows are made.
  const uint64_t pixels = uint64_t{cinfo.image_width} * cinfo.image_height;
  // Besides the caller's limit, the pixel count may be at most 1024 per byte of data plus 65536:
  // 100 bytes allow 167936 pixels.
  if (pixels > most || pixels > uint64_t{data.size()} * 1024 + 65536) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  // Bytes come out as B, G, R, A, which a little-endian 32-bit word reads as 0xAARRGGBB.
  cinfo.out_color_space = JCS_EXT_BGRA;
  jpeg_start_decompress(&cinfo);
  out.Width = static_cast<int32_t>(cinfo.output_width);
  out.Height = static_cast<int32_t>(cinfo.output_height);
  out.Pixels.assign(size_t(out.Width) * out.Height, 0xFF000000u);
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = reinterpret_cast<JSAMPROW>(&out.Pixels[size_t(cinfo.output_scanline) * out.Width]);
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  // Forces every alpha byte opaque whatever the decoder wrote into the fourth byte.
  for (uint32_t& p : out.Pixels) p |= 0xFF000000u;
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return true;
}

// The JPEG stream of a tag: older writers put an extra end and start marker in front, and
// tables may come from their own tag.
std::vector<uint8_t> JoinJpeg(const std::vector<uint8_t>& tables, const uint8_t* data,
                              size_t size) {
  // Drops the leading end-then-start marker pair some writers add, keeping the rest.
  auto strip = [](const uint8_t* p, size_t n, std::vector<uint8_t>& out) {
    size_t i = 0;
    if (n >= 4 && p[0] == 0xFF && p[1] == 0xD9 && p[2] == 0xFF && p[3] == 0xD8) i = 4;
    out.insert(out.end(), p + i, p + n);
  };
  std::vector<uint8_t> out;
  if (!tables.empty()) {
    strip(tables.data(), tables.size(), out);
    // The tables end with an end marker and the picture starts with a start marker.
    if (out.size() >= 2 && out[out.size() - 2] == 0xFF && out.back() == 0xD9) out.resize(out.size() - 2);
    std::vector<uint8_t> pic;
    strip(data, size, pic);
    // The picture's own start marker is dropped after the tables, since they already began the
    // stream; with no table bytes left it is kept.
    size_t skip = (pic.size() >= 2 && pic[0] == 0xFF && pic[1] == 0xD8) ? 2 : 0;
    if (out.empty()) skip = 0;
    out.insert(out.end(), pic.begin() + static_cast<ptrdiff_t>(skip), pic.end());
    return out;
  }
  strip(data, size, out);
  // A picture in the middle of the stream behind a second start (some writers): kept whole.
  return out;
}

void TReader::DefineJpeg(uint16_t id, const uint8_t* data, size_t size, const uint8_t* alpha,
                         size_t alphaSize) {
  auto bmp = std::make_shared<TSwfBitmap>();
  // What the film's pixel budget still allows; 0 once it is spent.
  const uint64_t room = maxPixels_ - std::min<uint64_t>(pixels_, maxPixels_);
  const uint64_t most = std::min<uint64_t>(TSwfLimits::kMaxBitmapPixels, room);
  const TSwfPictureKind kind = SwfPictureKind(data, size);
  if (kind == TSwfPictureKind::Png) {
    // PNG and GIF pictures carry their own transparency: an alpha plane is not theirs.
    if (!DecodeSwfPng(data, size, most, *bmp)) Fail("a PNG picture cannot be decoded or is too large");
    alpha = nullptr;
  } else if (kind == TSwfPictureKind::Gif) {
    if (!DecodeSwfGif(data, size, most, *bmp)) Fail("a GIF picture cannot be decoded or is too large");
    alpha = nullptr;
  } else if (!DecodeJpeg(JoinJpeg(alpha || size == 0 ? std::vector<uint8_t>{} : jpegTables_, data, size), *bmp, most) &&
             !DecodeJpeg(JoinJpeg({}, data, size), *bmp, most)) {
    Fail("a JPEG picture cannot be decoded");
  }
  // The decoded size is charged even when it came in under the remaining room, keeping the running
  // total exact.
  ChargePixels(uint64_t(bmp->Width) * uint64_t(bmp->Height));
  if (alpha && alphaSize > 0) {
    std::vector<uint8_t> a;
    // The alpha plane must inflate to one byte per pixel exactly.
    if (!InflateExact(alpha, alphaSize, size_t(bmp->Width) * bmp->Height, a))
      Fail("a JPEG picture's alpha is damaged");
    // The picture's colours were stored multiplied by its alpha already: only clamped here.
    for (size_t i = 0; i < a.size(); ++i) {
      const uint32_t p = bmp->Pixels[i], al = a[i];
      // Colour channels above the alpha are clamped to it, so each word stays a valid
      // premultiplied colour.
      auto ch = [&](int shift) { return std::min((p >> shift) & 0xFF, al); };
      bmp->Pixels[i] = (al << 24) | (ch(16) << 16) | (ch(8) << 8) | ch(0);
    }
  }
  TSwfCharacter c;
  c.Kind = TSwfCharacter::Bitmap;
  c.BitmapData = bmp;
  AddCharacter(id, std::move(c));
}

// Glyph shapes have no styles of their own: fill 1 is the text colour.
void TReader::DefineFont(TBitReader& r) {
  // Offsets are counted from the start of the offset table, and the first offset divided by 2 is
  // the glyph count: a first offset of 6 means 3 glyphs.
  const uint16_t id = r.U16();
  const size_t tableStart = r.Pos();
  const size_t total = r.Left();
  if (total < 2) Fail("a font without glyphs");
  const uint16_t first = r.U16();
  const size_t count = first / 2;
  if (first % 2 || first > total) Fail("a font's offset table is damaged");
  std::vector<uint32_t> offsets{first};
  for (size_t i = 1; i < count; ++i) offsets.push_back(r.U16());
  auto font = std::make_shared<TSwfFont>();
  for (size_t i = 0; i < count; ++i) {
    const uint32_t from = offsets[i];
    const uint32_t to = i + 1 < count ? offsets[i + 1] : static_cast<uint32_t>(total);
    if (from > to || to > total) Fail("a glyph lies outside its font");
    // Points back to the table's start, then to the glyph's offset; each glyph gets its own
    // reader, limited to its bytes.
    TBitReader g(r.Here() - (r.Pos() - tableStart) + from, to - from);
    TSwfShape shape;
    // One placeholder fill lets the glyph records' fill index 1 pass the range check.
    shape.Fills.push_back(TSwfFill{});
    ReadRecords(g, 1, shape, 0, 0);
    font->Glyphs.push_back(std::move(shape));
  }
  // The glyph readers consumed the data; the outer reader is moved to the end.
  r.Skip(r.Left());
  TSwfCharacter c;
  c.Kind = TSwfCharacter::Font;
  c.FontData = font;
  AddCharacter(id, std::move(c));
}

void TReader::DefineFont2(TBitReader& r, bool v3) {
  const uint16_t id = r.U16();
  const uint8_t flags = r.U8();
  // Bits select a layout block, 32-bit glyph offsets and 16-bit codes; italic and bold are the low
  // two bits.
  const bool hasLayout = flags & 0x80, wideOffsets = flags & 0x08, wideCodes = flags & 0x04;
  auto font = std::make_shared<TSwfFont>();
  font->Italic = flags & 0x02;
  font->Bold = flags & 0x01;
  // DefineFont3 glyphs are in a 20480-unit em square, the others in 1024.
  font->EmSquare = v3 ? 20480 : 1024;
  r.U8();  // language
  {
    const uint8_t len = r.U8();
    // The name is taken whole with Bytes, so a length past the tag fails the font; trailing zero
    // bytes are trimmed.
    const std::vector<uint8_t> name = r.Bytes(len);
    font->Name.assign(name.begin(), name.end());
    while (!font->Name.empty() && font->Name.back() == '\0') font->Name.pop_back();
  }
  const uint16_t count = r.U16();
  const uint8_t* base = r.Here();
  const size_t total = r.Left();
  std::vector<uint32_t> offsets;
  // A font without glyphs (a device font) is read no further: its name is what counts.
  if (count > 0)
    for (uint32_t i = 0; i <= count; ++i) offsets.push_back(wideOffsets ? r.U32() : r.U16());
  // There are count + 1 offsets, from the start of the offset table; the last is where the code
  // table begins, and every glyph must end before it.
  if (count > 0) {
    const uint32_t codeTable = offsets.back();
    if (codeTable > total) Fail("a font's code table lies outside it");
    for (uint32_t i = 0; i < count; ++i) {
      const uint32_t from = offsets[i], to = offsets[i + 1];
      if (from > to || to > codeTable) Fail("a glyph lies outside its font");
      TBitReader g(base + from, to - from);
      TSwfShape shape;
      shape.Fills.push_back(TSwfFill{});
      ReadRecords(g, 1, shape, 0, 0);
      font->Glyphs.push_back(std::move(shape));
    }
  }
  if (!offsets.empty()) {
    // The reader stands after the offsets; the code table follows the glyphs.
    TBitReader rest(base + offsets.back(), total - offsets.back());
    for (uint32_t i = 0; i < count; ++i) font->Codes.push_back(wideCodes ? rest.U16() : rest.U8());
    // Layout is read only when flagged and bytes remain; per-glyph bounds are read and dropped.
    if (hasLayout && rest.Left() > 0) {
      font->HasLayout = true;
      font->Ascent = rest.U16();
      font->Descent = rest.U16();
      font->Leading = rest.S16();
      for (uint32_t i = 0; i < count; ++i) font->Advances.push_back(rest.S16());
      for (uint32_t i = 0; i < count; ++i) ReadRect(rest);
      const uint16_t kerns = rest.U16();
      for (uint32_t i = 0; i < kerns; ++i) {
        const uint32_t a = wideCodes ? rest.U16() : rest.U8();
        const uint32_t b = wideCodes ? rest.U16() : rest.U8();
        // The key packs the first code into the upper 16 bits; a repeated pair keeps its last
        // value.
        font->Kerning[(a << 16) | b] = rest.S16();
      }
    }
  }
  // emplace keeps the first glyph for a code that appears twice.
  for (uint32_t i = 0; i < font->Codes.size(); ++i) font->IndexOf.emplace(font->Codes[i], i);
  TSwfCharacter c;
  c.Kind = TSwfCharacter::Font;
  c.FontData = font;
  AddCharacter(id, std::move(c));
}

TSwfFont* TReader::FontFor(uint16_t id) {
  auto it = m_.Characters.find(id);
  if (it == m_.Characters.end() || it->second.Kind != TSwfCharacter::Font) return nullptr;
  return it->second.FontData.get();
}

// The codes and name of a first-version font's glyphs (device text uses them too).
void TReader::DefineFontInfo(TBitReader& r, bool v2) {
  // Its fields are read before the font is checked; an id that is not a font changes nothing.
  TSwfFont* font = FontFor(r.U16());
  const uint8_t len = r.U8();
  const std::vector<uint8_t> name = r.Bytes(len);
  const uint8_t flags = r.U8();
  if (v2) r.U8();  // language
  if (!font) return;
  font->Name.assign(name.begin(), name.end());
  while (!font->Name.empty() && font->Name.back() == '\0') font->Name.pop_back();
  font->Italic = flags & 0x04;
  font->Bold = flags & 0x02;
  // Version 2 always has 16-bit codes; the first version uses them only when its flag is set.
  const bool wide = v2 || (flags & 0x01);
  font->Codes.clear();
  font->IndexOf.clear();
  // One code per glyph, stopping early when the tag runs out; earlier codes are replaced, not
  // merged.
  for (size_t i = 0; i < font->Glyphs.size() && r.Left() >= (wide ? 2u : 1u); ++i)
    font->Codes.push_back(wide ? r.U16() : r.U8());
  for (uint32_t i = 0; i < font->Codes.size(); ++i) font->IndexOf.emplace(font->Codes[i], i);
}

void TReader::DefineEditText(TBitReader& r) {
  const uint16_t id = r.U16();
  auto t = std::make_shared<TSwfEditText>();
  t->Bounds = ReadRect(r);
  // Two flag bytes decide which optional fields follow, in a fixed order: font id, font class,
  // height, colour, max length, layout.
  const uint8_t f1 = r.U8(), f2 = r.U8();
  const bool hasText = f1 & 0x80;
  t->WordWrap = f1 & 0x40;
  t->Multiline = f1 & 0x20;
  t->Password = f1 & 0x10;
  t->ReadOnly = f1 & 0x08;
  t->HasColour = f1 & 0x04;
  const bool hasMaxLength = f1 & 0x02;
  t->HasFont = f1 & 0x01;
  const bool hasFontClass = f2 & 0x80;
  t->AutoSize = f2 & 0x40;
  const bool hasLayout = f2 & 0x20;
  t->NoSelect = f2 & 0x10;
  t->Border = f2 & 0x08;
  t->Html = f2 & 0x02;
  t->UseOutlines = f2 & 0x01;
  if (t->HasFont) t->FontId = r.U16();
  // A font class name is read and dropped.
  if (hasFontClass) r.String();
  if (t->HasFont) t->Height = r.U16();
  if (t->HasColour) t->Colour = ReadRGBA(r);
  if (hasMaxLength) t->MaxLength = r.U16();
  if (hasLayout) {
    t->Align = r.U8();
    t->LeftMargin = r.U16();
    t->RightMargin = r.U16();
    // The indent field is signed 16-bit, widened into the 32-bit member.
    t->Indent = static_cast<int16_t>(r.U16());
    t->Leading = r.S16();
  }
  // The variable name is always present; the initial text only when flagged.
  t->Variable = r.String();
  if (hasText) t->Text = r.String();
  TSwfCharacter c;
  c.Kind = TSwfCharacter::EditText;
  c.EditTextData = t;
  AddCharacter(id, std::move(c));
}

void TReader::DefineButtonSound(TBitReader& r) {
  // The tag is read in full even when its id is not a button, so nothing else depends on the order
  // of tags.
  auto it = m_.Characters.find(r.U16());
  TSwfButton* button = it != m_.Characters.end() && it->second.Kind == TSwfCharacter::Button
                           ? it->second.ButtonData.get() : nullptr;
  for (int i = 0; i < 4; ++i) {
    const uint16_t sound = r.U16();
    TSwfSoundInfo info;
    // A slot with sound 0 has no sound info after it and keeps default playing options.
    if (sound != 0) {
      ReadSoundInfo(r, info);
    }
    if (button) {
      button->Sounds[i] = sound;
      button->SoundInfo[i] = std::move(info);
    }
  }
}

void TReader::DefineButtonCxform(TBitReader& r) {
  auto it = m_.Characters.find(r.U16());
  // The transform is read before the button check, as for the sounds; it has no alpha.
  const TSwfCxform cx = ReadCxform(r, false);
  if (it != m_.Characters.end() && it->second.Kind == TSwfCharacter::Button) {
    it->second.ButtonData->HasCxform = true;
    it->second.ButtonData->Cxform = cx;
  }
}

void TReader::DefineText(TBitReader& r, bool alpha) {
  const uint16_t id = r.U16();
  auto text = std::make_shared<TSwfText>();
  text->Bounds = ReadRect(r);
  text->Matrix = ReadMatrix(r);
  // Glyph indexes and advances are bit fields of these widths, at most 32 bits.
  const int glyphBits = r.U8(), advanceBits = r.U8();
  if (glyphBits > 32 || advanceBits > 32) Fail("a text's glyph fields are too wide");
  TSwfGlyphRun state;
  for (;;) {
    const uint8_t flags = r.U8();
    if (flags == 0) break;
    if (!(flags & 0x80)) Fail("a text record of unknown type");
    // Each record inherits font, colour, height and position from the one before, and starts with
    // no glyphs.
    TSwfGlyphRun run = state;
    run.Glyphs.clear();
    if (flags & 0x08) run.FontId = r.U16();
    if (flags & 0x04) run.Colour = ReadColour(r, alpha);
    if (flags & 0x01) run.X = r.S16();
    if (flags & 0x02) run.Y = r.S16();
    // Height is given only together with the font id.
    if (flags & 0x08) run.Height = r.U16();
    const uint8_t count = r.U8();
    double x = run.X;
    for (uint32_t i = 0; i < count; ++i) {
      const uint32_t index = r.UB(glyphBits);
      const int32_t advance = r.SB(advanceBits);
      run.Glyphs.emplace_back(index, advance);
      // The pen position is summed so a run without its own X starts after the last: X 100 with
      // advances 50 and 60 lets the next start at 210.
      x += advance;
    }
    r.Align();
    text->Runs.push_back(run);
    state = run;
    state.X = x;
  }
  TSwfCharacter c;
  c.Kind = TSwfCharacter::Text;
  c.TextData = text;
  AddCharacter(id, std::move(c));
}

// Copies action records through the end action; only records whose code is 0x80 or above carry a
// 16-bit length, which is skipped.
std::vector<uint8_t> ReadActionList(TBitReader& r) {
  // Action records up to and including the end action; lengths are checked here once.
  const size_t start = r.Pos();
  const uint8_t* base = r.Here();
  for (;;) {
    const uint8_t code = r.U8();
    if (code == 0) break;
    // A length past the tag stops at its end; the next code then reads as 0 from the zero padding,
    // ending the list there.
    if (code >= 0x80) r.Skip(r.U16());
  }
  return std::vector<uint8_t>(base, base + (r.Pos() - start));
}

void TReader::DefineButton(TBitReader& r, bool v2) {
  const uint16_t id = r.U16();
  auto button = std::make_shared<TSwfButton>();
  uint16_t actionOffset = 0;
  size_t offsetBase = 0;
  if (v2) {
    button->TrackAsMenu = r.U8() & 1;
    // The action offset counts from the position of the offset field itself.
    offsetBase = r.Pos();
    actionOffset = r.U16();
  }
  for (;;) {
    const uint8_t flags = r.U8();
    if (flags == 0) break;
    TSwfButtonRecord rec;
    // The low four bits are the states the record shows in.
    rec.States = flags & 0x0F;
    rec.CharacterId = r.U16();
    rec.Depth = r.U16();
    rec.Matrix = ReadMatrix(r);
    // Version 2 records carry a colour transform with alpha, then filters and a blend mode when
    // their flags are set.
    if (v2) rec.Cxform = ReadCxform(r, true);
    if (v2 && (flags & 0x10)) ReadFilters(r, rec.Filters);
    if (v2 && (flags & 0x20)) rec.BlendMode = r.U8();
    button->Records.push_back(rec);
  }
  if (!v2) {
    TSwfButtonAction a;
    // A first-version button has one action list, run on release over the button.
    a.Conditions = 0x0800;  // released over the button
    a.Actions = ReadActionList(r);
    button->Actions.push_back(std::move(a));
  } else if (actionOffset != 0) {
    // Bytes between the records and the actions are skipped; actions that start before the records
    // end are refused.
    if (offsetBase + actionOffset != r.Pos()) {
      if (offsetBase + actionOffset < r.Pos()) Fail("a button's actions overlap its records");
      r.Skip(offsetBase + actionOffset - r.Pos());
    }
    for (;;) {
      const size_t at = r.Pos();
      // Each record's size covers its 4-byte head of size and condition bytes plus its actions; 0
      // marks the last record, whose actions run to the tag's end.
      const uint16_t size = r.U16();
      TSwfButtonAction a;
      const uint8_t b0 = r.U8(), b1 = r.U8();
      a.Conditions = static_cast<uint16_t>((b0 << 8) | b1);
      if (size != 0) {
        // A size past the bytes left, or too small to hold the head, fails the button.
        if (size < 4 || size > r.Left() + 4) Fail("a button action's size is wrong");
        // A reader of exactly the record's actions keeps its list from running into the next
        // record.
        TBitReader part(r.Here(), size - 4);
        a.Actions = ReadActionList(part);
        r.Skip(size - 4);
      } else {
        a.Actions = ReadActionList(r);
      }
      button->Actions.push_back(std::move(a));
      (void)at;
      if (size == 0) break;
    }
  }
  TSwfCharacter c;
  c.Kind = TSwfCharacter::Button;
  c.ButtonData = button;
  AddCharacter(id, std::move(c));
}

void TReader::ReadClipActions(TBitReader& r, std::vector<TSwfClipAction>& out) {
  const bool wide = m_.Version >= 6;
  // A reserved word and the union of all events are read and dropped; from version 6 event fields
  // are 32 bits wide.
  r.U16();
  if (wide) r.U32(); else r.U16();
  for (;;) {
    // An event word of 0 ends the list.
    const uint32_t events = wide ? r.U32() : r.U16();
    if (events == 0) break;
    const uint32_t size = r.U32();
    if (size > r.Left()) Fail("a clip event's actions run past the tag");
    TSwfClipAction a;
    a.Events = events;
    TBitReader part(r.Here(), size);
    // A key-press event starts its actions with the key's code.
    if ((events & 0x20000) && part.Left() > 0) a.Key = part.U8();
    a.Actions = ReadActionList(part);
    // The outer reader skips the whole declared size, whatever the list read.
    r.Skip(size);
    out.push_back(std::move(a));
  }
}

void TReader::Place(TBitReader& r, int version, TSwfFrame& frame) {
  TSwfControl p;
  p.Kind = TSwfControl::Place;
  // PlaceObject always places a character with a matrix; a colour transform without alpha follows
  // only when bytes remain.
  if (version == 1) {
    p.HasCharacter = true;
    p.CharacterId = r.U16();
    p.Depth = r.U16();
    p.HasMatrix = true;
    p.Matrix = ReadMatrix(r);
    if (r.Left() > 0) {
      p.HasCxform = true;
      p.Cxform = ReadCxform(r, false);
    }
    frame.Controls.push_back(std::move(p));
    return;
  }
  const uint8_t flags = r.U8();
  uint8_t flags2 = 0;
  if (version == 3) flags2 = r.U8();
  p.Depth = r.U16();
  // PlaceObject3 may carry a class name before the character id; it is read and dropped.
  if (version == 3 && ((flags2 & 0x08) || ((flags2 & 0x10) && (flags & 0x02)))) r.String();
  p.Move = flags & 0x01;
  p.HasCharacter = flags & 0x02;
  if (p.HasCharacter) p.CharacterId = r.U16();
  p.HasMatrix = flags & 0x04;
  if (p.HasMatrix) p.Matrix = ReadMatrix(r);
  p.HasCxform = flags & 0x08;
  if (p.HasCxform) p.Cxform = ReadCxform(r, true);
  p.HasRatio = flags & 0x10;
  if (p.HasRatio) p.Ratio = r.U16();
  p.HasName = flags & 0x20;
  if (p.HasName) p.Name = r.String();
  p.HasClipDepth = flags & 0x40;
  if (p.HasClipDepth) p.ClipDepth = r.U16();
  // Filters, blend mode and bitmap caching come before the clip events.
  if (version == 3) {
    p.HasFilters = flags2 & 0x01;
    if (p.HasFilters) ReadFilters(r, p.Filters);
    p.HasBlendMode = flags2 & 0x02;
    if (p.HasBlendMode) p.BlendMode = r.U8();
    p.HasCacheAsBitmap = flags2 & 0x04;
    if (p.HasCacheAsBitmap) p.CacheAsBitmap = r.U8() != 0;
  }
  // Clip actions are read only if flagged and bytes remain.
  if ((flags & 0x80) && r.Left() > 0) ReadClipActions(r, p.ClipActions);
  frame.Controls.push_back(std::move(p));
}

void TReader::Tag(uint16_t code, TBitReader& r, TSwfTimeline& timeline, TSwfFrame& frame,
                  int depth) {
  switch (code) {
    case 2: DefineShape(r, 1); break;
    case 22: DefineShape(r, 2); break;
    case 32: DefineShape(r, 3); break;
    case 83: DefineShape(r, 4); break;
    case 46: DefineMorph(r, false); break;
    case 84: DefineMorph(r, true); break;
    case 4: Place(r, 1, frame); break;
    case 26: Place(r, 2, frame); break;
    case 70: Place(r, 3, frame); break;
    // RemoveObject's character id is read and dropped; only the depth is kept, as RemoveObject2
    // gives it.
    case 5: {
      TSwfControl c;
      c.Kind = TSwfControl::Remove;
      r.U16();
      c.Depth = r.U16();
      frame.Controls.push_back(std::move(c));
      break;
    }
    case 28: {
      TSwfControl c;
      c.Kind = TSwfControl::Remove;
      c.Depth = r.U16();
      frame.Controls.push_back(std::move(c));
      break;
    }
    case 9:
      // Background colour and file attributes count only in the root timeline.
      if (depth == 0) m_.Background = ReadRGB(r);
      break;
    case 69:  // FileAttributes
      if (depth == 0 && r.Left() > 0) {
        const uint8_t flags = r.U8();
        // An ActionScript 3 film is refused outright.
        if (flags & 0x08) Fail("an ActionScript 3 film (this player runs ActionScript 1 and 2)");
        m_.UseNetwork = (flags & 0x01) != 0;
      }
      break;
    case 43:
      frame.Label = r.String();
      break;
    case 56: {
      const uint16_t count = r.U16();
      for (uint16_t i = 0; i < count && r.Left() > 0; ++i) {
        const uint16_t id = r.U16();
        const std::string name = r.String();
        // A later export of a name replaces the id; its frame is the root frame being built, and
        // only the first export of a name records one.
        m_.Exports[name] = id;
        if (depth == 0 && !m_.ExportFrames.count(name))
          m_.ExportFrames[name] = static_cast<uint32_t>(timeline.Frames.size());
      }
      break;
    }
    case 57:
    case 71: {
      // Imports are read only from the root; tag 71 has two extra bytes after the URL, read and
      // dropped.
      if (depth != 0) break;
      TSwfImport imp;
      imp.Url = r.String();
      if (code == 71) {
        r.U8();
        r.U8();
      }
      const uint16_t count = r.U16();
      for (uint16_t i = 0; i < count && r.Left() > 0; ++i) {
        const uint16_t id = r.U16();
        imp.Names.emplace_back(id, r.String());
      }
      // Beyond 256 imports the tag's names are dropped, with no import and no control.
      if (m_.Imports.size() >= 256) break;
      // The imported film's initialising actions run where the tag stands.
      TSwfControl c;
      c.Kind = TSwfControl::Actions;
      c.InitActions = true;
      // The control points at the import by its position in Imports, the entry pushed just after.
      c.ImportIndex = static_cast<int32_t>(m_.Imports.size());
      frame.Controls.push_back(std::move(c));
      m_.Imports.push_back(std::move(imp));
      break;
    }
    case 12: {
      TSwfControl c;
      c.Kind = TSwfControl::Actions;
      c.Data = ReadActionList(r);
      frame.Controls.push_back(std::move(c));
      break;
    }
    case 59: {
      TSwfControl c;
      c.Kind = TSwfControl::Actions;
      c.InitActions = true;
      // The sprite these init actions belong to comes first, then the action list.
      c.CharacterId = r.U16();
      c.Data = ReadActionList(r);
      frame.Controls.push_back(std::move(c));
      break;
    }
    case 6: {
      // DefineBits uses the film's shared tables from its JPEGTables tag.
      const uint16_t id = r.U16();
      DefineJpeg(id, r.Here(), r.Left(), nullptr, 0);
      r.Skip(r.Left());
      break;
    }
    case 8:
      // A later JPEGTables tag replaces the tables for DefineBits tags after it.
      jpegTables_ = r.Rest();
      break;
    case 21: {
      const uint16_t id = r.U16();
      std::vector<uint8_t> none;
      // Swapping the tables out makes this picture decode without them; the second swap restores
      // them.
      std::swap(none, jpegTables_);
      DefineJpeg(id, r.Here(), r.Left(), nullptr, 0);
      std::swap(none, jpegTables_);
      r.Skip(r.Left());
      break;
    }
    case 35: {
      const uint16_t id = r.U16();
      // The JPEG data runs up to the alpha offset; the alpha plane is what follows.
      const uint32_t alphaAt = r.U32();
      if (alphaAt > r.Left()) Fail("a JPEG picture's alpha lies past its tag");
      DefineJpeg(id, r.Here(), alphaAt, r.Here() + alphaAt, r.Left() - alphaAt);
      r.Skip(r.Left());
      break;
    }
    case 20: DefineBitsLossless(r, false); break;
    case 36: DefineBitsLossless(r, true); break;
    case 10: DefineFont(r); break;
    case 48: DefineFont2(r, false); break;
    case 75: DefineFont2(r, true); break;
    case 13: DefineFontInfo(r, false); break;
    case 62: DefineFontInfo(r, true); break;
    case 73:  // alignment zones: hints for small sizes, not used
      break;
    case 88:  // the font's full name and copyright: fields go by the name the font gives
      break;
    case 37: DefineEditText(r); break;
    case 60: {
      // A video's place on the stage: its frames are not decoded, the object is there for scripts.
      TSwfCharacter video;
      video.Kind = TSwfCharacter::Video;
      AddCharacter(r.U16(), std::move(video));
      r.Skip(r.Left());
      break;
    }
    case 17: DefineButtonSound(r); break;
    case 23: DefineButtonCxform(r); break;
    case 78: {
      // The grid applies only to a sprite or button already defined; otherwise it is read and
      // dropped.
      const uint16_t cid = r.U16();
      const TSwfRect grid = ReadRect(r);
      auto it = m_.Characters.find(cid);
      if (it != m_.Characters.end() &&
          (it->second.Kind == TSwfCharacter::Sprite || it->second.Kind == TSwfCharacter::Button)) {
        it->second.HasGrid = true;
        it->second.Grid = grid;
      }
      break;
    }
    case 90: {
      const uint16_t id = r.U16();
      const uint32_t alphaAt = r.U32();
      r.U16();  // deblocking: not applied
      if (alphaAt > r.Left()) Fail("a JPEG picture's alpha lies past its tag");
      DefineJpeg(id, r.Here(), alphaAt, r.Here() + alphaAt, r.Left() - alphaAt);
      r.Skip(r.Left());
      break;
    }
    case 11: DefineText(r, false); break;
    case 33: DefineText(r, true); break;
    case 7: DefineButton(r, false); break;
    case 34: DefineButton(r, true); break;
    case 39: {
      // Each sprite reads its tags by recursion, so nesting is bounded.
      if (depth + 1 >= TSwfLimits::kMaxSpriteNesting) Fail("sprites nested too deeply");
      const uint16_t id = r.U16();
      auto sprite = std::make_shared<TSwfTimeline>();
      sprite->DeclaredFrames = r.U16();
      // The sprite's tags get their own reader over the rest of the tag, so they stay within it.
      TBitReader inner(r.Here(), r.Left());
      ReadTags(inner, *sprite, depth + 1);
      r.Skip(r.Left());
      TSwfCharacter c;
      c.Kind = TSwfCharacter::Sprite;
      c.SpriteData = sprite;
      AddCharacter(id, std::move(c));
      break;
    }
    case 14: {
      const uint16_t id = r.U16();
      auto sound = std::make_shared<TSwfSound>();
      r.Align();
      // Format, rate, sample size and channel flags share one byte, high bits first.
      sound->Format = static_cast<uint8_t>(r.UB(4));
      sound->Rate = static_cast<uint8_t>(r.UB(2));
      sound->Bits16 = r.UB(1);
      sound->Stereo = r.UB(1);
      sound->SampleCount = r.U32();
      // Charged before the data is copied, so an over-budget sound fails before it is stored.
      ChargeSound(r.Left());
      sound->Data = r.Rest();
      TSwfCharacter c;
      c.Kind = TSwfCharacter::Sound;
      c.SoundData = sound;
      AddCharacter(id, std::move(c));
      break;
    }
    case 15: {
      TSwfControl c;
      c.Kind = TSwfControl::StartSound;
      c.CharacterId = r.U16();
      TSwfSoundInfo& info = c.Sound;
      ReadSoundInfo(r, info);
      frame.Controls.push_back(std::move(c));
      break;
    }
    case 18: case 45: {
      // The first byte (playback settings) is read and dropped.
      r.U8();
      r.Align();
      timeline.StreamFormat = static_cast<uint8_t>(r.UB(4));
      timeline.StreamRate = static_cast<uint8_t>(r.UB(2));
      timeline.StreamBits16 = r.UB(1);
      timeline.StreamStereo = r.UB(1);
      timeline.StreamSamplesPerBlock = r.U16();
      timeline.StreamLatencySeek = 0;
      // Only format 2 (MP3) has a latency seek, and only when two bytes remain; otherwise it stays
      // 0.
      if (timeline.StreamFormat == 2 && r.Left() >= 2) timeline.StreamLatencySeek = r.S16();
      timeline.HasStream = true;
      break;
    }
    case 19: {
      TSwfControl c;
      c.Kind = TSwfControl::StreamBlock;
      ChargeSound(r.Left());
      c.Data = r.Rest();
      frame.Controls.push_back(std::move(c));
      break;
    }
    default:
      // Unknown tags are counted and passed over; ReadTags skips their bytes.
      ++m_.SkippedTags;
      break;
  }
}

// Collects controls into a frame until each ShowFrame closes it; ends at the end tag, at the
// file's end for sprites, or after a tag cut short.
void TReader::ReadTags(TBitReader& file, TSwfTimeline& timeline, int depth) {
  TSwfFrame frame;
  for (;;) {
    // A sprite's tags may stop without their end tag, as Flash allows: its frames end there.
    if (depth > 0 && file.Left() < 2) {
      timeline.Loops = false;
      break;
    }
    // The root must reach an end tag; running out of bytes fails the film.
    if (file.Left() == 0) Fail("the tags end without an end tag");
    const uint16_t head = file.U16();
    // The head's top 10 bits are the code and the low 6 the length; a length of 0x3F means a
    // 32-bit length follows: head 0x0040 is a ShowFrame of length 0.
    const uint16_t code = head >> 6;
    uint32_t length = head & 0x3F;
    if (length == 0x3F) length = file.U32();
    // A tag running past the end of the file is read with what is there, and ends the tags.
    const bool last = length > file.Left();
    if (last) length = static_cast<uint32_t>(file.Left());
    if (code == 0) {
      file.Skip(length);
      break;
    }
    TBitReader r(file.Here(), length);
    // ShowFrame closes the frame being built; the frame count is capped.
    if (code == 1) {
      if (timeline.Frames.size() >= TSwfLimits::kMaxFrames) Fail("too many frames");
      timeline.Frames.push_back(std::move(frame));
      frame = TSwfFrame{};
    } else if (depth > 0 && (code == 2 || code == 22 || code == 32 || code == 83 ||
                             code == 46 || code == 84 || code == 6 || code == 21 ||
                             code == 35 || code == 20 || code == 36 || code == 10 ||
                             code == 48 || code == 11 || code == 33 || code == 7 ||
                             code == 34 || code == 14 || code == 8 || code == 75 ||
                             code == 13 || code == 62 || code == 73 || code == 88 ||
                             code == 37 || code == 17 || code == 23 || code == 78 ||
                             code == 90)) {
      // Definitions belong to the film, not to a sprite: passed over as the format says.
      ++m_.SkippedTags;
    } else {
      // Only new controls are counted toward the film-wide budget.
      const size_t before = frame.Controls.size();
      Tag(code, r, timeline, frame, depth);
      controls_ += frame.Controls.size() - std::min(before, frame.Controls.size());
      if (controls_ > TSwfLimits::kMaxFilmControls) Fail("the film's timelines exceed the player's budget");
    }
    // The outer reader always moves past the whole tag, however much of it Tag read.
    file.Skip(length);
    if (last) {
      if (depth > 0) timeline.Loops = false;
      break;
    }
  }
  // A frame with neither controls nor a label after the last ShowFrame is dropped.
  if (frame.Controls.empty() && frame.Label.empty()) return;
  if (depth > 0) {
    // A sprite's tags after its last shown frame make one more frame, which it plays once.
    if (timeline.Frames.size() >= TSwfLimits::kMaxFrames) Fail("too many frames");
    // That extra frame is shown once, so a sprite that already had frames no longer loops.
    if (!timeline.Frames.empty()) timeline.Loops = false;
    timeline.Frames.push_back(std::move(frame));
  } else {
    // The film's own still take effect in its last frame.
    if (timeline.Frames.empty())
      timeline.Frames.push_back(std::move(frame));
    else {
      // In the root, trailing controls join the last frame instead of making a frame of their own.
      auto& last = timeline.Frames.back().Controls;
      for (auto& c : frame.Controls) last.push_back(std::move(c));
    }
  }
}

}  // namespace

bool ReadSwf(const uint8_t* data, size_t size, TSwfMovie& movie, std::string& error, uint64_t maxPixels) {
  // The movie is reset first, so a failed read leaves nothing of a previous film.
  movie = TSwfMovie{};
  try {
    if (size < 8) Fail("the film is shorter than its header");
    // The first three bytes mark a zlib-compressed or a plain film; the fourth is the version.
    const bool compressed = data[0] == 'C' && data[1] == 'W' && data[2] == 'S';
    if (!compressed && !(data[0] == 'F' && data[1] == 'W' && data[2] == 'S'))
      Fail("not a film");
    movie.Version = data[3];
    movie.Compressed = compressed;
    // Every version plays as ActionScript 1/2 unless its FileAttributes say ActionScript 3.
    if (movie.Version < 1) Fail("a film version this player does not read");
    // The length is little-endian and includes the 8-byte header, so the body is length - 8 bytes.
    const uint32_t length = data[4] | (data[5] << 8) | (data[6] << 16) |
                            (static_cast<uint32_t>(data[7]) << 24);
    if (length < 8 || length > TSwfLimits::kMaxFileSize) Fail("the film's length is wrong");
    std::vector<uint8_t> body;
    if (compressed) {
      // A compressed body must inflate to exactly its declared size.
      if (!InflateExact(data + 8, size - 8, length - 8, body))
        Fail("the film's compressed data is damaged or short");
    } else {
      if (size < length) Fail("the film is shorter than its header says");
      // Bytes after the declared length are ignored.
      body.assign(data + 8, data + length);
    }
    TBitReader r(body.data(), body.size());
    movie.Stage = ReadRect(r);
    const uint16_t rate = r.U16();
    // The frame rate is 8.8 fixed point: 0x1800 gives 24.
    movie.FrameRate = rate / 256.0;
    movie.Root.DeclaredFrames = r.U16();
    TBitReader tags(r.Here(), r.Left());
    TReader reader(movie, maxPixels);
    reader.ReadTags(tags, movie.Root, 0);
    // The stage is checked only after the tags are read, so an empty stage fails the film after
    // parsing.
    if (movie.Stage.XMax <= movie.Stage.XMin || movie.Stage.YMax <= movie.Stage.YMin)
      Fail("the film's stage is empty");
    return true;
  } catch (const TSwfError& e) {
    error = e.what();
  } catch (const std::bad_alloc&) {
    error = "the film is too large";
  } catch (const std::length_error&) {
    error = "the film is too large";
  }
  // On any failure the partly filled movie is cleared.
  movie = TSwfMovie{};
  return false;
}

// Sums the pixels of all bitmap characters, treating negative sides as 0.
uint64_t SwfMoviePixels(const TSwfMovie& movie) {
  uint64_t pixels = 0;
  for (const auto& [id, c] : movie.Characters)
    if (c.Kind == TSwfCharacter::Bitmap && c.BitmapData)
      pixels += uint64_t(std::max(c.BitmapData->Width, 0)) * uint64_t(std::max(c.BitmapData->Height, 0));
  return pixels;
}

// Wraps a lone PNG, GIF or JPEG as a one-frame film: the bitmap is character 1, a rectangle filled
// with it is character 2, placed at depth 1.
bool ReadSwfPicture(const std::vector<uint8_t>& data, TSwfMovie& movie, std::string& error, uint64_t maxPixels) {
  movie = TSwfMovie{};
  maxPixels = std::min<uint64_t>(maxPixels, TSwfLimits::kMaxBitmapPixels);
  auto bitmap = std::make_shared<TSwfBitmap>();
  bool ok = false;
  switch (SwfPictureKind(data.data(), data.size())) {
    case TSwfPictureKind::Png:
      ok = DecodeSwfPng(data.data(), data.size(), maxPixels, *bitmap);
      break;
    case TSwfPictureKind::Gif:
      ok = DecodeSwfGif(data.data(), data.size(), maxPixels, *bitmap);
      break;
    case TSwfPictureKind::Jpeg:
      // A JPEG must start with its start marker; anything else is refused without decoding.
      ok = data.size() >= 2 && data[0] == 0xFF && data[1] == 0xD8 &&
           DecodeJpeg(data, *bitmap, maxPixels);
      break;
  }
  if (!ok || bitmap->Width <= 0 || bitmap->Height <= 0) {
    error = "not a film or a picture the player reads";
    return false;
  }
  // One pixel is 20 twips: a 100-pixel-wide picture gives a 2000-twip stage.
  const int32_t w = bitmap->Width * 20, h = bitmap->Height * 20;
  movie.Stage = {0, w, 0, h};
  TSwfCharacter& pic = movie.Characters[1];
  pic.Kind = TSwfCharacter::Bitmap;
  pic.BitmapData = std::move(bitmap);
  auto shape = std::make_shared<TSwfShape>();
  shape->Bounds = {0, w, 0, h};
  TSwfFill fill;
  fill.Type = 0x41;  // clipped bitmap
  fill.BitmapId = 1;
  // The fill matrix scales by 20 so each bitmap pixel covers 20 twips.
  fill.Matrix.A = fill.Matrix.D = 20;
  shape->Fills.push_back(fill);
  const double x1 = w, y1 = h;
  // Four straight edges with fill 1 on their right side and no line trace the rectangle; each
  // control point sits at its edge's start.
  shape->Edges = {{0, 0, 0, 0, x1, 0, false, 0, 1, 0}, {x1, 0, x1, 0, x1, y1, false, 0, 1, 0},
                  {x1, y1, x1, y1, 0, y1, false, 0, 1, 0}, {0, y1, 0, y1, 0, 0, false, 0, 1, 0}};
  TSwfCharacter& box = movie.Characters[2];
  box.Kind = TSwfCharacter::Shape;
  box.ShapeData = std::move(shape);
  TSwfControl place;
  place.Kind = TSwfControl::Place;
  place.Depth = 1;
  place.HasCharacter = true;
  place.CharacterId = 2;
  movie.Root.DeclaredFrames = 1;
  movie.Root.Frames.resize(1);
  movie.Root.Frames[0].Controls.push_back(std::move(place));
  return true;
}

}  // namespace zel
