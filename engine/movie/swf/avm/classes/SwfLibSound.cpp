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

// loadSound(url, streaming): the file is read now, so its length and size are known at once
// and onLoad hears from within the call whether it came. A streaming sound plays as it comes;
// an event sound waits for start().
TSwfValue TSwfMachine::TSoundLib::LoadSound(TCall& c) {
  TSwfMachine& m = c.M;
  TSwfObject* o = c.SelfObject();
  if (!o || o->Builtin != kSoundObject || c.Args.empty()) return TSwfValue{};
  const std::string url = m.ToString(c.Arg(0)).substr(0, TSwfFilm::kMaxString);
  const bool streaming = m.ToBool(c.Arg(1));
  if (!(o = c.SelfObject()) || o->Builtin != kSoundObject) return TSwfValue{};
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
    // A sound loaded before is replaced, and stops.
    std::erase_if(m.soundPlays_, [&](const TSoundPlay& p) { return p.Sound.O == o; });
    o->Props.erase(m.Key("_linkage"));
    o->Props[m.Key("duration")] = {Num(std::round(ms)), kMemberHidden};
    o->Props[m.Key("position")] = {Num(0), kMemberHidden};
    o->Props[m.Key("_bytesTotal")] = {Num(static_cast<double>(bytes.size())), kMemberHidden};
    if (streaming) m.SoundStarted(c.Self, c.Target, "", 1, 0);
  }
  const TSwfValue onLoad = m.Get(c.Self, "onLoad");
  std::vector<TSwfValue> args = {m.Bool(ok)};
  if (onLoad.T == TSwfValue::Object) m.Call(onLoad, c.Self, args, nullptr, c.Target);
  return TSwfValue{};
}

TSwfValue TSwfMachine::TSoundLib::SetDuration(TCall&) { return TSwfValue{}; }
TSwfValue TSwfMachine::TSoundLib::SetPosition(TCall&) { return TSwfValue{}; }

TSwfSoundMix* TSwfMachine::TSoundLib::Mix(TCall& c) {
  TSwfMachine& m = c.M;
  TSwfObject* o = c.SelfObject();
  if (!o || o->Builtin != kSoundObject) return nullptr;
  const TSwfValue target = o->Prim;
  // Made without a clip (null is none), it sets the whole film's.
  if (target.T == TSwfValue::Undefined || target.T == TSwfValue::Null) return &m.filmMix_;
  TSwfClip* clip = m.ClipOf(target);
  // A path is found from the timeline of the calling code, as a target path is.
  if (!clip && target.T == TSwfValue::String)
    clip = m.p_.ResolveTarget(c.Target ? c.Target : m.p_.Root().get(), target.S);
  return clip ? &clip->SoundMix : nullptr;
}

void TSwfMachine::SoundStarted(const TSwfValue& sound, TSwfClip* target, const std::string& name, int32_t loops,
                               double offsetSeconds) {
  TCall d{*this, sound, {}, target, nullptr};
  const TSwfValue ms = TSoundLib::GetDuration(d);
  if (ms.T != TSwfValue::Number) return;
  if (soundPlays_.size() >= kMaxClassEvents) soundPlays_.erase(soundPlays_.begin());
  const double length = std::max(0.0, ms.N * loops - offsetSeconds * 1000);
  soundPlays_.push_back({sound, name, p_.Time() + static_cast<int64_t>(std::min(length, 1e12))});
}

void TSwfMachine::SoundStopped(const std::string& name) {
  std::erase_if(soundPlays_, [&](const TSoundPlay& s) { return name.empty() || s.Name == name; });
}

// The target (a clip or a path) is kept as given and found again at each call.
TSwfValue TSwfMachine::TSoundLib::Ctor(TCall& c) {
  TSwfObject* o = c.SelfObject();
  if (o) {
    o->Builtin = kSoundObject;
    o->Prim = c.Arg(0);
    o->Props[c.M.Key("checkPolicyFile")] = {c.M.Bool(false), kMemberHidden};
  }
  return TSwfValue{};
}

TSwfValue TSwfMachine::TSoundLib::AttachSound(TCall& c) {
  TSwfMachine& m = c.M;
  TSwfObject* o = c.SelfObject();
  if (o && o->Builtin == kSoundObject) {
    const std::string name = m.ToString(c.Arg(0));
    if ((o = c.SelfObject())) o->Props[m.Key("_linkage")] = {m.Str(name), kMemberHidden};
  }
  return TSwfValue{};
}

