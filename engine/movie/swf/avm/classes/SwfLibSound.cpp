// Sound's mix: the volume, pan and channel transform a Sound object sets on its clip (or on the
// whole film when it was made without one), and what it tells of its attached sound. Flash keeps
// these as 32-bit integers and converts numbers to them as the processor does, so a number out
// of range or NaN becomes the lowest integer, save in a transform, where it wraps.

#include "engine/movie/swf/avm/SwfMachineShared.h"

namespace zel {

using namespace swfm;

namespace {

// A number as a truncating conversion to a 32-bit integer gives it: out of range and NaN give
// the lowest integer.
int32_t Truncate32(double d) {
  if (!(d > -2147483649.0 && d < 2147483648.0)) return INT32_MIN;
  return static_cast<int32_t>(d);
}

int32_t Wrap32(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v))); }

int64_t Abs64(int32_t v) { return v < 0 ? -static_cast<int64_t>(v) : v; }

// The members of a transform object, in the order of TSwfSoundMix::Mix.
const char* const kMixNames[4] = {"ll", "lr", "rl", "rr"};

}  // namespace

TSwfSoundMix* TSwfMachine::SoundMixOf(TNative& c) {
  if (!c.So || c.So->Builtin != kSoundObject) return nullptr;
  const TSwfValue& target = c.So->Prim;
  if (target.T == TSwfValue::Undefined) return &filmMix_;
  TSwfClip* clip = ClipOf(target);
  // A path is found from the timeline of the calling code, as a target path is.
  if (!clip && target.T == TSwfValue::String)
    clip = p_.ResolveTarget(c.Target ? c.Target : p_.root_.get(), target.S);
  return clip ? &clip->SoundMix : nullptr;
}

void TSwfMachine::SoundStarted(TNative& c, const std::string& name, int32_t loops, double offsetSeconds) {
  std::vector<TSwfValue> none;
  TNative d{*this, c.Self, none, c.Target, c.So, nullptr, nullptr};
  const TSwfValue ms = SoundClassNative(kSoundGetDuration, d);
  if (ms.T != TSwfValue::Number) return;
  if (soundPlays_.size() >= kMaxClassEvents) soundPlays_.erase(soundPlays_.begin());
  const double length = std::max(0.0, ms.N * loops - offsetSeconds * 1000);
  soundPlays_.push_back({c.Self, name, p_.timeMs_ + static_cast<int64_t>(std::min(length, 1e12))});
}

void TSwfMachine::SoundStopped(const std::string& name) {
  std::erase_if(soundPlays_, [&](const TSoundPlay& s) { return name.empty() || s.Name == name; });
}

TSwfValue TSwfMachine::SoundClassNative(int id, TNative& c) {
  if (!SoundMixOf(c)) return TSwfValue{};
  // What is set is converted before the mix is found: a valueOf or a getter may remove the
  // clip whose mix it is.
  int32_t given = 0;
  int32_t into[4] = {};
  bool has[4] = {};
  if (id == kSoundSetVolume || id == kSoundSetPan) given = c.Args.empty() ? 0 : Truncate32(c.Num(0));
  if (id == kSoundSetTransform) {
    const TSwfValue t = c.Arg(0);
    if (t.T != TSwfValue::Object || !t.O) return TSwfValue{};
    // Only the object's own members count.
    for (int i = 0; i < 4; ++i) {
      const TSwfValue v = GetOwn(t.O, kMixNames[i], has[i]);
      if (has[i]) into[i] = ToInt32(v);
    }
  }
  TSwfSoundMix* mix = SoundMixOf(c);
  if (!mix) return TSwfValue{};
  int32_t* const m = mix->Mix;
  switch (id) {
    case kSoundGetVolume:
      return Num(mix->Volume);
    case kSoundSetVolume:
      mix->Volume = given;
      if (mix == &filmMix_) p_.sound_->SetVolume(static_cast<float>(std::clamp(mix->Volume, 0, 100) / 100.0));
      return TSwfValue{};
    case kSoundGetPan:
      // Left attenuated gives a pan to the right; otherwise the right's attenuation is the pan.
      if (m[0] != 100) return Num(Wrap32(100 - Abs64(m[0])));
      return Num(Wrap32(Abs64(m[3]) - 100));
    case kSoundSetPan: {
      const int32_t pan = given;
      m[1] = m[2] = 0;
      m[0] = pan >= 0 ? Wrap32(100 - static_cast<int64_t>(pan)) : 100;
      m[3] = pan >= 0 ? 100 : Wrap32(100 + static_cast<int64_t>(pan));
      return TSwfValue{};
    }
    case kSoundGetTransform: {
      TSwfObject* o = New(TSwfObject::Plain, objectProto_);
      // Made in this order, as Flash's object lists them backwards.
      for (int i : {0, 1, 3, 2}) Set(Obj(o), kMixNames[i], Num(m[i]));
      return Obj(o);
    }
    case kSoundSetTransform:
      for (int i = 0; i < 4; ++i)
        if (has[i]) m[i] = into[i];
      return TSwfValue{};
    case kSoundGetDuration:
    case kSoundGetPosition: {
      auto it = c.So->Props.find(Key("_linkage"));
      if (it == c.So->Props.end()) return TSwfValue{};
      auto ex = p_.movie_.Exports.find(ToString(it->second.V));
      if (ex == p_.movie_.Exports.end()) return TSwfValue{};
      auto ch = p_.movie_.Characters.find(ex->second);
      if (ch == p_.movie_.Characters.end() || ch->second.Kind != TSwfCharacter::Sound || !ch->second.SoundData)
        return TSwfValue{};
      if (id == kSoundGetPosition) return Num(0);
      const TSwfSound& s = *ch->second.SoundData;
      return Num(std::round(s.SampleCount * 1000.0 / SwfSoundRate(s.Rate)));
    }
    case kSoundGetBytes:
      return TSwfValue{};
    default:
      break;
  }
  return TSwfValue{};
}

}  // namespace zel
