#pragma once

#include <array>
#include <cstdint>

#include "base/Stream.h"

namespace zel {

// Motion curve codes shared by image tweens, scroll bars and the camera. Any other value acts
// as mcNone.
enum MoveCurve : int32_t {
  mcNone = 0,
  mcLinear = 1,
  mcBSpline = 2,
  mcEaseOut = 3,
  mcEaseIn = 4,
  mcHermite = 5,
  mcEaseOutShake = 6,
};

// The engine's only source of randomness, so a game that ships its table replays the same
// sequence after resetting the index.
extern std::array<int32_t, 1024> RandomTable;

// Builds every table; runs once at start-up, callable again.
void InitMathTables();
// Fills the random table from the platform generator (0..2147483646) and resets the index.
void InitRandomTable();
// Reads 1024 little-endian int32 into the table and resets the index. Nothing for no stream;
// a stream with fewer than 4096 bytes left changes nothing and gives false.
bool LoadRandomTable(TStream* stream);
void SetRandomIndex(int32_t index);
int32_t RandomIndex();

// Advances the index and gives: 0 for n = 0, v mod n for n > 0, a value centred on 0 for n < 0.
int32_t TableRandom(int32_t n);
// From 0 up to x.
double TableRandomFloat(double x);

// Trigonometry in 1024 steps per turn.
double TableSin(double radians);
double TableCos(double radians);
// Angle of (x, y) in steps, 0..1024 (1024 along the positive x axis, 0 for the zero vector).
int32_t VectorAngleSteps(int32_t x, int32_t y);
double TableAtan2(int32_t x, int32_t y);

// Easing kernels; t runs 0..1, "start" is the value at t = 0.
double InterpolateLinear(double p, double t, double end, double start);
double InterpolateEaseOut(double p, double t, double end, double start);
double InterpolateEaseIn(double p, double t, double end, double start);
double InterpolateHermite(double p, double b, double c, double t, double afterEnd, double end,
                          double start, double beforeStart);
double InterpolateBSpline(double p, double t, double afterEnd, double end, double start,
                          double beforeStart);

// Convex quad hit test; corners in order P0..P3, points on an edge are inside.
bool PointInQuad(const double x[4], const double y[4], double px, double py);

}  // namespace zel
