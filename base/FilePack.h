#pragma once

// The pack file format and reader (`TFilePack`, `THashFilePack`), with the writing
// operations (`CreateRange` for writing, `AddPackEntry`, `NameList`,
// `WritePackTrailer`) so that engine, installer and tools share one class.

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "base/Constants.h"
#include "base/HashTable.h"
#include "base/Stream.h"
#include "base/StringList.h"

namespace zel {

// ---- Globals of the game file layer (engine/shell/GameFiles.h), kept here because the pack
// reader reads them.
// While CrcCheckFlag is 1 the reader verifies entry checksums (initially 1).
extern uint8_t CrcCheckFlag;
// Told the name of a damaged entry (set by the main window). The pack reader does
// not call it by itself: the game file layer installs a pack callback that forwards to it
// (`NotifyDamagedEntry`).
extern std::function<void(const std::string&)> DamagedEntryHandler;

using TDamagedEntryEvent = std::function<void(const std::string&)>;
using TDamagedEntryCallback = void (*)(const std::string&);

// Raised by the writing operations when the file system fails (such errors go to the
// caller). Reading never raises.
class EPackError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The 28-byte entry record.
struct TPackEntryRecord {
  uint64_t offset = 0;      // of the stored bytes, relative to the pack start S
  uint32_t storedSize = 0;
  uint32_t plainSize = 0;   // informative
  uint32_t compressed = 0;  // stored bytes are a byte-pair stream
  uint32_t enciphered = 0;  // stored bytes are enciphered under the pack key
  uint32_t checksum = 0;    // BlockChecksum of the stored bytes
};

inline constexpr size_t kPackRecordSize = 28;
inline constexpr size_t kPackTailSize = 28;
inline constexpr size_t kPackTrailerSize = 1088;
inline constexpr size_t kPackKeyBlockSize = 256;
inline constexpr int32_t kPackMaxEntries = 65535;  // the name index holds no more

// When a version 2 or 3 pack's own name index is read: at open, or at the first lookup by name
// through the pack itself (a pack mounted with a valid side index may never need it).
enum class TNameIndexLoad { AtOpen, OnFirstLookup };

class TFilePack {
 public:
  // `TFilePack.Create`: reads the file when it exists, else starts a new empty pack for writing.
  TFilePack(const std::filesystem::path& fileName, bool keepOpen,
            TNameIndexLoad indexLoad = TNameIndexLoad::AtOpen);
  // `TFilePack.CreateRange`: write or read mode with a byte range. For reading [start, end) is the
  // pack inside its file (the whole file when start == end). For writing, start is where the pack
  // begins (non-zero: an existing host file is opened, else the file is created anew) and
  // writeVersion selects the version written (1, 2, anything else 3).
  TFilePack(const std::filesystem::path& fileName, bool keepOpen, bool write, uint64_t start,
            uint64_t end, int writeVersion = kPackVersionSetting);
  // A pack read from a stream the pack takes over (memory images in tests, fuzzing, benchmarks).
  explicit TFilePack(std::unique_ptr<TStream> stream, uint64_t start = 0, uint64_t end = 0);
  ~TFilePack();
  TFilePack(const TFilePack&) = delete;
  TFilePack& operator=(const TFilePack&) = delete;

  bool OpenRead(const std::filesystem::path& fileName, uint64_t start, uint64_t end);
  // Raises EPackError when the file cannot be opened or created.
  bool OpenWrite(const std::filesystem::path& fileName, uint64_t start, uint64_t end);

  // Fresh key block from a generator of its own (never the engine's shared one).
  void MakeRandomKey();
  void ClearKey();
  void ScrambleData(void* buffer, size_t length, bool decipher) const;
  static std::unique_ptr<TMemoryStream> ConvertData(std::unique_ptr<TMemoryStream>& stream,
                                                    bool decode);

  int32_t IndexOf(std::string_view name);
  bool Contains(std::string_view name) { return IndexOf(name) != -1; }
  // The entry's plain bytes at position 0, or none (bad index, short read, damaged entry,
  // corrupt byte-pair stream).
  std::unique_ptr<TMemoryStream> ReadEntry(int32_t index);
  std::unique_ptr<TMemoryStream> ReadEntryByName(std::string_view name);

