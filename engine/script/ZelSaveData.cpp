/*
 * Builds and reads save files. A save body is a fixed header followed by two length-prefixed
 * parts. The header holds the magic, the scramble and compress flags, an 8-byte time, four titles
 * and a text in 128-byte fields, and a 32-byte identity scrambled with the object's key. The parts
 * are a 16-bit BMP thumbnail and a payload that is compressed, then scrambled, when asked.
 * WriteSaveFile wraps the body with WriteCheckedBlock, and ReadSaveStream unwraps it, checks the
 * header and undoes the steps in reverse. LoadHeaderFromOpenFile reads only the header and the
 * length fields straight from a file.
 */
#include "engine/script/ZelSaveData.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <ctime>

#include "base/Codecs.h"
#include "base/Constants.h"
#include "base/TextRoutines.h"
#include "engine/raster/ARGB8888Lib.h"
#include "engine/raster/ImageCodecs.h"

namespace zel {

namespace {

// Header layout: magic at 0, flag bytes at 16 and 17, the time at 18, four title fields from 26,
// the text field at 538, and the 32-byte identity at 666.
constexpr size_t kTitleOffset = 26;
constexpr size_t kTextOffset = 538;
constexpr size_t kCheckOffset = 666;
constexpr size_t kFieldWidth = 128;
// A thumbnail of the largest size (16 bits a pixel) with its headers, and what else a file holds.
static_assert(TZelSaveData::kMaxPayloadBytes == kBpeMaxOutput);
// A file larger than this is refused before it is read: the payload limit plus 4 MiB for the
// header, thumbnail and envelope.
constexpr size_t kMaxSaveFileBytes = TZelSaveData::kMaxPayloadBytes + (size_t{4} << 20);

// The picture size a BMP file declares (false when it has no readable header).
bool BmpSize(const Bytes& bmp, int64_t& width, int64_t& height) {
  auto le = [&](size_t at, int bytes) {
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) v |= static_cast<uint32_t>(bmp[at + i]) << (8 * i);
    return v;
  };
  // 26 bytes reach the 16-bit height of the small header form; a shorter file has no readable
  // size.
  if (bmp.size() < 26) return false;
  // A header size under 40 is the small form, with 16-bit width and height at 18 and 20. Otherwise
  // they are signed 32-bit values at 18 and 22, and a negative height (top-down rows) is made
  // positive.
  if (le(14, 4) < 40) {
    width = le(18, 2);
    height = le(20, 2);
    return true;
  }
  width = static_cast<int32_t>(le(18, 4));
  height = static_cast<int32_t>(le(22, 4));
  if (height < 0) height = -height;
  return true;
}

// Days from 1970-01-01 of a proleptic Gregorian date.
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
  // Years are counted from March so the leap day ends the year. For example, 1970-01-01 gives 0
  // and 1899-12-30 gives -25569.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void CivilFromDays(int64_t z, int32_t& y, int32_t& m, int32_t& d) {
  // The inverse of DaysFromCivil: 0 gives 1970-01-01, and -25569 gives 1899-12-30.
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  d = static_cast<int32_t>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int32_t>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int32_t>(yoe + era * 400 + (m <= 2));
}

// 1899-12-30 counted from 1970-01-01.
const int64_t kEpochShift = DaysFromCivil(1899, 12, 30);

// The text cut to at most max bytes, never inside a double-byte character.
std::string CutWhole(std::string_view text, size_t max) {
  // Stops before a character that would pass max. With max 127 and a double-byte character at
  // bytes 126-127, 126 bytes are kept.
  size_t end = 0;
  while (end < text.size()) {
    const size_t n = CharLengthAt(text, end);
    if (end + n > max) break;
    end += n;
  }
  return std::string(text.substr(0, end));
}

void PutField(uint8_t* field, std::string_view text) {
  const std::string cut = CutWhole(text, kFieldWidth - 1);
  // Zeroing the whole field first keeps the bytes of a longer earlier text out of the file.
  std::memset(field, 0, kFieldWidth);
  field[0] = static_cast<uint8_t>(cut.size());
  std::memcpy(field + 1, cut.data(), cut.size());
}

std::string GetField(const uint8_t* field) {
  const size_t n = std::min<size_t>(field[0], kFieldWidth - 1);
  return std::string(reinterpret_cast<const char*>(field + 1), n);
}

