#pragma once

// One film file read through FFmpeg: its first video and audio streams decoded in order,
// pictures of at most kMaxSide a side converted to 32-bit pixels, sound to 44100 Hz 16-bit stereo. Only
// local files: the bytes come through our own reader and nothing may open another file or
// address. Times are microseconds from the film's start.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/VideoWindow.h"

struct AVFrame;

namespace zel {

class TFilmDecoder {
 public:
  // Larger pictures make a film that cannot be played: a few bytes may declare any size.
  static constexpr int32_t kMaxSide = 4096;

  TFilmDecoder();
  ~TFilmDecoder();
  TFilmDecoder(const TFilmDecoder&) = delete;
  TFilmDecoder& operator=(const TFilmDecoder&) = delete;

  // False when the file is not a film this decoder can play.
  bool Open(const std::filesystem::path& file);
  // The same over bytes in memory (the decoder keeps its own copy).
  bool OpenMemory(const uint8_t* data, size_t size);
  void Close();
  bool IsOpen() const;

  // -1 when the file does not say.
  int64_t DurationUs() const;
  int32_t Width() const;
  int32_t Height() const;
  bool HasVideo() const;
  bool HasAudio() const;

  enum class TItem { Video, Audio, End };
  // Decodes until a picture or a piece of sound is ready, or the film ends (damage that the
  // decoders cannot get past ends it too). With soundFirst, the pictures read on the way to
  // the next sound are kept undecoded for later, as long as they stay within their bound and
  // the sound has not ended; otherwise it decodes as without.
  TItem Next(bool soundFirst = false);
  // The undecoded pictures kept by Next(true) hold at most this many bytes (each counted with
  // what keeping it costs).
  static constexpr size_t kMaxKeptPacketBytes = size_t{16} << 20;
  size_t KeptPacketBytes() const;
  // The picture Next gave: its time and how long it stands.
  const AVFrame* Picture() const;
  int64_t PictureTimeUs() const;
  int64_t PictureDurationUs() const;
  // Keeps the picture Next gave (a reference): it survives further calls of Next.
  std::shared_ptr<AVFrame> TakePicture();
  // The sound Next gave and its start time.
  const std::vector<uint8_t>& Sound() const;
  int64_t SoundTimeUs() const;

  // Goes to the key frame at or before the time; the next items follow from there.
  bool Seek(int64_t timeUs);

  // Converts a picture to width x height pixels 0xAARRGGBB (stride in pixels).
  bool Convert(const AVFrame* picture, int32_t width, int32_t height, uint32_t* pixels,
               int32_t stride);
  // A kept picture as a frame a window converts where it paints, on its own thread: the frames
  // of one decoder share a scaler of their own, apart from the one Convert uses.
  std::shared_ptr<TVideoFrame> Frame(std::shared_ptr<AVFrame> picture);

 private:
  struct TState;
  std::unique_ptr<TState> s_;
};

}  // namespace zel
