#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "base/Codecs.h"
#include "base/Stream.h"

namespace zel {

class TFrameSurface;
struct TSurfaceDesc;

// The words of a bitmap. A cleared store comes from calloc, so the pages of a large one stay
// unmapped zero pages until something is drawn on them: a screen-sized layer that is never
// used costs no memory.
class TPixelStore {
 public:
  TPixelStore() = default;
  TPixelStore(size_t count, bool cleared);
  TPixelStore(const TPixelStore& other);
  TPixelStore(TPixelStore&& other) noexcept;
  TPixelStore& operator=(const TPixelStore& other);
  TPixelStore& operator=(TPixelStore&& other) noexcept;
  ~TPixelStore();
  uint32_t* data() { return words_; }
  const uint32_t* data() const { return words_; }
  size_t size() const { return count_; }

 private:
  uint32_t* words_ = nullptr;
  size_t count_ = 0;
};

// A 32-bit pixel store: one word per pixel (bytes B, G, R, A), rows top to bottom with no
// padding.
class TBitmap {
 public:
  TBitmap() = default;
  // Cleared to 0.
  TBitmap(int32_t width, int32_t height);
  // New size, every pixel 0; the object (and pointers to it) stays.
  void Resize(int32_t width, int32_t height);
  // Left unset: for a decoder that writes every pixel.
  struct TForOverwrite {};
  TBitmap(int32_t width, int32_t height, TForOverwrite);

  int32_t Width() const { return width_; }
  int32_t Height() const { return height_; }
  uint32_t* Row(int32_t y) { return pixels_.data() + static_cast<size_t>(y) * width_; }
  const uint32_t* Row(int32_t y) const {
    return pixels_.data() + static_cast<size_t>(y) * width_;
  }
  uint32_t* Pixels() { return pixels_.data(); }
  const uint32_t* Pixels() const { return pixels_.data(); }

 private:
  int32_t width_ = 0;
  int32_t height_ = 0;
  TPixelStore pixels_;
};

// The biggest picture a reader accepts: sides up to 32767, at most 64 Mi pixels (256 MiB).
inline constexpr int32_t kMaxImageSide = 32767;
inline constexpr int64_t kMaxImagePixels = int64_t{1} << 26;
bool ImageSizeAcceptable(int64_t width, int64_t height);

// A picture that could not be read; the message is in the edition's encoding.
class EImageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Row parity switch of every image write and surface copy.
extern uint8_t InterlaceMode;
extern int32_t InterlaceParity;
void ToggleInterlaceParity();
// True when row y is to be written under the current interlace setting.
inline bool InterlaceRowWritten(int32_t y) {
  return !InterlaceMode || (y & 1) == InterlaceParity;
}
int32_t TakeChangeSerial();
// Test hook: the next serial handed out.
void SetNextChangeSerial(int32_t serial);

// Shows a modal message of the picture readers (an unreadable JPEG). Unset: nothing is shown.
extern std::function<void(const std::string&)> ImageMessageHandler;

// Rounding of float coordinates: halves away from zero, kept inside int32.
int32_t RoundCoord(double v);

// Colour helpers on 32-bit ARGB values (AddArgbSaturated lives with the codecs).
uint32_t SwapRedBlue(uint32_t colour);
uint32_t MakeARGB(int32_t a, int32_t r, int32_t g, int32_t b);
uint32_t LerpColor(uint32_t c1, uint32_t c2, int32_t t);

// Quad geometry: 4 corner x, 4 corner y, 4 u, 4 v of image A, 4 u, 4 v of image B.
struct TQuadGeometry {
  float v[24] = {};
  float* X() { return v; }
  float* Y() { return v + 4; }
  float* U() { return v + 8; }
  float* V() { return v + 12; }
  float* U2() { return v + 16; }
  float* V2() { return v + 20; }
  const float* X() const { return v; }
  const float* Y() const { return v + 4; }
  const float* U() const { return v + 8; }
  const float* V() const { return v + 12; }
  const float* U2() const { return v + 16; }
  const float* V2() const { return v + 20; }
};

// One scan-line entry of the quad rasteriser.
struct TEdgeEntry {
  float leftX, rightX;
  float leftU, leftV, rightU, rightV;
  float leftU2, leftV2, rightU2, rightV2;
};

// The engine's raster image: straight-alpha ARGB, owned or borrowed pixels. Operations that copy
// pixels are called on the source; the destination is their first argument.
class TARGB8888 {
 public:
  TARGB8888();
  ~TARGB8888();
  TARGB8888(const TARGB8888&) = delete;
  TARGB8888& operator=(const TARGB8888&) = delete;

