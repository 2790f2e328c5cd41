#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/shell/MathTables.h"

namespace zel {
namespace {

constexpr double kPi = 3.14159265358979323846;

TEST(MathTables, TableRandomRangesAndIndex) {
  for (int i = 0; i < 1024; ++i)
    RandomTable[static_cast<size_t>(i)] = static_cast<int32_t>(int64_t{i} * 2654435 % 2147483647);
  SetRandomIndex(0);
  EXPECT_EQ(TableRandom(0), 0);
  EXPECT_EQ(RandomIndex(), 1);  // n = 0 still advances
  for (int i = 0; i < 2000; ++i) {
    EXPECT_EQ(TableRandom(1), 0);
    EXPECT_EQ(TableRandom(-1), 0);
    const int32_t v = TableRandom(-40);
    EXPECT_GE(v, -20);
    EXPECT_LE(v, 19);
    const int32_t w = TableRandom(7);
    EXPECT_GE(w, 0);
    EXPECT_LT(w, 7);
  }
  // The index wraps at 1024: entry 1 after 1024 calls.
  SetRandomIndex(0);
  const int32_t first = TableRandom(1000000);
  for (int i = 0; i < 1023; ++i) TableRandom(5);
  EXPECT_EQ(TableRandom(1000000), first);
  // Extremes of n and negative table values neither trap nor leave their range.
  RandomTable.fill(-2147483647 - 1);
  EXPECT_EQ(TableRandom(-2147483647 - 1), 1073741824);
  const int32_t neg = TableRandom(10);
  EXPECT_GT(neg, -10);
  EXPECT_LE(neg, 0);
  const double f = TableRandomFloat(2.0);
  EXPECT_LE(std::fabs(f), 2.0);
}

TEST(MathTables, LoadedTableReplaysTheSameSequence) {
  TMemoryStream data;
  for (int i = 0; i < 1024; ++i) data.WriteI32(i * 7919 - 300);
  data.Seek(0);
  ASSERT_TRUE(LoadRandomTable(&data));
  std::vector<int32_t> a;
  for (int i = 0; i < 50; ++i) a.push_back(TableRandom(1000));
  EXPECT_EQ(RandomTable[1], 7919 - 300);
  InitRandomTable();
  data.Seek(0);
  ASSERT_TRUE(LoadRandomTable(&data));
  for (int i = 0; i < 50; ++i) EXPECT_EQ(TableRandom(1000), a[static_cast<size_t>(i)]);

  // No stream, or a short one, leaves the table alone.
  EXPECT_FALSE(LoadRandomTable(nullptr));
  TMemoryStream shortData;
  for (int i = 0; i < 1023; ++i) shortData.WriteI32(5);
  shortData.Seek(0);
  EXPECT_FALSE(LoadRandomTable(&shortData));
  EXPECT_EQ(RandomTable[1], 7919 - 300);
}

TEST(MathTables, GeneratedTableStaysInRange) {
  InitRandomTable();
  EXPECT_EQ(RandomIndex(), 0);
  for (int32_t v : RandomTable) {
    EXPECT_GE(v, 0);
    EXPECT_LE(v, 2147483646);
  }
}

TEST(MathTables, SineAndCosineSteps) {
  EXPECT_DOUBLE_EQ(TableSin(kPi / 2), 1.0);
  EXPECT_DOUBLE_EQ(TableCos(0), 1.0);
  EXPECT_DOUBLE_EQ(TableSin(0), 0.0);
  // -0.5 step truncates to 0; -pi/2 is step -256, wrapped to 768.
  EXPECT_DOUBLE_EQ(TableSin(-0.5 * kPi / 512), 0.0);
  EXPECT_NEAR(TableSin(-kPi / 2), -1.0, 1e-9);
  EXPECT_NEAR(TableCos(kPi), -1.0, 1e-9);
  EXPECT_NEAR(TableSin(kPi / 6), std::sin(85 * 3.14159265 / 512), 1e-12);  // 85.33 steps
  // Whole turns wrap; odd inputs give a value, not a crash.
  EXPECT_NEAR(TableSin(2 * kPi + kPi / 2), 1.0, 1e-9);
  EXPECT_DOUBLE_EQ(TableSin(NAN), 0.0);
  EXPECT_DOUBLE_EQ(TableSin(INFINITY), 0.0);
  EXPECT_GE(TableSin(1e300), -1.0);
}

TEST(MathTables, VectorAngles) {
  struct Case {
    int32_t x, y, steps;
  };
  const Case cases[] = {{1, 1, 128},  {0, 1, 256},   {-1, 0, 512}, {0, -1, 768},    {1, 0, 1024},
                        {-1, 1, 384}, {-1, -1, 640}, {1, -1, 896}, {1000, 0, 1024}, {0, 0, 0}};
  for (const auto& c : cases) EXPECT_EQ(VectorAngleSteps(c.x, c.y), c.steps) << c.x << "," << c.y;
  EXPECT_NEAR(TableAtan2(1, 1), kPi / 4, 1e-12);
  // Close to the true angle over the circle.
  for (int deg = 1; deg < 360; deg += 7) {
    const double a = deg * kPi / 180;
    const int32_t x = static_cast<int32_t>(std::lround(10000 * std::cos(a)));
    const int32_t y = static_cast<int32_t>(std::lround(10000 * std::sin(a)));
    EXPECT_NEAR(TableAtan2(x, y), a, 2 * kPi / 1024) << deg;
  }
  // Extreme inputs stay inside the table.
  EXPECT_GE(VectorAngleSteps(2147483647, -2147483647 - 1), 0);
  EXPECT_LE(VectorAngleSteps(-2147483647 - 1, 2147483647), 1024);
}

TEST(MathTables, EasingKernels) {
  // Linear with p = 0.5 moves in steps of 50.
  EXPECT_DOUBLE_EQ(InterpolateLinear(0.5, 0.3, 200, 0), 50);
  EXPECT_DOUBLE_EQ(InterpolateLinear(0.5, 0.26, 200, 0), 50);
  EXPECT_DOUBLE_EQ(InterpolateLinear(0.5, 0.24, 200, 0), 0);
  EXPECT_DOUBLE_EQ(InterpolateLinear(1, 0.3, 200, 0), 60);
  EXPECT_DOUBLE_EQ(InterpolateLinear(1, 0.3, 5, 5), 5);
  // Ease-out runs ahead of the line, ease-in behind; both hit the ends.
  for (double t : {0.1, 0.5, 0.9}) {
    EXPECT_GT(InterpolateEaseOut(1, t, 100, 0), 100 * t);
    EXPECT_LT(InterpolateEaseIn(1, t, 100, 0), 100 * t);
  }
  EXPECT_NEAR(InterpolateEaseOut(1, 1, 100, 0), 100, 1e-9);
  EXPECT_NEAR(InterpolateEaseIn(1, 0, 100, 0), 0, 1e-9);
  EXPECT_NEAR(InterpolateEaseIn(1, 0.5, 100, 0), 100 * std::pow(0.5, 2.4), 1e-9);
  // Hermite with both neighbours equal to the ends is a straight line.
  for (double t : {0.0, 0.25, 0.5, 0.75, 1.0})
    EXPECT_NEAR(InterpolateHermite(1, 1, 1, t, 300, 300, 100, 100), 100 + 200 * t, 1e-9);
  EXPECT_DOUBLE_EQ(InterpolateHermite(1, 1, 1, 0.5, 7, 3, 3, 7), 3);
  // B-spline: all equal gives the value; strength 1 gives the plain spline.
  EXPECT_DOUBLE_EQ(InterpolateBSpline(1, 0.4, 9, 9, 9, 9), 9);
  const double u = ((0.5 * 0.5 * 0.5) * 0 + (3 * 0.125 - 6 * 0.25 + 4) * 0 +
                    (-3 * 0.125 + 3 * 0.25 + 1.5 + 1) * 600 + 0.125 * 600) /
                   6;
  EXPECT_NEAR(InterpolateBSpline(1, 0.5, 600, 600, 0, 0), u, 1e-9);
  EXPECT_NEAR(InterpolateBSpline(0.5, 0.5, 600, 600, 0, 0),
              0.5 * u + 0.5 * InterpolateLinear(1, 0.5, 600, 0), 1e-9);
  EXPECT_NEAR(InterpolateBSpline(1.5, 0.5, 600, 600, 0, 0),
              0.5 * u + 0.5 * InterpolateHermite(1, 1, 1, 0.5, 600, 600, 0, 0), 1e-9);
}

TEST(MathTables, PointInQuad) {
  const double x[4] = {0, 10, 10, 0};
  const double y[4] = {0, 0, 10, 10};
  struct Case {
    double px, py;
    bool inside;
  };
  const Case cases[] = {{5, 5, true},   {0, 5, true},     {10, 10, true}, {5, 0, true},
                        {-1, 5, false}, {5, 10.5, false}, {11, 5, false}, {5, -0.1, false}};
  for (const auto& c : cases)
    EXPECT_EQ(PointInQuad(x, y, c.px, c.py), c.inside) << c.px << "," << c.py;
  const double flatX[4] = {3, 3, 3, 3};
  EXPECT_FALSE(PointInQuad(flatX, y, 3, 5));
  const double flatY[4] = {4, 4, 4, 4};
  EXPECT_FALSE(PointInQuad(x, flatY, 5, 4));
}

}  // namespace
}  // namespace zel
