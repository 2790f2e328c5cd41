#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/movie/swf/avm/SwfMachineShared.h"
#include "engine/movie/swf/avm/SwfUnits.h"
#include "engine/movie/swf/film/SwfFilm.h"
#include "engine/movie/swf/film/SwfPath.h"

namespace zel {

namespace {

std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

bool EqualNoCase(const std::string& a, const std::string& b) { return Lower(a) == Lower(b); }

}  // namespace

// ---- Values

TSwfFilm::TValue TSwfFilm::Num(double n) {
  TValue v;
  v.T = TValue::Number;
  v.N = n;
  return v;
}

TSwfFilm::TValue TSwfFilm::Str(std::string s) {
  TValue v;
  v.T = TValue::String;
  if (s.size() > kMaxString) s.resize(kMaxString);
  v.S = std::move(s);
  return v;
}

TSwfFilm::TValue TSwfFilm::Bool(bool b) const {
  // Flash 4 films compare to numbers.
  if (Version() < 5) return Num(b ? 1 : 0);
  TValue v;
  v.T = TValue::Boolean;
  v.N = b ? 1 : 0;
  return v;
}

double TSwfFilm::ToNumber(const TValue& v) const { return vm_->ToNumber(v); }

std::string TSwfFilm::ToString(const TValue& v) const { return vm_->ToString(v); }

// ---- Paths and variables

TSwfKey TSwfFilm::Key(const std::string& name) const {
  TSwfKey::Folding = Version() < 7;
  return TSwfKey::Folding ? TSwfKey(Lower(name), name) : TSwfKey(name, name);
}

// A part of a path from a clip: the names Flash gives every clip, then a child of that name.
// Those names are in any case before Flash 7.
TSwfFilm::TClip* TSwfFilm::PathStep(TClip* clip, std::string_view part, bool first) {
  const bool fold = Version() < 7;
  auto is = [&](const char* special) {
    return fold ? EqualNoCase(std::string(part), special) : part == special;
  };
  if (is("_parent")) {
    clip = clip->Parent;
    return clip && IsStates(*clip) ? clip->Parent : clip;
  }
  if (is("_root")) return RootOf(clip);
  if (is("this")) return clip;
  if (part.size() > 6 && (fold ? EqualNoCase(std::string(part.substr(0, 6)), "_level") : part.substr(0, 6) == "_level")) {
    // A level is named only where a path starts.
    if (first && part.size() < 12 && part.find_first_not_of("0123456789", 6) == std::string_view::npos &&
        (part.size() == 7 || part[6] != '0'))
      return LevelClip(std::stoi(std::string(part.substr(6))), false);
    return nullptr;
  }
  const std::string name(part);
  for (auto& [depth, inst] : clip->DisplayList) {
    if (!EqualNoCase(inst.Name, name)) continue;
    if (inst.Clip) return inst.Clip.get();
    // A named shape's name leads to the clip holding it.
    if (!inst.Field && PlainCharacter(inst.CharacterId)) return clip;
  }
  return nullptr;
}

TSwfFilm::TClip* TSwfFilm::ResolveTarget(TClip* from, const std::string& path) {
  if (!from) return nullptr;
  TClip* clip = from;
  bool first = true;
  const bool ok = SwfWalkPath(path, [&](TSwfPathPart kind, std::string_view part) {
    if (kind == TSwfPathPart::Root) {
      clip = RootOf(from);
    } else if (kind == TSwfPathPart::Parent) {
      clip = clip->Parent;
      if (clip && IsStates(*clip)) clip = clip->Parent;
    } else {
      clip = PathStep(clip, part, first);
    }
    first = false;
    return clip != nullptr;
  });
  return ok ? clip : nullptr;
}

bool TSwfFilm::PlainCharacter(uint16_t id) const {
  auto ch = movie_.Characters.find(id);
  if (ch == movie_.Characters.end()) return false;
  const auto kind = ch->second.Kind;
  return kind == TSwfCharacter::Shape || kind == TSwfCharacter::Morph || kind == TSwfCharacter::Text ||
         kind == TSwfCharacter::Bitmap;
}

TSwfFilm::TClip* TSwfFilm::ResolvePathVar(TClip* from, const std::string& full,
                                               std::string& var) {
  std::string_view path, name;
  if (!SwfSplitPathVar(full, path, name)) {
    var = full;
    return from;
  }
  var = std::string(name);
  return ResolveTarget(from, std::string(path));
}

TSwfFilm::TValue TSwfFilm::GetVar(TClip* from, const std::string& name) {
  std::string var;
  TClip* clip = ResolvePathVar(from, name, var);
  if (!clip) return TValue{};
  auto it = clip->Variables.find(Key(var));
  if (it != clip->Variables.end()) return it->second;
  return TValue{};
}

void TSwfFilm::SetVar(TClip* from, const std::string& name, const TValue& value) {
  std::string var;
  TClip* clip = ResolvePathVar(from, name, var);
  if (!clip || var.empty()) return;
  const TSwfKey key = Key(var);
  if (clip->Variables.size() >= kMaxVariables && !clip->Variables.count(key)) return;
  TValue v = value;
  if (v.S.size() > kMaxString) v.S = v.S.substr(0, kMaxString);
  clip->Variables[key] = std::move(v);
}

void TSwfFilm::SetVariable(const std::string& name, const std::string& value) {
  if (!loaded_ || name.empty()) return;
  vm_->Write(*root_, name, Str(value));
}

std::string TSwfFilm::GetVariable(const std::string& name) {
  if (!loaded_ || name.empty()) return "";
  const TValue v = vm_->Read(*root_, name);
  if (v.T == TValue::Undefined) return "";
  std::string s = ToString(v);
  if (s.size() > kMaxString) s.resize(kMaxString);
  if (FilmVersion() < 6) return s;
  // The host reads a film of version 6 or later as UTF-8: no half a character or lone surrogate
  // half leaves it.
  SwfDropBrokenTail(s);
  return SwfValidUtf8(s);
}

std::string TSwfFilm::ClipVariable(TSwfClip& clip, const std::string& name) {
  if (!loaded_ || name.empty()) return "";
  const TValue v = vm_->Read(clip, name);
  return v.T == TValue::Undefined ? std::string() : ToString(v);
}

void TSwfFilm::SetClipVariable(TSwfClip& clip, const std::string& name, const std::string& value) {
  if (!loaded_ || name.empty()) return;
  vm_->Write(clip, name, Str(value));
}

std::string TSwfFilm::DotPath(const TClip* clip) const {
  std::string path;
  while (clip && clip != root_.get() && (clip->Parent || !clip->GonePath.empty())) {
    // A clip off the list keeps the path it had there.
    if (!clip->Owner && !clip->GonePath.empty()) return clip->GonePath + path;
    path = "." + (clip->Owner ? clip->Owner->Name : std::string()) + path;
    clip = clip->Parent;
  }
  return "_level" + std::to_string(std::max(0, LevelOf(clip))) + path;
}

std::string TSwfFilm::TargetPath(const TClip* clip) const {
  std::string path;
  while (clip && clip != root_.get() && (clip->Parent || !clip->GonePath.empty())) {
    if (!clip->Owner && clip->GonePath.size() > 7) {
      std::string gone = clip->GonePath.substr(7);
      std::replace(gone.begin(), gone.end(), '.', '/');
      path = gone + path;
      break;
    }
    path = "/" + (clip->Owner ? clip->Owner->Name : std::string()) + path;
    clip = clip->Parent;
  }
  // Clips of other levels are named from their level.
  if (const int32_t level = LevelOf(clip); level > 0) return "_level" + std::to_string(level) + path;
  return path.empty() ? "/" : path;
}

namespace {

void CacheScale(TSwfInstance& o) {
  if (o.HasScale) return;
  const TSwfMatrix& m = o.Matrix;
  o.XScale = std::hypot(m.A, m.B);
  o.YScale = std::hypot(m.C, m.D);
  const double rx = std::atan2(m.B, m.A), ry = std::atan2(-m.C, m.D);
  o.Rotation = rx * 180 / M_PI;
  o.Skew = ry - rx;
  o.HasScale = true;
}

// The cosine and sine of a turn in degrees: the quarter turns are exact, so a clip turned by
// 90 has no stray shear or size.
void TurnOf(double degrees, double& c, double& s) {
  double r = std::fmod(degrees, 360.0);
  if (r < 0) r += 360;
  if (r == 0 || r == 90 || r == 180 || r == 270) {
    c = r == 0 ? 1 : r == 180 ? -1 : 0;
    s = r == 90 ? 1 : r == 270 ? -1 : 0;
    return;
  }
  c = std::cos(degrees * M_PI / 180);
  s = std::sin(degrees * M_PI / 180);
}

void ApplyScale(TSwfInstance& o) {
  // Scales and a turn that are no finite numbers read back as set; the matrix keeps to what
  // can be drawn.
  if (!std::isfinite(o.Rotation)) return;
  const double xs = std::clamp(o.XScale, -1e4, 1e4), ys = std::clamp(o.YScale, -1e4, 1e4);
  double cx, sx, cy, sy;
  TurnOf(o.Rotation, cx, sx);
  if (o.Skew == 0) {
    cy = cx, sy = sx;
  } else {
    const double ry = o.Rotation * M_PI / 180 + o.Skew;
    cy = std::cos(ry), sy = std::sin(ry);
  }
  o.Matrix.A = xs * cx;
  o.Matrix.B = xs * sx;
  o.Matrix.C = -ys * sy;
  o.Matrix.D = ys * cy;
}

// A number as Flash's twips and colour factors take it: cut to a 32-bit integer, what does not
// fit (infinities too) becoming the lowest one.
int32_t CutInt32(double n) {
  return n > -2147483649.0 && n < 2147483648.0 ? static_cast<int32_t>(n) : INT32_MIN;
}

constexpr const char* kQualities[] = {"LOW", "MEDIUM", "HIGH", "BEST"};

// A finite number cut to a 32-bit integer as a processor wraps it.
int32_t WrapInt32(double n) {
  const double m = std::fmod(std::trunc(n), 4294967296.0);
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<int64_t>(m < 0 ? m + 4294967296.0 : m)));
}

}  // namespace

