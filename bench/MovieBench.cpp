// Film playback per picture at 1280 x 720 (MPEG-1, as games of this engine ship them): the
// player's decoder reading and decoding, the picture handed to the window and converted to its
// 32-bit pixels where it paints (straight into the image it shows), next to libavformat and
// libavcodec reading and decoding the same pictures alone in the same run. The goal: conversion
// and presentation add at most a quarter to decoding, and a picture costs well under its 40 ms
// on one core. Beside it, the parts (the decoder alone, one conversion) and the earlier way of
// presenting (converted into a buffer of its own on the decoding thread, then painted: one more
// write and read of every pixel) and swscale converting in place of the player's own kernel.
#include <benchmark/benchmark.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <QImage>
#include <QPainter>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <unistd.h>
#include <vector>

#include "FilmWriter.h"
#include "bench/BenchRatios.h"
#include "engine/movie/FilmDecoder.h"

using namespace zel;

namespace {

constexpr int kWidth = 1280, kHeight = 720, kFrames = 75;

const std::string& FilmPath() {
  static const std::string path = [] {
    const std::string p = (std::filesystem::temp_directory_path() /
                           ("zel-moviebench-" + std::to_string(getpid()) + ".mpg")).string();
    TFilmSpec spec;
    spec.Width = kWidth;
    spec.Height = kHeight;
    spec.Frames = kFrames;
    spec.Quantiser = 3;
    // Moving gradients and rings: every block changes from picture to picture.
    WriteFilm(p, spec,
              [](int32_t n, std::vector<uint32_t>& px) {
                for (int y = 0; y < kHeight; ++y)
                  for (int x = 0; x < kWidth; ++x) {
                    const int dx = x - kWidth / 2 - n * 4, dy = y - kHeight / 2;
                    const int ring = static_cast<int>(std::sqrt(double(dx * dx + dy * dy))) / 3;
                    px[size_t(y) * kWidth + x] = 0xFF000000u | (uint32_t((x + n * 5) & 0xFF) << 16) |
                                                 (uint32_t((y * 2 + n) & 0xFF) << 8) | uint32_t(ring & 0xFF);
                  }
              },
              [](int64_t s, int c) { return 0.3 * std::sin(s * (0.03 + 0.01 * c)); });
    return p;
  }();
  return path;
}

// What the window does with a picture: the hand-over under its lock, then the paint, which
// converts the frame straight into the image it shows (the window's backing store).
struct TPresent {
  std::mutex lock;
  std::shared_ptr<TVideoFrame> frame;
  std::vector<uint32_t> shown;
  QImage target{kWidth, kHeight, QImage::Format_RGB32};
  void Show(std::shared_ptr<TVideoFrame> next) {
    {
      std::lock_guard g(lock);
      frame.swap(next);
    }
    std::lock_guard g(lock);
    frame->Draw(reinterpret_cast<uint32_t*>(target.bits()), kWidth, kHeight,
                static_cast<int32_t>(target.bytesPerLine() / 4));
  }
  // The earlier way: converted pixels handed over, then painted by a copy.
  void ShowPixels(std::vector<uint32_t>& pixels) {
    {
      std::lock_guard g(lock);
      shown.swap(pixels);
    }
    std::lock_guard g(lock);
    QPainter painter(&target);
    painter.drawImage(QRect(0, 0, kWidth, kHeight),
                      QImage(reinterpret_cast<const uchar*>(shown.data()), kWidth, kHeight, kWidth * 4,
                             QImage::Format_RGB32));
  }
};

// The conversion the player used before its own kernel: swscale, asked as the player asks it.
class TSwscaleFrame : public TVideoFrame {
 public:
  TSwscaleFrame(std::shared_ptr<AVFrame> picture, SwsContext*& sws)
      : picture_(std::move(picture)), sws_(sws) {}
  bool Draw(uint32_t* pixels, int32_t width, int32_t height, int32_t stride) override {
    sws_ = sws_getCachedContext(sws_, picture_->width, picture_->height,
                                static_cast<AVPixelFormat>(picture_->format), width, height,
                                AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
    uint8_t* dst[4] = {reinterpret_cast<uint8_t*>(pixels), nullptr, nullptr, nullptr};
    int dstStride[4] = {stride * 4, 0, 0, 0};
    return sws_scale(sws_, picture_->data, picture_->linesize, 0, picture_->height, dst,
                     dstStride) > 0;
  }

 private:
  std::shared_ptr<AVFrame> picture_;
  SwsContext*& sws_;
};

// The next picture of the film, round and round.
bool NextPicture(TFilmDecoder& decoder) {
  for (;;) {
    const TFilmDecoder::TItem item = decoder.Next();
    if (item == TFilmDecoder::TItem::End) {
      if (!decoder.Seek(0)) return false;
      continue;
    }
    if (item == TFilmDecoder::TItem::Video) return true;
  }
}

void BM_FilmPicturePlayer(benchmark::State& state) {
  TFilmDecoder decoder;
  if (!decoder.Open(FilmPath())) {
    state.SkipWithError("cannot open the film");
    return;
  }
  TPresent present;
  for (auto _ : state) {
    if (!NextPicture(decoder)) break;
    present.Show(decoder.Frame(decoder.TakePicture()));
  }
  // Time per picture against the 40 ms a picture stands at 25 a second, in percent.
  state.counters["core_share_at_25fps_pct"] = benchmark::Counter(
      1.0 / 2500.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_FilmPicturePlayer)->Unit(benchmark::kMillisecond);

void BM_FilmPicturePlayerSwscale(benchmark::State& state) {
  TFilmDecoder decoder;
  if (!decoder.Open(FilmPath())) {
    state.SkipWithError("cannot open the film");
    return;
  }
  TPresent present;
  SwsContext* sws = nullptr;
  for (auto _ : state) {
    if (!NextPicture(decoder)) break;
    present.Show(std::make_shared<TSwscaleFrame>(decoder.TakePicture(), sws));
  }
  sws_freeContext(sws);
}
BENCHMARK(BM_FilmPicturePlayerSwscale)->Unit(benchmark::kMillisecond);

void BM_FilmPicturePlayerCopying(benchmark::State& state) {
  TFilmDecoder decoder;
  if (!decoder.Open(FilmPath())) {
    state.SkipWithError("cannot open the film");
    return;
  }
  TPresent present;
  std::vector<uint32_t> pixels(size_t(kWidth) * kHeight);
  for (auto _ : state) {
    if (!NextPicture(decoder)) break;
    pixels.resize(size_t(kWidth) * kHeight);
    decoder.Convert(decoder.Picture(), kWidth, kHeight, pixels.data(), kWidth);
    present.ShowPixels(pixels);
  }
}
BENCHMARK(BM_FilmPicturePlayerCopying)->Unit(benchmark::kMillisecond);

// The player's decoder alone: reading, decoding, the sound resampled; nothing converted.
void BM_FilmDecoderOnly(benchmark::State& state) {
  TFilmDecoder decoder;
  if (!decoder.Open(FilmPath())) {
    state.SkipWithError("cannot open the film");
    return;
  }
  for (auto _ : state) {
    if (!NextPicture(decoder)) break;
    benchmark::DoNotOptimize(decoder.Picture());
  }
}
BENCHMARK(BM_FilmDecoderOnly)->Unit(benchmark::kMillisecond);

// One decoded picture converted again and again into the window's image: the conversion alone.
void BM_FilmConvertOnly(benchmark::State& state) {
  TFilmDecoder decoder;
  if (!decoder.Open(FilmPath()) || !NextPicture(decoder)) {
    state.SkipWithError("no picture");
    return;
  }
  const std::shared_ptr<TVideoFrame> frame = decoder.Frame(decoder.TakePicture());
  QImage target(kWidth, kHeight, QImage::Format_RGB32);
  for (auto _ : state) {
    frame->Draw(reinterpret_cast<uint32_t*>(target.bits()), kWidth, kHeight,
                static_cast<int32_t>(target.bytesPerLine() / 4));
    benchmark::DoNotOptimize(target.constBits());
  }
}
BENCHMARK(BM_FilmConvertOnly)->Unit(benchmark::kMillisecond);

void BM_FilmConvertOnlySwscale(benchmark::State& state) {
  TFilmDecoder decoder;
  if (!decoder.Open(FilmPath()) || !NextPicture(decoder)) {
    state.SkipWithError("no picture");
    return;
  }
  SwsContext* sws = nullptr;
  TSwscaleFrame frame(decoder.TakePicture(), sws);
  QImage target(kWidth, kHeight, QImage::Format_RGB32);
  for (auto _ : state) {
    frame.Draw(reinterpret_cast<uint32_t*>(target.bits()), kWidth, kHeight,
               static_cast<int32_t>(target.bytesPerLine() / 4));
    benchmark::DoNotOptimize(target.constBits());
  }
  sws_freeContext(sws);
}
BENCHMARK(BM_FilmConvertOnlySwscale)->Unit(benchmark::kMillisecond);

// libavformat and libavcodec alone: the same file read and its pictures decoded, nothing else.
void BM_LibavcodecDecodeAlone(benchmark::State& state) {
  AVFormatContext* format = nullptr;
  if (avformat_open_input(&format, FilmPath().c_str(), nullptr, nullptr) < 0 ||
      avformat_find_stream_info(format, nullptr) < 0) {
    state.SkipWithError("cannot open the film");
    return;
  }
  const int video = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  const int audio = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  auto open = [&](int index) {
    const AVCodec* codec = avcodec_find_decoder(format->streams[index]->codecpar->codec_id);
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(ctx, format->streams[index]->codecpar);
    avcodec_open2(ctx, codec, nullptr);
    return ctx;
  };
  AVCodecContext* vctx = open(video);
  AVCodecContext* actx = audio >= 0 ? open(audio) : nullptr;
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  for (auto _ : state) {
    bool got = false;
    while (!got) {
      if (avcodec_receive_frame(vctx, frame) >= 0) {
        got = true;
        break;
      }
      if (av_read_frame(format, packet) < 0) {
        av_seek_frame(format, -1, format->start_time, AVSEEK_FLAG_BACKWARD);
        avcodec_flush_buffers(vctx);
        continue;
      }
      // The sound is decoded too, as the player decodes it.
      if (packet->stream_index == video) avcodec_send_packet(vctx, packet);
      else if (actx && packet->stream_index == audio && avcodec_send_packet(actx, packet) >= 0)
        while (avcodec_receive_frame(actx, frame) >= 0) av_frame_unref(frame);
      av_packet_unref(packet);
    }
    benchmark::DoNotOptimize(frame->data[0]);
    av_frame_unref(frame);
  }
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&vctx);
  avcodec_free_context(&actx);
  avformat_close_input(&format);
}
BENCHMARK(BM_LibavcodecDecodeAlone)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  const int result = zel::bench::RunWithRatios(
      argc, argv,
      {{"film picture 1280 x 720: decode, convert, present / decode alone", "BM_FilmPicturePlayer",
        "BM_LibavcodecDecodeAlone"},
       {"the same, swscale converting (before the kernel)", "BM_FilmPicturePlayerSwscale",
        "BM_LibavcodecDecodeAlone"},
       {"the same, converted into a buffer, then painted (earlier)", "BM_FilmPicturePlayerCopying",
        "BM_LibavcodecDecodeAlone"},
       {"the player's decoder alone / decode alone", "BM_FilmDecoderOnly", "BM_LibavcodecDecodeAlone"},
       {"one conversion 1280 x 720 / decode alone", "BM_FilmConvertOnly", "BM_LibavcodecDecodeAlone"},
       {"one conversion by swscale / decode alone", "BM_FilmConvertOnlySwscale",
        "BM_LibavcodecDecodeAlone"}});
  std::filesystem::remove(FilmPath());
  return result;
}
