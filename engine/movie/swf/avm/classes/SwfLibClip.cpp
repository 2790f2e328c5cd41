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
    TSwfTables::Changed();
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

// ---- Key, Mouse and listeners

TSwfValue TSwfMachine::TKeyLib::IsDown(TCall& c) {
  TSwfMachine& m = c.M;
  return m.Bool(std::isfinite(c.Num(0)) &&
                m.p_.KeyIsDown(static_cast<int32_t>(std::clamp(c.Num(0), -1.0, 256.0))));
}

TSwfValue TSwfMachine::TKeyLib::GetCode(TCall& c) { return Num(c.M.p_.KeyCode()); }

TSwfValue TSwfMachine::TKeyLib::GetAscii(TCall& c) { return Num(c.M.p_.KeyAscii()); }

TSwfValue TSwfMachine::TKeyLib::MouseShow(TCall& c) { return Pointer(c, false); }

TSwfValue TSwfMachine::TKeyLib::MouseHide(TCall& c) { return Pointer(c, true); }

TSwfValue TSwfMachine::TKeyLib::Pointer(TCall& c, bool hide) {
  // The answer is whether the pointer showed before.
  const bool shown = !c.M.p_.PointerHidden();
  c.M.p_.SetPointerHidden(hide);
  return Num(shown ? 1 : 0);
}

TSwfValue TSwfMachine::TBroadcasterLib::ListAdd(TCall& c) { return ListChange(c, true); }

TSwfValue TSwfMachine::TBroadcasterLib::ListRemove(TCall& c) { return ListChange(c, false); }

