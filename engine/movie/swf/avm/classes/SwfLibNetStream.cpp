// NetStream playing a video file of the game's own (FLV): its clock, which runs with the
// film's time from play() until the stream's duration, seek() to the key frame at or before
// the time asked, pause(), and the status events and metadata Flash hands the stream.
// The pictures are not decoded: a stream is timed and told of as Flash tells it.

#include "engine/movie/swf/avm/SwfMachineShared.h"

namespace zel {

using namespace swfm;

namespace {

constexpr size_t kMaxKeyFrames = 1u << 16;

uint32_t Be(const uint8_t* p, int n) {
  uint32_t v = 0;
  for (int i = 0; i < n; ++i) v = (v << 8) | p[i];
  return v;
}

}  // namespace

bool TSwfMachine::OpenStream(const std::string& name, TStreamPlay& play, TSwfValue& meta) {
  std::vector<uint8_t> bytes;
  std::string why;
  if (!ReadLoadFile(name, bytes, why)) return false;
  const uint8_t* d = bytes.data();
  const size_t size = bytes.size();
  if (size < 9 || d[0] != 'F' || d[1] != 'L' || d[2] != 'V') return false;
  size_t at = Be(d + 5, 4) + 4;
  double last = 0;
  bool haveDuration = false;
  while (at + 11 <= size) {
    if (!Work(1, 0)) return false;
    const uint8_t type = d[at] & 0x1F;
    const size_t length = Be(d + at + 1, 3);
    const double time = (Be(d + at + 4, 3) | (uint32_t{d[at + 7]} << 24)) / 1000.0;
    const uint8_t* body = d + at + 11;
    if (at + 11 + length > size) break;
    last = std::max(last, time);
    if (type == 9 && length > 0 && (body[0] >> 4) == 1 && play.KeyFrames.size() < kMaxKeyFrames)
      play.KeyFrames.push_back(time);
    if (type == 18 && meta.T == TSwfValue::Undefined) {
      // The first data tag: a name, then what the stream tells its handler of that name, read
      // as a LocalConnection's message is.
      const uint8_t* p = body;
      std::vector<TSwfObject*> refs;
      TSwfValue name, value;
      if (ReadAmf(p, body + length, 0, refs, name) && name.T == TSwfValue::String && name.S == "onMetaData" &&
          ReadAmf(p, body + length, 0, refs, value) && value.T == TSwfValue::Object) {
        meta = value;
        const TSwfValue duration = Get(value, "duration");
        if (duration.T == TSwfValue::Number && std::isfinite(duration.N) && duration.N >= 0) {
          play.Duration = duration.N;
          haveDuration = true;
        }
      }
    }
    at += 11 + length + 4;
  }
  if (!haveDuration) play.Duration = last;
  play.Bytes = static_cast<double>(size);
  return true;
}

void TSwfMachine::StreamStatus(const TSwfValue& stream, const char* code, std::vector<TClassEvent>* into) {
  TSwfObject* info = New(TSwfObject::Plain, objectProto_);
  Set(Obj(info), "code", Str(code));
  Set(Obj(info), "level", Str("status"));
  TClassEvent e{stream, "onStatus", {Obj(info)}, false};
  if (into) into->push_back(std::move(e));
  else QueueClassEvent(std::move(e));
}

std::shared_ptr<TSwfMachine::TStreamPlay> TSwfMachine::StreamOf(const TSwfValue& stream) {
  for (const auto& s : streams_)
    if (s->Stream.O == stream.O) return s;
  return nullptr;
}

void TSwfMachine::StreamClock(TStreamPlay& s) {
  if (!s.Paused && !s.Ended) s.Time = std::min(s.Duration, s.Time + static_cast<double>(p_.Time() - s.Clock) / 1000);
  s.Clock = p_.Time();
  Set(s.Stream, "time", Num(s.Time));
}

void TSwfMachine::StepStreams(std::vector<TClassEvent>& due) {
  // A copy of the list: setting a stream's time may run a setter that opens or closes streams.
  const std::vector<std::shared_ptr<TStreamPlay>> playing = streams_;
  for (const auto& held : playing) {
    TStreamPlay& s = *held;
    StreamClock(s);
    if (s.Ended || s.Paused || s.Time < s.Duration) continue;
    // Played to its end: what is buffered goes, the stream stops and its buffer is empty.
    s.Ended = true;
    for (const char* code : {"NetStream.Buffer.Flush", "NetStream.Play.Stop", "NetStream.Buffer.Empty"})
      StreamStatus(s.Stream, code, &due);
  }
}

// A stream made without a connection has none of a stream's state.
TSwfValue TSwfMachine::TStreamLib::Ctor(TCall& c) {
  TSwfMachine& m = c.M;
  TSwfObject* o = c.SelfObject();
  if (!o) return TSwfValue{};
  o->Builtin = kNetStreamObject;
  const TSwfValue given = c.Arg(0);
  const TSwfObject* conn = given.T == TSwfValue::Object ? given.O : nullptr;
  if (!conn || conn->Builtin != kNetConnObject) return TSwfValue{};
  o->Prim = given;
  m.Set(c.Self, "time", Num(0));
  m.Set(c.Self, "bufferTime", Num(0.1));
  m.Set(c.Self, "bufferLength", Num(0));
  m.Set(c.Self, "bytesLoaded", Num(0));
  m.Set(c.Self, "bytesTotal", Num(0));
  return TSwfValue{};
}

bool TSwfMachine::TStreamLib::IsStream(TCall& c) {
  TSwfObject* o = c.SelfObject();
  return o && o->Builtin == kNetStreamObject;
}

void TSwfMachine::TStreamLib::Drop(TCall& c) {
  TSwfObject* o = c.SelfObject();
  std::erase_if(c.M.streams_, [&](const auto& p) { return p->Stream.O == o; });
}

// Only a stream on a connection has a buffer to set.
TSwfValue TSwfMachine::TStreamLib::SetBufferTime(TCall& c) {
  TSwfMachine& m = c.M;
  if (!IsStream(c) || c.SelfObject()->Prim.T != TSwfValue::Object) return TSwfValue{};
  const double seconds = m.ToNumber(c.Arg(0));
  if (IsStream(c)) m.Set(c.Self, "bufferTime", Num(std::max(0.0, seconds)));
  return TSwfValue{};
}

TSwfValue TSwfMachine::TStreamLib::Play(TCall& c) {
  TSwfMachine& m = c.M;
  if (!IsStream(c)) return TSwfValue{};
  const bool named = c.Arg(0).T != TSwfValue::Undefined;
  const std::string name = named ? m.ToString(c.Arg(0)) : std::string();
  Drop(c);
  auto held = std::make_shared<TStreamPlay>();
  TStreamPlay& play = *held;
  TSwfValue meta;
  if (!named || !m.OpenStream(name, play, meta)) {
    TSwfObject* info = m.New(TSwfObject::Plain, m.objectProto_);
    m.Set(m.Obj(info), "code", m.Str("NetStream.Play.StreamNotFound"));
    m.Set(m.Obj(info), "level", m.Str("error"));
    m.QueueClassEvent({c.Self, "onStatus", {m.Obj(info)}, false});
    return TSwfValue{};
  }
  if (m.streams_.size() >= kMaxStreams) {
    m.p_.Note("a stream is not played: more than " + std::to_string(kMaxStreams) + " play at once");
    return TSwfValue{};
  }
  play.Stream = c.Self;
  play.Clock = m.p_.Time();
  m.streams_.push_back(held);
  m.Set(c.Self, "time", Num(0));
  m.Set(c.Self, "bytesLoaded", Num(play.Bytes));
  m.Set(c.Self, "bytesTotal", Num(play.Bytes));
  m.StreamStatus(c.Self, "NetStream.Play.Start", nullptr);
  m.StreamStatus(c.Self, "NetStream.Buffer.Full", nullptr);
  if (meta.T == TSwfValue::Object) m.QueueClassEvent({c.Self, "onMetaData", {meta}, false});
  return TSwfValue{};
}

TSwfValue TSwfMachine::TStreamLib::Seek(TCall& c) {
  TSwfMachine& m = c.M;
  if (!IsStream(c)) return TSwfValue{};
  // The time first: its conversion may open or close streams, this one included.
  double to = m.ToNumber(c.Arg(0));
  const auto s = m.StreamOf(c.Self);
  if (!s) return TSwfValue{};
  m.StreamClock(*s);
  if (!std::isfinite(to) || to < 0) to = 0;
  to = std::min(to, s->Duration);
  // Only a key frame can be shown first: the one at or before the time asked.
  double key = 0;
  for (double k : s->KeyFrames)
    if (k <= to) key = std::max(key, k);
  s->Time = s->KeyFrames.empty() ? to : key;
  s->Ended = false;
  m.Set(c.Self, "time", Num(s->Time));
  m.StreamStatus(c.Self, "NetStream.Seek.Notify", nullptr);
  return TSwfValue{};
}

TSwfValue TSwfMachine::TStreamLib::Pause(TCall& c) {
  TSwfMachine& m = c.M;
  if (!IsStream(c)) return TSwfValue{};
  const auto s = m.StreamOf(c.Self);
  if (!s) return TSwfValue{};
  m.StreamClock(*s);
  s->Paused = c.Arg(0).T == TSwfValue::Undefined ? !s->Paused : m.ToBoolean(c.Arg(0));
  return TSwfValue{};
}

TSwfValue TSwfMachine::TStreamLib::Close(TCall& c) {
  if (!IsStream(c) || !c.M.StreamOf(c.Self)) return TSwfValue{};
  Drop(c);
  c.M.Set(c.Self, "time", Num(0));
  return TSwfValue{};
}

std::span<const TSwfMember> TSwfMachine::TStreamLib::Proto() {
  static constexpr TSwfMember rows[] = {
      MethodRow("play", &Play),   MethodRow("pause", &Pause),
      MethodRow("seek", &Seek),   MethodRow("close", &Close),
      MethodRow("setBufferTime", &SetBufferTime),
  };
  return rows;
}

}  // namespace zel
