/*
 * Reads one film through FFmpeg, from a file or from a private copy in memory, and feeds the
 * demuxer through TSource's read and seek callbacks so that no other file is opened. Start opens
 * the container and the best video and audio decoders. Next then pulls packets, sends each to its
 * stream's decoder and returns as soon as a picture or a converted piece of sound is ready, which
 * the caller reads through Picture, Sound and their times before calling Next again. With
 * soundFirst, video packets wait in the kept queue while audio is decoded ahead of them; Seek and
 * Close empty that queue. Pictures become pixels in ConvertPicture, either on the scaler Convert
 * uses or on a scaler that the frames handed to windows share under a mutex.
 */
#include "engine/movie/FilmDecoder.h"

#include "engine/movie/YuvConvert.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>

namespace zel {

namespace {

// The rate all sound is resampled to; ConvertSound times each piece from it, e.g. 1024 samples
// made last 1024 * 1000000 / 44100 = 23219 microseconds.
constexpr int kOutRate = 44100;
// Size of the AVIO buffer that Start allocates with av_malloc; Close frees it through io->buffer
// before freeing the context.
constexpr int kIoBuffer = 64 * 1024;
// Consecutive packets or frames the decoders refuse before the film counts as ended.
constexpr int kMaxFailures = 256;
// The containers films come in; no playlist or list format that could name other files.
constexpr char kFormats[] =
    "mpeg,mpegts,mpegvideo,avi,mov,mp4,m4a,3gp,3g2,mj2,matroska,webm,asf,ogg,flv,wav,mp3,m4v,"
    "h264,hevc";

// The bytes behind the demuxer: an open stdio file or a private copy in memory, chosen by
// inMemory. The position at is used only by the memory form. The file is closed when the source is
// destroyed.
struct TSource {
  std::FILE* file = nullptr;
  std::vector<uint8_t> memory;
  int64_t at = 0;
  bool inMemory = false;

