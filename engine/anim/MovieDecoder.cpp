/*
 * Reads a movie held entirely in a memory stream. Load parses the tagged blocks in order (header,
 * sound, movie info, then an optional index after the frame data), checks each size against the
 * bytes left, and records where the frame data starts. Frames are 28-byte record headers chained
 * by relative next and previous offsets. SeekTime and SeekFrame walk that chain from an index
 * entry or the current frame. GetFrameBitmap follows a record's reference to the record holding
 * the picture and decodes it into Bitmap only when the picture id has changed.
 */
#include "engine/anim/MovieDecoder.h"

#include <algorithm>
#include <cstring>

namespace zel {

namespace {

// Little-endian: byte 0 is the lowest, so bytes 01 00 00 00 read as 1, and the top byte carries
// the sign, so FF FF FF FF reads as -1.
int32_t ReadI32At(const uint8_t* p) {
  return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                              static_cast<uint32_t>(p[2]) << 16 |
                              static_cast<uint32_t>(p[3]) << 24);
}

// Steps over an 8-byte block tag without looking at its content; false when fewer than 8 bytes
// remain, which stops the chained reads in Load.
bool SkipTag(TStream& s) {
  if (s.Remaining() < 8) return false;
  s.Seek(s.Position() + 8);
  return true;
}

// Computed in 64 bits, so the gap between any two int32 values cannot overflow.
int64_t Distance(int64_t a, int64_t b) { return a > b ? a - b : b - a; }

}  // namespace

TMotionMovie::TMotionMovie() = default;
TMotionMovie::~TMotionMovie() = default;

// Leaves Bitmap, PixelFormat, Width, Height and Loader as they are; resetting LastFrame and
// LastPictureId to -1 makes the next GetFrameBitmap decode again.
void TMotionMovie::Close() {
  Stream.reset();
  FileHeader = {};
  Sound = {};
  MovieInfo = {};
  Index = {};
  FrameRecord = {};
  CurrentFrame = 0;
  CurrentOffset = 0;
  LastFrame = -1;
  LastPictureId = -1;
  HasAlpha = false;
  DataStart = 0;
}

bool TMotionMovie::Load(std::unique_ptr<TMemoryStream> stream) {
  // Closing first means a failed load keeps nothing from the previously loaded movie.
  Close();
  Stream = std::move(stream);
  if (!Stream) return false;
  TStream& s = *Stream;
  s.Seek(0);
  TMovieInfo info;
  // The && chain stops at the first failed read; the sound size is checked to be non-negative and
  // within the remaining bytes before that many bytes are read.
  bool ok = SkipTag(s) && s.ReadI32(FileHeader.Value) && SkipTag(s) &&
            s.ReadI32(Sound.Value1) && s.ReadI32(Sound.Size) && s.ReadI32(Sound.Value2) &&
            Sound.Size >= 0 && static_cast<uint64_t>(Sound.Size) <= s.Remaining() &&
            s.ReadBytes(Sound.Data, static_cast<size_t>(Sound.Size));
  // DataSize must fit in what is left, so every record offset later checked against DataSize stays
  // inside the stream's memory.
  ok = ok && SkipTag(s) && s.ReadI32(info.Value1) && s.ReadI32(info.Duration) &&
       s.ReadI32(info.FrameCount) && s.ReadI32(info.Value2) && s.ReadI32(info.Value3) &&
       s.ReadI32(info.DataSize) && info.DataSize >= 0 &&
       static_cast<uint64_t>(info.DataSize) <= s.Remaining();
  if (!ok) {
    Close();
    return false;
  }
  // Every frame has a record of its own, so no more frames than records fit in the data.
  info.FrameCount = std::clamp(info.FrameCount, 0, info.DataSize / kMovieRecordHeader);
  MovieInfo = info;
  // All record offsets, in the index and in the record links, are relative to this position.
  DataStart = static_cast<int32_t>(s.Position());
  // A missing or short index leaves seeking to the record chain.
  s.Seek(static_cast<uint64_t>(DataStart) + static_cast<uint64_t>(info.DataSize));
  int32_t count = 0;
  // Each entry is two ints, hence the Remaining() / 8 bound; if any check fails Load still
  // succeeds, with the index left empty.
  if (SkipTag(s) && s.ReadI32(Index.Value) && s.ReadI32(count) && count > 0 &&
      static_cast<uint64_t>(count) <= s.Remaining() / 8) {
    Index.Frames.resize(static_cast<size_t>(count));
    Index.Offsets.resize(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
      // The count check already guarantees 8 bytes per entry, so these reads are not checked one
      // by one.
      s.ReadI32(Index.Frames[static_cast<size_t>(i)]);
      s.ReadI32(Index.Offsets[static_cast<size_t>(i)]);
    }
  }
  // Leaves the stream positioned at the start of the frame data.
  s.Seek(static_cast<uint64_t>(DataStart));
  return true;
}

