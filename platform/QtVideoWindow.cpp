/*
 * Shows a film's latest picture in a widget placed over the game's frame view. TQtVideoWindow
 * takes pictures or frames from any thread, stores them in the shared TVideoPicture under its
 * mutex, and has the main thread run PictureArrived. TVideoWidget reads the same struct under the
 * same lock while painting. Place maps frame-pixel bounds through the view's target rectangle and
 * keeps the widget hidden until a picture with a size has arrived. The view's resize events,
 * caught by the widget's event filter, place it again.
 */
#include "platform/QtVideoWindow.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMetaObject>
#include <QPaintEngine>
#include <QPaintEvent>
#include <QPainter>
#include <QThread>

#include <algorithm>
#include <utility>

#include "platform/Display.h"

namespace zel {

// The widget is a child of the view and is destroyed with it; it starts hidden and only Place
// shows it.
TVideoWidget::TVideoWidget(TFrameView* view, std::shared_ptr<TVideoPicture> picture)
    : QWidget(view), view_(view), picture_(std::move(picture)) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  // Every paint path covers the whole widget with the picture or with black, so Qt need not clear
  // underneath.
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
    // Example: frame 640x480 shown at (80,0) as 1280x960, bounds (10,20,100,50): left 80+10*2=100,
    // top 20*2=40, right 80+110*2=300, bottom 70*2=140, giving (100,40,200,100). The edges are
    // mapped and then subtracted so neighbouring rectangles stay touching, and the 64-bit values
    // keep v*width from overflowing.
    if (target.size() != frame && frame.width() > 0 && frame.height() > 0 && !bounds_.isEmpty()) {
      auto mapX = [&](int64_t v) { return static_cast<int>(target.x() + v * target.width() / frame.width()); };
      auto mapY = [&](int64_t v) { return static_cast<int>(target.y() + v * target.height() / frame.height()); };
      const int left = mapX(bounds_.left()), top = mapY(bounds_.top());
      r = QRect(left, top, mapX(int64_t{bounds_.left()} + bounds_.width()) - left,
                mapY(int64_t{bounds_.top()} + bounds_.height()) - top);
    } else {
      // At the same size only the view's offset applies.
      r.translate(target.topLeft());
    }
  }
  setGeometry(r);
  bool pictured = false;
  {
    std::lock_guard guard(picture_->lock);
    // Read under the lock because ShowPicture and ShowFrame may set it from another thread.
    pictured = picture_->arrived;
  }
  const bool show = visible_ && pictured && !r.isEmpty();
  if (show != isVisible()) setVisible(show);
  // Raising keeps the film above the view's other child widgets.
  if (show) raise();
}

// Converts the frame straight into the window's backing store when the whole widget is being
// painted onto a 32-bit image without scaling: every pixel written once, nothing copied. The
// painter itself writes there the same way.
bool TVideoWidget::DrawFrameInPlace(QPainter& painter, const QRegion& region) {
  QPaintEngine* engine = painter.paintEngine();
  // Only a painter that draws into a QImage qualifies; any other device uses the slower path.
  auto* target = engine ? dynamic_cast<QImage*>(engine->paintDevice()) : nullptr;
  if (!target) return false;
  const QImage::Format format = target->format();
  if (format != QImage::Format_RGB32 && format != QImage::Format_ARGB32 &&
      format != QImage::Format_ARGB32_Premultiplied)
    return false;
  const QTransform transform = painter.deviceTransform();
  // Only a translation keeps one frame pixel per device pixel; scaling or rotation would need an
  // intermediate image.
  if (transform.type() > QTransform::TxTranslate) return false;
  // Draw writes the whole rectangle, so the repaint region must cover the whole widget.
  if (!QRegion(rect()).subtracted(region).isEmpty()) return false;
  const QRect r = transform.mapRect(rect());
  if (r.isEmpty() || !target->rect().contains(r)) return false;
  // constScanLine on a const image avoids the detach that a non-const scanLine could trigger. The
  // stride passed to Draw is counted in 32-bit pixels.
  auto* pixels = reinterpret_cast<uint32_t*>(const_cast<uchar*>(std::as_const(*target).constScanLine(r.top()))) +
                 r.left();
  return picture_->frame->Draw(pixels, r.width(), r.height(),
                               static_cast<int32_t>(target->bytesPerLine() / 4));
}

