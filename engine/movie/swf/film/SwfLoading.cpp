// Films and pictures loaded into clips and levels: which film a clip's timeline comes from,
// what _root and _levelN name, and how a clip's content gives way to a loaded film.

#include <algorithm>
#include <functional>
#include <memory>
#include <string_view>

#include "engine/movie/swf/avm/SwfMachine.h"
#include "engine/movie/swf/film/SwfFilm.h"
#include "engine/movie/swf/format/SwfReader.h"

namespace zel {

void TSwfFilm::SetFilmName(const std::string& name) {
  url_ = "file:///" + (name.empty() ? std::string("film.swf") : name);
}

// Follows Parent links up to the clip with no parent. The guard stops the climb after
// kMaxDrawDepth + 2 steps, so a cycle or an over-deep chain ends; if the climb stops while a
// parent is still set, the answer is nullptr.
TSwfClip* TSwfFilm::TopOf(TClip* clip) const {
  int guard = 0;
  while (clip && clip->Parent && guard++ <= kMaxDrawDepth + 1) clip = clip->Parent;
  return clip && !clip->Parent ? clip : nullptr;
}

// Level 0 is root_, and other levels are found by scanning levels_. A null clip or a parentless
// clip held by no level gives -1.
int32_t TSwfFilm::LevelOf(const TClip* top) const {
  if (!top) return -1;
  if (top == root_.get()) return 0;
  for (const auto& [n, level] : levels_)
    if (level.Clip.get() == top) return n;
  return -1;
}

// Stops at the first clip marked FilmRoot, at the topmost clip, or when the guard runs out. Only a
// null clip falls back to root_. UrlOf and BytesOf use this to find the film a clip was loaded
// with.
TSwfClip* TSwfFilm::FilmTop(TClip* clip) const {
  int guard = 0;
  while (clip && !clip->FilmRoot && clip->Parent && guard++ <= kMaxDrawDepth + 1) clip = clip->Parent;
  return clip ? clip : root_.get();
}

// The nearest clip with LockRoot wins over the top. A top clip that is a level is its own _root,
// while a detached top or an over-deep chain falls back to root_.
TSwfClip* TSwfFilm::RootOf(TClip* clip) {
  int guard = 0;
  for (TClip* c = clip; c && guard++ <= kMaxDrawDepth + 1; c = c->Parent) {
    if (c->LockRoot) return c;
    if (!c->Parent) return LevelOf(c) >= 0 ? c : root_.get();
  }
  return root_.get();
}

TSwfClip* TSwfFilm::LevelClip(int32_t level, bool make) {
  if (level == 0) return root_.get();
  if (level < 0) return nullptr;
  auto it = levels_.find(level);
  if (it != levels_.end() && it->second.Clip) return it->second.Clip.get();
  if (!make) return nullptr;
  TInstance& inst = levels_[level];
  // An entry can exist with a null Clip; it is reset whole before a fresh clip with the empty
  // timeline is placed at the current step.
  inst = TInstance{};
  inst.Clip = NewClip();
  inst.Clip->Owner = &inst;
  inst.Clip->Timeline = &SwfEmptyTimeline();
  inst.Clip->PlacedStep = step_;
  return inst.Clip.get();
}

// Level 0 is never erased: root_ keeps its place and only loses its content. Any other level has
// its unload queued, its entry erased and changes_ bumped.
void TSwfFilm::UnloadLevel(int32_t level) {
  if (level == 0) {
    ReplaceContent(*root_, nullptr, "");
    return;
  }
  auto it = levels_.find(level);
  if (it == levels_.end()) return;
  if (it->second.Clip) QueueUnload(*it->second.Clip, 0);
  levels_.erase(it);
  ++changes_;
}

const TSwfMovie& TSwfFilm::FilmOf(const TClip& clip) const {
  return clip.Film ? clip.Film->Movie : movie_;
}

std::string TSwfFilm::UrlOf(const TClip& clip) const {
  const TClip* top = FilmTop(const_cast<TClip*>(&clip));
  return top && top->FilmRoot ? top->LoadedUrl : url_;
}

// The film's bytes count only for a clip that plays from the same loaded film as its film top; a
// clip from another film gives 0, and a clip under no loaded film gets the main film's bytes_.
size_t TSwfFilm::BytesOf(const TClip& clip) const {
  // A clip made empty by a script holds no bytes of any film.
  if (!clip.FilmRoot && clip.Parent && clip.Owner && clip.Owner->CharacterId == 0) return 0;
  const TClip* top = FilmTop(const_cast<TClip*>(&clip));
  if (top && top->FilmRoot) return top->Film && top->Film.get() == clip.Film.get() ? top->Film->Bytes : 0;
  return bytes_;
}

std::string TSwfFilm::ResolveUrl(const std::string& name) const {
  if (name.find("://") != std::string::npos) return name;
  const size_t slash = url_.rfind('/');
  return (slash == std::string::npos ? std::string() : url_.substr(0, slash + 1)) + name;
}

std::shared_ptr<const TSwfLoadedFilm> TSwfFilm::MakeFilm(std::vector<uint8_t>& bytes,
                                                           const std::string& url,
                                                           const TClip* into, std::string& why) {
  // The checks run in order: total loads, then nesting, bytes, pixel room and the refusal cache.
  // The load count rises before the others, so refused attempts count too, and only this check
  // halts the player.
  if (++filmLoads_ > kMaxFilmLoads) {
    Halt("it loads more than " + std::to_string(kMaxFilmLoads) + " films and pictures");
    why = "too many films were loaded";
    return nullptr;
  }
  int nesting = 0;
  // Counts `into` and its ancestors that are roots of a loaded film.
  for (const TClip* c = into; c; c = c->Parent)
    if (c->FilmRoot && c->Film) ++nesting;
  if (nesting >= kMaxFilmNesting) {
    why = "films are loaded inside each other more than " + std::to_string(kMaxFilmNesting) + " deep";
    return nullptr;
  }
  if (*loadedBytes_ + static_cast<int64_t>(bytes.size()) > kMaxLoadedBytes) {
    why = "the films loaded are past the player's budget";
    return nullptr;
  }
  // The pixels left of the budget of the films alive: the film is refused before it decodes
  // more.
  const int64_t room = kMaxLivePixels - *livePixels_;
  if (room <= 0) {
    why = "the pictures of the films alive are past the player's budget of " + std::to_string(kMaxLivePixels) + " pixels";
    return nullptr;
  }
  // A refusal is remembered under a hash of the bytes mixed with their length, together with the
  // room it had. The same bytes are refused again without decoding unless more room is free now.
  const uint64_t key = std::hash<std::string_view>{}(
      std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())) ^ bytes.size();
  if (auto was = refused_.find(key); was != refused_.end() && room <= was->second.first) {
    why = was->second.second;
    return nullptr;
  }
  auto made = std::make_unique<TSwfLoadedFilm>();
  // The 'FWS' or 'CWS' signature picks the SWF reader; any other bytes are read as a picture.
  const bool swf = bytes.size() >= 3 && (bytes[0] == 'F' || bytes[0] == 'C') && bytes[1] == 'W' && bytes[2] == 'S';
  const bool read = swf ? ReadSwf(bytes, made->Movie, why, static_cast<uint64_t>(room))
                        : ReadSwfPicture(bytes, made->Movie, why, static_cast<uint64_t>(room));
  const int64_t pixels = read ? static_cast<int64_t>(SwfMoviePixels(made->Movie)) : 0;
  // A film refused may have decoded up to its room before it was.
  framePixels_ += read ? pixels : room;
  if (!read) {
    if (room < static_cast<int64_t>(TSwfLimits::kMaxFilmPixels))
      why += " (the pictures of the films alive are near the player's budget)";
    // The cache is cleared whole once it holds 64 refusals, so it stays bounded.
    if (refused_.size() >= 64) refused_.clear();
    refused_[key] = {room, why};
    return nullptr;
  }
  auto bytesLeft = loadedBytes_;
  auto pixelsLeft = livePixels_;
  const int64_t charge = static_cast<int64_t>(bytes.size());
  // The deleter carries the counters and this film's charge, so when the last holder drops the
  // film the budgets get back exactly what it took.
  std::shared_ptr<TSwfLoadedFilm> film(made.release(), [bytesLeft, pixelsLeft, charge, pixels](TSwfLoadedFilm* f) {
    *bytesLeft -= charge;
    *pixelsLeft -= pixels;
    delete f;
  });
  *bytesLeft += charge;
  *pixelsLeft += pixels;
  film->Url = url;
  film->Bytes = bytes.size();
  film->Serial = ++filmSerial_;
  // Imports resolve against the film's own address; ResolveImports calls back into MakeFilm, so
  // imported films pass the same budgets.
  if (swf) {
    ResolveImports(film->Movie, url);
    return film;
  }
  // A picture: one frame showing it at the clip's origin, in the version of the film around.
  film->Movie.Version = into ? FilmOf(*into).Version : movie_.Version;
  film->Picture = true;
  return film;
}

