/*
 * Checks the object manager through fake objects: each fake writes every call it gets, with the
 * mask, point and camera it was handed, into a log the fixture owns, while each test sets the
 * fake's answers to priority, hit, click and navigation queries directly. The fixture saves and
 * restores the global system data and fixes the screen at 800 x 600, so conversions work about the
 * centre (400, 300). The expected priority order is checked against a reference selection sort.
 * Other checks cover case-blind lookup and removal, input walks with blocking hits and off-screen
 * points, drawing and update by kind, screen-to-object conversion, and direction and tab
 * navigation.
 */
#include <gtest/gtest.h>

#include <random>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/script/ZelObjectManager.h"
#include "engine/shell/SystemData.h"

namespace zel {
namespace {

// One call an object received.
struct TCall {
  std::string Object;
  std::string What;
  int32_t Mask = 0;
  // For update calls X holds the elapsed milliseconds and Y is 0. Draw calls leave both at 0.
  int32_t X = 0;
  int32_t Y = 0;
  // A copy of the object's camera at the moment of the call, so a test can see which camera the
  // manager handed over during Draw even after it is given back.
  TObjectCamera Camera;
};

// An object whose answers are set by the test and whose calls go into a shared log.
class TFakeObject : public TZelObjectDataCustom {
 public:
  // The log may be null, as in the screen-to-object table, and then nothing is recorded. The kind
  // defaults to an image and the priority to 0.
  TFakeObject(std::string_view name, std::vector<TCall>* log, uint8_t kind = kindImage,
              int32_t priority = 0)
      : TZelObjectDataCustom(name, 6, kind), Prio(priority), log_(log) {}

  void Update(int32_t mask, int32_t ms) override { Record("update", mask, ms, 0); }
  void Draw(TARGB8888CellDraw*, int32_t mask) override { Record("draw", mask, 0, 0); }
  // Buttons are kept apart from the log, so a test can see that an object handed the off-screen
  // point still got the button state.
  void Mouse(int32_t mask, uint8_t buttons, int32_t x, int32_t y) override {
    Record("mouse", mask, x, y);
    LastButtons = buttons;
  }
  // The call is logged whether or not the object accepts. Only the return value tells the manager
  // that this object takes the click.
  bool Click(int32_t mask, int32_t x, int32_t y) override {
    Record("click", mask, x, y);
    return Accepts;
  }
  int32_t Priority() const override { return Prio; }
  // A HitMask of 0 lets every mask through; otherwise the mask must share a bit with it. For
  // example, HitMask 0x40 misses under 0x01 but answers Hits under 0x40.
  bool HitTest(int32_t mask, int32_t x, int32_t y) override {
    if (HitMask != 0 && (mask & HitMask) == 0) return false;
    return Hits;
  }
  bool BlocksLower() const override { return Blocks; }
  // Unlike HitTest, a HitMask of 0 here makes the object never a target, since mask & 0 is always
  // 0. This is why the navigation fixture's Target helper defaults HitMask to 0xFF.
  bool NavigationTarget(int32_t mask, TNavigationTarget& target) const override {
    if (!Navigable || (mask & HitMask) == 0) return false;
    target = Target;
    return true;
  }

  // Public so tests can change the answers after the object is added. A new Prio only counts once
  // the manager re-sorts.
  int32_t Prio;
  bool Accepts = false;
  bool Hits = false;
  bool Blocks = false;
  int32_t HitMask = 0;
  uint8_t LastButtons = 0;
  bool Navigable = false;
  TNavigationTarget Target;

 private:
  // Reads Name() and the inherited Camera at call time, so each entry shows the state the manager
  // set up for that call.
  void Record(const char* what, int32_t mask, int32_t x, int32_t y) {
    if (log_) log_->push_back({Name(), what, mask, x, y, Camera});
  }
  std::vector<TCall>* log_;
};

// The order input sees: places sorted by selection from the back, the highest priority and the
// furthest back of equals first.
std::vector<int32_t> SelectionFromTheBack(std::vector<int32_t> priority) {
  // With no priorities, both loops are skipped and the result is empty.
  const int n = static_cast<int>(priority.size());
  std::vector<int32_t> order(n);
  for (int i = 0; i < n; ++i) order[i] = i;
  for (int i = 0; i < n; ++i) {
    // Scanning from the back with a strict > keeps the last place on ties. Because each step
    // swaps, equal priorities do not stay in creation order. With {0,0,0}, step 0 swaps places 0
    // and 2, giving {2,1,0}. Step 1 swaps 1 and 2, giving {2,0,1}, which is C, A, B.
    int best = n - 1;
    for (int j = n - 2; j >= i; --j)
      if (priority[j] > priority[best]) best = j;
    // Both vectors are swapped together, so priority[k] stays the priority of the place now at
    // order[k].
    std::swap(order[i], order[best]);
    std::swap(priority[i], priority[best]);
  }
  return order;
}

// Each test gets a fresh manager built with two null arguments. The manager owns the objects, and
// tests keep the raw pointers from AddFake to change their answers.
class ObjectManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // CurrentSystemData is global, so it is saved here and put back in TearDown, keeping the 800 x
    // 600 screen from leaking into other tests.
    saved_ = CurrentSystemData;
    CurrentSystemData.ScreenWidth = 800;
    CurrentSystemData.ScreenHeight = 600;
  }
  void TearDown() override { CurrentSystemData = saved_; }