void TVideoWidget::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  // The lock is held for the whole paint so that a new frame or buffer cannot replace this one
  // mid-draw.
  std::lock_guard guard(picture_->lock);
  const TVideoPicture& p = *picture_;
  if (p.frame) {
    if (DrawFrameInPlace(painter, event->region())) return;
    // The fallback converts into an image of the widget's size and then draws it; if that fails,
    // the widget is filled with black.
    QImage image(size(), QImage::Format_RGB32);
    if (!image.isNull() && p.frame->Draw(reinterpret_cast<uint32_t*>(image.bits()), image.width(),
                                         image.height(), static_cast<int32_t>(image.bytesPerLine() / 4))) {
      painter.drawImage(0, 0, image);
    } else {
      painter.fillRect(rect(), Qt::black);
    }
    return;
  }
  // The buffer must hold at least width*height pixels; the product is computed in size_t.
  if (p.width <= 0 || p.height <= 0 || p.pixels.size() < size_t(p.width) * size_t(p.height)) {
    painter.fillRect(rect(), Qt::black);
    return;
  }
  // The image wraps the buffer without copying, so it is valid only while the lock is held.
  const QImage image(reinterpret_cast<const uchar*>(p.pixels.data()), p.width, p.height, p.width * 4,
                     QImage::Format_RGB32);
  if (image.size() != size()) painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawImage(rect(), image);
}

void TVideoWidget::PictureArrived() {
  // The first picture after the window was made visible shows it here, because Place refused while
  // nothing had arrived.
  if (visible_ && isHidden()) Place();
  update();
}

bool TVideoWidget::eventFilter(QObject* watched, QEvent* event) {
  if (watched == view_ && event->type() == QEvent::Resize) Place();
  return QWidget::eventFilter(watched, event);
}

TQtVideoWindow::TQtVideoWindow(TFrameView* view) : widget_(new TVideoWidget(view, picture_)) {}

// If the view has already deleted the widget, the QPointer is null and nothing is deleted.
TQtVideoWindow::~TQtVideoWindow() { delete widget_.data(); }

void TQtVideoWindow::SetBounds(int32_t x, int32_t y, int32_t width, int32_t height) {
  // Negative sizes become an empty rectangle, which Place keeps hidden.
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
    // The swap hands the caller the previous buffer instead of copying; clearing the frame makes
    // paints use the pixels.
    picture_->pixels.swap(pixels);
    picture_->frame.reset();
    picture_->width = width;
    picture_->height = height;
    // Once set, arrived stays true for the rest of the window's life.
    picture_->arrived = picture_->arrived || (width > 0 && height > 0);
  }
  Repaint();
}

void TQtVideoWindow::ShowFrame(std::shared_ptr<TVideoFrame> frame, int32_t width, int32_t height) {
  std::shared_ptr<TVideoFrame> previous;  // let go outside the lock
  {
    std::lock_guard guard(picture_->lock);
    previous = std::move(picture_->frame);
    picture_->frame = std::move(frame);
    picture_->pixels.clear();
    picture_->width = width;
    picture_->height = height;
    picture_->arrived = picture_->arrived || (picture_->frame && width > 0 && height > 0);
  }
  Repaint();
}

// Painted on the main thread, if the widget is still there.
void TQtVideoWindow::Repaint() {
  // The QPointer goes into the queued call, so a widget deleted before the call runs is skipped.
  QPointer<TVideoWidget> widget = widget_;
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) return;
  if (QThread::currentThread() == app->thread()) {
    if (widget) widget->PictureArrived();
    return;
  }
  QMetaObject::invokeMethod(app, [widget] { if (widget) widget->PictureArrived(); }, Qt::QueuedConnection);
}

QImage TQtVideoWindow::Picture() const {
  std::lock_guard guard(picture_->lock);
  const TVideoPicture& p = *picture_;
  if (p.frame) {
    QImage image(p.width, p.height, QImage::Format_RGB32);
    // The frame is drawn at the picture's own size, not the widget's.
    if (image.isNull() || !p.frame->Draw(reinterpret_cast<uint32_t*>(image.bits()), p.width, p.height,
                                         static_cast<int32_t>(image.bytesPerLine() / 4)))
      return QImage();
    return image;
  }
  if (p.width <= 0 || p.height <= 0 || p.pixels.size() < size_t(p.width) * size_t(p.height)) return QImage();
  // The copy detaches from the buffer, which the next ShowPicture can swap away after the lock is
  // released.
  return QImage(reinterpret_cast<const uchar*>(p.pixels.data()), p.width, p.height, p.width * 4,
                QImage::Format_RGB32)
      .copy();
}

}  // namespace zel
