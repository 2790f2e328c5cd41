#pragma once

// The camera of a script thread: position, zoom and rotation moving from their current values
// to a target over a duration along a motion curve; saved as a fixed 161-byte block.

#include <cstddef>
#include <cstdint>

#include "base/Stream.h"

namespace zel {

inline constexpr size_t kCameraStateSize = 161;

class TCamera {
 public:
  TCamera();

  void Reset();
  // Zooms are factors (1.0 = 100 %), the angle is in turns.
  void SetTarget(int32_t ms, double x, double y, double zoomX, double zoomY, double angle);
  void SetMoveCurve(int32_t curve) { Curve = static_cast<uint8_t>(curve); }
  void Advance(int32_t elapsedMs);
  void SaveState(TStream* stream) const;
  // False (camera unchanged) when fewer than 161 bytes are left.
  bool LoadState(TStream* stream);

  // One value between start and target at progress p of 0..1024.
  static int32_t Interpolate(int32_t start, int32_t target, int32_t curve, int32_t p);

  int32_t X = 0, Y = 0, StartX = 0, StartY = 0, TargetX = 0, TargetY = 0;
  int32_t Elapsed = 0, Duration = 0;
  uint8_t Curve = 1;
  // Thousandths: 1000 = 1.0.
  int32_t ZoomX = 1000, ZoomY = 1000, StartZoomX = 1000, StartZoomY = 1000, TargetZoomX = 1000,
          TargetZoomY = 1000;
  // Thousandths of a turn.
  int32_t Angle = 0, StartAngle = 0, TargetAngle = 0;
};

}  // namespace zel
