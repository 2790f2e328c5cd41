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

// Films older than Flash 6 see none of AsBroadcaster's members, nor those of the player's own
// broadcasters.
constexpr TSwfMember kStatics[] = {
    MethodRow("broadcastMessage", &TLib::BroadcastMessage, kMemberHidden | kSince6),
    MethodRow("addListener", &TLib::AddListener, kMemberHidden | kSince6),
    MethodRow("removeListener", &TLib::RemoveListener, kMemberHidden | kSince6),
    MethodRow("initialize", &TLib::Initialize, kMemberHidden | kSince6),
};

// Stage: its settings are members with a getter and a setter; its size cannot be set.
constexpr TSwfMember kStage[] = {
    AccessorRow("scaleMode", {0, &TLib::StageScaleMode}, {0, &TLib::SetStageScaleMode}, kMemberHidden, 666, 1, 2),
    AccessorRow("align", {0, &TLib::StageAlign}, {0, &TLib::SetStageAlign}, kMemberHidden, 666, 3, 4),
    AccessorRow("width", {0, &TLib::StageWidth}, {0, &TLib::SetStageSize}, kMemberHidden, 666, 5, 6),
    AccessorRow("height", {0, &TLib::StageHeight}, {0, &TLib::SetStageSize}, kMemberHidden, 666, 7, 8),
    AccessorRow("showMenu", {0, &TLib::StageShowMenu}, {0, &TLib::SetStageShowMenu}, kMemberHidden, 666, 9, 10),
    AccessorRow("displayState", {0, &TLib::StageDisplayState}, {0, &TLib::SetStageDisplayState}),
};

}  // namespace

std::span<const TSwfMember> TSwfMachine::TBroadcasterLib::Stage() { return kStage; }

TSwfValue TSwfMachine::TBroadcasterLib::StageAlign(TCall& c) { return c.M.Str(c.M.stageAlign_); }

TSwfValue TSwfMachine::TBroadcasterLib::SetStageAlign(TCall& c) {
  // Any text: the edges it names, in either case, kept in the order L, T, R, B.
  const std::string text = Lower(c.M.ToString(c.Arg(0)));
  std::string align;
  for (char edge : {'l', 't', 'r', 'b'})
    if (text.find(edge) != std::string::npos) align += static_cast<char>(edge - 'a' + 'A');
  c.M.stageAlign_ = align;
  return TSwfValue{};
}

TSwfValue TSwfMachine::TBroadcasterLib::StageScaleMode(TCall& c) { return c.M.Str(c.M.stageScaleMode_); }

TSwfValue TSwfMachine::TBroadcasterLib::SetStageScaleMode(TCall& c) {
  // One of the four modes in any case; anything else leaves the mode.
  const std::string text = Lower(c.M.ToString(c.Arg(0)));
  for (const char* mode : {"showAll", "noBorder", "exactFit", "noScale"})
    if (text == Lower(mode)) c.M.stageScaleMode_ = mode;
  return TSwfValue{};
}

TSwfValue TSwfMachine::TBroadcasterLib::StageDisplayState(TCall& c) { return c.M.Str(c.M.stageDisplayState_); }

TSwfValue TSwfMachine::TBroadcasterLib::SetStageDisplayState(TCall& c) {
  // "normal" or "fullScreen" in any case; a change is told to the listeners by onFullScreen.
  TSwfMachine& m = c.M;
  const std::string text = Lower(m.ToString(c.Arg(0)));
  std::string state;
  for (const char* s : {"normal", "fullScreen"})
    if (text == Lower(s)) state = s;
  if (state.empty() || state == m.stageDisplayState_) return TSwfValue{};
  m.stageDisplayState_ = state;
  if (m.stageObject_) m.Announce(m.stageObject_, "onFullScreen", {m.Bool(state == "fullScreen")});
  return TSwfValue{};
}

TSwfValue TSwfMachine::TBroadcasterLib::StageShowMenu(TCall& c) { return c.M.Bool(c.M.stageShowMenu_); }

TSwfValue TSwfMachine::TBroadcasterLib::SetStageShowMenu(TCall& c) {
  c.M.stageShowMenu_ = c.M.ToBool(c.Arg(0));
  return TSwfValue{};
}

TSwfValue TSwfMachine::TBroadcasterLib::StageWidth(TCall& c) {
  const TSwfRect& st = c.M.p_.Movie().Stage;
  return Num((st.XMax - st.XMin) / 20.0);
}

TSwfValue TSwfMachine::TBroadcasterLib::SetStageSize(TCall&) { return TSwfValue{}; }

TSwfValue TSwfMachine::TBroadcasterLib::StageHeight(TCall& c) {
  const TSwfRect& st = c.M.p_.Movie().Stage;
  return Num((st.YMax - st.YMin) / 20.0);
}

std::span<const TSwfMember> TSwfMachine::TBroadcasterLib::Statics() { return kStatics; }
std::span<const TSwfMember> TSwfMachine::TBroadcasterLib::Given() { return kGiven; }

