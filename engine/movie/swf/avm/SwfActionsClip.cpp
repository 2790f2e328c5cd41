// The actions on clips and timelines: frames, targets, addresses, the clip properties by
// number, duplicating, removing and dragging clips, trace, the time and random numbers.

#include "engine/movie/swf/avm/SwfActions.h"

#include <cstdio>
#include <cstring>

namespace zel {

using namespace swfm;

void TSwfMachine::FsCommandOrUrl(TCtx& c, const std::string& url, const std::string& window, uint8_t flags) {
  if (url.size() >= 10 && EqualNoCase(url.substr(0, 10), "fscommand:")) {
    p_.QueueCommand(url.substr(10), window);
  } else {
    // A film never opens a browser or a file.
    p_.LastUrl = url.substr(0, TSwfFilm::kMaxString);
    // A page for a window (not a film or variables loaded into a clip) is told to the host.
    if (p_.OnNavigate && !(flags & 0xC0) && !(window.size() >= 6 && EqualNoCase(window.substr(0, 6), "_level")))
      Navigate(c.Target ? c.Target : c.Origin, url, window, flags & 3);
  }
}

// A scene's bias counts from the label's frame too.
bool TSwfMachine::GotoLabel(TSwfClip* t, const std::string& label, int32_t bias) {
  if (!t) return false;
  for (size_t f = 0; f < t->Timeline->Frames.size(); ++f)
    if (EqualNoCase(t->Timeline->Frames[f].Label, label)) {
      p_.GotoClipFrame(*t, static_cast<int32_t>(f) + bias);
      return true;
    }
  return false;
}

void TSwfMachine::SetTarget(TCtx& c, const std::string& name, uint8_t version) {
  // A target not found leaves none: its properties read undefined, while names are still
  // looked up in the timeline the actions are on. From Flash 7 on the root stands in for it
  // (its timeline actions and names), though "" still names no clip.
  TSwfClip* t = name.empty() ? c.Origin : PathClip(c, c.Origin, name);
  c.TargetLost = !t && !name.empty();
  if (c.TargetLost && version >= 7) t = p_.Root().get();
  c.Target = t;
  c.Keep = p_.SharedOf(t);
  TSwfClip* const names = t ? t : c.Origin;
  if (!c.Function && !c.Scope.empty() && names) c.Scope[0] = ClipObject(*names);
}

// Next and previous frame, play, stop, quality and stopping the sounds.
TSwfMachine::TFlow TSwfMachine::ActPlayback(TCtx& c, TStep& step) {
  TSwfClip* const t = step.T;
  switch (step.Op) {
    case 0x04:
      if (t) p_.GotoClipFrame(*t, t->Frame + 1), t->Playing = false;
      break;
    case 0x05:
      if (t && t->Frame > 0) p_.GotoClipFrame(*t, t->Frame - 1), t->Playing = false;
      break;
    case 0x06:
      if (t) t->Playing = true;
      break;
    case 0x07:
      if (t) t->Playing = false;
      break;
    case 0x08:
      // High quality off (to low) or on (to high): medium counts as off, best as on.
      p_.SetQuality(p_.Quality() >= 2 ? 0 : 2);
      break;
    case 0x09:
      p_.Sound().StopAll();
      break;
    default:
      break;
  }
  return kNext;
}

TSwfMachine::TFlow TSwfMachine::ActGotoFrame(TCtx& c, TStep& step) {
  TSwfClip* const t = step.T;
  const size_t len = step.Len;
  const uint8_t* const arg = step.Arg;
  if (len >= 2 && t) {
    p_.GotoClipFrame(*t, arg[0] | (arg[1] << 8));
    t->Playing = false;
  }
  return kNext;
}

TSwfMachine::TFlow TSwfMachine::ActGetUrl(TCtx& c, TStep& step) {
  size_t at = 0;
  const std::string url = step.ArgString(at);
  const std::string window = step.ArgString(at);
  if (!UrlLoad(c.Target ? c.Target : c.Origin, url, Str(window), 0)) FsCommandOrUrl(c, url, window);
  return kNext;
}

TSwfMachine::TFlow TSwfMachine::ActWaitForFrame(TCtx& c, TStep& step) {
  const size_t len = step.Len;
  const uint8_t* const arg = step.Arg;
  size_t& next = step.Next;
  const size_t to = step.To;
  const uint8_t op = step.Op;
  const std::vector<uint8_t>& code = step.Code;
  // Every frame of the film is loaded, and so is any frame up to Flash's last
  // (16000): past it the given number of actions is skipped.
  double frame = 0;
  size_t skip = 0;
  if (op == 0x8A) {
    frame = static_cast<double>(step.U16(0));
    skip = len >= 3 ? arg[2] : 0;
  } else {
    // An object names its frame by its text.
    TSwfValue v = Pop(c);
    if (v.T == TSwfValue::Object) v = Str(ToString(v));
    frame = v.T == TSwfValue::String ? 0 : ToNumber(v) - 1;
    skip = len >= 1 ? arg[0] : 0;
  }
  if (!(frame > 16000)) return kNext;
  for (size_t i = 0; i < skip && next < to && code[next] != 0; ++i)
    next += code[next] >= 0x80 && next + 3 <= to
                ? 3 + static_cast<size_t>(code[next + 1] | (code[next + 2] << 8))
                : 1;
  next = std::min(next, to);
  return kNext;
}

TSwfMachine::TFlow TSwfMachine::ActSetTarget(TCtx& c, TStep& step) {
  switch (step.Op) {
    case 0x8B: {
      size_t at = 0;
      SetTarget(c, step.ArgString(at), step.Version);
      break;
    }
    case 0x20:
      SetTarget(c, ToString(Pop(c)), step.Version);
      break;
    default:
      break;
  }
  return kNext;
}

TSwfMachine::TFlow TSwfMachine::ActGotoLabel(TCtx& c, TStep& step) {
  TSwfClip* const t = step.T;
  size_t at = 0;
  if (GotoLabel(t, step.ArgString(at)) && t) t->Playing = false;
  return kNext;
}

TSwfMachine::TFlow TSwfMachine::ActGotoFrame2(TCtx& c, TStep& step) {
  TSwfClip* const t = step.T;
  const size_t len = step.Len;
  const uint8_t* const arg = step.Arg;
  TSwfValue frame = Pop(c);
  // An object names its frame by its text.
  if (frame.T == TSwfValue::Object && frame.O && frame.O->Kind != TSwfObject::Clip) frame = Str(ToString(frame));
  // So do undefined, null and the booleans: a frame may be labelled "false".
  if (frame.T == TSwfValue::Undefined || frame.T == TSwfValue::Null || frame.T == TSwfValue::Boolean)
    frame = Str(ToString(frame));
  const bool play = len >= 1 && (arg[0] & 1);
  const int32_t bias = (len >= 3 && (arg[0] & 2)) ? static_cast<int32_t>(step.U16(1)) : 0;
  if (!t) return kNext;
  if (frame.T == TSwfValue::String) {
    std::string var;
    TSwfClip* target = p_.ResolvePathVar(t, frame.S, var);
    if (target) {
      bool done = GotoLabel(target, var, bias);
      if (!done) {
        char* end = nullptr;
        const long n = std::strtol(var.c_str(), &end, 10);
        if (end && *end == 0 && !var.empty()) {
          p_.GotoClipFrame(*target, static_cast<int32_t>(std::clamp<long>(n, 0, 65536)) - 1 + bias);
          done = true;
        }
      }
      if (done) target->Playing = play;
    }
  } else {
    // As the clips' goto methods take it: below the first frame is no frame.
    // A number with a fraction names no frame.
    const double n = ToNumber(frame);
    const int32_t at = std::isfinite(n) && (frame.T != TSwfValue::Number || n == std::floor(n))
                           ? ToInt32(Num(n - 1)) : -1;
    if (at >= 0) {
      p_.GotoClipFrame(*t, static_cast<int32_t>(std::min<int64_t>(int64_t{at} + bias, 65535)));
      t->Playing = play;
    }
  }
  return kNext;
}

TSwfMachine::TFlow TSwfMachine::ActCallFrame(TCtx& c, TStep& step) {
  TSwfClip* const t = step.T;
  // call a frame's actions
  const TSwfValue where = Pop(c);
  std::string var;
  TSwfClip* target = p_.ResolvePathVar(t, ToString(where), var);
  if (!target) return kNext;
  for (size_t f = 0; f < target->Timeline->Frames.size(); ++f) {
    const bool match = EqualNoCase(target->Timeline->Frames[f].Label, var) ||
                       (!var.empty() && std::to_string(f + 1) == var);
    if (!match) continue;
    // The frame's actions run there and then, as a function would, and nest no deeper than
    // calls may: a frame that calls itself stops there.
    if (NestTooDeep()) return kNext;
    TSwfFilm::TClipPtr keep = p_.SharedOf(target);
    ++depth_;
    for (const TSwfControl& ctl : target->Timeline->Frames[f].Controls)
      if (ctl.Kind == TSwfControl::Actions && !ctl.InitActions && keep && p_.Working())
        p_.RunActions(*keep, ctl.Data);
    --depth_;
    break;
  }
  // A script whose own clip was removed stops at the call.
  if (Removed(c.Origin)) return kAbort;
  return kNext;
}

TSwfMachine::TFlow TSwfMachine::ActGetUrl2(TCtx& c, TStep& step) {
  const size_t len = step.Len;
  const uint8_t* const arg = step.Arg;
  // The target is read before the address; a clip stays one.
  const TSwfValue given = Pop(c);
  const TSwfValue window = ClipOf(given) ? given : Str(ToString(given));
  const std::string url = ToString(Pop(c));
  if (!UrlLoad(c.Target ? c.Target : c.Origin, url, window, len ? arg[0] : 0))
    FsCommandOrUrl(c, url, ToString(window), len >= 1 ? arg[0] : 0);
  return kNext;
}

TSwfMachine::TFlow TSwfMachine::ActGetProperty(TCtx& c, TStep& step) {
  TSwfClip* const t = step.T;
  const double index = ToNumber(Pop(c));
  const TSwfValue path = Pop(c);
  TSwfClip* target = ClipOf(path);
  if (!target) {
    const std::string ps = ToString(path);
    target = ps.empty() ? (c.TargetLost ? nullptr : t) : PathClip(c, t ? t : c.Origin, ps);
  }
  Push(std::isfinite(index) && ClampInt(index) >= 0 ? p_.GetProperty(target, ClampInt(index)) : TSwfValue{});
  return kNext;
}

TSwfMachine::TFlow TSwfMachine::ActSetProperty(TCtx& c, TStep& step) {
  TSwfClip* const t = step.T;
  TSwfValue value = Pop(c);
  const double index = ToNumber(Pop(c));
  const TSwfValue path = Pop(c);
  TSwfClip* target = ClipOf(path);
  if (!target) {
    const std::string ps = ToString(path);
    target = ps.empty() ? (c.TargetLost ? nullptr : t) : PathClip(c, t ? t : c.Origin, ps);
  }
  // The value is read as the property takes it, whether or not the clip is there: text
  // for the name and quality, nothing for what is read only as text, else a number.
  const int32_t which = std::isfinite(index) ? ClampInt(index) : -1;
  // Held: the value's conversion may remove the clip.
  const auto keep = p_.SharedOf(target);
  if (which == 13 || which == 19)
    value = Str(ToString(value));
  else if (which >= 0 && which != 11 && which != 14 && which != 15)
    value = Num(ToNumber(value));
  if (which >= 0) p_.SetProperty(target, which, value);
  return kNext;
}

TSwfMachine::TFlow TSwfMachine::ActDuplicateClip(TCtx& c, TStep& step) {
  TSwfClip* const t = step.T;
  // duplicateMovieClip(target, name, depth)
  const double depth = ToNumber(Pop(c));
  const std::string name = ToString(Pop(c));
  const TSwfValue source = Pop(c);
  if (TSwfField* field = FieldOf(source)) {
    if (std::isfinite(depth)) p_.DuplicateField(*field, name, ClampInt(depth));
    return kNext;
  }
  TSwfClip* s = ClipOf(source);
  if (!s) s = p_.ResolveTarget(t ? t : c.Origin, ToString(source));
  // The action counts depths on the display list's scale, from 0.
  TSwfClip* made = s && std::isfinite(depth)
                       ? p_.DuplicateClip(*s, name, ClampInt(depth - kScriptDepths)) : nullptr;
  if (made) p_.QueueLoad(*made);
  return kNext;
}

TSwfMachine::TFlow TSwfMachine::ActRemoveClip(TCtx& c, TStep& step) {
  TSwfClip* const t = step.T;
  const TSwfValue what = Pop(c);
  TSwfClip* s = ClipOf(what);
  if (!s) s = p_.ResolveTarget(t ? t : c.Origin, ToString(what));
  if (s) p_.RemoveClip(*s);
  return kNext;
}

TSwfMachine::TFlow TSwfMachine::ActStartDrag(TCtx& c, TStep& step) {
  TSwfClip* const t = step.T;
  // The target is read first, then the flags as numbers: only a constraint of exactly
  // 1 takes the rectangle from the stack.
  const TSwfValue what = Pop(c);
  TSwfClip* s = ClipOf(what);
  const std::string path = s ? std::string() : ToString(what);
  const double lockNumber = ToNumber(Pop(c));
  const bool lock = lockNumber != 0 && !std::isnan(lockNumber);
  const bool constrain = ToNumber(Pop(c)) == 1;
  double l = 0, tp = 0, r = 0, b = 0;
  if (constrain) {
    b = ToNumber(Pop(c));
    r = ToNumber(Pop(c));
    tp = ToNumber(Pop(c));
    l = ToNumber(Pop(c));
  }
  if (!s) s = p_.ResolveTarget(t ? t : c.Origin, path);
  if (s) p_.StartDrag(*s, lock, constrain, l, tp, r, b);
  return kNext;
}

TSwfMachine::TFlow TSwfMachine::ActStopDrag(TCtx& c, TStep& step) {
  p_.StopDrag();
  return kNext;
}

TSwfMachine::TFlow TSwfMachine::ActTrace(TCtx& c, TStep& step) {
  // trace: into the engine's debug output only
  // Films of every version trace undefined by its name, though it joins text as "" before 7.
  const TSwfValue v = Pop(c);
  const std::string text = v.T == TSwfValue::Undefined ? "undefined" : ToString(v);
  p_.Trace(text);
  return kNext;
}

TSwfMachine::TFlow TSwfMachine::ActGetTime(TCtx& c, TStep& step) {
  Push(Num(static_cast<double>(p_.Time())));
  return kNext;
}

TSwfMachine::TFlow TSwfMachine::ActRandom(TCtx& c, TStep& step) {
  const double n = ToNumber(Pop(c));
  Push(Num(n >= 1 && std::isfinite(n)
               ? static_cast<double>(std::rand() % static_cast<int64_t>(std::min(n, 2147483647.0)))
               : 0));
  return kNext;
}

}  // namespace zel
