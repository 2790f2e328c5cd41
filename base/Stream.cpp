/*
 * Implements the byte streams and file helpers. TStream's little-endian typed reads and writes
 * build on each subclass's Read, Write, Size, Position and Seek. TMemoryStream keeps its bytes in
 * a growable buffer, while TFileStream uses pread and pwrite at its own position and never moves
 * the descriptor's offset. WriteFileAtomic replaces a file through a marked temporary, fsync and
 * rename, and the sweep removes only names of that pattern. SwapFiles exchanges two names by
 * renames alone.
 */
#include "base/Stream.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "base/StaleFiles.h"

namespace zel {

// Checking Remaining first means a short stream reads nothing and keeps its position.
bool TStream::ReadExact(void* buffer, size_t count) {
  if (Remaining() < count) return false;
  return Read(buffer, count) == count;
}

bool TStream::ReadU16(uint16_t& v) {
  uint8_t b[2];
  if (!ReadExact(b, 2)) return false;
  v = static_cast<uint16_t>(b[0] | (b[1] << 8));
  return true;
}

bool TStream::ReadU32(uint32_t& v) {
  uint8_t b[4];
  if (!ReadExact(b, 4)) return false;
  v = uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24);
  return true;
}

bool TStream::ReadI32(int32_t& v) {
  uint32_t u;
  if (!ReadU32(u)) return false;
  v = static_cast<int32_t>(u);
  return true;
}

bool TStream::ReadU64(uint64_t& v) {
  uint32_t lo, hi;
  uint64_t start = Position();
  // The high word can fail after the low word has moved the position by 4, so seeking back to
  // start keeps the position unchanged on failure.
  if (!ReadU32(lo) || !ReadU32(hi)) {
    Seek(start);
    return false;
  }
  v = uint64_t(lo) | (uint64_t(hi) << 32);
  return true;
}

bool TStream::ReadBytes(Bytes& out, size_t count) {
  if (Remaining() < count) return false;
  out.resize(count);
  return count == 0 || Read(out.data(), count) == count;
}

void TStream::WriteU16(uint16_t v) {
  uint8_t b[2] = {uint8_t(v), uint8_t(v >> 8)};
  Write(b, 2);
}

void TStream::WriteU32(uint32_t v) {
  uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
  Write(b, 4);
}

void TStream::WriteU64(uint64_t v) {
  WriteU32(static_cast<uint32_t>(v));
  WriteU32(static_cast<uint32_t>(v >> 32));
}

uint64_t TStream::CopyFrom(TStream& source, uint64_t count) {
  // A count of 0 means everything left in source. The loop stops early when Read gives nothing,
  // and the return value shows how far it got.
  if (count == 0) count = source.Remaining();
  uint8_t buffer[65536];
  uint64_t done = 0;
  while (done < count) {
    size_t chunk = static_cast<size_t>(std::min<uint64_t>(sizeof buffer, count - done));
    size_t got = source.Read(buffer, chunk);
    if (got == 0) break;
    Write(buffer, got);
    done += got;
  }
  return done;
}

size_t TMemoryStream::Read(void* buffer, size_t count) {
  // pos_ never passes data_.size(), because Seek, Write, SetSize and SetSizeForOverwrite keep it
  // within the buffer. The subtraction therefore cannot wrap, and n is 0 at the end.
  size_t n = std::min(count, data_.size() - pos_);
  if (n) std::memcpy(buffer, data_.data() + pos_, n);
  pos_ += n;
  return n;
}

size_t TMemoryStream::Write(const void* buffer, size_t count) {
  if (count == 0) return 0;
  // New bytes from growth start unset, but they all lie in the range memcpy fills next.
  if (pos_ + count > data_.size()) data_.resize(pos_ + count);
  std::memcpy(data_.data() + pos_, buffer, count);
  pos_ += count;
  return count;
}

void TMemoryStream::Seek(uint64_t position) {
  pos_ = static_cast<size_t>(std::min<uint64_t>(position, data_.size()));
}

void TMemoryStream::SetSize(size_t size) {
  const size_t old = data_.size();
  data_.resize(size);
  // Only the new tail is zeroed, because growing a TByteBuffer leaves those bytes unset.
  if (size > old) std::memset(data_.data() + old, 0, size - old);
  pos_ = std::min(pos_, size);
}

uint8_t* TMemoryStream::SetSizeForOverwrite(size_t size) {
  data_.resize(size);
  pos_ = std::min(pos_, size);
  return data_.data();
}

bool TMemoryStream::LoadFromFile(const std::filesystem::path& path) {
  TFileStream file;
  if (!file.Open(path, TFileStream::Mode::Read)) return false;
  const uint64_t size = file.Size();
  TByteBuffer data;
  data.resize(static_cast<size_t>(size));
  // Reading into a separate buffer means a failed read leaves the stream's old contents and
  // position as they were.
  if (size && !file.ReadExact(data.data(), static_cast<size_t>(size))) return false;
  data_ = std::move(data);
  pos_ = 0;
  return true;
}

