/*
 * Encodes a film file frame by frame with FFmpeg. WriteFilm checks the size, opens the muxer, sets
 * up an MPEG-1 or MPEG-2 video encoder with a fixed quantiser and, if asked, an MP2 stereo
 * encoder, then writes the header. Each frame's pixels come from the picture callback, are
 * converted from BGRA to YUV 4:2:0 and encoded, followed by as many whole sound frames as fit
 * before that picture's end, sampled from the tone callback. TWriter owns every FFmpeg object so
 * any early return frees them, and its Drain moves packets into the file.
 */
#include "FilmWriter.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <memory>

namespace zel {

namespace {

struct TWriter {
  AVFormatContext* format = nullptr;
  AVCodecContext* video = nullptr;
  AVCodecContext* audio = nullptr;
  AVStream* videoStream = nullptr;
  AVStream* audioStream = nullptr;
  SwsContext* sws = nullptr;
  AVFrame* frame = nullptr;
  AVPacket* packet = nullptr;
  std::string error;

  // Frees each object whether or not it was created; the output is closed only when pb was opened.
  ~TWriter() {
    sws_freeContext(sws);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&video);
    avcodec_free_context(&audio);
    if (format) {
      if (format->pb) avio_closep(&format->pb);
      avformat_free_context(format);
    }
  }

  bool Fail(const std::string& why) {
    error = why;
    return false;
  }

  // Pulls every ready packet; EAGAIN (needs more input) and EOF (flushed empty) both end the loop
  // as success. Timestamps move from the encoder's time base to the stream's, which the muxer may
  // change while writing the header.
  bool Drain(AVCodecContext* ctx, AVStream* stream) {
    for (;;) {
      const int r = avcodec_receive_packet(ctx, packet);
      if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
      if (r < 0) return Fail("encoding failed");
      av_packet_rescale_ts(packet, ctx->time_base, stream->time_base);
      packet->stream_index = stream->index;
      if (av_interleaved_write_frame(format, packet) < 0) return Fail("writing failed");
    }
  }
};

}  // namespace

