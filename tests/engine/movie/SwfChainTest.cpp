// Fills' edges chained into contours: the chaining by groups of edges per point gives the
// contours of the edge-by-edge walk it replaced, however many edges meet at one point.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <unordered_map>
#include <vector>

#include "engine/movie/swf/display/SwfPaths.h"

namespace zel {
namespace {

using TStep = TSwfPathPlan::TStep;

int64_t Key(double x, double y) {
  return (static_cast<int64_t>(std::llround(x * 4)) << 32) ^ (static_cast<int64_t>(std::llround(y * 4)) & 0xFFFFFFFF);
}

// The walk as it was: of the edges starting where the chain stands, the first one a multimap
// gives (the latest added) that is not yet taken.
std::vector<TStep> WalkChain(const std::vector<TSwfEdge>& edges, const std::vector<TStep>& list) {
  auto from = [&](const TStep& s) {
    const TSwfEdge& e = edges[s.Edge];
    return s.Reverse ? Key(e.X1, e.Y1) : Key(e.X0, e.Y0);
  };
  auto to = [&](const TStep& s) {
    const TSwfEdge& e = edges[s.Edge];
    return s.Reverse ? Key(e.X0, e.Y0) : Key(e.X1, e.Y1);
  };
  std::unordered_multimap<int64_t, uint32_t> starts;
  for (uint32_t i = 0; i < list.size(); ++i) starts.emplace(from(list[i]), i);
  std::vector<uint8_t> used(list.size(), 0);
  std::vector<TStep> out;
  for (uint32_t i = 0; i < list.size(); ++i) {
    if (used[i]) continue;
    used[i] = 1;
    TStep s = list[i];
    s.Start = true;
    out.push_back(s);
    const int64_t first = from(list[i]);
    int64_t at = to(list[i]);
    while (at != first) {
      auto range = starts.equal_range(at);
      uint32_t next = UINT32_MAX;
      for (auto it = range.first; it != range.second; ++it)
        if (!used[it->second]) {
          next = it->second;
          break;
        }
      if (next == UINT32_MAX) break;
      used[next] = 1;
      s = list[next];
      s.Start = false;
      out.push_back(s);
      at = to(list[next]);
    }
  }
  return out;
}

std::vector<TStep> Expected(const std::vector<TSwfEdge>& edges, size_t fill) {
  std::vector<TStep> list;
  for (uint32_t i = 0; i < edges.size(); ++i) {
    if (edges[i].Fill1 == fill) list.push_back({i, false, false});
    if (edges[i].Fill0 == fill) list.push_back({i, true, false});
  }
  return WalkChain(edges, list);
}

TEST(SwfChainTest, ContoursAreThoseOfTheEdgeByEdgeWalk) {
  struct TCase {
    const char* Name;
    int Side;   // points on a side of the grid the edges join
    int Edges;
    int Fills;
  };
  const TCase cases[] = {
      {"few points, many edges each", 3, 300, 2},
      {"a grid", 6, 500, 3},
      {"one point for every edge", 1, 200, 1},
      {"a wide grid, sparse", 40, 800, 4},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::mt19937 rng(11);
    auto coord = [&] { return 20.0 * (rng() % c.Side); };
    std::vector<TSwfEdge> edges;
    for (int i = 0; i < c.Edges; ++i) {
      TSwfEdge e{coord(), coord(), coord(), coord(), coord(), coord(), rng() % 3 == 0, 0, 0, 0};
      e.Fill0 = static_cast<uint16_t>(rng() % (c.Fills + 1));
      e.Fill1 = static_cast<uint16_t>(rng() % (c.Fills + 1));
      edges.push_back(e);
    }
    const TSwfPathPlan plan = PlanPaths(edges, c.Fills, 0);
    ASSERT_EQ(plan.Fills.size(), static_cast<size_t>(c.Fills));
    for (int f = 1; f <= c.Fills; ++f) {
      const std::vector<TStep> want = Expected(edges, f);
      const std::vector<TStep>& got = plan.Fills[f - 1];
      ASSERT_EQ(got.size(), want.size()) << "fill " << f;
      for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].Edge, want[i].Edge) << "fill " << f << " step " << i;
        EXPECT_EQ(got[i].Reverse, want[i].Reverse) << "fill " << f << " step " << i;
        EXPECT_EQ(got[i].Start, want[i].Start) << "fill " << f << " step " << i;
      }
    }
  }
}

// A star of many spokes meeting at its centre, each a triangle there and back: every edge is
// taken once and each spoke closes, in the order the walk gives.
TEST(SwfChainTest, AStarOfManySpokesChainsEachSpoke) {
  const int spokes = 3000;
  std::vector<TSwfEdge> edges;
  for (int i = 0; i < spokes; ++i) {
    const double a = 2 * M_PI * i / spokes, b = 2 * M_PI * (i + 0.5) / spokes;
    const double x0 = std::round(4000 * std::cos(a)), y0 = std::round(4000 * std::sin(a));
    const double x1 = std::round(4000 * std::cos(b)), y1 = std::round(4000 * std::sin(b));
    edges.push_back({0, 0, x0, y0, x0, y0, false, 0, 1, 0});
    edges.push_back({x0, y0, x1, y1, x1, y1, false, 0, 1, 0});
    edges.push_back({x1, y1, 0, 0, 0, 0, false, 0, 1, 0});
  }
  const TSwfPathPlan plan = PlanPaths(edges, 1, 0);
  ASSERT_EQ(plan.Fills[0].size(), edges.size());
  std::vector<uint8_t> seen(edges.size(), 0);
  for (const TStep& s : plan.Fills[0]) {
    EXPECT_FALSE(seen[s.Edge]);
    seen[s.Edge] = 1;
  }
  const std::vector<TStep> want = Expected(edges, 1);
  ASSERT_EQ(want.size(), plan.Fills[0].size());
  for (size_t i = 0; i < want.size(); ++i) {
    ASSERT_EQ(plan.Fills[0][i].Edge, want[i].Edge) << i;
    ASSERT_EQ(plan.Fills[0][i].Start, want[i].Start) << i;
  }
}

}  // namespace
}  // namespace zel
