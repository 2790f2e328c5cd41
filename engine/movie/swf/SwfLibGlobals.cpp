// The global classes Flash 8-10 gives every film beyond the families of their own files, and
// the natives of AS2 classes' corners (ASnative(2, 0): whether the running function is new's).

#include "engine/movie/swf/SwfMachineShared.h"

namespace zel {

using namespace swfm;

namespace {

// A colour transform's members as its prototype lists them, oldest first, with their place
// among its numbers (rgb last, computed).
constexpr std::pair<const char*, int> kCxformProtoMembers[] = {
    {"alphaMultiplier", 3}, {"redMultiplier", 0}, {"greenMultiplier", 1}, {"blueMultiplier", 2},
    {"alphaOffset", 7},     {"redOffset", 4},     {"greenOffset", 5},     {"blueOffset", 6},
    {"rgb", 8},
};

}  // namespace

void TSwfMachine::MakeGlobalsGlobals() {
  // ColorTransform's members are getter/setter properties of its prototype, listed by for-in
  // before its methods.
  if (cxformProto_) {
    std::vector<std::pair<std::string, TSwfProp>> methods;
    for (const char* n : {"concat", "toString"}) {
      auto it = cxformProto_->Props.find(Key(n));
      if (it == cxformProto_->Props.end()) continue;
      methods.emplace_back(it->first, it->second);
      cxformProto_->Props.erase(it);
    }
    for (size_t i = 0; i < std::size(kCxformProtoMembers); ++i) {
      TSwfProp prop;
      prop.Getter = NewNative(kGlobalsCxformGet + static_cast<int>(i));
      prop.Setter = NewNative(kGlobalsCxformSet + static_cast<int>(i));
      prop.Serial = nextSerial_++;
      cxformProto_->Props[Key(kCxformProtoMembers[i].first)] = prop;
    }
    for (auto& [k, prop] : methods) {
      prop.Flags = 0;
      cxformProto_->Props.emplace(k, prop);
    }
  }
}

TSwfValue TSwfMachine::GlobalsNative(int id, TNative& c) {
  if (id >= kGlobalsCxformGet && id < kGlobalsCxformSet) {
    TSwfValue out;
    CxformGet(c.So, kCxformProtoMembers[id - kGlobalsCxformGet].second, out);
    return out;
  }
  if (id >= kGlobalsCxformSet && id < kGlobalsLast) {
    if (c.So && c.So->Elems.size() == 8) GeomSet(c.So, kCxformProtoMembers[id - kGlobalsCxformSet].first, c.Arg(0));
    return TSwfValue{};
  }
  switch (id) {
    case kGlobalsASnew:
      return Bool(runningNew_);
    default:
      break;
  }
  return TSwfValue{};
}

}  // namespace zel
