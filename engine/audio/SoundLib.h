/*
 * Declares the engine's audio banks over one TSoundDevice. TDSound keeps an indexed bank of
 * channels, each pairing a shared sound buffer with a StaticChannelRecord, and TSSound keeps
 * kSlots decoder slots with a parallel array of StreamSlotRecord and one mixer object. TSound owns
 * one bank of each through Statics and Streams and fronts their enabling, clearing, group volumes
 * and saving. Each bank carries its own TGroupVolume table of 256 levels indexed by group number,
 * and each record type has a Write/Read pair over TStream.
 */
#pragma once

// The engine's sound system: the static bank (whole sounds, one device channel each) and the
// streamed bank (16 Ogg Vorbis slots mixed into the stream on the device's last channel), both
// with volume groups and save records.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/Stream.h"

namespace zel {

class TSoundDevice;
class TSoundBuffer;
class TOggData;
class TOggPlayer;

using TGroupVolume = std::array<int32_t, 256>;

// One static channel's record, also its save form (274 bytes).
struct StaticChannelRecord {
  // Byte length of the save form; the in-memory FileName varies in length, so it must fit within
  // this fixed total when written.
  static constexpr size_t kBytes = 274;
  std::string FileName;
  // Starts at 255, the same default as the stream record's Volume and the channel's Level.
  int32_t Volume = 255;
  uint8_t State = 0;
  int32_t Group = 0;
  int32_t Value = 0;
  uint8_t FromStream = 0;
  int32_t Reserved = 0;
  void Write(TStream& s) const;
  bool Read(TStream& s);
};

// One streamed slot's record, also its save form (1313 bytes).
struct StreamSlotRecord {
  static constexpr size_t kBytes = 1313;
  std::string FileName;
  int32_t Volume = 255;
  int32_t Fade = 0;
  int32_t SkipLevel = 0;
  int32_t StartMs = 0;
  uint8_t State = 0;
  // One gain per band; the constructor fills all 256 with 1.0f, so a fresh slot starts at unit
  // gain everywhere.
  std::array<float, 256> Bands;
  int32_t Group = 0;
  int32_t Value = 0;
  int32_t AgcTarget = 0;
  float Position = 0.0f;
  int32_t AgcRate = 0;
  int32_t AgcStart = 0;
  int32_t AgcQuiet = 0;
  StreamSlotRecord() { Bands.fill(1.0f); }
  void Write(TStream& s) const;
  bool Read(TStream& s);
};

class TDSound {
 public:
  explicit TDSound(TSoundDevice* device);
  ~TDSound();
  int32_t Count() const { return count_; }

  bool Load(int32_t index, const std::string& name, int32_t group, bool force, int32_t value);
  bool LoadFromStream(int32_t index, const TMemoryStream* pcm, const std::string& name,
                      int32_t group, bool force);
  void Play(int32_t index, bool loop, int32_t startMs);
  void Stop(int32_t index);
  void SetVolume(int32_t index, int32_t volume);
  void SetGroup(int32_t index, int32_t group);
  void Clear(int32_t index);
  void ClearAll();
  int32_t GetPlayState(int32_t index);
  int32_t GetVolume(int32_t index) const;
  int32_t GetGroup(int32_t index) const;
  std::string GetFileName(int32_t index) const;
  void SwapChannels(int32_t a, int32_t b);
  bool SaveState(TStream* s);
  void LoadState(TStream* s);

  // The volume in hundredths of a decibel a channel of this volume and group level plays at.
  static int32_t DeviceVolume(int32_t volume, int32_t level);
  const StaticChannelRecord* Record(int32_t index) const;
  size_t BufferBytes(int32_t index) const;

  TGroupVolume GroupVolume;

