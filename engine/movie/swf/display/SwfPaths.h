#pragma once

// The kept paths of a shape: each fill style's edges chained into closed contours and each
// line style's edges in order, built once per character (or per morph ratio) and drawn or
// hit-tested from then on without looking at the edges again.

#include <cairo.h>

#include <cstdint>
#include <vector>

#include "engine/movie/swf/format/SwfData.h"

namespace zel {

// One path in the shape's own coordinates (twips), curves as cubics, with its point bounds.
struct TSwfPath {
  std::vector<cairo_path_data_t> Data;
  double XMin = 0, YMin = 0, XMax = -1, YMax = -1;
  // What drawing it costs, measured once in twips: its lines and curves, the square roots of
  // the curves' bends (how many pieces flattening makes of them grows with these), its length
  // along the control points, and how many pairs of its pieces cross, at most, counted cell by
  // cell over its box (the same at any scale).
  double Segments = 0, Bend = 0, Length = 0, Crossings = 0;
  bool Empty() const { return Data.empty(); }
  bool Contains(double x, double y) const { return x >= XMin && x <= XMax && y >= YMin && y <= YMax; }
  // Appends the path to cr's current path under the device matrix m (the CTM is left identity).
  void Append(cairo_t* cr, const TSwfMatrix& m) const;
};

// Which edges make each style's path, in which order and direction: found once from the edges
// (for a morph, from its start edges; the end edges pair with them one to one).
struct TSwfPathPlan {
  struct TStep {
    uint32_t Edge;
    bool Reverse;  // walked from its end to its start
    bool Start;    // begins a contour (a move first)
  };
  std::vector<std::vector<TStep>> Fills;  // fill style f at [f - 1]
  std::vector<std::vector<TStep>> Lines;
};

// The work of filling (width 0) or stroking the path under a scale of twips to pixels, in
// pixels of a solid fill: the rasteriser's pieces after flattening, their crossings, and for
// a stroke the area its pen sweeps (however much of it overlaps).
double PathDrawWork(const TSwfPath& path, double scale, double width);

TSwfPathPlan PlanPaths(const std::vector<TSwfEdge>& edges, size_t fills, size_t lines);

struct TSwfShapePaths {
  std::vector<TSwfPath> Fills;  // fill style f at [f - 1]
  std::vector<TSwfPath> Lines;
  TSwfRect Bounds;  // of every point, twips
};

// The paths of the plan over the given edges; for a morph, the edges between start and end
// at t (0..1) are taken as they are walked.
TSwfShapePaths BuildPaths(const TSwfPathPlan& plan, const std::vector<TSwfEdge>& edges);
TSwfShapePaths BuildMorphPaths(const TSwfPathPlan& plan, const std::vector<TSwfEdge>& start,
                               const std::vector<TSwfEdge>& end, double t);

struct TSwfDrawing;
// The paths of the actions' drawing, made again after it changed.
const TSwfShapePaths& DrawingPaths(const TSwfDrawing& drawing);

}  // namespace zel
