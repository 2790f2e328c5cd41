#include "platform/Application.h"

#include <QCoreApplication>
#include <QEvent>
#include <QThread>

namespace zel {

TApplicationIdle::TApplicationIdle(QObject* parent) : QObject(parent) {
  timer_.setSingleShot(true);
  timer_.setInterval(0);
  connect(&timer_, &QTimer::timeout, this, &TApplicationIdle::RunIdle);
  if (auto* app = QCoreApplication::instance()) app->installEventFilter(this);
}

TApplicationIdle::~TApplicationIdle() {
  if (auto* app = QCoreApplication::instance()) app->removeEventFilter(this);
}

void TApplicationIdle::SetHandler(Handler handler) {
  handler_ = std::move(handler);
  Arm();
}

void TApplicationIdle::Arm() {
  waiting_ = false;
  if (!timer_.isActive()) timer_.start();
}

int TApplicationIdle::Exec() {
  applicationLoop_ = true;
  const int code = QCoreApplication::exec();
  applicationLoop_ = false;
  return code;
}

bool TApplicationIdle::eventFilter(QObject* watched, QEvent* event) {
  if (watched != &timer_) {
    ++events_;
    // Any event other than the idle timer's own wakes a waiting engine, as a window message
    // would; one handled between two direct calls arms it too, in case its handler opens a loop
    // of its own (a dialog), where the calls then go on.
    if (waiting_ || looking_) Arm();
  }
  return false;
}

bool TApplicationIdle::CallHandler() {
  bool done = true;
  const bool outer = inHandler_;
  inHandler_ = true;
  try {
    handler_(done);
  } catch (...) {
    inHandler_ = outer;
    throw;
  }
  inHandler_ = outer;
  return !done;
}

void TApplicationIdle::RunIdle() {
  if (!handler_) return;
  const int level = QThread::currentThread()->loopLevel();
  // The timer fired while the loop below looks at the queue: that loop makes the next call.
  if (looking_ && level == 1) return;
  // Only in the application's own loop, not a dialog's or a caller's: the end of another loop
  // reaches no event, and calls kept here would hold that loop open.
  const bool direct = applicationLoop_ && !inHandler_ && level == 1;
  for (;;) {
    const uint64_t seen = events_;
    if (!CallHandler()) {
      waiting_ = true;
      return;
    }
    if (!direct || events_ != seen) break;
    looking_ = true;
    QCoreApplication::processEvents();
    looking_ = false;
    if (events_ != seen) break;
  }
  Arm();
}

}  // namespace zel
