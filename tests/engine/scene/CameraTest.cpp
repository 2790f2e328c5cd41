#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "engine/scene/ZelCameraLib.h"
#include "engine/shell/MathTables.h"

namespace zel {
namespace {

TEST(Camera, ResetAndSetTarget) {
  TCamera cam;
  EXPECT_EQ(cam.Curve, 1);
  EXPECT_EQ(cam.ZoomX, 1000);
  EXPECT_EQ(cam.TargetZoomY, 1000);
  EXPECT_EQ(cam.Duration, 0);

  cam.SetTarget(0, 10.6, -3.4, 0, 2.5, 0.25);
  EXPECT_EQ(cam.X, 11);
  EXPECT_EQ(cam.Y, -3);
  EXPECT_EQ(cam.ZoomX, 1);  // zoom 0 stores a thousandth, never 0
  EXPECT_EQ(cam.ZoomY, 2500);
  EXPECT_EQ(cam.Angle, 250);
  EXPECT_EQ(cam.StartX, 11);

  cam.SetTarget(1000, 100, 0, 1, 1, 0);
  EXPECT_EQ(cam.X, 11);  // a timed move starts where the camera is
  EXPECT_EQ(cam.StartX, 11);
  EXPECT_EQ(cam.TargetX, 100);
  EXPECT_EQ(cam.Duration, 1000);
}

TEST(Camera, InterpolationPerCurve) {
  const struct {
    int curve, p, want;
  } table[] = {
      {0, 0, 0},      {0, 1023, 0},   {0, 1024, 1000},   // curve 0 jumps at the end
      {1, 512, 500},  {2, 256, 250},  {5, 768, 750},     // linear
      {99, 512, 500},                                    // any other code: linear
      {3, 0, 0},      {3, 1024, 1000},                   // ease-out g = (1024 - p)^2.4 / 16384
      {3, 512, 810},                                     // g = round(194.0) = 194
      {4, 512, 189},                                     // ease-in g = 194
      {4, 1024, 1000},
  };
  for (const auto& t : table)
    EXPECT_EQ(TCamera::Interpolate(0, 1000, t.curve, t.p), t.want) << t.curve << " " << t.p;
  // Division toward zero with negative values.
  EXPECT_EQ(TCamera::Interpolate(0, -1000, 1, 1), 0);
  EXPECT_EQ(TCamera::Interpolate(-1000, 0, 1, 1023), 0);
}

TEST(Camera, AdvanceMovesAlongTheCurve) {
  TCamera cam;
  cam.SetMoveCurve(0);
  cam.SetTarget(400, 80, 40, 2, 2, 1);
  for (int i = 0; i < 3; ++i) {
    cam.Advance(100);
    EXPECT_EQ(cam.X, 0);
    EXPECT_EQ(cam.ZoomX, 1000);
  }
  cam.Advance(150);  // past the end: capped at the duration
  EXPECT_EQ(cam.Elapsed, 400);
  EXPECT_EQ(cam.X, 80);
  EXPECT_EQ(cam.Y, 40);
  EXPECT_EQ(cam.ZoomY, 2000);
  EXPECT_EQ(cam.Angle, 1000);

  // Linear halfway; a negative frame time never runs the clock back.
  cam.SetMoveCurve(1);
  cam.SetTarget(1000, 0, 0, 1, 1, 0);
  cam.Advance(500);
  EXPECT_EQ(cam.X, 40);
  EXPECT_EQ(cam.ZoomX, 1500);
  cam.Advance(-300);
  EXPECT_EQ(cam.Elapsed, 500);
}

TEST(Camera, ShakeMovesThePositionAndZoomEvenly) {
  const auto savedTable = RandomTable;
  const int32_t savedIndex = RandomIndex();
  for (size_t i = 0; i < RandomTable.size(); ++i) RandomTable[i] = static_cast<int32_t>(i * 7919 % 1000);
  SetRandomIndex(0);
  TCamera cam;
  cam.SetMoveCurve(6);
  cam.SetTarget(0, 0, 0, 1, 1, 0);
  cam.SetTarget(1000, 0, 0, 3, 3, 2);
  cam.Advance(250);
  // Zoom and angle linear at p = 256.
  EXPECT_EQ(cam.ZoomX, 1500);
  EXPECT_EQ(cam.Angle, 500);
  // x is the ease-out value (0 here) plus TableRandom(-40) * (1024 - 256) / 1024.
  SetRandomIndex(0);
  const int32_t shakeX = TableRandom(-40) * 768 / 1024;
  const int32_t shakeY = TableRandom(-40) * 768 / 1024;
  EXPECT_EQ(cam.X, shakeX);
  EXPECT_EQ(cam.Y, shakeY);
  EXPECT_LE(std::abs(shakeX), 15);
  // At the end the shake is gone.
  cam.Advance(1000);
  EXPECT_EQ(cam.X, 0);
  EXPECT_EQ(cam.ZoomX, 3000);
  RandomTable = savedTable;
  SetRandomIndex(savedIndex);
}

TEST(Camera, StateBlockRoundTripAndZeroZooms) {
  TCamera cam;
  cam.SetMoveCurve(4);
  cam.SetTarget(0, -5, 6, 1.25, 0.5, -0.125);
  cam.SetTarget(800, 70, -80, 3, 4, 2);
  cam.Advance(300);
  TMemoryStream block;
  cam.SaveState(&block);
  ASSERT_EQ(block.Size(), kCameraStateSize);
  const uint8_t* b = block.Memory();
  int32_t v;
  std::memcpy(&v, b + 16, 4);
  EXPECT_EQ(v, 70);  // target x
  EXPECT_EQ(b[32], 4);  // curve
  std::memcpy(&v, b + 41, 4);
  EXPECT_EQ(v, 1250);  // start zoom x
  std::memcpy(&v, b + 61, 4);
  EXPECT_EQ(v, -125);  // start angle
  for (size_t i = 69; i < kCameraStateSize; ++i) ASSERT_EQ(b[i], 0) << i;

  TCamera loaded;
  block.Seek(0);
  ASSERT_TRUE(loaded.LoadState(&block));
  TMemoryStream again;
  loaded.SaveState(&again);
  EXPECT_EQ(again.Data(), block.Data());

  // Zero zoom fields load as 1.0; a short block changes nothing.
  Bytes zeros(kCameraStateSize, 0);
  TMemoryStream zero(zeros);
  ASSERT_TRUE(loaded.LoadState(&zero));
  EXPECT_EQ(loaded.ZoomX, 1000);
  EXPECT_EQ(loaded.TargetZoomY, 1000);
  EXPECT_EQ(loaded.X, 0);
  TMemoryStream cut(Bytes(100, 1));
  EXPECT_FALSE(loaded.LoadState(&cut));
  EXPECT_EQ(loaded.ZoomX, 1000);
}

}  // namespace
}  // namespace zel