void TSwfFilm::ResolveImports(TSwfMovie& movie, const std::string& address) {
  if (movie.Imports.empty()) return;
  const std::string base = url_.substr(0, url_.rfind('/') + 1);
  const std::string dir = address.substr(0, address.rfind('/') + 1);
  // The chain holds the films being imported right now; it gives the depth limit and finds cycles,
  // and is popped when this film's imports are done.
  importChain_.push_back(address);
  for (TSwfImport& imp : movie.Imports) {
    if (!halted_.empty()) break;
    auto fail = [&](const std::string& why) { Note("\"" + imp.Url.substr(0, 256) + "\" is not imported: " + why); };
    // The file lies beside the film that imports it, as loadMovie finds it.
    std::string name = imp.Url;
    if (auto q = name.find_first_of("?#"); q != std::string::npos) name.resize(q);
    if (name.empty() || name.find("://") != std::string::npos || name[0] == '/' || name[0] == '\\') {
      fail("only the game's own files are loaded");
      continue;
    }
    if (dir.compare(0, base.size(), base) == 0) name = dir.substr(base.size()) + name;
    const std::string where = base + name;
    if (importChain_.size() > kMaxImportDepth) {
      fail("films import each other more than " + std::to_string(kMaxImportDepth) + " deep");
      continue;
    }
    if (std::find(importChain_.begin(), importChain_.end(), where) != importChain_.end()) {
      fail("the films import each other");
      continue;
    }
    std::vector<uint8_t> bytes;
    std::string why = "the film has no files to load from";
    if (!readFile_ || !readFile_(name, bytes, why)) {
      fail(why);
      continue;
    }
    // Only films can be imported; pictures are refused here before MakeFilm.
    if (bytes.size() < 3 || (bytes[0] != 'F' && bytes[0] != 'C') || bytes[1] != 'W' || bytes[2] != 'S') {
      fail("it is not a film");
      continue;
    }
    std::shared_ptr<const TSwfLoadedFilm> film = MakeFilm(bytes, where, nullptr, why);
    if (!film) {
      fail(why);
      continue;
    }
    imp.Film = film;
    // Names maps a local id to the exported name. An id the importing movie already defines keeps
    // its own character.
    for (const auto& [id, exported] : imp.Names) {
      auto ex = film->Movie.Exports.find(exported);
      auto ch = ex == film->Movie.Exports.end() ? film->Movie.Characters.end() : film->Movie.Characters.find(ex->second);
      if (ch == film->Movie.Characters.end()) {
        fail("it exports no \"" + exported.substr(0, 256) + "\"");
        continue;
      }
      if (movie.Characters.count(id)) continue;
      TSwfCharacter taken = ch->second;
      // Taken again from a film that imported it: it stays with the film that defined it.
      if (!taken.From) taken.From = film;
      movie.Characters.emplace(id, std::move(taken));
    }
  }
  importChain_.pop_back();
}

