#include "platform/Display.h"

#include <QPainter>
#include <QPaintEvent>

namespace zel {

TDisplay::~TDisplay() { Finalize(); }

bool TDisplay::Initialize(TFrameView* view) {
  Finalize();
  if (!view || InitialScreenWidth <= 0 || InitialScreenHeight <= 0) return false;
  frame_ = QImage(InitialScreenWidth, InitialScreenHeight, QImage::Format_RGB32);
  if (frame_.isNull()) return false;
  Clear();
  view_ = view;
  view_->SetFrame(&frame_);
  return true;
}

void TDisplay::Finalize() {
  if (view_) view_->SetFrame(nullptr);
  view_ = nullptr;
  frame_ = QImage();
}

void TDisplay::Clear(uint32_t color) {
  if (!frame_.isNull()) frame_.fill(color);
}

void TDisplay::Present(const QRect& changed) {
  if (!view_ || frame_.isNull()) return;
  const QRect r = changed.intersected(frame_.rect());
  if (r.isEmpty()) return;
  if (view_->size() == frame_.size())
    view_->update(r);
  else
    view_->update();  // scaled: the whole view changes
}

TFrameView::TFrameView(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_OpaquePaintEvent);  // the frame covers the whole area: no erase
  setAttribute(Qt::WA_NoSystemBackground);
}

void TFrameView::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  if (!frame_ || frame_->isNull()) {
    painter.fillRect(event->rect(), Qt::black);
    return;
  }
  if (size() == frame_->size()) {
    painter.drawImage(event->rect(), *frame_, event->rect());
  } else {
    painter.fillRect(rect(), Qt::black);
    painter.drawImage(rect(), *frame_);
  }
}

}  // namespace zel
