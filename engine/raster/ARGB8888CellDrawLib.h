#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/raster/ARGB8888Lib.h"
#include "platform/FrameSurface.h"

namespace zel {

// One draw command of the compositor's display list.
struct TDrawCommand {
  int32_t Kind = 0;  // 0 image or colour rectangle, 1 rule wipe, 2..4 two-image quads
  int32_t Mode = 0;
  TARGB8888* ImageA = nullptr;
  TARGB8888* ImageB = nullptr;
  TQuadGeometry Geometry;
  int32_t SortKey = 0;
  int32_t AddColour = 0;
  int32_t MultiplyColour = 0;
  int32_t Opacity = 0;
  // The change serials of both images (0 when absent), kept apart so that a change of either
  // is always seen.
  int32_t SerialA = 0;
  int32_t SerialB = 0;
  int32_t Param1 = 0;
  int32_t Param2 = 0;
  int32_t TimeA = 0;
  int32_t TimeB = 0;

  // Equal in everything but the times.
  bool SameDrawing(const TDrawCommand& o) const;
};

struct TBandList {
  int32_t Count = 0;
  int32_t Forced = 0;
  std::array<TDrawCommand, 64> Entries;
};

// The compositor: a per-frame display list drawn in depth order into a screen image cut into
// bands of 60 rows; only bands whose commands changed are drawn and presented.
class TARGB8888CellDraw {
 public:
  static constexpr int32_t kBandRows = 60;
  static constexpr int32_t kMaxCommands = 256;
  static constexpr int32_t kMaxBandCommands = 64;
  static constexpr int32_t kPresentFrames = 4;
  static constexpr int32_t kFadeFrames = 16;

  TARGB8888CellDraw();
  ~TARGB8888CellDraw();
  TARGB8888CellDraw(const TARGB8888CellDraw&) = delete;
  TARGB8888CellDraw& operator=(const TARGB8888CellDraw&) = delete;

  void SetSize(int32_t width, int32_t height);
  void ClearCommands();
  void ResetAll();
  void InvalidateRows(double x1, double y1, double x2, double y2);
  void InvalidateAll();
  void RequestFullRedraw() { FullRedrawRequested = 1; }

  void AddImage(TARGB8888* image, int32_t timeA, double dstX, double dstY, double srcX1,
                double srcY1, double srcX2, double srcY2, double depth, int32_t ignored,
                int32_t opacity, uint32_t addColour, uint32_t multiplyColour, int32_t mode);
  void AddImageQuad(const TQuadGeometry& geometry, TARGB8888* image, double depth, int32_t timeA,
                    int32_t opacity, uint32_t addColour, uint32_t multiplyColour, int32_t mode);
  void AddColorRect(uint32_t colour, int32_t mode, double x1, double y1, double x2, double y2,
                    double depth, int32_t ignored);
  void AddRuleWipe(TARGB8888* image, int32_t progress, double dstX, double dstY, double srcX1,
                   double srcY1, double srcX2, double srcY2, double depth, int32_t ignored,
                   uint32_t addColour, uint32_t multiplyColour, int32_t mode, int32_t smoothing);
  void AddMixQuad(const TQuadGeometry& geometry, TARGB8888* imageA, double depth,
                  TARGB8888* imageB, int32_t timeA, int32_t opacity, int32_t factor,
                  uint32_t addColour, uint32_t multiplyColour, int32_t mode);
  void AddBlueMaskQuad(const TQuadGeometry& geometry, TARGB8888* imageA, double depth,
                       TARGB8888* imageB, int32_t timeA, int32_t opacity, int32_t factor,
                       uint32_t addColour, uint32_t multiplyColour, int32_t mode);
  void AddRuleMaskQuad(const TQuadGeometry& geometry, TARGB8888* imageA, double depth,
                       TARGB8888* imageB, int32_t timeA, int32_t opacity, int32_t progress,
                       int32_t smoothing, uint32_t addColour, uint32_t multiplyColour,
                       int32_t mode);

  void RenderFrame(uint32_t backgroundColour, bool interlace, double offsetX, double offsetY,
                   double zoomX, double zoomY, int32_t depthLimit);
  // Converts the changed bands (or everything) into the surface and shows them.
  void PresentBands(TFrameSurface* surface, int32_t x, int32_t y, bool full, bool interlace);
  // Device-context output: changed bands one by one, or the whole screen when at least two
  // thirds changed.
  void PresentToDC(TFrameSurface* dc, int32_t x, int32_t y, bool full);
  bool SaveToStream(TStream* stream);

  // The compositor's rounding: nearest, halves up (for values above -65536).
  static int32_t Round(double v);

  std::unique_ptr<TARGB8888> BandImage;
  std::unique_ptr<TARGB8888> ScreenImage;
  int32_t ScreenWidth = 0;
  int32_t ScreenHeight = 0;
  int32_t BandCount = 0;
  std::vector<TBandList> PreviousBands;
  std::vector<TBandList> CurrentBands;
  std::vector<uint8_t> BandInvalid;
  std::vector<int32_t> FadeCounter;
  std::vector<int32_t> PresentCounter;
  uint8_t FullRedrawRequested = 0;
  int32_t CommandCount = 0;
  std::array<TDrawCommand, kMaxCommands> Commands;
  std::array<int32_t, kMaxCommands> SortOrder{};
  int32_t CameraDepthLimit = 70000;
  // Off: every frame builds and compares its band lists (the reference the reuse is checked
  // against).
  bool ReuseBandLists = true;

 private:
  // Where one listed command went in a frame: its class and its band range.
  struct TPlacement {
    int32_t Index = 0;
    int32_t Class = 0;
    int32_t BandFirst = 0;
    int32_t BandLast = 0;
  };
  // A command of the frame the previous band lists were built from, with its placement.
  struct TPlacedCommand {
    TDrawCommand Command;
    TPlacement Placement;
  };

  TDrawCommand* NewCommand(double depth);
  // The placements of this frame are those the previous band lists were built from.
  bool SamePlacementsAsLastBuild() const;
  void BuildBands();
  // The command of a draw from two images, or none (also when it fell back to one image).
  TDrawCommand* AddTwoImageQuad(int32_t kind, const TQuadGeometry& geometry, TARGB8888* imageA,
                                double depth, TARGB8888* imageB, int32_t timeA, int32_t opacity,
                                uint32_t addColour, uint32_t multiplyColour, int32_t mode);
  int Classify(const TDrawCommand& c) const;
  void DrawEntry(const TDrawCommand& c, TARGB8888* target, int32_t shift, int32_t bandTop);

  std::array<TPlacement, kMaxCommands> placements_{};
  int32_t placementCount_ = 0;
  // The band lists are a function of the placed commands and the screen size: a frame that
  // places the same commands as the frame that built PreviousBands reuses those lists instead
  // of building and comparing them again. -1 when PreviousBands were not built that way.
  std::array<TPlacedCommand, kMaxCommands> lastBuild_{};
  int32_t lastBuildCount_ = -1;
  // The rectangles of the last present, kept so that presenting allocates nothing.
  std::vector<TFrameRect> presentRects_;
};

}  // namespace zel
