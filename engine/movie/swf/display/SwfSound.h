#pragma once

// A film's sounds: the decoders of the SWF sound formats (uncompressed, the format's own
// ADPCM, MP3 and Nellymoser through FFmpeg) and the mixer that plays event sounds and the
// timelines' streamed sound as 44100 Hz 16-bit stereo. Every length read from a sound is
// checked against its bytes; damaged data ends the sound early, it never reads past it.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "engine/movie/swf/format/SwfData.h"

namespace zel {

// The rate of a sound's rate code: 5512.5, 11025, 22050 or 44100 Hz.
double SwfSoundRate(uint8_t rateCode);

// Limits that keep a film's sounds from exhausting memory.
struct TSwfSoundLimits {
  static constexpr size_t kMaxSoundFrames = 44100u * 60 * 5;  // one event sound, decoded
  static constexpr size_t kMaxCachedFrames = 44100u * 60 * 12;  // every decoded sound
  static constexpr size_t kMaxVoices = 32;
};

// Uncompressed samples to 16-bit, interleaved as they are. 8-bit samples are unsigned (128 is
// silence); 16-bit ones little-endian, or in the host's order for the "native" format.
void DecodeSwfPcm(const uint8_t* data, size_t size, bool bits16, bool stereo, bool littleEndian,
                  size_t maxFrames, std::vector<int16_t>& out);

// The format's ADPCM (codes of 2 to 5 bits, packets of 4096 samples per channel, the last one
// shorter). Appends what it decodes, stopping at the last whole header or code (or at
// maxFrames: the bits filling the last byte read as codes when they make one); false when not
// even one packet's header is there.
bool DecodeSwfAdpcm(const uint8_t* data, size_t size, bool stereo, size_t maxFrames,
                    std::vector<int16_t>& out);

// MP3 or Nellymoser frames through FFmpeg's decoders; the state stays between calls, so a
// stream's blocks decode in order. Output is 16-bit, interleaved, at the codec's own rate.
class TSwfCodec {
 public:
  // format 2 (MP3) or 6 (Nellymoser, mono at the given rate).
  TSwfCodec(uint8_t format, double rate);
  ~TSwfCodec();
  TSwfCodec(const TSwfCodec&) = delete;
  TSwfCodec& operator=(const TSwfCodec&) = delete;
  // False when FFmpeg has no decoder for the format.
  bool Ok() const;
  // Decodes the frames in the bytes, appending up to maxFrames sample frames to out; a frame
  // cut short at the end is dropped. False when nothing could be decoded from bytes given.
  bool Decode(const uint8_t* data, size_t size, size_t maxFrames, std::vector<int16_t>& out);
  // Forgets the state (after a jump in a stream).
  void Reset();
  // What the last decoded frame said (0 before one).
  int32_t Rate() const { return rate_; }
  int32_t Channels() const { return channels_; }

 private:
  struct TState;
  std::unique_ptr<TState> s_;
  uint8_t format_;
  int32_t rate_ = 0, channels_ = 0;
};

// A whole event sound decoded: stereo frames at its own rate.
struct TSwfPcm {
  double Rate = 44100;
  std::vector<int16_t> Stereo;  // left, right, left, right...
  size_t Frames() const { return Stereo.size() / 2; }
};

// Decodes a DefineSound's data; false (and no samples) when its format is not one the player
// reads or the data gives nothing.
bool DecodeSwfSound(const TSwfSound& sound, TSwfPcm& pcm);

// The film's sound output: event sounds started by the timelines and one stream per timeline,
// mixed on demand.
class TSwfMixer {
 public:
  TSwfMixer();
  ~TSwfMixer();

  void Clear();
  // Every sound stops (the decoded ones stay cached).
  void StopAll();
  // The film's own volume over everything it plays, 0..1.
  void SetVolume(float volume) { volume_ = volume; }
  // A StartSound: starts (or, with its stop flag, stops) the sound with the character's id.
  void Start(uint16_t id, const TSwfSound& sound, const TSwfSoundInfo& info);
  // A timeline's stream block, decoded by the timeline's head and queued behind the last.
  void StreamBlock(const TSwfTimeline& timeline, const std::vector<uint8_t>& block);
  // The timeline jumped: what it queued is dropped and its decoder starts again.
  void StreamJump(const TSwfTimeline& timeline);
  // True while anything is playing or queued.
  bool Active() const;
  // The number of event sounds playing.
  size_t Voices() const { return voices_.size(); }
  // The next frames of 44100 Hz stereo, mixed.
  void Render(int16_t* out, size_t frames);

 private:
  struct TVoice {
    uint16_t Id = 0;
    std::shared_ptr<const TSwfPcm> Pcm;
    double Pos = 0, Step = 1;  // in frames of the sound
    size_t Begin = 0, End = 0;
    uint32_t LoopsLeft = 0;
    std::vector<TSwfEnvelopePoint> Envelope;
  };
  struct TStream {
    double Rate = 44100, Step = 1, Pos = 0;
    std::vector<int16_t> Queue;  // stereo frames not yet played
    std::unique_ptr<TSwfCodec> Codec;
    bool Fresh = true;  // the next block starts the stream: its seek samples apply
  };
  std::shared_ptr<const TSwfPcm> Decoded(uint16_t id, const TSwfSound& sound);

  std::map<uint16_t, std::shared_ptr<const TSwfPcm>> cache_;
  size_t cachedFrames_ = 0;
  std::vector<TVoice> voices_;
  std::map<const TSwfTimeline*, TStream> streams_;
  std::vector<int32_t> mix_;
  float volume_ = 1;
};

}  // namespace zel
