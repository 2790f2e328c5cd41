#pragma once

// The media library: the film decoder and the Flash film player, with FFmpeg and cairo behind
// them, built apart from the engine ("DLL/zelmedia.so") and bound the first time a game opens a
// film or a Flash film (or earlier, on a worker while the engine sets up, for a game with a film
// folder), so that a game without them never loads those libraries. When it cannot be bound, one
// line in the log says why and films and Flash films are passed over. Any thread may bind it.

#include <cstdint>
#include <memory>

#include "engine/movie/FilmPlayer.h"
#include "engine/movie/FlashFilm.h"

namespace zel {

// The library's makers, as its one entry hands them out.
struct TMediaEntries {
  uint32_t Version = 0;
  uint32_t Size = 0;
  TFilmPlayer* (*MakeFilmPlayer)(const TMovieOwner& owner) = nullptr;
  TFlashFilm* (*MakeFlashFilm)() = nullptr;
};

inline constexpr uint32_t kMediaEntriesVersion = 4;  // the Flash control tells what it cut or dropped
// The entry: given the version the engine expects, the library's table (null when it has none
// of that version).
inline constexpr char kMediaEntryName[] = "ZelMediaEntries";
using TMediaEntryFunction = const TMediaEntries* (*)(uint32_t version);
inline constexpr char kMediaLibraryName[] = "DLL\\zelmedia.dll";

// Null when the library cannot be bound.
std::unique_ptr<TFilmPlayer> MakeFilmPlayer(const TMovieOwner& owner);
std::unique_ptr<TFlashFilm> MakeFlashFilm();
// Binds the library at the first call (later calls answer at once); false when it cannot be.
bool BindMedia();
// A program that links the media code itself hands its table here and never loads the
// library; null goes back to loading it. Either way the next use binds afresh.
void UseLinkedMedia(const TMediaEntries* entries);

}  // namespace zel
