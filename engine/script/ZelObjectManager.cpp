/*
 * Owns the interpreter's named script objects in creation order, with the kind and passive flag of
 * each place kept in parallel vectors, and finds them by normalised name or by address. A removal
 * leaves an empty place that Compact closes before any index-based access. SortByPriority keeps a
 * cached highest-first order that the input walks follow, and rebuilds it only when the priorities
 * by place change. Text surfaces are added to a byte total, and growth is checked against Budget
 * when one is set. Drawing and updating follow creation order, while keyboard navigation chooses
 * among the objects' navigation targets by direction weights or by tab order.
 */
#include "engine/script/ZelObjectManager.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <numbers>

#include "base/TextRoutines.h"
#include "engine/scene/ZelMessageLib.h"
#include "engine/script/ZelCalculation.h"
#include "engine/shell/ErrorLog.h"
#include "engine/shell/SystemData.h"

namespace zel {

namespace {

// The only kinds Candidates offers to keyboard navigation.
constexpr TObjectKinds kNavigationKinds =
    KindSet({kindImage, kindMessage, kindButton, kindSysImage, kindSysButton});

// Toward zero, held inside the int32 range (a zoom near zero throws points far out).
int32_t TruncToInt32(double v) {
  // A NaN would make the cast undefined, so it maps to 0.
  if (std::isnan(v)) return 0;
  v = std::trunc(v);
  // Out-of-range values clamp to the nearest limit: 3e10 gives INT32_MAX.
  if (v <= std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  if (v >= std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(v);
}

int64_t Abs64(int64_t v) { return v < 0 ? -v : v; }

// Drops the last two decimal digits toward zero: 1234 gives 1200, and -1234 gives -1234 - (-34) =
// -1200.
int64_t TabGroup(int32_t tab) { return int64_t(tab) - tab % 100; }

// "変数のメモリが上限を超えました:" (variable memory over its limit)
constexpr char kNoMemory[] =
    "\x95\xcf\x90\x94\x82\xcc\x83\x81\x83\x82\x83\x8a\x82\xaa\x8f\xe3\x8c\xc0\x82\xf0\x92\xb4\x82\xa6"
    "\x82\xdc\x82\xb5\x82\xbd\x3a";

}  // namespace

// Only text images carry surface bytes; every other object counts as 0.
int64_t TZelObjectManager::SurfaceOf(TZelObjectDataCustom& object) {
  auto* text = dynamic_cast<TMessageLib*>(object.SceneImage());
  return text ? text->SurfaceBytes() : 0;
}

// Only growth is checked, and only when a Budget is set; a shrink is always accepted. A refusal
// logs the object's name and leaves the total unchanged.
bool TZelObjectManager::ReserveSurface(const TZelObjectDataCustom& object, int64_t change) {
  if (change > 0 && Budget && !Budget->Fits(surfaceBytes_ + change)) {
    LogError(kNoMemory + object.Name());
    return false;
  }
  surfaceBytes_ += change;
  return true;
}

bool TZelObjectManager::SwapScenePart(TZelObjectDataCustom& a, TZelObjectDataCustom& b) {
  auto pa = places_.find(&a), pb = places_.find(&b);
  // Refused for the same object twice, for an object not held here, or for two different type
  // codes.
  if (&a == &b || pa == places_.end() || pb == places_.end() || a.TypeCode() != b.TypeCode())
    return false;
  a.SwapIdentity(b);
  // After SwapIdentity the objects trade places and per-place flags, and places_ is updated so
  // each address maps to its new place.
  std::swap(objects_[pa->second], objects_[pb->second]);
  std::swap(kinds_[pa->second], kinds_[pb->second]);
  std::swap(passive_[pa->second], passive_[pb->second]);
  std::swap(pa->second, pb->second);
  // Each name now belongs to the other object, so both name entries are rewritten; dirty_ is set
  // because the priorities by place changed.
  byName_[NormalizeName(a.Name())] = &a;
  byName_[NormalizeName(b.Name())] = &b;
  dirty_ = true;
  return true;
}

TZelObjectManager::TZelObjectManager(TSound* sound, TZelLogData* backlog)
    : sound_(sound), backlog_(backlog) {}

TZelObjectManager::~TZelObjectManager() { Clear(); }

bool TZelObjectManager::Add(std::unique_ptr<TZelObjectDataCustom> object) {
  if (!object) return false;
  // try_emplace leaves an existing name untouched, so a duplicate returns false and the unique_ptr
  // frees the new object.
  auto [it, added] = byName_.try_emplace(NormalizeName(object->Name()), object.get());
  if (!added) return false;
  // Its place is the current size, recorded before the push_back calls below.
  places_[object.get()] = objects_.size();
  if (auto* text = dynamic_cast<TMessageLib*>(object->SceneImage())) {
    surfaceBytes_ += text->SurfaceBytes();
    // The text image's ReserveSurface is set to a callback that charges each change against this
    // manager's total under this object's name.
    text->ReserveSurface = [this, owner = object.get()](int64_t change) {
      return ReserveSurface(*owner, change);
    };
  }
  kinds_.push_back(object->Kind());
  passive_.push_back(dynamic_cast<const TZelObjectDataPassive*>(object.get()) != nullptr);
  objects_.push_back(std::move(object));
  dirty_ = true;
  return true;
}

bool TZelObjectManager::Remove(std::string_view name) {
  auto it = byName_.find(NormalizeName(name));
  if (it == byName_.end()) return false;
  TZelObjectDataCustom* object = it->second;
  byName_.erase(it);
  auto place = places_.find(object);
  // The object is taken out of its place, so it is destroyed when owned goes out of scope at
  // return.
  std::unique_ptr<TZelObjectDataCustom> owned = std::move(objects_[place->second]);
  // kNoKind makes the frame walks skip the empty place without reading it.
  kinds_[place->second] = kNoKind;
  places_.erase(place);
  surfaceBytes_ -= SurfaceOf(*owned);
  ++holes_;
  dirty_ = true;
  // Many removals in a row close up at once, so each costs a constant share.
  if (holes_ * 2 > objects_.size()) Compact();
  return true;  // the object goes once the lists no longer hold it
}

void TZelObjectManager::Compact() {
  if (holes_ == 0) return;
  size_t kept = 0;
  // Survivors keep their relative creation order, and each one's entry in places_ is rewritten to
  // its new index.
  for (size_t i = 0; i < objects_.size(); ++i) {
    if (!objects_[i]) continue;
    places_[objects_[i].get()] = kept;
    if (i != kept) {
      objects_[kept] = std::move(objects_[i]);
      kinds_[kept] = kinds_[i];
      passive_[kept] = passive_[i];
    }
    ++kept;
  }
  objects_.resize(kept);
  kinds_.resize(kept);
  passive_.resize(kept);
  holes_ = 0;
  dirty_ = true;
}

int32_t TZelObjectManager::IndexOf(std::string_view name) {
  TZelObjectDataCustom* object = Find(name);
  if (!object) return -1;
  // Compacts before reading the place, so the index matches Object(index) and creation order.
  Compact();
  return static_cast<int32_t>(places_.at(object));
}

TZelObjectDataCustom* TZelObjectManager::Find(std::string_view name) {
  auto it = byName_.find(NormalizeName(name));
  return it == byName_.end() ? nullptr : it->second;
}

// Destroys every object and also resets the navigation weights to 1 and 10 and the camera.
void TZelObjectManager::Clear() {
  byName_.clear();
  places_.clear();
  holes_ = 0;
  objects_.clear();
  kinds_.clear();
  passive_.clear();
  surfaceBytes_ = 0;
  along_ = 1;
  across_ = 10;
  camera_ = TObjectCamera{};
  dirty_ = true;
}

void TZelObjectManager::SetCamera(float x, float y, float zoomX, float zoomY, float angle) {
  camera_ = TObjectCamera{x, y, zoomX, zoomY, angle};
}

void TZelObjectManager::SetNavigationWeights(int32_t along, int32_t across) {
  along_ = along;
  across_ = across;
}

void TZelObjectManager::SortByPriority() {
  // Compacts first so that places run from 0 to n-1 with no holes.
  Compact();
  const int32_t n = Count();
  // A change in the count always forces a rebuild.
  if (n != sortedCount_) dirty_ = true;
  if (!dirty_) return;
  dirty_ = false;
  // The order depends on nothing but the priorities by place: the same ones give the same order.
  bool same = n == sortedCount_;
  orderInput_.resize(n);
  for (int32_t i = 0; i < n; ++i) {
    const int32_t priority =
        passive_[i] ? TZelObjectDataPassive::kPriority : objects_[i]->Priority();
    same = same && orderInput_[i] == priority;
    orderInput_[i] = priority;
  }
  // Unchanged priorities keep the previous order_, so equal priorities do not get reshuffled
  // again.
  if (same) return;
  sortedCount_ = n;
  order_.resize(n);
  sortedPriority_.resize(n);
  for (int32_t i = 0; i < n; ++i) {
    order_[i] = i;
    sortedPriority_[i] = orderInput_[i];
  }
  // Selection from the back: each step takes the highest priority, the furthest back of equals,
  // and swaps it forward, so equal priorities do not keep creation order (A, B, C -> C, A, B);
  // scripts see that order in which overlapping objects take input. A tree of the best place
  // under each node finds each step's choice in log n.
  int32_t size = 1;
  while (size < n) size *= 2;
  std::vector<int32_t>& tree = sortTree_;
  // -1 marks a leaf with no unsettled place.
  tree.assign(2 * static_cast<size_t>(size), -1);
  // Prefers the higher priority, and the later place among equals.
  auto better = [&](int32_t a, int32_t b) {
    if (a < 0) return b;
    if (b < 0) return a;
    const int32_t pa = sortedPriority_[a], pb = sortedPriority_[b];
    return pa > pb || (pa == pb && a > b) ? a : b;
  };
  auto refresh = [&](int32_t place) {
    size_t node = static_cast<size_t>(size + place);
    tree[node] = place;
    for (node /= 2; node >= 1; node /= 2) tree[node] = better(tree[2 * node], tree[2 * node + 1]);
  };
  // Leaves are filled first, then internal nodes bottom-up, so tree[1] holds the best place
  // overall.
  for (int32_t i = 0; i < n; ++i) tree[static_cast<size_t>(size + i)] = i;
  for (int32_t node = size - 1; node >= 1; --node) tree[node] = better(tree[2 * node], tree[2 * node + 1]);
  // At step i, tree[1] is the best of the unsettled places i..n-1. For priorities [1,3,2], step 0
  // takes place 1 (order [1,0,2]), and step 1 takes the 2 (order [1,2,0]).
  for (int32_t i = 0; i < n; ++i) {
    const int32_t best = tree[1];
    std::swap(order_[i], order_[best]);
    std::swap(sortedPriority_[i], sortedPriority_[best]);
    // Place i is settled: it leaves the tree; the swapped-back entry moves to place best.
    tree[static_cast<size_t>(size + i)] = -1;
    for (size_t node = static_cast<size_t>(size + i) / 2; node >= 1; node /= 2)
      tree[node] = better(tree[2 * node], tree[2 * node + 1]);
    // The entry swapped back into place best needs its leaf and its path redone.
    if (best != i) refresh(best);
  }
}

void TZelObjectManager::Draw(TARGB8888CellDraw* compositor, int32_t mask, TObjectKinds kinds,
                             bool overlay) {
  // Passive objects are never drawn here.
  for (size_t i = 0; i < objects_.size(); ++i) {
    if (!KindInSet(kinds, kinds_[i]) || passive_[i]) continue;
    TZelObjectDataCustom& object = *objects_[i];
    // Non-overlays draw through the manager's camera. Overlays draw only when overlay is set, with
    // an identity camera, and get the manager's camera back afterwards.
    if (object.Priority() < kOverlayPriority) {
      object.Camera = camera_;
      object.Draw(compositor, mask);
    } else if (overlay) {
      object.Camera = TObjectCamera{};
      object.Draw(compositor, mask);
      object.Camera = camera_;
    }
  }
}

void TZelObjectManager::Update(int32_t mask, int32_t ms, TObjectKinds kinds) {
  for (size_t i = 0; i < objects_.size(); ++i) {
    if (!KindInSet(kinds, kinds_[i]) || passive_[i]) continue;
    TZelObjectDataCustom& object = *objects_[i];
    object.Camera = camera_;
    object.Update(mask, ms);
  }
  // An update may change priorities, so the next input walk sorts again.
  dirty_ = true;  // objects may have moved in depth
}

TObjectPoint TZelObjectManager::InputPoint(TZelObjectDataCustom& object, int32_t x, int32_t y) {
  // Overlays take the screen point unchanged.
  if (object.Priority() >= kOverlayPriority) return {x, y};
  object.Camera = camera_;
  const TObjectPointF p = ScreenToObject(object, x, y);
  return {TruncToInt32(p.X), TruncToInt32(p.Y)};
}

void TZelObjectManager::MouseMove(TObjectKinds kinds, int32_t mask, uint8_t buttons, int32_t x,
                                  int32_t y) {
  SortByPriority();
  bool live = true;
  for (size_t k = 0; k < order_.size(); ++k) {
    // An object may remove others while it takes input: their places stay empty until the next
    // sort. Passive objects neither take input nor block it.
    const size_t place = static_cast<size_t>(order_[k]);
    if (place >= objects_.size() || !KindInSet(kinds, kinds_[place]) || passive_[place]) continue;
    TZelObjectDataCustom& object = *objects_[place];
    // After a blocking object is hit, the objects below get kOffScreen and never see the real
    // point.
    if (!live) {
      object.Mouse(mask, buttons, kOffScreen, kOffScreen);
      continue;
    }
    const TObjectPoint p = InputPoint(object, x, y);
    object.Mouse(mask, buttons, p.X, p.Y);
    // Blocking needs both BlocksLower and a hit at the object's own point.
    if (object.BlocksLower() && object.HitTest(mask, p.X, p.Y)) live = false;
  }
}

TZelObjectDataCustom* TZelObjectManager::Click(TObjectKinds kinds, int32_t mask, int32_t x,
                                               int32_t y) {
  SortByPriority();
  TZelObjectDataCustom* accepted = nullptr;
  bool live = true;
  for (size_t k = 0; k < order_.size(); ++k) {
    // An object may remove others while it takes input: their places stay empty until the next
    // sort. Passive objects neither take input nor block it.
    const size_t place = static_cast<size_t>(order_[k]);
    if (place >= objects_.size() || !KindInSet(kinds, kinds_[place]) || passive_[place]) continue;
    TZelObjectDataCustom& object = *objects_[place];
    if (!live) {
      object.Click(mask, kOffScreen, kOffScreen);
      continue;
    }
    const TObjectPoint p = InputPoint(object, x, y);
    // When several objects accept, the one reached last in the walk is returned.
    if (object.Click(mask, p.X, p.Y)) accepted = &object;
    if (object.BlocksLower() && object.HitTest(mask, p.X, p.Y)) live = false;
  }
  return accepted;
}

std::vector<TZelObjectDataCustom*> TZelObjectManager::HitList(TObjectKinds kinds, int32_t mask,
                                                              int32_t x, int32_t y) {
  SortByPriority();
  std::vector<TZelObjectDataCustom*> hits;
  for (size_t k = 0; k < order_.size(); ++k) {
    // An object may remove others while it takes input: their places stay empty until the next
    // sort. Passive objects neither take input nor block it.
    const size_t place = static_cast<size_t>(order_[k]);
    if (place >= objects_.size() || !KindInSet(kinds, kinds_[place]) || passive_[place]) continue;
    TZelObjectDataCustom& object = *objects_[place];
    const TObjectPoint p = InputPoint(object, x, y);
    // The blocking object is included, and the list stops after it.
    if (!object.HitTest(mask, p.X, p.Y)) continue;
    hits.push_back(&object);
    if (object.BlocksLower()) break;
  }
  return hits;
}

TObjectPointF TZelObjectManager::ScreenToObject(TZelObjectDataCustom& object, double x, double y) {
  const double halfWidth = CurrentSystemData.ScreenWidth / 2.0;
  const double halfHeight = CurrentSystemData.ScreenHeight / 2.0;
  const TObjectCamera& c = object.Camera;
  // A zoom below 0.0001 becomes 0.001 so the division stays finite.
  const double zoomX = c.ZoomX < 0.0001 ? 0.001 : c.ZoomX;
  const double zoomY = c.ZoomY < 0.0001 ? 0.001 : c.ZoomY;
  // The point is taken relative to the screen centre, so zoom and rotation pivot there. For an
  // 800x600 screen, x = 500, zoom 2 and camera X 10, the result is 100 / 2 + 400 + 10 = 460.
  double dx = x - halfWidth;
  double dy = y - halfHeight;
  const double angle = c.Angle;
  // Angle is counted in turns: a whole number is a full turn, and rotation is skipped.
  if (std::floor(angle) != angle) {
    const double r = -angle * 2.0 * std::numbers::pi;
    // Sine and cosine are cached on the object and recomputed only when the radians change.
    if (r != object.AngleRadians) {
      object.AngleRadians = r;
      object.AngleSin = std::sin(r);
      object.AngleCos = std::cos(r);
    }
    const double rx = dx * object.AngleCos - dy * object.AngleSin;
    const double ry = dx * object.AngleSin + dy * object.AngleCos;
    dx = rx;
    dy = ry;
  }
  return {dx / zoomX + halfWidth + c.X, dy / zoomY + halfHeight + c.Y};
}

std::vector<TZelObjectManager::TCandidate> TZelObjectManager::Candidates(int32_t mask) {
  // Compacts first so that Index matches Object(Index).
  Compact();
  std::vector<TCandidate> out;
  for (size_t i = 0; i < objects_.size(); ++i) {
    const TZelObjectDataCustom& object = *objects_[i];
    if (!KindInSet(kNavigationKinds, object.Kind())) continue;
    TNavigationTarget t;
    if (object.NavigationTarget(mask, t)) out.push_back({t, static_cast<int32_t>(i)});
  }
  return out;
}

TObjectPoint TZelObjectManager::NavigateDirection(int32_t x, int32_t y, int32_t dx, int32_t dy,
                                                  int32_t width, int32_t height, int32_t mask) {
  const std::vector<TCandidate> candidates = Candidates(mask);
  if (candidates.empty()) return {x, y};
  // Movement along the pressed axis is weighted by along_ and the cross axis by across_; the
  // defaults are 1 and 10.
  const int64_t wx = dx != 0 ? along_ : across_;
  const int64_t wy = dy != 0 ? along_ : across_;
  // 65536 doubles as the sentinel for nothing found, so scores at or above it are never chosen.
  int64_t best = 65536;
  TObjectPoint bestPoint{x, y};
  for (const TCandidate& c : candidates) {
    const int64_t cx = c.Target.X, cy = c.Target.Y;
    if (cx < 0 || cy < 0 || cx > width || cy > height) continue;
    const int64_t ox = cx - x, oy = cy - y;
    // Targets within 3 pixels on both axes are skipped.
    if (Abs64(ox) <= 3 && Abs64(oy) <= 3) continue;  // the point the cursor is on
    if (ox * dx < 0 || oy * dy < 0) continue;        // behind
    // A target whose projection on the direction is 3 or less lies sideways and is skipped.
    if (Abs64(ox * dx + oy * dy) <= 3) continue;
    // A target nearly on the line of travel gets a quarter of its plain distance. With dx = 1, a
    // target at (100, 2) scores (100 + 2) / 4 = 25, ahead of one at (20, 10) scoring 20 + 10 * 10
    // = 120.
    const bool aligned = (dx != 0 && Abs64(oy) < 3) || (dy != 0 && Abs64(ox) < 3);
    const int64_t score =
        aligned ? (Abs64(ox) + Abs64(oy)) / 4 : Abs64(ox) * wx + Abs64(oy) * wy;
    if (score < best) {
      best = score;
      bestPoint = {c.Target.X, c.Target.Y};
    }
  }
  if (best != 65536) return bestPoint;

  // Nothing that way: the nearest candidate anywhere, unless the cursor is already by it.
  const TCandidate* nearest = nullptr;
  int64_t nearestScore = 0;
  for (const TCandidate& c : candidates) {
    // The fallback looks at every candidate, including those off-screen or behind.
    const int64_t score = Abs64(int64_t(c.Target.X) - x) * wx + Abs64(int64_t(c.Target.Y) - y) * wy;
    if (!nearest || score < nearestScore) {
      nearest = &c;
      nearestScore = score;
    }
  }
  // A weighted distance under 50 counts as already on that target, so the cursor stays.
  if (nearestScore < 50) return {x, y};
  return {nearest->Target.X, nearest->Target.Y};
}

TObjectPoint TZelObjectManager::NavigateTab(int32_t x, int32_t y, int32_t step, int32_t mask) {
  std::vector<TCandidate> candidates = Candidates(mask);
  if (candidates.empty()) return {x, y};
  // The stable sort keeps creation order among equal tab values.
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const TCandidate& a, const TCandidate& b) { return a.Target.Tab < b.Target.Tab; });
  const int64_t n = static_cast<int64_t>(candidates.size());
  auto pointOf = [&](int64_t i) {
    return TObjectPoint{candidates[i].Target.X, candidates[i].Target.Y};
  };