  // Hands ownership to the manager and returns the raw pointer for later changes. A refused Add
  // fails the test through EXPECT_TRUE.
  TFakeObject* AddFake(std::string_view name, int32_t priority = 0, uint8_t kind = kindImage) {
    auto object = std::make_unique<TFakeObject>(name, &log_, kind, priority);
    TFakeObject* raw = object.get();
    EXPECT_TRUE(manager_.Add(std::move(object)));
    return raw;
  }
  // Gives the objects in log order for calls of one kind, so comparing with a list checks both
  // which objects were called and the walk order.
  std::vector<std::string> Names(std::string_view what) const {
    std::vector<std::string> out;
    for (const TCall& c : log_)
      if (c.What == what) out.push_back(c.Object);
    return out;
  }
  const TCall& CallOf(std::string_view object, std::string_view what) const {
    for (const TCall& c : log_)
      if (c.Object == object && c.What == what) return c;
    static const TCall none{"<none>", "<none>", 0, 0, 0, {}};
    return none;
  }

  TSystemData saved_;
  std::vector<TCall> log_;
  // Declared after log_, so it is destroyed first and its objects never outlive the log they point
  // at.
  TZelObjectManager manager_{nullptr, nullptr};
};

// ---- Names.

TEST_F(ObjectManagerTest, NamesAreFoundWithoutRegardToCaseAndAreUnique) {
  TFakeObject* a = AddFake("Alpha");
  EXPECT_EQ(manager_.Find("ALPHA"), a);
  EXPECT_EQ(manager_.Find("alpha"), a);  // now from the ring
  EXPECT_EQ(manager_.IndexOf("aLpHa"), 0);
  EXPECT_EQ(manager_.Find("beta"), nullptr);
  EXPECT_EQ(manager_.IndexOf("beta"), -1);
  // The duplicate differs only in case and is refused. Add(nullptr) is refused too, so the count
  // stays at 1.
  EXPECT_FALSE(manager_.Add(std::make_unique<TFakeObject>("ALPHA", &log_)));
  EXPECT_FALSE(manager_.Add(nullptr));
  EXPECT_EQ(manager_.Count(), 1);
  EXPECT_FALSE(manager_.Remove("beta"));
}

