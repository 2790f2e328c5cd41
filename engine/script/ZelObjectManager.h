#pragma once

// The named script objects of one interpreter: ownership, lookup by name, priority order for
// input, and dispatch of drawing, updating and input by object kind.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/script/ZelObjectDataCustom.h"

namespace zel {

struct TVariableBudget;

struct TObjectPoint {
  int32_t X = 0;
  int32_t Y = 0;
  bool operator==(const TObjectPoint&) const = default;
};

struct TObjectPointF {
  double X = 0.0;
  double Y = 0.0;
};

class TZelObjectManager {
 public:
  // Objects of this priority or more are overlays: screen coordinates, identity camera.
  static constexpr int32_t kOverlayPriority = 1000;
  // The point later objects get once a blocking object took the real one: outside every screen.
  static constexpr int32_t kOffScreen = 65536;

  TZelObjectManager(TSound* sound, TZelLogData* backlog);
  ~TZelObjectManager();
  TZelObjectManager(const TZelObjectManager&) = delete;
  TZelObjectManager& operator=(const TZelObjectManager&) = delete;

  // False (and the object freed) when there is none or its name is already present.
  bool Add(std::unique_ptr<TZelObjectDataCustom> object);
  // False when no object has the name.
  bool Remove(std::string_view name);
  int32_t IndexOf(std::string_view name);
  TZelObjectDataCustom* Find(std::string_view name);
  void Clear();
  // Exchanges what two objects of one kind hold when it is their whole scene part (images, text
  // windows, buttons, scroll bars): each name, camera and place then goes with the other part.
  bool SwapScenePart(TZelObjectDataCustom& a, TZelObjectDataCustom& b);

  // The thread's memory budget the text surfaces of the objects count against with its
  // variables; a surface that would pass it is refused as a script error.
  TVariableBudget* Budget = nullptr;
  int64_t SurfaceBytes() const { return surfaceBytes_; }

  void SetCamera(float x, float y, float zoomX, float zoomY, float angle);
  void SetNavigationWeights(int32_t along, int32_t across);
  void SortByPriority();

  // kinds selects the objects; mask is the hit or draw mask handed to them.
  void Draw(TARGB8888CellDraw* compositor, int32_t mask, TObjectKinds kinds, bool overlay);
  void Update(int32_t mask, int32_t ms, TObjectKinds kinds);
  void MouseMove(TObjectKinds kinds, int32_t mask, uint8_t buttons, int32_t x, int32_t y);
  TZelObjectDataCustom* Click(TObjectKinds kinds, int32_t mask, int32_t x, int32_t y);
  std::vector<TZelObjectDataCustom*> HitList(TObjectKinds kinds, int32_t mask, int32_t x,
                                             int32_t y);

  TObjectPoint NavigateDirection(int32_t x, int32_t y, int32_t dx, int32_t dy, int32_t width,
                                 int32_t height, int32_t mask);
  TObjectPoint NavigateTab(int32_t x, int32_t y, int32_t step, int32_t mask);

  // Screen point to the object's space, by its camera copy and the screen size of the settings.
  static TObjectPointF ScreenToObject(TZelObjectDataCustom& object, double x, double y);

  int32_t Count() const { return static_cast<int32_t>(objects_.size() - holes_); }
  TZelObjectDataCustom* Object(int32_t index) {
    Compact();
    return objects_.at(index).get();
  }
  // Calls visit for each object of the kinds, in creation order.
  template <class Visit>
  void ForEachOfKinds(TObjectKinds kinds, Visit&& visit) {
    Compact();
    for (size_t i = 0; i < objects_.size(); ++i)
      if (KindInSet(kinds, kinds_[i]) && objects_[i]) visit(*objects_[i]);
  }
  // Indices of the objects, highest priority first, as of the last sort.
  const std::vector<int32_t>& Order() const { return order_; }
  const TObjectCamera& Camera() const { return camera_; }
  int32_t NavigateAlong() const { return along_; }
  int32_t NavigateAcross() const { return across_; }
  TSound* Sound() const { return sound_; }
  TZelLogData* Backlog() const { return backlog_; }

 private:
  struct TCandidate {
    TNavigationTarget Target;
    int32_t Index;
  };
  std::vector<TCandidate> Candidates(int32_t mask);
  // The object's point for an input walk: the screen point for overlays, else its space.
  TObjectPoint InputPoint(TZelObjectDataCustom& object, int32_t x, int32_t y);
  // Closes the places of removed objects, so that indices follow creation order again.
  void Compact();
  bool ReserveSurface(const TZelObjectDataCustom& object, int64_t change);
  static int64_t SurfaceOf(TZelObjectDataCustom& object);

  TSound* sound_;
  TZelLogData* backlog_;
  TObjectCamera camera_;
  // Objects by normalised name and by address (their place in the creation order), so that
  // adding, finding and removing cost the same however many objects there are.
  std::unordered_map<std::string, TZelObjectDataCustom*> byName_;
  std::unordered_map<const TZelObjectDataCustom*, size_t> places_;
  size_t holes_ = 0;
  int32_t along_ = 1;
  int32_t across_ = 10;
  std::vector<int32_t> order_;
  std::vector<int32_t> sortedPriority_;
  // The priorities by place the order was last computed from, and the sort's scratch tree.
  std::vector<int32_t> orderInput_;
  std::vector<int32_t> sortTree_;
  int32_t sortedCount_ = 0;
  bool dirty_ = true;
  int64_t surfaceBytes_ = 0;
  // Creation order; a removed object leaves an empty place until the next Compact.
  std::vector<std::unique_ptr<TZelObjectDataCustom>> objects_;
  // Beside each place, so the frame walks pass over objects without reading them: the kind of
  // the object there (kNoKind for an empty place) and whether it is passive.
  static constexpr uint8_t kNoKind = 0xFF;
  std::vector<uint8_t> kinds_;
  std::vector<uint8_t> passive_;
};

}  // namespace zel
