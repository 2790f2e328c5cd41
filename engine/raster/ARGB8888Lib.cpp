/*
 * Holds the engine's raster image and its support code. TPixelStore owns a malloc or calloc block
 * of words, TBitmap lays that block out as unpadded rows, and TARGB8888 points bitmap_ at either
 * its own bitmap or a borrowed one. Every loader first calls Reset, which takes a new change
 * serial. The loader then has a reader chosen by file extension return a fresh TBitmap, adopts it
 * and recomputes the alpha flag. Output converts rows into a locked 16-, 24- or 32-bit surface
 * under the global interlace switch, or hands them to a device copy. Text goes glyph by glyph
 * through font slots, falling back to slot 0.
 */
#include "engine/raster/ARGB8888Lib.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "base/Edition.h"
#include "base/Sha256.h"
#include "engine/raster/ARGBSaveFile.h"
#include "engine/raster/BlendKernels.h"
#include "engine/raster/GlyphSeam.h"
#include "engine/raster/ImageCodecs.h"
#include "platform/FrameSurface.h"

namespace zel {

namespace {

// Source of change serials, kept to 24 bits: after 0xFFFFFF is handed out, the next serial is 0.
int32_t nextChangeSerial = 0;

// "の読み込みに失敗しました" (failed to load)
const char kLoadFailed[] =
    "\x82\xcc\x93\xc7\x82\xdd\x8d\x9e\x82\xdd\x82\xc9\x8e\xb8\x94\x73\x82\xb5\x82\xdc\x82\xb5\x82"
    "\xbd";
// "規格外のJPEGを読み込みました。読み込みを中断します。"
// (a non-standard JPEG was read; loading is stopped)
const char kJpegRejected[] =
    "\x8b\x4b\x8a\x69\x8a\x4f\x82\xcc\x4a\x50\x45\x47\x82\xf0\x93\xc7\x82\xdd\x8d\x9e\x82\xdd\x82"
    "\xdc\x82\xb5\x82\xbd\x81\x42\x93\xc7\x82\xdd\x8d\x9e\x82\xdd\x82\xf0\x92\x86\x92\x66\x82\xb5"
    "\x82\xdc\x82\xb7\x81\x42";

// Returns the text from the last dot on, dot included, with ASCII capitals lowered; "Bg.PNG" gives
// ".png". A name without a dot gives an empty string, which no reader matches.
std::string LowerExtension(std::string_view fileName) {
  const size_t dot = fileName.rfind('.');
  if (dot == std::string_view::npos) return {};
  std::string ext(fileName.substr(dot));
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return ext;
}

// The bytes from the stream's position to its end.
Bytes RemainingBytes(TStream* stream) {
  Bytes data;
  stream->ReadBytes(data, static_cast<size_t>(stream->Remaining()));
  return data;
}

// The whole stream as a colour JPEG; none when it cannot be decoded.
std::unique_ptr<TBitmap> DecodeJpegStream(TStream* stream) {
  // Rewinds first, so the JPEG is decoded from the stream's start whatever its current position.
  stream->Seek(0);
  const Bytes data = RemainingBytes(stream);
  return DecodeJpeg(data.data(), data.size(), false);
}

}  // namespace

// ---------------------------------------------------------------- globals

uint8_t InterlaceMode = 0;
int32_t InterlaceParity = 0;
std::function<void(const std::string&)> ImageMessageHandler;

// Flips between 0 and 1; the final mask also brings any other stored value back into that range.
void ToggleInterlaceParity() { InterlaceParity = (InterlaceParity ^ 1) & 1; }

int32_t TakeChangeSerial() {
  const int32_t serial = nextChangeSerial;
  // Returns the current value, then advances it with wrap-around.
  nextChangeSerial = (nextChangeSerial + 1) & 0xFFFFFF;
  return serial;
}

void SetNextChangeSerial(int32_t serial) { nextChangeSerial = serial & 0xFFFFFF; }

namespace {
// Each thread starts at the fixed caps and can only narrow its own limits, through
// TImageSizeLimit.
thread_local int32_t limitWidth = kMaxImageSide;
thread_local int32_t limitHeight = kMaxImageSide;
thread_local int64_t limitPixels = kMaxImagePixels;
}  // namespace

// The product is taken in int64, so even 32767 by 32767 cannot overflow. Both the fixed caps and
// this thread's limits must hold: 8192x8192 = 2^26 passes the pixel cap exactly, and 8193x8192
// fails.
bool ImageSizeAcceptable(int64_t width, int64_t height) {
  return width > 0 && height > 0 && width <= kMaxImageSide && height <= kMaxImageSide &&
         width <= limitWidth && height <= limitHeight && width * height <= kMaxImagePixels &&
         width * height <= limitPixels;
}

// Each limit becomes the minimum of its current value and the new one, so a nested scope can never
// widen an outer one. The saved values are restored by the destructor, so scopes must end in
// reverse order.
TImageSizeLimit::TImageSizeLimit(int32_t maxWidth, int32_t maxHeight, int64_t maxPixels)
    : savedWidth_(limitWidth), savedHeight_(limitHeight), savedPixels_(limitPixels) {
  limitWidth = std::min(limitWidth, maxWidth);
  limitHeight = std::min(limitHeight, maxHeight);
  limitPixels = std::min(limitPixels, maxPixels);
}

TImageSizeLimit::~TImageSizeLimit() {
  limitWidth = savedWidth_;
  limitHeight = savedHeight_;
  limitPixels = savedPixels_;
}

int32_t RoundCoord(double v) {
  // NaN is the only value unequal to itself, and it gives 0.
  if (!(v == v)) return 0;
  // std::round takes halves away from zero (2.5 gives 3, -2.5 gives -3); results beyond int32
  // clamp, so 1e10 gives 2147483647.
  const double r = std::round(v);
  if (r >= 2147483647.0) return 2147483647;
  if (r <= -2147483648.0) return static_cast<int32_t>(-2147483647 - 1);
  return static_cast<int32_t>(r);
}

uint32_t SwapRedBlue(uint32_t c) {
  // Swaps bytes 0 and 2 and keeps alpha and green: 0x11223344 becomes 0x11443322.
  return (c & 0xFF00FF00u) | (c & 0xFF) << 16 | ((c >> 16) & 0xFF);
}

uint32_t MakeARGB(int32_t a, int32_t r, int32_t g, int32_t b) {
  // Each argument keeps only its low 8 bits, so 0x1FF gives 0xFF and 256 gives 0.
  return (static_cast<uint32_t>(a) & 0xFF) << 24 | (static_cast<uint32_t>(r) & 0xFF) << 16 |
         (static_cast<uint32_t>(g) & 0xFF) << 8 | (static_cast<uint32_t>(b) & 0xFF);
}

uint32_t LerpColor(uint32_t c1, uint32_t c2, int32_t t) {
  uint32_t out = 0;
  for (int c = 0; c < 4; ++c) {
    const int32_t a = static_cast<int32_t>((c1 >> (8 * c)) & 0xFF);
    const int32_t b = static_cast<int32_t>((c2 >> (8 * c)) & 0xFF);
    // Each byte channel is weighted by t out of 255 toward c2, with truncating division: t=0 gives
    // c1, t=255 gives c2, and channels 0 and 255 at t=128 give 32640/255 = 128.
    out |= (static_cast<uint32_t>((a * (255 - t) + b * t) / 255) & 0xFF) << (8 * c);
  }
  return out;
}

void ForceOpaque(TBitmap* bitmap, uint32_t alphaBits) {
  // A null bitmap or an empty mask leaves everything as it is.
  if (!bitmap || alphaBits == 0) return;
  uint32_t* p = bitmap->Pixels();
  const size_t n = static_cast<size_t>(bitmap->Width()) * bitmap->Height();
  for (size_t i = 0; i < n; ++i) p[i] |= alphaBits;
}

// ---------------------------------------------------------------- bitmap

TPixelStore::TPixelStore(size_t count, bool cleared) : count_(count) {
  // A zero count keeps words_ null and allocates nothing.
  if (count == 0) return;
  // Guards the count * 4 product of malloc against wrapping; calloc takes count and size
  // separately.
  if (count > SIZE_MAX / sizeof(uint32_t)) throw std::bad_alloc();
  words_ = static_cast<uint32_t*>(cleared ? std::calloc(count, sizeof(uint32_t))
                                          : std::malloc(count * sizeof(uint32_t)));
  if (!words_) throw std::bad_alloc();
}

// Allocates without clearing, because memcpy then overwrites every word.
TPixelStore::TPixelStore(const TPixelStore& other) : TPixelStore(other.count_, false) {
  if (count_) std::memcpy(words_, other.words_, count_ * sizeof(uint32_t));
}

TPixelStore::TPixelStore(TPixelStore&& other) noexcept
    : words_(std::exchange(other.words_, nullptr)), count_(std::exchange(other.count_, 0)) {}

TPixelStore& TPixelStore::operator=(const TPixelStore& other) {
  // Builds the copy before giving anything up, so if allocation throws, this store keeps its old
  // words.
  if (this != &other) *this = TPixelStore(other);
  return *this;
}

TPixelStore& TPixelStore::operator=(TPixelStore&& other) noexcept {
  if (this != &other) {
    std::free(words_);
    // The source is left empty, so its destructor frees nothing.
    words_ = std::exchange(other.words_, nullptr);
    count_ = std::exchange(other.count_, 0);
  }
  return *this;
}

TPixelStore::~TPixelStore() { std::free(words_); }

// Negative sides clamp to 0; the pixel count is formed in size_t, so it does not overflow int.
TBitmap::TBitmap(int32_t width, int32_t height)
    : width_(std::max(0, width)),
      height_(std::max(0, height)),
      pixels_(static_cast<size_t>(width_) * height_, true) {}

void TBitmap::Resize(int32_t width, int32_t height) {
  width_ = std::max(0, width);
  height_ = std::max(0, height);
  const size_t count = static_cast<size_t>(width_) * height_;
  // An equal, non-zero pixel count reuses the block, as when 100x50 becomes 50x100; any other
  // count gets a fresh cleared store.
  if (count == pixels_.size() && count)
    std::memset(pixels_.data(), 0, count * sizeof(uint32_t));
  else
    pixels_ = TPixelStore(count, true);
}

TBitmap::TBitmap(int32_t width, int32_t height, TForOverwrite)
    : width_(std::max(0, width)),
      height_(std::max(0, height)),
      pixels_(static_cast<size_t>(width_) * height_, false) {}

// ---------------------------------------------------------------- lifecycle

TARGB8888::TARGB8888() : changeSerial_(TakeChangeSerial()) {}

// Only the owned bitmap is freed; a borrowed one stays with its owner.
TARGB8888::~TARGB8888() { Reset(); }

// Drops the owned bitmap, forgets the borrowed one and both callbacks, and takes a new serial.
// With no owned bitmap, UpdateHasAlpha sets the flag to 1.
void TARGB8888::Reset() {
  ownBitmap_.reset();
  externalBitmap_ = nullptr;
  OnSetTime = nullptr;
  OnHasAlpha = nullptr;
  bitmap_ = nullptr;
  changeSerial_ = TakeChangeSerial();
  UpdateHasAlpha();
}

void TARGB8888::SetSize(int32_t width, int32_t height) {
  Reset();
  // All-zero pixels have alpha 0, so the flag stays 1.
  ownBitmap_ = std::make_unique<TBitmap>(width, height);  // already cleared
  bitmap_ = ownBitmap_.get();
  UpdateHasAlpha();
}

void TARGB8888::Assign(const TARGB8888* source) {
  if (!source) return;
  const bool alpha = source->HasAlpha();
  const TBitmap* from = source->bitmap_;
  // The copy and the alpha answer are taken before Reset, so Assign(this) still works. A borrowed
  // source bitmap becomes an owned copy, and the flag is copied rather than recomputed.
  std::unique_ptr<TBitmap> copy = from ? std::make_unique<TBitmap>(*from) : nullptr;
  Reset();
  ownBitmap_ = std::move(copy);
  bitmap_ = ownBitmap_.get();
  hasAlphaFlag_ = alpha ? 1 : 0;
}

void TARGB8888::LoadFromBitmap(const TBitmap* bitmap) {
  if (!bitmap) return;
  // Copies before Reset, in case the argument is this image's own bitmap.
  auto copy = std::make_unique<TBitmap>(*bitmap);
  Reset();
  ownBitmap_ = std::move(copy);
  bitmap_ = ownBitmap_.get();
  UpdateHasAlpha();
}

void TARGB8888::SetExternalBitmap(TBitmap* bitmap) {
  // Takes no new serial and keeps the owned bitmap; null switches back to it. The caller must keep
  // a borrowed bitmap alive while it is in use.
  externalBitmap_ = bitmap;
  bitmap_ = bitmap ? bitmap : ownBitmap_.get();
}

void TARGB8888::NewSerial() { changeSerial_ = TakeChangeSerial(); }

bool TARGB8888::HasAlpha() const {
  // A set callback overrides the stored flag.
  if (OnHasAlpha) return OnHasAlpha();
  return hasAlphaFlag_ != 0;
}

void TARGB8888::UpdateHasAlpha() {
  // The flag is cleared only when the owned bitmap is non-empty and every pixel has alpha 0xFF.
  // The running AND is checked after each row, so the scan stops at the first row holding a
  // less-than-opaque pixel. Borrowed or absent bitmaps give 1.
  hasAlphaFlag_ = 1;
  if (!ownBitmap_) return;
  uint32_t all = 0xFF000000u;
  for (int32_t y = 0; y < ownBitmap_->Height(); ++y) {
    const uint32_t* row = ownBitmap_->Row(y);
    for (int32_t x = 0; x < ownBitmap_->Width(); ++x) all &= row[x];
    if ((all & 0xFF000000u) != 0xFF000000u) return;
  }
  if (ownBitmap_->Width() > 0 && ownBitmap_->Height() > 0) hasAlphaFlag_ = 0;
}

uint32_t TARGB8888::GetPixel(double x, double y) const {
  // No bitmap, or a rounded coordinate outside it, gives 0. (-0.4, 0) rounds to (0, 0), which is
  // inside.
  if (!bitmap_) return 0;
  const int32_t px = RoundCoord(x);
  const int32_t py = RoundCoord(y);
  if (px < 0 || py < 0 || px >= bitmap_->Width() || py >= bitmap_->Height()) return 0;
  return bitmap_->Row(py)[px];
}

std::string TARGB8888::PixelHash() const {
  if (!bitmap_) return {};
  TSha256 sha;
  for (int32_t y = 0; y < bitmap_->Height(); ++y)
    sha.Update(bitmap_->Row(y), static_cast<size_t>(bitmap_->Width()) * 4);
  sha.Final();
  return sha.HexDigest();
}

std::vector<TEdgeEntry>& TARGB8888::EdgeTable() {
  const size_t h = static_cast<size_t>(GetHeight());
  // Refilled with zeroed entries only when the height changes; otherwise the previous contents
  // stay.
  if (edgeTable_.size() != h) edgeTable_.assign(h, TEdgeEntry{});
  return edgeTable_;
}

// ---------------------------------------------------------------- loading

bool TARGB8888::LoadByExtension(TStream* stream, std::string_view fileName) {
  if (!stream) return false;
  // Reset runs before reading, so a failed read leaves the image empty with a new serial. Reader
  // exceptions become EImageError; a null result gives false.
  Reset();
  std::unique_ptr<TBitmap> bitmap;
  try {
    bitmap = ReadByExtension(stream, fileName);
  } catch (const std::exception&) {
    throw EImageError(std::string(fileName) + kLoadFailed);
  }
  ownBitmap_ = std::move(bitmap);
  bitmap_ = ownBitmap_.get();
  UpdateHasAlpha();
  return bitmap_ != nullptr;
}

bool TARGB8888::AdoptBitmap(std::unique_ptr<TBitmap> bitmap) {
  if (!bitmap) return false;  // nothing changes, not even the serial
  Reset();
  ownBitmap_ = std::move(bitmap);
  bitmap_ = ownBitmap_.get();
  UpdateHasAlpha();
  return bitmap_ != nullptr;
}

std::unique_ptr<TBitmap> TARGB8888::ReadByExtension(TStream* stream, std::string_view fileName) {
  if (!stream) return nullptr;
  // Only ".jpg" goes through ReadJpeg, which reports a failure to ImageMessageHandler.
  if (LowerExtension(fileName) == ".jpg") return ReadJpeg(stream);
  return DecodeByExtension(stream, fileName);
}

std::unique_ptr<TBitmap> DecodeByExtension(TStream* stream, std::string_view fileName) {
  if (!stream) return nullptr;
  // An unknown extension returns null without reading the stream.
  const std::string ext = LowerExtension(fileName);
  if (ext == ".bmp") return TARGB8888::ReadBmp(stream);
  if (ext == ".jpg") return DecodeJpegStream(stream);
  if (ext == ".png") return TARGB8888::ReadPng(stream);
  if (ext == ".argb") return TARGB8888::ReadArgb(stream);
  return nullptr;
}

std::unique_ptr<TBitmap> TARGB8888::ReadBmp(TStream* stream) {
  // Reads from the current position, unlike the JPEG and ARGB readers, which rewind.
  const Bytes data = RemainingBytes(stream);
  return DecodeBmp(data.data(), data.size(), 0xFF);
}

std::unique_ptr<TBitmap> TARGB8888::ReadJpeg(TStream* stream) {
  auto bitmap = DecodeJpegStream(stream);
  // Still returns null after showing the message.
  if (!bitmap && ImageMessageHandler) ImageMessageHandler(kJpegRejected);
  return bitmap;
}

std::unique_ptr<TBitmap> TARGB8888::ReadPng(TStream* stream) {
  const uint64_t start = stream->Position();
  uint8_t head[4] = {};
  const size_t got = stream->Read(head, 4);
  // A PNG may be preceded by four bytes of anything.
  if (got == 4 && head[0] == 0x89 && head[1] == 0x50 && head[2] == 0x4E && head[3] == 0x47)
    stream->Seek(start);
  const Bytes data = RemainingBytes(stream);
  return DecodePng(data.data(), data.size(), nullptr);
}

std::unique_ptr<TBitmap> TARGB8888::ReadArgb(TStream* stream) {
  // Rewinds, so the save data is read from the stream's start.
  stream->Seek(0);
  int32_t kind = 0;
  return LoadArgbSaveData(stream, kind);
}

// ---------------------------------------------------------------- saving

bool TARGB8888::SaveBmpToStream(TStream* stream) const {
  if (!stream || !bitmap_) return false;
  // Encoder exceptions and short writes both give false.
  try {
    const Bytes data = EncodeBmp(*bitmap_);
    return stream->Write(data.data(), data.size()) == data.size();
  } catch (const std::exception&) {
    return false;
  }
}

void TARGB8888::SaveJpegToStream(TStream* stream, int32_t quality) const {
  if (!stream || !bitmap_) return;
  Bytes data;
  // Nothing is written when encoding fails, and the caller is not told.
  if (EncodeJpeg(*bitmap_, quality, data)) stream->Write(data.data(), data.size());
}

// ---------------------------------------------------------------- output

bool TARGB8888::CopyToSurface(TFrameSurface* surface, int32_t dstX, int32_t dstY, int32_t srcX1,
                              int32_t srcY1, int32_t srcX2, int32_t srcY2) const {
  if (!surface) return false;
  TSurfaceDesc desc;
  // Once the lock succeeds the result is true, even if the clip leaves nothing to copy.
  if (!surface->LockSurface(desc)) return false;
  ConvertToSurface(desc, dstX, dstY, srcX1, srcY1, srcX2, srcY2);
  surface->UnlockSurface();
  return true;
}

void TARGB8888::ConvertToSurface(const TSurfaceDesc& desc, int32_t dstX, int32_t dstY,
                                 int32_t srcX1, int32_t srcY1, int32_t srcX2,
                                 int32_t srcY2) const {
  if (!bitmap_ || !desc.bits) return;
  TBlitClip c;
  // ClipBlit fills c with the overlapping rectangle; false means there is none.
  if (!ClipBlit(bitmap_->Width(), bitmap_->Height(), desc.width, desc.height, dstX, dstY, srcX1,
                srcY1, srcX2, srcY2, c))
    return;
  int32_t first = 0;
  int32_t step = 1;
  if (InterlaceMode) {
    // Writes only rows whose destination y matches InterlaceParity: with dstY=5 and parity 0,
    // copying starts one row in, at destination row 6.
    if ((c.dstY & 1) != InterlaceParity) first = 1;
    step = 2;
  }
  int32_t width = c.width;
  const int bpp = desc.bitsPerPixel;
  // Rounds the width down, to a multiple of 4 at 16 bits and of 2 at 32; 7 becomes 4 or 6, and the
  // rest of the columns stay untouched. Depths other than 16, 24 and 32 write nothing.
  if (bpp == 16) {
    width &= ~3;
  } else if (bpp == 32) {
    width &= ~1;
  } else if (bpp != 24) {
    return;
  }
  if (width <= 0) return;
  // At 16 bits, a green mask of 0x07E0 selects the 565 conversion; any other mask selects 555.
  const bool rgb565 = desc.greenMask == 0x07E0;
  const TBlendKernelTable& kernels = ActiveBlendKernels();
  // Full-width source rows with a pitch of exactly width*4 make both sides contiguous. An
  // odd-width bitmap fails the width test and takes the row loop.
  if (bpp == 32 && step == 1 && c.srcX == 0 && c.dstX == 0 && width == bitmap_->Width() &&
      desc.pitch == width * 4) {
    // Whole rows back to back on both sides: the frame goes in one run.
    uint8_t* out = desc.bits + static_cast<ptrdiff_t>(desc.pitch) * c.dstY;
    kernels.copyOpaque(reinterpret_cast<uint32_t*>(out), bitmap_->Row(c.srcY),
                       static_cast<size_t>(width) * static_cast<size_t>(c.height));
    return;
  }
  for (int32_t i = first; i < c.height; i += step) {
    const uint32_t* src = bitmap_->Row(c.srcY + i) + c.srcX;
    uint8_t* row = desc.bits + static_cast<ptrdiff_t>(desc.pitch) * (c.dstY + i);
    if (bpp == 32) {
      kernels.copyOpaque(reinterpret_cast<uint32_t*>(row) + c.dstX, src,
                         static_cast<size_t>(width));
    } else if (bpp == 24) {
      uint8_t* out = row + 3 * static_cast<ptrdiff_t>(c.dstX);
      for (int32_t x = 0; x < width; ++x) {
        // Writes bytes B, G, R and drops alpha.
        out[3 * x] = static_cast<uint8_t>(src[x]);
        out[3 * x + 1] = static_cast<uint8_t>(src[x] >> 8);
        out[3 * x + 2] = static_cast<uint8_t>(src[x] >> 16);
      }
    } else {
      (rgb565 ? kernels.to565 : kernels.to555)(reinterpret_cast<uint16_t*>(row) + c.dstX, src,
                                               width);
    }
  }
}

void TARGB8888::DrawToDC(TFrameSurface* dc, int32_t dstX, int32_t dstY, int32_t srcX1,
                         int32_t srcY1, int32_t srcX2, int32_t srcY2) const {
  if (!dc || !bitmap_) return;
  // The copy takes what lies inside the bitmap; GDI would read nothing beyond it either.
  const int32_t x1 = std::clamp(srcX1, 0, bitmap_->Width());
  const int32_t y1 = std::clamp(srcY1, 0, bitmap_->Height());
  const int32_t x2 = std::clamp(srcX2, 0, bitmap_->Width());
  const int32_t y2 = std::clamp(srcY2, 0, bitmap_->Height());
  if (x2 <= x1 || y2 <= y1) return;
  dc->CopyPixels(dstX + (x1 - srcX1), dstY + (y1 - srcY1), bitmap_->Row(y1) + x1,
                 bitmap_->Width(), x2 - x1, y2 - y1);
}

// ---------------------------------------------------------------- text

namespace {

bool TextLeadByte(uint8_t b) {
  // Decides whether a byte starts a two-byte character: in the Chinese edition any byte from 0x80
  // up does; otherwise 0x80 to 0x9F and 0xE0 up do.
  if (IsChineseEdition()) return b >= 0x80;
  return (b >= 0x80 && b <= 0x9F) || b >= 0xE0;
}

}  // namespace

void TARGB8888::DrawText(int32_t x, int32_t y, std::string_view text, int32_t glyphWidth,
                         int32_t glyphHeight, uint32_t colour, int32_t slot, bool vertical) {
  if (!bitmap_ || text.empty()) return;
  // A slot outside 0 to 7 falls back to 0.
  if (slot < 0 || slot > 7) slot = 0;
  int32_t ax = 0, ay = 0;
  for (size_t i = 0; i < text.size();) {
    const size_t len =
        (TextLeadByte(static_cast<uint8_t>(text[i])) && i + 1 < text.size()) ? 2 : 1;
    const std::string_view ch = text.substr(i, len);
    i += len;
    int32_t w = 0, h = 0;
    int32_t used = slot;
    SlotMeasureGlyph(slot, ch, glyphWidth, glyphHeight, vertical, w, h);
    // A zero-by-zero measure makes both the measure and the draw of this glyph use slot 0. The pen
    // then advances by the measured height when vertical, otherwise by the width.
    if (w == 0 && h == 0) {
      used = 0;
      SlotMeasureGlyph(0, ch, glyphWidth, glyphHeight, vertical, w, h);
    }
    SlotDrawGlyph(used, *bitmap_, x + ax, y + ay, ch, glyphWidth, glyphHeight, colour, vertical);
    if (vertical)
      ay += h;
    else
      ax += w;
  }
}

void TARGB8888::MeasureText(std::string_view text, int32_t glyphWidth, int32_t glyphHeight,
                            int32_t slot, bool vertical, int32_t& width, int32_t& height) const {
  if (slot < 0 || slot > 7) slot = 0;
  SlotMeasureText(slot, text, glyphWidth, glyphHeight, vertical, width, height);
  // When the chosen slot measures the whole string as zero by zero, slot 0 measures it again.
  if (width == 0 && height == 0)
    SlotMeasureText(0, text, glyphWidth, glyphHeight, vertical, width, height);
}

}  // namespace zel