// The ring keeps object addresses; a removed object must never come back from it.
TEST_F(ObjectManagerTest, RemovedObjectIsNeverFoundThroughTheRing) {
  // Each case spells the name differently when adding, when looking it up (which fills the ring),
  // when removing and when looking it up again. The ring must therefore match and drop entries
  // without regard to case.
  struct Case {
    const char* added;
    const char* looked;
    const char* removed;
    const char* findAfter;
  } cases[] = {
      {"A", "A", "A", "a"},
      {"A", "a", "A", "a"},
      {"abc", "ABC", "aBc", "Abc"},
      {"img_x,0", "IMG_X,0", "img_X,0", "img_x,0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.added);
    manager_.Clear();
    // A second object means the removed one is not the only entry. The lookup of OTHER at the end
    // shows that removal left that object alone.
    AddFake("other");
    AddFake(c.added);
    ASSERT_NE(manager_.Find(c.looked), nullptr);
    ASSERT_TRUE(manager_.Remove(c.removed));
    EXPECT_EQ(manager_.Find(c.findAfter), nullptr);
    EXPECT_EQ(manager_.IndexOf(c.findAfter), -1);
    // A new object of that name is the one found afterwards.
    TFakeObject* again = AddFake(c.findAfter);
    EXPECT_EQ(manager_.Find(c.looked), again);
    EXPECT_EQ(manager_.Find("OTHER")->Name(), "other");
  }
}

TEST_F(ObjectManagerTest, LookupsStayRightWhenTheRingOverflows) {
  std::vector<TFakeObject*> objects;
  for (int i = 0; i < 40; ++i) objects.push_back(AddFake("obj" + std::to_string(i)));
  // Forty names looked up in two rounds push entries through the ring. Every lookup must still
  // return the object itself, and after the even ones are removed, only the odd ones are found.
  for (int round = 0; round < 2; ++round)
    for (int i = 0; i < 40; ++i) EXPECT_EQ(manager_.Find("OBJ" + std::to_string(i)), objects[i]);
  for (int i = 0; i < 40; i += 2) ASSERT_TRUE(manager_.Remove("Obj" + std::to_string(i)));
  for (int i = 0; i < 40; ++i)
    EXPECT_EQ(manager_.Find("obj" + std::to_string(i)), i % 2 ? objects[i] : nullptr) << i;
}

TEST_F(ObjectManagerTest, ClearFreesEverythingAndRestoresDefaults) {
  AddFake("a");
  ASSERT_NE(manager_.Find("a"), nullptr);
  // Camera and weights are moved off their defaults first, so the checks below show that Clear
  // puts them back: an identity camera, 1 along and 10 across.
  manager_.SetCamera(5, 6, 2, 3, 0.25f);
  manager_.SetNavigationWeights(7, 8);
  manager_.Clear();
  EXPECT_EQ(manager_.Count(), 0);
  EXPECT_EQ(manager_.Find("a"), nullptr);
  EXPECT_EQ(manager_.Camera(), TObjectCamera{});
  EXPECT_EQ(manager_.NavigateAlong(), 1);
  EXPECT_EQ(manager_.NavigateAcross(), 10);
}

// ---- Priority order.

TEST_F(ObjectManagerTest, PriorityOrderPutsEqualPrioritiesOutOfCreationOrder) {
  // {5,10,5,10} traces as follows. Step 0 takes place 3, the last 10, giving priorities
  // {10,10,5,5} and order {3,1,2,0}. Step 1 keeps place 1. Step 2 prefers the last 5 and swaps,
  // ending at {3,1,0,2}.
  struct Case {
    std::vector<int32_t> priorities;
    std::vector<int32_t> order;
  } cases[] = {
      {{0, 0, 0}, {2, 0, 1}},  // A, B, C -> C, A, B
      {{5, 10, 5, 10}, {3, 1, 0, 2}},
      {{1, 2, 3}, {2, 1, 0}},
      {{3, 2, 1}, {0, 1, 2}},
      {{7}, {0}},
  };
  for (const Case& c : cases) {
    manager_.Clear();
    for (size_t i = 0; i < c.priorities.size(); ++i)
      AddFake(std::string(1, char('A' + i)), c.priorities[i]);
    manager_.SortByPriority();
    EXPECT_EQ(manager_.Order(), c.order) << ::testing::PrintToString(c.priorities);
  }
}

// The order is the plain selection from the back, however it is computed.
TEST_F(ObjectManagerTest, PriorityOrderMatchesTheSelectionFromTheBack) {
  // A fixed seed makes every run draw the same rounds.
  std::mt19937 random(13);
  for (int round = 0; round < 60; ++round) {
    manager_.Clear();
    const int n = 1 + static_cast<int>(random() % 70);
    std::vector<int32_t> priority(n);
    for (int i = 0; i < n; ++i) {
      // Every third round draws priorities from -1 to 1, so ties are common; the other rounds draw
      // from -1 to 998.
      priority[i] = static_cast<int32_t>(random() % (round % 3 == 0 ? 3 : 1000)) - 1;
      AddFake("o" + std::to_string(i), priority[i]);
    }
    manager_.SortByPriority();
    EXPECT_EQ(manager_.Order(), SelectionFromTheBack(priority)) << round;
  }
}

// The order is kept while the priorities by place stay the same; each change below must give
// the order computed afresh from the priorities the objects report now.
TEST_F(ObjectManagerTest, OrderFollowsEveryChangeOfThePrioritiesByPlace) {
  TFakeObject* a = AddFake("a", 5);
  manager_.Add(std::make_unique<TZelObjectDataPath>("p1"));
  TFakeObject* b = AddFake("b", 5);
  TFakeObject* c = AddFake("c", -10000);  // ties with the passive objects
  manager_.Add(std::make_unique<TZelObjectDataCamera>("p2"));
  TFakeObject* d = AddFake("d", 0);
  const struct Step {
    const char* what;
    std::function<void()> change;
  } steps[] = {
      {"first sort", [] {}},
      {"nothing changes", [] {}},
      {"one rises", [&] { b->Prio = 50; }},
      {"and goes back", [&] { b->Prio = 5; }},
      {"two trade priorities", [&] { std::swap(a->Prio, d->Prio); }},
      {"one drops to the passive priority", [&] { a->Prio = -10000; }},
      {"one goes below it", [&] { d->Prio = -10001; }},
      {"scene parts trade places", [&] { ASSERT_TRUE(manager_.SwapScenePart(*a, *c)); }},
      {"a passive object goes", [&] { ASSERT_TRUE(manager_.Remove("p1")); }},
      {"an object goes", [&] { ASSERT_TRUE(manager_.Remove("b")); }},
      {"a passive object comes", [&] { manager_.Add(std::make_unique<TZelObjectDataEffect>("p3")); }},
      {"an object comes at a tie", [&] { AddFake("e", -10000); }},
      {"many go at once", [&] {
         // A failing ASSERT inside a step lambda returns only from that lambda; the step loop goes
         // on.
         for (const char* name : {"a", "p2", "c"}) ASSERT_TRUE(manager_.Remove(name));
       }},
      {"all go", [&] { manager_.Clear(); }},
      {"one comes back", [&] { AddFake("f", 1); }},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.change();
    manager_.Update(0, 16, 0);  // a frame: the order may be out of date
    manager_.SortByPriority();
    std::vector<int32_t> priorities;
    // Priorities are read by place from every object, passive ones included, so the reference
    // order covers the same places as Order().
    for (int32_t i = 0; i < manager_.Count(); ++i)
      priorities.push_back(manager_.Object(i)->Priority());
    EXPECT_EQ(manager_.Order(), SelectionFromTheBack(priorities))
        << ::testing::PrintToString(priorities);
  }
}

// Passive objects are passed over by the frame walks, yet their places take part in the order:
// leaving them out would change how equal priorities come out.
TEST_F(ObjectManagerTest, PassiveObjectsKeepTheirPlaceInTheOrder) {
  manager_.Add(std::make_unique<TZelObjectDataPath>("x"));
  TFakeObject* y = AddFake("y", -10000);
  TFakeObject* z = AddFake("z", -10000);
  manager_.Add(std::make_unique<TZelObjectDataFlash>("w"));
  y->Blocks = y->Hits = true;
  // MouseMove takes the kinds, the mask, the buttons and then x and y.
  manager_.MouseMove(kAllKinds, -1, 0, 1, 1);
  // All four places report the same priority, so the reference sort gives {3,0,1,2}: w first, then
  // x, y and z.
  EXPECT_EQ(manager_.Order(), (std::vector<int32_t>{3, 0, 1, 2}));
  EXPECT_EQ(Names("mouse"), (std::vector<std::string>{"y", "z"}));
  EXPECT_EQ(CallOf("z", "mouse").X, TZelObjectManager::kOffScreen);  // y blocks it
  EXPECT_EQ(manager_.HitList(kAllKinds, -1, 1, 1), (std::vector<TZelObjectDataCustom*>{y}));
  z->Accepts = true;
  // z accepts, but y's blocking hit leaves z with the off-screen point, and y itself does not
  // accept, so no object takes the click.
  EXPECT_EQ(manager_.Click(kAllKinds, -1, 1, 1), nullptr);

  // The kind walk sees every object of the kinds, passive or not, in creation order.
  manager_.Add(std::make_unique<TZelObjectDataEffect>("e"));
  std::vector<std::string> seen;
  manager_.ForEachOfKinds(KindSet({kindImage, kindMovie, kindEffect}),
                          [&](TZelObjectDataCustom& o) { seen.push_back(o.Name()); });
  EXPECT_EQ(seen, (std::vector<std::string>{"y", "z", "w", "e"}));
  // After z goes, a walk over other kinds still keeps creation order among the objects that
  // remain.
  ASSERT_TRUE(manager_.Remove("z"));
  seen.clear();
  manager_.ForEachOfKinds(KindSet({kindImage, kindPlain}),
                          [&](TZelObjectDataCustom& o) { seen.push_back(o.Name()); });
  EXPECT_EQ(seen, (std::vector<std::string>{"x", "y"}));
}

// Adding, finding and removing do not search the list: 200,000 objects come and go at once.
TEST_F(ObjectManagerTest, ManyObjectsAreAddedAndRemovedInEitherOrder) {
  constexpr int kCount = 200000;
  // The first pass removes from the back and the second from the front. Halfway through, the name
  // just removed must be gone while the object at the far end is still found.
  for (int pass = 0; pass < 2; ++pass) {
    for (int i = 0; i < kCount; ++i)
      ASSERT_TRUE(manager_.Add(std::make_unique<TFakeObject>("x," + std::to_string(i), &log_)));
    EXPECT_EQ(manager_.Count(), kCount);
    // Looked up in another case, the name made at step 150,000 sits at that creation index.
    EXPECT_EQ(manager_.IndexOf("X,150000"), 150000);
    for (int k = 0; k < kCount; ++k) {
      const int i = pass == 0 ? kCount - 1 - k : k;
      ASSERT_TRUE(manager_.Remove("x," + std::to_string(i)));
      if (k == kCount / 2) {
        EXPECT_EQ(manager_.Find("x," + std::to_string(i)), nullptr);
        const int other = pass == 0 ? 0 : kCount - 1;
        EXPECT_EQ(manager_.Find("x," + std::to_string(other))->Name(), "x," + std::to_string(other));
        EXPECT_EQ(manager_.Count(), kCount - k - 1);
      }
    }
    EXPECT_EQ(manager_.Count(), 0);
    manager_.SortByPriority();
    EXPECT_TRUE(manager_.Order().empty());
    log_.clear();
  }
}

// Removing objects in between keeps indices in creation order.
TEST_F(ObjectManagerTest, IndicesFollowCreationOrderAfterRemovals) {
  for (int i = 0; i < 10; ++i) AddFake("n" + std::to_string(i));
  // Removing places 1, 2, 3, 5 and 8 of ten closes the gaps: n4 moves to index 1 and n9 to index
  // 4.
  for (int i : {1, 2, 3, 5, 8}) ASSERT_TRUE(manager_.Remove("n" + std::to_string(i)));
  const char* left[] = {"n0", "n4", "n6", "n7", "n9"};
  ASSERT_EQ(manager_.Count(), 5);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(manager_.IndexOf(left[i]), i);
    EXPECT_EQ(manager_.Object(i)->Name(), left[i]);
  }
}