void PutU32(Bytes& out, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

TSaveTime DecodeSaveTime(double days) {
  TSaveTime t;
  // Years 1..9999 span these day counts.
  if (!std::isfinite(days) || days < -693593.0 || days >= 2958466.0) return t;
  // floor makes the fraction count forward from the earlier day, so -0.25 is 1899-12-29 18:00:00.
  const double whole = std::floor(days);
  int64_t seconds = std::llround((days - whole) * 86400.0);
  int64_t day = static_cast<int64_t>(whole);
  // Rounding can reach a full day: 0.9999999 rounds to 86400 seconds and becomes 1899-12-31
  // 00:00:00.
  if (seconds >= 86400) {
    seconds -= 86400;
    ++day;
  }
  CivilFromDays(day + kEpochShift, t.Year, t.Month, t.Day);
  if (t.Year < 1 || t.Year > 9999) return TSaveTime{};
  t.Hour = static_cast<int32_t>(seconds / 3600);
  t.Minute = static_cast<int32_t>(seconds / 60 % 60);
  t.Second = static_cast<int32_t>(seconds % 60);
  return t;
}

double SaveTimeNow() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // Days since 1899-12-30 in local time, plus the fraction of the day: noon on 1970-01-01 gives
  // 25569.5.
  const int64_t day =
      DaysFromCivil(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday) - kEpochShift;
  return double(day) + (local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec) / 86400.0;
}

Bytes EncodeBmp555(const TBitmap& bitmap) {
  const int32_t w = bitmap.Width(), h = bitmap.Height();
  // Rows are padded to 4 bytes: a width of 3 pixels takes 6 bytes, padded to 8.
  const size_t stride = (static_cast<size_t>(w) * 2 + 3) & ~size_t(3);
  const size_t image = stride * static_cast<size_t>(h);
  Bytes out(54 + image, 0);
  out[0] = 'B';
  out[1] = 'M';
  PutU32(out, 2, static_cast<uint32_t>(out.size()));
  PutU32(out, 10, 54);
  PutU32(out, 14, 40);
  PutU32(out, 18, static_cast<uint32_t>(w));
  PutU32(out, 22, static_cast<uint32_t>(h));
  out[26] = 1;   // planes
  out[28] = 16;  // bits per pixel; no compression: 5-5-5
  PutU32(out, 34, static_cast<uint32_t>(image));
  // BMP rows run bottom-up, so output row 0 takes the bitmap's last row.
  for (int32_t y = 0; y < h; ++y) {
    const uint32_t* row = bitmap.Row(h - 1 - y);
    uint8_t* dst = out.data() + 54 + stride * static_cast<size_t>(y);
    for (int32_t x = 0; x < w; ++x) {
      const uint32_t c = row[x];
      // Bits 19-23, 11-15 and 3-7 of the pixel, the high five bits of each of its three low bytes,
      // go to bits 10-14, 5-9 and 0-4. The top byte is dropped.
      const uint16_t v = static_cast<uint16_t>(((c >> 19) & 0x1F) << 10 | ((c >> 11) & 0x1F) << 5 |
                                               ((c >> 3) & 0x1F));
      dst[2 * x] = static_cast<uint8_t>(v);
      dst[2 * x + 1] = static_cast<uint8_t>(v >> 8);
    }
  }
  return out;
}

TZelSaveData::TZelSaveData(int32_t key) : key_(key) {}
TZelSaveData::~TZelSaveData() = default;

void TZelSaveData::Clear() {
  header_.fill(0);
  thumbnail_.reset();
  thumbnailFile_.clear();
  payload_.reset();
}

void TZelSaveData::FillSaveHeader(std::string_view title0, std::string_view title1,
                                  std::string_view title2, std::string_view title3,
                                  std::string_view text) {
  header_.fill(0);
  std::memcpy(header_.data(), kSaveMagic, sizeof(kSaveMagic) - 1);
  const double now = SaveTimeNow();
  // The time is stored as the raw 8 bytes of a double in host byte order.
  std::memcpy(header_.data() + 18, &now, 8);
  const std::string_view titles[4] = {title0, title1, title2, title3};
  for (int i = 0; i < 4; ++i) SetTitle(i, titles[i]);
  PutField(header_.data() + kTextOffset, MbcsCopy(text, 1, 30));
}

void TZelSaveData::SetTitle(int index, std::string_view title) {
  if (index < 0 || index > 3) return;
  PutField(header_.data() + kTitleOffset + kFieldWidth * static_cast<size_t>(index), title);
}

void TZelSaveData::SetSaveTime(double days) { std::memcpy(header_.data() + 18, &days, 8); }

void TZelSaveData::SetThumbnail(const TBitmap* bitmap) {
  thumbnail_.reset();
  // A null or empty bitmap leaves no thumbnail; otherwise the bitmap is copied.
  if (bitmap && bitmap->Width() > 0 && bitmap->Height() > 0)
    thumbnail_ = std::make_unique<TBitmap>(*bitmap);
}

