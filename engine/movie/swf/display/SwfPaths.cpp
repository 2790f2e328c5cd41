#include "engine/movie/swf/display/SwfPaths.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace zel {

void TSwfPath::Append(cairo_t* cr, const TSwfMatrix& m) const {
  // The points are moved here, as cairo's matrix would move them: setting and undoing a
  // matrix for each path costs more than a small path does.
  auto x = [&m](const cairo_path_data_t& p) { return (m.A * p.point.x + m.C * p.point.y) + m.Tx; };
  auto y = [&m](const cairo_path_data_t& p) { return (m.B * p.point.x + m.D * p.point.y) + m.Ty; };
  const cairo_path_data_t* d = Data.data();
  for (size_t i = 0; i < Data.size(); i += static_cast<size_t>(d[i].header.length)) {
    const cairo_path_data_t* p = d + i;
    switch (p->header.type) {
      case CAIRO_PATH_MOVE_TO: cairo_move_to(cr, x(p[1]), y(p[1])); break;
      case CAIRO_PATH_LINE_TO: cairo_line_to(cr, x(p[1]), y(p[1])); break;
      case CAIRO_PATH_CURVE_TO:
        cairo_curve_to(cr, x(p[1]), y(p[1]), x(p[2]), y(p[2]), x(p[3]), y(p[3]));
        break;
      case CAIRO_PATH_CLOSE_PATH: cairo_close_path(cr); break;
    }
  }
}