TEST_F(ObjectManagerTest, InputWalksTheOrderAndResortsOnlyWhenDirty) {
  AddFake("A");
  TFakeObject* b = AddFake("B");
  AddFake("C");
  // All three have priority 0, so input walks the order {2,0,1}: C, A, B.
  manager_.MouseMove(kAllKinds, -1, 0, 10, 10);
  EXPECT_EQ(Names("mouse"), (std::vector<std::string>{"C", "A", "B"}));

  // A new priority counts only once the order is dirty again (the next update).
  b->Prio = 50;
  log_.clear();
  manager_.MouseMove(kAllKinds, -1, 0, 10, 10);
  EXPECT_EQ(Names("mouse"), (std::vector<std::string>{"C", "A", "B"}));
  // An update of a kind no object has still marks the order dirty. With B at 50, the sort of
  // {0,50,0} gives {1,2,0}: B, C, A.
  manager_.Update(0, 16, KindSet({kindMovie}));
  log_.clear();
  manager_.MouseMove(kAllKinds, -1, 0, 10, 10);
  EXPECT_EQ(Names("mouse"), (std::vector<std::string>{"B", "C", "A"}));

  // Removing an object re-sorts the rest.
  ASSERT_TRUE(manager_.Remove("c"));
  log_.clear();
  manager_.MouseMove(kAllKinds, -1, 0, 10, 10);
  EXPECT_EQ(Names("mouse"), (std::vector<std::string>{"B", "A"}));
}

