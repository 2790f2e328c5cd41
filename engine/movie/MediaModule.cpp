/*
 * Binds the media makers once per process and caches the answer under a mutex, so any thread may
 * ask. The table comes either from one the program linked in and handed to UseLinkedMedia, or from
 * the library loaded at run time and checked by Usable. Bound() is the single path: the first call
 * decides, and later calls return the cached table or null. UseLinkedMedia clears the cache so the
 * next call decides afresh. Loaded libraries are kept in a list that is never emptied.
 */
#include "engine/movie/MediaModule.h"

#include <mutex>
#include <string>
#include <vector>

#include "engine/shell/ErrorLog.h"
#include "platform/Library.h"

namespace zel {

namespace {

struct TBinding {
  std::mutex Lock;
  bool Tried = false;
  const TMediaEntries* Linked = nullptr;
  const TMediaEntries* Entries = nullptr;
  // Never unloaded: films and controls made by it may live until the process ends.
  std::vector<std::unique_ptr<TLibrary>> Libraries;
  TLibrary* Library = nullptr;
};

TBinding& Binding() {
  // Allocated and never deleted, so the binding is still usable while other static objects are
  // destroyed at process end.
  static TBinding* binding = new TBinding;
  return *binding;
}

bool Usable(const TMediaEntries* e) {
  return e && e->Version == kMediaEntriesVersion && e->Size == sizeof(TMediaEntries) &&
         e->MakeFilmPlayer && e->MakeFlashFilm;
}

// Loads and checks the library; the reason when it cannot be used.
const TMediaEntries* Load(TBinding& b, std::string& why) {
  // A library bound before stays loaded: what it made may still be alive.
  if (!b.Library || b.Library->IsLoaded()) {
    b.Libraries.push_back(std::make_unique<TLibrary>());
    b.Library = b.Libraries.back().get();
  }
  if (!b.Library->LoadEngineLibrary(kMediaLibraryName)) {
    why = b.Library->Error().empty() ? "cannot load " + b.Library->Path() : b.Library->Error();
    return nullptr;
  }
  auto entry = reinterpret_cast<TMediaEntryFunction>(b.Library->Symbol(kMediaEntryName));
  if (!entry) {
    why = b.Library->Path() + " has no entry " + kMediaEntryName;
    return nullptr;
  }
  // The returned table is still checked by Usable: its version, its size and that both makers are
  // set.
  const TMediaEntries* entries = entry(kMediaEntriesVersion);
  if (!Usable(entries)) {
    why = b.Library->Path() + " is of another version";
    return nullptr;
  }
  return entries;
}

const TMediaEntries* Bound() {
  TBinding& b = Binding();
  std::lock_guard<std::mutex> hold(b.Lock);
  if (b.Tried) return b.Entries;
  // Tried is set before loading, so a failed load writes its log line once and is not retried
  // until UseLinkedMedia resets it.
  b.Tried = true;
  if (b.Linked) {
    b.Entries = Usable(b.Linked) ? b.Linked : nullptr;
    return b.Entries;
  }
  std::string why;
  b.Entries = Load(b, why);
  if (!b.Entries) WriteErrorLog("Films and Flash films are not played (DLL/zelmedia.so): " + why);
  return b.Entries;
}

}  // namespace

bool BindMedia() { return Bound() != nullptr; }

std::unique_ptr<TFilmPlayer> MakeFilmPlayer(const TMovieOwner& owner) {
  const TMediaEntries* e = Bound();
  return std::unique_ptr<TFilmPlayer>(e ? e->MakeFilmPlayer(owner) : nullptr);
}

std::unique_ptr<TFlashFilm> MakeFlashFilm() {
  const TMediaEntries* e = Bound();
  return std::unique_ptr<TFlashFilm>(e ? e->MakeFlashFilm() : nullptr);
}

void UseLinkedMedia(const TMediaEntries* entries) {
  TBinding& b = Binding();
  std::lock_guard<std::mutex> hold(b.Lock);
  b.Linked = entries;
  b.Tried = false;
  b.Entries = nullptr;
}

}  // namespace zel
