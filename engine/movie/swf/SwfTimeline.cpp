/*
 * Steps the player's clips through their timelines and applies each frame's controls to their
 * display lists. AdvanceClip moves a playing clip one frame on, stops a root that does not loop at
 * its end or wraps other clips to frame 0 through GotoClipFrame, then steps its child sprites.
 * ExecuteFrame applies a frame's place and remove controls, queues its actions in pending_ and
 * hands its sounds on, charging Spend for each control. PlaceControl makes or updates the instance
 * at a depth and gives a sprite a new child clip that runs its first frame at once. GotoClipFrame
 * plays forward frame by frame, or rebuilds the list from frame 0 when going back, reusing sprites
 * from the old list.
 */
#include <algorithm>

#include "engine/movie/swf/SwfPlayer.h"

namespace zel {

// Only a clip that still points here is cleared: a clip handed on by PlaceControl's reuse already
// names its new instance as Owner.
TSwfInstance::~TSwfInstance() {
  if (Clip && Clip->Owner == this) Clip->Owner = nullptr;
}

// Count, when set, points at a shared tally that drops by one per destroyed clip; children may
// still be held by shared pointers elsewhere, so their Parent is nulled rather than left dangling.
TSwfClip::~TSwfClip() {
  if (Count) --*Count;
  for (auto& [depth, inst] : DisplayList)
    if (inst.Clip && inst.Clip->Parent == this) inst.Clip->Parent = nullptr;
}

void TSwfPlayer::AdvanceClip(TClip& clip) {
  // No clip moves while any halt reason is recorded.
  if (!halted_.empty()) return;
  const int32_t frames = static_cast<int32_t>(clip.Timeline->Frames.size());
  if (clip.Playing && frames > 0) {
    if (clip.Frame + 1 < frames) {
      ExecuteFrame(clip, clip.Frame + 1, true);
      clip.Frame += 1;
    } else if (&clip == root_.get() && !Loop) {
      clip.Playing = false;
    } else if (frames > 1) {
      GotoClipFrame(clip, 0);
    }
  }
  // Children step after their parent; a sprite placed in this frame waits for the next.
  std::vector<TClipPtr> children;
  for (auto& [depth, inst] : clip.DisplayList)
    if (inst.Clip) children.push_back(inst.Clip);
  for (const TClipPtr& child : children) {
    // A sprite placed during this step already ran frame 0 inside PlaceControl.
    if (child->PlacedStep == step_) continue;
    AdvanceClip(*child);
  }
}

void TSwfPlayer::ExecuteFrame(TClip& clip, int32_t frame, bool withActions) {
  if (frame < 0 || frame >= static_cast<int32_t>(clip.Timeline->Frames.size())) return;
  ++changes_;
  for (const TSwfControl& c : clip.Timeline->Frames[static_cast<size_t>(frame)].Controls) {
    // Display-list work counts against the same budget as actions: a film that jumps back
    // and forth or places sprites in each other without end stops there.
    if (!Spend()) return;
    switch (c.Kind) {
      case TSwfControl::Place:
        PlaceControl(clip, c, nullptr);
        break;
      case TSwfControl::Remove:
        clip.DisplayList.erase(c.Depth);
        break;
      case TSwfControl::Actions:
        // Actions are queued, not run, and the entry holds the clip through SharedOf, which may be
        // null for a clip it cannot find.
        if (withActions) pending_.push_back({SharedOf(&clip), &c.Data});
        break;
      case TSwfControl::StartSound:
      case TSwfControl::StreamBlock:
        if (withActions) SoundControl(clip, c);
        break;
    }
  }
}

void TSwfPlayer::SoundControl(TClip& clip, const TSwfControl& c) {
  if (c.Kind == TSwfControl::StreamBlock) {
    sound_->StreamBlock(*clip.Timeline, c.Data);
    return;
  }
  auto ch = movie_.Characters.find(c.CharacterId);
  // A start-sound control naming a missing or non-sound character is ignored.
  if (ch == movie_.Characters.end() || ch->second.Kind != TSwfCharacter::Sound) return;
  sound_->Start(c.CharacterId, *ch->second.SoundData, c.Sound);
}

// Finds the shared pointer for a raw clip through the root, its owning instance or the pending
// queue; otherwise it gives null.
TSwfPlayer::TClipPtr TSwfPlayer::SharedOf(TClip* clip) {
  if (!clip) return nullptr;
  if (clip == root_.get()) return root_;
  if (clip->Owner && clip->Owner->Clip.get() == clip) return clip->Owner->Clip;
  for (const TPending& p : pending_)
    if (TClipPtr c = p.Clip.lock(); c.get() == clip) return c;
  return nullptr;
}

void TSwfPlayer::PlaceControl(TClip& clip, const TSwfControl& c,
                              std::map<uint16_t, TInstance>* reuse) {
  auto existing = clip.DisplayList.find(c.Depth);
  // A move onto an empty depth, or a place without a character, does nothing.
  if (c.Move && existing == clip.DisplayList.end()) return;
  if (!c.Move && !c.HasCharacter) return;
  TInstance* inst;
  if (c.HasCharacter && (!c.Move || existing->second.CharacterId != c.CharacterId)) {
    auto ch = movie_.Characters.find(c.CharacterId);
    if (ch == movie_.Characters.end()) return;  // a character the film never defined
    TInstance fresh;
    if (c.Move) {
      // A move that changes the character keeps the old instance's matrix and colours but drops
      // its sprite clip.
      fresh = existing->second;  // keeps its place and colours
      fresh.Clip.reset();
    }
    fresh.CharacterId = c.CharacterId;
    fresh.Depth = c.Depth;
    fresh.ButtonState = 0;
    // Erased first, since emplace leaves an existing entry at that depth untouched.
    clip.DisplayList.erase(c.Depth);
    inst = &clip.DisplayList.emplace(c.Depth, fresh).first->second;
    // Past kMaxDrawDepth levels a sprite gets an instance but no clip.
    if (ch->second.Kind == TSwfCharacter::Sprite && clip.Level < kMaxDrawDepth) {
      TInstance* old = nullptr;
      // During a backward goto, a sprite of the same character at the same depth keeps its clip
      // and so its own frame and state.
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
        inst->Clip->Owner = inst;
        inst->Clip->Level = clip.Level + 1;
        // PlacedStep lets AdvanceClip skip this clip until the next step.
        inst->Clip->PlacedStep = step_;
        ExecuteFrame(*inst->Clip, 0, true);
      }
    }
  } else {
    inst = &existing->second;
  }
  if (c.HasMatrix) inst->Matrix = c.Matrix;
  if (c.HasCxform) inst->Cxform = c.Cxform;
  if (c.HasRatio) inst->Ratio = c.Ratio;
  if (c.HasName) inst->Name = c.Name;
  if (c.HasClipDepth) inst->ClipDepth = c.ClipDepth;
}