void TZelSaveData::SetPayload(TStream* stream) {
  payload_.reset();
  if (!stream) return;
  payload_ = std::make_unique<TMemoryStream>();
  // The whole stream is copied from its start, whatever its position, and that position is put
  // back afterwards.
  const uint64_t at = stream->Position();
  stream->Seek(0);
  payload_->CopyFrom(*stream, 0);
  stream->Seek(at);
  payload_->Seek(0);
}

std::string TZelSaveData::Title(int index) const {
  if (index < 0 || index > 3) return {};
  return GetField(header_.data() + kTitleOffset + kFieldWidth * static_cast<size_t>(index));
}

std::string TZelSaveData::Text() const { return GetField(header_.data() + kTextOffset); }

double TZelSaveData::SaveTime() const {
  double t = 0;
  std::memcpy(&t, header_.data() + 18, 8);
  return t;
}

bool TZelSaveData::WriteSaveFile(TStream& stream, bool scramble, bool compress) {
  if (!payload_) return false;
  // The flags are stored in the header so a reader knows which steps to undo.
  header_[16] = scramble ? 1 : 0;
  header_[17] = compress ? 1 : 0;
  // The identity is scrambled with key_, so only an object holding the same key passes
  // CheckHeader.
  std::memcpy(header_.data() + kCheckOffset, kSaveIdentity, 32);
  ScrambleBlocks(header_.data() + kCheckOffset, 32, false, static_cast<uint32_t>(key_));
  TMemoryStream body;
  body.WriteBytes(header_.data(), header_.size());
  if (thumbnail_) {
    const Bytes bmp = EncodeBmp555(*thumbnail_);
    body.WriteU32(static_cast<uint32_t>(bmp.size()));
    body.WriteBytes(bmp.data(), bmp.size());
  } else {
    // A zero length marks a file without a thumbnail.
    body.WriteU32(0);
  }
  auto data = std::make_unique<TMemoryStream>();
  // Work is done on a copy, so payload_ stays plain and is rewound for later use.
  payload_->Seek(0);
  data->CopyFrom(*payload_, 0);
  payload_->Seek(0);
  // Compression comes first and scrambling second; ReadSaveStream undoes them in reverse order.
  if (compress) {
    auto packed = BpeConvert(data, false);
    if (!packed) return false;
    data = std::move(packed);
  }
  if (scramble) ScrambleBlocks(data->Memory(), data->Size(), false, static_cast<uint32_t>(key_));
  // The length field is 32-bit, so a larger payload is refused.
  if (data->Size() > UINT32_MAX) return false;
  body.WriteU32(static_cast<uint32_t>(data->Size()));
  body.WriteBytes(data->Memory(), data->Size());
  body.Seek(0);
  return WriteCheckedBlock(&body, &stream);
}

bool TZelSaveData::SaveToFile(const std::filesystem::path& path, bool scramble, bool compress) {
  if (path.empty()) return false;
  TMemoryStream out;
  if (!WriteSaveFile(out, scramble, compress)) return false;
  // The whole file is built in memory first and handed to WriteFileAtomic in one piece.
  return WriteFileAtomic(path, out.Memory(), out.Size());
}

namespace {

// The header, its checks and the thumbnail's length, shared by both readers.
bool CheckHeader(const std::array<uint8_t, kSaveHeaderSize>& header, int32_t key) {
  const char* magic = reinterpret_cast<const char*>(header.data());
  // The magic is read up to 16 bytes or up to its first zero byte.
  if (std::string(magic, strnlen(magic, 16)) != kSaveMagic) return false;
  uint8_t check[32];
  std::memcpy(check, header.data() + kCheckOffset, 32);
  // Unscrambling with a different key gives other bytes, so the compare fails.
  ScrambleBlocks(check, 32, true, static_cast<uint32_t>(key));
  return std::memcmp(check, kSaveIdentity, 32) == 0;
}

uint32_t GetU32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

bool ReadAt(int fd, uint8_t* out, size_t size, off_t at) {
  while (size > 0) {
    const ssize_t n = ::pread(fd, out, size, at);
    // 0 means end of file; after a short read the loop continues at the new offset.
    if (n <= 0) return false;
    out += n, size -= static_cast<size_t>(n), at += n;
  }
  return true;
}

}  // namespace

bool TZelSaveData::LoadHeaderFromFile(const std::filesystem::path& path) {
  // Without O_NONBLOCK a pipe standing under a save's name would hold the open forever.
  const int fd =
      path.empty() ? -1 : ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  const bool ok = LoadHeaderFromOpenFile(fd);
  if (fd >= 0) ::close(fd);
  return ok;
}

