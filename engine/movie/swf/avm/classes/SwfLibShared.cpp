// SharedObject: a film's local store. getLocal gives one object a name (the same one for the
// same name while the film plays) whose data member the film fills; flush answers that it was
// kept. Remote shared objects need a server and never connect.

#include "engine/movie/swf/avm/SwfMachineShared.h"

namespace zel {

using namespace swfm;

void TSwfMachine::MakeSharedGlobals() {
  TSwfObject* proto = New(TSwfObject::Plain, objectProto_);
  TSwfObject* ctor = NewNative(kSharedConnect);
  ctor->Props[Key("prototype")] = {Obj(proto), kMemberHiddenFixed};
  proto->Props[Key("constructor")] = {Obj(ctor), kMemberHidden};
  global_->Props[Key("SharedObject")] = {Obj(ctor), kMemberHidden};
  classRoots_.push_back(proto);
  sharedProto_ = proto;
  sharedStore_ = New(TSwfObject::Plain, nullptr);
  classRoots_.push_back(sharedStore_);
  Method(ctor, "getLocal", kSharedGetLocal);
  Method(ctor, "getRemote", kSharedGetRemote);
  // In Flash's order.
  const std::pair<const char*, int> methods[] = {
      {"connect", kSharedConnect}, {"send", kSharedSend},     {"flush", kSharedFlush},
      {"close", kSharedClose},     {"getSize", kSharedGetSize}, {"setFps", kSharedSetFps},
      {"clear", kSharedClear}};
  for (const auto& [n, id] : methods) Method(proto, n, id);
}

TSwfValue TSwfMachine::SharedNative(int id, TNative& c) {
  switch (id) {
    case kSharedGetLocal: {
      const std::string name = ToString(c.Arg(0));
      // Names are those of files: no empty name and none of the characters Flash refuses.
      if (c.Arg(0).T == TSwfValue::Undefined || name.empty() || name.find_first_of("~%&\\;:\"',<>?# ") != std::string::npos)
        return NullValue();
      const std::string key = "/" + ToString(c.Arg(1)) + "/" + name;
      bool found = false;
      const TSwfValue known = GetOwn(sharedStore_, key, found);
      if (found) return known;
      TSwfObject* so = New(TSwfObject::Plain, sharedProto_);
      so->Builtin = kSharedObject;
      Set(Obj(so), "data", Obj(New(TSwfObject::Plain, objectProto_)));
      if (sharedStore_->Props.size() >= 1024) return NullValue();
      sharedStore_->Props[key] = {Obj(so), 0};
      return Obj(so);
    }
    case kSharedFlush:
      return Bool(c.So && c.So->Builtin == kSharedObject);
    case kSharedClear:
      if (c.So && c.So->Builtin == kSharedObject) Set(c.Self, "data", Obj(New(TSwfObject::Plain, objectProto_)));
      return TSwfValue{};
    case kSharedGetSize:
      return c.So && c.So->Builtin == kSharedObject ? Num(0) : TSwfValue{};
    case kSharedGetRemote:
      return NullValue();
    case kSharedConnect:
      return Bool(false);
    default:
      break;
  }
  return TSwfValue{};
}

}  // namespace zel
