// The built-ins of movie clips, Key, Mouse and Stage.

#include "engine/movie/swf/avm/SwfMachineShared.h"

namespace zel {

using namespace swfm;

bool TSwfMachine::BindClass(TSwfClip& clip) {
  if (classes_.empty() || !clip.Owner || !clip.Owner->CharacterId) return false;
  for (auto& [name, ctor] : classes_) {
    const TSwfMovie& film = p_.FilmOf(clip);
    auto it = film.Exports.find(name);
    if (it == film.Exports.end() || it->second != clip.Owner->CharacterId) continue;
    TSwfObject* o = ClipObject(clip);
    const TSwfValue proto = Get(Obj(ctor), "prototype");
    if (proto.T == TSwfValue::Object && proto.O) o->Proto = proto.O;
    return true;
  }
  return false;
}

void TSwfMachine::ConstructClip(TSwfClip& clip) {
  if (!clip.Owner) return;
  for (auto& [name, ctor] : classes_) {
    const TSwfMovie& film = p_.FilmOf(clip);
    auto it = film.Exports.find(name);
    if (it == film.Exports.end() || it->second != clip.Owner->CharacterId) continue;
    std::vector<TSwfValue> args;
    thrown_ = false;
    TScript script(*this, ctor->Code.get(), ctor->Start);
    if (script.Runs) {
      const TSwfValue r = Call(Obj(ctor), Obj(ClipObject(clip)), args, nullptr, &clip);
      if (thrown_) Uncaught(r);
    }
    thrown_ = false;
    return;
  }
}

TSwfValue TSwfMachine::ClipNative(int id, TNative& c) {
  switch (id) {
    case kClipPlay: if (c.Clip) c.Clip->Playing = true; return TSwfValue{};
    case kClipStop: if (c.Clip) c.Clip->Playing = false; return TSwfValue{};
    case kClipGotoAndPlay:
    case kClipGotoAndStop:
      if (c.Clip) {
        const int32_t f = c.FrameOf(c.Clip, c.Arg(0));
        if (f >= 0 && !c.ClipGone()) {
          p_.GotoClipFrame(*c.Clip, f);
          c.Clip->Playing = id == kClipGotoAndPlay;
        }
      }
      return TSwfValue{};
    case kClipNextFrame:
      if (c.Clip) p_.GotoClipFrame(*c.Clip, c.Clip->Frame + 1), c.Clip->Playing = false;
      return TSwfValue{};
    case kClipPrevFrame:
      if (c.Clip && c.Clip->Frame > 0) p_.GotoClipFrame(*c.Clip, c.Clip->Frame - 1), c.Clip->Playing = false;
      return TSwfValue{};
    case kClipGetDepth:
      return c.Clip && c.Clip->Owner ? Num(static_cast<double>(c.Clip->Owner->Depth) - kScriptDepths) : TSwfValue{};
    case kClipRemove:
      if (c.Clip) p_.RemoveClip(*c.Clip);
      return TSwfValue{};
    case kClipCreateEmpty:
    case kClipDuplicate:
    case kClipAttach: {
      if (!c.Clip) return TSwfValue{};
      // The arguments in order, before the display list is touched: their conversions run the
      // film's code, which may remove the clip.
      const std::string first = ToString(c.Arg(0));
      const std::string second = id == kClipAttach ? ToString(c.Arg(1)) : std::string();
      const int32_t depth = ClampInt(c.Num(id == kClipAttach ? 2 : 1));
      if (c.ClipGone()) return TSwfValue{};
      TSwfClip* made = nullptr;
      if (id == kClipCreateEmpty)
        made = p_.AttachClip(*c.Clip, "", first, depth);
      else if (id == kClipAttach)
        made = p_.AttachClip(*c.Clip, first, second, depth);
      else
        made = p_.DuplicateClip(*c.Clip, first, depth);
      if (!made) return TSwfValue{};
      // Held: the init object's setters and the constructor may remove it.
      const auto keep = p_.SharedOf(made);
      TSwfObject* o = ClipObject(*made);
      const size_t init = id == kClipDuplicate ? 2 : id == kClipAttach ? 3 : 99;
      // A registered class's prototype first, so its setters take the init object's members
      // (oldest first); then its constructor runs.
      const bool bound = BindClass(*made);
      if (init < c.Args.size() && c.Arg(init).T == TSwfValue::Object && c.Arg(init).O) {
        // A copy: the setters may change the init object meanwhile.
        std::vector<std::pair<std::string, TSwfValue>> members;
        for (auto& [k, prop] : c.Arg(init).O->Props) members.emplace_back(k, prop.V);
        for (auto& [k, v] : members)
          if (const TSwfProp* prop = SeenProp(c.Arg(init).O, k); prop && prop->Virtual()) v = Get(c.Arg(init), k);
        for (auto& [k, v] : members) Set(Obj(o), k, v);
      }
      if (bound) {
        ConstructClip(*made);
      } else {
        // Without a class, the clip's onConstruct runs; what it throws stops there.
        const TSwfValue fn = Get(Obj(o), "onConstruct");
        if (fn.T == TSwfValue::Object && fn.O && fn.O->Kind == TSwfObject::Function) {
          std::vector<TSwfValue> none;
          thrown_ = false;
          const TSwfValue r = Call(fn, Obj(o), none, nullptr, made);
          if (thrown_) Uncaught(r);
          thrown_ = false;
        }
      }
      p_.QueueLoad(*made);
      return Obj(o);
    }
    case kClipSwapDepths: {
      if (!c.Clip || c.Arg(0).T == TSwfValue::Undefined) return TSwfValue{};
      const TSwfValue::Type t = c.Arg(0).T;
      if (TSwfClip* other = t == TSwfValue::Object || t == TSwfValue::String ? c.ClipArg(0) : nullptr) {
        // Only clips of the same parent trade places.
        if (other->Parent == c.Clip->Parent && other->Owner) p_.SwapDepths(*c.Clip, other->Owner->Depth);
        return TSwfValue{};
      }
      // A number wraps as a 32-bit integer; depths past Flash's range are refused.
      const int64_t depth = ToInt32(c.Arg(0));
      if (depth < -16384 || depth > 2130690044 || c.ClipGone()) return TSwfValue{};
      p_.SwapDepths(*c.Clip, static_cast<int32_t>(depth + kScriptDepths));
      return TSwfValue{};
    }
    case kClipAtDepth: {
      if (!c.Clip || c.Arg(0).T == TSwfValue::Undefined) return TSwfValue{};
      const int64_t depth = int64_t{ClampInt(c.Num(0))} + kScriptDepths;
      auto it = depth >= INT32_MIN && depth <= INT32_MAX ? c.Clip->DisplayList.find(static_cast<int32_t>(depth))
                                                         : c.Clip->DisplayList.end();
      if (it == c.Clip->DisplayList.end() || !it->second.Clip) return TSwfValue{};
      return Obj(ClipObject(*it->second.Clip));
    }
    case kClipHitTest: {
      if (!c.Clip) return Bool(false);
      // Boxes meet on the stage, the root's own transform included; points are given in the
      // root's space.
      auto rootMatrix = [&](const TSwfClip& clip) {
        const TSwfClip* top = &clip;
        for (int guard = 0; top->Parent && guard < 100000; ++guard) top = top->Parent;
        return top == p_.root_.get() && top->Owner ? top->Owner->Matrix : TSwfMatrix{};
      };
      auto stageBox = [&](const TSwfClip& clip, TSwfRect& out) {
        TSwfRect local;
        if (!p_.LocalBounds(clip, local)) return false;
        const TSwfMatrix m = rootMatrix(clip) * p_.StageMatrix(clip);
        double xs[4], ys[4];
        m.Apply(local.XMin, local.YMin, xs[0], ys[0]);
        m.Apply(local.XMax, local.YMin, xs[1], ys[1]);
        m.Apply(local.XMin, local.YMax, xs[2], ys[2]);
        m.Apply(local.XMax, local.YMax, xs[3], ys[3]);
        auto twips = [](double d) {
          return std::isnan(d) ? 0 : static_cast<int32_t>(std::lround(std::clamp(d, -1e9, 1e9)));
        };
        out.XMin = twips(*std::min_element(xs, xs + 4));
        out.XMax = twips(*std::max_element(xs, xs + 4));
        out.YMin = twips(*std::min_element(ys, ys + 4));
        out.YMax = twips(*std::max_element(ys, ys + 4));
        return true;
      };
      TSwfRect a;
      if (!stageBox(*c.Clip, a)) return Bool(false);
      if (c.Args.size() >= 2) {
        const double x = c.Num(0) * 20, y = c.Num(1) * 20;
        double sx, sy;
        rootMatrix(*c.Clip).Apply(x, y, sx, sy);
        if (!(sx >= a.XMin && sx <= a.XMax && sy >= a.YMin && sy <= a.YMax)) return Bool(false);
        // With the shape flag the point must fall on what the clip draws, not only in its box.
        return Bool(c.Args.size() < 3 || !ToBool(c.Arg(2)) || p_.HitShape(*c.Clip, x, y));
      }
      // An empty path names no clip here, not the clip itself.
      if (c.Arg(0).T == TSwfValue::String && c.Arg(0).S.empty()) return Bool(false);
      TSwfClip* other = c.ClipArg(0);
      TSwfRect b;
      if (!other || !stageBox(*other, b)) return Bool(false);
      return Bool(a.XMin <= b.XMax && b.XMin <= a.XMax && a.YMin <= b.YMax && b.YMin <= a.YMax);
    }
    case kClipGetBounds:
      return ClipBox(c, true);
    case kClipLocalToGlobal:
    case kClipGlobalToLocal: {
      if (!c.Clip || c.Arg(0).T != TSwfValue::Object || !c.Arg(0).O) return TSwfValue{};
      const TSwfValue pt = c.Arg(0);
      TSwfMatrix m = p_.StageMatrix(*c.Clip);
      if (id == kClipGlobalToLocal) {
        TSwfMatrix inv;
        if (!m.Invert(inv)) return TSwfValue{};
        m = inv;
      }
      double x, y;
      m.Apply(ToNumber(Get(pt, "x")) * 20, ToNumber(Get(pt, "y")) * 20, x, y);
      Set(pt, "x", Num(x / 20));
      Set(pt, "y", Num(y / 20));
      return TSwfValue{};
    }
    case kClipStartDrag:
      if (c.Clip) {
        const bool lock = ToBool(c.Arg(0));
        const double l = c.Num(1), t = c.Num(2), r = c.Num(3), b = c.Num(4);
        if (!c.ClipGone()) p_.StartDrag(*c.Clip, lock, c.Args.size() >= 5, l, t, r, b);
      }
      return TSwfValue{};
    case kClipStopDrag:
      p_.StopDrag();
      return TSwfValue{};
    case kClipSetMask: {
      if (!c.Clip || c.Args.empty()) return TSwfValue{};
      // A clip, or a variable's path to one from the calling script's clip; null or undefined
      // lets the mask go; anything else naming no clip is refused.
      const TSwfValue a = c.Arg(0);
      TSwfClip* mask = nullptr;
      if (a.T == TSwfValue::Object) {
        mask = ClipOf(a);
        if (!mask) return Bool(false);
      } else if (a.T == TSwfValue::String || a.T == TSwfValue::Number || a.T == TSwfValue::Boolean) {
        // Read as a variable is: "_level0:m", "_root.m" or a member holding the clip.
        const TSwfValue v = Read(c.Target ? *c.Target : *p_.root_, ToString(a));
        mask = v.T == TSwfValue::Object ? ClipOf(v) : nullptr;
        if (!mask) return Bool(false);
      }
      // The clip's old mask, and the new mask's old clip, are let go.
      if (auto old = c.Clip->Mask.lock()) old->MaskOf.reset();
      c.Clip->Mask.reset();
      if (mask && mask != c.Clip) {
        if (auto before = mask->MaskOf.lock()) before->Mask.reset();
        c.Clip->Mask = p_.SharedOf(mask);
        mask->MaskOf = p_.SharedOf(c.Clip);
      }
      ++p_.changes_;
      return Bool(true);
    }
    case kClipGetBytes:
      return c.Clip ? Num(static_cast<double>(p_.BytesOf(*c.Clip))) : TSwfValue{};
    case kClipNextDepth: {
      // One above the topmost depth taken, never below the first depth actions use.
      if (!c.Clip) return TSwfValue{};
      const auto& list = c.Clip->DisplayList;
      return Num(list.empty() ? 0 : std::max<double>(0, static_cast<double>(list.rbegin()->first) + 1 - kScriptDepths));
    }

    // ---- Key, Mouse and listeners
    case kKeyIsDown:
      return Bool(std::isfinite(c.Num(0)) && p_.KeyIsDown(static_cast<int32_t>(std::clamp(c.Num(0), -1.0, 256.0))));
    case kKeyGetCode:
      return Num(p_.keyCode_);
    case kKeyGetAscii:
      return Num(p_.keyAscii_);
    case kAddListener:
    case kRemoveListener: {
      if (!c.So) return Bool(false);
      TSwfValue list = Get(c.Self, "_listeners");
      if (list.T != TSwfValue::Object || !list.O || list.O->Kind != TSwfObject::Array) return Bool(false);
      Densify(list.O);
      auto& e = list.O->Elems;
      const TSwfValue who = c.Arg(0);
      auto it = std::find_if(e.begin(), e.end(), [&](const TSwfValue& v) { return StrictEquals(v, who); });
      if (id == kAddListener) {
        if (it == e.end() && who.T == TSwfValue::Object && c.CheckLength(e.size() + 1)) e.push_back(who);
        return Bool(true);
      }
      if (it == e.end()) return Bool(false);
      e.erase(it);
      return Bool(true);
    }
    case kMouseShow:
    case kMouseHide: {
      // The answer is whether the pointer showed before.
      const bool shown = !p_.pointerHidden_;
      p_.pointerHidden_ = id == kMouseHide;
      return Num(shown ? 1 : 0);
    }

    default:
      break;
  }
  return TSwfValue{};
}

bool TSwfMachine::LevelNamed(const std::string& name, TSwfValue& out) {
  if (name.size() < 6 || !EqualNoCase(name.substr(0, 6), "_level")) return false;
  // Levels are named by the digits that follow as written ("_level01" is no level); what
  // comes after them is passed over ("_level0undefined" is the first level).
  TSwfClip* level = nullptr;
  const size_t end = std::min(name.find_first_not_of("0123456789", 6), name.size());
  if (end > 6 && end < 12 && (end == 7 || name[6] != '0'))
    level = p_.LevelClip(std::stoi(name.substr(6, end - 6)), false);
  out = level ? Obj(ClipObject(*level)) : TSwfValue{};
  return true;
}

bool TSwfMachine::ClipSpecialName(TSwfClip& clip, const std::string& name, TSwfValue& out) {
  if (name.size() < 6 || name[0] != '_') return false;
  if (Version() >= 6 && EqualNoCase(name, "_global")) {
    out = Obj(global_);
    return true;
  }
  if (EqualNoCase(name, "_level")) {
    // The level the clip is on.
    TSwfClip* top = &clip;
    for (int guard = 0; top->Parent && guard < 4096; ++guard) top = top->Parent;
    out = Obj(ClipObject(*top));
    return true;
  }
  return LevelNamed(name, out) && out.T != TSwfValue::Undefined;
}

bool TSwfMachine::ClipBuiltinName(const std::string& name) const {
  if (name.empty()) return false;
  if (name[0] == '_')
    return ClipPropIndex(name) >= 0 || EqualNoCase(name, "_parent") || EqualNoCase(name, "_root") ||
           EqualNoCase(name, "_global") || EqualNoCase(name, "_lockroot") ||
           (name.size() >= 6 && EqualNoCase(name.substr(0, 6), "_level"));
  return name == "tabIndex" || name == "filters";
}

// ---- MovieClip.prototype

namespace {

using TClipLib = TSwfMachine::TClipLib;

// Blend modes by number, as blendMode reads them; 0 is drawn as normal too.
constexpr const char* kBlendModes[] = {"normal",     "normal",   "layer", "multiply", "screen",
                                       "lighten",    "darken",   "difference", "add", "subtract",
                                       "invert",     "alpha",    "erase", "overlay", "hardlight"};
constexpr int kBlendModeCount = static_cast<int>(std::size(kBlendModes));

// MovieClip.prototype in Flash's order, whatever family runs each. The Flash 8 members are
// getter/setter pairs on the prototype, so a clip has none of them as its own.
constexpr TSwfMember kClipProto[] = {
    MethodRow("getURL", kNone),
    MethodRow("unloadMovie", kClipUnloadMovie),
    MethodRow("loadVariables", kClipLoadVariables),
    MethodRow("loadMovie", kClipLoadMovie),
    MethodRow("attachMovie", kClipAttach),
    MethodRow("swapDepths", kClipSwapDepths),
    MethodRow("localToGlobal", kClipLocalToGlobal),
    MethodRow("globalToLocal", kClipGlobalToLocal),
    MethodRow("hitTest", kClipHitTest),
    MethodRow("getBounds", kClipGetBounds),
    MethodRow("getBytesTotal", kClipGetBytes),
    MethodRow("getBytesLoaded", kClipGetBytes),
    MethodRow("attachAudio", &TClipLib::Nothing, kMemberHidden | kSince6),
    MethodRow("attachVideo", &TClipLib::Nothing, kMemberHidden | kSince6),
    MethodRow("getDepth", kClipGetDepth),
    MethodRow("setMask", kClipSetMask),
    MethodRow("play", kClipPlay),
    MethodRow("stop", kClipStop),
    MethodRow("nextFrame", kClipNextFrame),
    MethodRow("prevFrame", kClipPrevFrame),
    MethodRow("gotoAndPlay", kClipGotoAndPlay),
    MethodRow("gotoAndStop", kClipGotoAndStop),
    MethodRow("duplicateMovieClip", kClipDuplicate),
    MethodRow("removeMovieClip", kClipRemove),
    MethodRow("startDrag", kClipStartDrag),
    MethodRow("stopDrag", kClipStopDrag),
    MethodRow("getNextHighestDepth", kClipNextDepth),
    MethodRow("getInstanceAtDepth", kClipAtDepth),
    MethodRow("getSWFVersion", &TClipLib::GetSwfVersion),
    MethodRow("attachBitmap", &TSwfMachine::TBitmapLib::AttachBitmap),
    MethodRow("getRect", kClipGetRect),
    MethodRow("meth", &TClipLib::Meth),
    MethodRow("createEmptyMovieClip", kClipCreateEmpty),
    MethodRow("beginFill", kDrawBeginFill),
    MethodRow("beginGradientFill", kDrawBeginGradientFill),
    // Bitmap fills, gradient lines and meshes are taken and not drawn.
    MethodRow("beginBitmapFill", &TClipLib::Nothing, kMemberHidden | kSince8),
    MethodRow("beginMeshFill", &TClipLib::Nothing, kMemberHidden | kSince8),
    MethodRow("moveTo", kDrawMoveTo),
    MethodRow("lineTo", kDrawLineTo),
    MethodRow("curveTo", kDrawCurveTo),
    MethodRow("lineStyle", kDrawLineStyle),
    MethodRow("lineGradientStyle", &TClipLib::Nothing, kMemberHidden | kSince8),
    MethodRow("endFill", kDrawEndFill),
    MethodRow("clear", kDrawClear),
    MethodRow("createTextField", kClipCreateTextField),
    MethodRow("getTextSnapshot", kClipGetTextSnapshot),
    AccessorRow("tabIndex", {0, &TClipLib::GetTabIndex}, {0, &TClipLib::SetTabIndex}, kMemberHidden | kSince6),
    AccessorRow("_lockroot", {0, &TClipLib::GetLockRoot}, {0, &TClipLib::SetLockRoot}, kMemberHidden),
    AccessorRow("filters", {0, &TClipLib::GetFilters}, {0, &TClipLib::SetFilters}, kMemberHidden | kSince8),
    AccessorRow("blendMode", {0, &TClipLib::GetBlendMode}, {0, &TClipLib::SetBlendMode}, kMemberHidden | kSince8),
    AccessorRow("cacheAsBitmap", {0, &TClipLib::GetCacheAsBitmap}, {0, &TClipLib::SetCacheAsBitmap},
                kMemberHidden | kSince8),
    AccessorRow("transform", {0, &TClipLib::GetTransform}, {0, &TClipLib::SetTransform}, kMemberHidden | kSince8),
    AccessorRow("forceSmoothing", {0, &TClipLib::GetForceSmoothing}, {0, &TClipLib::Nothing}, kMemberHidden | kSince8),
    // Kept by no clip: they read undefined.
    AccessorRow("opaqueBackground", {0, &TClipLib::Nothing}, {0, &TClipLib::Nothing}, kMemberHidden | kSince8),
    AccessorRow("scrollRect", {0, &TClipLib::Nothing}, {0, &TClipLib::Nothing}, kMemberHidden | kSince8),
    AccessorRow("scale9Grid", {0, &TClipLib::Nothing}, {0, &TClipLib::Nothing}, kMemberHidden | kSince8),
};

}  // namespace

std::span<const TSwfMember> TSwfMachine::TClipLib::Proto() { return kClipProto; }

TSwfValue TSwfMachine::TClipLib::Nothing(TCall&) { return TSwfValue{}; }

TSwfValue TSwfMachine::TClipLib::Meth(TCall& c) {
  // How getURL, loadMovie and loadVariables send variables: 0 none, 1 GET, 2 POST.
  if (c.Args.empty()) return Num(0);
  // An object is asked for its value first.
  const std::string how = c.M.ToString(c.M.ToPrimitive(c.Arg(0), false));
  if (EqualNoCase(how, "get")) return Num(1);
  if (EqualNoCase(how, "post")) return Num(2);
  return Num(0);
}

TSwfValue TSwfMachine::TClipLib::GetSwfVersion(TCall& c) {
  // Anything but a clip has no version.
  if (!c.M.ClipOf(c.Self)) return Num(-1);
  return c.M.CallNative(kClipGetSwfVersion, c.Self, c.Args, c.Target);
}

TSwfValue TSwfMachine::TClipLib::GetBlendMode(TCall& c) {
  TSwfClip* clip = c.M.ClipOf(c.Self);
  if (!clip || !clip->Owner) return TSwfValue{};
  const int mode = clip->Owner->BlendMode;
  return c.M.Str(kBlendModes[mode < kBlendModeCount ? mode : 0]);
}

TSwfValue TSwfMachine::TClipLib::SetBlendMode(TCall& c) {
  // A number from 1 to 14 as a 32-bit integer, or a mode's name as written; anything else is
  // passed over.
  TSwfClip* clip = c.M.ClipOf(c.Self);
  if (!clip || !clip->Owner) return TSwfValue{};
  const TSwfValue v = c.Arg(0);
  int mode = -1;
  if (v.T == TSwfValue::String) {
    for (int i = 1; i < kBlendModeCount; ++i)
      if (v.S == kBlendModes[i]) mode = i;
  } else if (v.T == TSwfValue::Number) {
    const int32_t n = c.M.ToInt32(v);
    if (n >= 1 && n < kBlendModeCount) mode = n;
  }
  if (mode >= 0 && (clip = c.M.ClipOf(c.Self)) && clip->Owner) clip->Owner->BlendMode = static_cast<uint8_t>(mode);
  return TSwfValue{};
}

TSwfValue TSwfMachine::TClipLib::GetCacheAsBitmap(TCall& c) {
  TSwfClip* clip = c.M.ClipOf(c.Self);
  if (!clip || !clip->Owner) return TSwfValue{};
  return c.M.Bool(clip->Owner->CacheAsBitmap);
}

TSwfValue TSwfMachine::TClipLib::SetCacheAsBitmap(TCall& c) {
  const bool on = c.M.ToBool(c.Arg(0));
  if (TSwfClip* clip = c.M.ClipOf(c.Self); clip && clip->Owner) clip->Owner->CacheAsBitmap = on;
  return TSwfValue{};
}

TSwfValue TSwfMachine::TClipLib::GetFilters(TCall& c) {
  TSwfClip* clip = c.M.ClipOf(c.Self);
  return clip ? c.M.ClipFilters(*clip) : TSwfValue{};
}

TSwfValue TSwfMachine::TClipLib::SetFilters(TCall& c) {
  if (auto clip = c.M.ClipOf(c.Self) ? c.M.LiveClip(c.Self.O) : nullptr) c.M.SetClipFilters(*clip, c.Arg(0));
  return TSwfValue{};
}

TSwfValue TSwfMachine::TClipLib::GetTabIndex(TCall& c) {
  TSwfValue out;
  if (TSwfClip* clip = c.M.ClipOf(c.Self)) c.M.ClipTabIndex(*clip, "tabIndex", nullptr, out);
  return out;
}

TSwfValue TSwfMachine::TClipLib::SetTabIndex(TCall& c) {
  TSwfValue unused;
  const TSwfValue v = c.Arg(0);
  if (TSwfClip* clip = c.M.ClipOf(c.Self)) c.M.ClipTabIndex(*clip, "tabIndex", &v, unused);
  return TSwfValue{};
}

TSwfValue TSwfMachine::TClipLib::GetLockRoot(TCall& c) {
  TSwfClip* clip = c.M.ClipOf(c.Self);
  return clip ? c.M.Bool(clip->LockRoot) : TSwfValue{};
}

TSwfValue TSwfMachine::TClipLib::SetLockRoot(TCall& c) {
  const bool on = c.M.ToBool(c.Arg(0));
  if (TSwfClip* clip = c.M.ClipOf(c.Self)) clip->LockRoot = on;
  return TSwfValue{};
}

TSwfValue TSwfMachine::TClipLib::GetTransform(TCall& c) {
  return c.M.ClipOf(c.Self) ? c.M.NewTransform(c.Self) : TSwfValue{};
}

TSwfValue TSwfMachine::TClipLib::SetTransform(TCall& c) {
  // A Transform given: the clip takes its matrix and colour transform.
  TSwfMachine& m = c.M;
  const TSwfValue from = c.Arg(0);
  if (!m.ClipOf(c.Self) || from.T != TSwfValue::Object || !from.O || from.O->Proto != m.transformProto_)
    return TSwfValue{};
  const TSwfValue to = m.NewTransform(c.Self);
  const TSwfValue matrix = m.Get(from, "matrix");
  const TSwfValue cxform = m.Get(from, "colorTransform");
  if (matrix.T == TSwfValue::Object) m.Set(to, "matrix", matrix);
  if (cxform.T == TSwfValue::Object) m.Set(to, "colorTransform", cxform);
  return TSwfValue{};
}

TSwfValue TSwfMachine::TClipLib::GetForceSmoothing(TCall& c) {
  return c.M.ClipOf(c.Self) ? c.M.Bool(false) : TSwfValue{};
}

}  // namespace zel
