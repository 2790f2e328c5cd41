#include "platform/QtVideoWindow.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMetaObject>
#include <QPainter>

#include <algorithm>

#include "platform/Display.h"

namespace zel {

TVideoWidget::TVideoWidget(TFrameView* view, std::shared_ptr<TVideoPicture> picture)
    : QWidget(view), view_(view), picture_(std::move(picture)) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_OpaquePaintEvent);
  setAttribute(Qt::WA_NoSystemBackground);
  hide();
  if (view_) view_->installEventFilter(this);
}

void TVideoWidget::Place(const QRect& bounds, bool visible) {
  bounds_ = bounds;
  visible_ = visible;
  Place();
}

// The bounds are frame pixels; the view may show the frame scaled and centred.
void TVideoWidget::Place() {
  QRect r = bounds_;
  if (view_ && view_->Frame() && !view_->Frame()->isNull()) {
    const QRect target = view_->TargetRect();
    const QSize frame = view_->Frame()->size();
    if (target.size() != frame && frame.width() > 0 && frame.height() > 0 && !bounds_.isEmpty()) {
      auto mapX = [&](int64_t v) { return static_cast<int>(target.x() + v * target.width() / frame.width()); };
      auto mapY = [&](int64_t v) { return static_cast<int>(target.y() + v * target.height() / frame.height()); };
      const int left = mapX(bounds_.left()), top = mapY(bounds_.top());
      r = QRect(left, top, mapX(int64_t{bounds_.left()} + bounds_.width()) - left,
                mapY(int64_t{bounds_.top()} + bounds_.height()) - top);
    } else {
      r.translate(target.topLeft());
    }
  }
  setGeometry(r);
  const bool show = visible_ && !r.isEmpty();
  if (show != isVisible()) setVisible(show);
  if (show) raise();
}

void TVideoWidget::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  std::lock_guard guard(picture_->lock);
  const TVideoPicture& p = *picture_;
  if (p.width <= 0 || p.height <= 0 || p.pixels.size() < size_t(p.width) * size_t(p.height)) {
    painter.fillRect(rect(), Qt::black);
    return;
  }
  const QImage image(reinterpret_cast<const uchar*>(p.pixels.data()), p.width, p.height, p.width * 4,
                     QImage::Format_RGB32);
  if (image.size() != size()) painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawImage(rect(), image);
}

bool TVideoWidget::eventFilter(QObject* watched, QEvent* event) {
  if (watched == view_ && event->type() == QEvent::Resize) Place();
  return QWidget::eventFilter(watched, event);
}

TQtVideoWindow::TQtVideoWindow(TFrameView* view) : widget_(new TVideoWidget(view, picture_)) {}

TQtVideoWindow::~TQtVideoWindow() { delete widget_.data(); }

void TQtVideoWindow::SetBounds(int32_t x, int32_t y, int32_t width, int32_t height) {
  bounds_ = QRect(x, y, std::max(width, 0), std::max(height, 0));
  if (widget_) widget_->Place(bounds_, visible_);
}

void TQtVideoWindow::SetVisible(bool visible) {
  visible_ = visible;
  if (widget_) widget_->Place(bounds_, visible_);
}

void TQtVideoWindow::ShowPicture(std::vector<uint32_t>& pixels, int32_t width, int32_t height) {
  {
    std::lock_guard guard(picture_->lock);
    picture_->pixels.swap(pixels);
    picture_->width = width;
    picture_->height = height;
  }
  // Painted on the main thread, if the widget is still there.
  QPointer<TVideoWidget> widget = widget_;
  if (QCoreApplication* app = QCoreApplication::instance())
    QMetaObject::invokeMethod(app, [widget] { if (widget) widget->update(); }, Qt::QueuedConnection);
}

QImage TQtVideoWindow::Picture() const {
  std::lock_guard guard(picture_->lock);
  const TVideoPicture& p = *picture_;
  if (p.width <= 0 || p.height <= 0 || p.pixels.size() < size_t(p.width) * size_t(p.height)) return QImage();
  return QImage(reinterpret_cast<const uchar*>(p.pixels.data()), p.width, p.height, p.width * 4,
                QImage::Format_RGB32)
      .copy();
}

}  // namespace zel
