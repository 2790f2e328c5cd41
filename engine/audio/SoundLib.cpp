/*
 * Runs the game's two sound banks. TDSound keeps whole PCM buffers on device channels 0 to
 * kChannels-2. TSSound keeps kSlots Ogg channels that a TOggPlayer mixes into the last device
 * channel from the device's stream callback. TSound owns both banks, gives them the same group
 * volumes, and saves and loads them in the same order: every static record, then every stream
 * record. Each record is a fixed-size block, and values read back are clamped into range before
 * use.
 */
#include "engine/audio/SoundLib.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/Numbers.h"
#include "base/TextRoutines.h"
#include "engine/audio/OggDataLib.h"
#include "engine/audio/OggPlayerLib.h"
#include "engine/audio/WaveLoader.h"
#include "engine/shell/GameFiles.h"
#include "engine/shell/SystemData.h"
#include "platform/SoundDevice.h"

namespace zel {

namespace {

// A Play on the same static channel within this many milliseconds of the last one is ignored.
constexpr int64_t kReplayGuardMs = 30;
constexpr size_t kStaticReplayBytes = 882000;  // 5 s of 44100 Hz 16-bit stereo

// At most 127 characters are kept, so the length fits the first byte of a 128-byte name block.
std::string Cut127(const std::string& name) { return name.substr(0, std::min<size_t>(name.size(), 127)); }

// Block layout: byte 0 is the length, then up to 127 name bytes, zero padded. The block is always
// 128 bytes.
void WriteName(TStream& s, const std::string& name) {
  uint8_t block[128] = {};
  const std::string cut = Cut127(name);
  block[0] = static_cast<uint8_t>(cut.size());
  std::memcpy(block + 1, cut.data(), cut.size());
  s.Write(block, sizeof(block));
}

bool ReadName(TStream& s, std::string& name) {
  uint8_t block[128];
  if (!s.ReadExact(block, sizeof(block))) return false;
  // The length byte is capped at 127, so a damaged length cannot read past the block.
  name.assign(reinterpret_cast<const char*>(block + 1), std::min<size_t>(block[0], 127));
  return true;
}

void WriteFloat(TStream& s, float v) {
  uint32_t bits;
  std::memcpy(&bits, &v, 4);
  s.WriteU32(bits);
}

// Floats travel as raw 32-bit patterns; a non-finite value read back becomes 0.
bool ReadFloat(TStream& s, float& v) {
  uint32_t bits = 0;
  if (!s.ReadU32(bits)) return false;
  std::memcpy(&v, &bits, 4);
  if (!std::isfinite(v)) v = 0.0f;
  return true;
}

void WriteZeros(TStream& s, size_t n) {
  static const uint8_t zeros[128] = {};
  while (n > 0) {
    const size_t k = std::min(n, sizeof(zeros));
    s.Write(zeros, k);
    n -= k;
  }
}

// Fails without moving when fewer than n bytes remain.
bool Skip(TStream& s, size_t n) {
  if (s.Remaining() < n) return false;
  s.Seek(s.Position() + n);
  return true;
}

// Group numbers from files are kept inside the table.
int32_t CheckedGroup(int32_t group) { return group >= 0 && group <= 255 ? group : 0; }

}  // namespace

// ---- Records

void StaticChannelRecord::Write(TStream& s) const {
  // Field order here must match Read exactly; the 128 zero bytes pad the record.
  WriteName(s, FileName);
  s.WriteI32(Volume);
  s.WriteU8(State);
  s.WriteI32(Group);
  s.WriteI32(Value);
  s.WriteU8(FromStream);
  s.WriteI32(Reserved);
  WriteZeros(s, 128);
}

bool StaticChannelRecord::Read(TStream& s) {
  // The whole record is checked up front, so the field reads below can ignore their results.
  if (s.Remaining() < kBytes) return false;
  ReadName(s, FileName);
  s.ReadI32(Volume);
  s.ReadU8(State);
  s.ReadI32(Group);
  s.ReadI32(Value);
  s.ReadU8(FromStream);
  s.ReadI32(Reserved);
  // Out-of-range values are clamped; for example, a group of 300 or -1 becomes group 0.
  Volume = std::clamp(Volume, 0, 255);
  Group = CheckedGroup(Group);
  return Skip(s, 128);
}

void StreamSlotRecord::Write(TStream& s) const {
  WriteName(s, FileName);
  s.WriteI32(Volume);
  s.WriteI32(Fade);
  s.WriteI32(SkipLevel);
  s.WriteI32(StartMs);
  s.WriteU8(State);
  for (float b : Bands) WriteFloat(s, b);
  s.WriteI32(Group);
  s.WriteI32(Value);
  s.WriteI32(AgcTarget);
  WriteFloat(s, Position);
  s.WriteI32(AgcRate);
  s.WriteI32(AgcStart);
  s.WriteI32(AgcQuiet);
  WriteZeros(s, 116);
}

bool StreamSlotRecord::Read(TStream& s) {
  if (s.Remaining() < kBytes) return false;
  ReadName(s, FileName);
  s.ReadI32(Volume);
  s.ReadI32(Fade);
  s.ReadI32(SkipLevel);
  s.ReadI32(StartMs);
  s.ReadU8(State);
  for (float& b : Bands) ReadFloat(s, b);
  s.ReadI32(Group);
  s.ReadI32(Value);
  s.ReadI32(AgcTarget);
  ReadFloat(s, Position);
  s.ReadI32(AgcRate);
  s.ReadI32(AgcStart);
  s.ReadI32(AgcQuiet);
  // Volume may reach 510, which SetVolume turns into a level of 2.0. A State above 3 counts as
  // stopped, and bands are kept within 0..16.
  Volume = std::clamp(Volume, 0, 510);
  Group = CheckedGroup(Group);
  if (State > 3) State = 0;
  for (float& b : Bands) b = std::clamp(b, 0.0f, 16.0f);
  return Skip(s, 116);
}

// ---- Static bank

TDSound::TDSound(TSoundDevice* device)
    : device_(device), count_(TSoundDevice::kChannels - 1), channels_(static_cast<size_t>(count_)) {
  // count_ leaves the last device channel out of this bank, because TSSound streams on that
  // channel.
  GroupVolume.fill(255);
  ClearAll();
}

TDSound::~TDSound() {
  for (int32_t i = 0; i < count_; ++i) Clear(i);
}

// Scales volume by the group level and returns hundredths of a decibel. For example, volume 255 at
// level 128 gives v=128 and f=0.502, which is 1000*log10(f) = -299. v=1 gives -2407. Only v=0
// falls under 0.0001 and gets -10000.
int32_t TDSound::DeviceVolume(int32_t volume, int32_t level) {
  const int32_t v = volume * level / 255;
  const double f = v / 255.0;
  if (f < 0.0001) return -10000;
  return static_cast<int32_t>(std::clamp<int64_t>(RoundHalfEven(1000.0 * std::log10(f)), -10000, 0));
}

bool TDSound::Load(int32_t index, const std::string& name, int32_t group, bool force,
                   int32_t value) {
  if (!Valid(index)) return false;
  const std::string resolved = ResolveGameFile(name);
  if (resolved.empty()) return false;
  Channel& ch = channels_[static_cast<size_t>(index)];
  // Group and value are updated even when the same file is already loaded.
  ch.Record.Group = CheckedGroup(group);
  ch.Record.Value = value;
  // A reload is skipped only without force, for the same resolved name, and for a name not
  // starting with "$$$".
  if (!force && CompareNames(resolved, ch.Record.FileName) == 0 && resolved.rfind("$$$", 0) != 0)
    return true;
  // Clear resets the record, so group and value are set again afterwards.
  Clear(index);
  ch.Record.Group = CheckedGroup(group);
  ch.Record.Value = value;
  // With the forced mode slot set, the channel stays cleared with no file name, yet Load still
  // answers true.
  if (CurrentSystemData.Slot(ssForceDirectSoundMode) == 0) {
    std::unique_ptr<TMemoryStream> file = OpenGameFile(resolved);
    if (!file) return false;
    TWaveHandle pcm = WaveCache().GetWave(file.get(), static_cast<int32_t>(file->Size()), resolved);
    if (!pcm) return false;
    if (device_) {
      ch.Buffer = device_->CreateBuffer(pcm->Memory(), static_cast<size_t>(pcm->Size()));
      device_->Attach(index, ch.Buffer);
    }
    // Released only after the device buffer has been made from its memory.
    pcm.Release();
    ch.Record.FileName = Cut127(resolved);
  }
  // A fresh load resets the replay guard, so the next Play is never blocked.
  ch.LastPlay = 0;
  return true;
}

bool TDSound::LoadFromStream(int32_t index, const TMemoryStream* pcm, const std::string& name,
                             int32_t group, bool force) {
  if (!Valid(index) || !pcm) return false;
  Channel& ch = channels_[static_cast<size_t>(index)];
  ch.Record.Group = CheckedGroup(group);
  ch.Record.Value = 0;
  // Names are compared exactly, and an empty name always reloads.
  if (!force && !name.empty() && name == ch.Record.FileName) return true;
  Clear(index);
  ch.Record.Group = CheckedGroup(group);
  ch.Record.Value = 0;
  if (CurrentSystemData.Slot(ssForceDirectSoundMode) == 0 && device_) {
    ch.Buffer = device_->CreateBuffer(pcm->Memory(), static_cast<size_t>(pcm->Size()));
    device_->Attach(index, ch.Buffer);
  }
  ch.Record.FileName = Cut127(name);
  // Marks the channel so that LoadState skips it.
  ch.Record.FromStream = 1;
  ch.LastPlay = 0;
  return true;
}

void TDSound::Play(int32_t index, bool loop, int32_t startMs) {
  if (!Valid(index)) return;
  Channel& ch = channels_[static_cast<size_t>(index)];
  if (!ch.Buffer || !device_) return;
  const int64_t now = SoundClock();
  if (ch.LastPlay != 0 && now - ch.LastPlay < kReplayGuardMs) return;
  ch.Level = GroupVolume[static_cast<size_t>(ch.Record.Group)];
  // Converts milliseconds to a byte offset at 176400 bytes per second and rounds down to whole
  // 4-byte frames. For example, 1500 ms gives 264600 and 1 ms gives 176.4, which becomes 176.
  // Negative starts become 0.
  const int64_t offset = RoundHalfEven(std::max(startMs, 0) / 1000.0 * 44100 * 2 * 2) & ~int64_t(3);
  device_->SetVolume(index, DeviceVolume(ch.Record.Volume, ch.Level));
  device_->Play(index, loop, static_cast<uint32_t>(std::min<int64_t>(offset, 0xFFFFFFFC)));
  ch.LastPlay = now;
}

void TDSound::Stop(int32_t index) {
  if (Valid(index) && channels_[static_cast<size_t>(index)].Buffer && device_) device_->Stop(index);
}

// Only the stored volume and level change; the device volume is set at the next Play.
void TDSound::SetVolume(int32_t index, int32_t volume) {
  if (!Valid(index)) return;
  Channel& ch = channels_[static_cast<size_t>(index)];
  ch.Level = GroupVolume[static_cast<size_t>(ch.Record.Group)];
  ch.Record.Volume = std::clamp(volume, 0, 255);
}

void TDSound::SetGroup(int32_t index, int32_t group) {
  if (Valid(index)) channels_[static_cast<size_t>(index)].Record.Group = CheckedGroup(group);
}

void TDSound::Clear(int32_t index) {
  if (!Valid(index)) return;
  Channel& ch = channels_[static_cast<size_t>(index)];
  if (device_) {
    device_->Stop(index);
    device_->Attach(index, nullptr);
  }
  ch.Buffer.reset();
  ch.LastPlay = 0;
  ch.Record = StaticChannelRecord{};
}

void TDSound::ClearAll() {
  for (int32_t i = 0; i < count_; ++i) {
    Clear(i);
    channels_[static_cast<size_t>(i)].Level = 255;
  }
}

int32_t TDSound::GetPlayState(int32_t index) {
  if (!Valid(index) || !channels_[static_cast<size_t>(index)].Buffer || !device_) return 0;
  const TSoundChannelStatus s = device_->Status(index);
  // The answer is 0 with no buffer or device, 1 when loaded and idle, 2 when playing once, and 3
  // when looping.
  return s.Looping ? 3 : s.Playing ? 2 : 1;
}

int32_t TDSound::GetVolume(int32_t index) const {
  return Valid(index) ? channels_[static_cast<size_t>(index)].Record.Volume : 255;
}
int32_t TDSound::GetGroup(int32_t index) const {
  return Valid(index) ? channels_[static_cast<size_t>(index)].Record.Group : 0;
}
std::string TDSound::GetFileName(int32_t index) const {
  return Valid(index) ? channels_[static_cast<size_t>(index)].Record.FileName : std::string();
}
const StaticChannelRecord* TDSound::Record(int32_t index) const {
  return Valid(index) ? &channels_[static_cast<size_t>(index)].Record : nullptr;
}
size_t TDSound::BufferBytes(int32_t index) const {
  if (!Valid(index) || !channels_[static_cast<size_t>(index)].Buffer) return 0;
  return channels_[static_cast<size_t>(index)].Buffer->Bytes();
}

void TDSound::SwapChannels(int32_t a, int32_t b) {
  if (!Valid(a) || !Valid(b) || a == b) return;
  Channel& x = channels_[static_cast<size_t>(a)];
  Channel& y = channels_[static_cast<size_t>(b)];
  // LastPlay stays with its index. Each buffer is attached again to its new device channel.
  std::swap(x.Buffer, y.Buffer);
  std::swap(x.Record, y.Record);
  std::swap(x.Level, y.Level);
  if (device_) {
    device_->Attach(a, x.Buffer);
    device_->Attach(b, y.Buffer);
  }
}

bool TDSound::SaveState(TStream* s) {
  if (!s) return false;
  for (int32_t i = 0; i < count_; ++i) {
    Channel& ch = channels_[static_cast<size_t>(i)];
    // The state is refreshed from the device just before writing.
    ch.Record.State = static_cast<uint8_t>(GetPlayState(i));
    ch.Record.Write(*s);
  }
  return true;
}

void TDSound::LoadState(TStream* s) {
  if (!s) return;
  // Reading stops at the first short record, and the remaining channels stay cleared.
  ClearAll();
  for (int32_t i = 0; i < count_; ++i) {
    StaticChannelRecord r;
    if (!r.Read(*s)) return;
    if (r.FromStream) continue;  // the animation that owns it loads it again
    if (!r.FileName.empty()) Load(i, r.FileName, r.Group, true, 0);
    SetVolume(i, r.Volume);
    channels_[static_cast<size_t>(i)].Record.Reserved = r.Reserved;
    SetGroup(i, r.Group);
    // A one-shot sound is only restarted when its buffer holds more than 5 seconds.
    if (r.State == 2 && BufferBytes(i) > kStaticReplayBytes) Play(i, false, 0);
    if (r.State == 3) Play(i, true, 0);
  }
}

// ---- Streamed bank

TSSound::TSSound(TSoundDevice* device, int32_t streamLength)
    : device_(device),
      streamLength_(std::max(streamLength, 16384) & ~15),
      streamChannel_(TSoundDevice::kChannels - 1) {
  GroupVolume.fill(255);
  mixer_ = std::make_unique<TOggPlayer>(streamLength_, kSlots);
  if (device_)
    mixer_->Position = [device](uint32_t& cursor, uint32_t& size) {
      return device->StreamCursor(cursor, size);
    };
  for (int32_t i = 0; i < kSlots; ++i) {
    slots_[static_cast<size_t>(i)] = std::make_unique<TOggData>(streamLength_);
    // Each slot's channel starts in the mixer slot of the same index.
    mixer_->AttachSlot(i, slots_[static_cast<size_t>(i)].get());
    slots_[static_cast<size_t>(i)]->SetLevelB(255);
  }
  SetEnabled(true);
  ClearAll();
}

TSSound::~TSSound() {
  // The stream is stopped before the mixer's slots are emptied.
  if (device_) device_->StopStream();
  enabled_ = false;
  mixer_->Clear();
}

int32_t TSSound::GroupLevel(int32_t group) const { return GroupVolume[static_cast<size_t>(CheckedGroup(group))]; }

bool TSSound::Load(int32_t slot, const std::string& name, int32_t group, bool force, int32_t value) {
  if (!Valid(slot)) return false;
  StreamSlotRecord& r = records_[static_cast<size_t>(slot)];
  const std::string resolved = ResolveGameFile(name);
  // For an unresolved name, the slot is cleared and the requested name is kept in the record.
  if (resolved.empty()) {
    Clear(slot);
    r.FileName = Cut127(name);
  }
  // Without force, an already opened file is not reopened, and group and value stay as they were.
  if (!force && resolved == r.FileName) return true;
  std::unique_ptr<TMemoryStream> file = OpenGameFile(resolved);
  if (!file) return false;
  // Open may throw EOggOpenError, which LoadState catches.
  slots_[static_cast<size_t>(slot)]->Open(std::move(file));
  r.FileName = Cut127(resolved);
  r.Group = CheckedGroup(group);
  r.Value = value;
  return true;
}

void TSSound::Play(int32_t slot, bool loop) {
  if (!Valid(slot)) return;
  TOggData& ch = *slots_[static_cast<size_t>(slot)];
  // The group level is refreshed on every Play.
  ch.SetLevelB(GroupLevel(records_[static_cast<size_t>(slot)].Group));
  ch.Play(loop);
}

void TSSound::Stop(int32_t slot) {
  if (Valid(slot)) slots_[static_cast<size_t>(slot)]->Stop();
}
void TSSound::Pause(int32_t slot) {
  if (Valid(slot)) slots_[static_cast<size_t>(slot)]->Pause();
}

void TSSound::Clear(int32_t slot) {
  if (!Valid(slot)) return;
  TOggData& ch = *slots_[static_cast<size_t>(slot)];
  // Pausing before Close stops the channel first. It is then reset to full volume at once, a flat
  // equalizer and AGC off. The record's group is kept.
  ch.Pause();
  ch.Close();
  ch.SetVolumeFade(0.0, 1.0);
  const float flat[4] = {1, 1, 1, 1};
  ch.SetEqualizerCurve(flat, 4, 0.0);
  SetAGC(slot, 0, 0, 0, 0);
  StreamSlotRecord& r = records_[static_cast<size_t>(slot)];
  r.FileName.clear();
  r.State = 0;
  r.Volume = 255;
  r.Bands.fill(1.0f);
}

void TSSound::ClearAll() {
  for (int32_t i = 0; i < kSlots; ++i) Clear(i);
}

void TSSound::SetVolume(int32_t slot, int32_t volume, int32_t fadeMs) {
  if (!Valid(slot)) return;
  StreamSlotRecord& r = records_[static_cast<size_t>(slot)];
  TOggData& ch = *slots_[static_cast<size_t>(slot)];
  ch.SetLevelB(GroupLevel(r.Group));
  r.Volume = volume;
  r.Fade = fadeMs;
  // Volume maps 255 to 1.0 and 510 to 2.0, and fade milliseconds become seconds.
  ch.SetVolumeFade(fadeMs / 1000.0, volume / 255.0);
}

void TSSound::Seek(int32_t slot, int32_t ms) {
  if (!Valid(slot)) return;
  records_[static_cast<size_t>(slot)].StartMs = ms;
  slots_[static_cast<size_t>(slot)]->Seek(ms / 1000.0);
}

void TSSound::SkipSilence(int32_t slot, int32_t level) {
  if (!Valid(slot)) return;
  records_[static_cast<size_t>(slot)].SkipLevel = level;
  // A level of 0 or below is only recorded.
  if (level > 0) slots_[static_cast<size_t>(slot)]->SkipSilence(level);
}

void TSSound::SetGroup(int32_t slot, int32_t group) {
  if (Valid(slot)) records_[static_cast<size_t>(slot)].Group = CheckedGroup(group);
}

void TSSound::SetAGC(int32_t slot, int32_t startGain, int32_t rate, int32_t target, int32_t quiet) {
  if (!Valid(slot)) return;
  StreamSlotRecord& r = records_[static_cast<size_t>(slot)];
  TOggData& ch = *slots_[static_cast<size_t>(slot)];
  // Any zero argument switches AGC off and zeros all four record fields.
  if (startGain == 0 || rate == 0 || target == 0 || quiet == 0) {
    r.AgcStart = r.AgcRate = r.AgcTarget = r.AgcQuiet = 0;
    ch.SwitchOffAGC();
    return;
  }
  r.AgcStart = startGain;
  r.AgcRate = rate;
  r.AgcTarget = target;
  r.AgcQuiet = quiet;
  // Target and quiet map 0..255 onto 0..30000, so 128 gives 15059. The start gain is taken over
  // 255 and the rate over 1000.
  const int32_t t = std::clamp(target, 0, 255), q = std::clamp(quiet, 0, 255);
  ch.SetAGC(static_cast<int32_t>(RoundHalfEven(t / 255.0 * 30000)),
            static_cast<int32_t>(RoundHalfEven(q / 255.0 * 30000)),
            std::clamp(startGain, 0, 255) / 255.0f, rate / 1000.0f);
}

void TSSound::SetEqualizer4(int32_t slot, const int32_t gains[4], int32_t fadeMs) {
  if (!Valid(slot)) return;
  float g[4];
  // Gains are taken over 255, so 255 is a gain of 1.0, as Clear uses for a flat curve.
  for (int i = 0; i < 4; ++i) g[i] = gains[i] / 255.0f;
  slots_[static_cast<size_t>(slot)]->SetEqualizerCurve(g, 4, fadeMs / 1000.0);
}

void TSSound::SetEqualizer8(int32_t slot, const int32_t gains[8], int32_t fadeMs) {
  if (!Valid(slot)) return;
  float g[8];
  for (int i = 0; i < 8; ++i) g[i] = gains[i] / 255.0f;
  slots_[static_cast<size_t>(slot)]->SetEqualizerCurve(g, 8, fadeMs / 1000.0);
}

int32_t TSSound::GetPlayState(int32_t slot) {
  return Valid(slot) ? slots_[static_cast<size_t>(slot)]->GetState() : 0;
}
int32_t TSSound::GetAudiblePlayState(int32_t slot) {
  return Valid(slot) ? slots_[static_cast<size_t>(slot)]->GetAudibleState() : 0;
}
int32_t TSSound::GetVolume(int32_t slot) {
  if (!Valid(slot)) return 255;
  // The channel's target volume is scaled back to the 255 scale.
  return static_cast<int32_t>(RoundHalfEven(slots_[static_cast<size_t>(slot)]->TargetVolume() * 255));
}
double TSSound::GetLevel(int32_t slot, int32_t side) {
  return Valid(slot) ? slots_[static_cast<size_t>(slot)]->GetLevel(side) : 0.0;
}
std::string TSSound::GetFileName(int32_t slot) const {
  return Valid(slot) ? records_[static_cast<size_t>(slot)].FileName : std::string();
}
int32_t TSSound::GetLength(int32_t slot) {
  return Valid(slot) ? static_cast<int32_t>(RoundHalfEven(slots_[static_cast<size_t>(slot)]->TotalTime * 1000)) : 0;
}
int32_t TSSound::GetPosition(int32_t slot) {
  return Valid(slot) ? static_cast<int32_t>(RoundHalfEven(slots_[static_cast<size_t>(slot)]->GetPosition() * 1000)) : 0;
}
int32_t TSSound::GetAudiblePosition(int32_t slot) {
  return Valid(slot) ? static_cast<int32_t>(RoundHalfEven(slots_[static_cast<size_t>(slot)]->GetAudibleTime() * 1000)) : 0;
}
const StreamSlotRecord* TSSound::Record(int32_t slot) const {
  return Valid(slot) ? &records_[static_cast<size_t>(slot)] : nullptr;
}
TOggData* TSSound::Channel(int32_t slot) const {
  return Valid(slot) ? slots_[static_cast<size_t>(slot)].get() : nullptr;
}

void TSSound::SwapSlots(int32_t a, int32_t b) {
  if (!Valid(a) || !Valid(b) || a == b) return;
  // Records, channels and mixer slots are swapped together, so each index stays tied to its own
  // channel in the mixer.
  std::swap(records_[static_cast<size_t>(a)], records_[static_cast<size_t>(b)]);
  std::swap(slots_[static_cast<size_t>(a)], slots_[static_cast<size_t>(b)]);
  mixer_->SwapSlots(a, b);
}

void TSSound::SetEnabled(bool on) {
  enabled_ = on;
  if (!device_) return;
  // The stream is always stopped first, so enabling restarts it with a period of half the stream
  // length.
  device_->StopStream();
  if (on)
    device_->StartStream(streamChannel_, static_cast<uint32_t>(streamLength_ / 2),
                         [this](uint8_t* dest, uint32_t bytes) { FillBuffer(dest, bytes); });
}

// Runs from the device's stream callback. When disabled it writes silence. Otherwise it copies at
// most one half and zero-fills the rest, so asking 10000 bytes of an 8192-byte half copies 8192
// and zeroes 1808.
void TSSound::FillBuffer(uint8_t* dest, uint32_t bytes) {
  if (!enabled_) {
    std::memset(dest, 0, bytes);
    return;
  }
  mixer_->MixNextHalf();
  const uint32_t n = std::min<uint32_t>(bytes, static_cast<uint32_t>(mixer_->HalfBytes()));
  std::memcpy(dest, mixer_->CurrentHalf(), n);
  if (n < bytes) std::memset(dest + n, 0, bytes - n);
}

bool TSSound::SaveState(TStream* s) {
  if (!s) return false;
  for (int32_t i = 0; i < kSlots; ++i) {
    StreamSlotRecord& r = records_[static_cast<size_t>(i)];
    TOggData& ch = *slots_[static_cast<size_t>(i)];
    // The record is refreshed from the live channel: volume from the target volume, position in
    // seconds, and every band gain.
    r.Volume = static_cast<int32_t>(RoundHalfEven(ch.TargetVolume() * 255));
    r.State = static_cast<uint8_t>(ch.GetState());
    r.Position = static_cast<float>(ch.GetPosition());
    for (int b = 0; b < 256; ++b) r.Bands[static_cast<size_t>(b)] = ch.BandGain(b);
    r.Write(*s);
  }
  return true;
}

void TSSound::LoadState(TStream* s) {
  if (!s) return;
  ClearAll();
  for (int32_t i = 0; i < kSlots; ++i) {
    StreamSlotRecord saved;
    if (!saved.Read(*s)) return;
    records_[static_cast<size_t>(i)] = saved;
    // Volume and AGC are applied even to stopped slots, so their records match what was saved.
    SetVolume(i, saved.Volume, 0);
    SetAGC(i, saved.AgcStart, saved.AgcRate, saved.AgcTarget, saved.AgcQuiet);
    if (saved.State == 0) continue;
    // The name is emptied so a failed load leaves no stale file name in the record.
    records_[static_cast<size_t>(i)].FileName.clear();  // loaded afresh
    try {
      if (!Load(i, saved.FileName, saved.Group, true, 0)) continue;
    } catch (const EOggOpenError&) {
      continue;
    }
    Seek(i, static_cast<int32_t>(RoundHalfEven(double(saved.Position) * 1000)));
    // The sound is restored at the saved position and faded in from silence to the saved volume
    // over 2 seconds. The bands are set at once.
    SetVolume(i, 0, 0);
    SetVolume(i, saved.Volume, 2000);
    SetAGC(i, saved.AgcStart, saved.AgcRate, saved.AgcTarget, saved.AgcQuiet);
    for (int b = 0; b < 256; ++b)
      slots_[static_cast<size_t>(i)]->SetBandGainFade(b, 0.0, saved.Bands[static_cast<size_t>(b)]);
    records_[static_cast<size_t>(i)].Bands = saved.Bands;
    if (saved.State == 2) Play(i, false);
    if (saved.State == 3) Play(i, true);
  }
}

// ---- The system

TSound::TSound(TSoundDevice* device, int32_t streamLength)
    : Statics(std::make_unique<TDSound>(device)),
      Streams(std::make_unique<TSSound>(device, streamLength)) {}

TSound::~TSound() {
  // The streamed bank goes first, which stops the device stream before the static channels are
  // cleared.
  Streams.reset();
  Statics.reset();
}

void TSound::SetEnabled(bool on) {
  Streams->SetEnabled(on);
  // Disabling also stops every static channel; enabling does not restart them.
  if (!on)
    for (int32_t i = 0; i < Statics->Count(); ++i) Statics->Stop(i);
}

void TSound::Clear() {
  Streams->ClearAll();
  Statics->ClearAll();
}

void TSound::SetGroupVolume(int32_t group, int32_t volume) {
  // Out-of-range groups are ignored. The new volume reaches playing sound only through
  // ApplyGroupVolumes or a later Play.
  if (group < 0 || group > 255) return;
  volume = std::clamp(volume, 0, 255);
  Statics->GroupVolume[static_cast<size_t>(group)] = volume;
  Streams->GroupVolume[static_cast<size_t>(group)] = volume;
}

void TSound::ApplyGroupVolumes() {
  for (int32_t i = 0; i < TSSound::kSlots; ++i)
    if (TOggData* ch = Streams->Channel(i))
      ch->SetLevelB(Streams->GroupVolume[static_cast<size_t>(Streams->Record(i)->Group)]);
  // Setting each static channel to its own volume refreshes its group level for the next Play.
  for (int32_t i = 0; i < Statics->Count(); ++i) Statics->SetVolume(i, Statics->GetVolume(i));
}

bool TSound::SaveState(TStream* s) {
  if (!s) return false;
  // Statics come first and streams second. LoadState reads them in the same order, and the result
  // follows the stream bank.
  Statics->SaveState(s);
  return Streams->SaveState(s);
}

void TSound::LoadState(TStream* s) {
  if (!s) return;
  Statics->LoadState(s);
  Streams->LoadState(s);
}

}  // namespace zel
