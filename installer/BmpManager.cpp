/*
 * Runs a slideshow of BMP pictures. LoadSlides fetches each named picture through the loader
 * callback and converts it to 32-bit ARGB. ShowIndex picks a new current picture and starts a 1000
 * ms fade, and AdvanceSlides spends that fade and moves on once the period passes. PaintSlide
 * blends the current picture over the previous one into the back buffer, adds a border and hands
 * the result to the paint box. Because LoadSlides clears the paint box, SetPaintBox must come
 * after it.
 */
#include "installer/BmpManager.h"

#include <QPainter>

#include <algorithm>

#include "base/Codecs.h"
#include "installer/SetupTexts.h"

namespace zel {

void TPaintBox::paintEvent(QPaintEvent*) {
  // Nothing is drawn until PaintSlide has supplied a frame.
  if (Frame.isNull()) return;
  QPainter p(this);
  p.drawImage(0, 0, Frame);
}

void TBmpmanager::Clear() {
  pictures_.clear();
  back_ = QImage();
  box_ = nullptr;
  previous_ = current_ = 0;
}

void TBmpmanager::LoadSlides(const std::string& list, const std::string& folder) {
  Clear();
  folder_ = folder;
  for (const std::string& name : SplitCommas(list)) {
    // With no loader, every name is skipped.
    if (name.empty() || !loader_) continue;
    auto stream = loader_(folder + name + ".bmp");
    if (!stream) continue;
    QImage img;
    // Unreadable data is skipped silently, so Count can be lower than the number of names.
    if (!img.loadFromData(stream->Memory(), static_cast<int>(stream->Size()), "BMP")) continue;
    pictures_.push_back(img.convertToFormat(QImage::Format_ARGB32));
  }
  if (!pictures_.empty()) {
    // The back buffer takes the first picture's size and starts fully zeroed.
    back_ = QImage(pictures_[0].size(), QImage::Format_ARGB32);
    back_.fill(0);
  }
}

void TBmpmanager::ShowIndex(int32_t index, bool force) {
  // Asking for the current index again without force does not restart the fade.
  if (!force && index == current_) return;
  previous_ = current_;
  // Wraps negative and large indexes into range: with Count 3, -1 gives 2 and 4 gives 1.
  current_ = pictures_.empty() ? 0 : ((index % Count()) + Count()) % Count();
  fadeLeft_ = 1000;
  sinceChange_ = 0;
}

void TBmpmanager::AdvanceSlides(int32_t elapsed) {
  // When no change is pending, for example with one picture, the fade ends at once.
  if (previous_ == current_) fadeLeft_ = 0;
  fadeLeft_ = std::max(0, fadeLeft_ - elapsed);
  sinceChange_ += elapsed;
  // A period of zero or less stops automatic advance. With one or no pictures the next index
  // equals the current one, so ShowIndex returns early.
  if (period_ > 0 && sinceChange_ > period_) ShowIndex((current_ + 1) % std::max(Count(), 1), false);
}

void TBmpmanager::PaintSlide() {
  if (!box_) return;
  // The remaining time scales the blend weight: 1000 ms left gives 255, 500 gives 127, and 0 gives
  // a plain copy.
  const int32_t alpha = std::min(255, fadeLeft_ * 255 / 1000);
  QImage frame;
  if (pictures_.empty()) {
    frame = QImage(500, 500, QImage::Format_ARGB32);
    frame.fill(Qt::white);
  } else {
    const QImage& cur = pictures_[static_cast<size_t>(current_)];
    const QImage& prev = pictures_[static_cast<size_t>(previous_)];
    if (alpha == 0) {
      QPainter(&back_).drawImage(0, 0, cur);
    } else {
      // Pictures of different sizes: only the part all three share is blended.
      const int w = std::min({back_.width(), cur.width(), prev.width()});
      const int h = std::min({back_.height(), cur.height(), prev.height()});
      for (int y = 0; y < h; ++y) {
        auto* out = reinterpret_cast<uint32_t*>(back_.scanLine(y));
        const auto* c = reinterpret_cast<const uint32_t*>(cur.constScanLine(y));
        const auto* p = reinterpret_cast<const uint32_t*>(prev.constScanLine(y));
        for (int x = 0; x < w; ++x) out[x] = BlendArgb(c[x], p[x], static_cast<uint32_t>(alpha));
      }
    }
    // The border is painted on this copy, so the back buffer keeps no border.
    frame = back_;
  }
  {
    QPainter p(&frame);
    p.setPen(Qt::black);
    // The border follows the box size, not the frame size.
    const int w = box_->width(), h = box_->height();
    p.drawLine(0, 0, w - 1, 0);
    p.drawLine(w - 1, 0, w - 1, h - 1);
    p.drawLine(w - 1, h - 1, 0, h - 1);
    p.drawLine(0, h - 1, 0, 0);
  }
  box_->Frame = frame;
  box_->update();
}

}  // namespace zel