  ~TSource() {
    if (file) std::fclose(file);
  }
  // Returns the count of bytes read, or AVERROR_EOF once nothing is left, as the AVIO read
  // callback expects. The memory branch clamps a negative remainder to zero, so a position at the
  // end also reports EOF.
  int Read(uint8_t* buf, int size) {
    if (inMemory) {
      const int64_t left = static_cast<int64_t>(memory.size()) - at;
      const int n = static_cast<int>(std::min<int64_t>(size, std::max<int64_t>(left, 0)));
      if (n <= 0) return AVERROR_EOF;
      std::memcpy(buf, memory.data() + at, static_cast<size_t>(n));
      at += n;
      return n;
    }
    const size_t n = std::fread(buf, 1, static_cast<size_t>(size), file);
    return n == 0 ? AVERROR_EOF : static_cast<int>(n);
  }
  // Total length in bytes. For a file it seeks to the end and then back to the saved position, and
  // gives -1 if the end cannot be reached.
  int64_t Size() {
    if (inMemory) return static_cast<int64_t>(memory.size());
    const long here = std::ftell(file);
    if (std::fseek(file, 0, SEEK_END) != 0) return -1;
    const long size = std::ftell(file);
    std::fseek(file, here, SEEK_SET);
    return size;
  }
  // AVSEEK_SIZE asks only for the length, and AVSEEK_FORCE is stripped before whence is compared.
  // A negative target fails with -1, and a memory target past the end is clamped, e.g. seeking to
  // 150 in 100 bytes returns 100.
  int64_t Seek(int64_t offset, int whence) {
    if (whence & AVSEEK_SIZE) return Size();
    whence &= ~AVSEEK_FORCE;
    int64_t base = 0;
    if (whence == SEEK_CUR) base = inMemory ? at : std::ftell(file);
    else if (whence == SEEK_END) base = Size();
    else if (whence != SEEK_SET) return -1;
    const int64_t target = base + offset;
    if (target < 0) return -1;
    if (inMemory) {
      at = std::min<int64_t>(target, static_cast<int64_t>(memory.size()));
      return at;
    }
    if (std::fseek(file, static_cast<long>(target), SEEK_SET) != 0) return -1;
    return target;
  }
};

// Turns the AVIO opaque pointer back into the TSource that Start gave to avio_alloc_context.
int ReadPacket(void* opaque, uint8_t* buf, int size) {
  return static_cast<TSource*>(opaque)->Read(buf, size);
}
int64_t SeekSource(void* opaque, int64_t offset, int whence) {
  return static_cast<TSource*>(opaque)->Seek(offset, whence);
}
// Nothing the film names is ever opened.
int RefuseOpen(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) {
  return AVERROR(EPERM);
}

// Deleter for the shared pictures: av_frame_free takes the address of a pointer, so it works on
// this local copy.
void FreeFrame(AVFrame* f) { av_frame_free(&f); }

// A picture to width x height pixels 0xAARRGGBB (alpha 0xFF), through the given scaler.
bool ConvertPicture(SwsContext*& sws, const AVFrame* picture, int32_t width, int32_t height,
                    uint32_t* pixels, int32_t stride) {
  // Rejects empty sizes, a null buffer and a stride narrower than a row, so that both paths below
  // write only within stride * height words.
  if (!picture || width <= 0 || height <= 0 || !pixels || stride < width || picture->width <= 0 ||
      picture->height <= 0)
    return false;
  // The usual picture of even height, shown at its own size, goes through our kernel: the
  // colours swscale gives it (BT.601, limited range, each chroma sample for its 2 x 2 pixels)
  // within 3 levels, and unlike swscale's vector form it also writes the last width % 8
  // columns. Anything else through swscale (at odd heights it blends chroma).
  if (picture->format == AV_PIX_FMT_YUV420P && width == picture->width &&
      height == picture->height && height % 2 == 0) {
    const uint8_t* planes[3] = {picture->data[0], picture->data[1], picture->data[2]};
    const int strides[3] = {picture->linesize[0], picture->linesize[1], picture->linesize[2]};
    ConvertYuv420(planes, strides, width, height, pixels, stride);
    return true;
  }
  // The cached context is reused while the source size, the source format and the target size stay
  // the same, and is rebuilt otherwise. The returned pointer replaces the caller's, which is why
  // sws is a reference.
  sws = sws_getCachedContext(sws, picture->width, picture->height,
                             static_cast<AVPixelFormat>(picture->format), width, height,
                             AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
  if (!sws) return false;
  uint8_t* dst[4] = {reinterpret_cast<uint8_t*>(pixels), nullptr, nullptr, nullptr};
  // swscale counts a row in bytes and the caller counts it in pixels, so a stride of 640 pixels
  // becomes 2560 bytes.
  int dstStride[4] = {stride * 4, 0, 0, 0};
  return sws_scale(sws, picture->data, picture->linesize, 0, picture->height, dst, dstStride) > 0;
}

// One scaler for all TFilmFrames of a decoder. Frames drawn on different threads take the mutex,
// so they use the single cached context one at a time.
struct TFrameScaler {
  std::mutex lock;
  SwsContext* sws = nullptr;
  ~TFrameScaler() { sws_freeContext(sws); }
};

// Holds a decoded picture by reference count, so it outlives the decoder's later frames. Each Draw
// converts it at the size the window asks for.
class TFilmFrame : public TVideoFrame {
 public:
  TFilmFrame(std::shared_ptr<AVFrame> picture, std::shared_ptr<TFrameScaler> scaler)
      : picture_(std::move(picture)), scaler_(std::move(scaler)) {}
  bool Draw(uint32_t* pixels, int32_t width, int32_t height, int32_t stride) override {
    std::lock_guard guard(scaler_->lock);
    return ConvertPicture(scaler_->sws, picture_.get(), width, height, pixels, stride);
  }

 private:
  std::shared_ptr<AVFrame> picture_;
  std::shared_ptr<TFrameScaler> scaler_;
};

}  // namespace

// All state behind TFilmDecoder. Times are microseconds relative to startUs. nextPictureUs and
// nextSoundUs hold the expected time of the following item, so frames without a timestamp still
// move forward.
struct TFilmDecoder::TState {
  std::unique_ptr<TSource> source;
  AVIOContext* io = nullptr;
  AVFormatContext* format = nullptr;
  AVCodecContext* video = nullptr;
  AVCodecContext* audio = nullptr;
  int videoIndex = -1;
  int audioIndex = -1;
  int64_t startUs = 0;
  AVPacket* packet = nullptr;
  AVFrame* frame = nullptr;
  // Shared, so that TakePicture and Frame can keep a picture alive after Next replaces it.
  std::shared_ptr<AVFrame> picture;
  int64_t pictureUs = 0;
  int64_t pictureDurationUs = 0;
  int64_t nextPictureUs = 0;
  // Interleaved 16-bit stereo, 4 bytes for each output sample frame.
  std::vector<uint8_t> sound;
  int64_t soundUs = 0;
  int64_t nextSoundUs = 0;
  SwrContext* swr = nullptr;
  // The input layout, rate and format the current swr was built for; ConvertSound rebuilds swr
  // when any of them changes.
  AVChannelLayout swrLayout{};
  int swrRate = 0;
  int swrFormat = -1;
  // The scaler Convert uses, kept apart from frameScaler, which TFilmFrame uses under its mutex.
  SwsContext* sws = nullptr;
  std::shared_ptr<TFrameScaler> frameScaler = std::make_shared<TFrameScaler>();
  bool flushing = false;     // the demuxer has ended: the decoders are drained
  bool videoDrained = false;
  bool audioDrained = false;
  // Pictures read but not yet given to their decoder, in file order; a packet of no stream
  // stands for the end of the file.
  std::deque<AVPacket*> kept;
  // Sum of KeptCost over kept; Next compares it with kMaxKeptPacketBytes to decide whether more
  // pictures may wait.
  size_t keptBytes = 0;