// ---- Input dispatch.

// Screen 800 x 600, camera shifted by (100, 20): normal objects see (x + 100, y + 20).
class ObjectInputTest : public ObjectManagerTest {
 protected:
  void SetUp() override {
    ObjectManagerTest::SetUp();
    manager_.SetCamera(100, 20, 1, 1, 0);
    // With priority 2000, the overlay comes first in every walk and is handed the unconverted
    // screen point.
    overlay_ = AddFake("overlay", 2000, kindSysButton);
    overlay_->Accepts = true;
    // The message window accepts, hits and blocks, but kKinds leaves it out, so it only matters
    // when a test passes kAllKinds.
    other_ = AddFake("otherkind", 500, kindMessage);
    other_->Accepts = other_->Hits = other_->Blocks = true;
    blocker_ = AddFake("blocker", 50, kindButton);
    blocker_->Accepts = true;
    blocker_->Blocks = true;
    // The blocker can hit only under masks that share 0x40, and only once a test sets Hits.
    blocker_->HitMask = 0x40;
    below_ = AddFake("below", 10, kindButton);
    below_->Accepts = below_->Hits = true;
  }
  static constexpr TObjectKinds kKinds = KindSet({kindButton, kindSysButton});
  TFakeObject* overlay_ = nullptr;
  TFakeObject* other_ = nullptr;
  TFakeObject* blocker_ = nullptr;
  TFakeObject* below_ = nullptr;
};

TEST_F(ObjectInputTest, ClickStopsAtABlockingHitAndHandsLaterObjectsTheOffScreenPoint) {
  blocker_->Hits = true;
  EXPECT_EQ(manager_.Click(kKinds, 0x40, 30, 40), blocker_);
  // The walk goes by priority: 2000, 50, 10. below is still called after the blocking hit, but
  // with both coordinates at kOffScreen.
  EXPECT_EQ(Names("click"), (std::vector<std::string>{"overlay", "blocker", "below"}));
  EXPECT_EQ(CallOf("overlay", "click").X, 30);  // screen point
  EXPECT_EQ(CallOf("overlay", "click").Y, 40);
  EXPECT_EQ(CallOf("blocker", "click").X, 130);
  EXPECT_EQ(CallOf("blocker", "click").Y, 60);
  EXPECT_EQ(CallOf("below", "click").X, TZelObjectManager::kOffScreen);
  EXPECT_EQ(CallOf("below", "click").Y, TZelObjectManager::kOffScreen);
  // The hit mask reaches the objects; the kind set only chooses them.
  for (const TCall& c : log_) EXPECT_EQ(c.Mask, 0x40) << c.Object;
}

TEST_F(ObjectInputTest, ClickResultIsTheLastLiveObjectThatAccepts) {
  // The blocker accepts but misses: the walk stays live and the lower object wins.
  EXPECT_EQ(manager_.Click(kKinds, 0x40, 30, 40), below_);
  EXPECT_EQ(CallOf("below", "click").X, 130);

  // A mask the blocker's hit mask does not share: no blocking hit either.
  blocker_->Hits = true;
  log_.clear();
  // Under 0x01 the blocker's HitTest fails on its 0x40 mask even though Hits is set. It does not
  // block, and below is again the last object that accepts.
  EXPECT_EQ(manager_.Click(kKinds, 0x01, 30, 40), below_);

  // Nobody accepts.
  blocker_->Accepts = below_->Accepts = overlay_->Accepts = false;
  // With no object accepting, Click returns null even though below still hits.
  EXPECT_EQ(manager_.Click(kKinds, 0x40, 30, 40), nullptr);
}

TEST_F(ObjectInputTest, MouseMoveEndsHoverBelowABlockingHit) {
  blocker_->Hits = true;
  // Buttons 8 reach every called object, and below gets them along with the off-screen point.
  manager_.MouseMove(kKinds, 0x40, 8, 30, 40);
  EXPECT_EQ(Names("mouse"), (std::vector<std::string>{"overlay", "blocker", "below"}));
  EXPECT_EQ(CallOf("overlay", "mouse").X, 30);
  EXPECT_EQ(CallOf("blocker", "mouse").X, 130);
  EXPECT_EQ(CallOf("below", "mouse").X, TZelObjectManager::kOffScreen);
  EXPECT_EQ(below_->LastButtons, 8);

  blocker_->Hits = false;
  log_.clear();
  // Once the blocker misses, below gets the converted point (130, 60).
  manager_.MouseMove(kKinds, 0x40, 0, 30, 40);
  EXPECT_EQ(CallOf("below", "mouse").X, 130);
  EXPECT_EQ(CallOf("below", "mouse").Y, 60);
}