TFileStream::~TFileStream() { Close(); }

bool TFileStream::Open(const std::filesystem::path& path, Mode mode) {
  Close();
  int flags = O_CLOEXEC;
  switch (mode) {
    case Mode::Read: flags |= O_RDONLY; break;
    case Mode::ReadWrite: flags |= O_RDWR; break;
    case Mode::Create: flags |= O_RDWR | O_CREAT | O_TRUNC; break;
  }
  fd_ = ::open(path.c_str(), flags, 0644);
  pos_ = 0;
  if (fd_ < 0) return false;
  struct stat st;
  // Anything but a regular file, such as a folder or device, is closed again and rejected.
  if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
    Close();
    return false;
  }
  return true;
}

void TFileStream::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  pos_ = 0;
}

size_t TFileStream::Read(void* buffer, size_t count) {
  if (fd_ < 0) return 0;
  size_t done = 0;
  auto* out = static_cast<uint8_t*>(buffer);
  while (done < count) {
    ssize_t n = ::pread(fd_, out + done, count - done, static_cast<off_t>(pos_ + done));
    // A read cut short by a signal is retried. End of file or any other error stops the loop and
    // returns what was read so far.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  pos_ += done;
  return done;
}

size_t TFileStream::Write(const void* buffer, size_t count) {
  if (fd_ < 0) return 0;
  size_t done = 0;
  auto* in = static_cast<const uint8_t*>(buffer);
  while (done < count) {
    // Works like Read: writes at pos_ + done, retries after EINTR and stops short on an error.
    ssize_t n = ::pwrite(fd_, in + done, count - done, static_cast<off_t>(pos_ + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  pos_ += done;
  return done;
}

uint64_t TFileStream::Size() const {
  struct stat st;
  if (fd_ < 0 || ::fstat(fd_, &st) != 0) return 0;
  return static_cast<uint64_t>(st.st_size);
}

// The position is clamped to the current size, so a file stream cannot seek past its end.
void TFileStream::Seek(uint64_t position) { pos_ = std::min(position, Size()); }

bool TFileStream::Truncate(uint64_t size) {
  if (fd_ < 0 || size > static_cast<uint64_t>(INT64_MAX) ||
      ::ftruncate(fd_, static_cast<off_t>(size)) != 0)
    return false;
  pos_ = std::min(pos_, size);
  return true;
}

bool ReadWholeFile(const std::filesystem::path& path, Bytes& out) {
  TFileStream f;
  if (!f.Open(path, TFileStream::Mode::Read)) return false;
  uint64_t size = f.Size();
  Bytes data(static_cast<size_t>(size));
  if (size && f.Read(data.data(), data.size()) != size) return false;
  out = std::move(data);
  return true;
}

namespace {

// What WriteFileAtomic puts between the file's name and mkstemp's six letters and digits: a
// name a game gives its own files (".notes.backup") is never taken for one of ours.
constexpr std::string_view kTemporaryMark = ".zeltmp-";

// Removes the folder's regular files of this user named "." + a file name + kTemporaryMark +
// mkstemp's six letters and digits, for the file names the test accepts.
template <typename F>
void RemoveTemporaries(const std::filesystem::path& dir, F fileNameMatches) {
  std::error_code ec;
  std::filesystem::directory_iterator it(dir, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // tail is the mark plus mkstemp's six characters. The name also needs the leading dot and at
    // least one character of file name.
    const size_t tail = kTemporaryMark.size() + 6;
    if (name.size() < 1 + 1 + tail || name[0] != '.' ||
        std::string_view(name).substr(name.size() - tail, kTemporaryMark.size()) != kTemporaryMark)
      continue;
    // The test gets the part between the dot and the mark; for example, ".save.zeltmp-a1B2c3"
    // gives "save".
    if (!fileNameMatches(std::string_view(name).substr(1, name.size() - 1 - tail))) continue;
    bool ours = true;
    for (size_t i = name.size() - 6; i < name.size(); ++i)
      ours = ours && std::isalnum(static_cast<unsigned char>(name[i]));
    struct stat st;
    // lstat does not follow a symbolic link, so only regular files owned by this process's
    // effective user are removed.
    if (!ours || ::lstat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
        st.st_uid != ::geteuid())
      continue;
    ::unlink(it->path().c_str());
  }
}

}  // namespace

void RemoveStaleTemporaries(const std::filesystem::path& path) {
  std::filesystem::path dir = path.parent_path();
  if (dir.empty()) dir = ".";
  const std::string file = path.filename().string();
  RemoveTemporaries(dir, [&](std::string_view name) { return name == file; });
}

void RemoveStaleTemporariesIn(const std::filesystem::path& folder) {
  RemoveTemporaries(folder.empty() ? std::filesystem::path(".") : folder,
                    [](std::string_view name) { return !name.empty(); });
}

bool WriteFileAtomic(const std::filesystem::path& path, const void* data, size_t size) {
  std::filesystem::path dir = path.parent_path();
  if (dir.empty()) dir = ".";
  // The same folder keeps the rename on one file system, and the dot plus kTemporaryMark let
  // RemoveStaleTemporaries find the file later.
  std::string tmpl =
      (dir / ("." + path.filename().string() + std::string(kTemporaryMark) + "XXXXXX")).string();
  // mkstemp fills in the six X's in place and creates the file exclusively, so two writers never
  // share a temporary.
  int fd = ::mkstemp(tmpl.data());
  if (fd < 0) return false;
  const auto* p = static_cast<const uint8_t*>(data);
  size_t done = 0;
  bool ok = true;
  while (done < size) {
    ssize_t n = ::write(fd, p + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) { ok = false; break; }
    done += static_cast<size_t>(n);
  }
  // Keep the permissions of the file being replaced; a new file gets 0644.
  struct stat st;
  ::fchmod(fd, ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644);
  // Syncing the data before the rename means a crash never leaves the name pointing at a partly
  // written file.
  if (ok && ::fsync(fd) != 0) ok = false;
  if (::close(fd) != 0) ok = false;
  if (ok && ::rename(tmpl.c_str(), path.c_str()) != 0) ok = false;
  // On any failure the temporary is removed; the target name is changed only by a successful
  // rename.
  if (!ok) {
    ::unlink(tmpl.c_str());
    return false;
  }
  // Make the rename itself durable.
  int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return true;
}

}  // namespace zel

namespace zel {

namespace {

// lstat counts a dangling symbolic link as an existing name.
bool NameExists(const std::filesystem::path& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

void SyncFolder(const std::filesystem::path& dir) {
  const int dfd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd < 0) return;
  ::fsync(dfd);
  ::close(dfd);
}

// a -> temporary, b -> a, temporary -> b; every step undone when a later one fails.
bool SwapThroughTemporary(const std::filesystem::path& a, const std::filesystem::path& b,
                          const TRenameOps& ops) {
  std::filesystem::path dir = a.parent_path();
  if (dir.empty()) dir = ".";
  // Not the pattern of WriteFileAtomic's temporaries: a stale-temporary sweep must never take
  // a file that holds a save's bytes.
  std::string tmp = (dir / ("." + a.filename().string() + ".swap-XXXXXX")).string();
  const int fd = ::mkstemp(tmp.data());
  if (fd < 0) return false;
  ::close(fd);
  // The rename replaces mkstemp's empty file; if it fails, the empty file is removed.
  if (ops.Rename(a, tmp) != 0) {
    ::unlink(tmp.c_str());
    return false;
  }
  // If b cannot move, a goes back under its own name.
  if (ops.Rename(b, a) != 0) {
    ops.Rename(tmp, a);
    return false;
  }
  if (ops.Rename(tmp, b) != 0) {
    // b's bytes go back to b first, and only then does a leave the temporary, so no rename
    // overwrites a file that still holds bytes.
    if (ops.Rename(a, b) == 0) ops.Rename(tmp, a);
    return false;
  }
  return true;
}

}  // namespace

TRenameOps SystemRenameOps() {
  TRenameOps ops;
  ops.Exchange = [](const std::filesystem::path& from, const std::filesystem::path& to) {
    // RENAME_EXCHANGE swaps both names in one step. The errno is returned so SwapFiles can tell an
    // unsupported file system from other errors.
    return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_EXCHANGE) == 0
               ? 0
               : errno;
  };
  ops.Rename = [](const std::filesystem::path& from, const std::filesystem::path& to) {
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
  };
  return ops;
}

bool SwapFiles(const std::filesystem::path& a, const std::filesystem::path& b,
               const TRenameOps& ops) {
  // Compares the paths as written, so two spellings of one file are not caught here.
  if (a == b) return true;
  const bool hasA = NameExists(a), hasB = NameExists(b);
  if (!hasA && !hasB) return true;
  bool ok = false;
  if (!hasA || !hasB) {
    // With one side missing, a single rename moves the existing file to the other name.
    ok = ops.Rename(hasA ? a : b, hasA ? b : a) == 0;
  } else {
    const int error = ops.Exchange(a, b);
    // Only EINVAL, ENOSYS or EOPNOTSUPP lead to the three-rename fallback; any other error fails
    // with both names left as they were.
    if (error == 0)
      ok = true;
    else if (error == EINVAL || error == ENOSYS || error == EOPNOTSUPP)
      ok = SwapThroughTemporary(a, b, ops);  // the file system has no exchange
  }
  // Only a successful swap syncs the folder, making the new names durable.
  if (ok) SyncFolder(a.parent_path());
  return ok;
}

}  // namespace zel
