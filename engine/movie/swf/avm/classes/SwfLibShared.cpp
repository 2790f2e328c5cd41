// SharedObject: a film's local store. getLocal gives one object a name (the same one for the
// same name while the film plays) whose data member the film fills; flush answers that it was
// kept. Remote shared objects need a server and never connect.

#include "engine/movie/swf/avm/SwfMachineShared.h"

namespace zel {

using namespace swfm;

struct TSwfMachine::TSharedLib {
  static bool IsShared(TCall& c) {
    TSwfObject* o = c.SelfObject();
    return o && o->Builtin == kSharedObject;
  }
  static TSwfValue GetLocal(TCall& c) {
    TSwfMachine& m = c.M;
    const std::string name = m.ToString(c.Arg(0));
    // Names are those of files: no empty name and none of the characters Flash refuses.
    if (c.Arg(0).T == TSwfValue::Undefined || name.empty() || name.find_first_of("~%&\\;:\"',<>?# ") != std::string::npos)
      return NullValue();
    const std::string key = "/" + m.ToString(c.Arg(1)) + "/" + name;
    bool found = false;
    const TSwfValue known = m.GetOwn(m.sharedStore_, key, found);
    if (found) return known;
    TSwfObject* so = m.New(TSwfObject::Plain, m.sharedProto_);
    so->Builtin = kSharedObject;
    m.Set(m.Obj(so), "data", m.Obj(m.New(TSwfObject::Plain, m.objectProto_)));
    if (m.sharedStore_->Props.size() >= 1024) return NullValue();
    m.sharedStore_->Props[key] = {m.Obj(so), 0};
    return m.Obj(so);
  }
  static TSwfValue GetRemote(TCall&) { return NullValue(); }
  static TSwfValue Connect(TCall& c) { return c.M.Bool(false); }
  static TSwfValue Flush(TCall& c) { return c.M.Bool(IsShared(c)); }
  static TSwfValue Clear(TCall& c) {
    TSwfMachine& m = c.M;
    if (IsShared(c)) m.Set(c.Self, "data", m.Obj(m.New(TSwfObject::Plain, m.objectProto_)));
    return TSwfValue{};
  }
  static TSwfValue GetSize(TCall& c) { return IsShared(c) ? Num(0) : TSwfValue{}; }
  static TSwfValue Nothing(TCall&) { return TSwfValue{}; }
  static std::span<const TSwfMember> Statics() {
    static constexpr TSwfMember rows[] = {
        MethodRow("getLocal", &GetLocal),
        MethodRow("getRemote", &GetRemote),
    };
    return rows;
  }
  // In Flash's order.
  static std::span<const TSwfMember> Proto() {
    static constexpr TSwfMember rows[] = {
        MethodRow("connect", &Connect), MethodRow("send", &Nothing),       MethodRow("flush", &Flush),
        MethodRow("close", &Nothing),   MethodRow("getSize", &GetSize),    MethodRow("setFps", &Nothing),
        MethodRow("clear", &Clear),
    };
    return rows;
  }
};

void TSwfMachine::MakeSharedGlobals() {
  TSwfObject* proto = New(TSwfObject::Plain, objectProto_);
  TSwfObject* ctor = NewNative(TSwfNativeRef{0, &TSharedLib::Connect});
  ctor->Props[Key("prototype")] = {Obj(proto), kMemberHiddenFixed};
  proto->Props[Key("constructor")] = {Obj(ctor), kMemberHidden};
  global_->Props[Key("SharedObject")] = {Obj(ctor), kMemberHidden};
  classRoots_.push_back(proto);
  sharedProto_ = proto;
  sharedStore_ = New(TSwfObject::Plain, nullptr);
  classRoots_.push_back(sharedStore_);
  Install(ctor, TSharedLib::Statics());
  Install(proto, TSharedLib::Proto());
}

}  // namespace zel