// Maps time to frame proportionally in 64 bits: with duration 1000 and 25 frames, 500 ms gives
// frame 12, and 1000 ms gives 25, which SeekFrame clamps to 24.
void TMotionMovie::SeekTime(int32_t ms) {
  const int32_t duration = MovieInfo.Duration;
  if (duration <= 0) {
    SeekFrame(0);
    return;
  }
  const int64_t t = std::clamp<int64_t>(ms, 0, duration);
  SeekFrame(static_cast<int32_t>(t * MovieInfo.FrameCount / duration));
}

// Estimates the entry from the gap between the first two entries, scans forward to the first entry
// past n, and picks the nearer of it and the one before. With entries 0, 8, 16, 24 and n = 19:
// step 8, start 1, stop at 24, and 16 wins (3 against 5). Fewer than two entries give frame 0 at
// offset 0; if no entry lies past n, the last one is used.
void TMotionMovie::LookUpIndex(int32_t n, int32_t& frame, int32_t& offset) const {
  const size_t count = Index.Frames.size();
  if (count < 2) {
    frame = 0;
    offset = 0;
    return;
  }
  // Equal first frame numbers would make a step of 0: search from the start then.
  const int64_t step = Distance(Index.Frames[1], Index.Frames[0]);
  const int64_t start = step > 0 ? n / step - 1 : 0;
  size_t i = static_cast<size_t>(std::clamp<int64_t>(start, 0, static_cast<int64_t>(count) - 1));
  size_t pick = count - 1;
  for (; i < count; ++i) {
    if (Index.Frames[i] > n) {
      const size_t before = i > 0 ? i - 1 : 0;
      pick = Distance(n, Index.Frames[before]) < Distance(Index.Frames[i], n) ? before : i;
      break;
    }
  }
  frame = Index.Frames[pick];
  offset = Index.Offsets[pick];
}

void TMotionMovie::SeekFrame(int32_t n) {
  if (MovieInfo.FrameCount <= 0) return;
  n = std::clamp(n, 0, MovieInfo.FrameCount - 1);
  // Also keeps CurrentOffset as it is; a fresh movie starts at frame 0, offset 0.
  if (n == CurrentFrame) return;
  int32_t frame, offset;
  LookUpIndex(n, frame, offset);
  // The current position wins only when it is strictly closer; on a tie the index entry is used.
  if (Distance(n, CurrentFrame) < Distance(n, frame)) {
    frame = CurrentFrame;
    offset = CurrentOffset;
  }
  // A frame number outside the movie (a damaged index) would make the walk endless.
  frame = std::clamp(frame, 0, MovieInfo.FrameCount - 1);
  CurrentFrame = frame;
  CurrentOffset = offset;
  const uint8_t* data = Stream->Memory() + DataStart;
  while (CurrentFrame != n) {
    // A record needs its 8 bytes of link fields inside the frame data.
    if (CurrentOffset < 0 || CurrentOffset > MovieInfo.DataSize - 8) {
      // A broken chain: the frame shows nothing new (the previous picture stays).
      CurrentFrame = n;
      CurrentOffset = -1;
      break;
    }
    // The next link sits at offset 0 of the header and the previous link at offset 4; both are
    // relative to this record.
    const int64_t step = n > CurrentFrame ? ReadI32At(data + CurrentOffset)
                                          : ReadI32At(data + CurrentOffset + 4);
    const int64_t next = CurrentOffset + step;
    // A link leading outside the data becomes -1, which the next pass treats as a broken chain; if
    // the walk ends here, ReadRecord rejects it later.
    CurrentOffset = next >= 0 && next <= MovieInfo.DataSize ? static_cast<int32_t>(next) : -1;
    CurrentFrame += n > CurrentFrame ? 1 : -1;
  }
}

// Reads the seven little-endian ints of the 28-byte header at 4-byte steps. With data, DataSize
// must fit between the header's end and the end of the frame data: for DataSize 1000 and offset
// 900, at most 72 bytes. Data then points into Stream's memory and is valid only while Stream
// holds this movie. FrameRecord changes only on success.
bool TMotionMovie::ReadRecord(int32_t offset, bool withData) {
  if (!Stream || offset < 0 || offset > MovieInfo.DataSize - kMovieRecordHeader) return false;
  const uint8_t* p = Stream->Memory() + DataStart + offset;
  TMovieFrameRecord r;
  r.NextOffset = ReadI32At(p);
  r.PrevOffset = ReadI32At(p + 4);
  r.PictureId = ReadI32At(p + 8);
  r.Value = ReadI32At(p + 12);
  r.Reference = ReadI32At(p + 16);
  r.DataSize = ReadI32At(p + 20);
  r.DataType = ReadI32At(p + 24);
  if (withData) {
    if (r.DataSize < 0 || r.DataSize > MovieInfo.DataSize - kMovieRecordHeader - offset)
      return false;
    r.Data = p + kMovieRecordHeader;
  }
  FrameRecord = r;
  return true;
}