TSwfValue TSwfMachine::TSoundLib::Start(TCall& c) {
  TSwfMachine& m = c.M;
  TSwfObject* o = c.SelfObject();
  if (!o) return TSwfValue{};
  auto it = o->Props.find(m.Key("_linkage"));
  if (it == o->Props.end()) {
    // A loaded sound plays from the start (its samples are not mixed into the film's sound)
    // and tells its end.
    bool loaded = false;
    if (o->Builtin == kSoundObject && m.GetOwn(o, "duration", loaded).T == TSwfValue::Number && loaded) {
      const double first = m.ToNumber(c.Arg(0));
      const double loops = c.Args.size() > 1 ? m.ToNumber(c.Arg(1)) : 1;
      const int32_t times = std::isfinite(loops) ? static_cast<int32_t>(std::clamp(loops, 1.0, 65535.0)) : 1;
      std::erase_if(m.soundPlays_, [&](const TSoundPlay& p) { return p.Sound.O == o; });
      m.SoundStarted(c.Self, c.Target, "", times, std::isfinite(first) ? std::max(0.0, first) : 0);
    }
    return TSwfValue{};
  }
  const TSwfValue linkage = it->second.V;
  const double first = m.ToNumber(c.Arg(0));
  const double loops = c.Args.size() > 1 ? m.ToNumber(c.Arg(1)) : 1;
  const int32_t times = std::isfinite(loops) ? static_cast<int32_t>(std::clamp(loops, 1.0, 65535.0)) : 1;
  const double offset = std::isfinite(first) ? std::max(0.0, first) : 0;
  const std::string name = m.ToString(linkage);
  m.p_.StartExportedSound(name, times, offset);
  m.SoundStarted(c.Self, c.Target, name, times, offset);
  return TSwfValue{};
}

TSwfValue TSwfMachine::TSoundLib::Stop(TCall& c) {
  TSwfMachine& m = c.M;
  if (c.SelfObject() && c.Arg(0).T == TSwfValue::Undefined) {
    m.p_.Sound().StopAll();
    m.SoundStopped("");
  } else {
    const std::string name = m.ToString(c.Arg(0));
    m.p_.StopExportedSound(name);
    m.SoundStopped(name);
  }
  return TSwfValue{};
}

TSwfValue TSwfMachine::TSoundLib::GetVolume(TCall& c) {
  TSwfSoundMix* mix = Mix(c);
  return mix ? Num(mix->Volume) : TSwfValue{};
}

// What is set is converted before the mix is found: a valueOf or a getter may remove the clip
// whose mix it is.
TSwfValue TSwfMachine::TSoundLib::SetVolume(TCall& c) {
  if (!Mix(c)) return TSwfValue{};
  const int32_t given = c.Args.empty() ? 0 : Truncate32(c.M.ToNumber(c.Arg(0)));
  TSwfSoundMix* mix = Mix(c);
  if (!mix) return TSwfValue{};
  mix->Volume = given;
  if (mix == &c.M.filmMix_) c.M.p_.Sound().SetVolume(static_cast<float>(std::clamp(mix->Volume, 0, 100) / 100.0));
  return TSwfValue{};
}

TSwfValue TSwfMachine::TSoundLib::GetPan(TCall& c) {
  TSwfSoundMix* mix = Mix(c);
  if (!mix) return TSwfValue{};
  const int32_t* const m = mix->Mix;
  // Left attenuated gives a pan to the right; otherwise the right's attenuation is the pan.
  if (m[0] != 100) return Num(Wrap32(100 - Abs64(m[0])));
  return Num(Wrap32(Abs64(m[3]) - 100));
}

TSwfValue TSwfMachine::TSoundLib::SetPan(TCall& c) {
  if (!Mix(c)) return TSwfValue{};
  const int32_t pan = c.Args.empty() ? 0 : Truncate32(c.M.ToNumber(c.Arg(0)));
  TSwfSoundMix* mix = Mix(c);
  if (!mix) return TSwfValue{};
  int32_t* const m = mix->Mix;
  m[1] = m[2] = 0;
  m[0] = pan >= 0 ? Wrap32(100 - static_cast<int64_t>(pan)) : 100;
  m[3] = pan >= 0 ? 100 : Wrap32(100 + static_cast<int64_t>(pan));
  return TSwfValue{};
}

TSwfValue TSwfMachine::TSoundLib::GetTransform(TCall& c) {
  TSwfMachine& m = c.M;
  TSwfSoundMix* mix = Mix(c);
  if (!mix) return TSwfValue{};
  TSwfObject* o = m.New(TSwfObject::Plain, m.objectProto_);
  // Made in this order, as Flash's object lists them backwards.
  for (int i : {0, 1, 3, 2}) m.Set(m.Obj(o), kMixNames[i], Num(mix->Mix[i]));
  return m.Obj(o);
}

