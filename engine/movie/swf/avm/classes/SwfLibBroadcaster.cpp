// AsBroadcaster: gives any object a list of listeners and sends them messages by name.

#include "engine/movie/swf/avm/SwfMachineShared.h"

namespace zel {

using namespace swfm;

namespace {

using TLib = TSwfMachine::TBroadcasterLib;

// What initialize gives a broadcaster, in Flash's order.
constexpr TSwfMember kGiven[] = {
    MethodRow("broadcastMessage", &TLib::BroadcastMessage),
    MethodRow("addListener", &TLib::AddListener),
    MethodRow("removeListener", &TLib::RemoveListener),
};

constexpr TSwfMember kStatics[] = {
    kGiven[0], kGiven[1], kGiven[2],
    MethodRow("initialize", &TLib::Initialize),
};

}  // namespace

std::span<const TSwfMember> TSwfMachine::TBroadcasterLib::Statics() { return kStatics; }
std::span<const TSwfMember> TSwfMachine::TBroadcasterLib::Given() { return kGiven; }

void TSwfMachine::MakeBroadcaster() {
  // A function with a prototype of its own, made before its members.
  TSwfObject* b = NewNative(kGlobalsNothing);
  TSwfObject* proto = New(TSwfObject::Plain, objectProto_);
  b->Props[Key("prototype")] = {Obj(proto), kMemberHidden};
  proto->Props[Key("constructor")] = {Obj(b), kMemberHidden};
  global_->Props[Key("AsBroadcaster")] = {Obj(b), kMemberHidden};
  Install(b, kStatics);
}

TSwfValue TSwfMachine::TBroadcasterLib::Initialize(TCall& c) {
  TSwfMachine& m = c.M;
  const TSwfValue who = c.Arg(0);
  if (who.T != TSwfValue::Object || !who.O) return TSwfValue{};
  // The very functions of AsBroadcaster, so that a film comparing them finds them equal.
  const TSwfValue from = m.Get(m.Obj(m.global_), "AsBroadcaster");
  for (const TSwfMember& row : kGiven) {
    const int native = FreeNativeId(row.Run.Fn);
    TSwfValue fn = m.Get(from, row.Name);
    if (fn.T != TSwfValue::Object || !fn.O || fn.O->Native != native) fn = m.Obj(m.NewNative(native));
    m.Set(who, row.Name, fn);
    if (who.O->Kind != TSwfObject::Clip) {
      auto it = who.O->Props.find(m.Key(row.Name));
      if (it != who.O->Props.end()) it->second.Flags |= row.Flags;
    }
  }
  m.Set(who, "_listeners", m.Obj(m.NewArray({})));
  if (who.O->Kind != TSwfObject::Clip) {
    auto it = who.O->Props.find(m.Key("_listeners"));
    if (it != who.O->Props.end()) it->second.Flags |= kMemberHidden;
  }
  return TSwfValue{};
}

TSwfValue TSwfMachine::TBroadcasterLib::AddListener(TCall& c) {
  TSwfMachine& m = c.M;
  if (!c.SelfObject()) return m.Bool(false);
  TSwfValue list = m.Get(c.Self, "_listeners");
  if (list.T != TSwfValue::Object || !list.O || list.O->Kind != TSwfObject::Array) {
    list = m.Obj(m.NewArray({}));
    m.Set(c.Self, "_listeners", list);
  }
  m.Densify(list.O);
  if (!m.Work(list.O->Elems.size(), 0)) return m.Bool(false);
  // Listeners are matched as == matches them: undefined and null are one listener. The list is
  // looked at again after the comparisons, which may run film code.
  const TSwfValue who = c.Arg(0);
  // Each listener is copied before the comparison: film code it runs may grow the list.
  for (size_t i = 0; i < list.O->Elems.size(); ++i)
    if (const TSwfValue listener = list.O->Elems[i]; m.Equals(listener, who)) {
      if (i < list.O->Elems.size()) list.O->Elems.erase(list.O->Elems.begin() + static_cast<std::ptrdiff_t>(i));
      break;
    }
  if (list.O->Elems.size() + 1 <= kMaxArray) {
    list.O->Elems.push_back(who);
  } else {
    m.p_.StopScript("an array longer than " + std::to_string(kMaxArray), true);
  }
  return m.Bool(true);
}

TSwfValue TSwfMachine::TBroadcasterLib::RemoveListener(TCall& c) {
  TSwfMachine& m = c.M;
  if (!c.SelfObject()) return m.Bool(false);
  const TSwfValue list = m.Get(c.Self, "_listeners");
  if (list.T != TSwfValue::Object || !list.O || list.O->Kind != TSwfObject::Array) return m.Bool(false);
  m.Densify(list.O);
  if (!m.Work(list.O->Elems.size(), 0)) return m.Bool(false);
  const TSwfValue who = c.Arg(0);
  // Each listener is copied before the comparison: film code it runs may grow the list.
  for (size_t i = 0; i < list.O->Elems.size(); ++i)
    if (const TSwfValue listener = list.O->Elems[i]; m.Equals(listener, who)) {
      if (i < list.O->Elems.size()) list.O->Elems.erase(list.O->Elems.begin() + static_cast<std::ptrdiff_t>(i));
      return m.Bool(true);
    }
  return m.Bool(false);
}

TSwfValue TSwfMachine::TBroadcasterLib::BroadcastMessage(TCall& c) {
  TSwfMachine& m = c.M;
  if (c.Args.empty() || !c.SelfObject()) return TSwfValue{};
  const TSwfValue list = m.Get(c.Self, "_listeners");
  if (list.T != TSwfValue::Object || !list.O || list.O->Kind != TSwfObject::Array) return TSwfValue{};
  const std::string name = m.ToString(c.Arg(0));
  // Listeners added or removed by a listener wait for the next message.
  m.Densify(list.O);
  const std::vector<TSwfValue> listeners = list.O->Elems;
  if (listeners.empty()) return TSwfValue{};
  if (!m.Work(listeners.size(), 0)) return TSwfValue{};
  for (const TSwfValue& who : listeners) {
    if (!m.p_.halted_.empty()) break;
    // An empty name calls the listener itself.
    const TSwfValue fn = name.empty() ? who : m.Get(who, name);
    if (fn.T != TSwfValue::Object || !fn.O || fn.O->Kind != TSwfObject::Function) continue;
    std::vector<TSwfValue> args(c.Args.begin() + 1, c.Args.end());
    m.Call(fn, who, args, nullptr, c.Target);
  }
  return m.Bool(true);
}

}  // namespace zel