  ~TState() { Close(); }

  // What a kept packet costs besides its bytes, so that a file of empty packets is bounded too.
  static size_t KeptCost(const AVPacket* p) {
    // E.g. an empty packet still counts sizeof(AVPacket) + 64 bytes, so the 16 MiB bound also
    // stops a long run of empty packets.
    return static_cast<size_t>(std::max(p->size, 0)) + sizeof(AVPacket) + 64;
  }

  void DropKept() {
    for (AVPacket*& p : kept) av_packet_free(&p);
    kept.clear();
    keptBytes = 0;
  }

  // Frees in dependency order: decoders before the format context, the format context before the
  // AVIO context it reads through, and that context before the TSource its callbacks point into.
  void Close() {
    DropKept();
    picture.reset();
    if (sws) sws_freeContext(sws);
    sws = nullptr;
    swr_free(&swr);
    av_channel_layout_uninit(&swrLayout);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&video);
    avcodec_free_context(&audio);
    if (format) avformat_close_input(&format);
    if (io) {
      // avio_context_free does not release the data buffer, so it is freed here through
      // io->buffer, which holds the buffer AVIO currently uses.
      av_freep(&io->buffer);
      avio_context_free(&io);
    }
    source.reset();
    videoIndex = audioIndex = -1;
    flushing = videoDrained = audioDrained = false;
  }

  // Stream time to microseconds from the film's start, passing AV_NOPTS_VALUE through; e.g. ts
  // 180000 at 1/90000 with startUs 1000000 gives 1000000.
  int64_t ToUs(int64_t ts, AVRational base) const {
    if (ts == AV_NOPTS_VALUE) return AV_NOPTS_VALUE;
    return av_rescale_q(ts, base, AVRational{1, 1000000}) - startUs;
  }

  static bool SizeFits(int width, int height) {
    return width <= TFilmDecoder::kMaxSide && height <= TFilmDecoder::kMaxSide;
  }

  // Opens the decoder of one stream with a pixel ceiling of kMaxSide squared, 4096 * 4096 =
  // 16777216. Returns null on any failure, and frees the context when the failure comes after
  // allocation.
  AVCodecContext* OpenCodec(int index) {
    AVStream* stream = format->streams[index];
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!codec) return nullptr;
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    if (!ctx) return nullptr;
    ctx->pkt_timebase = stream->time_base;
    ctx->max_pixels = int64_t{TFilmDecoder::kMaxSide} * TFilmDecoder::kMaxSide;
    if (avcodec_parameters_to_context(ctx, stream->codecpar) < 0 ||
        avcodec_open2(ctx, codec, nullptr) < 0) {
      avcodec_free_context(&ctx);
      return nullptr;
    }
    return ctx;
  }

