// Keyboard focus and the keys' own built-ins: which clips, fields and buttons may hold the
// focus, the Tab key's order among them (by position, or by tabIndex when any has one), a
// clip's tabIndex, and Key.isToggled.

#include <climits>

#include "engine/movie/swf/avm/SwfMachineShared.h"

namespace zel {

using namespace swfm;

namespace {

// The handlers that make a clip behave as a button.
const char* const kButtonHandlers[] = {"onPress",   "onRelease", "onReleaseOutside", "onRollOver",
                                       "onRollOut", "onDragOver", "onDragOut"};

// One place the Tab key may move the focus to.
struct TTabStop {
  std::shared_ptr<TSwfClip> Clip;
  std::shared_ptr<TSwfField> Field;
  std::shared_ptr<TSwfButtonRef> Button;
  double X = 0, Y = 0;  // the top left of its bounds on the stage, twips
  bool HasIndex = false;
  int32_t Index = 0;
};

}  // namespace

void TSwfMachine::MakeInputGlobals() {
  buttonProto_ = New(TSwfObject::Plain, objectProto_);
  TSwfObject* ctor = NewNative(TSwfNativeRef{0, &TGlobalsLib::NativeCtor});
  ctor->Props[Key("prototype")] = {Obj(buttonProto_), kMemberHiddenFixed};
  buttonProto_->Props[Key("constructor")] = {Obj(ctor), kMemberHidden};
  global_->Props[Key("Button")] = {Obj(ctor), kMemberHidden};
  buttonProto_->Props[Key("useHandCursor")] = {Bool(true), kMemberPlain};
  buttonProto_->Props[Key("enabled")] = {Bool(true), kMemberPlain};
}

TSwfValue TSwfMachine::TKeyLib::IsToggled(TCall& c) {
  TSwfMachine& m = c.M;
  const double code = c.Num(0);
  return m.Bool(std::isfinite(code) && m.p_.KeyIsToggled(static_cast<int32_t>(std::clamp(code, -1.0, 256.0))));
}

bool TSwfMachine::ActsAsButton(TSwfClip& clip) {
  if (clip.Events)
    for (const TSwfClipAction& a : *clip.Events)
      if (a.Events & 0x7C00) return true;
  if (!clip.Object) return false;
  // A handler set, even to undefined, is enough: only its name counts.
  for (const char* name : kButtonHandlers) {
    int guard = 0;
    for (TSwfObject* o = clip.Object; o && guard < 256; o = o->Proto, ++guard) {
      bool found = false;
      GetOwn(o, name, found);
      if (found) return true;
    }
  }
  return false;
}

bool TSwfMachine::ClipTakesFocus(TSwfClip& clip) {
  if (&clip == p_.Root().get() || !clip.Owner) return false;
  if (ActsAsButton(clip)) return true;
  return clip.Object && ToBool(Get(Obj(clip.Object), "focusEnabled"));
}

bool TSwfMachine::ClipTabIndex(TSwfClip& clip, const std::string& name, const TSwfValue* set, TSwfValue& out) {
  if (name.size() != 8 || Key(name) != Key("tabIndex")) return false;
  if (!set) {
    out = clip.HasTabIndex ? Num(clip.TabIndex) : TSwfValue{};
    return true;
  }
  clip.HasTabIndex = set->T != TSwfValue::Undefined;
  // As a processor cuts a number to 32 bits: what does not fit is the lowest integer.
  const double n = ToNumber(*set);
  clip.TabIndex = std::isfinite(n) && n > -2147483649.0 && n < 2147483648.0 ? static_cast<int32_t>(n) : INT_MIN;
  return true;
}

void TSwfMachine::DropHiddenFocus() {
  bool hidden = false;
  if (auto f = p_.FocusField()) {
    hidden = f->Owner && !f->Owner->Visible;
  } else if (auto c = p_.FocusClip()) {
    hidden = c->Owner && !c->Owner->Visible;
  } else if (auto b = p_.FocusButton(); b && b->Object) {
    const TSwfInstance* inst = ButtonOf(Obj(b->Object));
    hidden = inst && !inst->Visible;
  }
  if (hidden) Focus(nullptr, nullptr);
}

void TSwfMachine::TabFocus(bool backward) {
  std::vector<TTabStop> stops;
  bool custom = false;
  auto enabled = [&](TSwfObject* o, bool byDefault) {
    if (!o) return byDefault;
    const TSwfValue v = Get(Obj(o), "tabEnabled");
    return v.T == TSwfValue::Undefined ? byDefault : ToBool(v);
  };
  auto corner = [&](TTabStop& s, TSwfClip& parent, const TSwfInstance& inst) {
    TSwfRect r{};
    const bool has = s.Clip ? p_.StageBounds(*s.Clip, r) : false;
    if (!has && s.Field) {
      const TSwfMatrix m = p_.StageMatrix(parent) * inst.Matrix;
      double x = 0, y = 0;
      m.Apply(s.Field->Def.Bounds.XMin, s.Field->Def.Bounds.YMin, x, y);
      r.XMin = static_cast<int32_t>(x);
      r.YMin = static_cast<int32_t>(y);
    }
    s.X = r.XMin;
    s.Y = r.YMin;
  };
  // Parents before their children, each display list from its lowest depth. A getter asked
  // for tabEnabled or tabChildren may change the lists: each clip walked is held, the next depth
  // looked up anew and an instance looked for again after script ran.
  struct TWalk {
    std::shared_ptr<TSwfClip> Clip;
    int64_t Next;
  };
  std::vector<TWalk> walk = {{p_.Root(), INT32_MIN}};
  while (!walk.empty() && p_.Halted().empty()) {
    const std::shared_ptr<TSwfClip> parentHold = walk.back().Clip;
    TSwfClip& parent = *parentHold;
    auto it = parent.DisplayList.lower_bound(static_cast<int32_t>(std::min<int64_t>(walk.back().Next, INT32_MAX)));
    if (walk.back().Next > INT32_MAX || it == parent.DisplayList.end()) {
      walk.pop_back();
      continue;
    }
    const int32_t depth = it->first;
    walk.back().Next = int64_t{depth} + 1;
    if (!p_.Spend() || !it->second.Visible) continue;
    auto still = [&]() -> TSwfInstance* {
      auto at = parent.DisplayList.find(depth);
      return at == parent.DisplayList.end() ? nullptr : &at->second;
    };
    TTabStop s;
    if (p_.IsButton(it->second)) {
      const auto ref = it->second.Button;
      if (!enabled(ref ? ref->Object : nullptr, true)) continue;
      TSwfInstance* inst = still();
      if (!inst || inst->Button != ref) continue;
      ButtonObject(parent, *inst);
      if (!inst->Button) continue;
      s.Button = inst->Button;
      s.HasIndex = inst->Button->HasTabIndex;
      s.Index = inst->Button->TabIndex;
      TSwfRect r{};
      bool any = false;
      p_.CharacterBounds(p_.FilmOf(parent), inst->CharacterId, p_.StageMatrix(parent) * inst->Matrix, r, any, 0);
      s.X = r.XMin;
      s.Y = r.YMin;
      custom = custom || s.HasIndex;
      stops.push_back(std::move(s));
      continue;
    }
    if (const auto field = it->second.Field) {
      if (field->Def.ReadOnly || !enabled(field->Object, true)) continue;
      s.Field = field;
      s.HasIndex = field->HasTabIndex;
      s.Index = static_cast<int32_t>(field->TabIndex);
    } else if (const auto clip = it->second.Clip) {
      const bool children = !clip->Object || Get(Obj(clip->Object), "tabChildren").T == TSwfValue::Undefined ||
                            ToBool(Get(Obj(clip->Object), "tabChildren"));
      // A clip given a tab index takes part unless told not to.
      const bool self = enabled(clip->Object, clip->HasTabIndex || ActsAsButton(*clip));
      TSwfInstance* inst = still();
      if (!inst || inst->Clip != clip) continue;
      if (children && walk.size() < static_cast<size_t>(kSwfMaxNesting)) walk.push_back({clip, INT32_MIN});
      if (!self) continue;
      s.Clip = clip;
      s.HasIndex = clip->HasTabIndex;
      s.Index = clip->TabIndex;
    } else {
      continue;
    }
    TSwfInstance* inst = still();
    if (!inst) continue;
    corner(s, parent, *inst);
    custom = custom || s.HasIndex;
    stops.push_back(std::move(s));
  }
  if (!p_.Halted().empty()) return;
  // With any tabIndex set only the stops that have one take part, by index, equal ones as
  // they come; otherwise by position, rows first, and of stops at one place only the first.
  if (custom) {
    std::erase_if(stops, [](const TTabStop& s) { return !s.HasIndex; });
    std::stable_sort(stops.begin(), stops.end(),
                     [](const TTabStop& a, const TTabStop& b) { return a.Index < b.Index; });
  }
  if (stops.empty()) return;
  const auto clipNow = p_.FocusClip();
  const auto fieldNow = p_.FocusField();
  const auto buttonNow = p_.FocusButton();
  auto isNow = [&](const TTabStop& s) {
    return (s.Field && s.Field == fieldNow) || (s.Button && s.Button == buttonNow) ||
           (s.Clip && !fieldNow && s.Clip == clipNow);
  };
  const TTabStop* next = nullptr;
  if (custom) {
    size_t at = stops.size();
    for (size_t i = 0; i < stops.size(); ++i)
      if (isNow(stops[i])) at = i;
    const size_t n = stops.size();
    next = at == n ? &stops[backward ? n - 1 : 0] : &stops[(at + (backward ? n - 1 : 1)) % n];
  } else {
    auto before = [](const TTabStop& a, const TTabStop& b) { return a.Y < b.Y || (a.Y == b.Y && a.X < b.X); };
    const TTabStop* now = nullptr;
    for (const TTabStop& s : stops)
      if (isNow(s)) now = &s;
    // The nearest stop past the focused one, else the first (or last) of all.
    for (const TTabStop& s : stops) {
      const bool past = now && (backward ? before(s, *now) : before(*now, s));
      if (now && !past) continue;
      if (!next || (backward ? before(*next, s) : before(s, *next))) next = &s;
    }
    if (!next)
      for (const TTabStop& s : stops)
        if (!next || (backward ? before(*next, s) : before(s, *next))) next = &s;
  }
  if (!next) return;
  // The highlight's roll out and over come before the focus handlers hear of the move.
  p_.SetTabbing(true);
  Focus(next->Field || next->Button ? nullptr : next->Clip, next->Field, next->Button);
  p_.SetTabbing(false);
  p_.SetFocusShown(true);
}

}  // namespace zel
