/*
 * Exercises TCache through a subclass whose loader makes an Item of the requested size, with a
 * global count of living Items that the fixture checks is back at zero after every test. A Ref
 * holds one count on an entry. Entries with no references stay or go according to three things:
 * the byte limit (0 unless set), a life counter that each maintenance lowers and each touch resets
 * to kLife, and a soft cap of 512 entries. Keys match without regard to case. Clear drops
 * referenced entries but Flush keeps them, and references stay usable after their entry or the
 * whole cache is gone.
 */
#include <gtest/gtest.h>

#include <string>

#include "engine/shell/Cache.h"

namespace zel {
namespace {

// Raised by each Item constructor and lowered by each destructor, so a nonzero value at TearDown
// means an Item leaked or was destroyed twice.
int liveItems = 0;

struct Item {
  explicit Item(int32_t s) : size(s) { ++liveItems; }
  ~Item() { --liveItems; }
  int32_t size;
};

// Loads an item whose size is the requested size; counts loads.
class TestCache : public TCache<Item> {
 public:
  int loads = 0;

 protected:
  // The stream is never read here, so any stream movement the tests see comes from the cache
  // itself; the name "missing" yields null, standing for a failed load.
  std::unique_ptr<Item> LoadItem(TStream* stream, int32_t size, std::string_view name) override {
    ++loads;
    if (name == "missing") return nullptr;
    return std::make_unique<Item>(size);
  }
  // The weight the cache sets against its limit is just the size passed to Get, so tests can pick
  // sizes such as 100 against a limit of 250.
  int32_t ItemSize(const Item& item) override { return item.size; }
};

class CacheTest : public ::testing::Test {
 protected:
  // Reset because the counter is shared by every test in the binary.
  void SetUp() override { liveItems = 0; }
  void TearDown() override { EXPECT_EQ(liveItems, 0); }
};

TEST_F(CacheTest, LimitDecidesWhetherAReleasedObjectStays) {
  TestCache cache;
  {
    auto ref = cache.Get(nullptr, 100, "Pic.png");
    ASSERT_TRUE(ref);
    EXPECT_EQ(cache.EntryInfo(0).refs, 1);
  }
  EXPECT_EQ(cache.Count(), 0);  // limit 0: evicted by the last release
  EXPECT_EQ(liveItems, 0);

  cache.SetLimit(1000);
  Item* first = nullptr;
  {
    auto ref = cache.Get(nullptr, 100, "Pic.png");
    first = ref.Get();
  }
  EXPECT_EQ(cache.Count(), 1);
  EXPECT_EQ(cache.UnreferencedBytes(), 100);
  auto again = cache.Get(nullptr, 100, "PIC.PNG");  // key lower-cased
  EXPECT_EQ(again.Get(), first);
  // Two loads: the first Get, whose object was evicted, and the second; the third Get is a hit.
  EXPECT_EQ(cache.loads, 2);
  // RequestCount counts every Get, hit or load alike: 3.
  EXPECT_EQ(cache.RequestCount(), 3);
  // A hit resets the entry's life to the full kLife.
  EXPECT_EQ(cache.EntryInfo(0).life, TCacheCore::kLife);
}

TEST_F(CacheTest, ReferencesCountAndReleaseOnlyOnce) {
  TestCache cache;
  auto a = cache.Get(nullptr, 10, "x");
  auto b = cache.Get(nullptr, 10, "x");
  EXPECT_EQ(cache.EntryInfo(0).refs, 2);
  // hits counts the loading request too, so two Gets of one name give 2.
  EXPECT_EQ(cache.EntryInfo(0).hits, 2);
  a.Release();
  a.Release();  // a second release of the same reference does nothing
  EXPECT_FALSE(a);
  ASSERT_EQ(cache.Count(), 1);
  EXPECT_EQ(cache.EntryInfo(0).refs, 1);
  EXPECT_EQ(b->size, 10);
  b.Release();
  EXPECT_EQ(cache.Count(), 0);  // evictable now, and limit 0
  b.Release();
  EXPECT_EQ(liveItems, 0);

  // Moving a reference moves the one count with it.
  auto c = cache.Get(nullptr, 10, "y");
  TestCache::Ref d = std::move(c);
  EXPECT_EQ(cache.EntryInfo(0).refs, 1);
  // c is empty after the move, so its Release leaves d's count alone and the entry stays.
  c.Release();
  EXPECT_EQ(cache.Count(), 1);
  d = TestCache::Ref();
  EXPECT_EQ(cache.Count(), 0);
}

TEST_F(CacheTest, AddAdoptsOnlyNewNames) {
  TestCache cache;
  cache.SetLimit(1000);
  auto own = std::make_unique<Item>(5);
  Item* raw = own.get();
  // Add takes ownership for a new name and returns a reference to that same object.
  auto ref = cache.Add(std::move(own), "made");
  EXPECT_EQ(ref.Get(), raw);
  EXPECT_EQ(own, nullptr);

  auto other = std::make_unique<Item>(6);
  // The name differs only in case, so it counts as present; the item is refused and not adopted.
  auto refused = cache.Add(std::move(other), "MADE");
  EXPECT_FALSE(refused);
  ASSERT_NE(other, nullptr);  // still the caller's; freed by its own pointer
  EXPECT_EQ(liveItems, 2);
  other.reset();
  EXPECT_EQ(liveItems, 1);
  EXPECT_EQ(cache.Count(), 1);
}

TEST_F(CacheTest, FailedLoadAddsNothing) {
  TestCache cache;
  EXPECT_FALSE(cache.Get(nullptr, 1, "missing"));
  EXPECT_EQ(cache.Count(), 0);
}

TEST_F(CacheTest, FindTouchesWithoutReference) {
  TestCache cache;
  cache.SetLimit(1000);
  // The Get with its Release leaves life at kLife - 1, one maintenance below full.
  cache.Get(nullptr, 1, "a").Release();
  EXPECT_EQ(cache.EntryInfo(0).life, TCacheCore::kLife - 1);
  for (int i = 0; i < 10; ++i) cache.Maintain();
  EXPECT_EQ(cache.Find("b", true), nullptr);
  // With false, Find returns the object without touching: life keeps falling (kLife - 11 after ten
  // more maintenances) and hits stay 1; with true it resets life and counts a hit; neither takes a
  // reference.
  EXPECT_NE(cache.Find("A", false), nullptr);
  EXPECT_EQ(cache.EntryInfo(0).life, TCacheCore::kLife - 11);
  EXPECT_EQ(cache.EntryInfo(0).hits, 1);
  EXPECT_NE(cache.Find("a", true), nullptr);
  EXPECT_EQ(cache.EntryInfo(0).life, TCacheCore::kLife);
  EXPECT_EQ(cache.EntryInfo(0).hits, 2);
  EXPECT_EQ(cache.EntryInfo(0).refs, 0);
  // FindRef counts a hit and also takes a reference.
  auto ref = cache.FindRef("a", false);
  EXPECT_EQ(cache.EntryInfo(0).refs, 1);
  EXPECT_EQ(cache.EntryInfo(0).hits, 3);
}

TEST_F(CacheTest, HitOnCachedEntryAdvancesTheStream) {
  TestCache cache;
  cache.SetLimit(1000);
  TMemoryStream data(Bytes(50, 1));
  auto a = cache.Get(&data, 20, "s");
  EXPECT_EQ(data.Position(), 0u);  // the loader decides what it reads
  // On a hit the loader is skipped and the cache itself moves the stream forward by the item's
  // size, from 0 to 20.
  auto b = cache.Get(&data, 20, "s");
  EXPECT_EQ(data.Position(), 20u);
}

TEST_F(CacheTest, UntouchedEntryExpiresAfter4096Maintenances) {
  TestCache cache;
  cache.SetLimit(1 << 30);
  cache.Get(nullptr, 1, "old").Release();  // maintenance 1
  // The Get counted as maintenance 1, so this loop adds kLife - 2 more and leaves life at 1; one
  // further maintenance brings it to 0 and removes the unreferenced entry.
  for (int i = 2; i < TCacheCore::kLife; ++i) cache.Maintain();
  ASSERT_EQ(cache.Count(), 1);
  EXPECT_EQ(cache.EntryInfo(0).life, 1);
  cache.Maintain();
  EXPECT_EQ(cache.Count(), 0);
}

TEST_F(CacheTest, SoftCapDropsTheLeastRecentlyUsed) {
  TestCache cache;
  cache.SetLimit(1 << 30);
  // Every released entry fits the large limit, but the count is capped at 512: of 600 loaded, the
  // 88 oldest (n0 to n87) go.
  for (int i = 0; i < 600; ++i) cache.Get(nullptr, 1, "n" + std::to_string(i)).Release();
  EXPECT_EQ(cache.Count(), 512);
  for (int i = 0; i < 88; ++i) EXPECT_LT(cache.IndexOf("n" + std::to_string(i)), 0) << i;
  for (int i = 88; i < 600; ++i) EXPECT_GE(cache.IndexOf("n" + std::to_string(i)), 0) << i;
}

TEST_F(CacheTest, SoftCapMarksDeadAndRemovesAtNextMaintenance) {
  TestCache cache;
  cache.SetLimit(1 << 30);
  std::vector<TestCache::Ref> held;
  for (int i = 0; i < 600; ++i) held.push_back(cache.Get(nullptr, 1, "n" + std::to_string(i)));
  EXPECT_EQ(cache.Count(), 600);  // referenced entries are never marked
  held[0].Release();
  EXPECT_EQ(cache.Count(), 600);  // marked dead, still listed
  EXPECT_EQ(cache.EntryInfo(cache.IndexOf("n0")).life, 0);
  cache.Maintain();
  EXPECT_EQ(cache.Count(), 599);
  EXPECT_LT(cache.IndexOf("n0"), 0);
  held.clear();
  // Once no references remain, the cap applies again and 512 entries are left.
  EXPECT_EQ(cache.Count(), 512);
}

TEST_F(CacheTest, EvictionUnderLimitTakesLowestLifeFirst) {
  TestCache cache;
  cache.SetLimit(250);
  cache.Get(nullptr, 100, "a").Release();
  cache.Get(nullptr, 100, "b").Release();
  cache.Find("a", true);                   // a is now the most recent
  cache.Get(nullptr, 100, "c").Release();  // 300 > 250: b goes
  EXPECT_GE(cache.IndexOf("a"), 0);
  EXPECT_LT(cache.IndexOf("b"), 0);
  EXPECT_GE(cache.IndexOf("c"), 0);
  // A referenced entry is never evicted, even far over the limit.
  auto big = cache.Get(nullptr, 100000, "big");
  cache.SetLimit(0);
  EXPECT_EQ(cache.Count(), 1);
  // UnreferencedBytes counts only released entries, so the held 100000 bytes count as 0 and no
  // limit can evict them.
  EXPECT_EQ(cache.UnreferencedBytes(), 0);
  cache.SetLimit(1000);
  // Released, its 100000 bytes exceed the limit of 1000, so it goes at once.
  big.Release();
  EXPECT_EQ(cache.Count(), 0);
  // Flush drops unreferenced entries and keeps the limit.
  cache.Get(nullptr, 1, "d").Release();
  cache.Flush();
  EXPECT_EQ(cache.Count(), 0);
  EXPECT_EQ(cache.GetLimit(), 1000);
}

TEST_F(CacheTest, FlushDropsEveryUnreferencedEntryHoweverMany) {
  // More entries than one eviction pass takes, and entries of size 0, which no limit evicts.
  TestCache cache;
  cache.SetLimit(1 << 30);
  for (int i = 0; i < 400; ++i) cache.Get(nullptr, i % 3, "item" + std::to_string(i)).Release();
  auto kept = cache.Get(nullptr, 5, "kept");
  ASSERT_EQ(cache.Count(), 401);
  // One call drops all 400 released entries whatever their size, keeps the referenced one and
  // leaves the limit as it was.
  cache.Flush();
  ASSERT_EQ(cache.Count(), 1);
  EXPECT_EQ(cache.EntryInfo(0).key, "kept");
  EXPECT_EQ(liveItems, 1);
  EXPECT_EQ(cache.GetLimit(), 1 << 30);
}

TEST_F(CacheTest, ReferencesOutliveClearAndTheCache) {
  TestCache::Ref survivor;
  {
    TestCache cache;
    cache.SetLimit(1000);
    auto kept = cache.Get(nullptr, 10, "k");
    // Clear removes even the referenced entry from the list, while kept still keeps its object
    // alive.
    cache.Clear();
    EXPECT_EQ(cache.Count(), 0);
    EXPECT_EQ(kept->size, 10);
    auto fresh = cache.Get(nullptr, 10, "k");  // a new object under the old name
    EXPECT_NE(fresh.Get(), kept.Get());
    kept.Release();  // must not count down the new entry
    EXPECT_EQ(cache.EntryInfo(0).refs, 1);
    // The moved reference keeps its object alive after the cache is destroyed; TearDown then sees
    // it freed by the Release below.
    survivor = std::move(fresh);
  }
  EXPECT_EQ(survivor->size, 10);
  survivor.Release();
}

TEST_F(CacheTest, MemoryStreamCacheCopiesWholeStream) {
  TMemoryStreamCache cache;
  cache.SetLimit(1 << 20);
  TMemoryStream source(Bytes{1, 2, 3, 4, 5});
  // Positioned at 3, yet the cached copy holds all five bytes: the stream is copied whole, from
  // its start.
  source.Seek(3);
  auto s = cache.GetStream(&source, "File.txt");
  ASSERT_TRUE(s);
  EXPECT_EQ(s->Data(), (Bytes{1, 2, 3, 4, 5}));
  EXPECT_EQ(cache.EntryInfo(0).size, 5);
  // A hit needs no stream, so a null source works; a miss with a null source gives an empty
  // reference.
  auto again = cache.GetStream(nullptr, "file.TXT");
  EXPECT_EQ(again.Get(), s.Get());
  EXPECT_FALSE(cache.GetStream(nullptr, "other"));
}

}  // namespace
}  // namespace zel