namespace {

// Points closer than a quarter twip are the same point.
int64_t PointKey(double x, double y) {
  return (static_cast<int64_t>(std::llround(x * 4)) << 32) ^
         (static_cast<int64_t>(std::llround(y * 4)) & 0xFFFFFFFF);
}

// Chains one fill style's directed edges into closed contours: each edge follows one that
// ends where it starts (of several, the latest in the list not yet taken); a chain that cannot
// be closed ends where it stops. The edges starting at each point are kept latest first with a
// mark of how many are taken, so however many meet at one point each is looked at about once.
void Chain(const std::vector<TSwfEdge>& edges, const std::vector<TSwfPathPlan::TStep>& list,
           std::vector<TSwfPathPlan::TStep>& out) {
  const uint32_t n = static_cast<uint32_t>(list.size());
  std::vector<int64_t> from(n), to(n);
  for (uint32_t i = 0; i < n; ++i) {
    const TSwfEdge& e = edges[list[i].Edge];
    from[i] = list[i].Reverse ? PointKey(e.X1, e.Y1) : PointKey(e.X0, e.Y0);
    to[i] = list[i].Reverse ? PointKey(e.X0, e.Y0) : PointKey(e.X1, e.Y1);
  }
  // The edges grouped by where they start: group g's are order[first[g]..first[g + 1]).
  std::unordered_map<int64_t, uint32_t> group;
  group.reserve(n);
  std::vector<uint32_t> groupOf(n);
  for (uint32_t i = 0; i < n; ++i)
    groupOf[i] = group.try_emplace(from[i], static_cast<uint32_t>(group.size())).first->second;
  const size_t groups = group.size();
  std::vector<uint32_t> first(groups + 1, 0);
  for (uint32_t i = 0; i < n; ++i) ++first[groupOf[i] + 1];
  for (size_t g = 0; g < groups; ++g) first[g + 1] += first[g];
  std::vector<uint32_t> cursor(first.begin(), first.end() - 1);
  std::vector<uint32_t> order(n);
  for (uint32_t i = n; i-- > 0;) order[cursor[groupOf[i]]++] = i;
  cursor.assign(first.begin(), first.end() - 1);

  std::vector<uint8_t> used(n, 0);
  out.reserve(n);
  for (uint32_t i = 0; i < n; ++i) {
    if (used[i]) continue;
    used[i] = 1;
    TSwfPathPlan::TStep s = list[i];
    s.Start = true;
    out.push_back(s);
    const int64_t start = from[i];
    int64_t at = to[i];
    while (at != start) {
      auto g = group.find(at);
      if (g == group.end()) break;
      uint32_t& c = cursor[g->second];
      const uint32_t last = first[g->second + 1];
      while (c < last && used[order[c]]) ++c;
      if (c == last) break;
      const uint32_t next = order[c];
      used[next] = 1;
      s = list[next];
      s.Start = false;
      out.push_back(s);
      at = to[next];
    }
  }
}

// The rasteriser's tolerance in pixels, as cairo flattens curves.
constexpr double kTolerance = 0.1;
// Work in pixels of a solid fill: each piece the rasteriser keeps, each crossing of two.
constexpr double kPieceWork = 500;
constexpr double kCrossingWork = 100;

// Crossings of n pieces of total length p spread over an area a: as many as random lines
// would make, never more than every pair.
double CrossingsOf(double n, double p, double a) {
  return std::min(n * n / 2, p * p / (M_PI * std::max(a, 1e-9)));
}

void Measure(TSwfPath& path) {
  // Each piece's length goes to the cells of a grid over the box that it passes, so that many
  // pieces crowded in one spot count as crowded there.
  constexpr int kGrid = 16;
  const double w = std::max(path.XMax - path.XMin, 1.0), h = std::max(path.YMax - path.YMin, 1.0);
  const double cw = w / kGrid, ch = h / kGrid;
  // Each cell keeps the box of what fell in it too: pieces crowded in a corner of a cell cross
  // as crowded as they are.
  struct TCell {
    double Length = 0, Pieces = 0;
    double X0 = HUGE_VAL, Y0 = HUGE_VAL, X1 = -HUGE_VAL, Y1 = -HUGE_VAL;
  };
  std::vector<TCell> cells;
  const bool grid = path.Data.size() > 256;
  if (grid) cells.resize(kGrid * kGrid);
  auto piece = [&](double x0, double y0, double x1, double y1) {
    const double len = std::hypot(x1 - x0, y1 - y0);
    if (!std::isfinite(len)) return;
    path.Length += len;
    if (!grid) return;
    // In as many parts as the cells it crosses.
    const int k = static_cast<int>(std::min(64.0, 1 + std::fabs(x1 - x0) / cw + std::fabs(y1 - y0) / ch));
    for (int i = 0; i < k; ++i) {
      const double t = (i + 0.5) / k;
      const double mx = x0 + (x1 - x0) * t, my = y0 + (y1 - y0) * t;
      const int cx = std::clamp(static_cast<int>((mx - path.XMin) / cw), 0, kGrid - 1);
      const int cy = std::clamp(static_cast<int>((my - path.YMin) / ch), 0, kGrid - 1);
      TCell& c = cells[cy * kGrid + cx];
      c.Length += len / k;
      c.Pieces += 1;
      const double hx = std::fabs(x1 - x0) / k / 2, hy = std::fabs(y1 - y0) / k / 2;
      c.X0 = std::min(c.X0, mx - hx);
      c.X1 = std::max(c.X1, mx + hx);
      c.Y0 = std::min(c.Y0, my - hy);
      c.Y1 = std::max(c.Y1, my + hy);
    }
  };
  double lx = 0, ly = 0;
  const cairo_path_data_t* d = path.Data.data();
  for (size_t i = 0; i < path.Data.size(); i += static_cast<size_t>(d[i].header.length)) {
    const cairo_path_data_t* p = d + i;
    switch (p->header.type) {
      case CAIRO_PATH_MOVE_TO:
        lx = p[1].point.x;
        ly = p[1].point.y;
        break;
      case CAIRO_PATH_LINE_TO:
        piece(lx, ly, p[1].point.x, p[1].point.y);
        path.Segments += 1;
        lx = p[1].point.x;
        ly = p[1].point.y;
        break;
      case CAIRO_PATH_CURVE_TO: {
        piece(lx, ly, p[1].point.x, p[1].point.y);
        piece(p[1].point.x, p[1].point.y, p[2].point.x, p[2].point.y);
        piece(p[2].point.x, p[2].point.y, p[3].point.x, p[3].point.y);
        const double b0 = std::hypot(lx - 2 * p[1].point.x + p[2].point.x, ly - 2 * p[1].point.y + p[2].point.y);
        const double b1 = std::hypot(p[1].point.x - 2 * p[2].point.x + p[3].point.x,
                                     p[1].point.y - 2 * p[2].point.y + p[3].point.y);
        const double bend = std::sqrt(std::max(b0, b1));
        if (std::isfinite(bend)) path.Bend += bend;
        path.Segments += 1;
        lx = p[3].point.x;
        ly = p[3].point.y;
        break;
      }
      default: break;
    }
  }
  if (!grid) {
    path.Crossings = path.Segments * path.Segments / 2;
    return;
  }
  // A box no thicker than its pieces are long (pieces in a line) is taken that thick.
  for (const TCell& c : cells) {
    if (c.Pieces < 2) continue;
    const double side = c.Length / c.Pieces;
    path.Crossings += CrossingsOf(c.Pieces, c.Length, std::max(c.X1 - c.X0, side) * std::max(c.Y1 - c.Y0, side));
  }
}

struct TEdgeAt {
  double X0, Y0, Cx, Cy, X1, Y1;
  bool Curve;
};

class TBuilder {
 public:
  explicit TBuilder(TSwfShapePaths& out) : out_(out) {}

