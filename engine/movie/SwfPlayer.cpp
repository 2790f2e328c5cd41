/*
 * Plays a parsed SWF film as a tree of clips, each with a timeline position, a depth-ordered
 * display list and its own variables; Advance steps it and cairo draws it. A frame's controls
 * change the display lists at once, while its action blocks are only queued in pending_ and run
 * afterwards by RunPending. All of this work spends one budget_, which each entry point refills
 * before it starts. A small stack interpreter runs the actions, resolving slash and dot paths
 * between clips and queueing fscommand calls for TakeCommands. Pointer events hit-test buttons and
 * queue their transition actions the same way.
 */
#include "engine/movie/SwfPlayer.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <unordered_map>

#include "engine/movie/SwfReader.h"

namespace zel {

namespace {

constexpr int32_t kCharMissing = -1;

// cairo's xx, yx, xy, yy, x0, y0 order matches A, B, C, D, Tx, Ty, so the coefficients are copied
// unchanged.
cairo_matrix_t ToCairo(const TSwfMatrix& m) {
  cairo_matrix_t c;
  cairo_matrix_init(&c, m.A, m.B, m.C, m.D, m.Tx, m.Ty);
  return c;
}

// Colours are packed R, G, B, A from the high byte down; e.g. 0xFF000080 gives red at about half
// alpha.
void SetColour(cairo_t* cr, uint32_t rgba) {
  cairo_set_source_rgba(cr, ((rgba >> 24) & 0xFF) / 255.0, ((rgba >> 16) & 0xFF) / 255.0,
                        ((rgba >> 8) & 0xFF) / 255.0, (rgba & 0xFF) / 255.0);
}

// Each of the four bytes is interpolated on its own and rounded; e.g. with t = 0.5, bytes 0x00 and
// 0xFF give 128, because 127.5 rounds away from zero.
uint32_t LerpColour(uint32_t a, uint32_t b, double t) {
  uint32_t out = 0;
  for (int s = 0; s < 32; s += 8) {
    const double ca = (a >> s) & 0xFF, cb = (b >> s) & 0xFF;
    out |= static_cast<uint32_t>(std::lround(ca + (cb - ca) * t)) << s;
  }
  return out;
}

TSwfMatrix LerpMatrix(const TSwfMatrix& a, const TSwfMatrix& b, double t) {
  TSwfMatrix m;
  m.A = a.A + (b.A - a.A) * t;
  m.B = a.B + (b.B - a.B) * t;
  m.C = a.C + (b.C - a.C) * t;
  m.D = a.D + (b.D - a.D) * t;
  m.Tx = a.Tx + (b.Tx - a.Tx) * t;
  m.Ty = a.Ty + (b.Ty - a.Ty) * t;
  return m;
}

// Edges of one fill style, each oriented so the fill lies on its right, chained into closed
// contours and added to the path in device space.
void AddFillPath(cairo_t* cr, const std::vector<TSwfEdge>& edges, uint16_t fill,
                 const TSwfMatrix& m) {
  // An edge in the direction it is walked: from X0,Y0 through the control point Cx,Cy to X1,Y1.
  struct TDir {
    double X0, Y0, Cx, Cy, X1, Y1;
    bool Curve;
  };
  std::vector<TDir> list;
  for (const TSwfEdge& e : edges) {
    // An edge with this fill on both sides is added twice, once in each direction, and the two
    // copies cancel under either fill rule.
    if (e.Fill1 == fill) list.push_back({e.X0, e.Y0, e.Cx, e.Cy, e.X1, e.Y1, e.Curve});
    if (e.Fill0 == fill) list.push_back({e.X1, e.Y1, e.Cx, e.Cy, e.X0, e.Y0, e.Curve});
  }
  if (list.empty()) return;
  // Endpoints are matched on positions rounded to quarter units, so 10.1 and 10.05 both become 40.
  // The rounded x goes in the high half of the key and the low 32 bits of the rounded y in the low
  // half.
  auto key = [](double x, double y) {
    return (static_cast<int64_t>(std::llround(x * 4)) << 32) ^
           (static_cast<int64_t>(std::llround(y * 4)) & 0xFFFFFFFF);
  };
  // A multimap, because several edges may start at the same point.
  std::unordered_multimap<int64_t, size_t> starts;
  for (size_t i = 0; i < list.size(); ++i) starts.emplace(key(list[i].X0, list[i].Y0), i);
  std::vector<uint8_t> used(list.size(), 0);
  auto emit = [&](const TDir& d) {
    double x1, y1;
    m.Apply(d.X1, d.Y1, x1, y1);
    if (!d.Curve) {
      cairo_line_to(cr, x1, y1);
      return;
    }
    double x0, y0, cx, cy;
    m.Apply(d.X0, d.Y0, x0, y0);
    m.Apply(d.Cx, d.Cy, cx, cy);
    // A quadratic with control C becomes the cubic with controls P0 + 2/3(C - P0) and P1 + 2/3(C -
    // P1); e.g. P0 = 0, C = 3, P1 = 6 gives cubic controls 2 and 4.
    cairo_curve_to(cr, x0 + 2.0 / 3 * (cx - x0), y0 + 2.0 / 3 * (cy - y0),
                   x1 + 2.0 / 3 * (cx - x1), y1 + 2.0 / 3 * (cy - y1), x1, y1);
  };
  // Each unused edge starts a contour. The walk then follows any unused edge that starts where the
  // last one ended, until it returns to the first point or finds none. The path is closed either
  // way, so an open chain is still filled.
  for (size_t i = 0; i < list.size(); ++i) {
    if (used[i]) continue;
    used[i] = 1;
    double sx, sy;
    m.Apply(list[i].X0, list[i].Y0, sx, sy);
    cairo_move_to(cr, sx, sy);
    emit(list[i]);
    const int64_t first = key(list[i].X0, list[i].Y0);
    int64_t at = key(list[i].X1, list[i].Y1);
    while (at != first) {
      auto range = starts.equal_range(at);
      size_t next = SIZE_MAX;
      for (auto it = range.first; it != range.second; ++it)
        if (!used[it->second]) {
          next = it->second;
          break;
        }
      if (next == SIZE_MAX) break;
      used[next] = 1;
      emit(list[next]);
      at = key(list[next].X1, list[next].Y1);
    }
    cairo_close_path(cr);
  }
}

// Strokes the edges of one line style in their stored order. A new subpath starts only when an
// edge does not begin within 0.01 units of where the previous one ended, so consecutive edges are
// joined rather than stroked apart.
void AddLinePath(cairo_t* cr, const std::vector<TSwfEdge>& edges, uint16_t line,
                 const TSwfMatrix& m) {
  bool open = false;
  double lx = 0, ly = 0;
  for (const TSwfEdge& e : edges) {
    if (e.Line != line) continue;
    double x0, y0, x1, y1;
    m.Apply(e.X0, e.Y0, x0, y0);
    m.Apply(e.X1, e.Y1, x1, y1);
    if (!open || std::fabs(lx - e.X0) > 0.01 || std::fabs(ly - e.Y0) > 0.01) cairo_move_to(cr, x0, y0);
    if (e.Curve) {
      double cx, cy;
      m.Apply(e.Cx, e.Cy, cx, cy);
      cairo_curve_to(cr, x0 + 2.0 / 3 * (cx - x0), y0 + 2.0 / 3 * (cy - y0),
                     x1 + 2.0 / 3 * (cx - x1), y1 + 2.0 / 3 * (cy - y1), x1, y1);
    } else {
      cairo_line_to(cr, x1, y1);
    }
    lx = e.X1;
    ly = e.Y1;
    open = true;
  }
}

// Lowers ASCII letters only; other bytes are left as they are, so names with non-ASCII letters
// compare case-sensitively.
std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

bool EqualNoCase(const std::string& a, const std::string& b) { return Lower(a) == Lower(b); }

}  // namespace

// Bitmaps as cairo surfaces, made once per bitmap and colour transform.
struct TSwfPlayer::TBitmapCache {
  // The key is the bitmap id plus a text form of the colour transform, which is empty for the
  // identity.
  std::map<std::pair<uint16_t, std::string>, cairo_surface_t*> Surfaces;
  // Holds the memory each surface in Surfaces draws from, so an entry must live as long as its
  // surface; Clear destroys the surfaces before dropping the pixels.
  std::map<std::pair<uint16_t, std::string>, std::vector<uint32_t>> Pixels;
  ~TBitmapCache() { Clear(); }
  void Clear() {
    for (auto& s : Surfaces) cairo_surface_destroy(s.second);
    Surfaces.clear();
    Pixels.clear();
  }
  cairo_surface_t* Get(uint16_t id, const TSwfBitmap& bmp, const TSwfCxform& cx) {
    std::string k;
    if (!cx.Identity())
      for (int i = 0; i < 4; ++i) k += std::to_string(cx.Mult[i]) + "," + std::to_string(cx.Add[i]) + ";";
    auto it = Surfaces.find({id, k});
    if (it != Surfaces.end()) return it->second;
    // Once more than 256 surfaces exist, the whole cache is emptied before the new one is added.
    if (Surfaces.size() > 256) Clear();
    // std::map nodes do not move, so px.data() stays where the surface points while other entries
    // are added.
    std::vector<uint32_t>& px = Pixels[{id, k}];
    px = bmp.Pixels;
    if (!cx.Identity()) {
      // The stored pixels are premultiplied ARGB. Each pixel is unpremultiplied to straight RGBA,
      // passed through the transform, then premultiplied again with rounding; e.g. alpha 128 with
      // red 64 unpremultiplies to red 127. A fully transparent pixel enters the transform as
      // colour 0.
      for (uint32_t& p : px) {
        const uint32_t a = p >> 24;
        auto un = [&](int s) { return a ? std::min<uint32_t>(((p >> s) & 0xFF) * 255 / a, 255) : 0u; };
        const uint32_t rgba = cx.Apply((un(16) << 24) | (un(8) << 16) | (un(0) << 8) | a);
        const uint32_t na = rgba & 0xFF;
        auto pm = [&](int s) { return (((rgba >> s) & 0xFF) * na + 127) / 255; };
        p = (na << 24) | (pm(24) << 16) | (pm(16) << 8) | pm(8);
      }
    }
    cairo_surface_t* s = cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char*>(px.data()), CAIRO_FORMAT_ARGB32, bmp.Width, bmp.Height,
        bmp.Width * 4);
    Surfaces[{id, k}] = s;
    return s;
  }
};

