#pragma once

#include <QImage>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <mutex>

#include "platform/VideoWindow.h"

namespace zel {

class TFrameView;

// The latest picture, shared by the window and the widget that paints it: pixels, or a frame
// that the widget converts as it paints.
struct TVideoPicture {
  std::mutex lock;
  std::vector<uint32_t> pixels;
  std::shared_ptr<TVideoFrame> frame;
  int32_t width = 0;
  int32_t height = 0;
  // A picture has come: until then the window stays hidden (a film that never decodes must
  // not cover the game with black).
  bool arrived = false;
};

// The widget on the frame view: mouse events pass through it to the game, and it follows the
// view's scaling of the frame.
class TVideoWidget : public QWidget {
 public:
  TVideoWidget(TFrameView* view, std::shared_ptr<TVideoPicture> picture);
  void Place(const QRect& bounds, bool visible);
  // A new picture: shown now if the window is wanted and this is its first.
  void PictureArrived();

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Place();
  bool DrawFrameInPlace(QPainter& painter, const QRegion& region);
  TFrameView* view_;
  std::shared_ptr<TVideoPicture> picture_;
  QRect bounds_;
  bool visible_ = false;
};

// A film's window on the frame view. The view may go first (its children with it): the widget
// is then simply gone.
class TQtVideoWindow : public TVideoWindow {
 public:
  explicit TQtVideoWindow(TFrameView* view);
  ~TQtVideoWindow() override;

  void SetBounds(int32_t x, int32_t y, int32_t width, int32_t height) override;
  void SetVisible(bool visible) override;
  bool Visible() const override { return visible_; }
  void ShowPicture(std::vector<uint32_t>& pixels, int32_t width, int32_t height) override;
  void ShowFrame(std::shared_ptr<TVideoFrame> frame, int32_t width, int32_t height) override;

  QWidget* Widget() const { return widget_.data(); }
  // The latest picture (a copy), for tests.
  QImage Picture() const;

 private:
  void Repaint();
  std::shared_ptr<TVideoPicture> picture_ = std::make_shared<TVideoPicture>();
  QPointer<TVideoWidget> widget_;
  QRect bounds_;
  bool visible_ = false;
};

}  // namespace zel