  // The AVIO context is built over the source before the format context. The whitelist and io_open
  // are set before avformat_open_input, so the probe is already limited. On failure it returns
  // false and leaves the caller to Close whatever was made.
  bool Start() {
    io = avio_alloc_context(static_cast<uint8_t*>(av_malloc(kIoBuffer)), kIoBuffer, 0,
                            source.get(), ReadPacket, nullptr, SeekSource);
    if (!io || !io->buffer) return false;
    format = avformat_alloc_context();
    if (!format) return false;
    format->pb = io;
    format->flags |= AVFMT_FLAG_CUSTOM_IO;
    format->io_open = RefuseOpen;
    format->format_whitelist = av_strdup(kFormats);
    if (avformat_open_input(&format, nullptr, nullptr, nullptr) < 0) {
      format = nullptr;  // freed by the failed open
      return false;
    }
    // The probe decodes pictures too: the same size limit there.
    std::vector<AVDictionary*> probe(format->nb_streams, nullptr);
    for (AVDictionary*& d : probe)
      av_dict_set_int(&d, "max_pixels", int64_t{TFilmDecoder::kMaxSide} * TFilmDecoder::kMaxSide, 0);
    // An options array is passed only when there are streams.
    const int found = avformat_find_stream_info(format, probe.empty() ? nullptr : probe.data());
    for (AVDictionary*& d : probe) av_dict_free(&d);
    if (found < 0) return false;
    videoIndex = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    audioIndex = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    // A video stream that cannot be opened or has no size is dropped, and the film may play as
    // sound only. One that opens larger than kMaxSide fails the whole open.
    if (videoIndex >= 0) {
      video = OpenCodec(videoIndex);
      if (!video || video->width <= 0 || video->height <= 0) {
        avcodec_free_context(&video);
        videoIndex = -1;
      } else if (!SizeFits(video->width, video->height)) {
        return false;
      }
    }
    if (audioIndex >= 0) {
      audio = OpenCodec(audioIndex);
      if (!audio) audioIndex = -1;
    }
    if (videoIndex < 0 && audioIndex < 0) return false;
    // Unused streams are discarded so the demuxer may skip their packets; any that still arrive
    // reach no decoder in Next.
    for (unsigned i = 0; i < format->nb_streams; ++i)
      if (static_cast<int>(i) != videoIndex && static_cast<int>(i) != audioIndex)
        format->streams[i]->discard = AVDISCARD_ALL;
    // The container's start time is subtracted from every timestamp, so the film begins at 0.
    startUs = format->start_time != AV_NOPTS_VALUE ? format->start_time : 0;
    packet = av_packet_alloc();
    frame = av_frame_alloc();
    // IsOpen tests packet, so a film counts as open only when packet and frame were both
    // allocated.
    return packet && frame;
  }

  // A frame from the decoder, or false when it needs more input (or is drained).
  bool Receive(AVCodecContext* ctx, bool& drained) {
    // Once a decoder has said EOF, drained stops further calls. EAGAIN and errors both return
    // false and leave drained unset.
    if (!ctx || drained) return false;
    const int r = avcodec_receive_frame(ctx, frame);
    if (r == AVERROR_EOF) drained = true;
    return r >= 0;
  }

