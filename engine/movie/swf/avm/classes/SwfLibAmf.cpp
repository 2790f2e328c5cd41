// AMF0 as Flash writes it: the arguments of a remote call (NetConnection.call to a server) and
// of a LocalConnection's message, which the receiver reads back as copies.
// Arrays go as Flash chooses: a strict array of their elements up to the length (holes
// undefined) when they hold nothing else, an ECMA array of every member in the order it was
// made when they do; dates with their zone, XML documents as their text, objects of a
// registered class under its name, and an object met again as a reference to the first.
// Read back (a LocalConnection's message, a stream's metadata), every kind AMF0 has and the
// AMF3 values its switch may bring are made anew, bounded by the bytes there and the depth.

#include "engine/movie/swf/avm/SwfMachineShared.h"

#include <cstring>

namespace zel {

using namespace swfm;

namespace {

// Objects within objects, written or read.
constexpr int kMaxAmfDepth = 64;
// AMF0's markers.
enum : uint8_t {
  kAmfNumber, kAmfBoolean, kAmfString, kAmfObject, kAmfMovieClip, kAmfNull, kAmfUndefined, kAmfReference,
  kAmfEcmaArray, kAmfObjectEnd, kAmfStrictArray, kAmfDate, kAmfLongString, kAmfUnsupported, kAmfRecordSet,
  kAmfXml, kAmfTypedObject, kAmfAvmPlus
};
// Past this a packet is not sent: no call carries more.
constexpr size_t kMaxPacketBytes = 16u << 20;

void PutBe(std::string& out, uint64_t v, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

void PutDouble(std::string& out, double d) {
  uint64_t bits;
  std::memcpy(&bits, &d, sizeof bits);
  PutBe(out, bits, 8);
}

// A member's name, or a short string: a 16-bit length, then its bytes (cut to fit).
void PutName(std::string& out, const std::string& s) {
  const size_t n = std::min<size_t>(s.size(), 0xFFFF);
  PutBe(out, n, 2);
  out.append(s, 0, n);
}

// A big-endian number of n bytes, or a double, taken off the front of what is left; false when
// fewer bytes are there.
bool TakeBe(const uint8_t*& at, const uint8_t* end, int n, uint64_t& v) {
  if (end - at < n) return false;
  v = 0;
  for (int i = 0; i < n; ++i) v = (v << 8) | *at++;
  return true;
}

bool TakeDouble(const uint8_t*& at, const uint8_t* end, double& d) {
  uint64_t bits;
  if (!TakeBe(at, end, 8, bits)) return false;
  std::memcpy(&d, &bits, sizeof d);
  return true;
}

}  // namespace

bool TSwfMachine::WriteAmfMembers(TSwfObject* o, int depth, TAmfWritten& written, std::string& out) {
  // The names first: a getter run meanwhile may change the members.
  std::vector<std::string> names;
  if (o->Kind == TSwfObject::Array && !o->Sparse)
    for (size_t i = 0; i < o->Elems.size(); ++i) names.push_back(std::to_string(i));
  for (auto it = o->Props.begin(); it != o->Props.end(); ++it)
    if (!(it->second.Flags & TSwfProp::kDontEnum) && it->second.SeenBy(p_.Movie().Version))
      names.push_back(o->Props.Shown(it));
  if (!Work(names.size(), 0)) return false;
  const TSwfValue self = Obj(o);
  for (const std::string& name : names) {
    const TSwfValue v = Get(self, name);
    if (v.T == TSwfValue::Object && v.O && v.O->Kind == TSwfObject::Function) continue;
    PutName(out, name);
    if (!WriteAmf(v, depth + 1, written, out)) return false;
  }
  PutBe(out, 9, 3);  // an empty name and the object's end
  return true;
}

bool TSwfMachine::WriteAmf(const TSwfValue& v, int depth, TAmfWritten& written, std::string& out) {
  if (depth > kMaxAmfDepth || out.size() > kMaxPacketBytes || !p_.Working() || !Work(1, 0)) return false;
  switch (v.T) {
    case TSwfValue::Undefined:
      out += '\x06';
      return true;
    case TSwfValue::Null:
      out += '\x05';
      return true;
    case TSwfValue::Boolean:
      out += '\x01';
      out += v.N != 0 ? '\x01' : '\x00';
      return true;
    case TSwfValue::Number:
      out += '\x00';
      PutDouble(out, v.N);
      return true;
    case TSwfValue::String:
      if (!Work(0, v.S.size())) return false;
      if (v.S.size() <= 0xFFFF) {
        out += '\x02';
        PutName(out, v.S);
      } else {
        out += '\x0C';
        PutBe(out, v.S.size(), 4);
        out += v.S;
      }
      return true;
    default:
      break;
  }
  TSwfObject* o = v.O;
  if (!o) {
    out += '\x05';
    return true;
  }
  // Functions, clips and the like have no form here.
  if (o->Kind == TSwfObject::Function || o->Kind == TSwfObject::Clip || o->Kind == TSwfObject::Field ||
      o->Kind == TSwfObject::Button || o->Kind == TSwfObject::Super) {
    out += '\x06';
    return true;
  }
  if (IsDate(v)) {
    out += '\x0B';
    PutDouble(out, ToNumber(o->Prim));
    PutBe(out, 0, 2);
    return true;
  }
  int guard = 0;
  for (TSwfObject* p = o->Proto; p && guard < kMaxProtoDepth; p = p->Proto, ++guard)
    if (p == xmlProto_) {
      const std::string text = ToString(v);
      if (!Work(0, text.size())) return false;
      out += '\x0F';
      PutBe(out, text.size(), 4);
      out += text;
      return true;
    }
  // Past the numbers a reference can hold, an object is written again in full.
  const auto [first, fresh] = written.First.try_emplace(o, written.Count);
  if (!fresh && first->second <= 0xFFFF) {
    out += '\x07';
    PutBe(out, first->second, 2);
    return true;
  }
  ++written.Count;

  if (o->Kind == TSwfObject::Array) {
    const int32_t length = std::max(ArrayLength(o), 0);
    // Any enumerable member that is no element makes it an ECMA array.
    bool named = false;
    for (auto& [k, prop] : o->Props) {
      uint32_t i;
      if (prop.Flags & TSwfProp::kDontEnum) continue;
      if (!(o->Sparse && CanonicalIndex(k, i) && i < static_cast<uint32_t>(length))) {
        named = true;
        break;
      }
    }
    if (named) {
      out += '\x08';
      PutBe(out, static_cast<uint32_t>(length), 4);
      return WriteAmfMembers(o, depth, written, out);
    }
    std::vector<TSwfValue> scratch;
    const std::vector<TSwfValue>* elems = nullptr;
    if (!Elements(o, scratch, elems)) return false;
    const std::vector<TSwfValue> values = *elems;
    out += '\x0A';
    PutBe(out, values.size(), 4);
    for (const TSwfValue& e : values)
      if (!WriteAmf(e, depth + 1, written, out)) return false;
    return true;
  }

  // An object of a registered class goes under the class's name. The registry is copied first:
  // a prototype getter may register or drop classes meanwhile.
  const std::vector<std::pair<std::string, TSwfObject*>> registered(classes_.begin(), classes_.end());
  if (!Work(registered.size(), 0)) return false;
  for (const auto& [name, ctor] : registered) {
    bool found = false;
    const TSwfValue proto = GetOwn(ctor, "prototype", found);
    if (found && proto.T == TSwfValue::Object && proto.O == o->Proto && o->Proto) {
      out += '\x10';
      PutName(out, name);
      return WriteAmfMembers(o, depth, written, out);
    }
  }
  out += '\x03';
  return WriteAmfMembers(o, depth, written, out);
}

void TSwfMachine::RemoteCall(TCall& c) {
  TSwfObject* conn = c.SelfObject();
  if (!conn || conn->Prim.T != TSwfValue::String || c.Args.empty()) return;
  // The arguments after the name and the responder, as one strict array.
  std::string body = "\x0A";
  const size_t count = c.Args.size() > 2 ? c.Args.size() - 2 : 0;
  PutBe(body, count, 4);
  TAmfWritten written;
  for (size_t i = 2; i < c.Args.size(); ++i)
    if (!WriteAmf(c.Args[i], 0, written, body)) return;
  // Each call is answered to its own number, counted on the connection.
  const int32_t call = ++conn->Length;
  std::string packet;
  PutBe(packet, 0, 2);  // the version
  PutBe(packet, 0, 2);  // no headers
  PutBe(packet, 1, 2);  // one message
  PutName(packet, ToString(c.Arg(0)));
  PutName(packet, "/" + std::to_string(call));
  PutBe(packet, body.size(), 4);
  packet += body;
  if (!p_.OnRequest) return;
  TSwfFilm::TRequest r;
  r.Url = conn->Prim.S;
  r.Method = "POST";
  r.MimeType = "application/x-amf";
  r.Body = std::move(packet);
  p_.OnRequest(r);
}

TSwfObject* TSwfMachine::AmfDate(double time) {
  TSwfObject* date = New(TSwfObject::Boxed, dateProto_);
  date->Builtin = kDateObject;
  date->Prim = Num(time);
  return date;
}

// AMF3's tables of what was read, for references.
struct TSwfMachine::TAmf3Tables {
  struct TTraits {
    std::string Class;
    bool Dynamic = false;
    std::vector<std::string> Sealed;
  };
  std::vector<std::string> Strings;
  std::vector<TSwfObject*> Objects;
  std::vector<TTraits> Traits;
};

bool TSwfMachine::ReadAmf(const uint8_t*& at, const uint8_t* end, int depth, std::vector<TSwfObject*>& refs,
                          TSwfValue& out) {
  if (at >= end || depth > kMaxAmfDepth || !Work(1, 0)) return false;
  auto be = [&](int n, uint32_t& v) {
    uint64_t w;
    if (!TakeBe(at, end, n, w)) return false;
    v = static_cast<uint32_t>(w);
    return true;
  };
  auto text = [&](int lengthBytes, std::string& s) {
    uint32_t n;
    if (!be(lengthBytes, n) || static_cast<size_t>(end - at) < n || !Work(0, n)) return false;
    s.assign(reinterpret_cast<const char*>(at), n);
    at += n;
    return true;
  };
  // Named members up to an empty name and the object's end; each takes three bytes at least,
  // so the bytes that are there bound them.
  auto members = [&](TSwfObject* o) {
    for (;;) {
      std::string key;
      if (!text(2, key)) return false;
      if (key.empty() && at < end && *at == kAmfObjectEnd) {
        ++at;
        return true;
      }
      TSwfValue v;
      if (!ReadAmf(at, end, depth + 1, refs, v)) return false;
      Set(Obj(o), key, v);
    }
  };
  const uint8_t marker = *at++;
  switch (marker) {
    case kAmfNumber: {
      double d;
      if (!TakeDouble(at, end, d)) return false;
      out = Num(d);
      return true;
    }
    case kAmfBoolean:
      if (at >= end) return false;
      out = Bool(*at++ != 0);
      return true;
    case kAmfString:
    case kAmfLongString: {
      std::string s;
      if (!text(marker == kAmfString ? 2 : 4, s)) return false;
      out = Str(std::move(s));
      return true;
    }
    case kAmfNull:
      out = TSwfValue{TSwfValue::Null};
      return true;
    case kAmfUndefined:
    // What the sender could not write, and the two kinds never used, stand alone: undefined.
    case kAmfUnsupported:
    case kAmfMovieClip:
    case kAmfRecordSet:
      out = TSwfValue{};
      return true;
    case kAmfReference: {
      uint32_t i;
      if (!be(2, i) || i >= refs.size()) return false;
      out = Obj(refs[i]);
      return true;
    }
    case kAmfObject:
    case kAmfEcmaArray:
    case kAmfTypedObject: {
      TSwfObject* proto = objectProto_;
      if (marker == kAmfTypedObject) {
        std::string name;
        if (!text(2, name)) return false;
        proto = AmfClassProto(name);
      }
      TSwfObject* o = nullptr;
      if (marker == kAmfEcmaArray) {
        // The count is the sender's length, a hint only: the members say what there is.
        uint32_t count;
        if (!be(4, count)) return false;
        o = NewArray({});
      } else {
        o = New(TSwfObject::Plain, proto);
      }
      refs.push_back(o);
      out = Obj(o);
      return members(o);
    }
    case kAmfStrictArray: {
      // Each element takes a byte at least. They are kept as they are read, never all made
      // ahead: arrays within arrays, each counting the bytes left, take no more than is there.
      uint32_t n;
      if (!be(4, n) || n > static_cast<uint32_t>(end - at) || n > kMaxArray) return false;
      TSwfObject* a = NewArray({});
      refs.push_back(a);
      out = Obj(a);
      std::vector<TSwfValue> elems;
      for (uint32_t i = 0; i < n; ++i) {
        TSwfValue e;
        if (!ReadAmf(at, end, depth + 1, refs, e)) return false;
        elems.push_back(std::move(e));
      }
      a->Elems = std::move(elems);
      return true;
    }
    case kAmfDate: {
      // The time in milliseconds, then a zone no one reads.
      double d;
      uint32_t zone;
      if (!TakeDouble(at, end, d) || !be(2, zone)) return false;
      out = Obj(AmfDate(d));
      return true;
    }
    case kAmfXml: {
      std::string s;
      if (!text(4, s)) return false;
      out = Obj(AmfXml(std::move(s)));
      return true;
    }
    case kAmfAvmPlus: {
      TAmf3Tables tables;
      return ReadAmf3(at, end, depth, tables, out);
    }
    // The object end stands only after a member list.
    case kAmfObjectEnd:
    default:
      return false;
  }
}

TSwfObject* TSwfMachine::AmfClassProto(const std::string& name) {
  // A class the receiver registered under the name gives its prototype; any other name is
  // read as a plain object.
  auto it = classes_.find(name);
  bool found = false;
  const TSwfValue p = it == classes_.end() ? TSwfValue{} : GetOwn(it->second, "prototype", found);
  return found && p.T == TSwfValue::Object && p.O ? p.O : objectProto_;
}

bool TSwfMachine::ReadAmf3(const uint8_t*& at, const uint8_t* end, int depth, TAmf3Tables& t, TSwfValue& out) {
  if (at >= end || depth > kMaxAmfDepth || !Work(1, 0)) return false;
  // A 29-bit number in one to four bytes: seven bits of each while its top bit is set, all
  // eight of a fourth.
  auto u29 = [&](uint32_t& v) {
    v = 0;
    for (int i = 0; i < 4; ++i) {
      if (at >= end) return false;
      const uint8_t b = *at++;
      if (i == 3) {
        v = (v << 8) | b;
        break;
      }
      v = (v << 7) | (b & 0x7F);
      if (!(b & 0x80)) break;
    }
    return true;
  };
  auto bytes = [&](uint32_t n, std::string& s) {
    if (static_cast<size_t>(end - at) < n || !Work(0, n)) return false;
    s.assign(reinterpret_cast<const char*>(at), n);
    at += n;
    return true;
  };
  // A string, or a reference to one read before (the empty string is never kept).
  auto text = [&](std::string& s) {
    uint32_t v;
    if (!u29(v)) return false;
    if (!(v & 1)) {
      if ((v >> 1) >= t.Strings.size()) return false;
      s = t.Strings[v >> 1];
      return Work(0, s.size());
    }
    if (!bytes(v >> 1, s)) return false;
    if (!s.empty()) t.Strings.push_back(s);
    return true;
  };
  // The header of what goes in the object table: a reference to one read before (then out is
  // that one and seen is true), or the bits that tell of a new one.
  auto header = [&](uint32_t& v, bool& seen) {
    seen = false;
    if (!u29(v)) return false;
    if (v & 1) return true;
    if ((v >> 1) >= t.Objects.size()) return false;
    out = Obj(t.Objects[v >> 1]);
    seen = true;
    return true;
  };
  const uint8_t marker = *at++;
  uint32_t v = 0;
  bool seen = false;
  switch (marker) {
    case 0:
      out = TSwfValue{};
      return true;
    case 1:
      out = TSwfValue{TSwfValue::Null};
      return true;
    case 2:
    case 3:
      out = Bool(marker == 3);
      return true;
    case 4:  // a signed 29-bit integer
      if (!u29(v)) return false;
      out = Num(static_cast<int32_t>(v << 3) >> 3);
      return true;
    case 5: {
      double d;
      if (!TakeDouble(at, end, d)) return false;
      out = Num(d);
      return true;
    }
    case 6: {
      std::string s;
      if (!text(s)) return false;
      out = Str(std::move(s));
      return true;
    }
    case 7:    // an XML document
    case 11: {  // XML: one XML object either way
      std::string s;
      if (!header(v, seen)) return false;
      if (seen) return true;
      if (!bytes(v >> 1, s)) return false;
      t.Objects.push_back(AmfXml(std::move(s)));
      out = Obj(t.Objects.back());
      return true;
    }
    case 8: {
      double d;
      if (!header(v, seen)) return false;
      if (seen) return true;
      if (!TakeDouble(at, end, d)) return false;
      t.Objects.push_back(AmfDate(d));
      out = Obj(t.Objects.back());
      return true;
    }
    case 9: {
      // Named members up to an empty name, then the elements; each takes a byte at least.
      if (!header(v, seen)) return false;
      if (seen) return true;
      const uint32_t n = v >> 1;
      if (n > static_cast<uint32_t>(end - at) || n > kMaxArray) return false;
      TSwfObject* a = NewArray({});
      t.Objects.push_back(a);
      out = Obj(a);
      std::vector<std::pair<std::string, TSwfValue>> named;
      for (;;) {
        std::string key;
        if (!text(key)) return false;
        if (key.empty()) break;
        TSwfValue e;
        if (!ReadAmf3(at, end, depth + 1, t, e)) return false;
        named.emplace_back(std::move(key), std::move(e));
      }
      std::vector<TSwfValue> elems;
      for (uint32_t i = 0; i < n; ++i) {
        TSwfValue e;
        if (!ReadAmf3(at, end, depth + 1, t, e)) return false;
        elems.push_back(std::move(e));
      }
      a->Elems = std::move(elems);
      for (auto& [key, e] : named) Set(Obj(a), key, e);
      return true;
    }
    case 10: {
      // Its traits (class, sealed member names, whether it has more) given here or referred
      // back to; then the sealed members' values, then named ones up to an empty name.
      if (!header(v, seen)) return false;
      if (seen) return true;
      TAmf3Tables::TTraits traits;
      if (!(v & 2)) {
        if ((v >> 2) >= t.Traits.size()) return false;
        traits = t.Traits[v >> 2];
        // A reference costs a few bytes but copies every sealed name again: paid for each time.
        size_t bytes = 0;
        for (const std::string& name : traits.Sealed) bytes += name.size();
        if (!Work(traits.Sealed.size(), bytes)) return false;
      } else {
        if (v & 4) return false;  // it writes itself: only its class could read it
        traits.Dynamic = (v & 8) != 0;
        const uint32_t sealed = v >> 4;
        if (!text(traits.Class) || sealed > static_cast<uint32_t>(end - at)) return false;
        for (uint32_t i = 0; i < sealed; ++i) {
          std::string name;
          if (!text(name)) return false;
          traits.Sealed.push_back(std::move(name));
        }
        t.Traits.push_back(traits);
      }
      TSwfObject* o = New(TSwfObject::Plain, traits.Class.empty() ? objectProto_ : AmfClassProto(traits.Class));
      t.Objects.push_back(o);
      out = Obj(o);
      for (const std::string& name : traits.Sealed) {
        TSwfValue e;
        if (!ReadAmf3(at, end, depth + 1, t, e)) return false;
        Set(Obj(o), name, e);
      }
      while (traits.Dynamic) {
        std::string key;
        if (!text(key)) return false;
        if (key.empty()) break;
        TSwfValue e;
        if (!ReadAmf3(at, end, depth + 1, t, e)) return false;
        Set(Obj(o), key, e);
      }
      return true;
    }
    // Byte arrays, vectors and dictionaries.
    default:
      return false;
  }
}

TSwfValue TSwfMachine::TLocalConnLib::Ctor(TCall& c) {
  TSwfObject* o = c.SelfObject();
  if (c.M.FreshObject(o)) o->Builtin = kNativeObject;
  return TSwfValue{};
}

// A name is taken by one receiver at a time.
TSwfValue TSwfMachine::TLocalConnLib::Connect(TCall& c) {
  TSwfMachine& m = c.M;
  TSwfObject* o = c.SelfObject();
  if (!o) return m.Bool(false);
  const TSwfValue given = c.Arg(0);
  if (given.T != TSwfValue::String || given.S.empty()) return m.Bool(false);
  const std::string name = Lower(given.S.substr(0, TSwfFilm::kMaxString));
  if (m.localConns_->Props.count(name)) return m.Bool(false);
  for (auto& [k, prop] : m.localConns_->Props)
    if (prop.V.T == TSwfValue::Object && prop.V.O == o) return m.Bool(false);
  if (m.localConns_->Props.size() >= 256 || !m.Work(1, name.size())) return m.Bool(false);
  m.localConns_->Props[name] = {c.Self, 0};
  return m.Bool(true);
}

TSwfValue TSwfMachine::TLocalConnLib::Close(TCall& c) {
  TSwfObject* o = c.SelfObject();
  if (!o) return c.M.Bool(false);
  c.M.localConns_->Props.erase_if(
      [&](const std::string&, const TSwfProp& prop) { return prop.V.T == TSwfValue::Object && prop.V.O == o; });
  return TSwfValue{};
}

TSwfValue TSwfMachine::TLocalConnLib::Send(TCall& c) {
  TSwfMachine& m = c.M;
  if (!c.SelfObject()) return m.Bool(false);
  if (c.Args.size() < 2 || c.Arg(0).T != TSwfValue::String || c.Arg(1).T != TSwfValue::String) return m.Bool(false);
  // A message cannot call the receiver's own members nor its status handler, in any case.
  const std::string& method = c.Arg(1).S;
  if (method.empty()) return m.Bool(false);
  for (const char* reserved : {"send", "connect", "close", "domain", "allowDomain", "allowInsecureDomain", "onStatus"})
    if (EqualNoCase(method, reserved)) return m.Bool(false);
  auto it = m.localConns_->Props.find(Lower(c.Arg(0).S.substr(0, TSwfFilm::kMaxString)));
  // The sender hears whether the message found its receiver, after the receiver.
  auto status = [&](const char* level) {
    TSwfObject* info = m.New(TSwfObject::Plain, m.objectProto_);
    m.Set(m.Obj(info), "level", m.Str(level));
    m.QueueClassEvent({c.Self, "onStatus", {m.Obj(info)}, false});
  };
  if (it == m.localConns_->Props.end()) {
    status("error");
    return m.Bool(true);
  }
  const TSwfValue receiver = it->second.V;
  // The arguments travel as the other film would get them: written and read back.
  std::string bytes;
  TAmfWritten written;
  for (size_t i = 2; i < c.Args.size(); ++i)
    if (!m.WriteAmf(c.Args[i], 0, written, bytes)) return m.Bool(false);
  std::vector<TSwfValue> args;
  std::vector<TSwfObject*> refs;
  const auto* at = reinterpret_cast<const uint8_t*>(bytes.data());
  const auto* end = at + bytes.size();
  while (at < end) {
    TSwfValue v;
    if (!m.ReadAmf(at, end, 0, refs, v)) return m.Bool(false);
    args.push_back(v);
  }
  m.QueueClassEvent({receiver, c.Arg(1).S.substr(0, TSwfFilm::kMaxString), std::move(args), false});
  status("status");
  return m.Bool(true);
}

TSwfValue TSwfMachine::TLocalConnLib::Domain(TCall& c) { return c.M.Str("localhost"); }

// Its methods cannot be deleted.
std::span<const TSwfMember> TSwfMachine::TLocalConnLib::Proto() {
  static constexpr TSwfMember rows[] = {
      MethodRow("connect", &Connect, kMemberHiddenFixed),
      MethodRow("send", &Send, kMemberHiddenFixed),
      MethodRow("close", &Close, kMemberHiddenFixed),
      MethodRow("domain", &Domain, kMemberHiddenFixed),
  };
  return rows;
}

}  // namespace zel