 private:
  // Buffer has shared ownership, so clearing or swapping a channel drops only this channel's
  // reference to the sound data.
  struct Channel {
    std::shared_ptr<TSoundBuffer> Buffer;
    StaticChannelRecord Record;
    // Starts at 255, matching the record's default volume.
    int32_t Level = 255;
    int64_t LastPlay = 0;
  };
  // Every index-taking method can use this to reject indices outside 0..count_-1.
  bool Valid(int32_t index) const { return index >= 0 && index < count_; }
  TSoundDevice* device_;
  int32_t count_;
  std::vector<Channel> channels_;
};

class TSSound {
 public:
  // Fixed at compile time; slots_ and records_ both have exactly this many entries, so slot i
  // always has record i.
  static constexpr int32_t kSlots = 16;
  TSSound(TSoundDevice* device, int32_t streamLength);
  ~TSSound();

  // Throws EOggOpenError for a file the decoder rejects.
  bool Load(int32_t slot, const std::string& name, int32_t group, bool force, int32_t value);
  void Play(int32_t slot, bool loop);
  void Stop(int32_t slot);
  void Pause(int32_t slot);
  void Clear(int32_t slot);
  void ClearAll();
  void SetVolume(int32_t slot, int32_t volume, int32_t fadeMs);
  void Seek(int32_t slot, int32_t ms);
  void SkipSilence(int32_t slot, int32_t level);
  void SetGroup(int32_t slot, int32_t group);
  void SetAGC(int32_t slot, int32_t startGain, int32_t rate, int32_t target, int32_t quiet);
  // Wraps SetAGC with start gain 255, rate 50 and quiet 7, so only the target is chosen by the
  // caller.
  void SetAGCPreset(int32_t slot, int32_t target) { SetAGC(slot, 255, 50, target, 7); }
  void SetEqualizer4(int32_t slot, const int32_t gains[4], int32_t fadeMs);
  void SetEqualizer8(int32_t slot, const int32_t gains[8], int32_t fadeMs);

  int32_t GetPlayState(int32_t slot);
  int32_t GetAudiblePlayState(int32_t slot);
  int32_t GetVolume(int32_t slot);
  double GetLevel(int32_t slot, int32_t side);
  std::string GetFileName(int32_t slot) const;
  int32_t GetLength(int32_t slot);
  int32_t GetPosition(int32_t slot);
  int32_t GetAudiblePosition(int32_t slot);
  const StreamSlotRecord* Record(int32_t slot) const;
  TOggData* Channel(int32_t slot) const;

  void SwapSlots(int32_t a, int32_t b);
  void SetEnabled(bool on);
  bool Enabled() const { return enabled_; }
  // Fills one half of the stream (called on the device's refilling thread).
  void FillBuffer(uint8_t* dest, uint32_t bytes);
  bool SaveState(TStream* s);
  void LoadState(TStream* s);

  int32_t StreamLength() const { return streamLength_; }
  TGroupVolume GroupVolume;

 private:
  // Slot indices run 0..kSlots-1, that is 0..15.
  bool Valid(int32_t slot) const { return slot >= 0 && slot < kSlots; }
  int32_t GroupLevel(int32_t group) const;
  TSoundDevice* device_;
  int32_t streamLength_;
  int32_t streamChannel_;
  // Atomic so FillBuffer on the device's refilling thread and callers of SetEnabled or Enabled can
  // read and write it without a lock.
  std::atomic<bool> enabled_{false};
  std::array<std::unique_ptr<TOggData>, kSlots> slots_;
  std::array<StreamSlotRecord, kSlots> records_;
  std::unique_ptr<TOggPlayer> mixer_;
};

class TSound {
 public:
  TSound(TSoundDevice* device, int32_t streamLength);
  ~TSound();
  void SetEnabled(bool on);
  void Clear();
  void SetGroupVolume(int32_t group, int32_t volume);
  void ApplyGroupVolumes();
  bool SaveState(TStream* s);
  void LoadState(TStream* s);

  // TSound owns both banks; they are reached through these two pointers.
  std::unique_ptr<TDSound> Statics;
  std::unique_ptr<TSSound> Streams;
};

}  // namespace zel