  // ---- Writing.
  // Appends one entry (the stream is read from its start to its end and left as it is) and gives
  // its index; -1 (nothing written) when the pack is not open for writing or is closed, when it
  // already holds 65,535 entries (the name index could not hold another), when the name is empty
  // or longer than 65,535 bytes, or when the stored bytes would exceed 4 GiB. File-system
  // failures raise EPackError.
  int32_t AddPackEntry(std::string_view name, TStream& stream, bool compress, bool encipher);
  TStringList NameList() const;
  // Writes the entry table, the name index (versions 2 and 3) and the trailer. False when the
  // file is not open for writing or the trailer was already written.
  bool WritePackTrailer();
  // Writes a side index (".hash", 512 buckets) mapping every stored name to its entry index.
  bool SaveSideIndex(const std::filesystem::path& path, int hashVersion = kHashFileVersionSetting) const;

  // ---- State.
  bool Error() const { return error_; }
  int32_t Count() const { return count_; }
  int32_t VersionCode() const { return versionCode_; }
  int32_t PackKey() const { return packKey_; }
  const std::array<uint8_t, kPackKeyBlockSize>& KeyBlock() const { return keyBlock_; }
  const TPackEntryRecord& Record(int32_t i) const { return records_[static_cast<size_t>(i)]; }
  const std::string& EntryName(int32_t i) const { return names_[static_cast<size_t>(i)]; }
  uint64_t Start() const { return start_; }
  uint64_t End() const { return end_; }
  uint64_t TableOffset() const { return dataEnd_; }
  bool Writing() const { return writing_; }
  THashTable* NameIndex() {
    LoadDeferredNameIndex();
    return nameIndex_.get();
  }

  TDamagedEntryEvent OnDamagedEntry;                      // damaged-entry event
  TDamagedEntryCallback DamagedEntryCallback = nullptr;   // damaged-entry callback

 private:
  bool Fail();
  bool EnsureOpen();
  void CloseUnlessKept();
  bool ReadTrailerV1(const uint8_t* tail);
  bool ReadTrailerV2V3(int version);
  bool ReadEntryTable(uint64_t tableEnd, uint8_t nameKey);
  bool LoadNameIndex(uint64_t indexStart, uint32_t indexSize);
  void LoadDeferredNameIndex();
  int32_t NameKeyForVersion() const;

  std::unique_ptr<THashTable> nameIndex_;
  TNameIndexLoad indexLoad_ = TNameIndexLoad::AtOpen;
  bool indexDeferred_ = false;  // the name index is still to be read (at indexStart_)
  uint64_t indexStart_ = 0;
  uint32_t indexSize_ = 0;
  std::unique_ptr<TStream> file_;
  std::vector<TPackEntryRecord> records_;
  std::vector<std::string> names_;
  int32_t count_ = 0;
  uint64_t dataEnd_ = 0;
  bool keepOpen_ = false;
  std::filesystem::path fileName_;
  bool fromStream_ = false;  // the file stream was handed in; it is never closed or reopened
  uint64_t start_ = 0;
  uint64_t end_ = 0;
  bool writing_ = false;
  bool trailerWritten_ = false;
  bool error_ = false;
  int32_t packKey_ = 0;
  std::array<uint8_t, kPackKeyBlockSize> keyBlock_{};
  int32_t versionCode_ = 0;
  int writeVersion_ = kPackVersionSetting;
};

// A pack with its optional side index (the same name with the extension ".hash").
class THashFilePack {
 public:
  THashFilePack(const std::filesystem::path& fileName, bool keepOpen, bool recreate);

  bool Contains(std::string_view name);
  std::unique_ptr<TMemoryStream> OpenEntry(std::string_view name);

  bool Error() const { return error_; }
  TFilePack* Pack() { return pack_.get(); }
  THashTable* SideIndex() { return sideIndex_.get(); }
  const std::filesystem::path& SideIndexFileName() const { return sideIndexFileName_; }
  const std::filesystem::path& PackFileName() const { return packFileName_; }

 private:
  int32_t SideIndexOf(std::string_view name);

  bool error_ = false;
  std::unique_ptr<THashTable> sideIndex_;
  std::unique_ptr<TFilePack> pack_;
  std::filesystem::path sideIndexFileName_;
  std::filesystem::path packFileName_;
};

}  // namespace zel
