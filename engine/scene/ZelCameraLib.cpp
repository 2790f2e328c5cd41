/*
 * Moves a camera's position, zoom and angle from start values to targets over a duration.
 * SetTarget turns script doubles into integers, with zoom and angle in thousandths. It records the
 * current values as the start and snaps to the target at once when the time is zero. Advance adds
 * elapsed time, turns it into a progress of 0..1024 and interpolates every value along the chosen
 * curve. SaveState and LoadState write and read the same fields in one fixed order inside a
 * zero-padded block.
 */
#include "engine/scene/ZelCameraLib.h"

#include <algorithm>
#include <cmath>

#include "base/Numbers.h"
#include "engine/shell/MathTables.h"

namespace zel {

namespace {

int32_t RoundTo32(double v) {
  // NaN is the only value unequal to itself and becomes 0; other values are clamped to the int32
  // range before rounding.
  if (!(v == v)) return 0;
  return static_cast<int32_t>(RoundHalfEven(std::clamp(v, -2147483648.0, 2147483647.0)));
}

// Keeps the low 32 bits, so an out-of-range sum wraps instead of overflowing the narrowing cast.
int32_t Wrap32(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(v)); }

// (1024 - p)^2.4 / 16384 or p^2.4 / 16384, rounded: 0..1024.
int64_t EaseWeight(int32_t base) {
  // Example: a base of 1024 gives 2^24 / 16384 = 1024, and a base of 512 gives about 3178688 /
  // 16384, which rounds to 194.
  return RoundHalfEven(std::pow(static_cast<double>(base), 2.4) / 16384.0);
}

}  // namespace

TCamera::TCamera() { Reset(); }

void TCamera::Reset() {
  X = Y = StartX = StartY = TargetX = TargetY = Elapsed = Duration = 0;
  ZoomX = ZoomY = StartZoomX = StartZoomY = TargetZoomX = TargetZoomY = 0;
  Angle = StartAngle = TargetAngle = 0;
  Curve = 1;
  // The fields were just zeroed, so a zero-time target snaps the zoom to 1000 and leaves position
  // and angle at 0 with no motion pending.
  SetTarget(0, 0, 0, 1.0, 1.0, 0);
}

void TCamera::SetTarget(int32_t ms, double x, double y, double zoomX, double zoomY,
                        double angle) {
  const int32_t nx = RoundTo32(x), ny = RoundTo32(y);
  // Zooms are held at 1 thousandth or more, so a zero or negative factor becomes 0.001.
  const int32_t nzx = std::max(1, RoundTo32(zoomX * 1000)), nzy = std::max(1, RoundTo32(zoomY * 1000));
  const int32_t na = RoundTo32(angle * 1000);
  // With no duration the current values jump to the target, so start equals target and the next
  // Advance changes nothing.
  if (ms == 0) {
    X = nx;
    Y = ny;
    ZoomX = nzx;
    ZoomY = nzy;
    Angle = na;
  }
  StartX = X;
  StartY = Y;
  StartZoomX = ZoomX;
  StartZoomY = ZoomY;
  StartAngle = Angle;
  TargetX = nx;
  TargetY = ny;
  TargetZoomX = nzx;
  TargetZoomY = nzy;
  TargetAngle = na;
  Elapsed = 0;
  Duration = ms;
}

