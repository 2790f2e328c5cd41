// The built-ins Sound, Color and Date.

#include "engine/movie/swf/SwfMachineShared.h"

#include <ctime>

namespace zel {

using namespace swfm;

TSwfValue TSwfMachine::MediaNative(int id, TNative& c) {
  switch (id) {
    case kSoundCtor:
      // The target (a clip or a path) is kept as given and found again at each call.
      if (c.So) {
        // The Sound target goes into Prim, and the Builtin mark is what attachSound checks before
        // it accepts a linkage name.
        c.So->Builtin = kSoundObject;
        c.So->Prim = c.Arg(0);
      }
      return TSwfValue{};
    case kSoundAttach:
      if (c.So && c.So->Builtin == kSoundObject) c.So->Props[Key("_linkage")] = {Str(ToString(c.Arg(0))), 1};
      return TSwfValue{};
    case kSoundStart: {
      if (!c.So) return TSwfValue{};
      auto it = c.So->Props.find(Key("_linkage"));
      if (it == c.So->Props.end()) return TSwfValue{};
      // loops defaults to 1 and is clamped to 1..65535, with NaN also giving 1, so loops 0 plays
      // once. A negative or non-finite offset becomes 0.
      const double loops = c.Args.size() > 1 ? c.Num(1) : 1;
      const int32_t times = std::isfinite(loops) ? static_cast<int32_t>(std::clamp(loops, 1.0, 65535.0)) : 1;
      const double offset = std::isfinite(c.Num(0)) ? std::max(0.0, c.Num(0)) : 0;
      p_.StartExportedSound(ToString(it->second.V), times, offset);
      SoundStarted(c, ToString(it->second.V), times, offset);
      return TSwfValue{};
    }
    case kSoundStop: {
      // Without a name, every sound stops. With a name, only that exported sound stops, and the
      // name is passed on to SoundStopped.
      if (c.So && c.Arg(0).T == TSwfValue::Undefined) {
        p_.sound_->StopAll();
        SoundStopped("");
      } else {
        p_.StopExportedSound(ToString(c.Arg(0)));
        SoundStopped(ToString(c.Arg(0)));
      }
      return TSwfValue{};
    }
    case kSoundSetVolume:
    case kSoundGetVolume:
      return SoundClassNative(id, c);
    case kColorCtor: {
      // The constructor returns a new object of its own and does not fill c.Self. The target is
      // kept in _target.
      TSwfObject* o = New(TSwfObject::Plain, colorProto_);
      o->Props[Key("_target")] = {c.Arg(0), 1};
      return Obj(o);
    }
    case kColorSetRGB:
    case kColorGetRGB:
    case kColorSetTransform:
    case kColorGetTransform: {
      if (!c.So) return TSwfValue{};
      auto it = c.So->Props.find(Key("_target"));
      // The target may be a clip value. If it is a path string instead, the path is resolved from
      // the calling clip, or from the root when there is none.
      TSwfClip* cl = it == c.So->Props.end() ? nullptr : ClipOf(it->second.V);
      if (!cl && it != c.So->Props.end() && it->second.V.T == TSwfValue::String)
        cl = p_.ResolveTarget(c.Target ? c.Target : p_.root_.get(), it->second.V.S);
      if (!cl || !cl->Owner) return TSwfValue{};
      TSwfCxform& cx = cl->Owner->Cxform;
      if (id == kColorSetRGB) {
        // The multipliers of red, green and blue are zeroed and their offsets take the colour's
        // bytes; alpha is untouched. For example, 0xFF8000 gives offsets of 255, 128 and 0.
        const uint32_t rgb = static_cast<uint32_t>(ToInt32(c.Arg(0)));
        for (int i = 0; i < 3; ++i) {
          cx.Mult[i] = 0;
          cx.Add[i] = static_cast<int32_t>((rgb >> (16 - 8 * i)) & 0xFF);
        }
        ++p_.changes_;
        return TSwfValue{};
      }
      if (id == kColorGetRGB)
        return Num(static_cast<double>((cx.Add[0] << 16) | (cx.Add[1] << 8) | cx.Add[2]));
      static const char* const names[4][2] = {{"ra", "rb"}, {"ga", "gb"}, {"ba", "bb"}, {"aa", "ab"}};
      if (id == kColorGetTransform) {
        TSwfObject* o = New(TSwfObject::Plain, objectProto_);
        for (int i = 0; i < 4; ++i) {
          // Multipliers are kept in 1/256 units and reported as percentages, so 256 gives 100.
          Set(Obj(o), names[i][0], Num(cx.Mult[i] * 100.0 / 256));
          Set(Obj(o), names[i][1], Num(cx.Add[i]));
        }
        return Obj(o);
      }
      const TSwfValue tr = c.Arg(0);
      if (tr.T != TSwfValue::Object || !tr.O) return TSwfValue{};
      for (int i = 0; i < 4; ++i) {
        // Only the fields that are present and finite are changed. A percentage becomes 1/256
        // units, so 50 gives 128, and values are clamped to ±65536.
        const TSwfValue a = Get(tr, names[i][0]), b = Get(tr, names[i][1]);
        if (a.T != TSwfValue::Undefined && std::isfinite(ToNumber(a)))
          cx.Mult[i] = static_cast<int32_t>(std::clamp(ToNumber(a) * 256 / 100, -65536.0, 65536.0));
        if (b.T != TSwfValue::Undefined && std::isfinite(ToNumber(b)))
          cx.Add[i] = static_cast<int32_t>(std::clamp(ToNumber(b), -65536.0, 65536.0));
      }
      ++p_.changes_;
      return TSwfValue{};
    }
    case kDateCtor: {
      // A date is a boxed object holding its milliseconds in Prim.
      TSwfObject* o = New(TSwfObject::Boxed, dateProto_);
      double ms;
      if (c.Args.empty()) {
        // std::time has a resolution of whole seconds, so the milliseconds of "now" are always a
        // multiple of 1000.
        ms = std::floor(static_cast<double>(std::time(nullptr)) * 1000);
      } else if (c.Args.size() == 1) {
        ms = c.Num(0);
      } else {
        // A part that is no number makes no date.
        bool valid = true;
        auto part = [&](size_t i, int dflt) {
          if (i >= c.Args.size()) return dflt;
          const double d = c.Num(i);
          if (!std::isfinite(d)) valid = false;
          // Once any part is not finite, that part and all later parts give 0, and the date
          // becomes NaN.
          return valid ? static_cast<int>(std::clamp(std::trunc(d), -1e6, 1e6)) : 0;
        };
        std::tm tm{};
        const int year = part(0, 0);
        // Years 0 to 99 are those of the 1900s.
        tm.tm_year = (year >= 0 && year < 100 ? year + 1900 : year) - 1900;
        tm.tm_mon = part(1, 0);
        tm.tm_mday = part(2, 1);
        tm.tm_hour = part(3, 0);
        tm.tm_min = part(4, 0);
        tm.tm_sec = part(5, 0);
        // With tm_isdst set to -1, mktime decides daylight saving itself. mktime also normalises
        // out-of-range fields, so month 12 becomes January of the next year.
        tm.tm_isdst = -1;
        const std::time_t t = valid ? std::mktime(&tm) : std::time_t(-1);
        if (!valid || t == std::time_t(-1)) {
          o->Prim = Num(std::nan(""));
          return Obj(o);
        }
        // The seventh argument is added as milliseconds on top of the whole seconds from mktime.
        ms = static_cast<double>(t) * 1000 + (c.Args.size() > 6 ? c.Num(6) : 0);
      }
      o->Prim = Num(ms);
      return Obj(o);
    }
    case kDateGetTime:
      return c.So && c.So->Kind == TSwfObject::Boxed ? Num(ToNumber(c.So->Prim)) : Num(std::nan(""));
    case kDateGetFullYear: case kDateGetMonth: case kDateGetDate: case kDateGetDay:
    case kDateGetHours: case kDateGetMinutes: case kDateGetSeconds: case kDateGetMilliseconds: {
      // The parts in local time, as the date was made from them.
      if (!c.So || c.So->Kind != TSwfObject::Boxed || c.So->Proto != dateProto_) return Num(std::nan(""));
      const double ms = ToNumber(c.So->Prim);
      // Values beyond ±8.64e15 ms lie outside the ECMAScript time range and give NaN.
      if (!std::isfinite(ms) || std::fabs(ms) > 8.64e15) return Num(std::nan(""));
      // Flooring keeps negative times correct: -1 ms gives seconds of -1 and a millisecond part of
      // 999.
      const double seconds = std::floor(ms / 1000);
      const std::time_t t = static_cast<std::time_t>(seconds);
      std::tm tm{};
      if (!localtime_r(&t, &tm)) return Num(std::nan(""));
      switch (id) {
        case kDateGetFullYear: return Num(tm.tm_year + 1900);
        case kDateGetMonth: return Num(tm.tm_mon);
        case kDateGetDate: return Num(tm.tm_mday);
        case kDateGetDay: return Num(tm.tm_wday);
        case kDateGetHours: return Num(tm.tm_hour);
        case kDateGetMinutes: return Num(tm.tm_min);
        case kDateGetSeconds: return Num(tm.tm_sec);
        // The millisecond part is what remains after the whole seconds are taken away.
        default: return Num(ms - seconds * 1000);
      }
    }
    default:
      break;
  }
  return TSwfValue{};
}

}  // namespace zel