  // Converts frame into sound as 44100 Hz stereo S16 and sets soundUs. Returns false when the
  // frame has no rate or no samples, or when the resampler fails.
  bool ConvertSound() {
    AVChannelLayout in{};
    // A frame without a usable layout gets the default layout for its channel count, at least one;
    // 0 channels becomes mono.
    if (frame->ch_layout.nb_channels > 0 && frame->ch_layout.order != AV_CHANNEL_ORDER_UNSPEC)
      av_channel_layout_copy(&in, &frame->ch_layout);
    else
      av_channel_layout_default(&in, std::max(frame->ch_layout.nb_channels, 1));
    if (frame->sample_rate <= 0 || frame->nb_samples <= 0) {
      av_channel_layout_uninit(&in);
      return false;
    }
    if (!swr || av_channel_layout_compare(&in, &swrLayout) != 0 ||
        swrRate != frame->sample_rate || swrFormat != frame->format) {
      swr_free(&swr);
      AVChannelLayout out = AV_CHANNEL_LAYOUT_STEREO;
      if (swr_alloc_set_opts2(&swr, &out, AV_SAMPLE_FMT_S16, kOutRate, &in,
                              static_cast<AVSampleFormat>(frame->format), frame->sample_rate, 0,
                              nullptr) < 0 ||
          swr_init(swr) < 0) {
        swr_free(&swr);
        av_channel_layout_uninit(&in);
        return false;
      }
      av_channel_layout_uninit(&swrLayout);
      av_channel_layout_copy(&swrLayout, &in);
      swrRate = frame->sample_rate;
      swrFormat = frame->format;
    }
    av_channel_layout_uninit(&in);
    // An upper bound on the output, including samples still buffered in swr; each output sample
    // frame takes 4 bytes.
    const int room = swr_get_out_samples(swr, frame->nb_samples);
    if (room <= 0) return false;
    sound.resize(static_cast<size_t>(room) * 4);
    uint8_t* out[1] = {sound.data()};
    const int made = swr_convert(swr, out, room, const_cast<const uint8_t**>(frame->extended_data),
                                 frame->nb_samples);
    if (made <= 0) return false;
    sound.resize(static_cast<size_t>(made) * 4);
    const int64_t t = ToUs(frame->best_effort_timestamp, audio->pkt_timebase);
    // Without a timestamp, the piece follows straight after the previous one.
    soundUs = t != AV_NOPTS_VALUE ? t : nextSoundUs;
    nextSoundUs = soundUs + int64_t{made} * 1000000 / kOutRate;
    return true;
  }

  // Keeps a reference to the current frame and times it. The duration comes from the packet, else
  // the stream's frame rate, else 40000 us, and is then held between 1 ms and 1 s. E.g. 25 fps
  // gives 1000000 * 1 / 25 = 40000 us; 2000 fps gives 500, which is raised to 1000.
  void KeepPicture() {
    AVFrame* copy = av_frame_clone(frame);
    if (!copy) return;
    picture = std::shared_ptr<AVFrame>(copy, FreeFrame);
    AVStream* stream = format->streams[videoIndex];
    int64_t duration = 0;
    if (frame->pkt_duration > 0) duration = av_rescale_q(frame->pkt_duration, stream->time_base,
                                                         AVRational{1, 1000000});
    if (duration <= 0) {
      const AVRational rate = stream->avg_frame_rate.num > 0 ? stream->avg_frame_rate
                                                             : stream->r_frame_rate;
      duration = rate.num > 0 && rate.den > 0 ? int64_t{1000000} * rate.den / rate.num : 40000;
    }
    duration = std::clamp<int64_t>(duration, 1000, 1000000);
    const int64_t t = ToUs(frame->best_effort_timestamp, stream->time_base);
    pictureUs = t != AV_NOPTS_VALUE ? t : nextPictureUs;
    pictureDurationUs = duration;
    nextPictureUs = pictureUs + duration;
  }
};

TFilmDecoder::TFilmDecoder() : s_(std::make_unique<TState>()) {
  // Damaged films are ordinary here: the libraries' complaints are not the player's output.
  av_log_set_level(AV_LOG_QUIET);
}
TFilmDecoder::~TFilmDecoder() = default;

// Any open film is closed first. The TSource must be in place before Start, because the AVIO
// callbacks read from it.
bool TFilmDecoder::Open(const std::filesystem::path& file) {
  Close();
  auto source = std::make_unique<TSource>();
  source->file = std::fopen(file.c_str(), "rb");
  if (!source->file) return false;
  s_->source = std::move(source);
  if (!s_->Start()) {
    Close();
    return false;
  }
  return true;
}

bool TFilmDecoder::OpenMemory(const uint8_t* data, size_t size) {
  Close();
  auto source = std::make_unique<TSource>();
  source->inMemory = true;
  // The bytes are copied, so the caller's buffer may go once this returns.
  source->memory.assign(data, data + size);
  s_->source = std::move(source);
  if (!s_->Start()) {
    Close();
    return false;
  }
  return true;
}

