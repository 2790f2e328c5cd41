/*
 * Builds, in memory, a movie that TMotionMovie reads. AddFrame hashes each picture with its size
 * and type and reuses an earlier picture with the same hash, otherwise encodes and stores it;
 * AddRepeat reuses an earlier frame's picture. Finish lays out one 28-byte record per frame, with
 * picture data only in the first frame showing that picture and a relative reference from the
 * others. It then writes the tagged blocks with an empty sound block and an index entry every
 * IndexStep frames. Finish changes nothing and may be called at any point.
 */
#include "engine/anim/MovieWriter.h"

#include <algorithm>

#include "base/Sha256.h"
#include "engine/raster/ImageCodecs.h"
#include "engine/anim/MovieDecoder.h"

namespace zel {

namespace {

// Little-endian, the order ReadI32At reads back.
void PutI32(Bytes& b, int32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i)));
}

// The array type accepts only an 8-character literal; its terminating zero is not written.
void PutTag(Bytes& b, const char (&tag)[9]) {
  for (int i = 0; i < 8; ++i) b.push_back(static_cast<uint8_t>(tag[i]));
}

// Width, height and type are hashed with the pixels, so the same pixels in another type or size
// count as another picture.
std::string PictureHash(const TBitmap& picture, int32_t type) {
  TSha256 sha;
  const int32_t size[3] = {picture.Width(), picture.Height(), type};
  sha.Update(size, sizeof size);
  sha.Update(picture.Pixels(),
             static_cast<size_t>(picture.Width()) * static_cast<size_t>(picture.Height()) * 4);
  sha.Final();
  return sha.HexDigest();
}

}  // namespace

// Returns empty for an empty bitmap, an unknown type or a failed alpha encode; AddFrame rejects
// empty results.
Bytes TMotionMovieWriter::EncodePicture(const TBitmap& p, int32_t type, int32_t quality) {
  Bytes out;
  const int32_t w = p.Width(), h = p.Height();
  if (w <= 0 || h <= 0) return out;
  switch (type) {
    case kMovieJpeg:
      EncodeJpeg(p, quality, out);
      return out;
    case kMovieJpegGrey:
      EncodeGreyJpeg(p, 1, quality, out);
      return out;
    case kMovieJpegAlpha: {
      Bytes colour, alpha;
      if (!EncodeJpeg(p, quality, colour) || !EncodeGreyJpeg(p, 3, quality, alpha)) return out;
      // Each JPEG is preceded by its byte count, the layout Decode splits apart.
      PutI32(out, static_cast<int32_t>(colour.size()));
      out.insert(out.end(), colour.begin(), colour.end());
      PutI32(out, static_cast<int32_t>(alpha.size()));
      out.insert(out.end(), alpha.begin(), alpha.end());
      return out;
    }
    case kMovieRaw24:
    case kMovieRaw32:
    case kMovieRgb565:
    case kMovieArgb4444:
      break;
    default:
      return out;
  }
  // Raw types: width and height, then every pixel row without padding.
  PutI32(out, w);
  PutI32(out, h);
  for (int32_t y = 0; y < h; ++y) {
    const uint32_t* row = p.Row(y);
    for (int32_t x = 0; x < w; ++x) {
      const uint32_t c = row[x];
      const uint32_t b = c & 0xFF, g = (c >> 8) & 0xFF, r = (c >> 16) & 0xFF, a = c >> 24;
      switch (type) {
        case kMovieRaw24:
          out.insert(out.end(), {static_cast<uint8_t>(b), static_cast<uint8_t>(g),
                                 static_cast<uint8_t>(r)});
          break;
        case kMovieRaw32:
          PutI32(out, static_cast<int32_t>(c));
          break;
        case kMovieRgb565: {
          // Keeps each channel's top bits: red 0xFF becomes 31 and green 0xFF becomes 63.
          const uint32_t v = (r >> 3) << 11 | (g >> 2) << 5 | (b >> 3);
          out.insert(out.end(), {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)});
          break;
        }
        default: {
          // Top four bits of each channel, alpha in the high nibble and blue in the low one.
          const uint32_t v = (a >> 4) << 12 | (r >> 4) << 8 | (g >> 4) << 4 | (b >> 4);
          out.insert(out.end(), {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)});
          break;
        }
      }
    }
  }
  return out;
}

