#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace zel {

using Bytes = std::vector<uint8_t>;

// An allocator that leaves new elements of trivial types uninitialised when they are made
// without a value, so that a buffer about to be overwritten is not zero-filled first.
template <class T>
struct TNoInitAllocator : std::allocator<T> {
  TNoInitAllocator() = default;
  template <class U>
  TNoInitAllocator(const TNoInitAllocator<U>&) noexcept {}
  template <class U>
  void construct(U* p) noexcept(std::is_nothrow_default_constructible_v<U>) {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};

// The byte store of a memory stream: growing it leaves the new bytes unset (the stream fills
// them or zeroes them itself). Converts to Bytes by copying.
class TByteBuffer : public std::vector<uint8_t, TNoInitAllocator<uint8_t>> {
 public:
  using std::vector<uint8_t, TNoInitAllocator<uint8_t>>::vector;
  operator Bytes() const { return Bytes(begin(), end()); }
};
inline bool operator==(const TByteBuffer& a, const Bytes& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

// A byte stream with a position, in the manner the engine's algorithms are written: reads
// return the number of bytes really read and never run past the end.
class TStream {
 public:
  virtual ~TStream() = default;

  virtual size_t Read(void* buffer, size_t count) = 0;
  virtual size_t Write(const void* buffer, size_t count) = 0;
  virtual uint64_t Size() const = 0;
  virtual uint64_t Position() const = 0;
  virtual void Seek(uint64_t position) = 0;  // clamped to Size()

  uint64_t Remaining() const { return Size() - Position(); }

  // Exact reads: false (and position unchanged) when fewer bytes are left.
  bool ReadExact(void* buffer, size_t count);
  bool ReadU8(uint8_t& v) { return ReadExact(&v, 1); }
  bool ReadU16(uint16_t& v);
  bool ReadU32(uint32_t& v);
  bool ReadI32(int32_t& v);
  bool ReadU64(uint64_t& v);
  bool ReadBytes(Bytes& out, size_t count);

  void WriteU8(uint8_t v) { Write(&v, 1); }
  void WriteU16(uint16_t v);
  void WriteU32(uint32_t v);
  void WriteI32(int32_t v) { WriteU32(static_cast<uint32_t>(v)); }
  void WriteU64(uint64_t v);
  void WriteBytes(const void* data, size_t count) { Write(data, count); }
  void WriteString(const std::string& s) { Write(s.data(), s.size()); }

  // Copies count bytes (or everything left when count is 0) from source; returns bytes copied.
  uint64_t CopyFrom(TStream& source, uint64_t count);
};

class TMemoryStream : public TStream {
 public:
  TMemoryStream() = default;
  explicit TMemoryStream(TByteBuffer data) : data_(std::move(data)) {}
  explicit TMemoryStream(const Bytes& data) : data_(data.begin(), data.end()) {}
  TMemoryStream(const void* data, size_t size)
      : data_(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size) {}

  size_t Read(void* buffer, size_t count) override;
  size_t Write(const void* buffer, size_t count) override;
  uint64_t Size() const override { return data_.size(); }
  uint64_t Position() const override { return pos_; }
  void Seek(uint64_t position) override;

  // New bytes are zero.
  void SetSize(size_t size);
  // New bytes are left unset: for a caller that overwrites all of them at once.
  uint8_t* SetSizeForOverwrite(size_t size);
  void Clear() { data_.clear(); pos_ = 0; }
  const uint8_t* Memory() const { return data_.data(); }
  uint8_t* Memory() { return data_.data(); }
  const TByteBuffer& Data() const { return data_; }
  // The bytes handed out (copied into Bytes); the stream is left empty.
  Bytes TakeData() {
    Bytes out(data_.begin(), data_.end());
    Clear();
    return out;
  }
  std::string AsString() const { return std::string(data_.begin(), data_.end()); }

  bool LoadFromFile(const std::filesystem::path& path);

 private:
  TByteBuffer data_;
  size_t pos_ = 0;
};

// A read-only or read-write file; Open fails rather than throwing.
class TFileStream : public TStream {
 public:
  enum class Mode { Read, ReadWrite, Create };
  TFileStream() = default;
  ~TFileStream() override;
  TFileStream(const TFileStream&) = delete;
  TFileStream& operator=(const TFileStream&) = delete;

  bool Open(const std::filesystem::path& path, Mode mode);
  bool IsOpen() const { return fd_ >= 0; }
  void Close();

  size_t Read(void* buffer, size_t count) override;
  size_t Write(const void* buffer, size_t count) override;
  uint64_t Size() const override;
  uint64_t Position() const override { return pos_; }
  void Seek(uint64_t position) override;
  // Cuts (or extends with zeros) the file to size bytes; the position stays within it.
  bool Truncate(uint64_t size);

 private:
  int fd_ = -1;
  uint64_t pos_ = 0;
};

// Whole-file helpers. ReadWholeFile gives false on any error.
bool ReadWholeFile(const std::filesystem::path& path, Bytes& out);

// Replaces a file atomically: temporary file in the same folder, write, fsync, rename.
// On failure the old file stays untouched and false is returned.
// Removes the temporary files WriteFileAtomic makes for path (".name.zeltmp-XXXXXX" beside it)
// that a write cut short left behind. Only call it where no other writer of path can be running.
void RemoveStaleTemporaries(const std::filesystem::path& path);
bool WriteFileAtomic(const std::filesystem::path& path, const void* data, size_t size);
inline bool WriteFileAtomic(const std::filesystem::path& path, const Bytes& data) {
  return WriteFileAtomic(path, data.data(), data.size());
}
inline bool WriteFileAtomic(const std::filesystem::path& path, const std::string& data) {
  return WriteFileAtomic(path, data.data(), data.size());
}

// The renames a file swap is made of, each giving 0 or an errno value; tests hand in failing
// ones. Exchange swaps two existing names in one step.
struct TRenameOps {
  std::function<int(const std::filesystem::path& from, const std::filesystem::path& to)> Exchange;
  std::function<int(const std::filesystem::path& from, const std::filesystem::path& to)> Rename;
};
TRenameOps SystemRenameOps();
// Exchanges two files of one folder by renames only, so no failure loses either file's bytes:
// an atomic exchange, else (where the file system refuses one) three renames through a
// temporary name, put back on a failure; a missing side is one rename. Equal names and two
// missing files succeed at once.
bool SwapFiles(const std::filesystem::path& a, const std::filesystem::path& b,
               const TRenameOps& ops = SystemRenameOps());

}  // namespace zel
