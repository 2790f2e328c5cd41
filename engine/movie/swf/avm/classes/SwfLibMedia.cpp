// The built-in Color (Date is handed to its own file).

#include "engine/movie/swf/avm/SwfMachineShared.h"

#include <ctime>

namespace zel {

using namespace swfm;

TSwfValue TSwfMachine::MediaNative(int id, TNative& c) {
  switch (id) {
    case kColorCtor: {
      TSwfObject* o = New(TSwfObject::Plain, colorProto_);
      o->ProtoLocked = true;
      o->Props[Key("_target")] = {c.Arg(0), kMemberHidden};
      return Obj(o);
    }
    case kColorSetRGB:
    case kColorGetRGB:
    case kColorSetTransform:
    case kColorGetTransform: {
      if (!c.So) return TSwfValue{};
      auto target = [&]() -> TSwfClip* {
        auto it = c.So->Props.find(Key("_target"));
        TSwfClip* cl = it == c.So->Props.end() ? nullptr : ClipOf(it->second.V);
        if (!cl && it != c.So->Props.end() && it->second.V.T == TSwfValue::String)
          cl = p_.ResolveTarget(c.Target ? c.Target : p_.root_.get(), it->second.V.S);
        return cl && cl->Owner ? cl : nullptr;
      };
      if (!target()) return TSwfValue{};
      // What is set is converted before the clip is found again: a valueOf or a getter may
      // remove it.
      static const char* const names[4][2] = {{"ra", "rb"}, {"ga", "gb"}, {"ba", "bb"}, {"aa", "ab"}};
      uint32_t rgb = 0;
      double mult[4], add[4];
      if (id == kColorSetRGB) rgb = static_cast<uint32_t>(ToInt32(c.Arg(0)));
      if (id == kColorSetTransform) {
        const TSwfValue tr = c.Arg(0);
        if (tr.T != TSwfValue::Object || !tr.O) return TSwfValue{};
        for (int i = 0; i < 4; ++i) {
          const TSwfValue a = Get(tr, names[i][0]), b = Get(tr, names[i][1]);
          mult[i] = a.T == TSwfValue::Undefined ? NAN : ToNumber(a);
          add[i] = b.T == TSwfValue::Undefined ? NAN : ToNumber(b);
        }
      }
      TSwfClip* cl = target();
      if (!cl) return TSwfValue{};
      TSwfCxform& cx = cl->Owner->Cxform;
      // A colour set by a script takes the clip from the timeline, as _x or _alpha would.
      if (id == kColorSetRGB || id == kColorSetTransform) cl->Owner->Scripted = true;
      if (id == kColorSetRGB) {
        for (int i = 0; i < 3; ++i) {
          cx.Mult[i] = 0;
          cx.Add[i] = static_cast<int32_t>((rgb >> (16 - 8 * i)) & 0xFF);
        }
        ++p_.changes_;
        return TSwfValue{};
      }
      if (id == kColorGetRGB)
        return Num(static_cast<double>((cx.Add[0] << 16) | (cx.Add[1] << 8) | cx.Add[2]));
      if (id == kColorGetTransform) {
        TSwfObject* o = New(TSwfObject::Plain, objectProto_);
        for (int i = 0; i < 4; ++i) {
          Set(Obj(o), names[i][0], Num(cx.Mult[i] * 100.0 / 256));
          Set(Obj(o), names[i][1], Num(cx.Add[i]));
        }
        return Obj(o);
      }
      for (int i = 0; i < 4; ++i) {
        if (std::isfinite(mult[i])) cx.Mult[i] = static_cast<int32_t>(std::clamp(mult[i] * 256 / 100, -65536.0, 65536.0));
        if (std::isfinite(add[i])) cx.Add[i] = static_cast<int32_t>(std::clamp(add[i], -65536.0, 65536.0));
      }
      ++p_.changes_;
      return TSwfValue{};
    }
    case kDateCtor: case kDateGetTime: case kDateGetFullYear: case kDateGetMonth: case kDateGetDate:
    case kDateGetDay: case kDateGetHours: case kDateGetMinutes: case kDateGetSeconds:
    case kDateGetMilliseconds:
      return DateNative(id, c);
    default:
      break;
  }
  return TSwfValue{};
}

}  // namespace zel
