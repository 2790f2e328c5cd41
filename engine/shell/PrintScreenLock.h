#pragma once

// A thread that, while enabled, replaces a picture on the clipboard by a text so that screen
// captures of the game cannot be pasted. The engine keeps it disabled.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace zel {

class TPrintScreenLock {
 public:
  explicit TPrintScreenLock(int32_t intervalMs);
  ~TPrintScreenLock();  // tells the thread to stop and waits for it
  TPrintScreenLock(const TPrintScreenLock&) = delete;
  TPrintScreenLock& operator=(const TPrintScreenLock&) = delete;

  void SetText(const std::string& text);  // bytes in the edition's encoding
  std::string Text() const;
  void SetEnabled(bool enabled) { enabled_ = enabled; }
  bool Enabled() const { return enabled_; }

  // One poll's work; the clipboard belongs to the main thread, so the thread posts this there.
  // True when a picture was replaced.
  static bool ReplaceClipboardBitmap(const std::string& text);

 private:
  void Execute();

  int32_t interval_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::string text_ = "Lock ScreenShot !!";
  std::atomic<bool> enabled_{true};
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace zel