bool TMotionMovieWriter::AddFrame(const TBitmap& picture, int32_t type) {
  const std::string hash = PictureHash(picture, type);
  // Linear search by hash, so adding frames costs time growing with the number of distinct
  // pictures.
  for (size_t i = 0; i < pictures_.size(); ++i) {
    if (pictures_[i].hash == hash) {
      frames_.push_back({static_cast<int32_t>(i)});
      return true;
    }
  }
  Bytes data = EncodePicture(picture, type, Quality);
  if (data.empty()) return false;
  // FrameCount() is still the new frame's number here, so this frame's record will hold the data.
  pictures_.push_back({FrameCount(), type, hash, std::move(data)});
  frames_.push_back({static_cast<int32_t>(pictures_.size() - 1)});
  return true;
}

bool TMotionMovieWriter::AddRepeat(int32_t earlierFrame) {
  if (earlierFrame < 0 || earlierFrame >= FrameCount()) return false;
  // Copies the picture index, so a repeat of a repeat points at the original picture.
  frames_.push_back(frames_[static_cast<size_t>(earlierFrame)]);
  return true;
}

Bytes TMotionMovieWriter::Finish() const {
  // Record offsets first: a record holds data only when it is its picture's first frame.
  std::vector<int32_t> offsets(frames_.size() + 1, 0);
  for (size_t f = 0; f < frames_.size(); ++f) {
    const TPicture& pic = pictures_[static_cast<size_t>(frames_[f].picture)];
    const bool holds = pic.firstFrame == static_cast<int32_t>(f);
    offsets[f + 1] = offsets[f] + kMovieRecordHeader +
                     (holds ? static_cast<int32_t>(pic.data.size()) : 0);
  }
  Bytes frameData;
  for (size_t f = 0; f < frames_.size(); ++f) {
    const TPicture& pic = pictures_[static_cast<size_t>(frames_[f].picture)];
    const bool holds = pic.firstFrame == static_cast<int32_t>(f);
    const bool last = f + 1 == frames_.size();
    // Relative links: next is 0 on the last record, previous is 0 on the first and negative
    // otherwise.
    PutI32(frameData, last ? 0 : offsets[f + 1] - offsets[f]);
    PutI32(frameData, f == 0 ? 0 : offsets[f - 1] - offsets[f]);
    PutI32(frameData, pic.firstFrame);
    PutI32(frameData, 0);
    // Points back to the record holding the data: frame 1 above gets 0 - 128 = -128.
    PutI32(frameData, holds ? 0 : offsets[static_cast<size_t>(pic.firstFrame)] - offsets[f]);
    PutI32(frameData, holds ? static_cast<int32_t>(pic.data.size()) : 0);
    PutI32(frameData, pic.type);
    if (holds) frameData.insert(frameData.end(), pic.data.begin(), pic.data.end());
  }
  Bytes out;
  PutTag(out, "ZMOVIE01");
  PutI32(out, 0);
  PutTag(out, "ZMSOUND0");
  // Sound size 0, so the sound block carries no bytes.
  PutI32(out, 0);
  PutI32(out, 0);
  PutI32(out, 0);
  PutTag(out, "ZMFRAMES");
  PutI32(out, 0);
  PutI32(out, Duration);
  PutI32(out, FrameCount());
  PutI32(out, 0);
  PutI32(out, 0);
  PutI32(out, static_cast<int32_t>(frameData.size()));
  out.insert(out.end(), frameData.begin(), frameData.end());
  PutTag(out, "ZMINDEX0");
  PutI32(out, 0);
  const int32_t step = std::max(1, IndexStep);
  // Rounded up: 10 frames at step 8 give entries for frames 0 and 8. No frames give 0 entries,
  // which the reader treats as no index.
  const int32_t entries = (FrameCount() + step - 1) / step;
  PutI32(out, entries);
  for (int32_t i = 0; i < entries; ++i) {
    PutI32(out, i * step);
    PutI32(out, offsets[static_cast<size_t>(i * step)]);
  }
  return out;
}

}  // namespace zel
