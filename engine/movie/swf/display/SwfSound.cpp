/*
 * Decodes SWF sound data to 16-bit samples and mixes event and streamed sounds into 44100 Hz
 * stereo. DecodeSwfSound picks a decoder by the sound's format code, widens the result to stereo,
 * drops an MP3's seek samples and trims to the declared sample count. The mixer caches each
 * decoded event sound by character id, and every voice shares that buffer while it plays. Stream
 * blocks go through one TSwfCodec per timeline, which keeps decoder state between blocks until
 * StreamJump resets it, and are queued. Render then pulls voices and queues forward at their own
 * rate with linear interpolation, sums them in 32 bits and clamps once at the end.
 */
#include "engine/movie/swf/display/SwfSound.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
}

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace zel {

namespace {

// The step sizes of the ADPCM quantiser, and how each code moves the index into them.
constexpr int16_t kAdpcmSteps[89] = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,
    25,    28,    31,    34,    37,    41,    45,    50,    55,    60,    66,    73,    80,
    88,    97,    107,   118,   130,   143,   157,   173,   190,   209,   230,   253,   279,
    307,   337,   371,   408,   449,   494,   544,   598,   658,   724,   796,   876,   963,
    1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,  2272,  2499,  2749,  3024,  3327,
    3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,  9493,  10442, 11487,
    12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};
// Each row is picked by codeBits - 2 and indexed by a code without its sign bit, so a 2-bit code
// has 2 entries and a 5-bit code has 16.
constexpr int8_t kAdpcmIndex2[2] = {-1, 2};
constexpr int8_t kAdpcmIndex3[4] = {-1, -1, 2, 4};
constexpr int8_t kAdpcmIndex4[8] = {-1, -1, -1, -1, 2, 4, 6, 8};
constexpr int8_t kAdpcmIndex5[16] = {-1, -1, -1, -1, -1, -1, -1, -1, 1, 2, 4, 6, 8, 10, 13, 16};
constexpr const int8_t* kAdpcmIndex[4] = {kAdpcmIndex2, kAdpcmIndex3, kAdpcmIndex4, kAdpcmIndex5};

// Bits most significant first, never past the end.
class TBits {
 public:
  TBits(const uint8_t* p, size_t bytes) : p_(p), bits_(bytes * 8) {}
  // Callers check Has before Read, which keeps pos_ at or below bits_ so the subtraction cannot
  // wrap.
  bool Has(size_t n) const { return bits_ - pos_ >= n; }
  // Read itself does no bounds check: it assumes Has(n) was true, and n is at most 32.
  uint32_t Read(int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i, ++pos_) v = (v << 1) | ((p_[pos_ >> 3] >> (7 - (pos_ & 7))) & 1u);
    return v;
  }

 private:
  const uint8_t* p_;
  size_t bits_, pos_ = 0;
};

int16_t Clamp16(int32_t v) { return static_cast<int16_t>(std::clamp(v, -32768, 32767)); }

// Mono or stereo (or more, of which the first two count) to stereo.
void AppendStereo(const std::vector<int16_t>& in, int channels, std::vector<int16_t>& out) {
  if (channels <= 0) return;
  // Samples left over after the last whole frame are dropped.
  const size_t frames = in.size() / static_cast<size_t>(channels);
  out.reserve(out.size() + frames * 2);
  for (size_t i = 0; i < frames; ++i) {
    const int16_t l = in[i * static_cast<size_t>(channels)];
    const int16_t r = channels > 1 ? in[i * static_cast<size_t>(channels) + 1] : l;
    out.push_back(l);
    out.push_back(r);
  }
}