TBitmap* TMotionMovie::GetFrameBitmap() {
  if (MovieInfo.FrameCount <= 0) return nullptr;
  // Null until a decode has given Bitmap a width, so no picture is returned before then.
  auto answer = [this]() -> TBitmap* { return Bitmap.Width() > 0 ? &Bitmap : nullptr; };
  if (CurrentFrame == LastFrame) return answer();
  // Set before decoding, so a frame whose picture fails is not retried on the next call.
  LastFrame = CurrentFrame;
  int64_t offset = CurrentOffset;
  // Reference is a relative offset to the record holding the picture and 0 means this record holds
  // it; too many hops, or an offset outside the data, keep the previous picture.
  for (int32_t hops = 0;; ++hops) {
    if (hops > kMovieMaxReferenceHops || offset < 0 || offset > MovieInfo.DataSize ||
        !ReadRecord(static_cast<int32_t>(offset), false))
      return answer();
    if (FrameRecord.Reference == 0) break;
    offset += FrameRecord.Reference;
  }
  // Frames sharing a picture, such as repeats, skip the decode entirely.
  if (FrameRecord.PictureId == LastPictureId) return answer();
  // The hop loop read headers only; this read also checks the data size and sets Data.
  if (!ReadRecord(static_cast<int32_t>(offset), true)) return answer();
  LastPictureId = FrameRecord.PictureId;
  Decode();
  return answer();
}

void TMotionMovie::SizeBitmap(int32_t width, int32_t height) {
  // Resizes only when the size changes; Width and Height are recorded either way.
  if (Bitmap.Width() != width || Bitmap.Height() != height) Bitmap.Resize(width, height);
  Width = width;
  Height = height;
}

void TMotionMovie::Decode() {
  const uint8_t* data = FrameRecord.Data;
  const size_t size = static_cast<size_t>(FrameRecord.DataSize);
  // Grey JPEG takes the same path as colour JPEG; the loader's grey-row callback handles it.
  switch (FrameRecord.DataType) {
    case kMovieJpeg:
    case kMovieJpegGrey:
      DecodeJpeg(data, size, false);
      HasAlpha = false;
      break;
    case kMovieJpegAlpha: {
      // Two sized JPEG streams: colour, then the greyscale alpha picture.
      if (size < 4) break;
      // Layout: size, colour JPEG, size, grey JPEG. With size 100 and a first size of 60, 36 bytes
      // remain and the second picture may be at most 32. Negative sizes become 0, which DecodeJpeg
      // ignores.
      const size_t first = static_cast<size_t>(std::max(0, ReadI32At(data)));
      if (first > size - 4) break;
      DecodeJpeg(data + 4, first, false);
      // Set once the colour picture is decoded, even when the alpha part turns out to be missing
      // or too long.
      HasAlpha = true;
      const size_t rest = size - 4 - first;
      if (rest < 4) break;
      const size_t second = static_cast<size_t>(std::max(0, ReadI32At(data + 4 + first)));
      if (second > rest - 4) break;
      DecodeJpeg(data + 8 + first, second, true);
      break;
    }
    case kMovieRaw24:
    case kMovieRaw32:
    case kMovieRgb565:
    case kMovieArgb4444:
      DecodeRaw(FrameRecord.DataType);
      break;
    default:
      break;  // an unknown type keeps the previous picture
  }
}