bool TZelSaveData::LoadHeaderFromOpenFile(int fd) {
  thumbnail_.reset();
  thumbnailFile_.clear();
  payload_.reset();
  struct stat st {};
  // Envelope (magic, checksum, length), header, thumbnail length.
  uint8_t head[12 + kSaveHeaderSize + 4];
  // Only regular files are read, and the envelope, header and thumbnail length must all be
  // present.
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ReadAt(fd, head, sizeof head, 0);
  uint64_t body = 0, thumb = 0;
  if (ok) {
    body = GetU32(head + 8);
    thumb = GetU32(head + 12 + kSaveHeaderSize);
    // st_size is at least the bytes just read, so subtracting 12 cannot wrap. The body must hold
    // the header and two 4-byte lengths, the thumbnail must fit in what remains, and the payload
    // length read next must fit after the thumbnail.
    ok = GetU32(head) == kCheckedBlockMagic && body <= static_cast<uint64_t>(st.st_size) - 12 &&
         body >= kSaveHeaderSize + 8 && thumb <= body - kSaveHeaderSize - 8;
  }
  uint8_t payloadSize[4];
  ok = ok && ReadAt(fd, payloadSize, 4, static_cast<off_t>(12 + kSaveHeaderSize + 4 + thumb)) &&
       GetU32(payloadSize) <= body - kSaveHeaderSize - 8 - thumb;
  if (!ok) return false;
  // Only the header is kept; the thumbnail and payload bytes are not read here.
  std::memcpy(header_.data(), head + 12, kSaveHeaderSize);
  return CheckHeader(header_, key_);
}

bool TZelSaveData::ReadSaveStream(TStream& stream, bool withPayload, bool withThumbnail) {
  thumbnail_.reset();
  thumbnailFile_.clear();
  payload_.reset();
  std::unique_ptr<TMemoryStream> body = ReadCheckedBlock(&stream);
  if (!body) return false;
  body->Seek(0);
  if (!body->ReadExact(header_.data(), header_.size())) return false;
  // The identity check comes before any thumbnail or payload byte is used.
  if (!CheckHeader(header_, key_)) return false;
  uint32_t thumbSize = 0;
  if (!body->ReadU32(thumbSize) || thumbSize > body->Remaining()) return false;
  if (withThumbnail && thumbSize > 0) {
    Bytes bmp;
    if (!body->ReadBytes(bmp, thumbSize)) return false;
    int64_t width = 0, height = 0;
    // The declared size is checked before DecodeBmp is called, so an oversized picture is refused
    // without decoding it.
    if (!BmpSize(bmp, width, height) || width > kMaxThumbnailSide || height > kMaxThumbnailSide)
      return false;
    try {
      // An exception from DecodeBmp counts as failure, like a null result.
      thumbnail_ = DecodeBmp(bmp.data(), bmp.size(), 255);
    } catch (const std::exception&) {
      return false;
    }
    if (!thumbnail_) return false;
    // The BMP bytes are kept as read, beside the decoded bitmap.
    thumbnailFile_ = std::move(bmp);
  } else {
    // A thumbnail that is not wanted is stepped over by its length, already checked against
    // Remaining.
    body->Seek(body->Position() + thumbSize);
  }
  uint32_t payloadSize = 0;
  if (!body->ReadU32(payloadSize) || payloadSize > body->Remaining()) return false;
  // Decompressed it is held to the limit too (the byte-pair decoder's own).
  if (!Compressed() && payloadSize > kMaxPayloadBytes) return false;
  // A header-only read still checks both lengths before returning.
  if (!withPayload) return true;
  auto data = std::make_unique<TMemoryStream>();
  data->CopyFrom(*body, payloadSize);
  // Unscrambled before decompression, the reverse of WriteSaveFile.
  if (Scrambled()) ScrambleBlocks(data->Memory(), data->Size(), true, static_cast<uint32_t>(key_));
  if (Compressed()) {
    data->Seek(0);
    auto plain = BpeConvert(data, true);
    if (!plain) return false;
    data = std::move(plain);
  }
  data->Seek(0);
  payload_ = std::move(data);
  return true;
}

bool TZelSaveData::LoadFromFile(const std::filesystem::path& path, bool withThumbnail,
                                bool withPayload) {
  std::error_code ec;
  // The type and size checks come before the whole file is read into memory.
  if (path.empty() || !std::filesystem::is_regular_file(path, ec)) return false;
  const uintmax_t size = std::filesystem::file_size(path, ec);
  if (ec || size > kMaxSaveFileBytes) return false;
  Bytes bytes;
  if (!ReadWholeFile(path, bytes)) return false;
  TMemoryStream stream(bytes);
  return ReadSaveStream(stream, withPayload, withThumbnail);
}

}  // namespace zel
