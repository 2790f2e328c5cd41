// The film's window on the game view: placed in frame pixels, scaled with the frame when the
// view shows it larger, transparent to the mouse, and painting the latest picture.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>

#include <tuple>
#include <vector>

#include "platform/Display.h"
#include "platform/QtVideoWindow.h"

namespace zel {
namespace {

TEST(QtVideoWindow, FollowsTheFramesPlaceAndScale) {
  auto* view = new TFrameView();
  TDisplay display;
  display.InitialScreenWidth = 800;
  display.InitialScreenHeight = 600;
  view->resize(800, 600);
  view->show();  // a shown view reports its resizes at once
  ASSERT_TRUE(display.Initialize(view));
  TQtVideoWindow window(view);
  ASSERT_NE(window.Widget(), nullptr);
  EXPECT_TRUE(window.Widget()->testAttribute(Qt::WA_TransparentForMouseEvents));
  window.SetBounds(100, 100, 200, 100);
  EXPECT_TRUE(window.Widget()->isHidden()) << "hidden until shown";
  window.SetVisible(true);
  EXPECT_TRUE(window.Widget()->isHidden()) << "no picture yet: nothing covers the game";
  std::vector<uint32_t> first(2 * 2, 0xFF102030u);
  window.ShowPicture(first, 2, 2);
  QApplication::processEvents();
  EXPECT_FALSE(window.Widget()->isHidden()) << "shown with its first picture";
  EXPECT_EQ(window.Widget()->geometry(), QRect(100, 100, 200, 100));
  window.SetVisible(false);
  window.SetVisible(true);
  EXPECT_FALSE(window.Widget()->isHidden()) << "a picture came before: shown at once";

  // Full screen: the view twice the frame's size shows the frame scaled; the window follows.
  view->resize(1600, 1200);
  QApplication::processEvents();
  EXPECT_EQ(window.Widget()->geometry(), QRect(200, 200, 400, 200));
  // A wider view keeps the frame's shape, centred.
  view->resize(2000, 1200);
  QApplication::processEvents();
  EXPECT_EQ(window.Widget()->geometry(), QRect(400, 200, 400, 200));

  // Nothing to show at a size of 0.
  window.SetBounds(100, 100, 0, 50);
  EXPECT_TRUE(window.Widget()->isHidden());

  // A picture handed over from any thread is what the window paints.
  std::vector<uint32_t> pixels(4 * 2, 0xFF336699u);
  window.ShowPicture(pixels, 4, 2);
  const QImage picture = window.Picture();
  ASSERT_EQ(picture.size(), QSize(4, 2));
  EXPECT_EQ(picture.pixel(3, 1) & 0xFFFFFF, 0x336699u);

  // The view may go first; the window then has nothing left to free.
  display.Finalize();
  delete view;
  EXPECT_EQ(window.Widget(), nullptr);
  window.SetVisible(false);
}

// A frame that fills what it is asked to draw: red down its left column, blue-grey elsewhere,
// and notes each size and stride it was drawn at.
class TSolidFrame : public TVideoFrame {
 public:
  std::vector<std::tuple<int32_t, int32_t, int32_t>> draws;
  bool Draw(uint32_t* pixels, int32_t width, int32_t height, int32_t stride) override {
    draws.emplace_back(width, height, stride);
    for (int32_t y = 0; y < height; ++y)
      for (int32_t x = 0; x < width; ++x)
        pixels[static_cast<size_t>(y) * static_cast<size_t>(stride) + static_cast<size_t>(x)] =
            x == 0 ? 0xFFFF0000u : 0xFF336699u;
    return true;
  }
};

// A frame is converted where the window paints: straight into the image being painted, at the
// widget's place and at the size it shows (the frame's scaling included), nothing outside it.
TEST(QtVideoWindow, PaintsAFrameStraightIntoTheImageItShows) {
  auto* view = new TFrameView();
  TDisplay display;
  display.InitialScreenWidth = 800;
  display.InitialScreenHeight = 600;
  view->resize(800, 600);
  view->show();
  ASSERT_TRUE(display.Initialize(view));
  TQtVideoWindow window(view);
  window.SetBounds(100, 50, 200, 100);
  window.SetVisible(true);
  auto frame = std::make_shared<TSolidFrame>();
  window.ShowFrame(frame, 200, 100);

  QImage shot = view->grab().toImage();
  ASSERT_FALSE(frame->draws.empty());
  auto [w, h, stride] = frame->draws.back();
  EXPECT_EQ(w, 200);
  EXPECT_EQ(h, 100);
  EXPECT_GE(stride, 800) << "drawn into the view's image, not a picture of its own";
  EXPECT_EQ(shot.pixel(100, 50) & 0xFFFFFF, 0xFF0000u);
  EXPECT_EQ(shot.pixel(299, 149) & 0xFFFFFF, 0x336699u);
  EXPECT_EQ(shot.pixel(100, 149) & 0xFFFFFF, 0xFF0000u);
  EXPECT_NE(shot.pixel(99, 50) & 0xFFFFFF, 0xFF0000u);
  EXPECT_NE(shot.pixel(300, 100) & 0xFFFFFF, 0x336699u);
  EXPECT_NE(shot.pixel(200, 150) & 0xFFFFFF, 0x336699u);

  // Twice the frame's size on the screen: converted at the size shown.
  view->resize(1600, 1200);
  QApplication::processEvents();
  shot = view->grab().toImage();
  std::tie(w, h, stride) = frame->draws.back();
  EXPECT_EQ(w, 400);
  EXPECT_EQ(h, 200);
  EXPECT_EQ(shot.pixel(200, 100) & 0xFFFFFF, 0xFF0000u);
  EXPECT_EQ(shot.pixel(599, 299) & 0xFFFFFF, 0x336699u);

  // The picture the window holds, for a look at it: the frame at its own size.
  const QImage picture = window.Picture();
  ASSERT_EQ(picture.size(), QSize(200, 100));
  EXPECT_EQ(picture.pixel(0, 0) & 0xFFFFFF, 0xFF0000u);
  EXPECT_EQ(picture.pixel(1, 0) & 0xFFFFFF, 0x336699u);

  display.Finalize();
  delete view;
}

}  // namespace
}  // namespace zel
