// AsBroadcaster: gives any object a list of listeners and sends them messages by name.

#include "engine/movie/swf/avm/SwfMachineShared.h"

namespace zel {

using namespace swfm;

void TSwfMachine::MakeBroadcaster() {
  TSwfObject* b = New(TSwfObject::Plain, objectProto_);
  global_->Props[Key("AsBroadcaster")] = {Obj(b), 1};
  Method(b, "initialize", kBroadcasterInit);
  Method(b, "addListener", kBroadcasterAdd);
  Method(b, "removeListener", kBroadcasterRemove);
  Method(b, "broadcastMessage", kBroadcasterSend);
}

TSwfValue TSwfMachine::BroadcasterNative(int id, TNative& c) {
  switch (id) {
    case kBroadcasterInit: {
      TSwfValue who = c.Arg(0);
      if (who.T != TSwfValue::Object || !who.O) return TSwfValue{};
      // The very functions of AsBroadcaster, so that a film comparing them finds them equal.
      const TSwfValue from = Get(Obj(global_), "AsBroadcaster");
      const std::pair<const char*, int> methods[] = {
          {"addListener", kBroadcasterAdd}, {"removeListener", kBroadcasterRemove},
          {"broadcastMessage", kBroadcasterSend}};
      for (const auto& [name, native] : methods) {
        TSwfValue fn = Get(from, name);
        if (fn.T != TSwfValue::Object || !fn.O || fn.O->Native != native) fn = Obj(NewNative(native));
        Set(who, name, fn);
        if (who.O->Kind != TSwfObject::Clip) {
          auto it = who.O->Props.find(Key(name));
          if (it != who.O->Props.end()) it->second.Flags |= 1;
        }
      }
      Set(who, "_listeners", Obj(NewArray({})));
      if (who.O->Kind != TSwfObject::Clip) {
        auto it = who.O->Props.find(Key("_listeners"));
        if (it != who.O->Props.end()) it->second.Flags |= 1;
      }
      return TSwfValue{};
    }
    case kBroadcasterAdd:
    case kBroadcasterRemove: {
      if (!c.So) return Bool(false);
      TSwfValue list = Get(c.Self, "_listeners");
      if (list.T != TSwfValue::Object || !list.O || list.O->Kind != TSwfObject::Array) {
        if (id == kBroadcasterRemove) return Bool(false);
        list = Obj(NewArray({}));
        Set(c.Self, "_listeners", list);
      }
      Densify(list.O);
      auto& e = list.O->Elems;
      if (!Work(e.size(), 0)) return Bool(false);
      // Listeners are matched as == matches them: undefined and null are one listener.
      const TSwfValue who = c.Arg(0);
      auto it = std::find_if(e.begin(), e.end(), [&](const TSwfValue& v) { return Equals(v, who); });
      if (id == kBroadcasterAdd) {
        if (it != e.end()) e.erase(it);
        if (c.CheckLength(e.size() + 1)) e.push_back(who);
        return Bool(true);
      }
      if (it == e.end()) return Bool(false);
      e.erase(it);
      return Bool(true);
    }
    case kBroadcasterSend: {
      if (c.Args.empty() || !c.So) return TSwfValue{};
      const TSwfValue list = Get(c.Self, "_listeners");
      if (list.T != TSwfValue::Object || !list.O || list.O->Kind != TSwfObject::Array) return TSwfValue{};
      const std::string name = ToString(c.Arg(0));
      // Listeners added or removed by a listener wait for the next message.
      Densify(list.O);
      const std::vector<TSwfValue> listeners = list.O->Elems;
      if (listeners.empty()) return TSwfValue{};
      if (!Work(listeners.size(), 0)) return TSwfValue{};
      for (const TSwfValue& who : listeners) {
        if (!p_.halted_.empty()) break;
        // An empty name calls the listener itself.
        const TSwfValue fn = name.empty() ? who : Get(who, name);
        if (fn.T != TSwfValue::Object || !fn.O || fn.O->Kind != TSwfObject::Function) continue;
        std::vector<TSwfValue> args(c.Args.begin() + 1, c.Args.end());
        Call(fn, who, args, nullptr, c.Target);
      }
      return Bool(true);
    }
    default:
      break;
  }
  return TSwfValue{};
}

}  // namespace zel
