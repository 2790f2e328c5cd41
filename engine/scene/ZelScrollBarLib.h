/*
 * A scroll bar made of a track image and a thumb image; its public fields are the state that is
 * saved, and the private geometry is measured again from the images whenever they change.
 */
#pragma once

// The scroll bar: a track and a thumb (two scene images). Its value runs from 0 to a maximum,
// follows the pointer on the track, and the bar moves and fades by eased tweens.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "base/Stream.h"

namespace zel {

class TSound;
class TImageLib;
class TARGB8888CellDraw;

class TImageScrollBar {
 public:
  // Size of the buffer that WriteBlock fills, zeroed first, and that ReadBlock reads.
  static constexpr size_t kBlockSize = 706;

  explicit TImageScrollBar(TSound* sound);
  ~TImageScrollBar();
  TImageScrollBar(const TImageScrollBar&) = delete;
  TImageScrollBar& operator=(const TImageScrollBar&) = delete;

  void Clear();
  bool LoadImages(const std::string& thumbFile, const std::string& trackFile, bool vertical);
  void Update(int32_t kindMask, int32_t ms);
  void Draw(TARGB8888CellDraw* compositor, int32_t kindMask, double offsetX, double offsetY,
            double zoomX, double zoomY, double angle);
  void MouseMove(int32_t kindMask, uint8_t buttons, int32_t x, int32_t y);
  void Click(int32_t kindMask, int32_t x, int32_t y);

  void SetValue(int32_t v);
  void SetValueSilent(int32_t v);
  void SetMax(int32_t m);
  void MoveTo(int32_t x, int32_t y, int32_t z, int32_t ms);
  void FadeAlpha(int32_t alpha, int32_t ms);
  // Only the low byte of curve is kept.
  void SetMoveCurve(int32_t curve) { MoveCurve = static_cast<uint8_t>(curve); }
  void SetHitMask(uint32_t mask);
  void SetDrawMask(uint32_t mask);
  bool HitTest(int32_t kindMask, int32_t x, int32_t y);
  void Enable();
  void Disable();
  bool IsVisible() const;
  void SetSoundChannel(int32_t channel);
  void SetStreamChannel(int32_t slot);

  bool SaveState(TStream& stream);
  bool LoadState(TStream& stream);

  // Geometry measured from the images: the value's run along the track.
  int32_t Start() const { return start_; }
  // Always above Start by at least one pixel.
  int32_t End() const { return end_; }

  // Called only by SetValue, which pointer input also goes through, and only when the value
  // changes.
  std::function<void(TImageScrollBar&)> OnChange;

  // Current position, depth and alpha; while a tween runs, Update rewrites them each step.
  int32_t X = 0, Y = 0, Z = 0, Alpha = 255;
  int32_t Vertical = 0;
  std::string ThumbFile, TrackFile;
  int32_t Value = 0, Max = 100;
  std::array<std::string, 4> UserStrings;
  std::array<int32_t, 4> UserInts{};
  uint32_t HitMask = 255, DrawMask = 255;
  // Pointer changes set this to 4, and each Update counts it down to 0.
  int32_t ClickCountdown = 0;
  uint8_t BlocksLower = 0;
  // Each move runs from the Start values to the Target values; MoveRemain counts down the
  // milliseconds left of MoveDuration.
  int32_t StartX = 0, StartY = 0, StartZ = 0, TargetX = 0, TargetY = 0, TargetZ = 0;
  int32_t MoveRemain = 0, MoveDuration = 0;
  int32_t AlphaStart = 255, TargetAlpha = 255, AlphaRemain = 0, AlphaDuration = 0;
  uint8_t MoveCurve = 1;

  // Owned by the bar and created in the constructor, so they are never null.
  std::unique_ptr<TImageLib> Thumb, Track;

 private:
  void Measure();
  void Place();
  void ValueFromPointer(int32_t kindMask, int32_t x, int32_t y);
  void WriteBlock(uint8_t* out) const;
  void ReadBlock(const uint8_t* in);

  // end_ starts one past start_, so the division in ValueFromPointer has a nonzero run even before
  // anything is measured.
  int32_t start_ = 0, end_ = 1;
  int32_t thumbW_ = 0, thumbH_ = 0, trackW_ = 0, trackH_ = 0;
};

}  // namespace zel