TSwfPlayer::TInstance::~TInstance() {
  // The back pointer is cleared only if it still points here, because a reused clip may already
  // belong to a newer instance.
  if (Clip && Clip->Owner == this) Clip->Owner = nullptr;
}

TSwfPlayer::TClip::~TClip() {
  // Children that outlive this clip, for example ones held by a queued action or a told target,
  // lose their Parent, so a _parent step from them yields null.
  for (auto& [depth, inst] : DisplayList)
    if (inst.Clip && inst.Clip->Parent == this) inst.Clip->Parent = nullptr;
}

TSwfPlayer::TSwfPlayer()
    : bitmaps_(std::make_unique<TBitmapCache>()), sound_(std::make_unique<TSwfMixer>()) {}
TSwfPlayer::~TSwfPlayer() = default;

bool TSwfPlayer::Load(const std::vector<uint8_t>& data) {
  // All state is reset before parsing, so a failed load leaves no film behind and Error holds
  // ReadSwf's reason.
  loaded_ = false;
  root_.reset();
  pending_.clear();
  commands_.clear();
  bitmaps_->Clear();
  sound_->Clear();
  Error.clear();
  if (!ReadSwf(data, movie_, Error)) return false;
  loaded_ = true;
  ResetRoot();
  return true;
}

// Restarts the root clip at frame 0 and runs that frame's actions and sounds. The root's owner is
// the member rootInstance_, which is reset to defaults here, so root properties such as visibility
// start fresh.
void TSwfPlayer::ResetRoot() {
  sound_->Clear();
  root_ = std::make_shared<TClip>();
  root_->Timeline = &movie_.Root;
  root_->Owner = &rootInstance_;
  rootInstance_ = TInstance{};
  timeDebt_ = 0;
  budget_ = kActionBudget;
  ExecuteFrame(*root_, 0, true);
  RunPending();
}

int32_t TSwfPlayer::TotalFrames() const {
  return loaded_ ? static_cast<int32_t>(movie_.Root.Frames.size()) : 0;
}

// Falls back to 12 fps when the rate is near zero. For example, 24 fps gives round(41.67) = 42 ms,
// and any rate of 2000 fps or more still gives 1 ms.
int32_t TSwfPlayer::FramePeriodMs() const {
  const double rate = movie_.FrameRate > 0.01 ? movie_.FrameRate : 12;
  return static_cast<int32_t>(std::max(1.0, std::round(1000.0 / rate)));
}

void TSwfPlayer::Play() {
  if (loaded_) root_->Playing = true;
}

void TSwfPlayer::Stop() {
  if (loaded_) root_->Playing = false;
}

// The film is left stopped even if frame 0's actions start it, because Playing is cleared only
// after those actions have run.
void TSwfPlayer::Rewind() {
  if (!loaded_) return;
  budget_ = kActionBudget;
  GotoClipFrame(*root_, 0);
  RunPending();
  root_->Playing = false;
}

// Frames are 0-based here: 0 is the first frame, and a number past the end goes to the last frame.
void TSwfPlayer::GotoFrame(int32_t frame) {
  if (!loaded_ || TotalFrames() == 0) return;
  budget_ = kActionBudget;
  GotoClipFrame(*root_, std::clamp(frame, 0, TotalFrames() - 1));
  RunPending();
}

// Time accumulates in timeDebt_. For example, with a 42 ms period a 100 ms call steps two frames
// and keeps 16 ms for the next call. At most kMaxCatchUpFrames frames are stepped per call.
void TSwfPlayer::Advance(int32_t elapsedMs) {
  if (!loaded_ || elapsedMs <= 0) return;
  timeDebt_ += elapsedMs;
  const double period = FramePeriodMs();
  int frames = 0;
  while (timeDebt_ >= period && frames < kMaxCatchUpFrames) {
    timeDebt_ -= period;
    StepFrame();
    ++frames;
  }
  // A long stall is not caught up frame by frame.
  if (timeDebt_ >= period) timeDebt_ = 0;
}

void TSwfPlayer::StepFrame() {
  if (!loaded_) return;
  budget_ = kActionBudget;
  // step_ numbers the steps, so clips created during this step can be recognised by PlacedStep and
  // skipped.
  ++step_;
  AdvanceClip(*root_);
  RunPending();
}

// A playing clip moves on one frame, running that frame's actions. At its last frame the root
// stops unless Loop is set, while any other clip with more than one frame jumps back to frame 0
// through GotoClipFrame, which rebuilds its display list. A one-frame clip stays where it is.
void TSwfPlayer::AdvanceClip(TClip& clip) {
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
  // The shared pointers are copied first, so each child stays alive and the walk does not depend
  // on the parent's map while the children step.
  for (auto& [depth, inst] : clip.DisplayList)
    if (inst.Clip) children.push_back(inst.Clip);
  for (const TClipPtr& child : children) {
    if (child->PlacedStep == step_) continue;
    AdvanceClip(*child);
  }
}

// Applies one frame's controls in order. With withActions false, action blocks and sounds are
// skipped; this is used for the frames passed over on the way forward to a target frame.
void TSwfPlayer::ExecuteFrame(TClip& clip, int32_t frame, bool withActions) {
  if (frame < 0 || frame >= static_cast<int32_t>(clip.Timeline->Frames.size())) return;
  for (const TSwfControl& c : clip.Timeline->Frames[static_cast<size_t>(frame)].Controls) {
    // Display-list work counts against the same budget as actions: a film that jumps back
    // and forth without end stops there.
    --budget_;
    switch (c.Kind) {
      case TSwfControl::Place:
        PlaceControl(clip, c, nullptr);
        break;
      case TSwfControl::Remove:
        clip.DisplayList.erase(c.Depth);
        break;
      case TSwfControl::Actions:
        // Actions are only queued, with a weak reference to the clip, so they run after the
        // frame's display list is complete and are dropped if the clip is destroyed first.
        if (withActions) pending_.push_back({SharedOf(&clip), &c.Data});
        break;
      case TSwfControl::StartSound:
      case TSwfControl::StreamBlock:
        if (withActions) SoundControl(clip, c);
        break;
    }
  }
}

// Stream blocks feed the timeline's sound stream; an event sound starts only when its id names a
// sound character.
void TSwfPlayer::SoundControl(TClip& clip, const TSwfControl& c) {
  if (c.Kind == TSwfControl::StreamBlock) {
    sound_->StreamBlock(*clip.Timeline, c.Data);
    return;
  }
  auto ch = movie_.Characters.find(c.CharacterId);
  if (ch == movie_.Characters.end() || ch->second.Kind != TSwfCharacter::Sound) return;
  sound_->Start(c.CharacterId, *ch->second.SoundData, c.Sound);
}

void TSwfPlayer::RenderSound(int16_t* out, size_t frames) { sound_->Render(out, frames); }

bool TSwfPlayer::SoundActive() const { return sound_->Active(); }

