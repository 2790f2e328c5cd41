// What the actions' drawing costs: edges count toward the film's bound on drawing by what
// drawing them costs (the pieces a curve is flattened into, the area a stroke sweeps), and a
// frame's drawing is charged for the pieces the rasteriser keeps and their crossings, so thick
// or long strokes stop growing and are left out of frames they would hold up, while honest
// drawings of as many edges grow and show whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "engine/movie/SwfFilmFixtures.h"
#include "engine/movie/swf/display/SwfPaths.h"
#include "tools/SwfActionAsm.h"

namespace zel::swftest {
namespace {

using A = TActionAsm;

const char kStopped[] = "a film drew more edges than it may keep";
const char kCut[] = "a frame's drawing is past its limit";

// d = _root.createEmptyMovieClip("d", 1) with the line and fill given; then count edges: curves
// (or lines) whose points run over a square of span pixels from (x, y) by steps of i times a
// different prime each, so that they cross one another as scribbles do; or, as a chart, lines
// from left to right rising in teeth.
struct TDrawing {
  const char* Name;
  int Count;
  double Width;  // pixels; below 0 no line
  bool Fill;
  bool Curve;
  double Span, X, Y;
  bool Chart;
  bool Stops;  // the drawing stops growing
  bool Cut;    // the frame drawing it is left out
};

A Script(const TDrawing& c) {
  A a;
  a.Str("d").Num(1).Str("d").Int(2).Get("_root").Str("createEmptyMovieClip").Op(kCallMethod).Op(kSetVariable);
  if (c.Width >= 0) a.Num(0x0000FF).Num(c.Width).Int(2).Get("d").Str("lineStyle").Op(kCallMethod).Op(kPop);
  if (c.Fill) a.Num(0xFF0000).Int(1).Get("d").Str("beginFill").Op(kCallMethod).Op(kPop);
  a.Num(c.Y).Num(c.X).Int(2).Get("d").Str("moveTo").Op(kCallMethod).Op(kPop);
  a.Set("i", 0);
  a.Label("draw");
  // (i * prime) % span + offset
  auto coord = [&](int prime, double offset) {
    a.Get("i").Num(prime).Op(kMultiply).Num(c.Span).Op(kModulo).Num(offset).Op(kAdd2);
  };
  if (c.Chart) {
    // A saw of teeth 200 lines long.
    a.Get("i").Num(200).Op(kModulo).Num(c.Span / 200).Op(kMultiply).Num(c.Y).Op(kAdd2);
    a.Get("i").Num(c.Span / c.Count).Op(kMultiply).Num(c.X).Op(kAdd2);
    a.Int(2).Get("d").Str("lineTo").Op(kCallMethod).Op(kPop);
  } else if (c.Curve) {
    coord(91, c.Y);
    coord(71, c.X);
    coord(53, c.Y);
    coord(37, c.X);
    a.Int(4).Get("d").Str("curveTo").Op(kCallMethod).Op(kPop);
  } else {
    coord(53, c.Y);
    coord(37, c.X);
    a.Int(2).Get("d").Str("lineTo").Op(kCallMethod).Op(kPop);
  }
  a.Str("i").Get("i").Op(kIncrement).Op(kSetVariable);
  a.Get("i").Num(c.Count).Op(kLess2).If("draw");
  if (c.Fill) a.Int(0).Get("d").Str("endFill").Op(kCallMethod).Op(kPop);
  return a;
}

bool Noticed(const std::vector<std::string>& notices, const char* what) {
  return std::any_of(notices.begin(), notices.end(),
                     [&](const std::string& n) { return n.find(what) != std::string::npos; });
}

TEST(SwfDrawCostTest, DrawingsCountAndDrawAsTheyCost) {
  const TDrawing cases[] = {
      {"a few thin scribbles", 300, 1, false, true, 30, 5, 5, false, false, false},
      {"a chart of many lines", 2000, 2, false, false, 30, 5, 5, true, false, false},
      {"a filled chart", 5000, -1, true, false, 30, 5, 5, true, false, false},
      {"thick scribbles", 20000, 255, false, true, 80, -20, -20, false, true, true},
      {"long thin curves", 2000, 0, false, true, 1e6, -5e5, -5e5, false, true, false},
      {"thick lines across the stage", 3000, 100, false, false, 40, 0, 0, false, false, true},
  };
  for (const TDrawing& c : cases) {
    SCOPED_TRACE(c.Name);
    TMovieWriter w(8, Stage(40, 40), 12);
    w.Tag(9, SetBackgroundColor(0xFFFFFF));
    w.Tag(12, Script(c).Finish());
    w.ShowFrame();
    w.ShowFrame();
    TSwfFilm p;
    ASSERT_TRUE(p.Load(w.Finish(false))) << p.Error;
    EXPECT_TRUE(p.ScriptStopped().empty()) << p.ScriptStopped();
    EXPECT_EQ(Noticed(p.TakeNotices(), kStopped), c.Stops);
    const std::vector<uint32_t> px = Render(p, 40, 40);
    const std::vector<std::string> notices = p.TakeNotices();
    EXPECT_EQ(Noticed(notices, kCut), c.Cut);
    // What is drawn shows; a frame left out shows no line.
    const bool shown = std::any_of(px.begin(), px.end(), [](uint32_t v) { return v != kWhite; });
    EXPECT_EQ(shown, !c.Cut && c.X >= 0);
    // The film plays on.
    p.StepFrame();
    EXPECT_TRUE(p.Halted().empty()) << p.Halted();
  }
}

// The estimate of a path's drawing work: more for a wider pen, a larger scale and more
// crossings; a path of pieces crossing in one spot costs as much as the same pieces spread
// over a box a far point makes large.
TEST(SwfDrawCostTest, PathWorkGrowsWithWhatTheRasteriserDoes) {
  auto path = [](int n, double span, bool curve, bool farPoint) {
    std::vector<TSwfEdge> edges;
    for (int i = 0; i < n; ++i) {
      const double a = 3.14159 * i / n, r = span / 2;
      const double x0 = r - r * std::cos(a), y0 = r - r * std::sin(a), x1 = r + r * std::cos(a), y1 = r + r * std::sin(a);
      edges.push_back({x0, y0, (x0 + x1) / 2 + (curve ? 40 : 0), (y0 + y1) / 2, x1, y1, curve, 0, 0, 1});
    }
    if (farPoint) edges.push_back({150000, 150000, 200000, 200000, 200000, 200000, false, 0, 0, 1});
    return BuildPaths(PlanPaths(edges, 0, 1), edges).Lines[0];
  };
  const TSwfPath lines = path(2000, 200, false, false), curve = path(1, 2000, true, false);
  EXPECT_GT(PathDrawWork(lines, 0.05, 20), PathDrawWork(lines, 0.05, 1));
  EXPECT_GT(PathDrawWork(curve, 1, 1), PathDrawWork(curve, 0.05, 1));
  EXPECT_GT(PathDrawWork(curve, 1, 1), PathDrawWork(path(1, 2000, false, false), 1, 1));
  // 2,000 pieces crossing at one spot: about every pair crosses there, far point or none.
  const double crowded = PathDrawWork(lines, 0.05, 0), spread = PathDrawWork(path(2000, 200, false, true), 0.05, 0);
  EXPECT_GT(crowded, 100.0 * 2000 * 2000 / 2 / 4);
  EXPECT_GT(spread, crowded / 2);
  // Pieces in a line cross nothing; pieces much shorter than the pen is wide overlap.
  auto chain = [](int n, double step) {
    std::vector<TSwfEdge> edges;
    for (int i = 0; i < n; ++i) edges.push_back({i * step, 0, (i + 1) * step, 0, (i + 1) * step, 0, false, 0, 0, 1});
    return BuildPaths(PlanPaths(edges, 0, 1), edges).Lines[0];
  };
  const double straight = PathDrawWork(chain(20000, 100), 0.05, 2);
  EXPECT_LT(straight, 2e8);  // within a frame's drawing
  EXPECT_GT(PathDrawWork(chain(20000, 1), 0.05, 2), 5 * straight);
  // A few pieces cost little.
  EXPECT_LT(PathDrawWork(path(4, 200, true, false), 1, 2), 1e5);
}

}  // namespace
}  // namespace zel::swftest
