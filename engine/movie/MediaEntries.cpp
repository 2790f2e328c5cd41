/*
 * Hands the engine this library's makers: one static table whose film player maker builds a
 * TDirectShowPlayer and whose Flash maker builds a TSwfFilm with Loop off. The exported C entry
 * returns that table only when the caller asks for exactly kMediaEntriesVersion, and null
 * otherwise.
 */
#include "engine/movie/MediaEntries.h"

#include "engine/movie/DirectShowLib.h"
#include "engine/movie/swf/film/SwfFilm.h"

namespace zel {

namespace {

TFilmPlayer* NewFilmPlayer(const TMovieOwner& owner) { return new TDirectShowPlayer(owner); }

TFlashFilm* NewFlashFilm() {
  auto* control = new TSwfFilm;
  control->Loop = false;
  return control;
}

}  // namespace

const TMediaEntries& LinkedMediaEntries() {
  static const TMediaEntries entries{kMediaEntriesVersion, sizeof(TMediaEntries), NewFilmPlayer,
                                     NewFlashFilm};
  return entries;
}

}  // namespace zel

extern "C" __attribute__((visibility("default"))) const zel::TMediaEntries* ZelMediaEntries(
    uint32_t version) {
  return version == zel::kMediaEntriesVersion ? &zel::LinkedMediaEntries() : nullptr;
}