  int64_t current = -1;
  for (int64_t i = 0; i < n; ++i) {
    // The cursor is on a candidate when it is within 1 pixel on both axes.
    if (Abs64(int64_t(candidates[i].Target.X) - x) <= 1 &&
        Abs64(int64_t(candidates[i].Target.Y) - y) <= 1) {
      current = i;
      break;
    }
  }
  // With no current candidate, or only one, the cursor goes to the nearest by truncated Euclidean
  // distance, and ties go to the earliest.
  if (current < 0 || n == 1) {
    int64_t nearest = 0;
    int64_t nearestDistance = 0;
    for (int64_t i = 0; i < n; ++i) {
      const double ox = double(candidates[i].Target.X) - x;
      const double oy = double(candidates[i].Target.Y) - y;
      const int64_t distance = static_cast<int64_t>(std::trunc(std::sqrt(ox * ox + oy * oy)));
      if (i == 0 || distance < nearestDistance) {
        nearest = i;
        nearestDistance = distance;
      }
    }
    return pointOf(nearest);
  }

  auto wrap = [n](int64_t i) { return ((i % n) + n) % n; };
  // Any step other than ±100 moves that many entries, wrapping around: from 1 with step -7 in 5
  // entries, (1 - 7) % 5 = -1, which wraps to 4.
  if (step != 100 && step != -100) return pointOf(wrap(current + step));

  const int64_t direction = step > 0 ? 1 : -1;
  const int64_t group = TabGroup(candidates[current].Target.Tab);
  int64_t reached = -1;
  // Walks in the step's direction to the first entry of a different tab group, and simply moves
  // one entry when every entry shares a group.
  for (int64_t i = current, k = 1; k < n; ++k) {
    i = wrap(i + direction);
    if (TabGroup(candidates[i].Target.Tab) != group) {
      reached = i;
      break;
    }
  }
  if (reached < 0) return pointOf(wrap(current + direction));
  const int64_t reachedGroup = TabGroup(candidates[reached].Target.Tab);
  while (reached > 0 && TabGroup(candidates[reached - 1].Target.Tab) == reachedGroup) --reached;
  return pointOf(reached);
}

}  // namespace zel