TEST_F(ObjectInputTest, HitListStopsAfterTheFirstBlockingHit) {
  overlay_->Hits = true;
  blocker_->Hits = true;
  std::vector<TZelObjectDataCustom*> hits = manager_.HitList(kKinds, 0x40, 30, 40);
  // The list is in walk order and ends with the blocking hit itself.
  EXPECT_EQ(hits, (std::vector<TZelObjectDataCustom*>{overlay_, blocker_}));

  hits = manager_.HitList(kKinds, 0x01, 30, 40);  // blocker misses under this mask
  EXPECT_EQ(hits, (std::vector<TZelObjectDataCustom*>{overlay_, below_}));

  hits = manager_.HitList(kAllKinds, 0x40, 30, 40);  // the message window blocks first
  EXPECT_EQ(hits, (std::vector<TZelObjectDataCustom*>{overlay_, other_}));
}

// ---- Draw and update.

TEST_F(ObjectManagerTest, DrawGoesInCreationOrderAndOverlaysUseTheIdentityCamera) {
  AddFake("low", -5);
  TFakeObject* overlay = AddFake("overlay", 1000);
  AddFake("high", 900);
  AddFake("skipped", 0, kindMovie);
  manager_.SetCamera(10, 20, 2, 3, 0.5f);
  const TObjectCamera camera{10, 20, 2, 3, 0.5f};

  // Draw takes the target, mask, kinds and whether overlays are drawn. Image kind alone leaves out
  // the movie. Without overlays, the priority-1000 object is skipped while the 900 one is drawn.
  manager_.Draw(nullptr, 0x7, KindSet({kindImage}), false);
  EXPECT_EQ(Names("draw"), (std::vector<std::string>{"low", "high"}));
  EXPECT_EQ(CallOf("low", "draw").Camera, camera);
  EXPECT_EQ(CallOf("low", "draw").Mask, 0x7);

  log_.clear();
  // With overlays on, the walk stays in creation order, so the overlay is drawn between low and
  // high, not by priority.
  manager_.Draw(nullptr, 0x7, KindSet({kindImage}), true);
  EXPECT_EQ(Names("draw"), (std::vector<std::string>{"low", "overlay", "high"}));
  EXPECT_EQ(CallOf("overlay", "draw").Camera, TObjectCamera{});
  EXPECT_EQ(overlay->Camera, camera);  // given back afterwards
}

TEST_F(ObjectManagerTest, UpdateHandsTheCameraAndArgumentsToTheChosenKinds) {
  AddFake("img", 0, kindImage);
  AddFake("msg", 0, kindMessage);
  AddFake("cam", 0, kindCamera);
  manager_.SetCamera(1, 2, 1, 1, 0);
  // Update takes the mask, the milliseconds and the kinds. The message object is not of a chosen
  // kind and gets no call.
  manager_.Update(0x0FFFFFFF, 33, KindSet({kindImage, kindCamera}));
  EXPECT_EQ(Names("update"), (std::vector<std::string>{"img", "cam"}));
  EXPECT_EQ(CallOf("img", "update").Mask, 0x0FFFFFFF);
  EXPECT_EQ(CallOf("img", "update").X, 33);
  EXPECT_EQ(CallOf("cam", "update").Camera, (TObjectCamera{1, 2, 1, 1, 0}));
}

// ---- Screen to object space.

TEST_F(ObjectManagerTest, ScreenToObjectTable) {
  // Camera fields are X, Y, zoom X, zoom Y and the angle in turns, and points are taken about the
  // screen centre (400, 300). For zoom {2, 4}, (500, 400) lies (100, 100) from the centre, which
  // becomes 100 / 2 and 100 / 4, giving (450, 325). At zoom 0, 401 is 1 from the centre, and 1 /
  // 0.001 + 400 gives 1400.
  struct Case {
    TObjectCamera camera;
    double x, y;
    double ox, oy;
  } cases[] = {
      {{0, 0, 1, 1, 0}, 10, 20, 10, 20},
      {{5, -7, 1, 1, 0}, 10, 20, 15, 13},
      {{0, 0, 2, 4, 0}, 500, 400, 450, 325},
      {{0, 0, 0, 0, 0}, 401, 301, 1400, 1300},     // zoom 0 divides by 0.001
      {{0, 0, -1, 0.00005f, 0}, 401, 301, 1400, 1300},  // so does any zoom below 0.0001
      {{0, 0, 1, 1, 1.0f}, 500, 300, 500, 300},    // whole turns leave the point as it is
      {{0, 0, 1, 1, -2.0f}, 500, 330, 500, 330},
      {{0, 0, 1, 1, 0.5f}, 500, 330, 300, 270},    // half a turn
      {{0, 0, 1, 1, 0.25f}, 500, 300, 400, 200},   // a quarter turn
      {{0, 0, 1, 1, 1.25f}, 500, 300, 400, 200},
      {{10, 0, 2, 2, 0.25f}, 400, 500, 510, 300},
  };
  for (const Case& c : cases) {
    TFakeObject object("o", nullptr);
    object.Camera = c.camera;
    // The last case: (400, 500) is (0, 200) from the centre. It is halved to (0, 100), turned a
    // quarter to (100, 0), then moved back by the centre and the camera X of 10, giving (510,
    // 300).
    const TObjectPointF p = TZelObjectManager::ScreenToObject(object, c.x, c.y);
    EXPECT_NEAR(p.X, c.ox, 1e-3) << c.x << "," << c.y << " angle " << c.camera.Angle;
    EXPECT_NEAR(p.Y, c.oy, 1e-3) << c.x << "," << c.y << " angle " << c.camera.Angle;
  }
}