  // Lifecycle and state.
  void Reset();
  void SetSize(int32_t width, int32_t height);
  int32_t GetWidth() const { return bitmap_ ? bitmap_->Width() : 0; }
  int32_t GetHeight() const { return bitmap_ ? bitmap_->Height() : 0; }
  void Assign(const TARGB8888* source);
  // Adopts a copy of a bare bitmap.
  void LoadFromBitmap(const TBitmap* bitmap);
  void SetExternalBitmap(TBitmap* bitmap);
  void NewSerial();
  int32_t ChangeSerial() const { return changeSerial_; }
  // Sets the serial (kept to 24 bits) for sources whose picture follows a number of their own.
  void SetChangeSerial(int32_t serial) { changeSerial_ = serial & 0xFFFFFF; }
  bool HasAlpha() const;
  void UpdateHasAlpha();
  uint8_t HasAlphaFlag() const { return hasAlphaFlag_; }
  uint32_t GetPixel(double x, double y) const;
  std::string PixelHash() const;
  TBitmap* Bitmap() const { return bitmap_; }
  bool Empty() const { return bitmap_ == nullptr; }

  std::function<void(int32_t)> OnSetTime;
  std::function<bool()> OnHasAlpha;

  // Loading. The error of a failing reader is EImageError (file name + "failed to load").
  bool LoadByExtension(TStream* stream, std::string_view fileName);
  // Takes a bitmap a reader decoded (as LoadByExtension would have); false for none.
  bool AdoptBitmap(std::unique_ptr<TBitmap> bitmap);
  bool LoadBmpFromStream(TStream* stream) { return LoadByExtension(stream, ".bmp"); }
  bool LoadJpegFromStream(TStream* stream) { return LoadByExtension(stream, ".jpg"); }
  bool LoadPngFromStream(TStream* stream) { return LoadByExtension(stream, ".png"); }
  bool LoadArgbFromStream(TStream* stream) { return LoadByExtension(stream, ".argb"); }
  static std::unique_ptr<TBitmap> ReadByExtension(TStream* stream, std::string_view fileName);
  static std::unique_ptr<TBitmap> ReadBmp(TStream* stream);
  static std::unique_ptr<TBitmap> ReadJpeg(TStream* stream);
  static std::unique_ptr<TBitmap> ReadPng(TStream* stream);
  static std::unique_ptr<TBitmap> ReadArgb(TStream* stream);

  // Saving.
  bool SaveBmpToStream(TStream* stream) const;
  void SaveJpegToStream(TStream* stream, int32_t quality) const;

  // Output.
  bool CopyToSurface(TFrameSurface* surface, int32_t dstX, int32_t dstY, int32_t srcX1,
                     int32_t srcY1, int32_t srcX2, int32_t srcY2) const;
  // Converts into an already locked surface.
  void ConvertToSurface(const TSurfaceDesc& desc, int32_t dstX, int32_t dstY, int32_t srcX1,
                        int32_t srcY1, int32_t srcX2, int32_t srcY2) const;
  void DrawToDC(TFrameSurface* dc, int32_t dstX, int32_t dstY, int32_t srcX1, int32_t srcY1,
                int32_t srcX2, int32_t srcY2) const;

  // Text through the font slots.
  void DrawText(int32_t x, int32_t y, std::string_view text, int32_t glyphWidth,
                int32_t glyphHeight, uint32_t colour, int32_t slot, bool vertical);
  void MeasureText(std::string_view text, int32_t glyphWidth, int32_t glyphHeight, int32_t slot,
                   bool vertical, int32_t& width, int32_t& height) const;

