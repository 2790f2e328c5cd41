#include "engine/movie/MediaEntries.h"

#include "engine/movie/DirectShowLib.h"
#include "engine/movie/swf/SwfPlayer.h"

namespace zel {

namespace {

TFilmPlayer* NewFilmPlayer(const TMovieOwner& owner) { return new TDirectShowPlayer(owner); }

TFlashControl* NewFlashControl() {
  auto* control = new TSwfPlayer;
  control->Loop = false;
  return control;
}

}  // namespace

const TMediaEntries& LinkedMediaEntries() {
  static const TMediaEntries entries{kMediaEntriesVersion, sizeof(TMediaEntries), NewFilmPlayer,
                                     NewFlashControl};
  return entries;
}

}  // namespace zel

extern "C" __attribute__((visibility("default"))) const zel::TMediaEntries* ZelMediaEntries(
    uint32_t version) {
  return version == zel::kMediaEntriesVersion ? &zel::LinkedMediaEntries() : nullptr;
}
