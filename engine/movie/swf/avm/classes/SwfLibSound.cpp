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

// The length of MPEG audio in milliseconds, summed over its frames after any ID3 tag; below
// zero when no frame is found.
double MpegMilliseconds(const std::vector<uint8_t>& b) {
  static const uint16_t kRates[3][3] = {{11025, 12000, 8000}, {22050, 24000, 16000}, {44100, 48000, 32000}};
  static const uint16_t kBitrates[5][15] = {
      {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},  // MPEG 1, layer I
      {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},     // MPEG 1, layer II
      {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},      // MPEG 1, layer III
      {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},     // MPEG 2 and 2.5, layer I
      {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},          // MPEG 2 and 2.5, II and III
  };
  size_t i = 0;
  if (b.size() >= 10 && b[0] == 'I' && b[1] == 'D' && b[2] == '3')
    i = 10 + ((size_t{b[6]} & 127) << 21 | (size_t{b[7]} & 127) << 14 | (size_t{b[8]} & 127) << 7 | (b[9] & 127));
  double ms = 0;
  bool found = false;
  while (i + 4 <= b.size()) {
    const uint32_t h = uint32_t{b[i]} << 24 | uint32_t{b[i + 1]} << 16 | uint32_t{b[i + 2]} << 8 | b[i + 3];
    const int version = (h >> 19) & 3, layer = (h >> 17) & 3, bitIndex = (h >> 12) & 15, rateIndex = (h >> 10) & 3;
    if ((h >> 21) != 0x7FF || version == 1 || layer == 0 || bitIndex == 0 || bitIndex == 15 || rateIndex == 3) {
      ++i;
      continue;
    }
    const bool mpeg1 = version == 3;
    const int rate = kRates[version == 0 ? 0 : version == 2 ? 1 : 2][rateIndex];
    const int table = mpeg1 ? 3 - layer : layer == 3 ? 3 : 4;
    const int64_t bits = int64_t{kBitrates[table][bitIndex]} * 1000;
    const int pad = (h >> 9) & 1;
    size_t length = 0;
    int samples = 0;
    if (layer == 3) {
      length = static_cast<size_t>((12 * bits / rate + pad) * 4);
      samples = 384;
    } else if (layer == 2 || mpeg1) {
      length = static_cast<size_t>(144 * bits / rate + pad);
      samples = 1152;
    } else {
      length = static_cast<size_t>(72 * bits / rate + pad);
      samples = 576;
    }
    ms += samples * 1000.0 / rate;
    found = true;
    i += std::max<size_t>(length, 4);
  }
  return found ? ms : -1;
}

}  // namespace

// loadSound(url, streaming): the file is read now; the sound's length and size are known at
// once, and onLoad hears whether it came once the running scripts are done.
TSwfValue TSwfMachine::TSoundLib::LoadSound(TCall& c) {
  TSwfMachine& m = c.M;
  TSwfObject* o = c.SelfObject();
  if (!o || o->Builtin != kSoundObject || c.Args.empty()) return TSwfValue{};
  const std::string url = m.ToString(c.Arg(0)).substr(0, TSwfFilm::kMaxString);
  std::vector<uint8_t> bytes;
  std::string why;
  bool came = m.ReadLoadFile(url, bytes, why);
  if (came && bytes.size() > TSwfFilm::kMaxString) {
    came = false;
    why = "the file is too large";
  }
  const double ms = came && m.Work(1, bytes.size()) ? MpegMilliseconds(bytes) : -1;
  if (came && ms < 0) why = "it is no MPEG sound";
  const bool ok = came && ms >= 0;
  if (!ok) m.p_.Note("\"" + url.substr(0, 256) + "\" is not loaded: " + why);
  if (ok) {
    o->Props[m.Key("duration")] = {Num(std::round(ms)), kMemberHidden};
    o->Props[m.Key("position")] = {Num(0), kMemberHidden};
    o->Props[m.Key("_bytesTotal")] = {Num(static_cast<double>(bytes.size())), kMemberHidden};
  }
  m.QueueClassEvent({c.Self, "onLoad", {m.Bool(ok)}, false});
  return TSwfValue{};
}

TSwfValue TSwfMachine::TSoundLib::SetDuration(TCall&) { return TSwfValue{}; }
TSwfValue TSwfMachine::TSoundLib::SetPosition(TCall&) { return TSwfValue{}; }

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
      if (it == c.So->Props.end()) {
        // A loaded sound's.
        bool found = false;
        const TSwfValue v = GetOwn(c.So, id == kSoundGetDuration ? "duration" : "position", found);
        return found && v.T == TSwfValue::Number ? v : TSwfValue{};
      }
      auto ex = p_.movie_.Exports.find(ToString(it->second.V));
      if (ex == p_.movie_.Exports.end()) return TSwfValue{};
      auto ch = p_.movie_.Characters.find(ex->second);
      if (ch == p_.movie_.Characters.end() || ch->second.Kind != TSwfCharacter::Sound || !ch->second.SoundData)
        return TSwfValue{};
      if (id == kSoundGetPosition) return Num(0);
      const TSwfSound& s = *ch->second.SoundData;
      return Num(std::round(s.SampleCount * 1000.0 / SwfSoundRate(s.Rate)));
    }
    case kSoundGetBytes: {
      // A loaded sound's, all of it read at once.
      bool found = false;
      const TSwfValue v = GetOwn(c.So, "_bytesTotal", found);
      return found && v.T == TSwfValue::Number ? v : TSwfValue{};
    }
    default:
      break;
  }
  return TSwfValue{};
}

}  // namespace zel
