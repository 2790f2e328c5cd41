#pragma once

// The save file container (".svd"): a 1024-byte header with titles, save time and the newest
// backlog text, an optional 16-bit thumbnail and the payload, compressed and scrambled on
// request, the whole wrapped in a checked block.

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "base/Stream.h"

namespace zel {

class TBitmap;

inline constexpr size_t kSaveHeaderSize = 1024;
inline constexpr char kSaveMagic[] = "ZELSAVE110";

// The calendar fields of a save time; all zero for no time.
struct TSaveTime {
  int32_t Year = 0, Month = 0, Day = 0, Hour = 0, Minute = 0, Second = 0;
};
// Days since 1899-12-30 (the fraction the time of day) to calendar fields; a value that is not
// finite or lies outside the years 1-9999 gives all zero.
TSaveTime DecodeSaveTime(double days);
// The local time now as days since 1899-12-30.
double SaveTimeNow();

// A BMP file of 16 bits per pixel in 5-5-5 form (bottom-up, rows padded to 4 bytes).
Bytes EncodeBmp555(const TBitmap& bitmap);

class TZelSaveData {
 public:
  // The engine writes thumbnails of at most this a side; a larger one is refused.
  static constexpr int32_t kMaxThumbnailSide = 1024;
  // The most state one save holds (as much as its compressed form may); a larger payload, or a
  // file too large to hold no more, is refused.
  static constexpr size_t kMaxPayloadBytes = size_t{64} << 20;

  explicit TZelSaveData(int32_t key);
  ~TZelSaveData();
  TZelSaveData(const TZelSaveData&) = delete;
  TZelSaveData& operator=(const TZelSaveData&) = delete;

  void Clear();
  void FillSaveHeader(std::string_view title0, std::string_view title1, std::string_view title2,
                      std::string_view title3, std::string_view text);
  void SetThumbnail(const TBitmap* bitmap);
  void SetPayload(TStream* stream);
  // Replaces title i (0-3) of the header, cut to 127 bytes at a whole character.
  void SetTitle(int index, std::string_view title);
  // Replaces the save time the header was filled with (days since 1899-12-30).
  void SetSaveTime(double days);

  bool WriteSaveFile(TStream& stream, bool scramble, bool compress);
  // Written by atomic replacement: a failed write keeps the old file whole.
  bool SaveToFile(const std::filesystem::path& path, bool scramble, bool compress);
  // False for a damaged or foreign file, and for one past the limits above.
  bool ReadSaveStream(TStream& stream, bool withPayload, bool withThumbnail);
  bool LoadFromFile(const std::filesystem::path& path, bool withThumbnail, bool withPayload);
  // Reads the header alone, as the save lists show it: the envelope, the magic, the key's check
  // block and the two lengths are checked against the file's size, but the checksum, which
  // covers the whole file, is left to the load that reads the payload.
  bool LoadHeaderFromFile(const std::filesystem::path& path);
  // The same from a file open for reading (left open; -1 for none, which reads no header): a
  // list of many saves opens each relative to its folder.
  bool LoadHeaderFromOpenFile(int fd);

  std::string Title(int index) const;
  std::string Text() const;
  double SaveTime() const;
  bool Scrambled() const { return header_[16] == 1; }
  bool Compressed() const { return header_[17] == 1; }
  const TBitmap* Thumbnail() const { return thumbnail_.get(); }
  // The thumbnail's BMP bytes as stored in the file (empty when none was read).
  const Bytes& ThumbnailFile() const { return thumbnailFile_; }
  TMemoryStream* Payload() const { return payload_.get(); }
  const std::array<uint8_t, kSaveHeaderSize>& Header() const { return header_; }

 private:
  int32_t key_;
  std::array<uint8_t, kSaveHeaderSize> header_{};
  std::unique_ptr<TBitmap> thumbnail_;
  Bytes thumbnailFile_;
  std::unique_ptr<TMemoryStream> payload_;
};

}  // namespace zel