TSwfFilm::TValue TSwfFilm::GetProperty(TClip* clip, int index) {
  if (!clip || !clip->Owner) return TValue{};
  const TInstance& o = *clip->Owner;
  switch (index) {
    case 0: return Num(o.Matrix.Tx / 20.0);
    case 1: return Num(o.Matrix.Ty / 20.0);
    case 2: case 3: case 10: {
      TInstance& own = *clip->Owner;
      CacheScale(own);
      return Num(index == 2 ? own.XScale * 100 : index == 3 ? own.YScale * 100 : own.Rotation);
    }
    case 4: return Num(clip->Frame + 1);
    case 5: case 12: return Num(static_cast<double>(clip->Timeline->Frames.size()));
    case 6: return Num(o.Cxform.Mult[3] * 100.0 / 256);
    case 7: return Bool(o.Visible);
    case 8: case 9: {
      TSwfRect r;
      if (!LocalBounds(*clip, r)) return Num(0);
      // The content's box in the parent's space.
      double xs[4], ys[4];
      o.Matrix.Apply(r.XMin, r.YMin, xs[0], ys[0]);
      o.Matrix.Apply(r.XMax, r.YMin, xs[1], ys[1]);
      o.Matrix.Apply(r.XMin, r.YMax, xs[2], ys[2]);
      o.Matrix.Apply(r.XMax, r.YMax, xs[3], ys[3]);
      const double* v = index == 8 ? xs : ys;
      return Num((*std::max_element(v, v + 4) - *std::min_element(v, v + 4)) / 20.0);
    }
    case 11: return Str(TargetPath(clip));
    case 13: return Str(o.Name);
    case 14: return Str(clip->DropTarget);
    case 15: return Str(UrlOf(*clip));
    case 16: return Num(quality_ <= 1 ? 0 : quality_ - 1);
    case 17:
      // The root's is the film's own; a clip's is null until set, the film's then holding.
      if (clip == root_.get()) return Version() >= 6 ? Bool(focusRect_) : Num(focusRect_ ? 1 : 0);
      return clip->FocusRect < 0 ? TValue{TValue::Null} : Bool(clip->FocusRect != 0);
    case 18: return Num(soundBufTime_);
    case 19: return Str(kQualities[quality_]);
    case 20: case 21: {
      TSwfMatrix inv;
      if (!(view_ * StageMatrix(*clip)).Invert(inv)) return Num(0);
      double x, y;
      inv.Apply(mouseX_, mouseY_, x, y);
      return Num(std::round((index == 20 ? x : y) / 20));
    }
    default: return Num(0);
  }
}