  // Blits and fills.
  void BlitRect(TARGB8888* dest, uint32_t addColour, double dstX, double dstY, double srcX1,
                double srcY1, double srcX2, double srcY2, uint32_t multiplyRGB, int32_t opacity,
                uint8_t mode, int32_t rowTop, int32_t rowBottom) const;
  void CopyRectTo(TARGB8888* dest, int32_t dstX, int32_t dstY, int32_t srcX1, int32_t srcY1,
                  int32_t srcX2, int32_t srcY2) const;
  void AverageTo(TARGB8888* dest, int32_t dstX, int32_t dstY, int32_t srcX1, int32_t srcY1,
                 int32_t srcX2, int32_t srcY2) const;
  void FillRectBlend(uint32_t colour, uint8_t mode, double x1, double y1, double x2, double y2,
                     int32_t rowTop, int32_t rowBottom);
  void FillRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t colour);
  void FillRectSum(uint32_t colour1, uint32_t colour2, double x1, double y1, double x2,
                   double y2, int32_t alpha, uint8_t mode, int32_t rowTop, int32_t rowBottom);
  void SetAlphaRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t alpha);

  // Stretched and quad drawing.
  void BlitStretched(TARGB8888* dest, uint32_t addColour, double dstX1, double dstY1,
                     double dstX2, double dstY2, double srcX1, double srcY1, double srcX2,
                     double srcY2, uint32_t multiplyRGB, int32_t opacity, uint8_t mode,
                     int32_t rowTop, int32_t rowBottom) const;
  void BlitQuad(TARGB8888* dest, const TQuadGeometry& geometry, uint32_t addColour,
                uint32_t multiplyRGB, int32_t opacity, uint8_t mode, int32_t rowTop,
                int32_t rowBottom) const;
  void FillQuadBlend(const TQuadGeometry& geometry, uint32_t addColour, uint32_t multiplyColour,
                     int32_t opacity, uint8_t mode, int32_t rowTop, int32_t rowBottom);
  void RuleWipeTo(TARGB8888* dest, int32_t dstX, int32_t dstY, int32_t srcX1, int32_t srcY1,
                  int32_t srcX2, int32_t srcY2, uint32_t addColour, uint32_t multiplyColour,
                  int32_t progress, int32_t smoothing, uint8_t mode, int32_t rowTop,
                  int32_t rowBottom) const;
  void BlitQuadMix(TARGB8888* dest, const TARGB8888* imageB, const TQuadGeometry& geometry,
                   uint32_t addColour, uint32_t multiplyColour, int32_t opacity, int32_t factor,
                   uint8_t mode, int32_t rowTop, int32_t rowBottom) const;
  void BlitQuadRuleMask(TARGB8888* dest, const TARGB8888* imageB, const TQuadGeometry& geometry,
                        uint32_t addColour, uint32_t multiplyColour, int32_t opacity,
                        int32_t progress, int32_t smoothing, uint8_t mode, int32_t rowTop,
                        int32_t rowBottom) const;
  void BlitQuadBlueMask(TARGB8888* dest, const TARGB8888* imageB, const TQuadGeometry& geometry,
                        uint32_t addColour, uint32_t multiplyColour, int32_t opacity,
                        int32_t factor, uint8_t mode, int32_t rowTop, int32_t rowBottom) const;

  // Screen transitions and transfers. The mixes work on pixel pairs: an odd last column stays.
  void RuleBlend(TARGB8888* dest, const TARGB8888* source2, int32_t dstX, int32_t dstY,
                 int32_t srcX1, int32_t srcY1, int32_t srcX2, int32_t srcY2, int32_t progress,
                 int32_t smoothing) const;
  void CrossFade(TARGB8888* dest, const TARGB8888* source2, int32_t dstX, int32_t dstY,
                 int32_t srcX1, int32_t srcY1, int32_t srcX2, int32_t srcY2,
                 int32_t factor) const;
  void BlendColor(TARGB8888* dest, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                  uint32_t colour, uint8_t mode) const;
  void SetAlphaFrom(const TARGB8888* other);
  void Scroll(int32_t dx, int32_t dy, uint32_t fillColour);
  void DownscaleAverage(TARGB8888* dest, int32_t dstX1, int32_t dstY1, int32_t dstX2,
                        int32_t dstY2, int32_t srcX1, int32_t srcY1, int32_t srcX2,
                        int32_t srcY2) const;

  // Picture effects, in place.
  void ZoomAt(int32_t centreX, int32_t centreY, double scaleX, double scaleY);
  void ZoomAround(double pointX, double pointY, double scaleX, double scaleY);
  void StretchRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
  void ResampleTo(TARGB8888* dest, int32_t dstX1, int32_t dstY1, int32_t dstX2, int32_t dstY2,
                  int32_t srcX1, int32_t srcY1, int32_t srcX2, int32_t srcY2) const;
  void Blur(int32_t width, int32_t height);
  void BrightnessContrast(double brightness, double contrast);
  void Gamma(double g);
  void Levels(double a, double b);
  void ToneLine(double inLow, double outLow, double inHigh, double outHigh);
  void ColourFilter(uint32_t colour, int32_t kind);
  void Saturation(double s);
  void Mirror(bool horizontal, bool vertical);
  void ApplyTable(const uint8_t* table);
  void ApplyTables(const uint8_t* red, const uint8_t* green, const uint8_t* blue);

  // The quad rasteriser's scan-line table (sized to this image's height on demand).
  std::vector<TEdgeEntry>& EdgeTable();

 private:
  std::unique_ptr<TBitmap> ownBitmap_;
  TBitmap* externalBitmap_ = nullptr;
  TBitmap* bitmap_ = nullptr;
  uint8_t hasAlphaFlag_ = 1;
  std::vector<TEdgeEntry> edgeTable_;
  int32_t changeSerial_ = 0;
};

// ForceOpaque of a bare bitmap: ORs the alpha bits into every pixel.
void ForceOpaque(TBitmap* bitmap, uint32_t alphaBits);

}  // namespace zel
