// The built-in Color.

#include "engine/movie/swf/avm/SwfMachineShared.h"

#include <ctime>

namespace zel {

using namespace swfm;

// ---- Color: a clip's colour transform, the clip named by the target kept as given.

// The clip the target names, found once a call: a clip itself, else its text as a path (an
// object's toString runs each time). None when it has no place on the stage.
std::shared_ptr<TSwfClip> TSwfMachine::TColorLib::Target(TCall& c) {
  TSwfMachine& m = c.M;
  TSwfObject* so = c.SelfObject();
  if (!so) return nullptr;
  auto it = so->Props.find(m.Key("target"));
  if (it == so->Props.end()) return nullptr;
  const TSwfValue target = it->second.V;
  TSwfClip* cl = m.ClipOf(target);
  const bool gone = target.T == TSwfValue::Object && target.O && target.O->Kind == TSwfObject::Clip;
  if (!cl && !gone && target.T != TSwfValue::Undefined && target.T != TSwfValue::Null) {
    const std::string path = m.ToString(target);
    cl = m.p_.ResolveTarget(c.Target ? c.Target : m.p_.Root().get(), path);
  }
  if (!cl || !cl->Owner) return nullptr;
  return m.p_.SharedOf(cl);
}

// A clip's colour is kept as 8.8 fixed point in 16 bits: what is set wraps as those bits do.
static int32_t ColorBits(double v) {
  if (!std::isfinite(v)) return 0;
  return static_cast<int16_t>(static_cast<uint16_t>(static_cast<int64_t>(std::fmod(std::trunc(v), 65536.0))));
}

TSwfValue TSwfMachine::TColorLib::Ctor(TCall& c) {
  TSwfObject* so = c.SelfObject();
  if (!so) return TSwfValue{};
  so->ProtoLocked = true;
  so->Props[c.M.Key("target")] = {c.Arg(0), kMemberHidden};
  return TSwfValue{};
}

namespace {
const char* const kColorNames[4][2] = {{"ra", "rb"}, {"ga", "gb"}, {"ba", "bb"}, {"aa", "ab"}};
}  // namespace

TSwfValue TSwfMachine::TColorLib::SetRGB(TCall& c) {
  TSwfMachine& m = c.M;
  const std::shared_ptr<TSwfClip> cl = Target(c);
  if (!cl) return TSwfValue{};
  // What is set is converted before the clip is changed: a valueOf may remove it.
  const uint32_t rgb = static_cast<uint32_t>(m.ToInt32(c.Arg(0)));
  if (m.Removed(cl.get()) || !cl->Owner) return TSwfValue{};
  TSwfCxform& cx = cl->Owner->Cxform;
  // A colour set by a script takes the clip from the timeline, as _x or _alpha would.
  cl->Owner->Scripted = true;
  for (int i = 0; i < 3; ++i) {
    cx.Mult[i] = 0;
    cx.Add[i] = static_cast<int32_t>((rgb >> (16 - 8 * i)) & 0xFF);
  }
  m.p_.Touch();
  return TSwfValue{};
}

TSwfValue TSwfMachine::TColorLib::GetRGB(TCall& c) {
  const std::shared_ptr<TSwfClip> cl = Target(c);
  if (!cl) return TSwfValue{};
  const TSwfCxform& cx = cl->Owner->Cxform;
  return Num(static_cast<double>((cx.Add[0] << 16) | (cx.Add[1] << 8) | cx.Add[2]));
}

TSwfValue TSwfMachine::TColorLib::SetTransform(TCall& c) {
  TSwfMachine& m = c.M;
  const std::shared_ptr<TSwfClip> cl = Target(c);
  if (!cl) return TSwfValue{};
  const TSwfValue tr = c.Arg(0);
  if (tr.T != TSwfValue::Object || !tr.O) return TSwfValue{};
  double mult[4], add[4];
  for (int i = 0; i < 4; ++i) {
    const TSwfValue a = m.Get(tr, kColorNames[i][0]), b = m.Get(tr, kColorNames[i][1]);
    mult[i] = a.T == TSwfValue::Undefined ? NAN : m.ToNumber(a);
    add[i] = b.T == TSwfValue::Undefined ? NAN : m.ToNumber(b);
  }
  if (m.Removed(cl.get()) || !cl->Owner) return TSwfValue{};
  TSwfCxform& cx = cl->Owner->Cxform;
  cl->Owner->Scripted = true;
  for (int i = 0; i < 4; ++i) {
    if (std::isfinite(mult[i])) cx.Mult[i] = ColorBits(mult[i] * 256 / 100);
    if (std::isfinite(add[i])) cx.Add[i] = ColorBits(add[i]);
  }
  m.p_.Touch();
  return TSwfValue{};
}

TSwfValue TSwfMachine::TColorLib::GetTransform(TCall& c) {
  TSwfMachine& m = c.M;
  const std::shared_ptr<TSwfClip> cl = Target(c);
  if (!cl) return TSwfValue{};
  const TSwfCxform cx = cl->Owner->Cxform;
  TSwfObject* o = m.New(TSwfObject::Plain, m.objectProto_);
  for (int i = 0; i < 4; ++i) {
    m.Set(m.Obj(o), kColorNames[i][0], Num(cx.Mult[i] * 100.0 / 256));
    m.Set(m.Obj(o), kColorNames[i][1], Num(cx.Add[i]));
  }
  return m.Obj(o);
}

}  // namespace zel
