#pragma once

// The ".m" motion movie reader: frames stored as JPEG (optionally with a greyscale alpha JPEG)
// or raw pixels, repeated pictures stored once and referred to, and an index for seeking.

#include <cstdint>
#include <memory>
#include <vector>

#include "base/Stream.h"
#include "engine/raster/ARGB8888Lib.h"
#include "engine/raster/JpegLoader.h"

namespace zel {

// Frame data types.
enum : int32_t {
  kMovieJpeg = 0,
  kMovieJpegGrey = 1,
  kMovieJpegAlpha = 2,
  kMovieRaw24 = 16,
  kMovieRaw32 = 17,
  kMovieRgb565 = 18,
  kMovieArgb4444 = 19,
};

// Size of a frame record's header; the picture data follows it.
inline constexpr int32_t kMovieRecordHeader = 28;
// Reference chains longer than this are damage, not data.
inline constexpr int32_t kMovieMaxReferenceHops = 256;

struct TMovieFileHeader {
  int32_t Value = 0;
};
struct TMovieSound {
  int32_t Value1 = 0, Size = 0, Value2 = 0;
  Bytes Data;
};
struct TMovieInfo {
  int32_t Value1 = 0, Duration = 0, FrameCount = 0, Value2 = 0, Value3 = 0, DataSize = 0;
};
struct TMovieIndex {
  int32_t Value = 0;
  std::vector<int32_t> Frames;
  std::vector<int32_t> Offsets;
};
struct TMovieFrameRecord {
  int32_t NextOffset = 0, PrevOffset = 0, PictureId = 0, Value = 0, Reference = 0, DataSize = 0,
          DataType = 0;
  // The picture data inside the movie's stream (DataSize bytes), after a read with data.
  const uint8_t* Data = nullptr;
};

class TMotionMovie {
 public:
  TMotionMovie();
  ~TMotionMovie();
  TMotionMovie(const TMotionMovie&) = delete;
  TMotionMovie& operator=(const TMotionMovie&) = delete;

  void Close();
  // Takes the stream over. False (and the movie closed, without frames) when the blocks do not
  // fit in the bytes there.
  bool Load(std::unique_ptr<TMemoryStream> stream);

  int32_t FrameCount() const { return MovieInfo.FrameCount; }
  int32_t Duration() const { return MovieInfo.Duration; }
  void SeekFrame(int32_t n);
  void SeekTime(int32_t ms);
  // The current frame's picture, decoded when it differs from the one shown; none without
  // frames or before any picture could be decoded.
  TBitmap* GetFrameBitmap();

  // Resized in place, so an image borrowing it never holds a stale pointer.
  TBitmap Bitmap;
  int32_t LastPictureId = -1;
  int32_t LastFrame = -1;
  int32_t CurrentFrame = 0;
  int32_t CurrentOffset = 0;
  bool HasAlpha = false;
  TMovieFrameRecord FrameRecord;
  TJpegLoader Loader;
  int32_t PixelFormat = 0;
  int32_t Width = 0;
  int32_t Height = 0;
  int32_t DataStart = 0;
  std::unique_ptr<TMemoryStream> Stream;
  TMovieFileHeader FileHeader;
  TMovieSound Sound;
  TMovieInfo MovieInfo;
  TMovieIndex Index;

 private:
  // The index entry to start a walk to frame n from.
  void LookUpIndex(int32_t n, int32_t& frame, int32_t& offset) const;
  // Reads the record header at a data offset; with data, its picture data too. False when the
  // record does not lie inside the frame data.
  bool ReadRecord(int32_t offset, bool withData);
  void Decode();
  void DecodeJpeg(const uint8_t* data, size_t size, bool alphaOnly);
  void DecodeRaw(int32_t type);
  void SizeBitmap(int32_t width, int32_t height);
};

}  // namespace zel