// An MP3 frame's length from its header (Layer III of MPEG 1, 2 and 2.5); 0 when the bytes
// hold no such header.
size_t Mp3FrameLength(const uint8_t* p, size_t left) {
  static constexpr int kMpeg1[16] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0};
  static constexpr int kMpeg2[16] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0};
  static constexpr int kRates[4][3] = {{11025, 12000, 8000}, {0, 0, 0}, {22050, 24000, 16000},
                                       {44100, 48000, 32000}};
  // The header must start with 11 set sync bits: 0xFF and then the top three bits of the next
  // byte.
  if (left < 4 || p[0] != 0xFF || (p[1] & 0xE0) != 0xE0) return 0;
  const int version = (p[1] >> 3) & 3;  // 0: 2.5, 2: 2, 3: 1
  const int layer = (p[1] >> 1) & 3;    // 1: Layer III
  const int bitrate = p[2] >> 4, rate = (p[2] >> 2) & 3, padding = (p[2] >> 1) & 1;
  // Version 1 is the reserved one; its zero row in kRates is never read because it is rejected
  // here.
  if (version == 1 || layer != 1 || bitrate == 0 || bitrate == 15 || rate == 3) return 0;
  const int kbps = version == 3 ? kMpeg1[bitrate] : kMpeg2[bitrate];
  const int hz = kRates[version][rate];
  // For MPEG 1 at 128 kbps and 44100 Hz without padding, this gives 144 * 128 * 1000 / 44100 = 417
  // bytes after integer division.
  return static_cast<size_t>((version == 3 ? 144 : 72) * kbps * 1000 / hz + padding);
}

}  // namespace

double SwfSoundRate(uint8_t rateCode) {
  static constexpr double kRates[4] = {5512.5, 11025, 22050, 44100};
  // Masking with 3 keeps any code inside the table.
  return kRates[rateCode & 3];
}

void DecodeSwfPcm(const uint8_t* data, size_t size, bool bits16, bool stereo, bool littleEndian,
                  size_t maxFrames, std::vector<int16_t>& out) {
  const size_t channels = stereo ? 2 : 1, bytes = bits16 ? 2 : 1;
  const size_t frames = std::min(size / (channels * bytes), maxFrames);
  const size_t samples = frames * channels;
  out.reserve(out.size() + samples);
  for (size_t i = 0; i < samples; ++i) {
    if (bits16) {
      const uint8_t* s = data + i * 2;
      const uint16_t v = littleEndian ? static_cast<uint16_t>(s[0] | (s[1] << 8))
                                      : static_cast<uint16_t>((s[0] << 8) | s[1]);
      out.push_back(static_cast<int16_t>(v));
    } else {
      // Unsigned 8-bit centred on 128: a byte of 0 becomes -32768 and 255 becomes 32512.
      out.push_back(static_cast<int16_t>((data[i] - 128) * 256));
    }
  }
}

bool DecodeSwfAdpcm(const uint8_t* data, size_t size, bool stereo, size_t maxFrames,
                    std::vector<int16_t>& out) {
  TBits bits(data, size);
  if (!bits.Has(2)) return false;
  // The first two bits give the code width: 0 to 3 map to 2 to 5 bits.
  const int codeBits = static_cast<int>(bits.Read(2)) + 2;
  const int8_t* indexTable = kAdpcmIndex[codeBits - 2];
  const uint32_t signBit = 1u << (codeBits - 1);
  const int channels = stereo ? 2 : 1;
  int32_t sample[2] = {0, 0}, index[2] = {0, 0};
  size_t frames = 0;
  bool any = false;
  // A packet header is 22 bits per channel: a 16-bit sample and a 6-bit index.
  while (frames < maxFrames && bits.Has(static_cast<size_t>(22 * channels))) {
    // A packet: each channel's first sample and step index, then up to 4095 codes each.
    for (int c = 0; c < channels; ++c) {
      // The 16 bits are reinterpreted as a signed sample. The 6-bit index is at most 63, which
      // stays inside the 89 steps.
      sample[c] = static_cast<int16_t>(bits.Read(16));
      index[c] = static_cast<int32_t>(bits.Read(6));
      out.push_back(static_cast<int16_t>(sample[c]));
    }
    ++frames;
    any = true;
    // The header sample plus up to 4095 codes gives 4096 frames per packet.
    for (int n = 0; n < 4095 && frames < maxFrames &&
                    bits.Has(static_cast<size_t>(codeBits * channels));
         ++n) {
      for (int c = 0; c < channels; ++c) {
        const uint32_t code = bits.Read(codeBits);
        const int32_t step = kAdpcmSteps[index[c]];
        // The difference is (magnitude + 1/2) steps, built from shifted steps as the
        // format's decoder does: the top magnitude bit is worth a whole step.
        int32_t diff = step >> (codeBits - 1);
        // With 4-bit codes, step 16 and code 0101, diff = 2 + 16 + 4 = 22. The sign bit is clear,
        // so 22 is added, and the index moves by indexTable[5] = 4.
        for (int b = codeBits - 2, shift = 0; b >= 0; --b, ++shift)
          if (code & (1u << b)) diff += step >> shift;
        sample[c] = Clamp16((code & signBit) ? sample[c] - diff : sample[c] + diff);
        // Clamping to 0..88 keeps the next kAdpcmSteps lookup in range.
        index[c] = std::clamp(index[c] + indexTable[code & (signBit - 1)], 0, 88);
        out.push_back(static_cast<int16_t>(sample[c]));
      }
      ++frames;
    }
  }
  return any;
}