void TMotionMovie::DecodeJpeg(const uint8_t* data, size_t size, bool alphaOnly) {
  if (size == 0) return;
  // Wraps the bytes without copying them out of the frame data.
  TMemoryStream jpeg(data, size);
  TBitmap& b = Bitmap;
  // The alpha pass does not resize, so the colour pass's size stays.
  Loader.OnHeader = [&](int32_t w, int32_t h, uint8_t format) {
    if (alphaOnly) return;
    SizeBitmap(w, h);
    PixelFormat = format;
  };
  // Rows of an alpha picture of another size touch only the pixels both pictures have.
  auto inside = [&](int32_t y, int32_t& n) {
    n = std::min(Loader.Width, b.Width());
    return y < b.Height();
  };
  // An alpha picture decoded as colour contributes the middle byte of each pixel's three.
  Loader.OnColourRow = [&](const uint8_t* row, int32_t y) {
    int32_t n;
    if (!inside(y, n)) return;
    uint32_t* out = b.Row(y);
    if (alphaOnly) {
      for (int32_t x = 0; x < n; ++x)
        out[x] = (out[x] & 0x00FFFFFFu) | static_cast<uint32_t>(row[3 * x + 1]) << 24;
    } else {
      for (int32_t x = 0; x < n; ++x)
        out[x] = 0xFF000000u | static_cast<uint32_t>(row[3 * x]) << 16 |
                 static_cast<uint32_t>(row[3 * x + 1]) << 8 | row[3 * x + 2];
    }
  };
  Loader.OnGreyRow = [&](const uint8_t* row, int32_t y) {
    int32_t n;
    if (!inside(y, n)) return;
    uint32_t* out = b.Row(y);
    if (alphaOnly) {
      for (int32_t x = 0; x < n; ++x)
        out[x] = (out[x] & 0x00FFFFFFu) | static_cast<uint32_t>(row[x]) << 24;
    } else {
      // 0x010101 copies the grey value into all three colour bytes: 0x80 gives 0xFF808080.
      for (int32_t x = 0; x < n; ++x) out[x] = 0xFF000000u | 0x010101u * row[x];
    }
  };
  // The callbacks capture this function's locals by reference, so they are cleared once loading
  // ends.
  Loader.Load(&jpeg);
  Loader.OnHeader = nullptr;
  Loader.OnColourRow = nullptr;
  Loader.OnGreyRow = nullptr;
}

void TMotionMovie::DecodeRaw(int32_t type) {
  const size_t size = static_cast<size_t>(FrameRecord.DataSize);
  // Layout: width, height, then rows of packed pixels with no padding.
  if (size < 8) return;
  const uint8_t* data = FrameRecord.Data;
  const int32_t w = ReadI32At(data);
  const int32_t h = ReadI32At(data + 4);
  if (!ImageSizeAcceptable(w, h)) return;
  const size_t bpp = type == kMovieRaw24 ? 3 : type == kMovieRaw32 ? 4 : 2;
  const size_t rowBytes = static_cast<size_t>(w) * bpp;
  // For example width 3, height 2 in Raw24: 9 bytes per row, so at least 18 bytes must follow the
  // 8-byte size.
  if (rowBytes * static_cast<size_t>(h) > size - 8) return;
  SizeBitmap(w, h);
  PixelFormat = static_cast<int32_t>(bpp * 8);
  HasAlpha = type == kMovieRaw32 || type == kMovieArgb4444;
  // Pixels go in pairs; an odd last column keeps what the bitmap held.
  const int32_t pairs = w & ~1;
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* in = data + 8 + rowBytes * static_cast<size_t>(y);
    uint32_t* out = Bitmap.Row(y);
    switch (type) {
      case kMovieRaw24:
        // Bytes come as blue, green, red; alpha is set to opaque.
        for (int32_t x = 0; x < pairs; ++x, in += 3)
          out[x] = 0xFF000000u | static_cast<uint32_t>(in[2]) << 16 |
                   static_cast<uint32_t>(in[1]) << 8 | in[0];
        break;
      case kMovieRaw32:
        // Copied byte for byte, matching the little-endian ints the writer stores.
        for (int32_t x = 0; x < pairs; ++x, in += 4) std::memcpy(&out[x], in, 4);
        break;
      case kMovieRgb565:
        for (int32_t x = 0; x < pairs; ++x, in += 2) {
          const uint32_t v = static_cast<uint32_t>(in[0]) | static_cast<uint32_t>(in[1]) << 8;
          const uint32_t r = v >> 11, g = (v >> 5) & 0x3F, b = v & 0x1F;
          // Each field is shifted up and its own top bits fill the low bits, so green 63 becomes
          // 255.
          out[x] = 0xFF000000u | ((r << 3) | (r >> 3)) << 16 | ((g << 2) | (g >> 4)) << 8 |
                   ((b << 3) | (b >> 3));
        }
        break;
      default:
        for (int32_t x = 0; x < pairs; ++x, in += 2) {
          const uint32_t v = static_cast<uint32_t>(in[0]) | static_cast<uint32_t>(in[1]) << 8;
          uint32_t p = 0;
          // Nibble c, from blue at the bottom to alpha at the top, times 0x11 fills byte c: nibble
          // 0xA gives 0xAA.
          for (int c = 0; c < 4; ++c) p |= ((v >> (4 * c)) & 0xF) * 0x11u << (8 * c);
          out[x] = p;
        }
        break;
    }
  }
}

}  // namespace zel
