// The player's table of members: deletes leave the order of the rest, lookups and spellings as
// they were, however they are mixed with additions, and whatever its size.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "engine/movie/swf/display/SwfOrdered.h"

namespace zel {
namespace {

using TModel = std::vector<std::pair<std::string, int>>;

void ExpectSame(const TSwfOrdered<int>& t, const TModel& model, const char* where) {
  SCOPED_TRACE(where);
  ASSERT_EQ(t.size(), model.size());
  EXPECT_EQ(t.empty(), model.empty());
  TModel forward(t.begin(), t.end());
  EXPECT_EQ(forward, model);
  TModel backward;
  for (auto it = t.end(); it != t.begin();) backward.push_back(*--it);
  std::reverse(backward.begin(), backward.end());
  EXPECT_EQ(backward, model);
  if (!model.empty()) {
    EXPECT_EQ((t.end() - 1)->first, model.back().first);
  }
  for (const auto& [k, v] : model) {
    auto it = t.find(k);
    ASSERT_NE(it, t.end()) << k;
    EXPECT_EQ(it->second, v) << k;
  }
}

TEST(SwfOrderedTest, DeletesMixedWithAdditionsKeepTheOrderOfTheRest) {
  struct TCase {
    const char* Name;
    int Keys;      // names drawn from this many
    int Steps;
    int AddPercent;
  };
  const TCase cases[] = {
      {"a small table", 10, 400, 60},
      {"a table past the hashed size", 200, 4000, 55},
      {"a large table emptied", 3000, 9000, 35},
      {"a large table mostly growing", 3000, 9000, 75},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::mt19937 rng(7);
    TSwfOrdered<int> t;
    TModel model;
    for (int step = 0; step < c.Steps; ++step) {
      const std::string key = "k" + std::to_string(rng() % c.Keys);
      auto at = std::find_if(model.begin(), model.end(), [&](const auto& p) { return p.first == key; });
      if (static_cast<int>(rng() % 100) < c.AddPercent) {
        const bool made = t.emplace(key, step).second;
        EXPECT_EQ(made, at == model.end());
        if (made) model.emplace_back(key, step);
      } else {
        EXPECT_EQ(t.erase(key), at == model.end() ? 0u : 1u);
        if (at != model.end()) model.erase(at);
        EXPECT_EQ(t.find(key), t.end());
        EXPECT_FALSE(t.contains(key));
      }
      if (step % 97 == 0) ExpectSame(t, model, "on the way");
    }
    ExpectSame(t, model, "at the end");
    // Erasing through the iterator a walk holds goes on with the next member.
    for (auto it = t.begin(); it != t.end();) it = it->second % 2 ? t.erase(it) : std::next(it);
    std::erase_if(model, [](const auto& p) { return p.second % 2; });
    ExpectSame(t, model, "odd values erased while walking");
    t.erase_if([](const std::string&, int v) { return v % 3 == 0; });
    std::erase_if(model, [](const auto& p) { return p.second % 3 == 0; });
    ExpectSame(t, model, "erase_if");
  }
}

TEST(SwfOrderedTest, SpellingsFollowTheirMembersThroughDeletes) {
  TSwfOrdered<int> t;
  for (int i = 0; i < 100; ++i) {
    const std::string key = "m" + std::to_string(i);
    if (i % 10 == 0)
      t.emplace(TSwfKey(key, "M" + std::to_string(i)), i);
    else
      t.emplace(key, i);
  }
  for (int i = 0; i < 100; i += 3) t.erase("m" + std::to_string(i));
  t.erase_if([](const std::string& k, int) { return k == "m1"; });
  for (auto it = t.begin(); it != t.end(); ++it) {
    const std::string want = it->second % 10 == 0 ? "M" + std::to_string(it->second) : it->first;
    EXPECT_EQ(t.Shown(it), want);
  }
  // Found by the spelling, and gone once deleted.
  EXPECT_NE(t.find("M10"), t.end());
  EXPECT_EQ(t.find("M30"), t.end());
}

}  // namespace
}  // namespace zel