// ---- FFmpeg's decoders

struct TSwfCodec::TState {
  AVCodecContext* context = nullptr;
  AVPacket* packet = nullptr;
  AVFrame* frame = nullptr;
  std::vector<uint8_t> buffer;
  int32_t nellyRate = 0;
  ~TState() {
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&context);
  }
};

TSwfCodec::TSwfCodec(uint8_t format, double rate) : format_(format) {
  // Damaged sounds are ordinary here: the decoders' complaints are not the player's output.
  av_log_set_level(AV_LOG_QUIET);
  // Only formats 2 and 6 get a decoder. For any other format s_ stays null, so Ok is false and
  // Decode returns false.
  const AVCodecID id = format == 2 ? AV_CODEC_ID_MP3 : format == 6 ? AV_CODEC_ID_NELLYMOSER
                                                                    : AV_CODEC_ID_NONE;
  const AVCodec* codec = id == AV_CODEC_ID_NONE ? nullptr : avcodec_find_decoder(id);
  if (!codec) return;
  auto s = std::make_unique<TState>();
  s->nellyRate = static_cast<int32_t>(rate);
  s->context = avcodec_alloc_context3(codec);
  s->packet = av_packet_alloc();
  s->frame = av_frame_alloc();
  // An early return here discards s, and with it whatever was allocated; s_ stays null.
  if (!s->context || !s->packet || !s->frame) return;
  // The Nellymoser data has no header carrying its rate or channels, so both are set before the
  // decoder is opened.
  if (format == 6) {
    s->context->sample_rate = s->nellyRate;
    av_channel_layout_default(&s->context->ch_layout, 1);
  }
  if (avcodec_open2(s->context, codec, nullptr) < 0) return;
  s_ = std::move(s);
}

TSwfCodec::~TSwfCodec() = default;

bool TSwfCodec::Ok() const { return s_ != nullptr; }

void TSwfCodec::Reset() {
  // Drops buffered decoder state so the next packet decodes as a fresh start.
  if (s_) avcodec_flush_buffers(s_->context);
}

