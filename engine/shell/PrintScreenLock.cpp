/*
 * Runs a background thread that wakes once per interval and, while enabled, queues a clipboard
 * check on the application's thread with a copy of the lock text. One mutex guards the text and
 * the stop flag, and the destructor's notify ends the current wait early.
 */
#include "engine/shell/PrintScreenLock.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMetaObject>
#include <QMimeData>

#include <chrono>

#include "platform/TextCodec.h"
#include "platform/ThreadName.h"

namespace zel {

// A negative interval counts as zero. thread_ is the last field, so every member the thread reads
// is initialised before it starts.
TPrintScreenLock::TPrintScreenLock(int32_t intervalMs) : interval_(intervalMs < 0 ? 0 : intervalMs) {
  thread_ = std::thread([this] {
    NameThisThread("zel-prtsc");
    Execute();
  });
}

TPrintScreenLock::~TPrintScreenLock() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The flag is set under the mutex so the wait's predicate cannot miss it between its test and
    // its sleep.
    stop_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void TPrintScreenLock::SetText(const std::string& text) {
  std::lock_guard<std::mutex> lock(mutex_);
  text_ = text;
}

std::string TPrintScreenLock::Text() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return text_;
}

bool TPrintScreenLock::ReplaceClipboardBitmap(const std::string& text) {
  QClipboard* clipboard = QGuiApplication::clipboard();
  const QMimeData* data = clipboard ? clipboard->mimeData() : nullptr;
  // Only a picture is replaced; a clipboard with any other content is left alone.
  if (!data || !data->hasImage()) return false;
  clipboard->setText(QString::fromStdString(ToUtf8(text)));
  return true;
}

void TPrintScreenLock::Execute() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    wake_.wait_for(lock, std::chrono::milliseconds(interval_), [this] { return stop_; });
    if (stop_) return;
    if (!enabled_) continue;
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) continue;
    // The text is copied while locked, so the queued call never reads text_ after the lock is
    // released.
    const std::string text = text_;
    QMetaObject::invokeMethod(app, [text] { ReplaceClipboardBitmap(text); }, Qt::QueuedConnection);
  }
}

}  // namespace zel
