// The film's window on the game view: placed in frame pixels, scaled with the frame when the
// view shows it larger, transparent to the mouse, and painting the latest picture.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>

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
  EXPECT_FALSE(window.Widget()->isHidden());
  EXPECT_EQ(window.Widget()->geometry(), QRect(100, 100, 200, 100));

  // Full screen: the view twice the frame's size shows the frame scaled; the window follows.
  view->resize(1600, 1200);
  QApplication::processEvents();
  EXPECT_EQ(window.Widget()->geometry(), QRect(200, 200, 400, 200));
  // A wider view keeps the frame's shape, centred.
  view->SetAspect(QSize(4, 3));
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

}  // namespace
}  // namespace zel