TSwfValue TSwfMachine::TBroadcasterLib::ListChange(TCall& c, bool add) {
  TSwfMachine& m = c.M;
  if (!c.SelfObject()) return m.Bool(false);
  TSwfValue list = m.Get(c.Self, "_listeners");
  if (list.T != TSwfValue::Object || !list.O || list.O->Kind != TSwfObject::Array) return m.Bool(false);
  m.Densify(list.O);
  auto& e = list.O->Elems;
  const TSwfValue who = c.Arg(0);
  auto it = std::find_if(e.begin(), e.end(), [&](const TSwfValue& v) { return m.StrictEquals(v, who); });
  if (add) {
    if (it == e.end() && who.T == TSwfValue::Object && c.CheckLength(e.size() + 1)) e.push_back(who);
    return m.Bool(true);
  }
  if (it == e.end()) return m.Bool(false);
  e.erase(it);
  return m.Bool(true);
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
    MethodRow("getURL", &TClipLib::GetUrl),
    MethodRow("unloadMovie", &TClipLib::UnloadMovie),
    MethodRow("loadVariables", &TClipLib::LoadVariables),
    MethodRow("loadMovie", &TClipLib::LoadMovie),
    MethodRow("attachMovie", &TClipLib::Attach),
    MethodRow("swapDepths", &TClipLib::SwapDepths),
    MethodRow("localToGlobal", &TClipLib::LocalToGlobal),
    MethodRow("globalToLocal", &TClipLib::GlobalToLocal),
    MethodRow("hitTest", &TClipLib::HitTest),
    MethodRow("getBounds", &TClipLib::GetBounds),
    MethodRow("getBytesTotal", &TClipLib::GetBytes),
    MethodRow("getBytesLoaded", &TClipLib::GetBytes),
    MethodRow("attachAudio", &TClipLib::Nothing, kMemberHidden | kSince6),
    MethodRow("attachVideo", &TClipLib::Nothing, kMemberHidden | kSince6),
    MethodRow("getDepth", &TClipLib::GetDepth),
    MethodRow("setMask", &TClipLib::SetMask),
    MethodRow("play", &TClipLib::Play),
    MethodRow("stop", &TClipLib::Stop),
    MethodRow("nextFrame", &TClipLib::NextFrame),
    MethodRow("prevFrame", &TClipLib::PrevFrame),
    MethodRow("gotoAndPlay", &TClipLib::GotoAndPlay),
    MethodRow("gotoAndStop", &TClipLib::GotoAndStop),
    MethodRow("duplicateMovieClip", &TClipLib::Duplicate),
    MethodRow("removeMovieClip", &TClipLib::Remove),
    MethodRow("startDrag", &TClipLib::StartDrag),
    MethodRow("stopDrag", &TClipLib::StopDrag),
    MethodRow("getNextHighestDepth", &TClipLib::NextDepth, kMemberHidden | kSince7),
    MethodRow("getInstanceAtDepth", &TClipLib::AtDepth, kMemberHidden | kSince7),
    MethodRow("getSWFVersion", &TClipLib::GetSwfVersion),
    MethodRow("attachBitmap", &TSwfMachine::TBitmapLib::AttachBitmap),
    MethodRow("getRect", &TClipLib::GetRect, kMemberHidden | kSince8),
    MethodRow("meth", &TClipLib::Meth),
    MethodRow("createEmptyMovieClip", &TClipLib::CreateEmpty, kMemberHidden | kSince6, 901, 0),
    MethodRow("beginFill", &TClipLib::BeginFill),
    MethodRow("beginGradientFill", &TClipLib::BeginGradientFill),
    // Bitmap fills, gradient lines and meshes are taken and not drawn.
    MethodRow("beginBitmapFill", &TClipLib::Nothing, kMemberHidden | kSince8),
    MethodRow("beginMeshFill", &TClipLib::Nothing, kMemberHidden | kSince8),
    MethodRow("moveTo", &TClipLib::MoveTo),
    MethodRow("lineTo", &TClipLib::LineTo),
    MethodRow("curveTo", &TClipLib::CurveTo),
    MethodRow("lineStyle", &TClipLib::LineStyle),
    MethodRow("lineGradientStyle", &TClipLib::Nothing, kMemberHidden | kSince8),
    MethodRow("endFill", &TClipLib::EndFill),
    MethodRow("clear", &TClipLib::Clear),
    MethodRow("createTextField", &TSwfMachine::TFieldLib::CreateTextField),
    MethodRow("getTextSnapshot", &TSwfMachine::TSnapshotLib::GetTextSnapshot),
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

// ---- The clip's own methods

std::shared_ptr<TSwfClip> TSwfMachine::TClipLib::Held(TCall& c) {
  // Called as a function, with no object, a method acts on the calling script's clip.
  if (c.Self.T == TSwfValue::Undefined) return c.KeepTarget;
  TSwfObject* so = c.SelfObject();
  return so && so->Kind == TSwfObject::Clip ? c.M.LiveClip(so) : nullptr;
}

bool TSwfMachine::TClipLib::Gone(TCall& c, const std::shared_ptr<TSwfClip>& clip) {
  return !clip || c.M.Removed(clip.get());
}

TSwfClip* TSwfMachine::TClipLib::ClipArg(TCall& c, TSwfClip* self, size_t i) {
  const TSwfValue a = c.Arg(i);
  TSwfClip* cl = c.M.ClipOf(a);
  if (!cl && a.T == TSwfValue::String)
    cl = c.M.p_.ResolveTarget(self ? self : c.Target ? c.Target : c.M.p_.Root().get(), a.S);
  return cl;
}

int32_t TSwfMachine::TClipLib::FrameOf(TCall& c, TSwfClip& clip, const TSwfValue& given) {
  TSwfMachine& m = c.M;
  // An object names its frame by what it turns into: a label or a number.
  TSwfValue f = given.T == TSwfValue::Object ? m.ToPrimitive(given, false) : given;
  if (f.T == TSwfValue::Object && f.O) f = m.Str(m.ToString(given));
  if (f.T == TSwfValue::String) {
    for (size_t i = 0; i < clip.Timeline->Frames.size(); ++i)
      if (EqualNoCase(clip.Timeline->Frames[i].Label, f.S)) return static_cast<int32_t>(i);
  }
  const double n = m.ToNumber(f);
  if (!std::isfinite(n)) return -1;
  // The frame before it wraps as a 32-bit integer; below the first it is no frame, past the
  // last it is the last.
  const int32_t at = m.ToInt32(swfm::Num(n - 1));
  return at < 0 ? -1 : std::min(at, 65535);
}

TSwfValue TSwfMachine::TClipLib::Play(TCall& c) {
  if (auto clip = Held(c)) clip->Playing = true;
  return TSwfValue{};
}

TSwfValue TSwfMachine::TClipLib::Stop(TCall& c) {
  if (auto clip = Held(c)) clip->Playing = false;
  return TSwfValue{};
}

TSwfValue TSwfMachine::TClipLib::Goto(TCall& c, bool play) {
  auto clip = Held(c);
  if (!clip) return TSwfValue{};
  const int32_t f = FrameOf(c, *clip, c.Arg(0));
  if (f >= 0 && !Gone(c, clip)) {
    c.M.p_.GotoClipFrame(*clip, f);
    clip->Playing = play;
  }
  return TSwfValue{};
}

TSwfValue TSwfMachine::TClipLib::GotoAndPlay(TCall& c) { return Goto(c, true); }
TSwfValue TSwfMachine::TClipLib::GotoAndStop(TCall& c) { return Goto(c, false); }

TSwfValue TSwfMachine::TClipLib::NextFrame(TCall& c) {
  if (auto clip = Held(c)) c.M.p_.GotoClipFrame(*clip, clip->Frame + 1), clip->Playing = false;
  return TSwfValue{};
}

TSwfValue TSwfMachine::TClipLib::PrevFrame(TCall& c) {
  if (auto clip = Held(c); clip && clip->Frame > 0)
    c.M.p_.GotoClipFrame(*clip, clip->Frame - 1), clip->Playing = false;
  return TSwfValue{};
}

TSwfValue TSwfMachine::TClipLib::GetDepth(TCall& c) {
  auto clip = Held(c);
  return clip && clip->Owner ? Num(static_cast<double>(clip->Owner->Depth) - kScriptDepths) : TSwfValue{};
}

TSwfValue TSwfMachine::TClipLib::Remove(TCall& c) {
  if (auto clip = Held(c)) c.M.p_.RemoveClip(*clip);
  return TSwfValue{};
}

TSwfValue TSwfMachine::TClipLib::Make(TCall& c, TMade how) {
  TSwfMachine& m = c.M;
  auto clip = Held(c);
  if (!clip) return TSwfValue{};
  // The arguments in order, before the display list is touched: their conversions run the
  // film's code, which may remove the clip.
  const std::string first = m.ToString(c.Arg(0));
  const std::string second = how == TMade::Attached ? m.ToString(c.Arg(1)) : std::string();
  // The depth wraps as a 32-bit integer, as swapDepths takes it.
  const int32_t depth = m.ToInt32(c.Arg(how == TMade::Attached ? 2 : 1));
  if (Gone(c, clip)) return TSwfValue{};
  TSwfClip* made = nullptr;
  if (how == TMade::Empty)
    made = m.p_.AttachClip(*clip, "", first, depth);
  else if (how == TMade::Attached)
    made = m.p_.AttachClip(*clip, first, second, depth);
  else
    made = m.p_.DuplicateClip(*clip, first, depth);
  if (!made) return TSwfValue{};
  // Held: the init object's setters and the constructor may remove it.
  const auto keep = m.p_.SharedOf(made);
  TSwfObject* o = m.ClipObject(*made);
  const size_t init = how == TMade::Duplicate ? 2 : how == TMade::Attached ? 3 : 99;
  // A registered class's prototype first, so its setters take the init object's members
  // (oldest first); then its constructor runs.
  const bool bound = m.BindClass(*made);
  if (TSwfObject* from = c.ArgObject(init)) {
    // A copy: the setters may change the init object meanwhile.
    std::vector<std::pair<std::string, TSwfValue>> members;
    for (auto& [k, prop] : from->Props) members.emplace_back(k, prop.V);
    for (auto& [k, v] : members)
      if (const TSwfProp* prop = m.SeenProp(from, k); prop && prop->Virtual()) v = m.Get(c.Arg(init), k);
    for (auto& [k, v] : members) m.Set(c.M.Obj(o), k, v);
  }
  if (bound) {
    m.ConstructClip(*made);
  } else {
    // Without a class, the clip's onConstruct runs; what it throws stops there.
    const TSwfValue fn = m.Get(c.M.Obj(o), "onConstruct");
    if (fn.T == TSwfValue::Object && fn.O && fn.O->Kind == TSwfObject::Function) {
      std::vector<TSwfValue> none;
      m.thrown_ = false;
      const TSwfValue r = m.Call(fn, c.M.Obj(o), none, nullptr, made);
      if (m.thrown_) m.Uncaught(r);
      m.thrown_ = false;
    }
  }
  m.p_.QueueLoad(*made);
  return c.M.Obj(o);
}

TSwfValue TSwfMachine::TClipLib::CreateEmpty(TCall& c) { return Make(c, TMade::Empty); }
TSwfValue TSwfMachine::TClipLib::Duplicate(TCall& c) { return Make(c, TMade::Duplicate); }
TSwfValue TSwfMachine::TClipLib::Attach(TCall& c) { return Make(c, TMade::Attached); }

TSwfValue TSwfMachine::TClipLib::SwapDepths(TCall& c) {
  auto clip = Held(c);
  if (!clip || c.Arg(0).T == TSwfValue::Undefined) return TSwfValue{};
  const TSwfValue::Type t = c.Arg(0).T;
  if (TSwfClip* other = t == TSwfValue::Object || t == TSwfValue::String ? ClipArg(c, clip.get(), 0) : nullptr) {
    // Only clips of the same parent trade places.
    if (other->Parent == clip->Parent && other->Owner) c.M.p_.SwapDepths(*clip, other->Owner->Depth);
    return TSwfValue{};
  }
  // A number wraps as a 32-bit integer; depths past Flash's range are refused.
  const int64_t depth = c.M.ToInt32(c.Arg(0));
  if (depth < -16384 || depth > 2130690044 || Gone(c, clip)) return TSwfValue{};
  c.M.p_.SwapDepths(*clip, static_cast<int32_t>(depth + kScriptDepths));
  return TSwfValue{};
}

TSwfValue TSwfMachine::TClipLib::AtDepth(TCall& c) {
  auto clip = Held(c);
  if (!clip || c.Arg(0).T == TSwfValue::Undefined) return TSwfValue{};
  const int64_t depth = int64_t{ClampInt(c.M.ToNumber(c.Arg(0)))} + kScriptDepths;
  auto it = depth >= INT32_MIN && depth <= INT32_MAX ? clip->DisplayList.find(static_cast<int32_t>(depth))
                                                     : clip->DisplayList.end();
  if (it == clip->DisplayList.end() || !it->second.Clip) return TSwfValue{};
  return c.M.Obj(c.M.ClipObject(*it->second.Clip));
}

TSwfValue TSwfMachine::TClipLib::HitTest(TCall& c) {
  TSwfMachine& m = c.M;
  TSwfFilm& p = m.p_;
  auto clip = Held(c);
  if (!clip) return c.M.Bool(false);
  // Boxes meet on the stage, the root's own transform included; points are given in the
  // root's space.
  auto rootMatrix = [&](const TSwfClip& cl) {
    const TSwfClip* top = &cl;
    for (int guard = 0; top->Parent && guard < 100000; ++guard) top = top->Parent;
    return top == p.Root().get() && top->Owner ? top->Owner->Matrix : TSwfMatrix{};
  };
  auto stageBox = [&](const TSwfClip& cl, TSwfRect& out) {
    TSwfRect local;
    if (!p.LocalBounds(cl, local)) return false;
    const TSwfMatrix mx = rootMatrix(cl) * p.StageMatrix(cl);
    double xs[4], ys[4];
    mx.Apply(local.XMin, local.YMin, xs[0], ys[0]);
    mx.Apply(local.XMax, local.YMin, xs[1], ys[1]);
    mx.Apply(local.XMin, local.YMax, xs[2], ys[2]);
    mx.Apply(local.XMax, local.YMax, xs[3], ys[3]);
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
  if (!stageBox(*clip, a)) return c.M.Bool(false);
  if (c.Args.size() >= 2) {
    const double x = m.ToNumber(c.Arg(0)) * 20, y = m.ToNumber(c.Arg(1)) * 20;
    double sx, sy;
    rootMatrix(*clip).Apply(x, y, sx, sy);
    if (!(sx >= a.XMin && sx <= a.XMax && sy >= a.YMin && sy <= a.YMax)) return c.M.Bool(false);
    // With the shape flag the point must fall on what the clip draws, not only in its box.
    return c.M.Bool(c.Args.size() < 3 || !m.ToBool(c.Arg(2)) || p.HitShape(*clip, x, y));
  }
  // An empty path names no clip here, not the clip itself.
  if (!c.Args.empty() && c.Args[0].T == TSwfValue::String && c.Args[0].S.empty()) return c.M.Bool(false);
  TSwfClip* other = ClipArg(c, clip.get(), 0);
  TSwfRect b;
  if (!other || !stageBox(*other, b)) return c.M.Bool(false);
  return c.M.Bool(a.XMin <= b.XMax && b.XMin <= a.XMax && a.YMin <= b.YMax && b.YMin <= a.YMax);
}

TSwfValue TSwfMachine::TClipLib::Convert(TCall& c, bool toGlobal) {
  auto clip = Held(c);
  TSwfObject* pt = c.ArgObject(0);
  if (!clip || !pt) return TSwfValue{};
  TSwfMachine& m = c.M;
  TSwfMatrix mx = m.p_.StageMatrix(*clip);
  if (!toGlobal) {
    TSwfMatrix inv;
    if (!mx.Invert(inv)) return TSwfValue{};
    mx = inv;
  }
  // A point lacking either coordinate is left as it is.
  const TSwfValue px = m.Get(c.M.Obj(pt), "x"), py = m.Get(c.M.Obj(pt), "y");
  if (px.T == TSwfValue::Undefined || py.T == TSwfValue::Undefined) return TSwfValue{};
  double x, y;
  mx.Apply(m.ToNumber(px) * 20, m.ToNumber(py) * 20, x, y);
  m.Set(c.M.Obj(pt), "x", Num(x / 20));
  m.Set(c.M.Obj(pt), "y", Num(y / 20));
  return TSwfValue{};
}

TSwfValue TSwfMachine::TClipLib::LocalToGlobal(TCall& c) { return Convert(c, true); }
TSwfValue TSwfMachine::TClipLib::GlobalToLocal(TCall& c) { return Convert(c, false); }

TSwfValue TSwfMachine::TClipLib::StartDrag(TCall& c) {
  auto clip = Held(c);
  if (!clip) return TSwfValue{};
  TSwfMachine& m = c.M;
  const bool lock = m.ToBool(c.Arg(0));
  const double l = m.ToNumber(c.Arg(1)), t = m.ToNumber(c.Arg(2));
  const double r = m.ToNumber(c.Arg(3)), b = m.ToNumber(c.Arg(4));
  if (!Gone(c, clip)) m.p_.StartDrag(*clip, lock, c.Args.size() >= 5, l, t, r, b);
  return TSwfValue{};
}

TSwfValue TSwfMachine::TClipLib::StopDrag(TCall& c) {
  c.M.p_.StopDrag();
  return TSwfValue{};
}

TSwfValue TSwfMachine::TClipLib::SetMask(TCall& c) {
  TSwfMachine& m = c.M;
  auto clip = Held(c);
  if (!clip || c.Args.empty()) return TSwfValue{};
  // A clip, or a variable's path to one from the calling script's clip; null or undefined
  // lets the mask go; anything else naming no clip is refused.
  const TSwfValue a = c.Arg(0);
  TSwfClip* mask = nullptr;
  if (a.T == TSwfValue::Object) {
    mask = m.ClipOf(a);
    if (!mask) return c.M.Bool(false);
  } else if (a.T == TSwfValue::String || a.T == TSwfValue::Number || a.T == TSwfValue::Boolean) {
    // Read as a variable is: "_level0:m", "_root.m" or a member holding the clip.
    const TSwfValue v = m.Read(c.Target ? *c.Target : *m.p_.Root(), m.ToString(a));
    mask = v.T == TSwfValue::Object ? m.ClipOf(v) : nullptr;
    if (!mask) return c.M.Bool(false);
  }
  // The clip's old mask, and the new mask's old clip, are let go.
  if (auto old = clip->Mask.lock()) old->MaskOf.reset();
  clip->Mask.reset();
  if (mask && mask != clip.get()) {
    if (auto before = mask->MaskOf.lock()) before->Mask.reset();
    clip->Mask = m.p_.SharedOf(mask);
    mask->MaskOf = clip;
  }
  m.p_.Touch();
  return c.M.Bool(true);
}

TSwfValue TSwfMachine::TClipLib::GetBytes(TCall& c) {
  auto clip = Held(c);
  return clip ? Num(static_cast<double>(c.M.p_.BytesOf(*clip))) : TSwfValue{};
}

TSwfValue TSwfMachine::TClipLib::NextDepth(TCall& c) {
  // One above the topmost depth taken, never below the first depth actions use.
  auto clip = Held(c);
  if (!clip) return TSwfValue{};
  const auto& list = clip->DisplayList;
  return Num(list.empty() ? 0 : std::max<double>(0, static_cast<double>(list.rbegin()->first) + 1 - kScriptDepths));
}

TSwfValue TSwfMachine::TClipLib::Meth(TCall& c) {
  // How getURL, loadMovie and loadVariables send variables: 0 none, 1 GET, 2 POST. The
  // argument's own toLowerCase names it, "get" or "post".
  if (c.Args.empty()) return Num(0);
  TSwfMachine& m = c.M;
  const TSwfValue arg = c.Arg(0);
  const TSwfValue fn = m.Get(arg, "toLowerCase");
  if (fn.T != TSwfValue::Object || !fn.O) return Num(0);
  std::vector<TSwfValue> none;
  const TSwfValue lower = m.Call(fn, arg, none, nullptr, c.Target);
  if (m.thrown_) return lower;
  const std::string how = lower.T == TSwfValue::Undefined ? std::string() : m.ToString(lower);
  if (m.thrown_) return m.thrownValue_;
  if (how == "get") return Num(1);
  if (how == "post") return Num(2);
  return Num(0);
}

TSwfValue TSwfMachine::TClipLib::GetSwfVersion(TCall& c) {
  // A text field answers with the film of the clip it lies in; anything but a clip or a
  // field has no version.
  if (TSwfField* field = c.M.FieldOf(c.Self))
    return field->Parent ? Num(c.M.p_.FilmOf(*field->Parent).Version) : TSwfValue{};
  if (!c.M.ClipOf(c.Self)) return Num(-1);
  auto clip = Held(c);
  if (!clip) return TSwfValue{};
  // A picture has no version.
  const TSwfClip* top = c.M.p_.FilmTop(clip.get());
  if (top && top->Film && top->Film->Picture && clip->Film == top->Film) return Num(-1);
  return Num(c.M.p_.FilmOf(*clip).Version);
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