TSwfValue TSwfMachine::TSoundLib::SetTransform(TCall& c) {
  TSwfMachine& m = c.M;
  if (!Mix(c)) return TSwfValue{};
  const TSwfValue t = c.Arg(0);
  if (t.T != TSwfValue::Object || !t.O) return TSwfValue{};
  // Only the object's own members count.
  int32_t into[4] = {};
  bool has[4] = {};
  for (int i = 0; i < 4; ++i) {
    const TSwfValue v = m.GetOwn(t.O, kMixNames[i], has[i]);
    if (has[i]) into[i] = m.ToInt32(v);
  }
  TSwfSoundMix* mix = Mix(c);
  if (!mix) return TSwfValue{};
  for (int i = 0; i < 4; ++i)
    if (has[i]) mix->Mix[i] = into[i];
  return TSwfValue{};
}

TSwfValue TSwfMachine::TSoundLib::Length(TCall& c, bool duration) {
  TSwfMachine& m = c.M;
  if (!Mix(c)) return TSwfValue{};
  TSwfObject* o = c.SelfObject();
  auto it = o->Props.find(m.Key("_linkage"));
  if (it == o->Props.end()) {
    // A loaded sound's.
    bool found = false;
    const TSwfValue v = m.GetOwn(o, duration ? "duration" : "position", found);
    return found && v.T == TSwfValue::Number ? v : TSwfValue{};
  }
  auto ex = m.p_.Movie().Exports.find(m.ToString(it->second.V));
  if (ex == m.p_.Movie().Exports.end()) return TSwfValue{};
  auto ch = m.p_.Movie().Characters.find(ex->second);
  if (ch == m.p_.Movie().Characters.end() || ch->second.Kind != TSwfCharacter::Sound || !ch->second.SoundData)
    return TSwfValue{};
  if (!duration) return Num(0);
  const TSwfSound& s = *ch->second.SoundData;
  return Num(std::round(s.SampleCount * 1000.0 / SwfSoundRate(s.Rate)));
}

TSwfValue TSwfMachine::TSoundLib::GetDuration(TCall& c) { return Length(c, true); }
TSwfValue TSwfMachine::TSoundLib::GetPosition(TCall& c) { return Length(c, false); }

// A loaded sound's, all of it read at once.
TSwfValue TSwfMachine::TSoundLib::GetBytes(TCall& c) {
  if (!Mix(c)) return TSwfValue{};
  bool found = false;
  const TSwfValue v = c.M.GetOwn(c.SelfObject(), "_bytesTotal", found);
  return found && v.T == TSwfValue::Number ? v : TSwfValue{};
}

// Sound's members by family 500, in Flash's order.
std::span<const TSwfMember> TSwfMachine::TSoundLib::Proto() {
  static constexpr TSwfMember rows[] = {
      MethodRow("getPan", &GetPan, kMemberHiddenReadOnly, 500, 0),
      MethodRow("getTransform", &GetTransform, kMemberHiddenReadOnly, 500, 1),
      MethodRow("getVolume", &GetVolume, kMemberHiddenReadOnly, 500, 2),
      MethodRow("setPan", &SetPan, kMemberHiddenReadOnly, 500, 3),
      MethodRow("setTransform", &SetTransform, kMemberHiddenReadOnly, 500, 4),
      MethodRow("setVolume", &SetVolume, kMemberHiddenReadOnly, 500, 5),
      MethodRow("stop", &Stop, kMemberHiddenReadOnly, 500, 6),
      MethodRow("attachSound", &AttachSound, kMemberHiddenReadOnly, 500, 7),
      MethodRow("start", &Start, kMemberHiddenReadOnly, 500, 8),
      MethodRow("getDuration", &GetDuration, kMemberHiddenReadOnly | kSince6, 500, 9),
      MethodRow("setDuration", &SetDuration, kMemberHiddenReadOnly | kSince6, 500, 10),
      MethodRow("getPosition", &GetPosition, kMemberHiddenReadOnly | kSince6, 500, 11),
      MethodRow("setPosition", &SetPosition, kMemberHiddenReadOnly | kSince6, 500, 12),
      MethodRow("loadSound", &LoadSound, kMemberHiddenReadOnly | kSince6, 500, 13),
      MethodRow("getBytesLoaded", &GetBytes, kMemberHiddenReadOnly | kSince6, 500, 14),
      MethodRow("getBytesTotal", &GetBytes, kMemberHiddenReadOnly | kSince6, 500, 15),
  };
  return rows;
}

}  // namespace zel