int32_t TCamera::Interpolate(int32_t start, int32_t target, int32_t curve, int32_t p) {
  p = std::clamp(p, 0, 1024);
  const int64_t s = start, t = target;
  switch (curve) {
    case mcNone:
      // No curve holds the start value until progress reaches 1024, then jumps.
      return p >= 1024 ? target : start;
    case mcEaseOut: {
      // At p=512, g is 194, so from 0 to 1024 the result is 1024*830/1024 = 830: most of the way
      // is covered early.
      const int64_t g = EaseWeight(1024 - p);
      return Wrap32((s * g + t * (1024 - g)) / 1024);
    }
    case mcEaseIn: {
      // At p=512, g is 194, so from 0 to 1024 the result is only 194: the motion starts slowly.
      const int64_t g = EaseWeight(p);
      return Wrap32((s * (1024 - g) + t * g) / 1024);
    }
    case mcEaseOutShake:
      // The random term is weighted by the remaining progress, so it shrinks to nothing at p=1024
      // and the camera settles on the eased value.
      return Wrap32(int64_t{Interpolate(start, target, mcEaseOut, p)} +
                    int64_t{TableRandom(-40)} * (1024 - p) / 1024);
    default:
      // mcLinear and any unknown curve value move evenly.
      return Wrap32((s * (1024 - p) + t * p) / 1024);
  }
}

void TCamera::Advance(int32_t elapsedMs) {
  // Time runs forward only, and never past the duration.
  Elapsed = static_cast<int32_t>(
      std::clamp<int64_t>(int64_t{Elapsed} + std::max(0, elapsedMs), 0, std::max(0, Duration)));
  // Example: Elapsed 250 of Duration 1000 gives p = 256. A duration of zero or less means the move
  // is complete.
  const int32_t p =
      Duration <= 0 ? 1024 : static_cast<int32_t>(int64_t{Elapsed} * 1024 / Duration);
  const int32_t curve = Curve;
  // The shake moves the position only; zoom and angle then move evenly.
  const int32_t even = curve == mcEaseOutShake ? mcLinear : curve;
  X = Interpolate(StartX, TargetX, curve, p);
  Y = Interpolate(StartY, TargetY, curve, p);
  ZoomX = Interpolate(StartZoomX, TargetZoomX, even, p);
  ZoomY = Interpolate(StartZoomY, TargetZoomY, even, p);
  Angle = Interpolate(StartAngle, TargetAngle, even, p);
}

void TCamera::SaveState(TStream* stream) const {
  if (!stream) return;
  TMemoryStream block;
  // LoadState reads these fields back in exactly this order; reordering either side breaks old
  // saves.
  for (int32_t v : {X, Y, StartX, StartY, TargetX, TargetY, Elapsed, Duration}) block.WriteI32(v);
  block.WriteU8(Curve);
  for (int32_t v : {ZoomX, ZoomY, StartZoomX, StartZoomY, TargetZoomX, TargetZoomY, Angle,
                    StartAngle, TargetAngle})
    block.WriteI32(v);
  // The fields fill 69 bytes, 8 + 9 ints and one byte; the remaining 92 bytes of the block are
  // zero.
  block.SetSize(kCameraStateSize);  // the rest is zero
  stream->Write(block.Memory(), kCameraStateSize);
}

bool TCamera::LoadState(TStream* stream) {
  // The size check comes before any read, so a short stream leaves every field untouched.
  if (!stream || stream->Remaining() < kCameraStateSize) return false;
  int32_t* before[] = {&X, &Y, &StartX, &StartY, &TargetX, &TargetY, &Elapsed, &Duration};
  int32_t* after[] = {&ZoomX,  &ZoomY,      &StartZoomX, &StartZoomY, &TargetZoomX,
                      &TargetZoomY, &Angle, &StartAngle, &TargetAngle};
  const uint64_t start = stream->Position();
  for (int32_t* v : before) stream->ReadI32(*v);
  stream->ReadU8(Curve);
  for (int32_t* v : after) stream->ReadI32(*v);
  // SetTarget never produces a zoom below 1, so a zero here becomes 1000 (1.0) instead of a zero
  // scale.
  for (int32_t* zoom : {&ZoomX, &ZoomY, &StartZoomX, &StartZoomY, &TargetZoomX, &TargetZoomY})
    if (*zoom == 0) *zoom = 1000;
  // Seeking from the recorded start skips the padding, whatever the field reads consumed.
  stream->Seek(start + kCameraStateSize);
  return true;
}

}  // namespace zel