void TSwfPlayer::GotoClipFrame(TClip& clip, int32_t frame) {
  const int32_t frames = static_cast<int32_t>(clip.Timeline->Frames.size());
  if (frames == 0) return;
  // With 10 frames, 15 becomes 9 and -3 becomes 0.
  frame = std::clamp(frame, 0, frames - 1);
  if (frame == clip.Frame) return;
  ++changes_;
  // The timeline's stream goes on from the frame it lands on.
  sound_->StreamJump(*clip.Timeline);
  if (frame > clip.Frame) {
    // Frames in between run without actions or sounds: going from 2 to 5 runs 3 and 4 silently and
    // 5 with its actions.
    for (int32_t f = clip.Frame + 1; f <= frame; ++f) ExecuteFrame(clip, f, f == frame);
  } else {
    // Backwards: the display list is built again from the first frame; sprites that stay
    // at their depth keep their own state.
    std::map<uint16_t, TInstance> old;
    // Instances not placed again are destroyed when old goes out of scope; a Spend failure returns
    // early and leaves Frame unchanged.
    old.swap(clip.DisplayList);
    for (int32_t f = 0; f <= frame; ++f) {
      for (const TSwfControl& c : clip.Timeline->Frames[static_cast<size_t>(f)].Controls) {
        if (!Spend()) return;
        if (c.Kind == TSwfControl::Place)
          PlaceControl(clip, c, &old);
        else if (c.Kind == TSwfControl::Remove)
          clip.DisplayList.erase(c.Depth);
        else if (c.Kind == TSwfControl::Actions && f == frame)
          pending_.push_back({SharedOf(&clip), &c.Data});
        else if ((c.Kind == TSwfControl::StartSound || c.Kind == TSwfControl::StreamBlock) &&
                 f == frame)
          SoundControl(clip, c);
      }
    }
  }
  clip.Frame = frame;
}

}  // namespace zel
