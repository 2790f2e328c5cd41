#pragma once

// The screen manager of a script thread: its compositor, screen transitions (fades from or to a
// captured screen, rule wipes, colour fades and animated transitions), capture and output.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/Stream.h"
#include "engine/raster/ARGB8888CellDrawLib.h"
#include "engine/raster/ARGB8888Lib.h"
#include "engine/scene/ZelImageLib.h"

namespace zel {

class TSound;
class TFrameSurface;

enum TransitionKind : uint8_t {
  tkNone = 0,
  tkFrozen = 1,
  tkFadeIn = 2,
  tkFadeOut = 3,
  tkRuleIn = 4,
  tkRuleOut = 5,
  tkSavedIn = 6,
  tkSavedOut = 7,
  tkColour = 8,
  tkAnimated = 9,
};

// The saved state of the screen manager (2209 bytes, little-endian).
struct ScreenStateBlock {
  static constexpr size_t kSize = 2209;
  static constexpr int32_t kWholeScreen = 0xFFFF;

  uint32_t Background = 0xFF000000;
  uint8_t FullRedraw = 0;
  std::string FileName;  // at most 127 bytes
  uint8_t Kind = tkNone;
  int32_t Elapsed = 0;
  int32_t Duration = 0;
  uint32_t TargetColour = 0;
  uint32_t StartColour = 0;
  uint8_t Blend = 0;
  uint8_t SoundChannel = 0;
  uint8_t StreamSlot = 0;
  int32_t Depth = kWholeScreen;
  uint8_t HasCapture = 0;
  uint8_t HasBuffer = 0;
  int32_t Smoothing = 0;

  void Write(uint8_t* out) const;
  // A file-name length past its field is cut to it.
  void Read(const uint8_t* in);
};

class TZelGraphic {
 public:
  explicit TZelGraphic(TSound* sound = nullptr);
  ~TZelGraphic();
  TZelGraphic(const TZelGraphic&) = delete;
  TZelGraphic& operator=(const TZelGraphic&) = delete;

  void SetSize(int32_t width, int32_t height);
  void Reset();
  void RenderScreen(bool interlace, double offsetX, double offsetY, double zoomX, double zoomY,
                    int32_t depthLimit);
  void AdvanceTransition(int32_t elapsedMs);
  void Present(TFrameSurface* surface, int32_t x, int32_t y, bool full, bool interlace);
  TARGB8888* GetScreenImage();
  bool SaveScreenBitmap(TStream& stream);

  void StartFadeIn(int32_t ms, int32_t depth);
  void StartFadeOut(int32_t ms, int32_t depth);
  void StartColourFade(int32_t ms, int32_t depth, uint32_t colour, int32_t blend);
  void StartRuleWipeIn(int32_t ms, int32_t depth, std::string_view file, int32_t smoothing);
  void StartRuleWipeOut(int32_t ms, int32_t depth, std::string_view file, int32_t smoothing);
  void StartAnimatedTransition(int32_t ms, int32_t depth, std::string_view file);
  void FadeIn(int32_t ms, int32_t depth, std::string_view file, int32_t smoothing);
  void FadeOut(int32_t ms, int32_t depth, std::string_view file, int32_t smoothing);
  void CaptureScreen(int32_t depth);
  void EndTransition();
  bool LoadRuleImage(std::string_view file);
  void ClearCapture(int32_t /*depth*/) {}

  void SetBackgroundColour(uint32_t colour) { S.Background = colour | 0xFF000000u; }
  void SetFullRedraw(bool flag) { S.FullRedraw = flag ? 1 : 0; }
  void SetSoundChannel(int32_t channel) { S.SoundChannel = static_cast<uint8_t>(channel); }
  void SetStreamChannel(int32_t slot) { S.StreamSlot = static_cast<uint8_t>(slot); }

  void SaveState(TStream& stream);
  bool LoadState(TStream& stream);
  // Reads past a saved state as LoadState does, making and decoding no picture: true exactly
  // when LoadState would read it.
  static bool SkipState(TStream& stream);

  // The transition's progress 0..255.
  int32_t Progress() const;

  // Renders the scene with objects up to a depth into the compositor image (captures).
  std::function<void(int32_t depth)> OnRenderScene;

  ScreenStateBlock S;
  std::unique_ptr<TARGB8888CellDraw> Compositor;
  std::unique_ptr<TARGB8888> Captured;
  std::unique_ptr<TARGB8888> Output;
  std::unique_ptr<TImageLib> TransitionImage;
  bool FullPresentDue = true;
  int32_t Width = 0;
  int32_t Height = 0;

 private:
  void BeginTransition(uint8_t kind, int32_t ms, int32_t depth);
  void StartRuleWipe(uint8_t kind, int32_t ms, int32_t depth, std::string_view file,
                     int32_t smoothing);
  bool WholeScreenMix() const;
  void GiveCaptureToAnimation();
  // Captured and Output as the screen reads them: after a transition has ended they are opaque
  // black, filled only when next used, so a screen that runs no transition (the system
  // script's, mostly) never touches their pages.
  TARGB8888& CapturedLayer();
  TARGB8888& OutputLayer();
  bool capturedBlackDue_ = false;
  bool outputBlackDue_ = false;
};

}  // namespace zel
