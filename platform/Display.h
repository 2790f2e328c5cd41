#pragma once

#include <QImage>
#include <QWidget>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/FrameSurface.h"

namespace zel {

class TFrameView;

// Where the original display component kept its surfaces; kept as switches the start-up sets.
enum class TSurfaceLocation { Default, SystemMemory };

// The display: one 32-bit frame (0xAARRGGBB pixels; alpha ignored when shown) that the
// compositor draws into and presents, whole or by changed rectangles, on the main window.
class TDisplay : public TFrameSurface {
 public:
  TDisplay() = default;
  ~TDisplay() override;
  TDisplay(const TDisplay&) = delete;
  TDisplay& operator=(const TDisplay&) = delete;

  int InitialScreenWidth = 640;
  int InitialScreenHeight = 480;
  TSurfaceLocation SurfaceLocation = TSurfaceLocation::Default;
  TSurfaceLocation BackBufferLocationAtWindowed = TSurfaceLocation::Default;

  // Makes the frame of the initial size and attaches it to the view. False for a size of 0 or
  // less, or without a view.
  bool Initialize(TFrameView* view);
  void Finalize();
  bool Initialized() const { return !frame_.isNull(); }

  int Width() const { return frame_.width(); }
  int Height() const { return frame_.height(); }
  // Pixels of row y; the stride is Width() pixels.
  uint32_t* Row(int y) { return reinterpret_cast<uint32_t*>(frame_.scanLine(y)); }
  uint32_t* Pixels() { return Row(0); }
  void Clear(uint32_t color = 0xFF000000);

  // Shows the changed part of the frame (the view repaints it on its next paint).
  void Present(const QRect& changed);
  void PresentAll() { Present(QRect(0, 0, Width(), Height())); }
  const QImage& Frame() const { return frame_; }

  // The compositor's view of the frame: a 32-bit back surface shown by rectangles.
  bool LockSurface(TSurfaceDesc& desc) override;
  void UnlockSurface() override {}
  void PresentRects(const std::vector<TFrameRect>& rects) override;
  void CopyPixels(int32_t dstX, int32_t dstY, const uint32_t* pixels, int32_t stride, int32_t w,
                  int32_t h) override;

 private:
  QImage frame_;
  TFrameView* view_ = nullptr;
};

// The widget on which the frame is shown: the main window's client area, or a child of it.
// Before a frame exists it paints black.
class TFrameView : public QWidget {
  Q_OBJECT
 public:
  explicit TFrameView(QWidget* parent = nullptr);
  void SetFrame(const QImage* frame) { frame_ = frame; update(); }

  // Where the frame is shown in the view: scaled to fit, keeping the game's own shape, centred
  // with black bars (full screen).
  QRect TargetRect() const;
  // A point of the view in frame pixels (input on a scaled frame); may lie outside the frame.
  QPoint ViewToFrame(const QPoint& viewPoint) const;
  const QImage* Frame() const { return frame_; }

  // The largest rectangle of the aspect's shape inside an area, centred.
  static QRect FitRect(const QSize& area, const QSize& aspect);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  const QImage* frame_ = nullptr;
};

}  // namespace zel
