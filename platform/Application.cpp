#include "platform/Application.h"

#include <QCoreApplication>
#include <QEvent>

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

bool TApplicationIdle::eventFilter(QObject* watched, QEvent* event) {
  // Any event other than the idle timer's own wakes a waiting engine, as a window message would.
  if (waiting_ && watched != &timer_) Arm();
  return false;
}

void TApplicationIdle::RunIdle() {
  if (!handler_) return;
  bool done = true;
  handler_(done);
  if (done)
    waiting_ = true;
  else
    Arm();
}

}  // namespace zel
