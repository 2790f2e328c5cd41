#pragma once

// `TBmpmanager`: a page's pictures in its picture box, cross-fading over 1000 ms from one
// picture to the next after a period, or following the progress.

#include <QImage>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/Stream.h"

namespace zel {

// The picture box a page paints its pictures in.
class TPaintBox : public QWidget {
 public:
  explicit TPaintBox(QWidget* parent) : QWidget(parent) {}
  QImage Frame;  // what the slideshow last drew

 protected:
  void paintEvent(QPaintEvent*) override;
};

class TBmpmanager {
 public:
  using TLoader = std::function<std::unique_ptr<TMemoryStream>(const std::string&)>;

  explicit TBmpmanager(TLoader loader) : loader_(std::move(loader)) {}
  ~TBmpmanager() { Clear(); }

  void Clear();
  void LoadSlides(const std::string& list, const std::string& folder);
  void SetPaintBox(TPaintBox* box) { box_ = box; }
  void SetPeriod(int32_t ms) { period_ = ms; }
  int32_t Period() const { return period_; }
  void ShowIndex(int32_t index, bool force);
  void AdvanceSlides(int32_t elapsed);
  void PaintSlide();

  int32_t Count() const { return static_cast<int32_t>(pictures_.size()); }
  int32_t CurrentIndex() const { return current_; }
  int32_t FadeTimeLeft() const { return fadeLeft_; }
  const QImage& BackBuffer() const { return back_; }

 private:
  std::vector<QImage> pictures_;
  int32_t previous_ = 0, current_ = 0;
  int32_t fadeLeft_ = 0;
  QImage back_;
  int32_t period_ = 5000;
  int32_t sinceChange_ = 0;
  TPaintBox* box_ = nullptr;
  TLoader loader_;
  std::string folder_;
};

}  // namespace zel