void TSwfMachine::Announce(TSwfObject* source, const char* name, const std::vector<TSwfValue>& args) {
  if (!source || !p_.Halted().empty()) return;
  const TSwfValue self = Obj(source);
  const TSwfValue fn = Get(self, "broadcastMessage");
  if (fn.T != TSwfValue::Object || !fn.O || fn.O->Kind != TSwfObject::Function) return;
  std::vector<TSwfValue> message{Str(name)};
  message.insert(message.end(), args.begin(), args.end());
  const bool nested = InScript();
  const size_t depth = stack_.size();
  TScript script(*this, fn.O->Code.get(), fn.O->Start);
  thrown_ = false;
  if (script.Runs) {
    const TSwfValue r = Call(fn, self, message, nullptr, p_.Root().get());
    if (thrown_) Uncaught(r);
  }
  thrown_ = false;
  LeaveStack(nested, depth);
}

void TSwfMachine::MakeBroadcasterSource(TSwfObject* source) {
  // The player's event sources are broadcasters as initialize makes them, sharing
  // AsBroadcaster's very functions.
  const TSwfValue from = Get(Obj(global_), "AsBroadcaster");
  for (const TSwfMember& row : kGiven) {
    const TSwfValue fn = Get(from, row.Name);
    source->Props[Key(row.Name)] = {fn.T == TSwfValue::Object ? fn : Obj(NewNative(FreeNativeId(row.Run.Fn))),
                                    static_cast<uint16_t>(row.Flags | kSince6)};
  }
  source->Props[Key("_listeners")] = {Obj(NewArray({})), kMemberHidden};
}

void TSwfMachine::MakeBroadcaster() {
  // A function with a prototype of its own, made before its members.
  TSwfObject* b = NewNative(TSwfNativeRef{0, &TGlobalsLib::Nothing});
  TSwfObject* proto = New(TSwfObject::Plain, objectProto_);
  b->Props[Key("prototype")] = {Obj(proto), kMemberHidden | kSince6};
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
      TSwfTables::Changed();
    }
  }
  m.Set(who, "_listeners", m.Obj(m.NewArray({})));
  if (who.O->Kind != TSwfObject::Clip) {
    auto it = who.O->Props.find(m.Key("_listeners"));
    if (it != who.O->Props.end()) it->second.Flags |= kMemberHidden;
    TSwfTables::Changed();
  }
  return TSwfValue{};
}

// addListener and removeListener work through the broadcaster's own members, as film code
// would: addListener asks this.removeListener first, then pushes onto this._listeners by its
// push; removeListener looks through anything with a length and takes the listener out by its
// splice. Neither makes a list that is not there.
TSwfValue TSwfMachine::TBroadcasterLib::AddListener(TCall& c) {
  TSwfMachine& m = c.M;
  const TSwfValue who = c.Arg(0);
  if (c.SelfObject()) {
    const TSwfValue remove = m.Get(c.Self, "removeListener");
    std::vector<TSwfValue> args = {who};
    m.Call(remove, c.Self, args, nullptr, c.Target);
    if (!m.p_.Working()) return m.Bool(true);
    const TSwfValue list = m.Get(c.Self, "_listeners");
    if (list.T == TSwfValue::Object && list.O) {
      args = {who};
      m.Call(m.Get(list, "push"), list, args, nullptr, c.Target);
    }
  }
  return m.Bool(true);
}

TSwfValue TSwfMachine::TBroadcasterLib::RemoveListener(TCall& c) {
  TSwfMachine& m = c.M;
  if (!c.SelfObject()) return m.Bool(false);
  const TSwfValue list = m.Get(c.Self, "_listeners");
  if (list.T != TSwfValue::Object || !list.O) return m.Bool(false);
  const TSwfValue who = c.Arg(0);
  const double length = m.ToNumber(m.Get(list, "length"));
  const size_t n = length > 0 ? static_cast<size_t>(std::min<double>(length, kMaxArray)) : 0;
  // Each listener is read again: film code the comparisons run may change the list.
  for (size_t i = 0; i < n; ++i) {
    if (!m.Work(1, 0)) return m.Bool(false);
    if (!m.Equals(m.Get(list, std::to_string(i)), who)) continue;
    std::vector<TSwfValue> args = {Num(static_cast<double>(i)), Num(1)};
    m.Call(m.Get(list, "splice"), list, args, nullptr, c.Target);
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
    if (!m.p_.Halted().empty()) break;
    // An empty name calls the listener itself.
    const TSwfValue fn = name.empty() ? who : m.Get(who, name);
    if (fn.T != TSwfValue::Object || !fn.O || fn.O->Kind != TSwfObject::Function) continue;
    std::vector<TSwfValue> args(c.Args.begin() + 1, c.Args.end());
    m.Call(fn, who, args, nullptr, c.Target);
  }
  return m.Bool(true);
}

}  // namespace zel
