// The actions' drawing on a clip: the pen's edges kept as a shape's.

#include <algorithm>
#include <cmath>

#include "engine/movie/swf/display/SwfDisplay.h"
#include "engine/movie/swf/display/SwfPaths.h"

namespace zel {

TSwfDrawing::TSwfDrawing(const TSwfDrawing& o)
    : Shape(o.Shape), PenX(o.PenX), PenY(o.PenY), StartX(o.StartX), StartY(o.StartY), Fill(o.Fill),
      Line(o.Line), Any(o.Any), X0(o.X0), Y0(o.Y0), X1(o.X1), Y1(o.Y1), SX0(o.SX0), SY0(o.SY0),
      SX1(o.SX1), SY1(o.SY1), Version(o.Version + 1), Live(o.Live), Cost(o.Cost), Counted(o.Counted), Paths(o.Paths) {
  if (Live) *Live += Size();
}

TSwfDrawing::~TSwfDrawing() {
  if (Live) *Live -= Size();
}

namespace {

// Grows the boxes by a point; the stroked one by half the line's width around it.
void Grow(TSwfDrawing& d, double x, double y, double reach) {
  if (!d.Any) {
    d.X0 = d.X1 = x;
    d.Y0 = d.Y1 = y;
    d.SX0 = d.SX1 = x;
    d.SY0 = d.SY1 = y;
    d.Any = true;
  }
  d.X0 = std::min(d.X0, x);
  d.X1 = std::max(d.X1, x);
  d.Y0 = std::min(d.Y0, y);
  d.Y1 = std::max(d.Y1, y);
  d.SX0 = std::min(d.SX0, x - reach);
  d.SX1 = std::max(d.SX1, x + reach);
  d.SY0 = std::min(d.SY0, y - reach);
  d.SY1 = std::max(d.SY1, y + reach);
}

// The extreme of a quadratic along one axis, when it lies inside the curve.
bool Extreme(double a, double c, double b, double& at) {
  const double den = a - 2 * c + b;
  if (den == 0) return false;
  const double t = (a - c) / den;
  if (!(t > 0 && t < 1)) return false;
  at = (1 - t) * (1 - t) * a + 2 * t * (1 - t) * c + t * t * b;
  return true;
}

// What an edge counts toward the film's bound on drawing, as drawn at the film's scale: one,
// and as many again as the pieces flattening makes of a curve (its bend's root over the
// rasteriser's tolerance), and for a stroke of the given width (twips; none below 0) one for
// every 256 pixels its pen sweeps.
double EdgeCost(const TSwfEdge& e, double width) {
  constexpr double kPixel = 20, kTolerance = 0.1;
  double cost = 1;
  double length = std::hypot(e.X1 - e.X0, e.Y1 - e.Y0);
  if (e.Curve) {
    length = std::hypot(e.Cx - e.X0, e.Cy - e.Y0) + std::hypot(e.X1 - e.Cx, e.Y1 - e.Cy);
    const double bend = std::hypot(e.X0 - 2 * e.Cx + e.X1, e.Y0 - 2 * e.Cy + e.Y1) / kPixel;
    cost += 1.5 * std::sqrt(bend / (8 * kTolerance));
  }
  if (width >= 0) cost += length / kPixel * std::max(1.0, width / kPixel) / 256;
  // Coordinates are bounded, so the cost is too.
  return std::min(cost, 1e12);
}

void AddEdge(TSwfDrawing& d, double cx, double cy, double x, double y, bool curve, bool stroked) {
  TSwfEdge e{d.PenX, d.PenY, cx, cy, x, y, curve, 0, d.Fill, stroked ? d.Line : uint16_t{0}};
  d.Shape.Edges.push_back(e);
  const double reach =
      e.Line && e.Line <= d.Shape.Lines.size() ? d.Shape.Lines[e.Line - 1].Width / 2.0 : 0;
  const int64_t was = d.Cost;
  d.Counted += EdgeCost(e, e.Line ? reach * 2 : -1);
  d.Cost = static_cast<int64_t>(std::ceil(d.Counted));
  if (d.Live) *d.Live += d.Cost - was;
  Grow(d, e.X0, e.Y0, reach);
  Grow(d, x, y, reach);
  if (curve) {
    double ex, ey;
    if (Extreme(e.X0, cx, x, ex)) Grow(d, std::round(ex), e.Y0, reach);
    if (Extreme(e.Y0, cy, y, ey)) Grow(d, e.X0, std::round(ey), reach);
    // The box of both: an extreme's other coordinate lies within the ends' box.
  }
  d.PenX = x;
  d.PenY = y;
  d.Paths.reset();
  ++d.Version;
}

// Closes the open fill's contour back to where it began, with no stroke.
void CloseContour(TSwfDrawing& d) {
  if (d.Fill && (d.PenX != d.StartX || d.PenY != d.StartY))
    AddEdge(d, d.PenX, d.PenY, d.StartX, d.StartY, false, false);
}

}  // namespace

void TSwfDrawing::MoveTo(double x, double y) {
  CloseContour(*this);
  PenX = StartX = x;
  PenY = StartY = y;
}

void TSwfDrawing::LineTo(double x, double y) {
  if (!Fill && !Line) {
    PenX = x;
    PenY = y;
    return;
  }
  AddEdge(*this, x, y, x, y, false, true);
}

void TSwfDrawing::CurveTo(double cx, double cy, double x, double y) {
  if (!Fill && !Line) {
    PenX = x;
    PenY = y;
    return;
  }
  AddEdge(*this, cx, cy, x, y, true, true);
}

void TSwfDrawing::BeginFill(const TSwfFill* fill) {
  CloseContour(*this);
  Fill = 0;
  // Styles are numbered in sixteen bits: past that, none.
  if (fill && Shape.Fills.size() < 65535) {
    Shape.Fills.push_back(*fill);
    ++Cost;
    ++Counted;
    if (Live) ++*Live;
    Fill = static_cast<uint16_t>(Shape.Fills.size());
  }
  StartX = PenX;
  StartY = PenY;
  Paths.reset();
  ++Version;
}

void TSwfDrawing::SetLine(const TSwfLine* line) {
  Line = 0;
  if (line && Shape.Lines.size() < 65535) {
    Shape.Lines.push_back(*line);
    ++Cost;
    ++Counted;
    if (Live) ++*Live;
    Line = static_cast<uint16_t>(Shape.Lines.size());
  }
}

const TSwfShapePaths& DrawingPaths(const TSwfDrawing& d) {
  if (!d.Paths) {
    const TSwfShape& s = d.Shape;
    auto paths = std::make_shared<TSwfShapePaths>(
        BuildPaths(PlanPaths(s.Edges, s.Fills.size(), s.Lines.size()), s.Edges));
    d.Paths = std::move(paths);
  }
  return *d.Paths;
}

}  // namespace zel