void TSwfFilm::SetProperty(TClip* clip, int index, const TValue& value) {
  if (clip && index == 17) {
    const bool none = value.T == TValue::Null || value.T == TValue::Undefined;
    if (clip == root_.get()) focusRect_ = none || ToNumber(value) != 0 || value.T == TValue::Object;
    else clip->FocusRect = none ? -1 : vm_->ToBoolean(value) ? 1 : 0;
    return;
  }
  if (clip && index == 19) {
    // A quality's name in any case; anything else leaves it.
    const std::string q = ToString(value);
    for (int i = 0; i < 4; ++i)
      if (EqualNoCase(q, kQualities[i])) quality_ = i;
    return;
  }
  if (!clip || !clip->Owner) return;
  // A value that is no number leaves the property as it was: undefined and null too, which
  // films before 7 would read as 0.
  if (index != 13 && (value.T == TValue::Undefined || value.T == TValue::Null)) return;
  // Converted before the clip's place is taken: a valueOf may remove the clip.
  const double n = ToNumber(value);
  const std::string name = index == 13 ? ToString(value) : std::string();
  if (!clip->Owner) return;
  TInstance& o = *clip->Owner;
  // Not a number leaves a property as it was; an infinity is taken by the position, the
  // scales, the alpha and the turn (which then reads back as no number).
  if (std::isnan(n) && index != 13) return;
  if (std::isinf(n) && index != 0 && index != 1 && index != 2 && index != 3 && index != 6 && index != 10) return;
  // A script placing or transforming a clip takes it from the timeline.
  if (index <= 3 || index == 6 || index == 8 || index == 9 || index == 10) o.Scripted = true;
  switch (index) {
    // A position is kept in whole twips.
    case 0: o.Matrix.Tx = CutInt32(n * 20); break;
    case 1: o.Matrix.Ty = CutInt32(n * 20); break;
    case 2: case 3:
      CacheScale(o);
      (index == 2 ? o.XScale : o.YScale) = n / 100;
      ApplyScale(o);
      break;
    // Kept as a signed 8.8 factor: the cut integer's low 16 bits.
    case 6: o.Cxform.Mult[3] = static_cast<int16_t>(static_cast<uint32_t>(CutInt32(n * 256 / 100)) & 0xFFFF); break;
    case 8: case 9: {
      // The width goes with _xscale and the height with _yscale whatever the turn: the side set
      // takes its scale from the box the unscaled content fills, turned as the clip is; the
      // other side keeps the size it shows now. Both scales come out as sizes, never mirrored;
      // a side of no size keeps its scale, but an empty clip's are 0.
      TSwfRect r;
      const bool any = LocalBounds(*clip, r);
      const double other = ToNumber(GetProperty(clip, index == 8 ? 9 : 8));
      CacheScale(o);
      const double turn = o.Rotation * M_PI / 180, c = std::fabs(std::cos(turn)), s = std::fabs(std::sin(turn));
      const double w = any ? (r.XMax - r.XMin) / 20.0 : 0, h = any ? (r.YMax - r.YMin) / 20.0 : 0;
      const double boxW = w * c + h * s, boxH = w * s + h * c;
      const double width = index == 8 ? n : other, height = index == 8 ? other : n;
      if (boxW > 0 || !any) o.XScale = boxW > 0 ? std::clamp(std::fabs(width / boxW), 0.0, 1e4) : 0;
      if (boxH > 0 || !any) o.YScale = boxH > 0 ? std::clamp(std::fabs(height / boxH), 0.0, 1e4) : 0;
      ApplyScale(o);
      break;
    }
    case 7: {
      // Only a holder of the focus that goes from shown to hidden loses it.
      const bool was = o.Visible;
      o.Visible = n != 0;
      if (was) vm_->DropHiddenFocus();
      break;
    }
    case 10: {
      CacheScale(o);
      // Read back within -180..180; an infinity turns to no number.
      double r = std::fmod(n, 360.0);
      if (r > 180) r -= 360;
      if (r < -180) r += 360;
      o.Rotation = r;
      ApplyScale(o);
      break;
    }
    case 13: o.Name = name; break;
    // Whole seconds, cut as a 32-bit integer.
    case 18: soundBufTime_ = WrapInt32(n); break;
    case 16: {
      // 0 is low; above 1 best; any other number high.
      const int32_t h = WrapInt32(n);
      quality_ = h == 0 ? 0 : h > 1 ? 3 : 2;
      break;
    }
    default: break;
  }
}

