// What the remaining built-in classes share: their calls handed to each family, their globals,
// their computed members and the events they send once the running scripts are done.

#include "engine/movie/swf/avm/SwfMachineShared.h"

namespace zel {

using namespace swfm;

void TSwfMachine::MakeClassGlobals() {
  MakeSystemGlobals();
  MakeNetGlobals();
  MakeSharedGlobals();
}

bool TSwfMachine::ClassGet(TSwfObject* holder, const TSwfValue& on, const std::string& name, TSwfValue& out) {
  if (!holder) return false;
  if (holder == soundProto_) {
    const std::string key = Key(name);
    const bool duration = key == Key("duration");
    if (!duration && key != Key("position")) return false;
    TCall c{*this, on, {}, nullptr, nullptr};
    out = TSoundLib::Length(c, duration);
    return true;
  }
  if (holder == capabilitiesProto_) {
    // The screen's size, asked of the host each time.
    const std::string key = Key(name);
    if (key == Key("screenResolutionX")) out = Num(p_.ScreenWidth());
    else if (key == Key("screenResolutionY")) out = Num(p_.ScreenHeight());
    else return false;
    return true;
  }
  return false;
}

bool TSwfMachine::ClassSet(TSwfObject* o, const std::string& name) {
  // A print job's page sizes are read-only members of its prototype.
  if (!printJobProto_) return false;
  int guard = 0;
  for (TSwfObject* q = o ? o->Proto : nullptr; q && guard < 256; q = q->Proto, ++guard) {
    if (q != printJobProto_) continue;
    auto it = q->Props.find(Key(name));
    return it != q->Props.end() && (it->second.Flags & kMemberReadOnly);
  }
  return false;
}

void TSwfMachine::QueueClassEvent(TClassEvent e) {
  if (classEvents_.size() >= kMaxClassEvents) {
    p_.Note("an event " + e.Name + " is dropped: more than " + std::to_string(kMaxClassEvents) + " wait");
    return;
  }
  classEvents_.push_back(std::move(e));
}

void TSwfMachine::RunClassEvents() {
  // Events sent while these run wait for the next step.
  std::vector<TClassEvent> due;
  due.swap(classEvents_);
  StepStreams(due);
  // Sounds that played to their end tell their object.
  for (auto it = soundPlays_.begin(); it != soundPlays_.end();) {
    if (it->Ends <= p_.Time()) {
      // A loaded sound played through stands at its end.
      TSwfObject* o = it->Sound.T == TSwfValue::Object ? it->Sound.O : nullptr;
      bool loaded = false;
      const TSwfValue length = o && !o->Props.count(Key("_linkage")) ? GetOwn(o, "duration", loaded) : TSwfValue{};
      if (loaded && length.T == TSwfValue::Number) o->Props[Key("position")] = {length, kMemberHidden};
      due.push_back({it->Sound, "onSoundComplete", {}, false});
      it = soundPlays_.erase(it);
    } else {
      ++it;
    }
  }
  for (TClassEvent& e : due) {
    if (!p_.Halted().empty()) return;
    TScript script(*this, nullptr, 0);
    if (!script.Runs) continue;
    if (!e.Line.empty()) {
      p_.Trace(e.Line);
      continue;
    }
    if (!e.Listeners) {
      const TSwfValue fn = Get(e.Source, e.Name);
      if (fn.T == TSwfValue::Object && fn.O && fn.O->Kind == TSwfObject::Function)
        Call(fn, e.Source, e.Args, nullptr, p_.Root().get());
      continue;
    }
    const TSwfValue list = Get(e.Source, "_listeners");
    if (list.T != TSwfValue::Object || !list.O || list.O->Kind != TSwfObject::Array) continue;
    Densify(list.O);
    const std::vector<TSwfValue> listeners = list.O->Elems;
    if (!Work(listeners.size(), 0)) return;
    for (const TSwfValue& who : listeners) {
      if (!p_.Halted().empty()) return;
      const TSwfValue fn = Get(who, e.Name);
      if (fn.T != TSwfValue::Object || !fn.O || fn.O->Kind != TSwfObject::Function) continue;
      std::vector<TSwfValue> args = e.Args;
      Call(fn, who, args, nullptr, p_.Root().get());
    }
  }
}

}  // namespace zel