void TFilmDecoder::Close() {
  s_->Close();
  // Items without timestamps in the next film count again from 0.
  s_->nextPictureUs = s_->nextSoundUs = 0;
}

// packet is allocated last in Start and freed by Close, so it marks a fully opened film.
bool TFilmDecoder::IsOpen() const { return s_->packet != nullptr; }

// A duration the demuxer only estimated from the bit rate counts as unknown.
int64_t TFilmDecoder::DurationUs() const {
  if (!s_->format || s_->format->duration == AV_NOPTS_VALUE || s_->format->duration <= 0 ||
      s_->format->duration_estimation_method == AVFMT_DURATION_FROM_BITRATE)
    return -1;
  return s_->format->duration;
}

int32_t TFilmDecoder::Width() const { return s_->video ? s_->video->width : 0; }
int32_t TFilmDecoder::Height() const { return s_->video ? s_->video->height : 0; }
bool TFilmDecoder::HasVideo() const { return s_->video != nullptr; }
bool TFilmDecoder::HasAudio() const { return s_->audio != nullptr; }

// Each pass tries, in order: a ready picture, a ready sound, a kept packet, the end of draining,
// and then a new packet from the demuxer. failures counts refusals since the last progress and
// ends the film once it passes kMaxFailures, so damaged input cannot loop forever.
TFilmDecoder::TItem TFilmDecoder::Next(bool soundFirst) {
  TState& s = *s_;
  if (!IsOpen()) return TItem::End;
  int failures = 0;
  for (;;) {
    // Pictures wait only while there is sound still to come and room to keep them.
    const bool holdPictures = soundFirst && s.audio && !s.audioDrained && !s.flushing &&
                              s.keptBytes < kMaxKeptPacketBytes;
    // While pictures are held, frames already inside the video decoder wait there too.
    if (!holdPictures && s.Receive(s.video, s.videoDrained)) {
      if (!TState::SizeFits(s.frame->width, s.frame->height)) {
        // A picture grown past the limit mid-film ends it.
        av_frame_unref(s.frame);
        s.flushing = s.videoDrained = s.audioDrained = true;
        return TItem::End;
      }
      s.KeepPicture();
      av_frame_unref(s.frame);
      if (s.picture) return TItem::Video;
      continue;
    }
    if (s.Receive(s.audio, s.audioDrained)) {
      const bool made = s.ConvertSound();
      av_frame_unref(s.frame);
      if (made) return TItem::Audio;
      if (++failures > kMaxFailures) return TItem::End;
      continue;
    }
    // Once holding stops, kept packets go to the decoder one per pass, oldest first. The end
    // marker sends a null packet, which starts draining.
    if (!holdPictures && !s.kept.empty()) {
      AVPacket* p = s.kept.front();
      s.kept.pop_front();
      s.keptBytes -= TState::KeptCost(p);
      // The end of the file drains the decoder.
      const bool end = p->stream_index < 0;
      const int sent = s.video ? avcodec_send_packet(s.video, end ? nullptr : p) : 0;
      av_packet_free(&p);
      // EAGAIN and EOF count as progress and reset failures.
      if (sent < 0 && sent != AVERROR(EAGAIN) && sent != AVERROR_EOF) {
        if (++failures > kMaxFailures) return TItem::End;
      } else {
        failures = 0;
      }
      continue;
    }
    if (s.flushing) {
      if ((!s.video || s.videoDrained) && (!s.audio || s.audioDrained)) return TItem::End;
      // A decoder that neither gives a frame nor says it is drained: end it here.
      s.videoDrained = s.audioDrained = true;
      return TItem::End;
    }
    // s.packet is unreferenced after each use, so the one allocation serves every read.
    const int r = av_read_frame(s.format, s.packet);
    if (r < 0) {
      // Any read error, not only the end of the file, starts draining.
      s.flushing = true;
      if (s.video) {
        // Behind any pictures still kept.
        if (s.kept.empty()) avcodec_send_packet(s.video, nullptr);
        else if (AVPacket* end = av_packet_alloc()) {
          end->stream_index = -1;
          s.keptBytes += TState::KeptCost(end);
          s.kept.push_back(end);
        }
      }
      if (s.audio) avcodec_send_packet(s.audio, nullptr);
      continue;
    }
    // A video packet is kept while holding, and also while older packets still wait, so the
    // decoder always gets them in file order.
    if (s.packet->stream_index == s.videoIndex && s.video && (holdPictures || !s.kept.empty())) {
      // Kept in order behind those already waiting.
      if (AVPacket* p = av_packet_alloc()) {
        av_packet_move_ref(p, s.packet);
        s.keptBytes += TState::KeptCost(p);
        s.kept.push_back(p);
      }
      failures = 0;  // a picture kept is progress: sound that fails must not end the film
      av_packet_unref(s.packet);
      continue;
    }
    // A packet of another stream reaches no decoder and is only unreferenced; it neither adds to
    // failures nor resets them.
    AVCodecContext* ctx = s.packet->stream_index == s.videoIndex   ? s.video
                          : s.packet->stream_index == s.audioIndex ? s.audio
                                                                   : nullptr;
    int sent = 0;
    if (ctx) sent = avcodec_send_packet(ctx, s.packet);
    av_packet_unref(s.packet);
    if (sent < 0 && sent != AVERROR(EAGAIN)) {
      if (++failures > kMaxFailures) return TItem::End;
    } else if (ctx) {
      failures = 0;
    }
  }
}

