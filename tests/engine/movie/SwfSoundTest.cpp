// The film player's sound: the decoders of every SWF sound format against tables worked out
// from the format's rules (and against FFmpeg's own decoder of the format's ADPCM), the
// event sounds' playing rules, the stream kept with the frames, damaged data, and the sound
// heard on OpenAL's loopback device through the control.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
}

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>

#include "engine/movie/FlashPlayer.h"
#include "engine/movie/swf/format/SwfReader.h"
#include "engine/movie/swf/display/SwfSound.h"
#include "platform/SoundDevice.h"
#include "engine/movie/SwfFixtures.h"
#include "tools/DemoFilm.h"

namespace zel::swftest {
namespace {

constexpr double kPi = 3.14159265358979323846;

std::vector<int16_t> Tone(double hz, int rate, size_t frames, int channels, double amplitude = 12000) {
  std::vector<int16_t> out;
  for (size_t i = 0; i < frames; ++i)
    for (int c = 0; c < channels; ++c)
      out.push_back(static_cast<int16_t>(std::lrint(amplitude * std::sin(2 * kPi * hz * i / rate))));
  return out;
}

// Packets made by one of FFmpeg's encoders (none when it is missing).
std::vector<Bytes> EncodePackets(const char* name, int rate, int channels, const std::vector<int16_t>& pcm) {
  const AVCodec* codec = avcodec_find_encoder_by_name(name);
  if (!codec) return {};
  AVCodecContext* ctx = avcodec_alloc_context3(codec);
  ctx->sample_rate = rate;
  av_channel_layout_default(&ctx->ch_layout, channels);
  ctx->sample_fmt = codec->sample_fmts[0];
  if (std::strcmp(name, "libmp3lame") == 0) ctx->bit_rate = 64000;
  std::vector<Bytes> out;
  if (avcodec_open2(ctx, codec, nullptr) < 0) {
    avcodec_free_context(&ctx);
    return {};
  }
  AVFrame* frame = av_frame_alloc();
  AVPacket* packet = av_packet_alloc();
  const size_t total = pcm.size() / static_cast<size_t>(channels);
  const size_t per = ctx->frame_size > 0 ? static_cast<size_t>(ctx->frame_size) : 1024;
  auto drain = [&] {
    while (avcodec_receive_packet(ctx, packet) == 0) {
      out.emplace_back(packet->data, packet->data + packet->size);
      av_packet_unref(packet);
    }
  };
  for (size_t at = 0; at < total; at += per) {
    const size_t n = std::min(per, total - at);
    av_frame_unref(frame);
    frame->nb_samples = static_cast<int>(per);
    frame->format = ctx->sample_fmt;
    frame->sample_rate = rate;
    av_channel_layout_copy(&frame->ch_layout, &ctx->ch_layout);
    av_frame_get_buffer(frame, 0);
    const auto fmt = static_cast<AVSampleFormat>(frame->format);
    const bool planar = av_sample_fmt_is_planar(fmt);
    for (size_t i = 0; i < per; ++i)
      for (int c = 0; c < channels; ++c) {
        const int16_t v = i < n ? pcm[(at + i) * static_cast<size_t>(channels) + static_cast<size_t>(c)] : 0;
        const size_t idx = planar ? i : i * static_cast<size_t>(channels) + static_cast<size_t>(c);
        uint8_t* plane = frame->extended_data[planar ? c : 0];
        switch (av_get_packed_sample_fmt(fmt)) {
          case AV_SAMPLE_FMT_S16: reinterpret_cast<int16_t*>(plane)[idx] = v; break;
          case AV_SAMPLE_FMT_S32: reinterpret_cast<int32_t*>(plane)[idx] = v * 65536; break;
          case AV_SAMPLE_FMT_FLT: reinterpret_cast<float*>(plane)[idx] = v / 32768.0f; break;
          default: break;
        }
      }
    if (avcodec_send_frame(ctx, frame) == 0) drain();
  }
  avcodec_send_frame(ctx, nullptr);
  drain();
  av_packet_free(&packet);
  av_frame_free(&frame);
  avcodec_free_context(&ctx);
  return out;
}

// The same packets one after the other.
Bytes Encode(const char* name, int rate, int channels, const std::vector<int16_t>& pcm) {
  Bytes out;
  for (const Bytes& p : EncodePackets(name, rate, channels, pcm)) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// FFmpeg's decoder of the format's ADPCM over the same bytes.
std::vector<int16_t> FfmpegAdpcm(const Bytes& data, int channels) {
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_ADPCM_SWF);
  if (!codec) return {};
  AVCodecContext* ctx = avcodec_alloc_context3(codec);
  ctx->sample_rate = 22050;
  av_channel_layout_default(&ctx->ch_layout, channels);
  std::vector<int16_t> out;
  if (avcodec_open2(ctx, codec, nullptr) == 0) {
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    Bytes padded = data;
    padded.resize(data.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    packet->data = padded.data();
    packet->size = static_cast<int>(data.size());
    if (avcodec_send_packet(ctx, packet) == 0) {
      while (avcodec_receive_frame(ctx, frame) == 0) {
        const bool planar = av_sample_fmt_is_planar(static_cast<AVSampleFormat>(frame->format));
        for (int i = 0; i < frame->nb_samples; ++i)
          for (int c = 0; c < channels; ++c)
            out.push_back(planar ? reinterpret_cast<const int16_t*>(frame->extended_data[c])[i]
                                 : reinterpret_cast<const int16_t*>(frame->data[0])[i * channels + c]);
      }
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
  }
  avcodec_free_context(&ctx);
  return out;
}

// The frequency of a stereo signal's left side, from its rising zero crossings.
double Frequency(const std::vector<int16_t>& stereo, double rate) {
  int crossings = 0;
  size_t first = 0, last = 0;
  for (size_t i = 1; i < stereo.size() / 2; ++i)
    if (stereo[(i - 1) * 2] < 0 && stereo[i * 2] >= 0) {
      if (crossings == 0) first = i;
      last = i;
      ++crossings;
    }
  return crossings < 2 ? 0 : (crossings - 1) * rate / static_cast<double>(last - first);
}

double Rms(const std::vector<int16_t>& s) {
  double sum = 0;
  for (int16_t v : s) sum += static_cast<double>(v) * v;
  return s.empty() ? 0 : std::sqrt(sum / s.size());
}

std::vector<int16_t> RenderSound(TSwfFilm& player, size_t frames) {
  std::vector<int16_t> out(frames * 2);
  player.RenderSound(out.data(), frames);
  return out;
}

// ---- ADPCM

struct TAdpcmCase {
  const char* name;
  int bits;
  bool stereo;
  std::vector<std::pair<int16_t, int>> heads;  // each channel's first sample and index
  std::vector<uint32_t> codes;                 // interleaved when stereo
  std::vector<int16_t> expected;
};

// Worked by hand from the format's rules: the difference is the step shifted right by
// (bits - 1) plus, for each magnitude bit from the top, the step shifted by its place; the
// top bit is the sign; the index moves by the code size's table and stays in 0..88; samples
// stay in 16 bits.
const std::vector<TAdpcmCase> kAdpcmCases = {
    // step 19 (index 10): 01 -> 9 + 19; index 12 (23): 11 -> -(11 + 23); index 14 (28):
    // 00 -> +14; index 13 (25): 10 -> -12.
    {"two bits", 2, false, {{1000, 10}}, {1, 3, 0, 2}, {1000, 1028, 994, 1008, 996}},
    // step 50 (20): 011 -> 12 + 50 + 25; index 24 (73): 110 -> -(18 + 73); index 26 (88):
    // 001 -> 22 + 44.
    {"three bits", 3, false, {{-500, 20}}, {3, 6, 1}, {-500, -413, -504, -438}},
    // step 7 (0): 0111 -> 0 + 7 + 3 + 1; index 8 (16): 1111 -> -(2 + 16 + 8 + 4); index 16
    // (34): 0000 -> +4; index 15 (31): 1000 -> -3.
    {"four bits", 4, false, {{0, 0}}, {7, 15, 0, 8}, {0, 11, -19, -15, -18}},
    // step 2272 (60): 01111 -> 142 + 2272 + 1136 + 568 + 284, held at 32767; index 76
    // (10442): 10000 -> -652; index 75 (9493): 11111 -> -(593 + 9493 + 4746 + 2373 + 1186);
    // index 88 (32767, held there): 00000 -> +2047.
    {"five bits", 5, false, {{32000, 60}}, {15, 16, 31, 0}, {32000, 32767, 32115, 13724, 15771}},
    // Both sides from step 7: 0100 -> +7 and 1100 -> -7.
    {"stereo", 4, true, {{100, 0}, {-100, 0}}, {4, 12}, {100, -100, 107, -107}},
};

Bytes AdpcmBits(const TAdpcmCase& c) {
  TBitWriter w;
  w.UB(static_cast<uint32_t>(c.bits - 2), 2);
  for (const auto& [sample, index] : c.heads) {
    w.UB(static_cast<uint16_t>(sample), 16);
    w.UB(static_cast<uint32_t>(index), 6);
  }
  for (uint32_t code : c.codes) w.UB(code, c.bits);
  return w.Take();
}

TEST(SwfSoundTest, AdpcmDecodesAsTheFormatsRulesGive) {
  for (const TAdpcmCase& c : kAdpcmCases) {
    SCOPED_TRACE(c.name);
    const Bytes data = AdpcmBits(c);
    // The bits filling the last byte would read as codes: the sound's sample count ends it.
    const size_t frames = c.expected.size() / (c.stereo ? 2 : 1);
    std::vector<int16_t> out;
    EXPECT_TRUE(DecodeSwfAdpcm(data.data(), data.size(), c.stereo, frames, out));
    EXPECT_EQ(out, c.expected);
  }
}

TEST(SwfSoundTest, AdpcmOfManyPacketsMatchesItsSourceAndFfmpeg) {
  // 10,000 samples: two whole packets and a short one, for each code size and both layouts.
  for (int bits = 2; bits <= 5; ++bits)
    for (bool stereo : {false, true}) {
      SCOPED_TRACE(testing::Message() << bits << " bits, stereo " << stereo);
      const int channels = stereo ? 2 : 1;
      const std::vector<int16_t> source = Tone(440, 22050, 10000, channels);
      const Bytes data = EncodeAdpcm(source, stereo, bits);
      std::vector<int16_t> ours;
      ASSERT_TRUE(DecodeSwfAdpcm(data.data(), data.size(), stereo, 10000, ours));
      ASSERT_EQ(ours.size(), source.size());
      // Every packet starts on its sample exactly.
      for (size_t packet = 0; packet < 3; ++packet)
        for (int c = 0; c < channels; ++c) {
          const size_t at = packet * 4096 * static_cast<size_t>(channels) + static_cast<size_t>(c);
          EXPECT_EQ(ours[at], source[at]);
        }
      // The coarser the codes, the rougher the copy; it still follows the tone.
      double error = 0;
      for (size_t i = 0; i < source.size(); ++i) error += std::abs(ours[i] - source[i]);
      EXPECT_LT(error / source.size(), bits == 2 ? 4000.0 : 1500.0);
      // FFmpeg reads the filling bits as codes too: compared up to the samples encoded.
      std::vector<int16_t> theirs = FfmpegAdpcm(data, channels);
      if (!theirs.empty()) {
        ASSERT_GE(theirs.size(), ours.size());
        theirs.resize(ours.size());
        EXPECT_EQ(ours, theirs);
      }
    }
}

TEST(SwfSoundTest, FfmpegsAdpcmEncoderIsReadToo) {
  // FFmpeg writes each packet of 4096 samples behind a code size of its own.
  const std::vector<int16_t> source = Tone(300, 22050, 6000, 1);
  const std::vector<Bytes> packets = EncodePackets("adpcm_swf", 22050, 1, source);
  if (packets.empty()) GTEST_SKIP() << "no ADPCM encoder in this FFmpeg";
  std::vector<int16_t> ours;
  for (const Bytes& packet : packets) {
    std::vector<int16_t> one;
    ASSERT_TRUE(DecodeSwfAdpcm(packet.data(), packet.size(), false, 1u << 20, one));
    EXPECT_EQ(one.size(), 4096u);
    EXPECT_EQ(one, FfmpegAdpcm(packet, 1));
    ours.insert(ours.end(), one.begin(), one.end());
  }
  ASSERT_GE(ours.size(), source.size());
  double error = 0;
  for (size_t i = 0; i < source.size(); ++i) error += std::abs(ours[i] - source[i]);
  EXPECT_LT(error / source.size(), 1500.0);
}

// ---- Uncompressed

TEST(SwfSoundTest, UncompressedSamplesAsTheFormatLaysThemOut) {
  struct TCase {
    const char* name;
    uint8_t format;
    bool bits16, stereo;
    Bytes data;
    std::vector<int16_t> left, right;
  };
  const bool little = std::endian::native == std::endian::little;
  const std::vector<TCase> cases = {
      {"8-bit unsigned", 3, false, false, {128, 255, 0, 129}, {0, 32512, -32768, 256}, {0, 32512, -32768, 256}},
      {"16-bit little-endian", 3, true, false, {0x34, 0x12, 0xFE, 0xFF}, {0x1234, -2}, {0x1234, -2}},
      {"16-bit stereo", 3, true, true, {1, 0, 2, 0, 3, 0, 4, 0}, {1, 3}, {2, 4}},
      {"16-bit in the machine's order", 0, true, false, {0x34, 0x12},
       {little ? int16_t{0x1234} : int16_t{0x3412}}, {little ? int16_t{0x1234} : int16_t{0x3412}}},
      {"8-bit in the machine's order", 0, false, true, {0, 255}, {-32768}, {32512}},
      {"a half sample at the end is dropped", 3, true, false, {1, 0, 7}, {1}, {1}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TSwfSound sound;
    sound.Format = c.format;
    sound.Rate = 3;
    sound.Bits16 = c.bits16;
    sound.Stereo = c.stereo;
    sound.Data = c.data;
    TSwfPcm pcm;
    ASSERT_TRUE(DecodeSwfSound(sound, pcm));
    ASSERT_EQ(pcm.Frames(), c.left.size());
    for (size_t i = 0; i < c.left.size(); ++i) {
      EXPECT_EQ(pcm.Stereo[i * 2], c.left[i]) << i;
      EXPECT_EQ(pcm.Stereo[i * 2 + 1], c.right[i]) << i;
    }
  }
}

// ---- MP3 and Nellymoser through FFmpeg

TEST(SwfSoundTest, CompressedFormatsDecodeThroughFfmpeg) {
  struct TCase {
    const char* encoder;
    uint8_t format, rateCode;
    int rate, channels;
  };
  for (const TCase& c : {TCase{"libmp3lame", 2, 3, 44100, 2}, TCase{"libmp3lame", 2, 2, 22050, 1},
                         TCase{"libmp3lame", 2, 1, 11025, 1}, TCase{"nellymoser", 6, 2, 22050, 1}}) {
    SCOPED_TRACE(testing::Message() << c.encoder << " " << c.rate);
    const size_t frames = static_cast<size_t>(c.rate);  // one second
    const Bytes coded = Encode(c.encoder, c.rate, c.channels, Tone(500, c.rate, frames, c.channels));
    if (coded.empty()) {
      GTEST_SKIP() << c.encoder << " is not in this FFmpeg";
    }
    TSwfSound sound;
    sound.Format = c.format;
    sound.Rate = c.rateCode;
    sound.Bits16 = true;
    sound.Stereo = c.channels == 2;
    sound.SampleCount = static_cast<uint32_t>(frames);
    if (c.format == 2) sound.Data = {0, 0};  // no samples to pass over
    sound.Data.insert(sound.Data.end(), coded.begin(), coded.end());
    TSwfPcm pcm;
    ASSERT_TRUE(DecodeSwfSound(sound, pcm));
    EXPECT_DOUBLE_EQ(pcm.Rate, c.rate);
    EXPECT_LE(pcm.Frames(), frames);  // the declared count ends it
    EXPECT_GE(pcm.Frames(), frames * 9 / 10);
    const std::vector<int16_t> middle(pcm.Stereo.begin() + static_cast<ptrdiff_t>(pcm.Stereo.size() / 4),
                                      pcm.Stereo.end() - static_cast<ptrdiff_t>(pcm.Stereo.size() / 4));
    EXPECT_NEAR(Frequency(middle, c.rate), 500, 15);
    EXPECT_GT(Rms(middle), 4000);

    // The same sound through a film: played at 44100 Hz with the tone kept.
    TMovieWriter w(8, Stage(20, 20), 12);
    w.Tag(14, DefineSound(1, c.format, c.rateCode, true, c.channels == 2,
                          static_cast<uint32_t>(frames), sound.Data));
    w.Tag(15, StartSound(1));
    w.ShowFrame();
    TSwfFilm player;
    ASSERT_TRUE(player.Load(w.Finish(false))) << player.Error;
    const std::vector<int16_t> out = RenderSound(player, 44100);
    const std::vector<int16_t> played(out.begin() + 20000, out.begin() + 60000);
    EXPECT_NEAR(Frequency(played, 44100), 500, 15);
    EXPECT_GT(Rms(played), 4000);
  }
}

TEST(SwfSoundTest, Mp3SeekSamplesAreSkipped) {
  const Bytes coded = Encode("libmp3lame", 44100, 1, Tone(500, 44100, 44100, 1));
  if (coded.empty()) GTEST_SKIP() << "no MP3 encoder";
  auto decode = [&](int16_t seek) {
    TSwfSound sound;
    sound.Format = 2;
    sound.Rate = 3;
    sound.Data = {static_cast<uint8_t>(seek), static_cast<uint8_t>(seek >> 8)};
    sound.Data.insert(sound.Data.end(), coded.begin(), coded.end());
    TSwfPcm pcm;
    EXPECT_TRUE(DecodeSwfSound(sound, pcm));
    return pcm;
  };
  const TSwfPcm whole = decode(0), skipped = decode(1000);
  ASSERT_EQ(skipped.Frames() + 1000, whole.Frames());
  EXPECT_TRUE(std::equal(skipped.Stereo.begin(), skipped.Stereo.end(), whole.Stereo.begin() + 2000));
}

// ---- Event sounds and their sound info

// A film whose sound 1 is 100 samples 1000, 1001, ... at 44100 Hz mono, started in frame 1 (the
// second) with the given infos, one StartSound each.
Bytes RampFilm(const std::vector<TSoundInfo>& infos, const std::vector<TSoundInfo>& later = {}) {
  TMovieWriter w(8, Stage(20, 20), 12);
  Bytes ramp;
  for (int i = 0; i < 100; ++i) {
    const int16_t v = static_cast<int16_t>(1000 + i);
    ramp.push_back(static_cast<uint8_t>(v));
    ramp.push_back(static_cast<uint8_t>(v >> 8));
  }
  w.Tag(14, DefineSound(1, 3, 3, true, false, 100, ramp));
  w.ShowFrame();
  for (const TSoundInfo& info : infos) w.Tag(15, StartSound(1, info));
  w.ShowFrame();
  for (const TSoundInfo& info : later) w.Tag(15, StartSound(1, info));
  w.ShowFrame();
  return w.Finish(false);
}

TEST(SwfSoundTest, EventSoundsFollowTheirSoundInfo) {
  TSoundInfo plain, in, loops, once, stop, envelope;
  in.InPoint = 10;
  in.OutPoint = 19;
  loops.Loops = 3;
  once.NoMultiple = true;
  stop.Stop = true;
  envelope.Envelope = {{0, 0, 32768}, {100, 32768, 16384}};
  struct TCase {
    const char* name;
    std::vector<TSoundInfo> infos, later;
    // The left and right of sample frames of the output, and how many frames are not silent.
    std::vector<std::tuple<size_t, int, int>> at;
    size_t sounding;
  };
  const std::vector<TCase> cases = {
      {"plain", {plain}, {}, {{0, 1000, 1000}, {99, 1099, 1099}}, 100},
      {"in and out points (the out point is the last sample)", {in}, {}, {{0, 1010, 1010}, {9, 1019, 1019}}, 10},
      {"three loops", {loops}, {}, {{0, 1000, 1000}, {100, 1000, 1000}, {299, 1099, 1099}}, 300},
      {"two starts mix", {plain, plain}, {}, {{0, 2000, 2000}}, 100},
      {"no multiple while it plays", {plain, once}, {}, {{0, 1000, 1000}}, 100},
      {"stop in the next frame", {plain}, {stop}, {{0, 1000, 1000}}, 0},
      {"an envelope: left rising, right falling to half", {envelope}, {},
       {{0, 0, 1000}, {50, 525, 787}, {99, 1088, 556}}, 100},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TSwfFilm player;
    ASSERT_TRUE(player.Load(RampFilm(c.infos, c.later))) << player.Error;
    player.Play();
    EXPECT_FALSE(player.SoundActive()) << "frame 0 starts nothing";
    player.StepFrame();
    EXPECT_TRUE(player.SoundActive());
    if (!c.later.empty()) player.StepFrame();
    const std::vector<int16_t> out = RenderSound(player, 400);
    for (const auto& [frame, left, right] : c.at) {
      if (c.sounding == 0) break;
      EXPECT_NEAR(out[frame * 2], left, 1) << frame;
      EXPECT_NEAR(out[frame * 2 + 1], right, 1) << frame;
    }
    size_t sounding = 0;
    for (size_t i = 0; i < 400; ++i) sounding += out[i * 2] != 0 || out[i * 2 + 1] != 0;
    // An envelope starting at 0 on one side still sounds on the other.
    EXPECT_EQ(sounding, c.sounding);
    EXPECT_FALSE(player.SoundActive());
  }
}

TEST(SwfSoundTest, SoundInfoIsReadAsWritten) {
  TSoundInfo info;
  info.NoMultiple = true;
  info.InPoint = 5;
  info.OutPoint = 70000;
  info.Loops = 4;
  info.Envelope = {{10, 1, 2}, {20, 3, 4}};
  TSwfMovie movie;
  std::string error;
  ASSERT_TRUE(ReadSwf(RampFilm({info}), movie, error)) << error;
  const TSwfSoundInfo& read = movie.Root.Frames[1].Controls[0].Sound;
  EXPECT_TRUE(read.NoMultiple);
  EXPECT_FALSE(read.Stop);
  EXPECT_EQ(read.InPoint, 5u);
  EXPECT_EQ(read.OutPoint, 70000u);
  EXPECT_EQ(read.Loops, 4);
  ASSERT_EQ(read.Envelope.size(), 2u);
  EXPECT_EQ(read.Envelope[1].Pos44, 20u);
  EXPECT_EQ(read.Envelope[1].Right, 4);
  // An envelope claiming more points than its tag holds refuses the film.
  TMovieWriter w(8, Stage(20, 20), 12);
  w.Tag(15, Bytes{1, 0, 0x08, 5, 0, 0, 0, 0, 0, 0, 0, 0});
  w.ShowFrame();
  EXPECT_FALSE(ReadSwf(w.Finish(false), movie, error));
}

TEST(SwfSoundTest, ManyStartsAreBounded) {
  std::vector<TSoundInfo> infos(TSwfSoundLimits::kMaxVoices + 10);
  TSwfFilm player;
  ASSERT_TRUE(player.Load(RampFilm(infos)));
  player.Play();
  player.StepFrame();
  EXPECT_EQ(player.Sound().Voices(), TSwfSoundLimits::kMaxVoices);
  const std::vector<int16_t> out = RenderSound(player, 10);
  EXPECT_EQ(out[0], 32000);
}

// ---- Streams

// A film at 12 frames a second with a 44100 Hz mono stream of uncompressed 16-bit samples:
// frame f's block is 3675 samples of the value (f + 1) * 100.
Bytes StreamFilm(int frames, bool sprite = false) {
  TMovieWriter w(8, Stage(20, 20), 12);
  auto block = [](int f) {
    Bytes b;
    for (int i = 0; i < 3675; ++i) {
      const int16_t v = static_cast<int16_t>((f + 1) * 100);
      b.push_back(static_cast<uint8_t>(v));
      b.push_back(static_cast<uint8_t>(v >> 8));
    }
    return b;
  };
  if (sprite) {
    TTagList inner;
    inner.Tag(45, SoundStreamHead(3, 3, true, false, 3675));
    for (int f = 0; f < frames; ++f) {
      inner.Tag(19, block(f));
      inner.ShowFrame();
    }
    w.Tag(39, DefineSprite(1, static_cast<uint16_t>(frames), inner.Finish()));
    w.Tag(26, PlaceObject2(PlaceAt(1, 1)));
    for (int f = 0; f < frames; ++f) w.ShowFrame();
  } else {
    w.Tag(45, SoundStreamHead(3, 3, true, false, 3675));
    for (int f = 0; f < frames; ++f) {
      w.Tag(19, block(f));
      if (f == 2) w.Tag(43, FrameLabel("third"));
      w.ShowFrame();
    }
  }
  return w.Finish(false);
}

TEST(SwfSoundTest, TheStreamKeepsStepWithTheFrames) {
  TSwfFilm player;
  ASSERT_TRUE(player.Load(StreamFilm(10)));
  player.Play();
  // Frame 0's block waits from the start; each frame adds its own.
  std::vector<int16_t> out = RenderSound(player, 3675);
  EXPECT_EQ(out[0], 100);
  EXPECT_EQ(out[3674 * 2], 100);
  player.StepFrame();
  out = RenderSound(player, 3675);
  EXPECT_EQ(out[1], 200);
  // Nothing queued when the frames do not move: silence, not the old samples again.
  out = RenderSound(player, 100);
  EXPECT_EQ(out[0], 0);
  EXPECT_FALSE(player.SoundActive());
  // A jump drops what was queued and goes on from the frame it lands on.
  player.StepFrame();  // frame 2 queued
  player.GotoFrame(4);
  out = RenderSound(player, 3675);
  EXPECT_EQ(out[0], 500);
  // Frames passing with nobody listening keep no more than half a second: the ten blocks of
  // 3675 samples lose their oldest four.
  player.GotoFrame(0);
  for (int i = 0; i < 9; ++i) player.StepFrame();
  out = RenderSound(player, 44100);
  size_t sounding = 0;
  for (size_t i = 0; i < 44100; ++i) sounding += out[i * 2] != 0;
  EXPECT_EQ(sounding, 22050u);
  EXPECT_EQ(out[0], 500) << "the oldest blocks went first";
}

TEST(SwfSoundTest, ASpritesStreamPlaysWithTheSprite) {
  TSwfFilm player;
  ASSERT_TRUE(player.Load(StreamFilm(3, true)));
  player.Play();
  std::vector<int16_t> out = RenderSound(player, 3675);
  EXPECT_EQ(out[0], 100);
  player.StepFrame();  // the sprite placed in frame 0 waits one step
  player.StepFrame();
  out = RenderSound(player, 3675);
  EXPECT_EQ(out[0], 200);
}

TEST(SwfSoundTest, CompressedStreamsDecodeBlockAfterBlock) {
  // 12 frames of a 500 Hz tone, a block per frame, in ADPCM and in MP3.
  const std::vector<int16_t> tone = Tone(500, 22050, 22050, 1);
  const std::vector<Bytes> mp3 = EncodePackets("libmp3lame", 22050, 1, tone);
  for (uint8_t format : {uint8_t{1}, uint8_t{2}}) {
    SCOPED_TRACE(int{format});
    if (format == 2 && mp3.empty()) continue;
    TMovieWriter w(8, Stage(20, 20), 12);
    w.Tag(18, SoundStreamHead(format, 2, true, false, 1837));
    for (int f = 0; f < 12; ++f) {
      Bytes block;
      if (format == 1) {
        block = EncodeAdpcm(std::vector<int16_t>(tone.begin() + f * 1837, tone.begin() + (f + 1) * 1837), false, 4);
      } else {
        // Its sample count and seek samples, then the frames (576 samples each) that start in
        // the block's time.
        block = {0x2D, 0x07, 0, 0};
        for (size_t k = 0; k < mp3.size(); ++k)
          if (std::min<size_t>(k * 576 / 1837, 11) == static_cast<size_t>(f))
            block.insert(block.end(), mp3[k].begin(), mp3[k].end());
      }
      w.Tag(19, block);
      w.ShowFrame();
    }
    TSwfFilm player;
    ASSERT_TRUE(player.Load(w.Finish(false))) << player.Error;
    player.Play();
    std::vector<int16_t> heard;
    for (int f = 0; f < 12; ++f) {
      const std::vector<int16_t> out = RenderSound(player, 3675);
      heard.insert(heard.end(), out.begin(), out.end());
      player.StepFrame();
    }
    const std::vector<int16_t> middle(heard.begin() + 20000, heard.end() - 20000);
    EXPECT_NEAR(Frequency(middle, 44100), 500, 15);
    EXPECT_GT(Rms(middle), 4000);
  }
}

// ---- Damaged sound data

TEST(SwfSoundTest, DamagedSoundDataGivesSilenceOrLessNeverACrash) {
  const std::vector<int16_t> tone = Tone(700, 22050, 5000, 1);
  struct TFixture {
    uint8_t format;
    Bytes data;
  };
  std::vector<TFixture> fixtures;
  {
    Bytes pcm;
    for (int16_t v : tone) {
      pcm.push_back(static_cast<uint8_t>(v));
      pcm.push_back(static_cast<uint8_t>(v >> 8));
    }
    fixtures.push_back({3, pcm});
  }
  fixtures.push_back({1, EncodeAdpcm(tone, false, 3)});
  for (const char* encoder : {"libmp3lame", "nellymoser"}) {
    Bytes coded = Encode(encoder, 22050, 1, tone);
    if (coded.empty()) continue;
    if (encoder[0] == 'l') coded.insert(coded.begin(), {0, 0});
    fixtures.push_back({static_cast<uint8_t>(encoder[0] == 'l' ? 2 : 6), coded});
  }
  std::mt19937 random(7);
  for (const TFixture& f : fixtures) {
    SCOPED_TRACE(int{f.format});
    std::vector<Bytes> damaged;
    for (size_t cut : {size_t{0}, size_t{1}, size_t{2}, size_t{3}, size_t{5}, f.data.size() / 3, f.data.size() - 1})
      damaged.emplace_back(f.data.begin(), f.data.begin() + static_cast<ptrdiff_t>(std::min(cut, f.data.size())));
    for (int n = 0; n < 8; ++n) {
      Bytes noisy = f.data;
      for (int k = 0; k < 40; ++k) noisy[random() % noisy.size()] = static_cast<uint8_t>(random());
      damaged.push_back(noisy);
    }
    Bytes garbage(3000);
    for (uint8_t& b : garbage) b = static_cast<uint8_t>(random());
    garbage[0] = 0xFF;
    garbage[1] = 0xFB;
    damaged.push_back(garbage);
    for (const Bytes& data : damaged) {
      TSwfSound sound;
      sound.Format = f.format;
      sound.Rate = 2;
      sound.Bits16 = true;
      sound.SampleCount = 5000;
      sound.Data = data;
      TSwfPcm pcm;
      DecodeSwfSound(sound, pcm);
      EXPECT_LE(pcm.Frames(), 5000u);
      // The same bytes as an event sound and as stream blocks of a film.
      TMovieWriter w(8, Stage(20, 20), 12);
      w.Tag(14, DefineSound(1, f.format, 2, true, false, 5000, data));
      w.Tag(45, SoundStreamHead(f.format, 2, true, false, 1837));
      w.Tag(15, StartSound(1));
      w.Tag(19, data);
      w.ShowFrame();
      w.Tag(19, Bytes(data.begin(), data.begin() + static_cast<ptrdiff_t>(data.size() / 2)));
      w.ShowFrame();
      TSwfFilm player;
      ASSERT_TRUE(player.Load(w.Finish(false)));
      player.Play();
      RenderSound(player, 2000);
      player.StepFrame();
      RenderSound(player, 30000);
    }
  }
  // ADPCM cut inside its first header gives nothing.
  const Bytes adpcm = EncodeAdpcm(tone, false, 4);
  for (size_t cut : {size_t{0}, size_t{1}, size_t{2}}) {
    std::vector<int16_t> out;
    EXPECT_FALSE(DecodeSwfAdpcm(adpcm.data(), cut, false, 1u << 20, out));
    EXPECT_TRUE(out.empty());
  }
}

// ---- Heard through the control on OpenAL's loopback device

TEST(SwfSoundTest, TheControlsSoundIsHeardOnTheOutput) {
  auto device = OpenLoopbackSoundDevice();
  ASSERT_TRUE(device);
  const std::filesystem::path file = std::filesystem::temp_directory_path() / "zel-swf-sound-test.swf";
  const Bytes film = DemoFilm();
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(film.data()),
                                              static_cast<std::streamsize>(film.size()));
  TFlashPlayer control;
  control.SoundOutput = device.get();
  ASSERT_TRUE(control.Open(file.string()));
  ASSERT_TRUE(control.Control);
  // Silent until the film plays.
  control.Tick(20);
  std::vector<float> out = device->Render(2000);
  for (float v : out) ASSERT_EQ(v, 0.0f);
  control.Play();
  std::vector<int16_t> heard;
  for (int i = 0; i < 40; ++i) {
    control.Tick(25);
    for (float v : device->Render(1102)) heard.push_back(static_cast<int16_t>(std::lrint(v * 32767)));
  }
  EXPECT_GT(Rms(heard), 1000);
  // Past the lead of silence the stream plays without gaps, block after block.
  size_t run = 0, longest = 0;
  for (size_t i = 4000; i < heard.size() / 2; ++i) {
    run = heard[i * 2] == 0 ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  EXPECT_LT(longest, 20u);
  const std::vector<int16_t> start(heard.begin() + 2000, heard.begin() + 20000);
  EXPECT_NEAR(Frequency(start, 44100), swf::kDemoFilmToneHz, 60);
  // Closing the control silences it at once.
  control.Reset();
  out = device->Render(4000);
  for (float v : out) ASSERT_EQ(v, 0.0f);
  std::filesystem::remove(file);
}

}  // namespace
}  // namespace zel::swftest
