// Buttons as the actions see them: an object made when a script first reaches a placed
// button, with its name, place and visibility, its tab index and the handlers it is given.

#include <climits>

#include "engine/movie/swf/avm/SwfMachineShared.h"

namespace zel {

using namespace swfm;

bool TSwfFilm::IsButton(const TInstance& inst) const {
  if (inst.Clip || inst.Field) return false;
  auto ch = movie_.Characters.find(inst.CharacterId);
  return ch != movie_.Characters.end() && ch->second.Kind == TSwfCharacter::Button;
}

bool TSwfFilm::IsVideo(const TInstance& inst) const {
  if (inst.Clip || inst.Field) return false;
  auto ch = movie_.Characters.find(inst.CharacterId);
  return ch != movie_.Characters.end() && ch->second.Kind == TSwfCharacter::Video;
}

// Returns the object already made for this instance, if any. Otherwise it makes one and links both
// ways through a shared ref that holds the parent weakly and the depth. If New hands back spare_,
// that object is returned unlinked.
TSwfObject* TSwfMachine::ButtonObject(TSwfClip& parent, TSwfInstance& inst) {
  if (inst.Button && inst.Button->Object) return inst.Button->Object;
  TSwfObject* o = New(TSwfObject::Button, buttonProto_);
  if (o == spare_) return o;
  if (!inst.Button) {
    inst.Button = std::make_shared<TSwfButtonRef>();
    inst.Button->Parent = p_.SharedOf(&parent);
    inst.Button->Depth = inst.Depth;
  }
  o->ButtonRef = inst.Button;
  inst.Button->Object = o;
  return o;
}

// Works like ButtonObject but makes a plain native object, falling back to objectProto_ when there
// is no video prototype. It uses the same inst.Button slot, so an instance has at most one script
// object.
TSwfObject* TSwfMachine::VideoObject(TSwfClip& parent, TSwfInstance& inst) {
  if (inst.Button && inst.Button->Object) return inst.Button->Object;
  TSwfObject* o = New(TSwfObject::Plain, videoProto_ ? videoProto_ : objectProto_);
  if (o == spare_) return o;
  o->Builtin = kNativeObject;
  if (!inst.Button) {
    inst.Button = std::make_shared<TSwfButtonRef>();
    inst.Button->Parent = p_.SharedOf(&parent);
    inst.Button->Depth = inst.Depth;
  }
  o->ButtonRef = inst.Button;
  inst.Button->Object = o;
  return o;
}

// Finds the live instance behind a button object. The ref and its parent clip must still exist,
// and the parent must be the root or have an Owner. The entry at the recorded depth must hold this
// very ref, so a button replaced at that depth fails.
TSwfInstance* TSwfMachine::ButtonOf(const TSwfValue& v, TSwfClip** parent) {
  if (v.T != TSwfValue::Object || !v.O || v.O->Kind != TSwfObject::Button) return nullptr;
  auto ref = v.O->ButtonRef.lock();
  auto clip = ref ? ref->Parent.lock() : nullptr;
  if (!clip || (clip != p_.Root() && !clip->Owner)) return nullptr;
  auto it = clip->DisplayList.find(ref->Depth);
  if (it == clip->DisplayList.end() || it->second.Button != ref) return nullptr;
  if (parent) *parent = clip.get();
  return &it->second;
}

// A states clip as parent is skipped. Films before 6 see the clip holding the button, and later
// films see the button object.
TSwfValue TSwfMachine::ParentValue(TSwfClip& clip) {
  TSwfClip* parent = clip.Parent;
  if (!parent) return TSwfValue{};
  if (!TSwfFilm::IsStates(*parent)) return Obj(ClipObject(*parent));
  if (!parent->Parent) return TSwfValue{};
  if (p_.RootVersion() < 6) return Obj(ClipObject(*parent->Parent));
  return Obj(ButtonObject(*parent->Parent, *parent->Owner));
}

// Returns false when the button is gone or the name is no function. It returns true once a call
// was tried, even if the script did not run. Clearing thrown_ keeps a handler's throw from
// spreading.
bool TSwfMachine::CallButtonHandler(TSwfButtonRef& ref, const char* name) {
  TSwfClip* parent = nullptr;
  if (!ref.Object || !ButtonOf(Obj(ref.Object), &parent)) return false;
  const TSwfValue self = Obj(ref.Object);
  const TSwfValue fn = Get(self, name);
  if (fn.T != TSwfValue::Object || !fn.O || fn.O->Kind != TSwfObject::Function) return false;
  std::vector<TSwfValue> none;
  const bool nested = InScript();
  const size_t depth = stack_.size();
  TScript script(*this, fn.O->Code.get(), fn.O->Start);
  if (script.Runs) Call(fn, self, none, nullptr, parent);
  thrown_ = false;
  LeaveStack(nested, depth);
  return true;
}

// False hands the name back to ordinary lookup; that happens for other names and for a vanished
// button. Positions are twips over 20, so a Tx of 250 reads 12.5. _target joins the parent's path
// and the name with "/", except under the root.
bool TSwfMachine::ButtonGet(TSwfObject* o, const std::string& name, TSwfValue& out) {
  const std::string key = Key(name);
  auto is = [&](const char* n) { return key == Key(n); };
  if (!is("_name") && !is("_x") && !is("_y") && !is("_visible") && !is("_parent") && !is("_target") &&
      !is("tabIndex"))
    return false;
  TSwfClip* parent = nullptr;
  TSwfInstance* b = ButtonOf(Obj(o), &parent);
  if (!b) return false;
  if (is("tabIndex")) out = b->Button->HasTabIndex ? Num(b->Button->TabIndex) : TSwfValue{};
  else if (is("_name")) out = Str(b->Name);
  else if (is("_x")) out = Num(b->Matrix.Tx / 20.0);
  else if (is("_y")) out = Num(b->Matrix.Ty / 20.0);
  else if (is("_visible")) out = Bool(b->Visible);
  else if (is("_parent")) out = Obj(ClipObject(*parent));
  else out = Str(p_.TargetPath(parent) + (parent == p_.Root().get() ? "" : "/") + b->Name);
  return true;
}

bool TSwfMachine::ButtonSet(TSwfObject* o, const std::string& name, const TSwfValue& value) {
  const std::string key = Key(name);
  auto is = [&](const char* n) { return key == Key(n); };
  if (!is("_x") && !is("_y") && !is("_visible") && !is("tabIndex")) return false;
  if (!ButtonOf(Obj(o))) return false;
  // The value's valueOf may remove the button: it is looked for again after.
  const double n = ToNumber(value);
  TSwfInstance* b = ButtonOf(Obj(o));
  // True here still counts the set as handled, so the value is not stored as a plain property.
  if (!b) return true;
  if (is("tabIndex")) {
    // Cut to 32 bits as a clip's is.
    b->Button->HasTabIndex = value.T != TSwfValue::Undefined;
    // For example, 3.7 gives 3, while 3e9, NaN or infinity give INT_MIN. Setting undefined clears
    // HasTabIndex.
    b->Button->TabIndex = std::isfinite(n) && n > -2147483649.0 && n < 2147483648.0 ? static_cast<int32_t>(n) : INT_MIN;
  } else if (is("_visible")) {
    const bool was = b->Visible;
    b->Visible = ToBool(value);
    if (was) DropHiddenFocus();
  } else if (std::isfinite(n)) {
    (is("_x") ? b->Matrix.Tx : b->Matrix.Ty) = std::clamp(n * 20, -1e7, 1e7);
  }
  p_.Touch();
  return true;
}

}  // namespace zel