size_t TFilmDecoder::KeptPacketBytes() const { return s_->keptBytes; }
const AVFrame* TFilmDecoder::Picture() const { return s_->picture.get(); }
int64_t TFilmDecoder::PictureTimeUs() const { return s_->pictureUs; }
int64_t TFilmDecoder::PictureDurationUs() const { return s_->pictureDurationUs; }
std::shared_ptr<AVFrame> TFilmDecoder::TakePicture() { return s_->picture; }
const std::vector<uint8_t>& TFilmDecoder::Sound() const { return s_->sound; }
int64_t TFilmDecoder::SoundTimeUs() const { return s_->soundUs; }

bool TFilmDecoder::Seek(int64_t timeUs) {
  TState& s = *s_;
  if (!IsOpen()) return false;
  // The caller's time is relative to the film, while the demuxer wants container time: negative
  // times become 0 and startUs is added.
  const int64_t target = std::max<int64_t>(timeUs, 0) + s.startUs;
  int r = av_seek_frame(s.format, -1, target, AVSEEK_FLAG_BACKWARD);
  // If no key frame at or before the target is found, any frame may be accepted.
  if (r < 0) r = av_seek_frame(s.format, -1, target, AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_ANY);
  if (r < 0) {
    // From the top: the caller skips forward to the time.
    r = avformat_seek_file(s.format, -1, INT64_MIN, s.startUs, s.startUs, 0);
    if (r < 0 && avio_seek(s.format->pb, 0, SEEK_SET) >= 0) {
      avformat_flush(s.format);
      r = 0;
    }
  }
  // Whatever the seek gave, the kept packets, decoder buffers, resampler and last picture are
  // dropped and draining restarts. Items without timestamps then count from the requested time.
  s.DropKept();
  if (s.video) avcodec_flush_buffers(s.video);
  if (s.audio) avcodec_flush_buffers(s.audio);
  swr_free(&s.swr);
  s.picture.reset();
  s.flushing = s.videoDrained = s.audioDrained = false;
  s.nextPictureUs = s.nextSoundUs = std::max<int64_t>(timeUs, 0);
  return r >= 0;
}

bool TFilmDecoder::Convert(const AVFrame* picture, int32_t width, int32_t height,
                           uint32_t* pixels, int32_t stride) {
  return ConvertPicture(s_->sws, picture, width, height, pixels, stride);
}

// Null gives no frame. Every frame shares frameScaler, which stays alive as long as any frame
// holds it, even after the decoder is gone.
std::shared_ptr<TVideoFrame> TFilmDecoder::Frame(std::shared_ptr<AVFrame> picture) {
  if (!picture) return nullptr;
  return std::make_shared<TFilmFrame>(std::move(picture), s_->frameScaler);
}

}  // namespace zel