TEST_F(ObjectManagerTest, ConvertedInputPointsAreTruncatedTowardZero) {
  struct Case {
    float cameraX, cameraY, zoom;
    int32_t x, y;
    int32_t ox, oy;
  } cases[] = {
      {-0.7f, 0.7f, 1, 0, 0, 0, 0},
      {-1.5f, 1.5f, 1, 0, 0, -1, 1},
      {-2.25f, -3.75f, 1, 1, 1, -1, -2},
      {0, 0, 0, 800, 600, 400400, 300300},
      {0, 0, 0, 2147483647, -2147483647 - 1, 2147483647, -2147483647 - 1},  // held in range
  };
  // Each point reaches the single fake through MouseMove. x 0 with camera X -1.5 gives -1.5, kept
  // as -1 rather than -2. y 1 with camera Y -3.75 gives -2.75, kept as -2. Zoom 0 turns 800 into
  // 400 / 0.001 + 400 = 400400.
  TFakeObject* object = AddFake("o");
  for (const Case& c : cases) {
    log_.clear();
    manager_.SetCamera(c.cameraX, c.cameraY, c.zoom, c.zoom, 0);
    manager_.MouseMove(kAllKinds, -1, 0, c.x, c.y);
    ASSERT_EQ(log_.size(), 1u);
    EXPECT_EQ(log_[0].X, c.ox) << c.cameraX;
    EXPECT_EQ(log_[0].Y, c.oy) << c.cameraY;
  }
  // The object keeps the camera from the last SetCamera, here X 0 from the last case.
  EXPECT_EQ(object->Camera.X, cases[4].cameraX);
}

// ---- Navigation.

class ObjectNavigationTest : public ObjectManagerTest {
 protected:
  // Adds a button by default, with HitMask 0xFF so that the default mask 0xFF finds it. A hit mask
  // such as 0x100 leaves the object out under 0xFF.
  TFakeObject* Target(std::string_view name, int32_t x, int32_t y, int32_t tab = 0,
                      uint8_t kind = kindButton, int32_t hitMask = 0xFF) {
    TFakeObject* o = AddFake(name, 0, kind);
    o->Navigable = true;
    o->HitMask = hitMask;
    o->Target = {x, y, tab};
    return o;
  }
  // Passes the 800 x 600 screen as the bounds, which is why the target at x 900 is never chosen.
  TObjectPoint Dir(int32_t x, int32_t y, int32_t dx, int32_t dy, int32_t mask = 0xFF) {
    return manager_.NavigateDirection(x, y, dx, dy, 800, 600, mask);
  }
};

TEST_F(ObjectNavigationTest, DirectionPrefersAlignedCandidatesAhead) {
  Target("here", 100, 100);
  Target("aligned", 300, 101);
  Target("diagonal", 150, 130);
  Target("behind", 50, 100);
  Target("offscreen", 900, 100);
  Target("plain", 120, 100, 0, kindPlain);  // not a navigation kind
  Target("masked", 110, 100, 0, kindImage, 0x100);
  // Aligned: 200 / 4 = 50; diagonal: 50 * 1 + 30 * 10 = 350.
  EXPECT_EQ(Dir(100, 100, 1, 0), (TObjectPoint{300, 101}));
  // With the mask that the masked image shares, it is nearer still: 10 / 4 = 2.
  EXPECT_EQ(Dir(100, 100, 1, 0, 0x1FF), (TObjectPoint{110, 100}));
  // Downwards only the diagonal one lies ahead (30 * 1 + 50 * 10 = 530).
  EXPECT_EQ(Dir(100, 100, 0, 1), (TObjectPoint{150, 130}));
  // Left: "behind" is aligned, 50 / 4.
  EXPECT_EQ(Dir(100, 100, -1, 0), (TObjectPoint{50, 100}));
}

TEST_F(ObjectNavigationTest, DirectionWithNothingAheadTakesTheNearestUnlessTooClose) {
  Target("left", 40, 100);
  // Up from (100, 100): nothing ahead; nearest scores 60 * 10 + 0 * 1 = 600.
  EXPECT_EQ(Dir(100, 100, 0, -1), (TObjectPoint{40, 100}));
  // Right: 60 * 1 = 60, not below 50: go there anyway.
  EXPECT_EQ(Dir(100, 100, 1, 0), (TObjectPoint{40, 100}));
  // From (80, 100) going right: 40 * 1 is below 50, the cursor stays.
  EXPECT_EQ(Dir(80, 100, 1, 0), (TObjectPoint{80, 100}));
}

