/*
 * Holds fixed tables for fast game math, with 1024 steps to a full turn: random numbers read
 * through a shared cursor, sines, and arctangents for the first eighth of a turn. A static object
 * fills them at program start, and LoadRandomTable can replace the random values from a stream.
 * Angle, vector-angle and random queries read these tables rather than computing. Interpolation
 * curves and a point-in-quad test complete the set.
 */
#include "engine/shell/MathTables.h"

#include <algorithm>
#include <cmath>

#include "base/Numbers.h"
#include "base/Random.h"

namespace zel {

std::array<int32_t, 1024> RandomTable{};

namespace {

constexpr double kPi = 3.14159265358979323846;

std::array<double, 1024> sineTable{};
// Entry k: the angle in steps whose tangent x 1024 is k.
std::array<uint8_t, 1025> atanTable{};
int32_t randomIndex = 0;

void InitTrigTables() {
  // Entry i is sin(i·π/512); for example entry 256 is 1.
  for (int i = 0; i < 1024; ++i) sineTable[i] = std::sin(i * 3.14159265 / 512);
  // Each angle takes the indices up to its rounded tangent not yet taken, so entry 0 stays 0.
  int64_t next = 0;
  for (int i = 0; i < 128; ++i) {
    const double a = i * 3.141592 / 512;
    // For i = 1 the tangent of π/512 times 1024 is about 6.28, rounded to 6, so entries 1 to 6 get
    // 1.
    const int64_t d = std::min<int64_t>(RoundHalfEven(std::sin(a) / std::cos(a) * 1024), 1024);
    for (; next <= d; ++next) atanTable[static_cast<size_t>(next)] = static_cast<uint8_t>(i);
  }
  // Tangent indices past the last angle's share, up to 1024, get 128 steps (45 degrees).
  for (; next <= 1024; ++next) atanTable[static_cast<size_t>(next)] = 128;
}

// Radians to a table index; Trunc, then AND 1023 on the two's complement value. Not-a-number
// and infinities give 0 rather than undefined behaviour.
int32_t StepsOf(double radians) {
  // For -0.01 radians: -0.01·512/π ≈ -1.63, truncated to -1, then wrapped to 1023.
  const double steps = std::trunc(radians * 512 / kPi);
  if (!std::isfinite(steps)) return 0;
  double m = std::fmod(steps, 1024.0);  // exact for whole numbers
  if (m < 0) m += 1024.0;
  return static_cast<int32_t>(m);
}

// T(p, q) for 0 <= p <= q.
int32_t AtanSteps(int64_t p, int64_t q) {
  if (q <= 0) return 0;
  // p·1024 is done in 64 bits so int32 inputs cannot overflow; with p <= q, k stays within
  // 0..1024.
  int64_t k = p * 1024 / q;
  if (k < 0) k = 0;
  if (k > 1024) k = 1024;
  return atanTable[static_cast<size_t>(k)];
}

struct MathTablesInit {
  // Runs at static initialisation, so the tables are filled before main starts.
  MathTablesInit() { InitMathTables(); }
} mathTablesInit;

}  // namespace

void InitMathTables() {
  InitRandomTable();
  InitTrigTables();
}

void InitRandomTable() {
  for (auto& v : RandomTable) v = RandomBelow(2147483647);
  randomIndex = 0;
}

bool LoadRandomTable(TStream* stream) {
  if (!stream) return false;
  // Needs 1024 four-byte values (4096 bytes); a shorter stream leaves the table and cursor
  // unchanged.
  if (stream->Remaining() < RandomTable.size() * 4) return false;
  for (auto& v : RandomTable) stream->ReadI32(v);
  randomIndex = 0;
  return true;
}

void SetRandomIndex(int32_t index) { randomIndex = index & 1023; }
int32_t RandomIndex() { return randomIndex; }

int32_t TableRandom(int32_t n) {
  // The cursor advances before the read, so after SetRandomIndex(5) the next value comes from
  // entry 6.
  randomIndex = (randomIndex + 1) & 1023;
  const int32_t v = RandomTable[static_cast<size_t>(randomIndex)];
  if (n == 0) return 0;
  if (n > 0) return WrapMod(v, n);
  // A negative n gives a range centred on zero: for n = -10 the result is (v mod 10) - 5.
  const int32_t m = WrapNeg(n);
  return WrapSub(WrapMod(v, m), WrapDiv(m, 2));
}

double TableRandomFloat(double x) { return TableRandom(16777215) * x / 16777215; }

double TableSin(double radians) { return sineTable[static_cast<size_t>(StepsOf(radians))]; }

double TableCos(double radians) {
  // Cosine reads the sine a quarter turn (256 steps) ahead.
  return sineTable[static_cast<size_t>((StepsOf(radians) + 256) & 1023)];
}

int32_t VectorAngleSteps(int32_t x32, int32_t y32) {
  const int64_t x = x32, y = y32;
  if (x == 0 && y == 0) return 0;
  if (x > 0) {
    // Each quadrant is split at the diagonal so AtanSteps always gets p <= q; for (1, 1) the
    // result is 256 - 128 = 128, a quarter of a half turn.
    if (y > 0) return y < x ? AtanSteps(y, x) : 256 - AtanSteps(x, y);
    const int64_t c = -y;
    return c < x ? 1024 - AtanSteps(c, x) : 768 + AtanSteps(x, c);
  }
  const int64_t a = -x;
  if (y > 0) return y < a ? 512 - AtanSteps(y, a) : 256 + AtanSteps(a, y);
  const int64_t c = -y;
  return c < a ? 512 + AtanSteps(c, a) : 768 - AtanSteps(a, c);
}

double TableAtan2(int32_t x, int32_t y) { return VectorAngleSteps(x, y) * kPi / 512; }

double InterpolateLinear(double p, double t, double end, double start) {
  if (end == start) return start;
  double v = start * (1 - t) + end * t;
  // When s exceeds 1, the result is cut down toward start in multiples of s: p = 0.5, start 0, end
  // 100, t = 0.6 gives v = 60, s = 50, so 50.
  const int64_t s = 100 - Trunc(p * 100);
  if (s > 1) v = start + static_cast<double>(s) * std::trunc((v - start) / static_cast<double>(s));
  return v;
}

double InterpolateEaseOut(double p, double t, double end, double start) {
  if (end == start) return start;
  // The exponent 1.4p + 1 makes p = 0 linear, with the curve steepening as p grows.
  const double e = 1 - std::pow(1 - t, 1.4 * p + 1);
  return start * (1 - e) + end * e;
}

double InterpolateEaseIn(double p, double t, double end, double start) {
  if (end == start) return start;
  const double e = std::pow(t, 1.4 * p + 1);
  return start * (1 - e) + end * e;
}

double InterpolateHermite(double p, double b, double c, double t, double p2, double p1, double p0,
                          double pm) {
  if (p0 == p1 && pm == p2) return p0;
  // Tangents come from the neighbouring points and are quartered when the segment's own ends are
  // equal.
  double m0 = p * c * (p1 - pm);
  double m1 = p * b * (p2 - p0);
  if (p0 == p1) {
    m0 /= 4;
    m1 /= 4;
  }
  const double t2 = t * t;
  return p0 * (t - 1) * (t - 1) * (2 * t + 1) + p1 * t2 * (3 - 2 * t) + m0 * t * (1 - t) * (1 - t) +
         m1 * t2 * (t - 1);
}

double InterpolateBSpline(double p, double t, double p3, double p2, double p1, double p0) {
  if (p1 == p2 && p0 == p3 && p1 == p0) return p0;
  const double t2 = t * t, t3 = t2 * t;
  const double u = ((1 - t) * (1 - t) * (1 - t) * p0 + (3 * t3 - 6 * t2 + 4) * p1 +
                    (-3 * t3 + 3 * t2 + 3 * t + 1) * p2 + t3 * p3) /
                   6;
  // At p = 1 (p·100 rounded) the pure B-spline is used; below 1 it is blended with a linear step
  // from p1 to p2, and above 1 with the Hermite curve, which takes over fully at p = 2.
  if (RoundHalfEven(p * 100) == 100) return u;
  if (p < 1) return p * u + (1 - p) * InterpolateLinear(1, t, p2, p1);
  const double h = 2 - p;
  return h * u + (1 - h) * InterpolateHermite(1, 1, 1, t, p3, p2, p1, p0);
}

bool PointInQuad(const double x[4], const double y[4], double px, double py) {
  if (x[0] == x[1] && x[1] == x[2] && x[2] == x[3]) return false;
  if (y[0] == y[1] && y[1] == y[2] && y[2] == y[3]) return false;
  static constexpr int kEdges[4][2] = {{0, 3}, {3, 2}, {2, 1}, {1, 0}};
  for (const auto& e : kEdges) {
    const double ax = x[e[0]], ay = y[e[0]], bx = x[e[1]], by = y[e[1]];
    // Edges run 0→3→2→1→0; a point is outside as soon as one cross product is positive, so points
    // on an edge count as inside.
    if ((bx - ax) * (py - ay) - (by - ay) * (px - ax) > 0) return false;
  }
  return true;
}

}  // namespace zel
