/*
 * Holds one RGB32 QImage frame, which the compositor writes through LockSurface, Row or
 * CopyPixels, and shows it on a TFrameView. Initialize must come first. Finalize detaches the view
 * before freeing the image, so the view keeps no pointer to a released frame. Present only
 * schedules repaints. A view of the frame's size repaints just the changed rectangle, and any
 * other size repaints whole, with the frame scaled into a centred, shape-keeping rectangle.
 */
#include "platform/Display.h"

#include <QPainter>
#include <QPaintEvent>

namespace zel {

TDisplay::~TDisplay() { Finalize(); }

bool TDisplay::Initialize(TFrameView* view) {
  // Initializing again first drops the earlier frame and detaches its view.
  Finalize();
  if (!view || InitialScreenWidth <= 0 || InitialScreenHeight <= 0) return false;
  frame_ = QImage(InitialScreenWidth, InitialScreenHeight, QImage::Format_RGB32);
  if (frame_.isNull()) return false;
  Clear();
  view_ = view;
  // The view keeps a pointer to frame_, not a copy, so it sees every later write.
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
  // A size mismatch means the frame is scaled, and a partial update would not match what is on
  // screen.
  if (view_->size() == frame_.size())
    view_->update(r);
  else
    view_->update();  // scaled: the whole view changes
}

bool TDisplay::LockSurface(TSurfaceDesc& desc) {
  if (frame_.isNull()) return false;
  desc.width = frame_.width();
  desc.height = frame_.height();
  desc.pitch = static_cast<int32_t>(frame_.bytesPerLine());
  desc.bitsPerPixel = 32;
  desc.greenMask = 0x0000FF00u;
  desc.bits = frame_.bits();
  return desc.bits != nullptr;
}

void TDisplay::PresentRects(const std::vector<TFrameRect>& rects) {
  for (const TFrameRect& r : rects) Present(QRect(r.x, r.y, r.width, r.height));
}

void TDisplay::CopyPixels(int32_t dstX, int32_t dstY, const uint32_t* pixels, int32_t stride,
                          int32_t w, int32_t h) {
  if (frame_.isNull() || !pixels) return;
  const QRect target = QRect(dstX, dstY, w, h).intersected(frame_.rect());
  if (target.isEmpty()) return;
  for (int y = target.top(); y <= target.bottom(); ++y) {
    // Source row y - dstY, column target.left() - dstX: clipping on the left or top skips into the
    // source. For example, dstX = -5 gives target.left() = 0, so the copy starts 5 pixels into
    // each source row.
    const uint32_t* src = pixels + static_cast<ptrdiff_t>(y - dstY) * stride + (target.left() - dstX);
    uint32_t* out = Row(y) + target.left();
    // Alpha is forced opaque whatever the source holds.
    for (int x = 0; x < target.width(); ++x) out[x] = src[x] | 0xFF000000u;
  }
  Present(target);
}

TFrameView::TFrameView(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_OpaquePaintEvent);  // the frame covers the whole area: no erase
  setAttribute(Qt::WA_NoSystemBackground);
}

QRect TFrameView::FitRect(const QSize& area, const QSize& aspect) {
  if (aspect.width() <= 0 || aspect.height() <= 0 || area.isEmpty()) return QRect(QPoint(), area);
  int64_t w = area.width();
  // For example, area 1920×1080 and aspect 640×480 give h = 1440, too tall. So h = 1080 and w =
  // 1440, centred at x = 240.
  int64_t h = w * aspect.height() / aspect.width();
  if (h > area.height()) {
    h = area.height();
    w = h * aspect.width() / aspect.height();
  }
  return QRect(static_cast<int>((area.width() - w) / 2), static_cast<int>((area.height() - h) / 2),
               static_cast<int>(w), static_cast<int>(h));
}

QRect TFrameView::TargetRect() const {
  if (!frame_ || frame_->isNull() || size() == frame_->size()) return rect();
  return FitRect(size(), frame_->size());
}

QPoint TFrameView::ViewToFrame(const QPoint& viewPoint) const {
  if (!frame_ || frame_->isNull()) return viewPoint;
  QRect target = TargetRect();
  if (target.isEmpty()) return viewPoint;
  // A point in a black bar maps outside 0..width or 0..height.
  int64_t x = int64_t(viewPoint.x() - target.x()) * frame_->width() / target.width();
  int64_t y = int64_t(viewPoint.y() - target.y()) * frame_->height() / target.height();
  return QPoint(static_cast<int>(x), static_cast<int>(y));
}

void TFrameView::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  if (!frame_ || frame_->isNull()) {
    painter.fillRect(event->rect(), Qt::black);
    return;
  }
  if (size() == frame_->size()) {
    painter.drawImage(event->rect(), *frame_, event->rect());
    return;
  }
  QRect target = TargetRect();
  QRegion borders = QRegion(rect()).subtracted(target);
  // WA_OpaquePaintEvent means nothing is erased first, so the bars are filled black here.
  for (const QRect& r : borders) painter.fillRect(r, Qt::black);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawImage(target, *frame_);
}

}  // namespace zel