TEST_F(ObjectNavigationTest, DirectionWithoutCandidatesKeepsThePoint) {
  Target("disabled", 300, 100, 0, kindButton, 0x100);
  // The only target's 0x100 mask shares no bit with 0xFF, so there is no candidate and the point
  // comes back unchanged.
  EXPECT_EQ(Dir(100, 100, 1, 0), (TObjectPoint{100, 100}));
  manager_.SetNavigationWeights(1, 1);
}

TEST_F(ObjectNavigationTest, NavigationWeightsChangeTheChoice) {
  Target("a", 200, 140);  // 100 along, 40 across
  Target("b", 140, 200);  // 40 along, 100 across
  // With 1 along and 10 across, a scores 100 + 400 = 500 against b's 40 + 1000 = 1040. With 10 and
  // 1, the scores become 1040 and 500, so b wins.
  EXPECT_EQ(Dir(100, 100, 1, 0), (TObjectPoint{200, 140}));
  manager_.SetNavigationWeights(10, 1);
  EXPECT_EQ(Dir(100, 100, 1, 0), (TObjectPoint{140, 200}));
}

TEST_F(ObjectNavigationTest, TabStepsThroughTabOrderWithWrapping) {
  Target("t3", 300, 10, 3);
  Target("t1", 100, 10, 1);
  Target("t2a", 200, 10, 2);
  Target("t2b", 250, 10, 2);  // same tab: creation order
  EXPECT_EQ(manager_.NavigateTab(100, 10, 1, 0xFF), (TObjectPoint{200, 10}));
  // (201, 11) is close enough to count as standing on t2a, so the step goes on to t2b. (290, 40)
  // below is not, and it gives t3 itself.
  EXPECT_EQ(manager_.NavigateTab(201, 11, 1, 0xFF), (TObjectPoint{250, 10}));
  EXPECT_EQ(manager_.NavigateTab(300, 10, 1, 0xFF), (TObjectPoint{100, 10}));
  EXPECT_EQ(manager_.NavigateTab(100, 10, -1, 0xFF), (TObjectPoint{300, 10}));
  // The list by tab and then creation is t1, t2a, t2b, t3, and steps wrap around it. -6 from t1 at
  // index 0 lands on index 2, which is t2b at 250.
  EXPECT_EQ(manager_.NavigateTab(100, 10, -6, 0xFF), (TObjectPoint{250, 10}));
  // Not on a candidate: the nearest one.
  EXPECT_EQ(manager_.NavigateTab(290, 40, 1, 0xFF), (TObjectPoint{300, 10}));
}

TEST_F(ObjectNavigationTest, TabGroupJumps) {
  Target("g0a", 10, 0, 5);
  Target("g0b", 20, 0, 10);
  Target("g1a", 30, 0, 105);
  Target("g1b", 40, 0, 110);
  Target("g2", 50, 0, 205);
  // from and to are X positions. Steps of 100 move between groups of tabs by hundreds, here 5 and
  // 10, then 105 and 110, then 205, and land on the first of the group reached.
  struct Case {
    int32_t from, step, to;
  } cases[] = {
      {20, 100, 30},   // 10 -> first of group 100
      {10, 100, 30},
      {40, -100, 10},  // 110 -> group 0 reached at 10, back to its first, 5
      {30, -100, 10},
      {50, 100, 10},   // wraps to group 0
      {10, -100, 50},  // wraps to group 200
  };
  for (const Case& c : cases)
    EXPECT_EQ(manager_.NavigateTab(c.from, 0, c.step, 0xFF), (TObjectPoint{c.to, 0}))
        << c.from << " step " << c.step;
}

TEST_F(ObjectNavigationTest, TabGroupJumpWithinOneGroupMovesByOne) {
  Target("a", 10, 0, 0);
  Target("b", 20, 0, 50);
  Target("c", 30, 0, 99);
  // All three tabs lie in one hundred, so a jump of 100 acts as a step of one: forward from a to
  // b, backward from a wrapping to c, and forward from c wrapping to a.
  EXPECT_EQ(manager_.NavigateTab(10, 0, 100, 0xFF), (TObjectPoint{20, 0}));
  EXPECT_EQ(manager_.NavigateTab(10, 0, -100, 0xFF), (TObjectPoint{30, 0}));
  EXPECT_EQ(manager_.NavigateTab(30, 0, 100, 0xFF), (TObjectPoint{10, 0}));
}

TEST_F(ObjectNavigationTest, TabWithOneOrNoCandidate) {
  // With no candidate the point is kept. With one candidate, every step lands on it, even from a
  // point away from it.
  EXPECT_EQ(manager_.NavigateTab(5, 6, 1, 0xFF), (TObjectPoint{5, 6}));
  Target("only", 70, 80, 1);
  EXPECT_EQ(manager_.NavigateTab(70, 80, 1, 0xFF), (TObjectPoint{70, 80}));
  EXPECT_EQ(manager_.NavigateTab(0, 0, 100, 0xFF), (TObjectPoint{70, 80}));
}

}  // namespace
}  // namespace zel
