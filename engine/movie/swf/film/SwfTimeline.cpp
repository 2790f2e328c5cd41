#include <algorithm>
#include <cmath>

#include "engine/movie/swf/display/SwfBitmapData.h"
#include "engine/movie/swf/display/SwfField.h"
#include "engine/movie/swf/avm/SwfMachine.h"
#include "engine/movie/swf/film/SwfFilm.h"

namespace zel {

namespace {

// A place in twips as a whole number: clips scaled inside each other reach any double.
int32_t TwipsOf(double d) {
  return std::isnan(d) ? 0 : static_cast<int32_t>(std::lround(std::clamp(d, -1e9, 1e9)));
}

}  // namespace

TSwfInstance::~TSwfInstance() {
  if (Clip && Clip->Owner == this) Clip->Owner = nullptr;
  if (States && States->Owner == this) States->Owner = nullptr;
  if (Field && Field->Owner == this) Field->Owner = nullptr;
}

TSwfClip::~TSwfClip() {
  if (Count) --*Count;
  for (auto& [depth, inst] : DisplayList) {
    if (inst.Clip && inst.Clip->Parent == this) inst.Clip->Parent = nullptr;
    if (inst.States && inst.States->Parent == this) inst.States->Parent = nullptr;
    if (inst.Field && inst.Field->Parent == this) inst.Field->Parent = nullptr;
  }
}

void TSwfFilm::AdvanceClip(TClip& clip) {
  if (!Working()) return;
  const int32_t frames = static_cast<int32_t>(clip.Timeline->Frames.size());
  if (!clip.Playing || frames <= 0) return;
  if (clip.Frame + 1 < frames) {
    ExecuteFrame(clip, clip.Frame + 1, true);
    clip.Frame += 1;
  } else if (&clip == root_.get() && !Loop) {
    clip.Playing = false;
  } else if (frames > 1 && clip.Timeline->Loops) {
    GotoClipFrame(clip, 0);
  }
}

void TSwfFilm::AdvanceAll() {
  // The newest clips first, the root last: a child's frame runs before its parent's, and each
  // clip's enterFrame comes just before its own timeline moves on. A sprite placed in this
  // frame waits for the next.
  std::vector<TClipPtr> order;
  std::vector<TClip*> walk = {root_.get()};
  for (auto& [n, level] : levels_)
    if (level.Clip) walk.push_back(level.Clip.get());
  while (!walk.empty() && order.size() < static_cast<size_t>(kMaxClips) + 1) {
    TClip* c = walk.back();
    walk.pop_back();
    order.push_back(SharedOf(c));
    for (auto it = c->DisplayList.rbegin(); it != c->DisplayList.rend() && it->first >= 0; ++it) {
      if (it->second.Clip) walk.push_back(it->second.Clip.get());
      if (it->second.States) PushStates(*it->second.States, walk);
    }
  }
  SpendWalk(order.size());
  for (auto it = order.rbegin(); it != order.rend() && halted_.empty(); ++it) {
    const TClipPtr& c = *it;
    if (!c || c->PlacedStep == step_ || !OnStage(*c)) continue;
    QueueClipEvent(*c, 0x02);
    if (c->Object) pending_.push_back({c, nullptr, nullptr, "onEnterFrame"});
    AdvanceClip(*c);
  }
}

bool TSwfFilm::OnStage(const TClip& clip) const {
  // A clip kept for its unload events (and all inside it) is off the stage.
  int guard = 0;
  for (const TClip* c = &clip; c && guard++ <= kMaxDrawDepth + 1; c = c->Parent)
    if (c->Owner && c->Owner->Depth < 0 && c != root_.get()) return false;
  const TClip* top = TopOf(const_cast<TClip*>(&clip));
  return top && (top == root_.get() || LevelOf(top) > 0);
}

void TSwfFilm::ExecuteFrame(TClip& clip, int32_t frame, bool withActions) {
  if (frame < 0 || frame >= static_cast<int32_t>(clip.Timeline->Frames.size())) return;
  ++changes_;
  if (&clip == root_.get()) rootReached_ = std::max(rootReached_, static_cast<uint32_t>(frame));
  for (const TSwfControl& c : clip.Timeline->Frames[static_cast<size_t>(frame)].Controls) {
    // Display-list work counts against the same budget as actions: a film that jumps back
    // and forth or places sprites in each other without end stops there.
    if (!Spend()) return;
    switch (c.Kind) {
      case TSwfControl::Place:
        PlaceControl(clip, c, nullptr);
        break;
      case TSwfControl::Remove:
        Unplace(clip, c.Depth);
        break;
      case TSwfControl::Actions:
        if (c.InitActions) {
          InitControl(clip, c);
        } else if (withActions) {
          pending_.push_back({SharedOf(&clip), &c.Data});
        }
        break;
      case TSwfControl::StartSound:
      case TSwfControl::StreamBlock:
        if (withActions) SoundControl(clip, c);
        break;
    }
  }
}

void TSwfFilm::InitControl(TClip& clip, const TSwfControl& c) {
  // A sprite's initialising actions run once, before the frame's own.
  if (c.ImportIndex < 0) {
    if (initDone_.insert({clip.Film ? clip.Film->Serial : 0, c.CharacterId}).second)
      Queue({SharedOf(FilmTop(&clip)), &c.Data}, kInitialize);
    return;
  }
  // An import: every sprite of the imported film initialises, on the importing film's root.
  const TSwfMovie& film = FilmOf(clip);
  if (static_cast<size_t>(c.ImportIndex) >= film.Imports.size()) return;
  const auto& from = film.Imports[static_cast<size_t>(c.ImportIndex)].Film;
  if (!from) return;
  for (const TSwfFrame& f : from->Movie.Root.Frames)
    for (const TSwfControl& i : f.Controls)
      if (i.Kind == TSwfControl::Actions && i.InitActions && i.ImportIndex < 0 &&
          initDone_.insert({from->Serial, i.CharacterId}).second)
        Queue({SharedOf(FilmTop(&clip)), &i.Data}, kInitialize);
}

void TSwfFilm::SoundControl(TClip& clip, const TSwfControl& c) {
  if (c.Kind == TSwfControl::StreamBlock) {
    sound_->StreamBlock(*clip.Timeline, c.Data);
    return;
  }
  const TSwfMovie& film = FilmOf(clip);
  auto ch = film.Characters.find(c.CharacterId);
  if (ch == film.Characters.end() || ch->second.Kind != TSwfCharacter::Sound) return;
  sound_->Start(c.CharacterId, *ch->second.SoundData, c.Sound);
}

TSwfFilm::TClipPtr TSwfFilm::SharedOf(TClip* clip) {
  if (!clip) return nullptr;
  if (clip == root_.get()) return root_;
  if (clip->Owner && clip->Owner->Clip.get() == clip) return clip->Owner->Clip;
  if (clip->Owner && clip->Owner->States.get() == clip) return clip->Owner->States;
  TClipPtr found;
  pending_.Any([&](const TPending& p) {
    if (TClipPtr c = p.Clip.lock(); c.get() == clip) found = std::move(c);
    return found != nullptr;
  });
  return found;
}

void TSwfFilm::PlaceControl(TClip& clip, const TSwfControl& c,
                              std::map<int32_t, TInstance>* reuse) {
  auto existing = clip.DisplayList.find(c.Depth);
  if (c.Move && existing == clip.DisplayList.end()) return;
  if (!c.Move && !c.HasCharacter) return;
  TInstance* inst;
  const TSwfEditText* field = nullptr;
  if (c.HasCharacter && (!c.Move || existing->second.CharacterId != c.CharacterId)) {
    const TSwfMovie& film = FilmOf(clip);
    auto ch = film.Characters.find(c.CharacterId);
    if (ch == film.Characters.end()) return;  // a character the film never defined
    if (ch->second.Kind == TSwfCharacter::EditText) field = ch->second.EditTextData.get();
    TInstance fresh;
    if (c.Move) {
      fresh = existing->second;  // keeps its place and colours
      fresh.Clip.reset();
      fresh.Field.reset();
      fresh.States.reset();
    }
    fresh.CharacterId = c.CharacterId;
    fresh.Depth = c.Depth;
    fresh.ButtonState = 0;
    // Every character a timeline places but shapes is counted; those without a name take the
    // count's. One kept through a jump back keeps its name.
    const bool shape = ch->second.Kind == TSwfCharacter::Shape || ch->second.Kind == TSwfCharacter::Morph;
    if (!c.Move && !shape) {
      auto kept = reuse ? reuse->find(c.Depth) : std::map<int32_t, TInstance>::iterator{};
      if (reuse && kept != reuse->end() && kept->second.CharacterId == c.CharacterId)
        fresh.Name = kept->second.Name;
      else
        fresh.Name = c.HasName ? c.Name : "instance" + std::to_string(++instances_);
    }
    Unplace(clip, c.Depth);
    inst = &clip.DisplayList.emplace(c.Depth, fresh).first->second;
    if (ch->second.Kind == TSwfCharacter::EditText) {
      if (*clipCount_ >= kMaxClips) {
        Halt("it holds more than " + std::to_string(kMaxClips) + " sprites and text fields");
        return;
      }
      MakeField(clip, *inst, *ch->second.EditTextData);
    }
    if (ch->second.Kind == TSwfCharacter::Sprite && clip.Level < kMaxDrawDepth) {
      TInstance* old = nullptr;
      if (reuse) {
        auto r = reuse->find(c.Depth);
        if (r != reuse->end() && r->second.CharacterId == c.CharacterId && r->second.Clip)
          old = &r->second;
      }
      if (old) {
        inst->Clip = old->Clip;
        inst->Clip->Owner = inst;
      } else {
        if (*clipCount_ >= kMaxClips) {
          Halt("it holds more than " + std::to_string(kMaxClips) + " sprites");
          return;
        }
        inst->Clip = NewClip();
        inst->Clip->Timeline = ch->second.SpriteData.get();
        inst->Clip->Parent = &clip;
        inst->Clip->Film = ch->second.From ? ch->second.From : clip.Film;
        inst->Clip->Owner = inst;
        inst->Clip->Level = clip.Level + 1;
        inst->Clip->PlacedStep = step_;
        if (!c.ClipActions.empty()) inst->Clip->Events = &c.ClipActions;
        TClipPtr placed = inst->Clip;
        QueueBirth(*placed);
        ExecuteFrame(*placed, 0, true);
      }
    }
  } else {
    inst = &existing->second;
  }
  const bool timelineOwns = !(c.Move && inst == &existing->second && inst->Scripted);
  if (c.HasMatrix && timelineOwns) {
    inst->Matrix = c.Matrix;
    inst->HasScale = false;
  }
  if (c.HasCxform && timelineOwns) inst->Cxform = c.Cxform;
  if (c.HasRatio) inst->Ratio = c.Ratio;
  if (c.HasName) inst->Name = c.Name;
  if (c.HasClipDepth) inst->ClipDepth = c.ClipDepth;
  if (c.HasFilters) inst->Filters = c.Filters;
  if (c.HasBlendMode) inst->BlendMode = c.BlendMode;
  if (c.HasCacheAsBitmap) inst->CacheAsBitmap = c.CacheAsBitmap;
  if (field) InitFieldVariable(clip, *field);
  if (IsButton(*inst)) ButtonStates(clip, *inst);
}

void TSwfFilm::ButtonStates(TClip& owner, TInstance& button) {
  auto ch = movie_.Characters.find(button.CharacterId);
  if (ch == movie_.Characters.end() || ch->second.Kind != TSwfCharacter::Button) return;
  const uint8_t bit = button.ButtonState == 2 ? 4 : button.ButtonState == 1 ? 2 : 1;
  // The sprites the state shows, by depth; a sprite shown in both states stays as it is.
  std::map<uint16_t, uint16_t> wanted;
  for (const TSwfButtonRecord& r : ch->second.ButtonData->Records) {
    if (!(r.States & bit)) continue;
    auto rc = movie_.Characters.find(r.CharacterId);
    if (rc != movie_.Characters.end() &&
        (rc->second.Kind == TSwfCharacter::Sprite || rc->second.Kind == TSwfCharacter::Button))
      wanted.emplace(r.Depth, r.CharacterId);
  }
  if (wanted.empty() && !button.States) return;
  if (!button.States) {
    if (*clipCount_ >= kMaxClips || owner.Level + 1 >= kMaxDrawDepth) return;
    button.States = NewClip();
    button.States->Timeline = &SwfEmptyTimeline();
    button.States->Playing = false;
  }
  TClip& holder = *button.States;
  holder.Parent = &owner;
  holder.Owner = &button;
  holder.Level = owner.Level + 1;
  std::vector<uint16_t> gone;
  for (const auto& [depth, inst] : holder.DisplayList) {
    auto w = wanted.find(depth);
    if (w == wanted.end() || w->second != inst.CharacterId) gone.push_back(depth);
  }
  for (uint16_t depth : gone) Unplace(holder, depth);
  for (const auto& [depth, id] : wanted) {
    if (holder.DisplayList.count(depth)) continue;
    if (*clipCount_ >= kMaxClips) {
      Halt("it holds more than " + std::to_string(kMaxClips) + " sprites");
      return;
    }
    TInstance& inst = holder.DisplayList[depth];
    inst.CharacterId = id;
    inst.Depth = depth;
    inst.Name = "instance" + std::to_string(++instances_);
    for (const TSwfButtonRecord& r : ch->second.ButtonData->Records)
      if ((r.States & bit) && r.Depth == depth && r.CharacterId == id) {
        inst.Matrix = r.Matrix;
        inst.Cxform = r.Cxform;
        break;
      }
    ++changes_;
    const TSwfCharacter& placedCh = movie_.Characters.at(id);
    if (placedCh.Kind == TSwfCharacter::Button) {
      // A button inside the button, with its own states.
      ButtonStates(holder, inst);
      continue;
    }
    inst.Clip = NewClip();
    inst.Clip->Timeline = movie_.Characters.at(id).SpriteData.get();
    inst.Clip->Parent = &holder;
    inst.Clip->Owner = &inst;
    inst.Clip->Level = holder.Level + 1;
    inst.Clip->PlacedStep = step_;
    TClipPtr placed = inst.Clip;
    QueueBirth(*placed);
    ExecuteFrame(*placed, 0, true);
  }
}

void TSwfFilm::UnplaceStates(TInstance& button) {
  if (!button.States || button.States->Owner != &button) return;
  for (auto& [depth, inst] : button.States->DisplayList) {
    if (inst.Clip) QueueUnload(*inst.Clip, 1);
    if (inst.States && button.States->Level < kMaxDrawDepth) UnplaceStates(inst);
  }
  button.States->Parent = nullptr;
}

void TSwfFilm::InitFieldVariable(TClip& clip, const TSwfEditText& field) {
  // A field bound to a variable the film has not set gives it its initial text (films of
  // Flash 5 keep scores and counters in such fields).
  if (field.Variable.empty() || field.Text.empty()) return;
  if (vm_->Read(clip, field.Variable).T == TValue::Undefined)
    vm_->Write(clip, field.Variable, Str(field.Text));
}

void TSwfFilm::GotoClipFrame(TClip& clip, int32_t frame) {
  const int32_t frames = static_cast<int32_t>(clip.Timeline->Frames.size());
  if (frames == 0) return;
  // A frame past the end lands on the last one without running its actions.
  const bool past = frame >= frames;
  frame = std::clamp(frame, 0, frames - 1);
  if (frame == clip.Frame) return;
  ++changes_;
  // The timeline's stream goes on from the frame it lands on.
  sound_->StreamJump(*clip.Timeline);
  if (frame > clip.Frame) {
    for (int32_t f = clip.Frame + 1; f <= frame; ++f) ExecuteFrame(clip, f, f == frame && !past);
  } else {
    // Backwards: the display list is built again from the first frame; sprites that stay
    // at their depth keep their own state.
    std::map<int32_t, TInstance> old;
    old.swap(clip.DisplayList);
    // What sits at the scripts' depths (0 and up) is not the timeline's: it stays.
    for (auto it = old.lower_bound(kScriptDepths); it != old.end();)
      clip.DisplayList.insert(old.extract(it++));
    // Nor what waits for its unload events below every depth.
    for (auto it = old.begin(); it != old.end() && it->first < 0;)
      clip.DisplayList.insert(old.extract(it++));
    for (int32_t f = 0; f <= frame; ++f) {
      for (const TSwfControl& c : clip.Timeline->Frames[static_cast<size_t>(f)].Controls) {
        if (!Spend()) return;
        if (c.Kind == TSwfControl::Place)
          PlaceControl(clip, c, &old);
        else if (c.Kind == TSwfControl::Remove) {
          // Only a sprite that was there before the jump leaves; one placed and removed again
          // on the way never showed.
          auto was = old.find(c.Depth), now = clip.DisplayList.find(c.Depth);
          const bool showed = was != old.end() && now != clip.DisplayList.end() &&
                              now->second.Clip && was->second.Clip == now->second.Clip;
          Unplace(clip, c.Depth, showed);
        }
        else if (c.Kind == TSwfControl::Actions && c.InitActions) {
          InitControl(clip, c);
        } else if (c.Kind == TSwfControl::Actions && f == frame)
          pending_.push_back({SharedOf(&clip), &c.Data});
        else if ((c.Kind == TSwfControl::StartSound || c.Kind == TSwfControl::StreamBlock) &&
                 f == frame)
          SoundControl(clip, c);
      }
    }
    // Sprites the rebuilt list did not keep are gone.
    for (auto it = old.begin(); it != old.end();) {
      TInstance& inst = it->second;
      UnplaceStates(inst);
      if (!inst.Clip || inst.Clip->Owner != &inst) {
        ++it;
        continue;
      }
      KeepPaths(*inst.Clip, 0);
      QueueUnload(*inst.Clip, 0);
      const int32_t below = -it->first - 1;
      if (inst.Clip->Unloading && it->first >= 0 && !clip.DisplayList.count(below)) {
        // Kept below every depth until its unload events have run, as a removal keeps it.
        unloaded_.push_back(inst.Clip);
        auto node = old.extract(it++);
        node.key() = below;
        node.mapped().Depth = below;
        clip.DisplayList.insert(std::move(node));
        continue;
      }
      if (inst.Clip->Parent == &clip) inst.Clip->Parent = nullptr;
      ++it;
    }
  }
  clip.Frame = frame;
}

void TSwfFilm::QueueClipEvent(TClip& clip, uint32_t event, uint8_t priority) {
  if (!clip.Events) return;
  for (const TSwfClipAction& a : *clip.Events)
    if (a.Events & event) Queue({SharedOf(&clip), &a.Actions}, priority);
}

void TSwfFilm::QueueBirth(TClip& clip) {
  // Initialize events, then construct events and the class constructor, run ahead of the
  // frame's other actions; load comes before the clip's first frame does. The class is looked
  // up when construction runs: the frame's initialising actions register it first.
  QueueClipEvent(clip, 0x200, kInitialize);
  TPending p{SharedOf(&clip), nullptr};
  p.Construct = true;
  Queue(std::move(p), kConstruct);
  QueueLoad(clip);
}

void TSwfFilm::QueueLoad(TClip& clip) {
  QueueClipEvent(clip, 0x01);
  pending_.push_back({SharedOf(&clip), nullptr, nullptr, "onLoad"});
}

void TSwfFilm::Unplace(TClip& clip, int32_t depth, bool unload) {
  auto it = clip.DisplayList.find(depth);
  if (it == clip.DisplayList.end()) return;
  TClipPtr gone = it->second.Clip;
  if (gone) KeepPaths(*gone, 0);
  if (unload && gone && gone->Owner == &it->second) QueueUnload(*gone, 0);
  if (unload) UnplaceStates(it->second);
  else if (it->second.States) it->second.States->Parent = nullptr;
  ++changes_;
  if (unload && gone && gone->Owner == &it->second && gone->Unloading && depth >= 0) {
    // A clip whose unload events are due stays on the list, below every other depth
    // (-32769 less its depth as scripts count them), until the next frame begins.
    const int32_t below = -depth - 1;
    if (auto taken = clip.DisplayList.find(below); taken != clip.DisplayList.end()) DropKept(clip, taken);
    auto node = clip.DisplayList.extract(depth);
    node.key() = below;
    node.mapped().Depth = below;
    clip.DisplayList.insert(std::move(node));
    unloaded_.push_back(gone);
    return;
  }
  clip.DisplayList.erase(it);
  // A clip kept alive by its unload events or by running actions no longer has a place.
  if (gone && gone->Parent == &clip) gone->Parent = nullptr;
}

void TSwfFilm::DropKept(TClip& parent, std::map<int32_t, TInstance>::iterator at) {
  TClipPtr gone = at->second.Clip;
  parent.DisplayList.erase(at);
  ++changes_;
  if (!gone) return;
  if (gone->Parent == &parent) gone->Parent = nullptr;
  // Its unload events have run: references to it find it no more.
  gone->Unloading = false;
}

void TSwfFilm::DropUnloaded() {
  std::vector<std::weak_ptr<TSwfClip>> kept;
  kept.swap(unloaded_);
  SpendWalk(kept.size());
  for (const auto& weak : kept) {
    TClipPtr gone = weak.lock();
    if (!gone || !gone->Parent || !gone->Owner || gone->Owner->Depth >= 0) continue;
    auto& list = gone->Parent->DisplayList;
    auto at = list.find(gone->Owner->Depth);
    if (at != list.end() && at->second.Clip == gone) DropKept(*gone->Parent, at);
  }
}

void TSwfFilm::KeepPaths(TClip& clip, int depth) {
  if (depth > kMaxDrawDepth) return;
  clip.GonePath = DotPath(&clip);
  SpendWalk(clip.DisplayList.size());
  for (auto& [d, inst] : clip.DisplayList)
    if (inst.Clip) KeepPaths(*inst.Clip, depth + 1);
}

void TSwfFilm::QueueUnload(TClip& clip, int depth) {
  if (depth > kMaxDrawDepth) return;
  TClipPtr keep = SharedOf(&clip);
  if (!keep) return;
  // The sprites inside it first, in the order of their depths, then the clip's own events.
  // A clip with unload events answers to its name until they have run.
  // Those already waiting for theirs below every depth are not unloaded twice. The sprites
  // before the first that has unload events to run are gone at once; from there on they stay
  // with the clip while it waits.
  std::vector<int32_t> gone;
  bool waits = false;
  for (auto& [d, inst] : clip.DisplayList)
    if (inst.Clip && d < 0) {
      if (inst.Clip->Unloading) clip.Unloading = true;
    } else if (inst.Clip) {
      QueueUnload(*inst.Clip, depth + 1);
      if (inst.Clip->Unloading) clip.Unloading = waits = true;
      else if (!waits) gone.push_back(d);
    }
  if (clip.Events)
    for (const TSwfClipAction& a : *clip.Events)
      if (a.Events & 0x04) {
        pending_.push_back({keep, &a.Actions, keep, nullptr});
        clip.Unloading = true;
      }
  const bool had = clip.Unloading;
  clip.Unloading = true;
  if (clip.Object && vm_->HasHandler(clip, "onUnload"))
    pending_.push_back({keep, nullptr, keep, "onUnload"});
  else
    clip.Unloading = had;
  if (!clip.Unloading) return;
  for (int32_t d : gone) {
    auto it = clip.DisplayList.find(d);
    if (it == clip.DisplayList.end()) continue;
    TClipPtr child = it->second.Clip;
    clip.DisplayList.erase(it);
    ++changes_;
    if (child && child->Parent == &clip) child->Parent = nullptr;
  }
}

// ---- Clips made and removed by actions

namespace {

// Depths as actions count them start at -16384 on the display list's scale.
int32_t ListDepth(int32_t depth) {
  return static_cast<int32_t>(std::clamp<int64_t>(int64_t{depth} + kScriptDepths, INT32_MIN, INT32_MAX));
}


}  // namespace

TSwfClip* TSwfFilm::PlaceNew(TClip& parent, uint16_t character, const std::string& name,
                               int32_t depth, const TInstance* like) {
  if (!Working()) return nullptr;
  // Every depth down to the lowest 32-bit integer takes a clip (swapDepths alone stops at
  // -16384); above Flash's top there is none.
  if (depth > 2130690044) return nullptr;
  if (*clipCount_ >= kMaxClips) {
    Halt("it holds more than " + std::to_string(kMaxClips) + " sprites");
    return nullptr;
  }
  if (++clipsMade_ > kMaxClipsPerFrame) {
    StopScript("it makes more than " + std::to_string(kMaxClipsPerFrame) + " clips in one frame", true);
    return nullptr;
  }
  if (!Spend(kClipUnits)) return nullptr;
  if (parent.Level >= kMaxDrawDepth) return nullptr;
  const TSwfTimeline* timeline = &SwfEmptyTimeline();
  std::shared_ptr<const TSwfLoadedFilm> from = parent.Film;
  if (character) {
    const TSwfMovie& film = FilmOf(parent);
    auto ch = film.Characters.find(character);
    if (ch == film.Characters.end() || ch->second.Kind != TSwfCharacter::Sprite) return nullptr;
    timeline = ch->second.SpriteData.get();
    if (ch->second.From) from = ch->second.From;
  }
  const int32_t at = ListDepth(depth);
  // Taken before the depth is cleared: a clip duplicated onto its own depth is the one removed.
  TInstance fresh;
  if (like) {
    fresh.Matrix = like->Matrix;
    fresh.Cxform = like->Cxform;
    fresh.Visible = like->Visible;
    fresh.HasScale = like->HasScale;
    fresh.XScale = like->XScale;
    fresh.YScale = like->YScale;
    fresh.Rotation = like->Rotation;
    fresh.Skew = like->Skew;
  }
  Unplace(parent, at);
  fresh.CharacterId = character;
  fresh.Depth = at;
  fresh.Name = name;
  TInstance* inst = &parent.DisplayList.emplace(at, fresh).first->second;
  inst->Clip = NewClip();
  inst->Clip->Timeline = timeline;
  inst->Clip->Parent = &parent;
  inst->Clip->Film = from;
  inst->Clip->Owner = inst;
  inst->Clip->Level = parent.Level + 1;
  inst->Clip->PlacedStep = step_;
  ++changes_;
  TClipPtr keep = inst->Clip;
  ExecuteFrame(*keep, 0, true);
  return keep.get();
}

TSwfClip* TSwfFilm::DuplicateClip(TClip& clip, const std::string& name, int32_t depth) {
  if (!clip.Parent || !clip.Owner) return nullptr;
  TClip* made = PlaceNew(*clip.Parent, clip.Owner->CharacterId, name, depth, clip.Owner);
  // The newest copy holds the static text a snapshot finds; the one copied from, not any more.
  if (made) {
    // The copy has the drawing too, paid for as drawn anew.
    if (clip.Drawing && *drawn_ + clip.Drawing->Size() <= kMaxDrawn)
      made->Drawing = std::make_shared<TSwfDrawing>(*clip.Drawing);
    made->StaticTextGiven = clip.StaticTextGiven;
    clip.StaticTextGiven = true;
    // A copy answers the same events.
    made->Events = clip.Events;
  }
  return made;
}

TSwfClip* TSwfFilm::AttachClip(TClip& parent, const std::string& exported, const std::string& name,
                                 int32_t depth) {
  uint16_t id = 0;
  if (!exported.empty()) {
    const TSwfMovie& film = FilmOf(parent);
    auto it = film.Exports.find(exported);
    if (it == film.Exports.end()) return nullptr;
    // Exported by a frame the film has not reached yet: not there.
    auto at = film.ExportFrames.find(exported);
    if (&film == &movie_ && at != film.ExportFrames.end() && at->second > rootReached_) return nullptr;
    id = it->second;
  }
  return PlaceNew(parent, id, name, depth, nullptr);
}

void TSwfFilm::RemoveClip(TClip& clip) {
  // Only clips at the depths actions use (0 and up) can be removed.
  if (!clip.Parent || !clip.Owner || clip.Owner->Depth < kScriptDepths) return;
  Unplace(*clip.Parent, clip.Owner->Depth);
}

void TSwfFilm::SwapDepths(TClip& clip, int32_t depth) {
  // A clip waiting for its unload events keeps its place below the others.
  if (!clip.Parent || !clip.Owner || clip.Owner->Depth < 0) return;
  auto& list = clip.Parent->DisplayList;
  const int32_t from = clip.Owner->Depth, to = depth;
  if (from == to) return;
  auto a = list.extract(from);
  auto b = list.extract(to);
  a.key() = to;
  a.mapped().Depth = to;
  a.mapped().Scripted = true;
  if (!b.empty()) {
    b.key() = from;
    b.mapped().Depth = from;
    b.mapped().Scripted = true;
    auto placed = list.insert(std::move(b));
    if (placed.position->second.Clip) placed.position->second.Clip->Owner = &placed.position->second;
  }
  auto placed = list.insert(std::move(a));
  if (placed.position->second.Clip) placed.position->second.Clip->Owner = &placed.position->second;
  ++changes_;
}

// ---- Bounds

bool TSwfFilm::CharacterBounds(const TSwfMovie& film, uint16_t id, const TSwfMatrix& m,
                                 TSwfRect& out, bool& any, int depth) const {
  if (depth > kMaxDrawDepth) return any;
  auto it = film.Characters.find(id);
  if (it == film.Characters.end()) return any;
  const TSwfCharacter& ch = it->second;
  const TSwfRect* r = nullptr;
  if (ch.Kind == TSwfCharacter::Shape) r = &ch.ShapeData->Bounds;
  // A morph's box is its start's at any ratio, as the timeline or a script finds it.
  if (ch.Kind == TSwfCharacter::Morph) r = &ch.MorphData->StartBounds;
  if (ch.Kind == TSwfCharacter::Text) {
    const TSwfRect& b = ch.TextData->Bounds;
    const TSwfMatrix tm = m * ch.TextData->Matrix;
    double xs[4], ys[4];
    tm.Apply(b.XMin, b.YMin, xs[0], ys[0]);
    tm.Apply(b.XMax, b.YMin, xs[1], ys[1]);
    tm.Apply(b.XMin, b.YMax, xs[2], ys[2]);
    tm.Apply(b.XMax, b.YMax, xs[3], ys[3]);
    for (int i = 0; i < 4; ++i) {
      const int32_t x = TwipsOf(xs[i]), y = TwipsOf(ys[i]);
      if (!any) out = {x, x, y, y};
      out.XMin = std::min(out.XMin, x);
      out.XMax = std::max(out.XMax, x);
      out.YMin = std::min(out.YMin, y);
      out.YMax = std::max(out.YMax, y);
      any = true;
    }
    return any;
  }
  if (ch.Kind == TSwfCharacter::Button) {
    for (const TSwfButtonRecord& b : ch.ButtonData->Records)
      if (b.States & 1) CharacterBounds(film, b.CharacterId, m * b.Matrix, out, any, depth + 1);
    return any;
  }
  if (!r) return any;
  double xs[4], ys[4];
  m.Apply(r->XMin, r->YMin, xs[0], ys[0]);
  m.Apply(r->XMax, r->YMin, xs[1], ys[1]);
  m.Apply(r->XMin, r->YMax, xs[2], ys[2]);
  m.Apply(r->XMax, r->YMax, xs[3], ys[3]);
  for (int i = 0; i < 4; ++i) {
    const int32_t x = static_cast<int32_t>(std::lround(std::clamp(xs[i], -1e9, 1e9)));
    const int32_t y = static_cast<int32_t>(std::lround(std::clamp(ys[i], -1e9, 1e9)));
    if (!any) out = {x, x, y, y};
    out.XMin = std::min(out.XMin, x);
    out.XMax = std::max(out.XMax, x);
    out.YMin = std::min(out.YMin, y);
    out.YMax = std::max(out.YMax, y);
    any = true;
  }
  return any;
}

bool TSwfFilm::LocalBounds(const TClip& clip, TSwfRect& out, bool strokes) {
  bool any = false;
  std::vector<std::pair<const TClip*, TSwfMatrix>> work = {{&clip, TSwfMatrix{}}};
  int visited = 0;
  size_t walked = 0;
  while (!work.empty() && ++visited < 100000) {
    auto [c, m] = work.back();
    work.pop_back();
    walked += c->DisplayList.size();
    if (const TSwfDrawing* d = c->Drawing.get(); d && d->Any) {
      const double bx[2] = {strokes ? d->SX0 : d->X0, strokes ? d->SX1 : d->X1};
      const double by[2] = {strokes ? d->SY0 : d->Y0, strokes ? d->SY1 : d->Y1};
      for (double px : bx)
        for (double py : by) {
          double fx, fy;
          m.Apply(px, py, fx, fy);
          const int32_t x = TwipsOf(fx), y = TwipsOf(fy);
          if (!any) out = {x, x, y, y};
          out.XMin = std::min(out.XMin, x);
          out.XMax = std::max(out.XMax, x);
          out.YMin = std::min(out.YMin, y);
          out.YMax = std::max(out.YMax, y);
          any = true;
        }
    }
    for (const auto& [depth, inst] : c->DisplayList) {
      const TSwfMatrix im = m * inst.Matrix;
      if (inst.Clip) {
        if (inst.Clip->Level - clip.Level < kMaxDrawDepth) work.emplace_back(inst.Clip.get(), im);
      } else if (inst.Field || inst.Bitmap) {
        // A text field's box as it is now; an attached bitmap's pixels, twenty twips each.
        const TSwfRect b = inst.Field ? inst.Field->Def.Bounds
                                      : TSwfRect{0, inst.Bitmap->Width * 20, 0, inst.Bitmap->Height * 20};
        if (inst.Bitmap && inst.Bitmap->Disposed) continue;
        const double corners[4][2] = {{1. * b.XMin, 1. * b.YMin}, {1. * b.XMax, 1. * b.YMin},
                                      {1. * b.XMin, 1. * b.YMax}, {1. * b.XMax, 1. * b.YMax}};
        for (const auto& xy : corners) {
          double fx, fy;
          im.Apply(xy[0], xy[1], fx, fy);
          const int32_t x = static_cast<int32_t>(std::lround(fx)), y = static_cast<int32_t>(std::lround(fy));
          if (!any) out = {x, x, y, y};
          out.XMin = std::min(out.XMin, x);
          out.XMax = std::max(out.XMax, x);
          out.YMin = std::min(out.YMin, y);
          out.YMax = std::max(out.YMax, y);
          any = true;
        }
      } else {
        CharacterBounds(FilmOf(*c), inst.CharacterId, im, out, any, 0);
      }
    }
  }
  // A film asking the bounds of a deep tree again and again pays for the walks.
  SpendWork(walked, 0);
  return any;
}

TSwfMatrix TSwfFilm::StageMatrix(const TClip& clip) const {
  TSwfMatrix m;
  for (const TClip* c = &clip; c && c != root_.get(); c = c->Parent)
    if (c->Owner) m = c->Owner->Matrix * m;
  return m;
}

bool TSwfFilm::StageBounds(const TClip& clip, TSwfRect& out) {
  TSwfRect local;
  if (!LocalBounds(clip, local)) return false;
  const TSwfMatrix m = StageMatrix(clip);
  double xs[4], ys[4];
  m.Apply(local.XMin, local.YMin, xs[0], ys[0]);
  m.Apply(local.XMax, local.YMin, xs[1], ys[1]);
  m.Apply(local.XMin, local.YMax, xs[2], ys[2]);
  m.Apply(local.XMax, local.YMax, xs[3], ys[3]);
  out.XMin = TwipsOf(*std::min_element(xs, xs + 4));
  out.XMax = TwipsOf(*std::max_element(xs, xs + 4));
  out.YMin = TwipsOf(*std::min_element(ys, ys + 4));
  out.YMax = TwipsOf(*std::max_element(ys, ys + 4));
  return true;
}

}  // namespace zel