void TSwfFilm::ReplaceContent(TClip& clip, std::shared_ptr<const TSwfLoadedFilm> film,
                                const std::string& url) {
  // keep holds the clip alive while its unload actions and handlers run, since they may drop the
  // last reference to it.
  TClipPtr keep = SharedOf(&clip);
  // What was there leaves: the clips inside with their unload events, the clip's own unload
  // handlers heard now, while they are still its own.
  for (auto& [depth, inst] : clip.DisplayList)
    if (inst.Clip && inst.Clip->Owner == &inst) QueueUnload(*inst.Clip, 0);
  if (clip.Events)
    for (const TSwfClipAction& a : *clip.Events)
      if ((a.Events & 0x04) && halted_.empty()) RunActions(clip, a.Actions);
  if (clip.Object && halted_.empty()) vm_->CallHandler(clip, "onUnload");
  std::map<int32_t, TInstance> old;
  // The list is emptied before the old entries are dropped, and parent links into this clip are
  // cut, so anything still holding an old child sees it detached.
  old.swap(clip.DisplayList);
  for (auto& [depth, inst] : old) {
    if (inst.Clip && inst.Clip->Parent == &clip) inst.Clip->Parent = nullptr;
    if (inst.Field && inst.Field->Parent == &clip) inst.Field->Parent = nullptr;
  }
  old.clear();
  ++changes_;
  clip.Variables.clear();
  clip.Object = nullptr;
  clip.DropTarget.clear();
  clip.Mask.reset();
  // What the actions drew goes with the rest of the content.
  clip.Drawing.reset();
  // Unloading a film root (null film) keeps its Film, FilmRoot and LoadedUrl, so FilmOf, UrlOf and
  // BytesOf still answer for the film it had.
  if (film || !clip.FilmRoot) clip.Film = film;
  if (film) {
    clip.FilmRoot = true;
    clip.LoadedUrl = url;
  }
  clip.Timeline = film ? &film->Movie.Root : &SwfEmptyTimeline();
  clip.Frame = 0;
  clip.Playing = true;
  clip.PlacedStep = step_;
  if (!film) return;
  // Frame 0 of the new film runs at once, before the queued clip events.
  ExecuteFrame(clip, 0, true);
  // The clip's own event actions stay with its place: they hear the data come, then load.
  QueueClipEvent(clip, 0x100);
  QueueClipEvent(clip, 0x01);
}

}  // namespace zel
