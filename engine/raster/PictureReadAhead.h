#pragma once

// Pictures decoded ahead of need on a worker thread: the script side names the picture files
// that lines a little further on will load, hands their bytes over, and the loaders take the
// decoded bitmap instead of decoding inside the frame that reaches the line. A bitmap is handed
// out only for the same name and the same bytes, so what a frame shows never depends on it.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "base/Stream.h"

namespace zel {

class TBitmap;

class TPictureReadAhead {
 public:
  // The most pictures held (waiting, being decoded or done and not taken), the most decoded
  // bytes held (a bigger picture is left to its loader), and the largest file taken on.
  static constexpr size_t kMaxPictures = 8;
  static constexpr size_t kMaxDecodedBytes = 96u << 20;
  static constexpr size_t kMaxFileBytes = 32u << 20;

  TPictureReadAhead();
  ~TPictureReadAhead();
  TPictureReadAhead(const TPictureReadAhead&) = delete;
  TPictureReadAhead& operator=(const TPictureReadAhead&) = delete;

  // Whether a picture of that key is held (waiting, being decoded or done).
  bool Holds(std::string_view key) const;
  // Queues the file's bytes for decoding under the key (the loaders' normalised name; the
  // extension chooses the decoder); the oldest held picture goes when too many are held.
  void Request(std::string key, Bytes bytes);
  // The decoded picture of the key when its bytes are these; waits for a decode under way.
  // None when the key is not held, the bytes differ or the decoder refused them.
  std::unique_ptr<TBitmap> Take(std::string_view key, const uint8_t* bytes, size_t size);
  // Waits until every held picture is decoded (or refused).
  void Drain();
  // Drops everything held (a decode under way finishes and is dropped).
  void Clear();

 private:
  struct TEntry {
    std::string key;
    Bytes bytes;
    std::unique_ptr<TBitmap> bitmap;
    bool done = false;
    bool busy = false;
  };
  void Work();
  void TrimLocked();

  mutable std::mutex mutex_;
  std::condition_variable wake_, finished_;
  std::deque<std::shared_ptr<TEntry>> entries_;
  bool stop_ = false;
  std::thread worker_;
};

// The engine's one read-ahead, used by the image cache and the rule pictures.
TPictureReadAhead& PictureReadAhead();

// Takes the read-ahead's picture for the stream's remaining bytes (size bytes from its position,
// or all that remain when size < 0) under the name's key, leaving the stream where it was; none
// when there is none.
std::unique_ptr<TBitmap> TakeReadAhead(std::string_view name, TStream* stream, int64_t size = -1);

}  // namespace zel