  void Build(const TSwfPathPlan& plan, const auto& edgeAt) {
    out_.Fills.resize(plan.Fills.size());
    out_.Lines.resize(plan.Lines.size());
    for (size_t f = 0; f < plan.Fills.size(); ++f) Walk(plan.Fills[f], edgeAt, true, out_.Fills[f]);
    for (size_t l = 0; l < plan.Lines.size(); ++l) Walk(plan.Lines[l], edgeAt, false, out_.Lines[l]);
    if (any_) {
      out_.Bounds.XMin = static_cast<int32_t>(std::floor(xmin_));
      out_.Bounds.YMin = static_cast<int32_t>(std::floor(ymin_));
      out_.Bounds.XMax = static_cast<int32_t>(std::ceil(xmax_));
      out_.Bounds.YMax = static_cast<int32_t>(std::ceil(ymax_));
    }
  }

 private:
  void Walk(const std::vector<TSwfPathPlan::TStep>& steps, const auto& edgeAt, bool closed,
            TSwfPath& path) {
    path.Data.reserve(steps.size() * 3 + steps.size() / 2);
    double lx = 0, ly = 0;
    bool open = false;
    path.XMin = path.YMin = HUGE_VAL;
    path.XMax = path.YMax = -HUGE_VAL;
    for (const TSwfPathPlan::TStep& s : steps) {
      TEdgeAt e = edgeAt(s.Edge);
      if (s.Reverse) {
        std::swap(e.X0, e.X1);
        std::swap(e.Y0, e.Y1);
      }
      // Lines continue while each edge starts where the last ended; fills follow the plan.
      const bool move = closed ? s.Start
                               : (!open || std::fabs(lx - e.X0) > 0.01 || std::fabs(ly - e.Y0) > 0.01);
      if (move) {
        if (closed && open) Close(path);
        Point(path, CAIRO_PATH_MOVE_TO, {{e.X0, e.Y0}});
      }
      if (e.Curve) {
        Point(path, CAIRO_PATH_CURVE_TO,
              {{e.X0 + 2.0 / 3 * (e.Cx - e.X0), e.Y0 + 2.0 / 3 * (e.Cy - e.Y0)},
               {e.X1 + 2.0 / 3 * (e.Cx - e.X1), e.Y1 + 2.0 / 3 * (e.Cy - e.Y1)},
               {e.X1, e.Y1}});
      } else {
        Point(path, CAIRO_PATH_LINE_TO, {{e.X1, e.Y1}});
      }
      lx = e.X1;
      ly = e.Y1;
      open = true;
    }
    if (closed && open) Close(path);
    if (path.Data.empty()) path.XMax = path.YMax = -1, path.XMin = path.YMin = 0;
    Measure(path);
  }

  struct TPt {
    double X, Y;
  };
  void Point(TSwfPath& path, cairo_path_data_type_t type, std::initializer_list<TPt> pts) {
    cairo_path_data_t head;
    head.header.type = type;
    head.header.length = static_cast<int>(pts.size()) + 1;
    path.Data.push_back(head);
    for (const TPt& p : pts) {
      cairo_path_data_t d;
      d.point.x = p.X;
      d.point.y = p.Y;
      path.Data.push_back(d);
      path.XMin = std::min(path.XMin, p.X);
      path.YMin = std::min(path.YMin, p.Y);
      path.XMax = std::max(path.XMax, p.X);
      path.YMax = std::max(path.YMax, p.Y);
      xmin_ = std::min(xmin_, p.X);
      ymin_ = std::min(ymin_, p.Y);
      xmax_ = std::max(xmax_, p.X);
      ymax_ = std::max(ymax_, p.Y);
      any_ = true;
    }
  }
  void Close(TSwfPath& path) {
    cairo_path_data_t head;
    head.header.type = CAIRO_PATH_CLOSE_PATH;
    head.header.length = 1;
    path.Data.push_back(head);
  }