// Finds the shared pointer that owns a raw clip: the root, the instance holding the clip, or a
// queued action keeping it alive. The result is null otherwise, e.g. for a clip whose instance was
// replaced and that nothing else keeps.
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
  // A move needs an existing instance at its depth, and a plain place needs a character. A move
  // that names a different character replaces the instance but keeps its matrix, colours and name,
  // while a plain place starts from defaults. A sprite placed at level kMaxDrawDepth or deeper
  // gets no clip of its own.
  auto existing = clip.DisplayList.find(c.Depth);
  if (c.Move && existing == clip.DisplayList.end()) return;
  if (!c.Move && !c.HasCharacter) return;
  TInstance* inst;
  if (c.HasCharacter && (!c.Move || existing->second.CharacterId != c.CharacterId)) {
    auto ch = movie_.Characters.find(c.CharacterId);
    if (ch == movie_.Characters.end()) return;  // a character the film never defined
    TInstance fresh;
    if (c.Move) {
      fresh = existing->second;  // keeps its place and colours
      fresh.Clip.reset();
    }
    fresh.CharacterId = c.CharacterId;
    fresh.Depth = c.Depth;
    fresh.ButtonState = 0;
    // The old entry is erased first, because emplace does not replace an existing key.
    clip.DisplayList.erase(c.Depth);
    inst = &clip.DisplayList.emplace(c.Depth, fresh).first->second;
    if (ch->second.Kind == TSwfCharacter::Sprite && clip.Level < kMaxDrawDepth) {
      TInstance* old = nullptr;
      // During a backwards jump, reuse holds the previous display list: a sprite of the same
      // character at the same depth keeps its clip, frame and variables.
      if (reuse) {
        auto r = reuse->find(c.Depth);
        if (r != reuse->end() && r->second.CharacterId == c.CharacterId && r->second.Clip)
          old = &r->second;
      }
      if (old) {
        inst->Clip = old->Clip;
        inst->Clip->Owner = inst;
      } else {
        inst->Clip = std::make_shared<TClip>();
        inst->Clip->Timeline = ch->second.SpriteData.get();
        inst->Clip->Parent = &clip;
        inst->Clip->Owner = inst;
        inst->Clip->Level = clip.Level + 1;
        // PlacedStep stops AdvanceClip from stepping the new clip again in the step that created
        // it.
        inst->Clip->PlacedStep = step_;
        // A new sprite runs its first frame at once, which applies that frame's controls and
        // queues its actions.
        ExecuteFrame(*inst->Clip, 0, true);
      }
    }
  } else {
    inst = &existing->second;
  }
  // Only the fields the control carries are written, so a move keeps everything else.
  if (c.HasMatrix) inst->Matrix = c.Matrix;
  if (c.HasCxform) inst->Cxform = c.Cxform;
  if (c.HasRatio) inst->Ratio = c.Ratio;
  if (c.HasName) inst->Name = c.Name;
  if (c.HasClipDepth) inst->ClipDepth = c.ClipDepth;
}

