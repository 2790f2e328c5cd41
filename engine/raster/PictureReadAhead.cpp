/*
 * Keeps a bounded queue of picture files decoded on one worker thread started by the first
 * request, and gives each result to the loader that later asks with the same key and bytes. One
 * mutex guards the entry deque, each entry's busy and done flags and bitmap, and stop_; wake_
 * tells the worker there is work and finished_ tells waiters a decode ended. Entries are
 * shared_ptrs, so one removed by Take, Clear or trimming while being decoded stays alive until the
 * worker stores its result. Trimming drops the oldest entries first.
 */
#include "engine/raster/PictureReadAhead.h"

#include <algorithm>
#include <cstring>

#include "base/TextRoutines.h"
#include "engine/raster/ARGB8888Lib.h"
#include "engine/raster/ImageCodecs.h"
#include "platform/ThreadName.h"

namespace zel {

TPictureReadAhead::TPictureReadAhead() = default;

// stop_ is set under the lock so the worker's wait predicate sees it; join waits out a decode
// under way.
TPictureReadAhead::~TPictureReadAhead() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  if (worker_.joinable()) worker_.join();
}

bool TPictureReadAhead::Holds(std::string_view key) const {
  std::lock_guard lock(mutex_);
  return std::any_of(entries_.begin(), entries_.end(),
                     [&](const auto& e) { return e->key == key; });
}

// Only files that are not empty and are at most kMaxFileBytes are queued; others are left to their
// loader. The same key with different bytes becomes a separate entry.
void TPictureReadAhead::Request(std::string key, Bytes bytes) {
  if (bytes.empty() || bytes.size() > kMaxFileBytes) return;
  {
    std::lock_guard lock(mutex_);
    for (const auto& e : entries_)
      if (e->key == key && e->bytes == bytes) return;
    auto entry = std::make_shared<TEntry>();
    entry->key = std::move(key);
    entry->bytes = std::move(bytes);
    entries_.push_back(std::move(entry));
    TrimLocked();
    // The worker is started lazily, under the lock, so only one thread is ever created.
    if (!worker_.joinable()) worker_ = std::thread([this] { Work(); });
  }
  wake_.notify_one();
}

void TPictureReadAhead::TrimLocked() {
  // Four bytes per pixel: a 1920×1080 picture counts 8,294,400 bytes, so the 96 MiB cap would hold
  // about twelve, though kMaxPictures stops at eight.
  const auto decodedBytes = [this] {
    size_t total = 0;
    for (const auto& e : entries_)
      if (e->bitmap)
        total += static_cast<size_t>(e->bitmap->Width()) * static_cast<size_t>(e->bitmap->Height()) * 4;
    return total;
  };
  // The oldest go first; one being decoded is left to finish, unreferenced.
  while (!entries_.empty() &&
         (entries_.size() > kMaxPictures || decodedBytes() > kMaxDecodedBytes))
    entries_.pop_front();
}

std::unique_ptr<TBitmap> TPictureReadAhead::Take(std::string_view key, const uint8_t* bytes,
                                                 size_t size) {
  std::unique_lock lock(mutex_);
  // A match needs the key, the length and byte-for-byte equal content.
  auto it = std::find_if(entries_.begin(), entries_.end(), [&](const auto& e) {
    return e->key == key && e->bytes.size() == size &&
           (size == 0 || std::memcmp(e->bytes.data(), bytes, size) == 0);
  });
  if (it == entries_.end()) return nullptr;
  std::shared_ptr<TEntry> entry = *it;
  // Removed whether or not a bitmap comes back, so each request is taken at most once.
  entries_.erase(it);
  // Not started yet: the loader decodes it as it would have anyway.
  if (!entry->done && !entry->busy) return nullptr;
  // The shared_ptr keeps the entry alive after erasure; stop_ ends the wait during destruction.
  // The bitmap may be null when the decoder refused.
  finished_.wait(lock, [&] { return entry->done || stop_; });
  return std::move(entry->bitmap);
}

void TPictureReadAhead::Drain() {
  std::unique_lock lock(mutex_);
  finished_.wait(lock, [&] {
    return stop_ || std::all_of(entries_.begin(), entries_.end(), [](const auto& e) { return e->done; });
  });
}

void TPictureReadAhead::Clear() {
  std::lock_guard lock(mutex_);
  entries_.clear();
}

void TPictureReadAhead::Work() {
  NameThisThread("zel-readahead");
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [&] {
      return stop_ || std::any_of(entries_.begin(), entries_.end(),
                                  [](const auto& e) { return !e->done && !e->busy; });
    });
    if (stop_) return;
    // Cannot be end: the predicate just found such an entry under the same lock.
    std::shared_ptr<TEntry> entry = *std::find_if(
        entries_.begin(), entries_.end(), [](const auto& e) { return !e->done && !e->busy; });
    entry->busy = true;
    // Unlocked during decoding so Request, Holds and Take are not blocked.
    lock.unlock();
    std::unique_ptr<TBitmap> bitmap;
    try {
      // A picture bigger than what is held would only push out the others and be dropped.
      TImageSizeLimit limit(kMaxImageSide, kMaxImageSide, kMaxDecodedBytes / 4);
      TMemoryStream stream(entry->bytes.data(), entry->bytes.size());
      // Never the reader that shows a message: this thread must not reach the user interface.
      // A picture refused here is decoded again by its loader, which reports as it always does.
      bitmap = DecodeByExtension(&stream, entry->key);
    } catch (...) {
      // Any exception counts as a refusal, leaving a null bitmap.
      bitmap.reset();
    }
    lock.lock();
    entry->bitmap = std::move(bitmap);
    entry->busy = false;
    entry->done = true;
    // Trimmed again now that this entry's decoded bytes count toward the cap.
    TrimLocked();
    // notify_all because both Take and Drain wait on finished_.
    finished_.notify_all();
  }
}

TPictureReadAhead& PictureReadAhead() {
  // Created on first use; its destructor joins the worker at program exit.
  static TPictureReadAhead readAhead;
  return readAhead;
}

std::unique_ptr<TBitmap> TakeReadAhead(std::string_view name, TStream* stream, int64_t size) {
  if (!stream) return nullptr;
  TPictureReadAhead& readAhead = PictureReadAhead();
  const std::string key = NormalizeName(name);
  // Checked first so a name never requested costs no read of the stream.
  if (!readAhead.Holds(key)) return nullptr;
  const uint64_t at = stream->Position();
  const uint64_t left = stream->Size() > at ? stream->Size() - at : 0;
  // A size beyond what remains is clamped: size 500 with 300 left reads 300.
  const uint64_t n = size < 0 ? left : std::min<uint64_t>(left, static_cast<uint64_t>(size));
  Bytes bytes;
  if (!stream->ReadBytes(bytes, static_cast<size_t>(n))) {
    stream->Seek(at);
    return nullptr;
  }
  // The position is restored on both paths so the loader can read the same bytes itself.
  stream->Seek(at);
  std::unique_ptr<TBitmap> bitmap = readAhead.Take(key, bytes.data(), bytes.size());
  // A limit in force on this thread holds for a picture decoded elsewhere too.
  if (bitmap && !ImageSizeAcceptable(bitmap->Width(), bitmap->Height())) return nullptr;
  return bitmap;
}

}  // namespace zel