  TSwfShapePaths& out_;
  double xmin_ = HUGE_VAL, ymin_ = HUGE_VAL, xmax_ = -HUGE_VAL, ymax_ = -HUGE_VAL;
  bool any_ = false;
};

}  // namespace

double PathDrawWork(const TSwfPath& path, double scale, double width) {
  if (path.Empty()) return 0;
  // A cubic's pieces after flattening grow with the root of its bend (in pixels) over the
  // tolerance; subdividing in halves may make up to half as many again.
  const double pieces = path.Segments + 1.5 * std::sqrt(scale / (8 * kTolerance)) * path.Bend;
  if (width <= 0) return kPieceWork * pieces + kCrossingWork * std::min(pieces * pieces / 2, path.Crossings);
  // A stroke: both sides of each piece and the round joins and caps between them, each arc in
  // pieces as many as the pen's circle needs at the tolerance.
  const double arc = M_PI * std::sqrt(width / (4 * kTolerance));
  const double outline = 2 * pieces + path.Segments * arc;
  const double along = 2 * path.Length * scale + path.Segments * M_PI * width;
  const double area = ((path.XMax - path.XMin) * scale + width) * ((path.YMax - path.YMin) * scale + width);
  // Pieces shorter than the pen is wide overlap their neighbours' outlines, about as many as
  // fit within the pen.
  const double piece = std::max(path.Length * scale / std::max(pieces, 1.0), 1e-3);
  const double overlaps = 8 * pieces * std::min(pieces, width / piece);
  const double crossings =
      std::min(outline * outline / 2, 4 * path.Crossings + CrossingsOf(outline, along, area) + overlaps);
  return path.Length * scale * width + kPieceWork * outline + kCrossingWork * crossings;
}


TSwfPathPlan PlanPaths(const std::vector<TSwfEdge>& edges, size_t fills, size_t lines) {
  TSwfPathPlan plan;
  // Each edge goes to its styles' lists once, so building costs what the edges cost, however
  // many styles the shape has. Each fill lies on the right of its directed edges.
  std::vector<std::vector<TSwfPathPlan::TStep>> byFill(fills);
  plan.Lines.resize(lines);
  for (uint32_t i = 0; i < edges.size(); ++i) {
    const TSwfEdge& e = edges[i];
    if (e.Fill1 >= 1 && e.Fill1 <= fills) byFill[e.Fill1 - 1].push_back({i, false, false});
    if (e.Fill0 >= 1 && e.Fill0 <= fills) byFill[e.Fill0 - 1].push_back({i, true, false});
    if (e.Line >= 1 && e.Line <= lines) plan.Lines[e.Line - 1].push_back({i, false, false});
  }
  plan.Fills.resize(fills);
  for (size_t f = 0; f < fills; ++f) Chain(edges, byFill[f], plan.Fills[f]);
  return plan;
}

TSwfShapePaths BuildPaths(const TSwfPathPlan& plan, const std::vector<TSwfEdge>& edges) {
  TSwfShapePaths out;
  TBuilder(out).Build(plan, [&](uint32_t i) {
    const TSwfEdge& e = edges[i];
    return TEdgeAt{e.X0, e.Y0, e.Cx, e.Cy, e.X1, e.Y1, e.Curve};
  });
  return out;
}

TSwfShapePaths BuildMorphPaths(const TSwfPathPlan& plan, const std::vector<TSwfEdge>& start,
                               const std::vector<TSwfEdge>& end, double t) {
  TSwfShapePaths out;
  auto lerp = [t](double p, double q) { return p + (q - p) * t; };
  TBuilder(out).Build(plan, [&](uint32_t i) {
    const TSwfEdge& a = start[i];
    const TSwfEdge& b = i < end.size() ? end[i] : start[i];
    return TEdgeAt{lerp(a.X0, b.X0), lerp(a.Y0, b.Y0), lerp(a.Cx, b.Cx), lerp(a.Cy, b.Cy),
                   lerp(a.X1, b.X1), lerp(a.Y1, b.Y1), a.Curve || b.Curve};
  });
  return out;
}

}  // namespace zel