// ---- Actions

void TSwfFilm::RunActions(TClip& clip, const std::vector<uint8_t>& code) {
  ++changes_;
  const TSwfMovie* was = running_;
  running_ = &FilmOf(clip);
  vm_->Run(clip, code);
  running_ = was;
}

}  // namespace zel

// ---- Paths through clips and objects

namespace zel {

namespace {

// A name Flash gives every clip; in any case before Flash 7.
bool SpecialPart(std::string_view part, const char* special, bool fold) {
  if (part.size() != std::strlen(special)) return false;
  for (size_t i = 0; i < part.size(); ++i) {
    char ch = part[i];
    if (fold && ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    if (ch != special[i]) return false;
  }
  return true;
}

bool LevelPart(std::string_view part, bool fold) {
  return part.size() > 6 && SpecialPart(part.substr(0, 6), "_level", fold);
}

}  // namespace

TSwfValue TSwfMachine::PathTarget(TCtx& c, const std::string& path) {
  const bool fold = Version() < 7;
  TSwfValue v = c.Target ? Obj(ClipObject(*c.Target)) : TSwfValue{};
  bool first = true;
  size_t parts = 0;
  const bool ok = SwfWalkPath(path, [&](TSwfPathPart kind, std::string_view part) {
    // A long path is paid for part by part (a short one is read even once the film stopped).
    if (++parts > 64 && !Work(1, part.size())) return false;
    // What a part is looked in must be an object; the last may be any value.
    if (!first && v.T != TSwfValue::Object) return false;
    if (kind == TSwfPathPart::Root) {
      TSwfClip* const from = c.Target ? c.Target : c.Origin;
      if (!from) return false;
      v = Obj(ClipObject(*p_.RootOf(from)));
    } else if (kind == TSwfPathPart::Parent) {
      TSwfClip* clip = ClipOf(v);
      if (!clip) return false;
      v = ParentValue(*clip);
    } else {
      const std::string name(part);
      TSwfClip* clip = ClipOf(v);
      if (first) {
        // The first part is a name as a script reads it: the clip's own names, then the
        // scope chain (variables, the clips the timeline holds, the globals).
        const bool special = SpecialPart(part, "this", fold) || SpecialPart(part, "_root", fold) ||
                             SpecialPart(part, "_parent", fold) || SpecialPart(part, "_global", fold) ||
                             LevelPart(part, fold);
        if (!special || !SpecialName(c, name, v)) {
          TSwfObject* holder = nullptr;
          v = LookUp(c, name, holder);
        }
      } else if (clip && SpecialPart(part, "this", fold)) {
      } else if (clip && LevelPart(part, fold)) {
        // A level is named only where a path starts.
        return false;
      } else {
        // A clip's children, variables and properties; an object's members (an object has no
        // _root of its own). A level is named only where a path starts.
        v = Get(v, name);
      }
    }
    first = false;
    return v.T != TSwfValue::Undefined && v.T != TSwfValue::Null;
  });
  return ok ? v : TSwfValue{};
}

TSwfValue TSwfMachine::PathHolder(TCtx& c, const std::string& name, std::string& var) {
  std::string_view path, member;
  if (!SwfSplitPathVar(name, path, member)) {
    // A slash path without a variable: the name as written, on the target.
    var = name;
    return c.Target ? Obj(ClipObject(*c.Target)) : TSwfValue{};
  }
  var = std::string(member);
  return PathTarget(c, std::string(path));
}

TSwfValue TSwfMachine::PathValue(TCtx& c, const std::string& name) {
  std::string_view path, member;
  if (!SwfSplitPathVar(name, path, member)) {
    // A slash path names a clip; what names none is a variable's name as written.
    const TSwfValue v = PathTarget(c, name);
    if (ClipOf(v)) return v;
    TSwfObject* holder = nullptr;
    return LookUp(c, name, holder);
  }
  // "a:" names no variable.
  if (member.empty()) return TSwfValue{};
  const TSwfValue holder = PathTarget(c, std::string(path));
  if (holder.T == TSwfValue::Undefined || holder.T == TSwfValue::Null) return TSwfValue{};
  // A level is named by a part of the path, never by its variable.
  if (ClipOf(holder) && LevelPart(member, Version() < 7)) return TSwfValue{};
  return Get(holder, std::string(member));
}

TSwfClip* TSwfMachine::PathClip(TCtx& c, TSwfClip* from, const std::string& path) {
  if (!from) return nullptr;
  TSwfClip* const was = c.Target;
  c.Target = from;
  const TSwfValue v = PathTarget(c, path);
  c.Target = was;
  return ClipOf(v);
}

bool TSwfMachine::SetPathVariable(TCtx& c, const std::string& name, const TSwfValue& value) {
  std::string_view path, member;
  if (!SwfSplitPathVar(name, path, member)) return false;
  if (member.empty()) return true;
  const TSwfValue holder = PathTarget(c, std::string(path));
  if (holder.T != TSwfValue::Undefined && holder.T != TSwfValue::Null) Set(holder, std::string(member), value);
  return true;
}

}  // namespace zel
