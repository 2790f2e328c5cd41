// Built-in classes made from their tables, and the built-ins found again by number.

#include "engine/movie/swf/avm/SwfClass.h"

#include <mutex>

#include "engine/movie/swf/avm/SwfMachineShared.h"

namespace zel {

using namespace swfm;

namespace {

// The free functions handed out so far; an id is its place here past kFreeNativeFirst. Tables
// are few and fixed, so this stays small.
struct TFreeNatives {
  std::mutex Lock;
  std::vector<TSwfNativeFn> Fns;
};

TFreeNatives& FreeNatives() {
  static TFreeNatives natives;
  return natives;
}

uint32_t NumberKey(int family, int index) {
  return (static_cast<uint32_t>(family) & 0xFFFFu) << 16 | (static_cast<uint32_t>(index) & 0xFFFFu);
}

}  // namespace

int FreeNativeId(TSwfNativeFn fn) {
  TFreeNatives& all = FreeNatives();
  std::lock_guard<std::mutex> hold(all.Lock);
  for (size_t i = 0; i < all.Fns.size(); ++i)
    if (all.Fns[i] == fn) return kFreeNativeFirst + static_cast<int>(i);
  all.Fns.push_back(fn);
  return kFreeNativeFirst + static_cast<int>(all.Fns.size() - 1);
}

TSwfNativeFn FreeNative(int id) {
  TFreeNatives& all = FreeNatives();
  std::lock_guard<std::mutex> hold(all.Lock);
  const size_t at = static_cast<size_t>(id - kFreeNativeFirst);
  return id >= kFreeNativeFirst && at < all.Fns.size() ? all.Fns[at] : nullptr;
}

uint16_t VersionBitsOfDigit(char digit) {
  switch (digit) {
    case '6': return kSince6;
    case '7': return kSince7;
    case '8': return kSince8;
    case '9': return kSince9;
    default: return 0;
  }
}

TSwfObject* TSwfMachine::NewNative(const TSwfNativeRef& run) {
  return NewNative(run.Fn ? FreeNativeId(run.Fn) : run.Id);
}

void TSwfMachine::Install(TSwfObject* on, std::span<const TSwfMember> rows) {
  for (const TSwfMember& row : rows) {
    // A family's row numbered -1 answers every number the family has no other row for.
    if (row.Family >= 0 && (row.Index >= 0 || row.Kind == TSwfMember::kNumberOnly))
      numbered_.emplace(NumberKey(row.Family, row.Index), std::make_pair(&row, false));
    if (row.Kind == TSwfMember::kAccessor && row.Family >= 0 && row.SetIndex >= 0)
      numbered_.emplace(NumberKey(row.Family, row.SetIndex), std::make_pair(&row, true));
    if (!on || !row.Name || row.Kind == TSwfMember::kNumberOnly) continue;
    TSwfProp prop;
    prop.Flags = row.Flags;
    switch (row.Kind) {
      case TSwfMember::kMethod:
        prop.V = Obj(NewNative(row.Run));
        break;
      case TSwfMember::kAccessor:
        prop.Getter = NewNative(row.Run);
        if (!row.Set.Empty()) prop.Setter = NewNative(row.Set);
        prop.Serial = nextSerial_++;
        break;
      case TSwfMember::kNumber:
        prop.V = Num(row.Value);
        break;
      case TSwfMember::kNumberOnly:
        break;
    }
    on->Props[Key(row.Name)] = prop;
    TSwfTables::Changed();
  }
}

TSwfObject* TSwfMachine::InstallClass(const TSwfClassDecl& decl, TSwfObject*& proto, TSwfObject* holder) {
  TSwfObject* ctor = NewNative(decl.Ctor.Run);
  Install(nullptr, std::span<const TSwfMember>(&decl.Ctor, 1));
  proto = New(TSwfObject::Plain, objectProto_);
  ctor->Props[Key("prototype")] = {Obj(proto), kMemberHiddenFixed};
  proto->Props[Key("constructor")] = {Obj(ctor), kMemberHidden};
  Install(proto, decl.Proto);
  Install(ctor, decl.Statics);
  if (holder && decl.Name) holder->Props[Key(decl.Name)] = {Obj(ctor), kMemberHidden};
  return ctor;
}

TSwfNativeRef TSwfMachine::NumberedNative(int family, int64_t index) const {
  if (family < 0 || family > 0xFFFF || index < -1 || index > 0xFFFF) return {};
  auto it = numbered_.find(NumberKey(family, static_cast<int>(index)));
  if (it == numbered_.end() && index >= 0 && index < 0xFFFF) it = numbered_.find(NumberKey(family, -1));
  if (it == numbered_.end()) return {};
  return it->second.second ? it->second.first->Set : it->second.first->Run;
}

TSwfValue TSwfMachine::CallFree(int id, const TSwfValue& self, std::vector<TSwfValue>& args, TSwfClip* target) {
  const TSwfNativeFn fn = FreeNative(id);
  if (!fn) return TSwfValue{};
  TCall call{*this, self, args, target, target ? p_.SharedOf(target) : nullptr};
  return fn(call);
}

}  // namespace zel
