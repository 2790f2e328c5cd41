/*
 * Reads and writes pack files: entry bytes from the pack start, then a table of scrambled names
 * with 28-byte records, then either a 28-byte tail (version 1) or a name index and a 1088-byte
 * trailer (versions 2 and 3), all ending at the end of the range [start, end) of a file. Opening
 * reads the tail or trailer from the range's end, checks counts and offsets, and loads the table;
 * any failure goes through Fail, which empties the pack and sets the error flag. Writing appends
 * entry bytes at dataEnd_ and keeps names and records in memory until WritePackTrailer emits the
 * table, index and trailer, after which no entry is accepted. THashFilePack pairs a pack with a
 * 512-bucket side index and checks each side-index hit against the entry's stored name.
 */
#include "base/FilePack.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <random>
#include <system_error>

#include "base/Codecs.h"
#include "base/Edition.h"
#include "base/Fatal.h"
#include "base/TextRoutines.h"

namespace zel {

// Read by ReadEntry on every call: zero turns off checksum verification for every pack at once.
uint8_t CrcCheckFlag = 1;
std::function<void(const std::string&)> DamagedEntryHandler;

namespace {

// Little-endian loads and stores of the on-disk fields, one byte at a time, so the layout depends
// neither on the host's byte order nor on alignment; LoadU64 joins two 32-bit halves, low half
// first.
inline uint32_t LoadU16(const uint8_t* p) { return uint32_t(p[0]) | (uint32_t(p[1]) << 8); }
inline uint32_t LoadU32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline uint64_t LoadU64(const uint8_t* p) { return uint64_t(LoadU32(p)) | (uint64_t(LoadU32(p + 4)) << 32); }
inline void StoreU32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
inline void StoreU64(uint8_t* p, uint64_t v) {
  StoreU32(p, uint32_t(v));
  StoreU32(p + 4, uint32_t(v >> 32));
}

// Text of a fixed field up to its first zero byte.
std::string FieldText(const uint8_t* p, size_t max) {
  // strnlen stops at max, so a field filled to its end with no zero byte gives exactly max bytes.
  const char* c = reinterpret_cast<const char*>(p);
  return std::string(c, strnlen(c, max));
}

// The entry check limit: 16 MiB in the Japanese edition; the Chinese editions never check.
uint32_t EntryCheckLimit() { return IsChineseEdition() ? 0u : 0x1000000u; }

void WriteAll(TStream& file, const void* data, size_t size) {
  // A zero-size write is skipped; a short write raises EPackError, so callers need not compare
  // counts.
  if (size && file.Write(data, size) != size) throw EPackError("pack: write failed");
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Construction and opening

TFilePack::TFilePack(const std::filesystem::path& fileName, bool keepOpen, TNameIndexLoad indexLoad)
    : indexLoad_(indexLoad), keepOpen_(keepOpen), fileName_(fileName) {
  // A failed existence check (ec set) counts as absent, and the pack then starts for writing.
  std::error_code ec;
  if (std::filesystem::exists(fileName, ec)) OpenRead(fileName, 0, 0);
  else OpenWrite(fileName, 0, 0);
}

// The pack's own name index is always read at open here, since indexLoad_ keeps its default
// AtOpen.
TFilePack::TFilePack(const std::filesystem::path& fileName, bool keepOpen, bool write,
                     uint64_t start, uint64_t end, int writeVersion)
    : keepOpen_(keepOpen), fileName_(fileName), writeVersion_(writeVersion) {
  if (write) OpenWrite(fileName, start, end);
  else OpenRead(fileName, start, end);
}

// The stream is owned from the start and fromStream_ keeps Fail, EnsureOpen and CloseUnlessKept
// from dropping or reopening it; the path is empty because no file name is ever used.
TFilePack::TFilePack(std::unique_ptr<TStream> stream, uint64_t start, uint64_t end)
    : file_(std::move(stream)), keepOpen_(true), fromStream_(true) {
  OpenRead({}, start, end);
}

TFilePack::~TFilePack() = default;

// Leaves the pack with no entries and Count() zero, so later IndexOf and ReadEntry give -1 or
// nothing instead of touching stale records; it returns false so callers can write return Fail().
bool TFilePack::Fail() {
  error_ = true;
  records_.clear();
  names_.clear();
  count_ = 0;
  dataEnd_ = 0;
  nameIndex_.reset();
  indexDeferred_ = false;
  if (!fromStream_) file_.reset();
  return false;
}

// Reopens the file by name for reading after CloseUnlessKept dropped it; a handed-in stream cannot
// be reopened, so once gone it stays gone.
bool TFilePack::EnsureOpen() {
  if (file_) return true;
  if (fromStream_) return false;
  auto f = std::make_unique<TFileStream>();
  if (!f->Open(fileName_, TFileStream::Mode::Read)) return false;
  file_ = std::move(f);
  return true;
}

// A pack opened without keepOpen holds no file between reads: each ReadEntry reopens through
// EnsureOpen and closes again here. Writing packs and handed-in streams keep theirs.
void TFilePack::CloseUnlessKept() {
  if (!keepOpen_ && !fromStream_ && !writing_) file_.reset();
}

bool TFilePack::OpenRead(const std::filesystem::path& fileName, uint64_t start, uint64_t end) {
  // All state from an earlier open is reset first, so a reopen that fails never shows old entries.
  error_ = false;
  writing_ = false;
  records_.clear();
  names_.clear();
  count_ = 0;
  dataEnd_ = 0;
  nameIndex_.reset();
  indexDeferred_ = false;
  if (!fromStream_) {
    fileName_ = fileName;
    file_.reset();
  }
  if (!EnsureOpen()) return Fail();
  const uint64_t fileSize = file_->Size();
  // start == end means the whole file: (0, 0) on a 5000-byte file reads [0, 5000).
  if (end == start) {
    start = 0;
    end = fileSize;
  }
  start_ = start;
  end_ = end;
  // The range must lie inside the file and hold at least a 28-byte tail; end - start is only used
  // after start <= end is known, so the unsigned subtraction cannot wrap.
  if (start > end || end > fileSize || end - start < kPackTailSize) return Fail();

  uint8_t tail[kPackTailSize];
  file_->Seek(end - kPackTailSize);
  if (!file_->ReadExact(tail, sizeof tail)) return Fail();
  // The version is told by the first 16 bytes of the last 28. A version 2 or 3 trailer carries its
  // version text at offset 1060, which is exactly where those 28 bytes begin, since 1088 - 28 =
  // 1060.
  const std::string magic = NormalizeName(FieldText(tail, 16));
  bool ok;
  if (magic == "filepackver1.0") ok = ReadTrailerV1(tail);
  else if (magic == "filepackver2.0") ok = ReadTrailerV2V3(2);
  else if (magic == "filepackver3.0") ok = ReadTrailerV2V3(3);
  else ok = false;
  if (!ok) return Fail();
  CloseUnlessKept();
  return true;
}

// Version 1 has no key and no name index: names are unscrambled with the fixed kPackNameKey, and
// since nameIndex_ stays empty, lookups use the linear scan in IndexOf.
bool TFilePack::ReadTrailerV1(const uint8_t* tail) {
  ClearKey();
  const uint32_t count = LoadU32(tail + 16);
  dataEnd_ = LoadU64(tail + 20);
  versionCode_ = 10;
  // Offsets here are relative to start_: the table runs from dataEnd_ up to the tail.
  const uint64_t tableEnd = end_ - start_ - kPackTailSize;
  // Each entry takes at least 30 table bytes (a 2-byte name length and a 28-byte record), so a
  // count that could not fit is refused before the vectors are sized; a 300-byte table admits at
  // most 10 entries.
  if (count > static_cast<uint32_t>(kPackMaxEntries) || dataEnd_ > tableEnd ||
      count > (tableEnd - dataEnd_) / (2 + kPackRecordSize))
    return false;
  count_ = static_cast<int32_t>(count);
  return ReadEntryTable(tableEnd, kPackNameKey);
}

// Trailer layout: 32 scrambled marker bytes, the index size at 32, the 256-byte key block at 36
// (version 3 only), the version text at 1060, the entry count at 1076 and dataEnd_ at 1080.
bool TFilePack::ReadTrailerV2V3(int version) {
  const uint64_t packSize = end_ - start_;
  if (packSize < kPackTrailerSize) return false;
  uint8_t trailer[kPackTrailerSize];
  file_->Seek(end_ - kPackTrailerSize);
  if (!file_->ReadExact(trailer, sizeof trailer)) return false;
  if (version == 3) {
    std::memcpy(keyBlock_.data(), trailer + 36, kPackKeyBlockSize);
    // The working key is derived from the key block and masked to 28 bits; version 2 keeps a zero
    // key.
    packKey_ = static_cast<int32_t>(BlockChecksum(keyBlock_.data(), kPackKeyBlockSize) & 0x0FFFFFFFu);
    versionCode_ = 30;
  } else {
    ClearKey();
    versionCode_ = 20;
  }
  uint8_t check[32];
  std::memcpy(check, trailer, 32);
  // Deciphering a copy of the marker and comparing it with kPackMarker confirms both the format
  // and that the key block yields the key the pack was written with.
  ScrambleBlocks(check, 32, true, static_cast<uint32_t>(packKey_));
  if (FieldText(check, 32) != kPackMarker) return false;

  const uint32_t indexSize = LoadU32(trailer + 32);
  const uint32_t count = LoadU32(trailer + 1076);
  dataEnd_ = LoadU64(trailer + 1080);
  // The name index lies just before the trailer and the table just before the index; each bound is
  // checked before the subtraction that relies on it.
  if (indexSize > packSize - kPackTrailerSize) return false;
  const uint64_t indexStart = packSize - kPackTrailerSize - indexSize;
  if (count > static_cast<uint32_t>(kPackMaxEntries) || dataEnd_ > indexStart ||
      count > (indexStart - dataEnd_) / (2 + kPackRecordSize))
    return false;
  count_ = static_cast<int32_t>(count);

  // Deferring only records where the index lies; LoadDeferredNameIndex reads it at the first
  // IndexOf or NameIndex call.
  if (indexLoad_ == TNameIndexLoad::OnFirstLookup) {
    indexDeferred_ = true;
    indexStart_ = indexStart;
    indexSize_ = indexSize;
  } else if (!LoadNameIndex(indexStart, indexSize)) {
    // The pack opens with an empty index: every lookup by name through it fails, entries read
    // by number still do.
    nameIndex_ = std::make_unique<THashTable>(256);
  }
  // A version 3 name key is the low byte of packKey_, taken by the uint8_t cast: packKey_
  // 0x0ABCDE12 gives 0x12.
  return ReadEntryTable(indexStart, static_cast<uint8_t>(NameKeyForVersion()));
}

// The index bytes are read into memory whole and parsed by THashTable; the table must have 256
// buckets, since LoadFromStream refuses any other count.
bool TFilePack::LoadNameIndex(uint64_t indexStart, uint32_t indexSize) {
  auto index = std::make_unique<TMemoryStream>();
  index->SetSizeForOverwrite(indexSize);
  file_->Seek(start_ + indexStart);
  if (indexSize && !file_->ReadExact(index->Memory(), indexSize)) return false;
  nameIndex_ = std::make_unique<THashTable>(256);
  return nameIndex_->LoadFromStream(index.get());
}

// Runs at most once per open: indexDeferred_ is cleared before the read, so a failure is not
// retried. It may reopen the file, and it closes it again for a pack not kept open.
void TFilePack::LoadDeferredNameIndex() {
  if (!indexDeferred_) return;
  indexDeferred_ = false;
  // Read late, a name index that does not load leaves the pack with an empty one: every lookup
  // through the pack's own index then fails.
  if (!EnsureOpen() || !LoadNameIndex(indexStart_, indexSize_))
    nameIndex_ = std::make_unique<THashTable>(256);
  CloseUnlessKept();
}

int32_t TFilePack::NameKeyForVersion() const {
  return versionCode_ == 30 ? packKey_ : kPackNameKey;
}

bool TFilePack::ReadEntryTable(uint64_t tableEnd, uint8_t nameKey) {
  // The table lies in [dataEnd_, tableEnd). It is read a piece at a time as the entries need it,
  // so a region far larger than its entries is never held whole.
  constexpr size_t kPiece = 1u << 20;
  Bytes buffer;
  size_t at = 0;                   // parse position in the buffer
  uint64_t next = dataEnd_;        // where the next piece starts in the pack
  // At least n bytes from the parse position, or false at the table's end.
  auto have = [&](size_t n) {
    // Example: with 10 bytes buffered, the parse position at 8 and n = 30, the 8 used bytes are
    // dropped and a piece of min(bytes left in the table, max(1 MiB, 28)) is appended, so even a
    // small need reads a full MiB when the table has it.
    if (buffer.size() - at >= n) return true;
    // Fails when the whole rest of the table cannot supply the missing bytes, so a truncated table
    // ends the parse without a file access.
    if (n - (buffer.size() - at) > tableEnd - next) return false;
    buffer.erase(buffer.begin(), buffer.begin() + static_cast<ptrdiff_t>(at));
    at = 0;
    const size_t piece = static_cast<size_t>(
        std::min<uint64_t>(tableEnd - next, std::max(kPiece, n - buffer.size())));
    const size_t old = buffer.size();
    buffer.resize(old + piece);
    file_->Seek(start_ + next);
    if (!file_->ReadExact(buffer.data() + old, piece)) return false;
    next += piece;
    return true;
  };
  records_.resize(static_cast<size_t>(count_));
  names_.resize(static_cast<size_t>(count_));
  for (int32_t i = 0; i < count_; ++i) {
    if (!have(2)) return false;
    const size_t length = LoadU16(buffer.data() + at);
    at += 2;
    // Name and record are asked for together, so p stays inside the buffer for both.
    if (!have(length + kPackRecordSize)) return false;
    const uint8_t* p = buffer.data() + at;
    std::string name(reinterpret_cast<const char*>(p), length);
    p += length;
    // Names are stored scrambled with a one-byte key; unscrambling here gives the names_ that the
    // linear scan in IndexOf and SideIndexOf compare against.
    ScrambleStringInPlace(name, nameKey);
    TPackEntryRecord& r = records_[static_cast<size_t>(i)];
    r.offset = LoadU64(p);
    r.storedSize = LoadU32(p + 8);
    r.plainSize = LoadU32(p + 12);
    r.compressed = LoadU32(p + 16);
    r.enciphered = LoadU32(p + 20);
    r.checksum = LoadU32(p + 24);
    at += length + kPackRecordSize;
    // The stored bytes lie in the entry data region, before the table.
    if (r.offset > dataEnd_ || r.storedSize > dataEnd_ - r.offset) return false;
    names_[static_cast<size_t>(i)] = std::move(name);
  }
  return true;
}

// Versions 1 and 2 are written with a zero key; any other writeVersion_ gets a fresh random key
// block and version 3.
bool TFilePack::OpenWrite(const std::filesystem::path& fileName, uint64_t start, uint64_t end) {
  error_ = false;
  writing_ = true;
  trailerWritten_ = false;
  fromStream_ = false;
  fileName_ = fileName;
  if (writeVersion_ != 1 && writeVersion_ != 2) MakeRandomKey();
  else ClearKey();
  versionCode_ = writeVersion_ == 1 ? 10 : writeVersion_ == 2 ? 20 : 30;
  auto f = std::make_unique<TFileStream>();
  // A non-zero start writes the pack into an existing host file opened read-write; start 0 opens
  // the file in Create mode.
  const bool host = start != 0;
  if (!f->Open(fileName, host ? TFileStream::Mode::ReadWrite : TFileStream::Mode::Create)) {
    error_ = true;
    throw EPackError("pack: cannot open " + fileName.string() + " for writing");
  }
  // The host file must already reach the pack start; data begins at start_, and the bytes before
  // it stay as they are.
  if (f->Size() < start) {
    error_ = true;
    throw EPackError("pack: host file " + fileName.string() + " is shorter than the pack start");
  }
  file_ = std::move(f);
  nameIndex_ = std::make_unique<THashTable>(256);
  records_.clear();
  names_.clear();
  count_ = 0;
  dataEnd_ = 0;
  // A writing pack keeps its file open whatever the caller passed as keepOpen.
  keepOpen_ = true;
  start_ = start;
  // end is not used while writing: WritePackTrailer sets end_ from what it wrote.
  end_ = end;
  return true;
}

// ---------------------------------------------------------------------------------------------
// Keys and data

void TFilePack::MakeRandomKey() {
  // A generator of the pack's own: the engine's shared random generator is never reseeded here.
  std::random_device device;
  // Seeded from the random device and both clocks, so two packs made in one run get different key
  // blocks.
  std::seed_seq seed{device(), device(),
                     static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count()),
                     static_cast<unsigned>(std::chrono::system_clock::now().time_since_epoch().count())};
  std::mt19937 generator(seed);
  std::uniform_int_distribution<int> value(0, 254);
  for (auto& b : keyBlock_) b = static_cast<uint8_t>(value(generator));
  // The same derivation as on reading, so a written version 3 pack reopens with this key.
  packKey_ = static_cast<int32_t>(BlockChecksum(keyBlock_.data(), kPackKeyBlockSize) & 0x0FFFFFFFu);
}

void TFilePack::ClearKey() {
  keyBlock_.fill(0);
  packKey_ = 0;
}

void TFilePack::ScrambleData(void* buffer, size_t length, bool decipher) const {
  ScrambleBlocks(buffer, length, decipher, static_cast<uint32_t>(packKey_));
}

std::unique_ptr<TMemoryStream> TFilePack::ConvertData(std::unique_ptr<TMemoryStream>& stream,
                                                      bool decode) {
  return BpeConvert(stream, decode);
}

// ---------------------------------------------------------------------------------------------
// Reading

int32_t TFilePack::IndexOf(std::string_view name) {
  // An empty name or an empty pack answers -1 before any deferred index is loaded.
  if (name.empty() || count_ == 0) return -1;
  const std::string key = NormalizeName(name);
  LoadDeferredNameIndex();
  if (nameIndex_) {
    uint8_t value[2];
    if (!nameIndex_->Get(key, value, 2)) return -1;
    // The index value is the entry number in 2 little-endian bytes: {0x34, 0x12} gives 4660,
    // accepted only below count_.
    const int32_t index = int32_t(value[0]) | (int32_t(value[1]) << 8);
    return index < count_ ? index : -1;
  }
  // Without any index (version 1) names are compared in order, so with duplicate names the first
  // wins; through the index the last written wins, because Add overwrote the earlier value.
  for (int32_t i = 0; i < count_; ++i)
    if (names_[static_cast<size_t>(i)] == key) return i;
  return -1;
}

std::unique_ptr<TMemoryStream> TFilePack::ReadEntry(int32_t index) {
  if (index < 0 || index >= count_) return nullptr;
  if (!EnsureOpen()) return nullptr;
  const TPackEntryRecord& r = records_[static_cast<size_t>(index)];
  auto stream = std::make_unique<TMemoryStream>();
  uint8_t* const bytes = stream->SetSizeForOverwrite(r.storedSize);
  file_->Seek(start_ + r.offset);
  // Entries of 16 MiB or more are never checked; in the Chinese editions the limit is zero, so
  // storedSize < 0 never holds and nothing is checked.
  const bool check = r.storedSize < EntryCheckLimit() && CrcCheckFlag;
  // A checked entry is read in pieces, each summed while it is still in the cache.
  constexpr size_t kPiece = 256 * 1024;  // whole blocks
  uint64_t lanes = 0;
  // A seek that did not land on the entry leaves complete false, and the read yields nothing.
  bool complete = r.storedSize == 0 || file_->Position() == start_ + r.offset;
  for (size_t done = 0; complete && done < r.storedSize;) {
    // Unchecked entries are read in one call; checked ones come in 256 KiB pieces, each but the
    // last a whole number of 8-byte blocks, so done / 8 is the exact block number
    // BlockChecksumPart continues from.
    const size_t n = std::min<size_t>(check ? kPiece : r.storedSize, r.storedSize - done);
    complete = file_->ReadExact(bytes + done, n);
    if (complete && check)
      lanes = AddChecksumLanes(lanes, BlockChecksumPart(bytes + done, n / 8, done / 8));
    done += n;
  }
  // Closed before any early return, so a failed read does not leave the file held.
  CloseUnlessKept();
  if (!complete) return nullptr;

  // The checksum covers the stored bytes, before deciphering and decoding, matching AddPackEntry,
  // which sums after compressing and enciphering. Entries under 8 bytes are summed whole, having
  // no full block for the lanes.
  if (check && (r.storedSize < 8 ? BlockChecksum(bytes, r.storedSize) : FoldChecksumLanes(lanes)) !=
                   r.checksum) {
    const std::string& name = names_[static_cast<size_t>(index)];
    // Both the event and the plain callback are told the name before nothing is returned.
    if (OnDamagedEntry) OnDamagedEntry(name);
    if (DamagedEntryCallback) DamagedEntryCallback(name);
    return nullptr;
  }
  if (r.enciphered) ScrambleData(stream->Memory(), r.storedSize, true);
  if (r.compressed) {
    stream = BpeConvert(stream, true);
    if (!stream) return nullptr;
  }
  stream->Seek(0);
  return stream;
}

std::unique_ptr<TMemoryStream> TFilePack::ReadEntryByName(std::string_view name) {
  return ReadEntry(IndexOf(name));
}

// ---------------------------------------------------------------------------------------------
// Writing

int32_t TFilePack::AddPackEntry(std::string_view name, TStream& stream, bool compress, bool encipher) {
  // Refused once the trailer is written, since the written table could no longer list the entry.
  if (!writing_ || !file_ || trailerWritten_) return -1;
  if (count_ >= kPackMaxEntries) return -1;  // the 65,536th entry could not be indexed
  // The normalized name is what the index, names_ and the written table all carry.
  std::string stored = NormalizeName(name);
  if (stored.empty() || stored.size() > 0xFFFF) return -1;

  auto buffer = std::make_unique<TMemoryStream>();
  // The whole stream is copied from its start, then the caller's position is put back.
  const uint64_t callerPosition = stream.Position();
  stream.Seek(0);
  const uint64_t plainSize = stream.Size();
  if (plainSize > 0xFFFFFFFFu) return -1;
  buffer->SetSizeForOverwrite(static_cast<size_t>(plainSize));
  if (plainSize && !stream.ReadExact(buffer->Memory(), static_cast<size_t>(plainSize)))
    throw EPackError("pack: cannot read the entry " + std::string(name));
  stream.Seek(callerPosition);
  if (compress) buffer = ConvertData(buffer, false);
  if (buffer->Size() > 0xFFFFFFFFu) return -1;
  if (encipher) ScrambleData(buffer->Memory(), buffer->Size(), false);

  TPackEntryRecord r;
  // The entry goes where the previous one ended, relative to start_.
  r.offset = dataEnd_;
  r.compressed = compress ? 1 : 0;
  r.enciphered = encipher ? 1 : 0;
  r.checksum = BlockChecksum(buffer->Memory(), buffer->Size());
  r.plainSize = static_cast<uint32_t>(plainSize);
  r.storedSize = static_cast<uint32_t>(buffer->Size());
  const int32_t index = count_;

  file_->Seek(start_ + dataEnd_);
  if (file_->Position() != start_ + dataEnd_) throw EPackError("pack: cannot seek in " + fileName_.string());
  WriteAll(*file_, buffer->Memory(), buffer->Size());
  // dataEnd_ follows the file's real position after the write, so the next entry and the table
  // start there.
  dataEnd_ = file_->Position() - start_;

  // count_ is at most 65,534 here, so the index fits in two bytes. A duplicate name makes Add
  // overwrite the earlier value, so the index then leads to this entry while names_ keeps both.
  const uint8_t value[2] = {uint8_t(index & 0xFF), uint8_t(index >> 8)};
  if (!nameIndex_->Add(stored, value, 2)) throw EPackError("pack: the name index refused " + stored);
  records_.push_back(r);
  names_.push_back(std::move(stored));
  ++count_;
  return index;
}

TStringList TFilePack::NameList() const {
  TStringList list;
  for (const auto& n : names_) list.Add(n);
  return list;
}

bool TFilePack::WritePackTrailer() {
  if (!writing_ || !file_ || trailerWritten_) return false;
  TMemoryStream out;
  // The same one-byte key ReadEntryTable unscrambles with: kPackNameKey below version 3, the low
  // byte of packKey_ in version 3.
  const uint8_t nameKey = static_cast<uint8_t>(NameKeyForVersion());
  for (int32_t i = 0; i < count_; ++i) {
    std::string name = names_[static_cast<size_t>(i)];
    ScrambleStringInPlace(name, nameKey);
    // A 2-byte length and the bytes, the form ReadEntryTable parses, followed by the 28-byte
    // record in its field order.
    WriteStreamString(&out, name);
    const TPackEntryRecord& r = records_[static_cast<size_t>(i)];
    uint8_t raw[kPackRecordSize];
    StoreU64(raw, r.offset);
    StoreU32(raw + 8, r.storedSize);
    StoreU32(raw + 12, r.plainSize);
    StoreU32(raw + 16, r.compressed);
    StoreU32(raw + 20, r.enciphered);
    StoreU32(raw + 24, r.checksum);
    out.Write(raw, sizeof raw);
  }
  if (versionCode_ == 10) {
    uint8_t tail[kPackTailSize] = {};
    // The version 1 tail: 16 bytes of version text, the count at 16 and dataEnd_ at 20.
    std::memcpy(tail, "FilePackVer1.0", 14);
    StoreU32(tail + 16, static_cast<uint32_t>(count_));
    StoreU64(tail + 20, dataEnd_);
    out.Write(tail, sizeof tail);
  } else {
    TMemoryStream index;
    // The in-memory name index, holding each name's entry number, goes between the table and the
    // trailer; its size goes into the trailer so a reader can find its start.
    nameIndex_->SaveToStream(&index, kHashFileVersionSetting);
    out.Write(index.Memory(), index.Size());
    uint8_t trailer[kPackTrailerSize] = {};
    std::memcpy(trailer, kPackMarker, 32);
    ScrambleBlocks(trailer, 32, false, static_cast<uint32_t>(packKey_));
    StoreU32(trailer + 32, static_cast<uint32_t>(index.Size()));
    if (versionCode_ == 30) std::memcpy(trailer + 36, keyBlock_.data(), kPackKeyBlockSize);
    std::memcpy(trailer + 1060, versionCode_ == 30 ? "FilePackVer3.0" : "FilePackVer2.0", 14);
    StoreU32(trailer + 1076, static_cast<uint32_t>(count_));
    StoreU64(trailer + 1080, dataEnd_);
    out.Write(trailer, sizeof trailer);
  }
  // Everything after the entry data is written as one block starting at dataEnd_.
  file_->Seek(start_ + dataEnd_);
  if (file_->Position() != start_ + dataEnd_) throw EPackError("pack: cannot seek in " + fileName_.string());
  WriteAll(*file_, out.Memory(), out.Size());
  end_ = start_ + dataEnd_ + out.Size();
  // A host file may hold older bytes behind the new pack (a previous pack and its tail): the
  // pack's end is the file's end, so the reader finds this trailer.
  if (auto* file = dynamic_cast<TFileStream*>(file_.get()); file && !file->Truncate(end_))
    throw EPackError("pack: cannot cut " + fileName_.string());
  trailerWritten_ = true;
  return true;
}

bool TFilePack::SaveSideIndex(const std::filesystem::path& path, int hashVersion) const {
  // 512 buckets against the pack's own 256: THashFilePack loads side indexes into a 512-bucket
  // table, and LoadFromStream refuses a mismatch. With duplicate names the last index wins.
  THashTable side(512);
  for (int32_t i = 0; i < count_; ++i) {
    const uint8_t value[2] = {uint8_t(i & 0xFF), uint8_t(i >> 8)};
    if (!side.Add(names_[static_cast<size_t>(i)], value, 2)) return false;
  }
  TMemoryStream out;
  if (!side.SaveToStream(&out, hashVersion)) return false;
  return WriteFileAtomic(path, out.Data());
}

// ---------------------------------------------------------------------------------------------
// THashFilePack

THashFilePack::THashFilePack(const std::filesystem::path& fileName, bool keepOpen, bool recreate) {
  // Both names come from one path with the extension swapped: data.xyz gives data.hash and
  // data.pack.
  sideIndexFileName_ = fileName;
  sideIndexFileName_.replace_extension(".hash");
  packFileName_ = fileName;
  packFileName_.replace_extension(".pack");
  std::error_code ec;
  // Recreating removes both files and starts an empty pack for writing with an empty side index in
  // memory; nothing of the old files is read.
  if (recreate) {
    std::filesystem::remove(sideIndexFileName_, ec);
    std::filesystem::remove(packFileName_, ec);
    sideIndex_ = std::make_unique<THashTable>(512);
    pack_ = std::make_unique<TFilePack>(packFileName_, true);
    return;
  }
  if (std::filesystem::exists(sideIndexFileName_, ec)) {
    try {
      sideIndex_ = std::make_unique<THashTable>(512);
      // A side index that does not load (wrong signature or bucket count, corrupt data) is
      // dropped: the names are then looked up in the pack's own index instead of all being
      // reported absent.
      if (!sideIndex_->LoadFromFile(sideIndexFileName_)) sideIndex_.reset();
    } catch (...) {
      sideIndex_.reset();
      error_ = true;
    }
  }
  if (std::filesystem::exists(packFileName_, ec)) {
    try {
      // With a side index the pack's own name index serves only names the side index gets
      // wrong, so it is read when first needed.
      pack_ = std::make_unique<TFilePack>(
          packFileName_, keepOpen, sideIndex_ ? TNameIndexLoad::OnFirstLookup : TNameIndexLoad::AtOpen);
      // A pack that failed to open stays mounted with no entries, so every lookup through it
      // misses.
      if (pack_->Error()) error_ = true;
    } catch (...) {
      pack_.reset();
      error_ = true;
    }
  }
}

int32_t THashFilePack::SideIndexOf(std::string_view name) {
  // The side index's 2-byte value is the entry index. It is trusted only when that entry really
  // carries the name (a stale side index falls back to the pack's own lookup).
  uint8_t value[2];
  // Get normalizes the name itself; the stored index is then checked against EntryName before use.
  if (!sideIndex_->Get(name, value, 2)) return -1;
  const int32_t index = int32_t(value[0]) | (int32_t(value[1]) << 8);
  if (index < pack_->Count() && pack_->EntryName(index) == NormalizeName(name)) return index;
  return pack_->IndexOf(name);
}

bool THashFilePack::Contains(std::string_view name) {
  if (!pack_) return false;
  if (sideIndex_) return SideIndexOf(name) >= 0;
  return pack_->Contains(name);
}

std::unique_ptr<TMemoryStream> THashFilePack::OpenEntry(std::string_view name) {
  if (!pack_) return nullptr;
  try {
    // SideIndexOf may answer -1, which ReadEntry turns into nothing.
    if (sideIndex_) return pack_->ReadEntry(SideIndexOf(name));
    return pack_->ReadEntryByName(name);
  } catch (const EFatal&) {
    // The damaged-entry handler ends the program: never swallowed here.
    throw;
  } catch (...) {
    return nullptr;
  }
}

}  // namespace zel