bool TSwfCodec::Decode(const uint8_t* data, size_t size, size_t maxFrames,
                       std::vector<int16_t>& out) {
  if (!s_) return false;
  bool any = false;
  size_t frames = 0;
  // Drains every frame the decoder has ready. Frames past maxFrames are still received but
  // contribute n = 0 samples.
  auto take = [&]() {
    while (avcodec_receive_frame(s_->context, s_->frame) == 0) {
      const AVFrame* f = s_->frame;
      // Only the first two channels are copied, but the packed stride still steps over all of
      // them.
      const int channels = std::min(f->ch_layout.nb_channels, 2);
      if (channels <= 0 || f->nb_samples <= 0) continue;
      channels_ = channels;
      rate_ = f->sample_rate;
      const size_t n = std::min(static_cast<size_t>(f->nb_samples), maxFrames - frames);
      const auto fmt = static_cast<AVSampleFormat>(f->format);
      const bool planar = av_sample_fmt_is_planar(fmt);
      const int stride = planar ? 1 : f->ch_layout.nb_channels;
      for (size_t i = 0; i < n; ++i) {
        for (int c = 0; c < channels; ++c) {
          const uint8_t* plane = f->extended_data[planar ? c : 0];
          const size_t at = i * static_cast<size_t>(stride) + static_cast<size_t>(planar ? 0 : c);
          int32_t v = 0;
          switch (av_get_packed_sample_fmt(fmt)) {
            case AV_SAMPLE_FMT_S16: v = reinterpret_cast<const int16_t*>(plane)[at]; break;
            // Keeps the top 16 bits of each 32-bit sample.
            case AV_SAMPLE_FMT_S32: v = reinterpret_cast<const int32_t*>(plane)[at] >> 16; break;
            case AV_SAMPLE_FMT_FLT: {
              const float x = reinterpret_cast<const float*>(plane)[at];
              // Floats are clamped to -1..1 and scaled by 32767; NaN and infinity become 0.
              v = std::isfinite(x) ? static_cast<int32_t>(std::lrint(std::clamp(x, -1.0f, 1.0f) * 32767.0f)) : 0;
              break;
            }
            // Any other sample format appends 0 for each sample.
            default: break;
          }
          out.push_back(Clamp16(v));
        }
      }
      frames += n;
      any = any || n > 0;
    }
  };
  auto send = [&](const uint8_t* p, size_t n) {
    s_->buffer.assign(p, p + n);
    // FFmpeg's decoders read past the packet's end, so the copy is given zero-filled padding
    // beyond its size.
    s_->buffer.resize(n + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    s_->packet->data = s_->buffer.data();
    s_->packet->size = static_cast<int>(n);
    if (avcodec_send_packet(s_->context, s_->packet) == 0) take();
    av_packet_unref(s_->packet);
  };
  size_t pos = 0;
  if (format_ == 2) {
    // Whole frames one by one; bytes that start no frame are passed over.
    while (pos < size && frames < maxFrames) {
      const size_t length = Mp3FrameLength(data + pos, size - pos);
      if (length == 0) {
        // Resynchronises by stepping one byte at a time until a valid frame header is found.
        ++pos;
        continue;
      }
      if (length > size - pos) break;  // cut short
      send(data + pos, length);
      pos += length;
    }
  } else {
    // Nellymoser: blocks of 64 bytes, each 256 samples.
    constexpr size_t kBlock = 64;
    while (size - pos >= kBlock && frames < maxFrames) {
      // At most 16 blocks (1024 bytes) go in one packet. A tail shorter than 64 bytes is never
      // sent.
      const size_t n = std::min<size_t>((size - pos) / kBlock, 16) * kBlock;
      send(data + pos, n);
      pos += n;
    }
  }
  return any;
}

bool DecodeSwfSound(const TSwfSound& sound, TSwfPcm& pcm) {
  pcm = TSwfPcm{};
  pcm.Rate = SwfSoundRate(sound.Rate);
  const size_t limit = TSwfSoundLimits::kMaxSoundFrames;
  std::vector<int16_t> samples;
  int channels = sound.Stereo ? 2 : 1;
  const uint8_t* data = sound.Data.data();
  const size_t size = sound.Data.size();
  size_t skip = 0;
  switch (sound.Format) {
    // With format 0, 16-bit samples use the host's byte order; format 3 is always little-endian.
    case 0:  // uncompressed, in the order of the machine playing it
      DecodeSwfPcm(data, size, sound.Bits16, sound.Stereo,
                   std::endian::native == std::endian::little, limit, samples);
      break;
    case 3:
      DecodeSwfPcm(data, size, sound.Bits16, sound.Stereo, true, limit, samples);
      break;
    case 1:
      DecodeSwfAdpcm(data, size, sound.Stereo, limit, samples);
      break;
    case 2: {
      if (size < 2) return false;
      // The first two bytes are a signed little-endian count of samples to skip; a negative count
      // skips none.
      const int16_t seek = static_cast<int16_t>(data[0] | (data[1] << 8));
      skip = static_cast<size_t>(std::max<int16_t>(seek, 0));
      TSwfCodec codec(2, pcm.Rate);
      // Decoding limit + skip frames still leaves up to limit frames after the skip.
      codec.Decode(data + 2, size - 2, limit + skip, samples);
      if (codec.Channels() == 0) return false;
      channels = codec.Channels();
      pcm.Rate = codec.Rate();
      break;
    }
    case 6: {
      TSwfCodec codec(6, pcm.Rate);
      codec.Decode(data, size, limit, samples);
      if (codec.Channels() == 0) return false;
      channels = codec.Channels();
      break;
    }
    default:
      return false;  // a format of later versions
  }
  std::vector<int16_t> stereo;
  AppendStereo(samples, channels, stereo);
  size_t frames = stereo.size() / 2;
  // The skip can never pass the decoded frames, so the slice below stays in range.
  skip = std::min(skip, frames);
  // The declared count ends the sound when the data holds more (an MP3's padding).
  size_t end = frames;
  // Example: with a skip of 1105 and SampleCount 44100, frames past 45205 are cut.
  if (sound.SampleCount > 0) end = std::min<size_t>(end, skip + sound.SampleCount);
  pcm.Stereo.assign(stereo.begin() + static_cast<ptrdiff_t>(skip * 2),
                    stereo.begin() + static_cast<ptrdiff_t>(end * 2));
  return !pcm.Stereo.empty() && pcm.Rate > 0;
}

// ---- The mixer

TSwfMixer::TSwfMixer() = default;
TSwfMixer::~TSwfMixer() = default;

void TSwfMixer::Clear() {
  voices_.clear();
  streams_.clear();
  // Unlike StopAll, this also drops the cache and resets its frame budget.
  cache_.clear();
  cachedFrames_ = 0;
}

void TSwfMixer::StopAll() {
  voices_.clear();
  streams_.clear();
}

std::shared_ptr<const TSwfPcm> TSwfMixer::Decoded(uint16_t id, const TSwfSound& sound) {
  if (auto it = cache_.find(id); it != cache_.end()) return it->second;
  auto pcm = std::make_shared<TSwfPcm>();
  DecodeSwfSound(sound, *pcm);
  // Kept for the next start while the film's sounds fit; a sound that cannot be decoded is
  // remembered as empty.
  if (cachedFrames_ + pcm->Frames() <= TSwfSoundLimits::kMaxCachedFrames) {
    cachedFrames_ += pcm->Frames();
    cache_[id] = pcm;
  }
  return pcm;
}

void TSwfMixer::Start(uint16_t id, const TSwfSound& sound, const TSwfSoundInfo& info) {
  if (info.Stop) {
    // A stop removes every voice of this id and starts nothing.
    std::erase_if(voices_, [id](const TVoice& v) { return v.Id == id; });
    return;
  }
  if (info.NoMultiple &&
      std::any_of(voices_.begin(), voices_.end(), [id](const TVoice& v) { return v.Id == id; }))
    return;
  // New sounds are ignored while kMaxVoices are already playing.
  if (voices_.size() >= TSwfSoundLimits::kMaxVoices) return;
  std::shared_ptr<const TSwfPcm> pcm = Decoded(id, sound);
  const size_t frames = pcm->Frames();
  if (frames == 0) return;
  TVoice v;
  v.Id = id;
  v.Begin = info.HasInPoint ? std::min<size_t>(info.InPoint, frames) : 0;
  // The out point is the last sample played.
  v.End = info.HasOutPoint ? static_cast<size_t>(std::min<uint64_t>(uint64_t{info.OutPoint} + 1, frames))
                           : frames;
  if (v.Begin >= v.End) return;
  v.Pos = static_cast<double>(v.Begin);
  // The step is the sound's frames per output frame: a 22050 Hz sound advances 0.5 per 44100 Hz
  // frame.
  v.Step = pcm->Rate / 44100.0;
  // Loops of 0 or 1 play once; 3 plays once and then repeats twice.
  v.LoopsLeft = std::max<uint32_t>(info.Loops, 1) - 1;
  v.Envelope = info.Envelope;
  v.Pcm = std::move(pcm);
  voices_.push_back(std::move(v));
}

void TSwfMixer::StreamBlock(const TSwfTimeline& timeline, const std::vector<uint8_t>& block) {
  if (!timeline.HasStream) return;
  // The stream is keyed by the timeline's address and is created on its first block.
  TStream& s = streams_[&timeline];
  const uint8_t* data = block.data();
  const size_t size = block.size();
  // A block holds a frame's worth; more than a few seconds is no block of a film.
  constexpr size_t kMaxBlockFrames = 44100 * 4;
  std::vector<int16_t> samples;
  int channels = timeline.StreamStereo ? 2 : 1;
  double rate = SwfSoundRate(timeline.StreamRate);
  size_t skip = 0;
  switch (timeline.StreamFormat) {
    case 0:
      DecodeSwfPcm(data, size, timeline.StreamBits16, timeline.StreamStereo,
                   std::endian::native == std::endian::little, kMaxBlockFrames, samples);
      break;
    case 3:
      DecodeSwfPcm(data, size, timeline.StreamBits16, timeline.StreamStereo, true,
                   kMaxBlockFrames, samples);
      break;
    case 1:
      DecodeSwfAdpcm(data, size, timeline.StreamStereo, kMaxBlockFrames, samples);
      break;
    case 2:
    case 6: {
      if (!s.Codec) s.Codec = std::make_unique<TSwfCodec>(timeline.StreamFormat, rate);
      size_t at = 0;
      if (timeline.StreamFormat == 2) {
        // The block's sample count and the samples to pass over when starting here.
        if (size < 4) return;
        // In an MP3 stream block, bytes 0 and 1 are not used here; bytes 2 and 3 hold the signed
        // seek count. That count applies only to the first block after creation or after a jump.
        const int16_t seek = static_cast<int16_t>(data[2] | (data[3] << 8));
        if (s.Fresh) skip = static_cast<size_t>(std::max<int16_t>(seek, 0));
        at = 4;
      }
      s.Codec->Decode(data + at, size - at, kMaxBlockFrames, samples);
      if (s.Codec->Channels() == 0) return;
      channels = s.Codec->Channels();
      if (s.Codec->Rate() > 0) rate = s.Codec->Rate();
      break;
    }
    default:
      return;
  }
  // Fresh is cleared only once a block has decoded; the early returns above leave it set.
  s.Fresh = false;
  std::vector<int16_t> stereo;
  AppendStereo(samples, channels, stereo);
  skip = std::min(skip, stereo.size() / 2);
  if (rate != s.Rate) {
    s.Rate = rate;
    s.Step = rate / 44100.0;
  }
  s.Queue.insert(s.Queue.end(), stereo.begin() + static_cast<ptrdiff_t>(skip * 2), stereo.end());
  // The sound keeps step with the frames: when nobody plays it, at most half a second waits.
  const size_t keep = std::max<size_t>(static_cast<size_t>(s.Rate / 2), stereo.size() / 2 * 2);
  if (s.Queue.size() / 2 > keep) {
    s.Queue.erase(s.Queue.begin(), s.Queue.end() - static_cast<ptrdiff_t>(keep * 2));
    // The play position restarts at the first frame that was kept.
    s.Pos = 0;
  }
}

void TSwfMixer::StreamJump(const TSwfTimeline& timeline) {
  auto it = streams_.find(&timeline);
  if (it == streams_.end()) return;
  it->second.Queue.clear();
  it->second.Pos = 0;
  it->second.Fresh = true;
  if (it->second.Codec) it->second.Codec->Reset();
}

bool TSwfMixer::Active() const {
  if (!voices_.empty()) return true;
  for (const auto& [timeline, s] : streams_)
    if (!s.Queue.empty()) return true;
  return false;
}

namespace {

// The envelope's levels (0..1 each side) at a position in 44 kHz samples: straight lines
// between its points, the first level before them and the last after.
void EnvelopeAt(const std::vector<TSwfEnvelopePoint>& env, double pos44, double& left,
                double& right) {
  left = right = 1.0;
  if (env.empty()) return;
  size_t i = 0;
  while (i < env.size() && env[i].Pos44 <= pos44) ++i;
  if (i == 0 || i == env.size()) {
    const TSwfEnvelopePoint& p = env[i == 0 ? 0 : env.size() - 1];
    left = p.Left / 32768.0;
    right = p.Right / 32768.0;
    return;
  }
  const TSwfEnvelopePoint& a = env[i - 1];
  const TSwfEnvelopePoint& b = env[i];
  // Points at the same position jump straight to the later level. Points at 0 (left 0) and 44100
  // (left 32768) give 0.5 at position 22050.
  const double t = b.Pos44 > a.Pos44 ? (pos44 - a.Pos44) / (static_cast<double>(b.Pos44) - a.Pos44) : 1.0;
  left = (a.Left + (b.Left - a.Left) * t) / 32768.0;
  right = (a.Right + (b.Right - a.Right) * t) / 32768.0;
}

// One stereo frame of samples at a fractional position, between it and the next.
void Interpolate(const int16_t* s, size_t frames, double pos, double& l, double& r) {
  // frames must be at least 1. Clamping both indices to the last frame means reads never go past
  // it; at the last frame, that frame is returned as is.
  const size_t i = std::min(static_cast<size_t>(pos), frames - 1);
  const size_t j = std::min(i + 1, frames - 1);
  const double t = pos - static_cast<double>(i);
  l = s[i * 2] + (s[j * 2] - s[i * 2]) * t;
  r = s[i * 2 + 1] + (s[j * 2 + 1] - s[i * 2 + 1]) * t;
}

}  // namespace

void TSwfMixer::Render(int16_t* out, size_t frames) {
  // Sums are kept in 32 bits so overlapping sounds do not wrap before the final clamp.
  mix_.assign(frames * 2, 0);
  for (TVoice& v : voices_) {
    const int16_t* s = v.Pcm->Stereo.data();
    for (size_t i = 0; i < frames; ++i) {
      if (v.Pos >= static_cast<double>(v.End)) {
        if (v.LoopsLeft == 0) break;
        --v.LoopsLeft;
        v.Pos = static_cast<double>(v.Begin);
      }
      double l, r;
      // Passing End as the length keeps interpolation from reading samples past the out point.
      Interpolate(s, v.End, v.Pos, l, r);
      if (!v.Envelope.empty()) {
        double gl, gr;
        // Envelope points are in 44 kHz positions: a 22050 Hz sound at frame 1000 is looked up at
        // 2000.
        EnvelopeAt(v.Envelope, v.Pos * 44100.0 / v.Pcm->Rate, gl, gr);
        l *= gl;
        r *= gr;
      }
      mix_[i * 2] += static_cast<int32_t>(std::lrint(l));
      mix_[i * 2 + 1] += static_cast<int32_t>(std::lrint(r));
      v.Pos += v.Step;
    }
  }
  // Voices that reached their end with no loops left are removed after mixing.
  std::erase_if(voices_, [](const TVoice& v) {
    return v.Pos >= static_cast<double>(v.End) && v.LoopsLeft == 0;
  });
  for (auto& [timeline, st] : streams_) {
    const size_t queued = st.Queue.size() / 2;
    size_t i = 0;
    // A stream that runs dry simply adds silence for the remaining frames.
    for (; i < frames && st.Pos < static_cast<double>(queued); ++i) {
      double l, r;
      Interpolate(st.Queue.data(), queued, st.Pos, l, r);
      mix_[i * 2] += static_cast<int32_t>(std::lrint(l));
      mix_[i * 2 + 1] += static_cast<int32_t>(std::lrint(r));
      st.Pos += st.Step;
    }
    const size_t used = std::min(static_cast<size_t>(st.Pos), queued);
    st.Queue.erase(st.Queue.begin(), st.Queue.begin() + static_cast<ptrdiff_t>(used * 2));
    // Played whole frames are dropped and the fraction is kept: Pos 3.5 drops 3 frames and leaves
    // 0.5.
    st.Pos -= static_cast<double>(used);
  }
  if (volume_ < 1)
    for (int32_t& v : mix_) v = static_cast<int32_t>(std::lrint(v * std::max(volume_, 0.0f)));
  for (size_t i = 0; i < frames * 2; ++i) out[i] = Clamp16(mix_[i]);
}

}  // namespace zel