bool WriteFilm(const std::string& path, const TFilmSpec& spec, const TFilmPicture& picture,
               const TFilmTone& tone, std::string* error) {
  av_log_set_level(AV_LOG_FATAL);  // the muxer reports every tight buffer as an error
  TWriter w;
  auto done = [&](bool ok) {
    if (!ok && error) *error = w.error;
    return ok;
  };
  // YUV 4:2:0 halves the chroma planes both ways, so odd sizes are refused along with non-positive
  // rates and frame counts.
  if (spec.Width <= 0 || spec.Height <= 0 || spec.Width % 2 || spec.Height % 2 ||
      spec.FramesPerSecond <= 0 || spec.Frames <= 0)
    return done(w.Fail("bad film size"));
  if (avformat_alloc_output_context2(&w.format, nullptr, spec.Container.c_str(), path.c_str()) < 0)
    return done(w.Fail("no muxer " + spec.Container));
  w.packet = av_packet_alloc();
  w.frame = av_frame_alloc();

  const AVCodec* vcodec =
      avcodec_find_encoder(spec.Mpeg2 ? AV_CODEC_ID_MPEG2VIDEO : AV_CODEC_ID_MPEG1VIDEO);
  if (!vcodec) return done(w.Fail("no MPEG video encoder"));
  w.video = avcodec_alloc_context3(vcodec);
  w.video->width = spec.Width;
  w.video->height = spec.Height;
  w.video->time_base = AVRational{1, spec.FramesPerSecond};
  w.video->framerate = AVRational{spec.FramesPerSecond, 1};
  w.video->pix_fmt = AV_PIX_FMT_YUV420P;
  w.video->gop_size = 12;
  w.video->max_b_frames = 2;
  w.video->flags |= AV_CODEC_FLAG_QSCALE;
  // With QSCALE the encoder uses a fixed quantiser in lambda units; the quantiser is clamped to
  // 1..31, so 2 gives 2 * FF_QP2LAMBDA, and each frame copies it below.
  w.video->global_quality = FF_QP2LAMBDA * std::clamp(spec.Quantiser, 1, 31);
  // Pictures past the largest level's size are allowed when asked for.
  if (spec.Mpeg2) w.video->strict_std_compliance = FF_COMPLIANCE_UNOFFICIAL;
  // Muxers that keep codec headers apart from the packets need them from the encoder up front.
  if (w.format->oformat->flags & AVFMT_GLOBALHEADER) w.video->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  if (avcodec_open2(w.video, vcodec, nullptr) < 0) return done(w.Fail("cannot open the video encoder"));
  w.videoStream = avformat_new_stream(w.format, nullptr);
  avcodec_parameters_from_context(w.videoStream->codecpar, w.video);
  // Time base 1/fps, so a frame's pts is just its number.
  w.videoStream->time_base = w.video->time_base;

  if (spec.Sound) {
    const AVCodec* acodec = avcodec_find_encoder(AV_CODEC_ID_MP2);
    if (!acodec) return done(w.Fail("no MP2 encoder"));
    w.audio = avcodec_alloc_context3(acodec);
    w.audio->sample_rate = 44100;
    w.audio->sample_fmt = AV_SAMPLE_FMT_S16;
    AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    av_channel_layout_copy(&w.audio->ch_layout, &stereo);
    w.audio->bit_rate = 192000;
    // Time base 1/44100, so a sound frame's pts is its first sample's number.
    w.audio->time_base = AVRational{1, 44100};
    if (avcodec_open2(w.audio, acodec, nullptr) < 0) return done(w.Fail("cannot open the sound encoder"));
    w.audioStream = avformat_new_stream(w.format, nullptr);
    avcodec_parameters_from_context(w.audioStream->codecpar, w.audio);
    w.audioStream->time_base = w.audio->time_base;
  }

  if (!(w.format->oformat->flags & AVFMT_NOFILE) &&
      avio_open(&w.format->pb, path.c_str(), AVIO_FLAG_WRITE) < 0)
    return done(w.Fail("cannot write " + path));
  if (avformat_write_header(w.format, nullptr) < 0) return done(w.Fail("cannot write the header"));

  w.sws = sws_getContext(spec.Width, spec.Height, AV_PIX_FMT_BGRA, spec.Width, spec.Height,
                         AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr, nullptr, nullptr);
  // Pixels are uint32 0xAARRGGBB; on a little-endian machine their bytes lie B, G, R, A, matching
  // AV_PIX_FMT_BGRA.
  std::vector<uint32_t> pixels(static_cast<size_t>(spec.Width) * static_cast<size_t>(spec.Height));
  // At 25 fps and 25 frames this is 44100 samples, one second.
  const int64_t totalSamples = int64_t{spec.Frames} * 44100 / spec.FramesPerSecond;
  int64_t samplesDone = 0;
  for (int32_t n = 0; n < spec.Frames; ++n) {
    // Each picture starts as opaque black, so the callback need not fill every pixel.
    std::fill(pixels.begin(), pixels.end(), 0xFF000000u);
    picture(n, pixels);
    AVFrame* f = w.frame;
    // A fresh buffer each time, as the encoder may still hold a reference to the previous one.
    av_frame_unref(f);
    f->format = AV_PIX_FMT_YUV420P;
    f->width = spec.Width;
    f->height = spec.Height;
    if (av_frame_get_buffer(f, 0) < 0) return done(w.Fail("out of memory"));
    const uint8_t* src[1] = {reinterpret_cast<const uint8_t*>(pixels.data())};
    const int srcStride[1] = {spec.Width * 4};
    sws_scale(w.sws, src, srcStride, 0, spec.Height, f->data, f->linesize);
    f->pts = n;
    // In QSCALE mode the encoder takes the quantiser from each frame.
    f->quality = w.video->global_quality;
    if (avcodec_send_frame(w.video, f) < 0 || !w.Drain(w.video, w.videoStream)) return done(false);

    // The sound up to the end of this picture, in the encoder's frame size.
    const int64_t until = std::min(totalSamples, int64_t{n + 1} * 44100 / spec.FramesPerSecond);
    while (w.audio && samplesDone + w.audio->frame_size <= until) {
      av_frame_unref(f);
      f->format = AV_SAMPLE_FMT_S16;
      f->nb_samples = w.audio->frame_size;
      f->sample_rate = 44100;
      av_channel_layout_copy(&f->ch_layout, &w.audio->ch_layout);
      if (av_frame_get_buffer(f, 0) < 0) return done(w.Fail("out of memory"));
      auto* out = reinterpret_cast<int16_t*>(f->data[0]);
      for (int i = 0; i < f->nb_samples; ++i)
        for (int c = 0; c < 2; ++c) {
          // A missing tone gives silence; values are clamped to -1..1 and scaled by 32000, which
          // stays inside int16.
          const double v = tone ? std::clamp(tone(samplesDone + i, c), -1.0, 1.0) : 0.0;
          // Packed stereo: left and right alternate, sample i of channel c at i*2+c.
          out[i * 2 + c] = static_cast<int16_t>(std::lround(v * 32000.0));
        }
      f->pts = samplesDone;
      samplesDone += f->nb_samples;
      if (avcodec_send_frame(w.audio, f) < 0 || !w.Drain(w.audio, w.audioStream)) return done(false);
    }
  }
  // A null frame switches the encoder to flushing; Drain then collects the held-back frames until
  // EOF.
  avcodec_send_frame(w.video, nullptr);
  if (!w.Drain(w.video, w.videoStream)) return done(false);
  if (w.audio) {
    avcodec_send_frame(w.audio, nullptr);
    if (!w.Drain(w.audio, w.audioStream)) return done(false);
  }
  if (av_write_trailer(w.format) < 0) return done(w.Fail("cannot finish the file"));
  return done(true);
}

}  // namespace zel