void TSwfPlayer::GotoClipFrame(TClip& clip, int32_t frame) {
  const int32_t frames = static_cast<int32_t>(clip.Timeline->Frames.size());
  if (frames == 0) return;
  frame = std::clamp(frame, 0, frames - 1);
  // A goto to the current frame does nothing, so it does not rerun that frame's actions.
  if (frame == clip.Frame) return;
  // The timeline's stream goes on from the frame it lands on.
  sound_->StreamJump(*clip.Timeline);
  if (frame > clip.Frame) {
    // Moving forward, the frames in between apply only their display-list changes, and the target
    // frame also queues actions and starts sounds. For example, going from frame 2 to frame 5
    // applies frames 3 and 4 silently and frame 5 in full.
    for (int32_t f = clip.Frame + 1; f <= frame; ++f) ExecuteFrame(clip, f, f == frame);
  } else {
    // Backwards: the display list is built again from the first frame; sprites that stay
    // at their depth keep their own state.
    std::map<uint16_t, TInstance> old;
    // The old list is swapped out rather than cleared, so PlaceControl can hand its sprite clips
    // to the rebuilt list; whatever is not reused is destroyed when old goes out of scope.
    old.swap(clip.DisplayList);
    for (int32_t f = 0; f <= frame; ++f) {
      for (const TSwfControl& c : clip.Timeline->Frames[static_cast<size_t>(f)].Controls) {
        --budget_;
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

void TSwfPlayer::RunPending() {
  // Runs the queued actions in order, including any queued while they run (by gotos or frame
  // calls), until the budget is spent. Whatever is still queued is discarded and not carried over
  // to the next step.
  while (!pending_.empty() && budget_ > 0) {
    TPending p = pending_.front();
    pending_.pop_front();
    if (TClipPtr clip = p.Clip.lock()) RunActions(*clip, *p.Actions);
  }
  pending_.clear();
}

// Hands over the queued fscommand pairs and leaves the queue empty.
std::vector<std::pair<std::string, std::string>> TSwfPlayer::TakeCommands() {
  std::vector<std::pair<std::string, std::string>> out;
  out.swap(commands_);
  return out;
}

// ---- Values

TSwfPlayer::TValue TSwfPlayer::Num(double n) {
  TValue v;
  v.T = TValue::Number;
  v.N = n;
  return v;
}

TSwfPlayer::TValue TSwfPlayer::Str(std::string s) {
  TValue v;
  v.T = TValue::String;
  // Every string value is cut to kMaxString bytes when it is made.
  if (s.size() > kMaxString) s.resize(kMaxString);
  v.S = std::move(s);
  return v;
}

TSwfPlayer::TValue TSwfPlayer::Bool(bool b) const {
  // Flash 4 films compare to numbers.
  if (movie_.Version < 5) return Num(b ? 1 : 0);
  TValue v;
  v.T = TValue::Boolean;
  v.N = b ? 1 : 0;
  return v;
}

double TSwfPlayer::ToNumber(const TValue& v) const {
  switch (v.T) {
    case TValue::Number:
    case TValue::Boolean:
      return v.N;
    // Surrounding whitespace is skipped. A 0x prefix reads hexadecimal and anything else goes
    // through strtod. If nothing is parsed or junk follows, the result is 0 below version 5 and
    // NaN from version 5. For example, " 12 " gives 12, "0x1F" gives 31, and "12a" gives NaN in a
    // version 6 film. Undefined and other kinds give 0 below version 7 and NaN from version 7.
    case TValue::String: {
      const char* s = v.S.c_str();
      while (*s == ' ' || *s == '\t' || *s == '\n' || *s == '\r') ++s;
      if (*s == 0) return movie_.Version < 5 ? 0 : 0;
      char* end = nullptr;
      double d;
      if (s[0] == '0' && (s[1] == 'x' || s[1] == 'X'))
        d = static_cast<double>(std::strtoll(s + 2, &end, 16));
      else
        d = std::strtod(s, &end);
      while (end && (*end == ' ' || *end == '\t' || *end == '\n' || *end == '\r')) ++end;
      if (!end || *end != 0 || end == s) return movie_.Version < 5 ? 0 : std::nan("");
      return d;
    }
    default:
      return movie_.Version < 7 ? 0 : std::nan("");
  }
}

std::string TSwfPlayer::ToString(const TValue& v) const {
  switch (v.T) {
    case TValue::String:
      return v.S;
    case TValue::Boolean:
      return v.N != 0 ? "true" : "false";
    // Whole numbers under 1e15 print without a decimal point, with -0 printed as 0; other numbers
    // use 15 significant digits. For example, 0.1 prints as 0.1 and 1e20 as 1e+20.
    case TValue::Number: {
      const double n = v.N;
      if (std::isnan(n)) return "NaN";
      if (std::isinf(n)) return n > 0 ? "Infinity" : "-Infinity";
      char buf[64];
      if (n == std::floor(n) && std::fabs(n) < 1e15)
        std::snprintf(buf, sizeof buf, "%.0f", n == 0 ? 0.0 : n);
      else
        std::snprintf(buf, sizeof buf, "%.15g", n);
      return buf;
    }
    default:
      return movie_.Version < 7 ? "" : "undefined";
  }
}

// ---- Paths and variables

std::string TSwfPlayer::Key(const std::string& name) const {
  // Below version 7, variable names are stored lowercased, which makes them case-insensitive.
  return movie_.Version < 7 ? Lower(name) : name;
}

// The separator is '/' when the path contains one or has no '.', and '.' otherwise; a leading '/'
// starts at the root. Each part moves to the parent or the root, stays put, or finds the first
// child instance by depth whose name matches without regard to case; an unknown part yields null.
// For example, "/menu/item" goes root, then the child named menu, then its child named item, and
// "_parent.x" goes up one level and then to x.
TSwfPlayer::TClip* TSwfPlayer::ResolveTarget(TClip* from, const std::string& path) {
  if (!from) return nullptr;
  if (path.empty()) return from;
  TClip* clip = from;
  size_t i = 0;
  const bool slash = path.find('/') != std::string::npos || path.find('.') == std::string::npos;
  if (path[0] == '/') {
    clip = root_.get();
    i = 1;
  }
  const char sep = slash ? '/' : '.';
  while (i <= path.size() && clip) {
    size_t j = path.find(sep, i);
    if (j == std::string::npos) j = path.size();
    const std::string part = path.substr(i, j - i);
    i = j + 1;
    if (part.empty()) {
      if (j >= path.size()) break;
      continue;
    }
    if (part == ".." || EqualNoCase(part, "_parent")) {
      clip = clip->Parent;
    } else if (EqualNoCase(part, "_root") || EqualNoCase(part, "_level0")) {
      clip = root_.get();
    } else if (part == "." || EqualNoCase(part, "this")) {
    } else {
      TClip* found = nullptr;
      for (auto& [depth, inst] : clip->DisplayList)
        if (inst.Clip && EqualNoCase(inst.Name, part)) {
          found = inst.Clip.get();
          break;
        }
      clip = found;
    }
    if (j >= path.size()) break;
  }
  return clip;
}

// The target and the variable are split at the last ':' (e.g. "/menu:score"), or else at the last
// '.' that is not the first character (e.g. "_root.score"). A bare name is a variable of from.
TSwfPlayer::TClip* TSwfPlayer::ResolvePathVar(TClip* from, const std::string& full,
                                               std::string& var) {
  const size_t colon = full.rfind(':');
  if (colon != std::string::npos) {
    var = full.substr(colon + 1);
    return ResolveTarget(from, full.substr(0, colon));
  }
  const size_t dot = full.rfind('.');
  if (dot != std::string::npos && dot > 0) {
    var = full.substr(dot + 1);
    return ResolveTarget(from, full.substr(0, dot));
  }
  var = full;
  return from;
}

TSwfPlayer::TValue TSwfPlayer::GetVar(TClip* from, const std::string& name) {
  std::string var;
  TClip* clip = ResolvePathVar(from, name, var);
  if (!clip) return TValue{};
  auto it = clip->Variables.find(Key(var));
  if (it != clip->Variables.end()) return it->second;
  return TValue{};
}

void TSwfPlayer::SetVar(TClip* from, const std::string& name, const TValue& value) {
  std::string var;
  TClip* clip = ResolvePathVar(from, name, var);
  // A clip holds at most kMaxVariables names. New names past that are dropped, while existing
  // names can still be overwritten, and strings are cut to kMaxString.
  if (!clip || var.empty()) return;
  const std::string key = Key(var);
  if (clip->Variables.size() >= kMaxVariables && !clip->Variables.count(key)) return;
  TValue v = value;
  if (v.S.size() > kMaxString) v.S.resize(kMaxString);
  clip->Variables[key] = std::move(v);
}

void TSwfPlayer::SetVariable(const std::string& name, const std::string& value) {
  if (!loaded_ || name.empty()) return;
  // A value set by the host is always a string and is resolved from the root.
  SetVar(root_.get(), name, Str(value));
}

std::string TSwfPlayer::GetVariable(const std::string& name) {
  if (!loaded_ || name.empty()) return "";
  std::string var;
  TClip* clip = ResolvePathVar(root_.get(), name, var);
  if (!clip) return "";
  auto it = clip->Variables.find(Key(var));
  if (it == clip->Variables.end()) return "";
  std::string s = ToString(it->second);
  if (s.size() > kMaxString) s.resize(kMaxString);
  return s;
}

// Builds the slash path by walking Parent up to the root; e.g. a clip named b inside a clip named
// a gives "/a/b", and the root alone gives "/". A clip whose owner is gone contributes an empty
// name.
std::string TSwfPlayer::TargetPath(const TClip* clip) const {
  std::string path;
  while (clip && clip != root_.get()) {
    path = "/" + (clip->Owner ? clip->Owner->Name : std::string()) + path;
    clip = clip->Parent;
  }
  return path.empty() ? "/" : path;
}

// Values come from the owning instance. Indices 0 and 1 are the position in pixels (Tx / 20), 2
// and 3 are the scale in percent from each column's length (e.g. A = 0.5, B = 0 gives 50), 4 is
// the 1-based current frame, 5 and 12 the frame count, 6 the alpha as a percentage of the 256
// multiplier, 10 the rotation in degrees, and 20 and 21 the pointer in stage pixels through the
// inverse of view_.
TSwfPlayer::TValue TSwfPlayer::GetProperty(TClip* clip, int index) {
  if (!clip || !clip->Owner) return TValue{};
  const TInstance& o = *clip->Owner;
  switch (index) {
    case 0: return Num(o.Matrix.Tx / 20.0);
    case 1: return Num(o.Matrix.Ty / 20.0);
    case 2: return Num(std::hypot(o.Matrix.A, o.Matrix.B) * 100);
    case 3: return Num(std::hypot(o.Matrix.C, o.Matrix.D) * 100);
    case 4: return Num(clip->Frame + 1);
    case 5: case 12: return Num(static_cast<double>(clip->Timeline->Frames.size()));
    case 6: return Num(o.Cxform.Mult[3] * 100.0 / 256);
    case 7: return Bool(o.Visible);
    case 10: return Num(std::atan2(o.Matrix.B, o.Matrix.A) * 180 / M_PI);
    case 11: return Str(TargetPath(clip));
    case 13: return Str(o.Name);
    case 16: case 17: return Num(1);
    case 19: return Str("HIGH");
    case 20: case 21: {
      TSwfMatrix inv;
      if (!view_.Invert(inv)) return Num(0);
      double x, y;
      inv.Apply(mouseX_, mouseY_, x, y);
      return Num(std::round((index == 20 ? x : y) / 20));
    }
    default: return Num(0);
  }
}

void TSwfPlayer::SetProperty(TClip* clip, int index, const TValue& value) {
  // The root takes only visibility, which is stored on rootInstance_. Any other clip needs an
  // owner, and non-finite numbers are ignored for every property except the name.
  if (!clip || clip == root_.get()) {
    if (clip && index == 7) rootInstance_.Visible = ToNumber(value) != 0;
    return;
  }
  if (!clip->Owner) return;
  TInstance& o = *clip->Owner;
  const double n = ToNumber(value);
  if (!std::isfinite(n) && index != 13) return;
  switch (index) {
    case 0: o.Matrix.Tx = std::clamp(n * 20, -1e7, 1e7); break;
    case 1: o.Matrix.Ty = std::clamp(n * 20, -1e7, 1e7); break;
    // A scale keeps the column's direction and changes only its length; e.g. setting x scale 200
    // on A = 0.5, B = 0 gives A = 2.
    case 2: case 3: {
      const double s = std::clamp(n / 100, -1e4, 1e4);
      double& p = index == 2 ? o.Matrix.A : o.Matrix.D;
      double& q = index == 2 ? o.Matrix.B : o.Matrix.C;
      const double old = std::hypot(p, q);
      if (old > 1e-9) {
        p = p / old * s;
        q = q / old * s;
      } else {
        // A collapsed column has no direction, so the scale goes onto the diagonal alone.
        p = s;
      }
      break;
    }
    // The alpha percentage becomes the multiplier out of 256; e.g. 50 gives 128.
    case 6: o.Cxform.Mult[3] = static_cast<int32_t>(std::clamp(n * 256 / 100, -65536.0, 65536.0)); break;
    case 7: o.Visible = n != 0; break;
    // The matrix is rebuilt from the current column lengths and the new angle, so any skew is
    // dropped.
    case 10: {
      const double sx = std::hypot(o.Matrix.A, o.Matrix.B), sy = std::hypot(o.Matrix.C, o.Matrix.D);
      const double r = n * M_PI / 180;
      o.Matrix.A = sx * std::cos(r);
      o.Matrix.B = sx * std::sin(r);
      o.Matrix.C = -sy * std::sin(r);
      o.Matrix.D = sy * std::cos(r);
      break;
    }
    case 13: o.Name = ToString(value); break;
    default: break;
  }
}

// ---- Actions

void TSwfPlayer::RunActions(TClip& clip, const std::vector<uint8_t>& code) {
  // Interprets one action block. pc walks the bytes, each op costs one unit of budget_, and an op
  // of 0 or running out of budget ends the block. target is the clip named by the last tell-target
  // and is null when that name did not resolve.
  TClip* target = &clip;
  TClipPtr targetKeep;  // a told target stays alive while these actions run
  std::vector<TValue> stack;
  std::vector<std::string> pool;
  // Popping an empty stack gives a default value, and a push beyond kMaxStack drops the value.
  auto pop = [&]() -> TValue {
    if (stack.empty()) return TValue{};
    TValue v = std::move(stack.back());
    stack.pop_back();
    return v;
  };
  auto push = [&](TValue v) {
    if (stack.size() < kMaxStack) stack.push_back(std::move(v));
  };
  // A url starting with fscommand: in any case queues the rest as the command, with the window as
  // its arguments, up to kMaxQueuedCommands. Any other url is only remembered in LastUrl. For
  // example, "FSCommand:quit" with window "1" queues ("quit", "1").
  auto fsCommandOrUrl = [&](const std::string& url, const std::string& window) {
    if (url.size() >= 10 && EqualNoCase(url.substr(0, 10), "fscommand:")) {
      if (commands_.size() < kMaxQueuedCommands) {
        std::string cmd = url.substr(10), args = window;
        if (cmd.size() > kMaxString) cmd.resize(kMaxString);
        if (args.size() > kMaxString) args.resize(kMaxString);
        commands_.emplace_back(std::move(cmd), std::move(args));
      }
    } else {
      LastUrl = url.substr(0, kMaxString);
    }
  };
  // Goes to the first frame whose label matches without regard to case; false when no label does.
  auto gotoLabel = [&](TClip* c, const std::string& label) -> bool {
    if (!c) return false;
    for (size_t f = 0; f < c->Timeline->Frames.size(); ++f)
      if (EqualNoCase(c->Timeline->Frames[f].Label, label)) {
        GotoClipFrame(*c, static_cast<int32_t>(f));
        return true;
      }
    return false;
  };

  size_t pc = 0;
  const size_t size = code.size();
  while (pc < size && budget_ > 0) {
    --budget_;
    const uint8_t op = code[pc];
    if (op == 0) break;
    size_t len = 0;
    const uint8_t* arg = nullptr;
    size_t next = pc + 1;
    // Ops from 0x80 up carry a 16-bit little-endian length and that many argument bytes, and a
    // truncated op ends the block. For example, the bytes 81 02 00 05 00 give len 2, arguments 05
    // 00 and next = pc + 5.
    if (op >= 0x80) {
      if (pc + 3 > size) break;
      len = code[pc + 1] | (code[pc + 2] << 8);
      if (pc + 3 + len > size) break;
      arg = code.data() + pc + 3;
      next = pc + 3 + len;
    }
    // Reads a zero-terminated string from the argument bytes and moves at past its terminator,
    // never beyond len.
    auto argString = [&](size_t& at) -> std::string {
      size_t e = at;
      while (e < len && arg[e] != 0) ++e;
      std::string s(reinterpret_cast<const char*>(arg + at), e - at);
      at = std::min(e + 1, len);
      return s;
    };
    // t is taken before the op runs, so a tell-target op affects only the ops after it.
    TClip* t = target;
    switch (op) {
      case 0x04:  // next frame
        // The step clamps at the last frame, and the clip stops either way.
        if (t) GotoClipFrame(*t, t->Frame + 1), t->Playing = false;
        break;
      case 0x05:  // previous frame
        if (t && t->Frame > 0) GotoClipFrame(*t, t->Frame - 1), t->Playing = false;
        break;
      case 0x06:
        if (t) t->Playing = true;
        break;
      case 0x07:
        if (t) t->Playing = false;
        break;
      case 0x08: case 0x09:  // quality, sounds
        break;
      case 0x81:
        if (len >= 2 && t) {
          // The argument is a 0-based frame number.
          GotoClipFrame(*t, arg[0] | (arg[1] << 8));
          t->Playing = false;
        }
        break;
      case 0x83: {
        size_t at = 0;
        const std::string url = argString(at);
        const std::string window = argString(at);
        fsCommandOrUrl(url, window);
        break;
      }
      case 0x8A:  // wait for frame: every frame is loaded
        break;
      case 0x8B: {
        size_t at = 0;
        const std::string name = argString(at);
        // An empty name returns to the clip the actions belong to. targetKeep holds the told clip,
        // so it cannot be destroyed while it is the target.
        target = name.empty() ? &clip : ResolveTarget(&clip, name);
        targetKeep = SharedOf(target);
        break;
      }
      case 0x8C: {
        size_t at = 0;
        if (gotoLabel(t, argString(at)) && t) t->Playing = false;
        break;
      }
      case 0x96: {  // push
        // Each value is a type byte followed by its data, and values run until len. Type 0 is a
        // string, 1 a float, 5 a boolean, 6 a double, 7 a 32-bit integer, and 8 and 9 an index
        // into the constant pool of one or two bytes. Types 2, 3 and 4 push a default value, and a
        // short value ends the push.
        size_t at = 0;
        while (at < len) {
          const uint8_t type = arg[at++];
          switch (type) {
            case 0: push(Str(argString(at))); break;
            case 1: {
              if (at + 4 > len) { at = len; break; }
              uint32_t bits = arg[at] | (arg[at + 1] << 8) | (arg[at + 2] << 16) |
                              (static_cast<uint32_t>(arg[at + 3]) << 24);
              float f;
              std::memcpy(&f, &bits, 4);
              push(Num(f));
              at += 4;
              break;
            }
            case 2: { TValue v; push(v); break; }
            case 3: push(TValue{}); break;
            case 4: at += 1; push(TValue{}); break;  // registers belong to later versions
            case 5: if (at < len) push(Bool(arg[at++] != 0)); break;
            case 6: {
              if (at + 8 > len) { at = len; break; }
              uint64_t hi = 0, lo = 0;
              for (int i = 0; i < 4; ++i) hi |= uint64_t{arg[at + i]} << (8 * i);
              for (int i = 0; i < 4; ++i) lo |= uint64_t{arg[at + 4 + i]} << (8 * i);
              // The first four bytes form the high half; e.g. the bytes 00 00 F0 3F 00 00 00 00
              // give hi 0x3FF00000 and lo 0, which are the bits of 1.0.
              const uint64_t bits = (hi << 32) | lo;
              double d;
              std::memcpy(&d, &bits, 8);
              push(Num(d));
              at += 8;
              break;
            }
            case 7: {
              if (at + 4 > len) { at = len; break; }
              const int32_t i = static_cast<int32_t>(arg[at] | (arg[at + 1] << 8) | (arg[at + 2] << 16) |
                                                     (static_cast<uint32_t>(arg[at + 3]) << 24));
              push(Num(i));
              at += 4;
              break;
            }
            case 8:
              if (at < len) {
                const uint8_t i = arg[at++];
                // An index past the end of the pool pushes a default value.
                push(i < pool.size() ? Str(pool[i]) : TValue{});
              }
              break;
            case 9:
              if (at + 2 <= len) {
                const uint16_t i = static_cast<uint16_t>(arg[at] | (arg[at + 1] << 8));
                at += 2;
                push(i < pool.size() ? Str(pool[i]) : TValue{});
              } else {
                at = len;
              }
              break;
            default:
              at = len;  // an unknown type ends the push
              break;
          }
        }
        break;
      }
      case 0x17: pop(); break;
      case 0x0A: case 0x0B: case 0x0C: case 0x0D: {
        // b is popped before a. Division by zero gives the string #ERROR# below version 5; from
        // version 5 it gives an infinity or NaN under IEEE rules.
        const double b = ToNumber(pop()), a = ToNumber(pop());
        double r = 0;
        if (op == 0x0A) r = a + b;
        else if (op == 0x0B) r = a - b;
        else if (op == 0x0C) r = a * b;
        else {
          if (b == 0 && movie_.Version < 5) {
            push(Str("#ERROR#"));
            break;
          }
          r = a / b;
        }
        push(Num(r));
        break;
      }
      // These comparisons and logic ops turn both operands into numbers and push through Bool, so
      // films below version 5 get 1 or 0.
      case 0x0E: { const double b = ToNumber(pop()), a = ToNumber(pop()); push(Bool(a == b)); break; }
      case 0x0F: { const double b = ToNumber(pop()), a = ToNumber(pop()); push(Bool(a < b)); break; }
      case 0x10: { const double b = ToNumber(pop()), a = ToNumber(pop()); push(Bool(a != 0 && b != 0)); break; }
      case 0x11: { const double b = ToNumber(pop()), a = ToNumber(pop()); push(Bool(a != 0 || b != 0)); break; }
      case 0x12: { const double a = ToNumber(pop()); push(Bool(a == 0)); break; }
      // String equality and ordering compare bytes.
      case 0x13: { const std::string b = ToString(pop()), a = ToString(pop()); push(Bool(a == b)); break; }
      case 0x29: { const std::string b = ToString(pop()), a = ToString(pop()); push(Bool(a < b)); break; }
      case 0x14: case 0x31: push(Num(static_cast<double>(ToString(pop()).size()))); break;
      case 0x21: {
        const std::string b = ToString(pop());
        std::string a = ToString(pop());
        // Appends only up to kMaxString bytes in total; e.g. if a already holds kMaxString bytes,
        // nothing of b is added.
        a.append(b, 0, kMaxString > a.size() ? kMaxString - a.size() : 0);
        push(Str(std::move(a)));
        break;
      }
      case 0x15: case 0x35: {  // substring: string, 1-based index, count
        // For example, "hello", 2, 3 gives "ell". A start before 1 is taken as 1, a negative or
        // overlong count runs to the end, and a start past the end gives "".
        const double count = ToNumber(pop()), index = ToNumber(pop());
        const std::string s = ToString(pop());
        if (!std::isfinite(count) || !std::isfinite(index)) { push(Str("")); break; }
        int64_t from = static_cast<int64_t>(index) - 1;
        int64_t n = static_cast<int64_t>(count);
        if (from < 0) from = 0;
        if (from >= static_cast<int64_t>(s.size())) { push(Str("")); break; }
        if (n < 0 || from + n > static_cast<int64_t>(s.size())) n = static_cast<int64_t>(s.size()) - from;
        push(Str(s.substr(static_cast<size_t>(from), static_cast<size_t>(n))));
        break;
      }
      case 0x18: {
        const double d = ToNumber(pop());
        // Truncates toward zero, so -2.7 gives -2; a non-finite value gives 0.
        push(Num(std::isfinite(d) ? std::trunc(d) : 0));
        break;
      }
      case 0x32: case 0x36: {
        const std::string s = ToString(pop());
        // Pushes the first byte's value, or 0 for an empty string.
        push(Num(s.empty() ? 0 : static_cast<uint8_t>(s[0])));
        break;
      }
      case 0x33: case 0x37: {
        const double d = ToNumber(pop());
        // Uses the low 8 bits of the number; e.g. 321 gives "A", and 0 gives an empty string.
        const int c = std::isfinite(d) ? static_cast<int>(static_cast<int64_t>(d) & 0xFF) : 0;
        push(Str(c ? std::string(1, static_cast<char>(c)) : std::string()));
        break;
      }
      // The offset is signed 16-bit and counts from the byte after the op, and a target outside
      // the block ends it. For example, at pc 10 with len 2, next is 15, so an offset of -5 goes
      // back to 10.
      case 0x99:
        if (len >= 2) {
          const int16_t off = static_cast<int16_t>(arg[0] | (arg[1] << 8));
          const int64_t to = static_cast<int64_t>(next) + off;
          if (to < 0 || to > static_cast<int64_t>(size)) { next = size; break; }
          next = static_cast<size_t>(to);
        }
        break;
      case 0x9D:
        if (len >= 2) {
          const int16_t off = static_cast<int16_t>(arg[0] | (arg[1] << 8));
          const TValue cond = pop();
          // From version 5, a string condition is true only when it is non-empty and numerically
          // non-zero; any other value is tested by its number.
          const bool yes = cond.T == TValue::String && movie_.Version >= 5
                               ? !cond.S.empty() && ToNumber(cond) != 0
                               : ToNumber(cond) != 0;
          if (yes) {
            const int64_t to = static_cast<int64_t>(next) + off;
            if (to < 0 || to > static_cast<int64_t>(size)) { next = size; break; }
            next = static_cast<size_t>(to);
          }
        }
        break;
      case 0x9E: {  // call a frame's actions
        // Pops a frame label or number, optionally behind a target path. The action blocks of the
        // first matching frame are queued rather than run now, so they run after this block. A
        // number value matches the 1-based frame, and a string such as "/a:3" matches frame 3 of
        // clip a by its text.
        const TValue where = pop();
        std::string var;
        TClip* c = ResolvePathVar(t, ToString(where), var);
        if (c) {
          for (size_t f = 0; f < c->Timeline->Frames.size(); ++f) {
            const bool match = EqualNoCase(c->Timeline->Frames[f].Label, var) ||
                               (where.T == TValue::Number && static_cast<int64_t>(where.N) == static_cast<int64_t>(f) + 1) ||
                               (!var.empty() && std::to_string(f + 1) == var);
            if (!match) continue;
            for (const TSwfControl& ctl : c->Timeline->Frames[f].Controls)
              if (ctl.Kind == TSwfControl::Actions) pending_.push_back({SharedOf(c), &ctl.Data});
            break;
          }
        }
        break;
      }
      case 0x1C: {
        const std::string name = ToString(pop());
        // Variables are read from the told target, or from the clip itself when the target did not
        // resolve.
        push(GetVar(t ? t : &clip, name));
        break;
      }
      case 0x1D: {
        TValue value = pop();
        const std::string name = ToString(pop());
        SetVar(t ? t : &clip, name, value);
        break;
      }
      case 0x9A: {
        // The window is popped first, then the url.
        const std::string window = ToString(pop());
        const std::string url = ToString(pop());
        fsCommandOrUrl(url, window);
        break;
      }
      case 0x9F: {
        const TValue frame = pop();
        // Bit 0 of the flag byte decides whether the clip plays after the goto. A string resolves
        // a path and then a label, falling back to a whole decimal frame number, which is 1-based;
        // the play flag is applied only if a frame was found. A number is clamped to 1..65536 and
        // made 0-based.
        const bool play = len >= 1 && (arg[0] & 1);
        if (!t) break;
        if (frame.T == TValue::String) {
          std::string var;
          TClip* c = ResolvePathVar(t, frame.S, var);
          bool done = false;
          if (c) {
            done = gotoLabel(c, var);
            if (!done) {
              char* end = nullptr;
              const long n = std::strtol(var.c_str(), &end, 10);
              if (end && *end == 0 && !var.empty()) {
                GotoClipFrame(*c, static_cast<int32_t>(n - 1));
                done = true;
              }
            }
            if (done) c->Playing = play;
          }
        } else {
          const double n = ToNumber(frame);
          if (std::isfinite(n)) {
            GotoClipFrame(*t, static_cast<int32_t>(std::clamp(n, 1.0, 65536.0)) - 1);
            t->Playing = play;
          }
        }
        break;
      }
      case 0x20: {
        const std::string name = ToString(pop());
        target = name.empty() ? &clip : ResolveTarget(&clip, name);
        targetKeep = SharedOf(target);
        break;
      }
      case 0x22: {
        const double index = ToNumber(pop());
        const std::string path = ToString(pop());
        // An empty path means the current target; the property index was pushed after the path.
        TClip* c = path.empty() ? t : ResolveTarget(t ? t : &clip, path);
        push(std::isfinite(index) ? GetProperty(c, static_cast<int>(index)) : TValue{});
        break;
      }
      case 0x23: {
        TValue value = pop();
        const double index = ToNumber(pop());
        const std::string path = ToString(pop());
        TClip* c = path.empty() ? t : ResolveTarget(t ? t : &clip, path);
        if (std::isfinite(index)) SetProperty(c, static_cast<int>(index), value);
        break;
      }
      case 0x24: pop(); pop(); pop(); break;  // duplicating clips is not offered
      case 0x25: pop(); break;
      case 0x27: {
        // Pops the target, the constrain flag and, when that flag is set, four bounds, which keeps
        // the stack balanced although nothing is dragged.
        pop();
        const double constrain = ToNumber(pop());
        if (constrain != 0) { pop(); pop(); pop(); pop(); }
        break;
      }
      case 0x28: break;
      case 0x8D: pop(); break;
      case 0x26: pop(); break;  // trace
      case 0x34: push(Num(0)); break;
      case 0x30: {
        const double n = ToNumber(pop());
        // Pushes a whole number in [0, n) from std::rand, e.g. 0 to 9 for n = 10; an n below 1 or
        // not finite gives 0.
        push(Num(n >= 1 && std::isfinite(n) ? static_cast<double>(std::rand() % static_cast<int64_t>(std::min(n, 2147483647.0))) : 0));
        break;
      }
      case 0x88: {
        // Replaces the pool used by push types 8 and 9; reading stops at the end of the argument
        // bytes even if count asks for more.
        pool.clear();
        if (len < 2) break;
        const uint16_t count = static_cast<uint16_t>(arg[0] | (arg[1] << 8));
        size_t at = 2;
        for (uint16_t i = 0; i < count && at < len; ++i) pool.push_back(argString(at));
        break;
      }
      default:
        // Richer actions (objects, functions) are passed over.
        break;
    }
    pc = next;
  }
}

// ---- Pointer and buttons

bool TSwfPlayer::HitCharacter(uint16_t id, const TSwfMatrix& m, double x, double y, int depth) {
  if (depth > kMaxDrawDepth) return false;
  auto it = movie_.Characters.find(id);
  if (it == movie_.Characters.end()) return false;
  const TSwfCharacter& ch = it->second;
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
  cairo_t* cr = cairo_create(s);
  bool hit = false;
  if (ch.Kind == TSwfCharacter::Shape || ch.Kind == TSwfCharacter::Morph) {
    const std::vector<TSwfEdge>& edges =
        ch.Kind == TSwfCharacter::Shape ? ch.ShapeData->Edges : ch.MorphData->StartEdges;
    const size_t fills = ch.Kind == TSwfCharacter::Shape ? ch.ShapeData->Fills.size() : ch.MorphData->StartFills.size();
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
    for (size_t f = 1; f <= fills && !hit; ++f) {
      cairo_new_path(cr);
      AddFillPath(cr, edges, static_cast<uint16_t>(f), m);
      hit = cairo_in_fill(cr, x, y);
    }
  } else if (ch.Kind == TSwfCharacter::Text) {
    TSwfMatrix inv;
    const TSwfMatrix tm = m * ch.TextData->Matrix;
    if (tm.Invert(inv)) {
      double lx, ly;
      inv.Apply(x, y, lx, ly);
      const TSwfRect& b = ch.TextData->Bounds;
      hit = lx >= b.XMin && lx <= b.XMax && ly >= b.YMin && ly <= b.YMax;
    }
  } else if (ch.Kind == TSwfCharacter::Sprite) {
    // A sprite as a hit area: its first frame's shapes.
    if (!ch.SpriteData->Frames.empty())
      for (const TSwfControl& c : ch.SpriteData->Frames[0].Controls)
        if (c.Kind == TSwfControl::Place && c.HasCharacter && !hit)
          hit = HitCharacter(c.CharacterId, m * c.Matrix, x, y, depth + 1);
  }
  cairo_destroy(cr);
  cairo_surface_destroy(s);
  return hit;
}

// Searches from the topmost depth down for a visible button whose hit records (state bit 8)
// contain the point, descending into sprite clips and skipping mask instances. On success, owner
// is the clip whose display list holds the button.
bool TSwfPlayer::FindButton(TClip& clip, const TSwfMatrix& m, double x, double y, TClip*& owner,
                            TInstance*& button, int depth) {
  if (depth > kMaxDrawDepth) return false;
  for (auto it = clip.DisplayList.rbegin(); it != clip.DisplayList.rend(); ++it) {
    TInstance& inst = it->second;
    if (!inst.Visible || inst.ClipDepth) continue;
    const TSwfMatrix im = m * inst.Matrix;
    if (inst.Clip) {
      if (FindButton(*inst.Clip, im, x, y, owner, button, depth + 1)) return true;
      continue;
    }
    auto ch = movie_.Characters.find(inst.CharacterId);
    if (ch == movie_.Characters.end() || ch->second.Kind != TSwfCharacter::Button) continue;
    for (const TSwfButtonRecord& r : ch->second.ButtonData->Records)
      if ((r.States & 8) && HitCharacter(r.CharacterId, im * r.Matrix, x, y, depth + 1)) {
        owner = &clip;
        button = &inst;
        return true;
      }
  }
  return false;
}

void TSwfPlayer::ButtonTransition(TClip* owner, TInstance* button, uint16_t condition) {
  auto ch = movie_.Characters.find(button->CharacterId);
  if (ch == movie_.Characters.end()) return;
  // Queues every action of the button whose condition bits include the one given.
  for (const TSwfButtonAction& a : ch->second.ButtonData->Actions)
    if (a.Conditions & condition) pending_.push_back({SharedOf(owner), &a.Actions});
}

void TSwfPlayer::MouseMove(double x, double y) {
  mouseX_ = x;
  mouseY_ = y;
  // A move is handled as the current button state at the new position, so hovering in and out is
  // tracked.
  MouseButton(mouseDown_);
}

// ButtonState is 0 outside, 1 over and up, and 2 pressed over. The previous hot button is looked
// up again by its owner and depth, because its instance may have been replaced or removed. Leaving
// the button queues one condition if it was pressed and the pointer is still down, and another
// condition otherwise.
void TSwfPlayer::MouseButton(bool down) {
  if (!loaded_) return;
  budget_ = kActionBudget;
  TClip* owner = nullptr;
  TInstance* hit = nullptr;
  FindButton(*root_, view_, mouseX_, mouseY_, owner, hit, 0);
  // The button under the pointer before this event, if it still exists.
  TInstance* hot = nullptr;
  TClip* hotOwner = nullptr;
  if (hasHot_) {
    if (TClipPtr o = hotOwner_.lock()) {
      auto it = o->DisplayList.find(hotDepth_);
      if (it != o->DisplayList.end()) {
        hot = &it->second;
        hotOwner = o.get();
      }
    }
  }
  const bool wasDown = mouseDown_;
  mouseDown_ = down;
  if (hot && hot != hit) {
    // Left the button.
    if (hot->ButtonState == 2 && down) ButtonTransition(hotOwner, hot, 0x1000);
    else ButtonTransition(hotOwner, hot, 0x0200);
    hot->ButtonState = 0;
  }
  if (hit) {
    const uint8_t before = hit == hot ? hit->ButtonState : 0;
    // A press that began elsewhere and was dragged in keeps state 0, so it does not count as a
    // press on this button. Otherwise hover (0 to 1), press (1 to 2) and release (2 to 1) each
    // queue one condition.
    uint8_t after = down ? (wasDown && before == 0 ? 0 : 2) : 1;
    if (before == 0 && after == 1) ButtonTransition(owner, hit, 0x0100);
    if (before == 0 && after == 2) ButtonTransition(owner, hit, 0x8000);
    if (before == 1 && after == 2) ButtonTransition(owner, hit, 0x0400);
    if (before == 2 && after == 1) ButtonTransition(owner, hit, 0x0800);
    if (before == 0 && after == 0 && !down) after = 1;
    hit->ButtonState = after;
    // The hot button is held weakly with its depth, so a destroyed clip simply ends the hover.
    hotOwner_ = SharedOf(owner);
    hotDepth_ = hit->Depth;
    hasHot_ = true;
  } else {
    hasHot_ = false;
  }
  RunPending();
}

// ---- Drawing

void TSwfPlayer::Render(uint32_t* pixels, int32_t width, int32_t height, int32_t stride) {
  // Fits the stage into the picture keeping its aspect ratio, centres it, and stores the result in
  // view_ so pointer positions can be mapped back. For example, a 550x400 stage in a 320x240
  // picture gives scale = min(0.582, 0.6), so the stage fills 320x232.7 pixels with 3.6 pixels
  // above and below.
  if (width <= 0 || height <= 0) return;
  cairo_surface_t* surface = cairo_image_surface_create_for_data(
      reinterpret_cast<unsigned char*>(pixels), CAIRO_FORMAT_ARGB32, width, height, stride);
  cairo_t* cr = cairo_create(surface);
  const uint32_t bg = loaded_ ? movie_.Background : 0xFFFFFFFF;
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  // OR-ing in 0xFF sets the alpha byte, so the background is always opaque.
  SetColour(cr, bg | 0xFF);
  cairo_paint(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  if (loaded_) {
    const TSwfRect& st = movie_.Stage;
    const double sw = (st.XMax - st.XMin) / 20.0, sh = (st.YMax - st.YMin) / 20.0;
    const double scale = std::min(width / sw, height / sh);
    TSwfMatrix v;
    // Stage units are twentieths of a pixel, so the view scales by scale / 20 and shifts XMin to
    // the left margin.
    v.A = v.D = scale / 20.0;
    v.Tx = (width - sw * scale) / 2 - st.XMin * v.A;
    v.Ty = (height - sh * scale) / 2 - st.YMin * v.D;
    view_ = v;
    // The stage is cut to its rectangle, as the control shows it.
    cairo_rectangle(cr, (width - sw * scale) / 2, (height - sh * scale) / 2, sw * scale, sh * scale);
    cairo_clip(cr);
    if (rootInstance_.Visible) DrawList(cr, *root_, v, TSwfCxform{}, 0, false);
  }
  cairo_destroy(cr);
  // Flushes so that everything cairo drew is in the caller's pixel buffer before the surface is
  // dropped.
  cairo_surface_flush(surface);
  cairo_surface_destroy(surface);
}

void TSwfPlayer::DrawList(void* cr, const TClip& clip, const TSwfMatrix& m, const TSwfCxform& cx,
                          int depth, bool mask) {
  DrawRange(cr, clip, clip.DisplayList.begin(), clip.DisplayList.end(), m, cx, depth, mask);
}

// Draws instances in depth order. An instance with a ClipDepth starts a mask: each following
// instance whose depth is up to that ClipDepth is drawn into a group and shown only through the
// mask's alpha. For example, a mask at depth 3 with ClipDepth 5 masks depths 4 and 5, and depth 6
// is drawn normally. While drawing a mask, nested masks are drawn as plain shapes.
void TSwfPlayer::DrawRange(void* vcr, const TClip& clip,
                           std::map<uint16_t, TInstance>::const_iterator from,
                           std::map<uint16_t, TInstance>::const_iterator to, const TSwfMatrix& m,
                           const TSwfCxform& cx, int depth, bool mask) {
  cairo_t* cr = static_cast<cairo_t*>(vcr);
  for (auto it = from; it != to;) {
    const TInstance& inst = it->second;
    if (inst.ClipDepth == 0 || mask) {
      if (inst.Visible) DrawInstance(cr, inst, m, cx, depth, mask);
      ++it;
      continue;
    }
    // A mask: what lies up to its clip depth is drawn through the mask's shape.
    auto end = std::next(it);
    while (end != to && end->first <= inst.ClipDepth) ++end;
    cairo_push_group(cr);
    DrawRange(cr, clip, std::next(it), end, m, cx, depth, false);
    cairo_pattern_t* content = cairo_pop_group(cr);
    // The mask is drawn as alpha only, in solid black with no strokes.
    cairo_push_group_with_content(cr, CAIRO_CONTENT_ALPHA);
    DrawInstance(cr, inst, m, cx, depth, true);
    cairo_pattern_t* shape = cairo_pop_group(cr);
    cairo_set_source(cr, content);
    cairo_mask(cr, shape);
    cairo_pattern_destroy(content);
    cairo_pattern_destroy(shape);
    it = end;
  }
}

void TSwfPlayer::DrawInstance(void* cr, const TInstance& inst, const TSwfMatrix& m,
                              const TSwfCxform& cx, int depth, bool mask) {
  // Matrices and colour transforms compose parent first. A clip below kMaxDrawDepth draws its own
  // list, and a deeper one draws nothing.
  const TSwfMatrix im = m * inst.Matrix;
  const TSwfCxform icx = cx * inst.Cxform;
  if (inst.Clip) {
    if (depth < kMaxDrawDepth) DrawList(cr, *inst.Clip, im, icx, depth + 1, mask);
    return;
  }
  DrawCharacter(cr, inst.CharacterId, im, icx, inst.Ratio, inst.ButtonState, &inst, depth, mask);
}

namespace {

// Sets a fill's source under the device matrix m; false when it cannot be drawn.
bool SetFillSource(cairo_t* cr, const TSwfFill& f, const TSwfMatrix& m, const TSwfCxform& cx,
                   bool mask, const std::function<cairo_surface_t*(uint16_t)>& bitmap) {
  // Type 0 is a solid colour, 0x10 a linear gradient, and 0x12 and 0x13 radial gradients, all laid
  // out on a -16384..16384 square through the fill matrix. Other types are bitmaps: the low bit
  // picks clamped edges over repeat, and the next bit picks nearest-pixel sampling. The pattern
  // matrix is the inverse of device times fill, because cairo maps user space to pattern space.
  if (mask) {
    cairo_set_source_rgba(cr, 0, 0, 0, 1);
    return true;
  }
  if (f.Type == 0x00) {
    SetColour(cr, cx.Apply(f.Colour));
    return true;
  }
  TSwfMatrix inv;
  if (!(m * f.Matrix).Invert(inv)) return false;
  cairo_matrix_t pm = ToCairo(inv);
  cairo_pattern_t* p = nullptr;
  if (f.Type == 0x10 || f.Type == 0x12 || f.Type == 0x13) {
    if (f.Stops.empty()) return false;
    if (f.Type == 0x10)
      p = cairo_pattern_create_linear(-16384, 0, 16384, 0);
    else
      p = cairo_pattern_create_radial(f.Focal * 16384, 0, 0, 0, 0, 16384);
    for (const TSwfGradientStop& s : f.Stops) {
      const uint32_t c = cx.Apply(s.Colour);
      // A stop ratio from 0 to 255 becomes an offset from 0 to 1.
      cairo_pattern_add_color_stop_rgba(p, s.Ratio / 255.0, ((c >> 24) & 0xFF) / 255.0,
                                        ((c >> 16) & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0,
                                        (c & 0xFF) / 255.0);
    }
    cairo_pattern_set_extend(p, f.Spread == 1 ? CAIRO_EXTEND_REFLECT
                                : f.Spread == 2 ? CAIRO_EXTEND_REPEAT
                                                : CAIRO_EXTEND_PAD);
  } else {
    cairo_surface_t* s = bitmap(f.BitmapId);
    if (!s) return false;
    p = cairo_pattern_create_for_surface(s);
    cairo_pattern_set_extend(p, (f.Type & 1) ? CAIRO_EXTEND_PAD : CAIRO_EXTEND_REPEAT);
    cairo_pattern_set_filter(p, (f.Type & 2) ? CAIRO_FILTER_NEAREST : CAIRO_FILTER_BILINEAR);
  }
  cairo_pattern_set_matrix(p, &pm);
  cairo_set_source(cr, p);
  // cairo_set_source keeps its own reference, so the local one is released.
  cairo_pattern_destroy(p);
  return true;
}

void DrawShapeData(cairo_t* cr, const std::vector<TSwfFill>& fills,
                   const std::vector<TSwfLine>& lines, const std::vector<TSwfEdge>& edges,
                   bool winding, const TSwfMatrix& m, const TSwfCxform& cx, bool mask,
                   const std::function<cairo_surface_t*(uint16_t)>& bitmap) {
  // Fill styles are filled by index from 1, which is how edges refer to them, and styles whose
  // source cannot be set are skipped. Lines are then stroked unless a mask is being drawn. A
  // line's width scales by the square root of the matrix determinant and is never below one pixel;
  // e.g. a 40-unit line under a uniform scale of 0.05 is 2 pixels wide.
  cairo_set_fill_rule(cr, winding ? CAIRO_FILL_RULE_WINDING : CAIRO_FILL_RULE_EVEN_ODD);
  for (size_t f = 1; f <= fills.size(); ++f) {
    cairo_new_path(cr);
    AddFillPath(cr, edges, static_cast<uint16_t>(f), m);
    if (!SetFillSource(cr, fills[f - 1], m, cx, mask, bitmap)) continue;
    cairo_fill(cr);
  }
  if (mask) return;
  const double scale = std::sqrt(std::fabs(m.A * m.D - m.B * m.C));
  for (size_t l = 1; l <= lines.size(); ++l) {
    cairo_new_path(cr);
    AddLinePath(cr, edges, static_cast<uint16_t>(l), m);
    SetColour(cr, cx.Apply(lines[l - 1].Colour));
    cairo_set_line_width(cr, std::max(1.0, lines[l - 1].Width * scale));
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_stroke(cr);
  }
  // Clears the path so nothing is left over for the caller's next drawing.
  cairo_new_path(cr);
}

}  // namespace

void TSwfPlayer::DrawCharacter(void* vcr, uint16_t id, const TSwfMatrix& m, const TSwfCxform& cx,
                               uint16_t ratio, uint8_t buttonState, const TInstance* inst,
                               int depth, bool mask) {
  cairo_t* cr = static_cast<cairo_t*>(vcr);
  if (depth > kMaxDrawDepth) return;
  auto it = movie_.Characters.find(id);
  if (it == movie_.Characters.end()) return;
  const TSwfCharacter& ch = it->second;
  // Bitmaps are looked up under the instance's colour transform.
  auto bitmap = [&](uint16_t bid) -> cairo_surface_t* {
    auto b = movie_.Characters.find(bid);
    if (b == movie_.Characters.end() || b->second.Kind != TSwfCharacter::Bitmap) return nullptr;
    return bitmaps_->Get(bid, *b->second.BitmapData, cx);
  };
  // Bitmap colours are transformed in the cached surface: the fill itself takes none.
  switch (ch.Kind) {
    case TSwfCharacter::Shape: {
      const TSwfShape& s = *ch.ShapeData;
      DrawShapeData(cr, s.Fills, s.Lines, s.Edges, s.WindingRule, m, cx, mask, bitmap);
      break;
    }
    case TSwfCharacter::Morph: {
      const TSwfMorph& mo = *ch.MorphData;
      // The ratio 0..65535 becomes t from 0 to 1. Each fill, gradient stop, line and edge of the
      // start shape moves toward the end entry with the same index, and an edge is curved if
      // either end is.
      const double t = ratio / 65535.0;
      std::vector<TSwfFill> fills = mo.StartFills;
      for (size_t i = 0; i < fills.size(); ++i) {
        const TSwfFill& a = mo.StartFills[i];
        const TSwfFill& b = mo.EndFills[i];
        fills[i].Colour = LerpColour(a.Colour, b.Colour, t);
        fills[i].Matrix = LerpMatrix(a.Matrix, b.Matrix, t);
        fills[i].Focal = a.Focal + (b.Focal - a.Focal) * t;
        for (size_t k = 0; k < fills[i].Stops.size() && k < b.Stops.size(); ++k) {
          fills[i].Stops[k].Ratio = static_cast<uint8_t>(std::lround(a.Stops[k].Ratio + (b.Stops[k].Ratio - a.Stops[k].Ratio) * t));
          fills[i].Stops[k].Colour = LerpColour(a.Stops[k].Colour, b.Stops[k].Colour, t);
        }
      }
      std::vector<TSwfLine> lines = mo.StartLines;
      for (size_t i = 0; i < lines.size(); ++i) {
        lines[i].Width = static_cast<uint16_t>(std::lround(mo.StartLines[i].Width + (mo.EndLines[i].Width - mo.StartLines[i].Width) * t));
        lines[i].Colour = LerpColour(mo.StartLines[i].Colour, mo.EndLines[i].Colour, t);
      }
      std::vector<TSwfEdge> edges = mo.StartEdges;
      for (size_t i = 0; i < edges.size(); ++i) {
        const TSwfEdge& a = mo.StartEdges[i];
        const TSwfEdge& b = mo.EndEdges[i];
        auto lerp = [t](double p, double q) { return p + (q - p) * t; };
        edges[i].X0 = lerp(a.X0, b.X0);
        edges[i].Y0 = lerp(a.Y0, b.Y0);
        edges[i].Cx = lerp(a.Cx, b.Cx);
        edges[i].Cy = lerp(a.Cy, b.Cy);
        edges[i].X1 = lerp(a.X1, b.X1);
        edges[i].Y1 = lerp(a.Y1, b.Y1);
        edges[i].Curve = a.Curve || b.Curve;
      }
      // Morphs are always filled with the even-odd rule.
      DrawShapeData(cr, fills, lines, edges, false, m, cx, mask, bitmap);
      break;
    }
    case TSwfCharacter::Text: {
      const TSwfText& text = *ch.TextData;
      const TSwfMatrix tm = m * text.Matrix;
      for (const TSwfGlyphRun& run : text.Runs) {
        auto f = movie_.Characters.find(run.FontId);
        if (f == movie_.Characters.end() || f->second.Kind != TSwfCharacter::Font) continue;
        const TSwfFont& font = *f->second.FontData;
        // Glyph outlines are scaled by Height / 1024 and placed at the pen. The pen moves by each
        // advance even when the glyph index is outside the font.
        double x = run.X;
        for (const auto& [index, advance] : run.Glyphs) {
          if (index < font.Glyphs.size()) {
            TSwfMatrix g;
            g.A = g.D = run.Height / 1024.0;
            g.Tx = x;
            g.Ty = run.Y;
            std::vector<TSwfFill> fills(1);
            fills[0].Colour = run.Colour;
            DrawShapeData(cr, fills, {}, font.Glyphs[index].Edges, false, tm * g, cx, mask, bitmap);
          }
          x += advance;
        }
      }
      break;
    }
    case TSwfCharacter::Button: {
      // State 2 draws the records carrying bit 4, state 1 those with bit 2, and any other state
      // those with bit 1. Records are drawn in their own depth order, keeping file order for equal
      // depths.
      const uint8_t bit = buttonState == 2 ? 4 : buttonState == 1 ? 2 : 1;
      std::vector<const TSwfButtonRecord*> recs;
      for (const TSwfButtonRecord& r : ch.ButtonData->Records)
        if (r.States & bit) recs.push_back(&r);
      std::stable_sort(recs.begin(), recs.end(),
                       [](auto* a, auto* b) { return a->Depth < b->Depth; });
      for (const TSwfButtonRecord* r : recs)
        DrawCharacter(cr, r->CharacterId, m * r->Matrix, cx * r->Cxform, 0, 0, nullptr, depth + 1, mask);
      break;
    }
    case TSwfCharacter::Sprite: {
      // Only reached inside a button: its first frame, drawn still.
      if (ch.SpriteData->Frames.empty()) break;
      // Each placed character of the first frame is drawn with its own matrix, colour transform
      // and ratio, so a morph shows its stored shape.
      for (const TSwfControl& c : ch.SpriteData->Frames[0].Controls)
        if (c.Kind == TSwfControl::Place && c.HasCharacter)
          DrawCharacter(cr, c.CharacterId, m * c.Matrix, cx * c.Cxform, c.Ratio, 0, nullptr, depth + 1, mask);
      break;
    }
    default:
      break;
  }
  (void)inst;
  (void)kCharMissing;
}

}  // namespace zel
