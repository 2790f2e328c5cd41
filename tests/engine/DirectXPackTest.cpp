/*
 * Tests how TDirectXPack chooses and applies a display mode. Most tests use FakeDevice, which
 * records each request as a string and accepts a full-screen mode only if it was offered. The
 * fixture sets CurrentSystemData to an 800x600 windowed game and records a 1920x1080 desktop, then
 * puts both back afterwards. It also counts the ShowMessage calls and the before and after change
 * events. Each test sets the slots, calls ApplyDisplayMode or ToggleFullScreen and compares the
 * recorded calls. The last tests use the real TScreenDisplayDevice and TFrameView to check how a
 * frame is fitted to the screen and how mouse positions map back to game coordinates.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QVBoxLayout>
#include <QWidget>

#include <string>
#include <vector>

#include "engine/shell/DirectXPack.h"
#include "engine/shell/SystemData.h"
#include "platform/Display.h"
#include "platform/DisplayModes.h"
#include "platform/QtInputWindow.h"
#include "platform/QtVideoWindow.h"

namespace zel {
namespace {

// modes is what the device reports. calls logs each request as "full WxHxB" or "window WxH", in
// the same form the tests' expected strings use.
struct FakeDevice : IDisplayDevice {
  std::vector<TDisplayMode> modes;
  std::vector<std::string> calls;
  std::vector<TDisplayMode> EnumDisplayModes() override { return modes; }
  bool HasFullScreenMode(int w, int h, int bits) override {
    for (const auto& m : modes)
      if (m.Width == w && m.Height == h && m.BitCount == bits) return true;
    return false;
  }
  // The request is logged before the check, so a refused full-screen mode still shows up in calls.
  // It succeeds only for an exact match of width, height and bit count.
  bool SetFullScreenMode(int w, int h, int bits) override {
    calls.push_back("full " + std::to_string(w) + "x" + std::to_string(h) + "x" +
                    std::to_string(bits));
    return HasFullScreenMode(w, h, bits);
  }
  void SetWindowedMode(int w, int h) override {
    calls.push_back("window " + std::to_string(w) + "x" + std::to_string(h));
  }
  // Adds one mode per bit depth, in the order given. For example, Offer(800, 600, {32, 16}) adds
  // 800x600x32 and then 800x600x16.
  void Offer(int w, int h, std::initializer_list<int> bits) {
    for (int b : bits) modes.push_back({w, h, b});
  }
};

class DirectXPackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = CurrentSystemData;
    CurrentSystemData.ScreenWidth = 800;
    CurrentSystemData.ScreenHeight = 600;
    CurrentSystemData.Slot(ssFullScreen) = 0;
    // The tests below show colour mode 1 asking for 32 bits and colour mode 0 asking for 16.
    CurrentSystemData.Slot(ssColorMode) = 1;
    CurrentSystemData.Slot(ssForce43AspectMode) = 0;
    // The recorded desktop size decides which shape full screen prefers. TearDown records 800x600
    // again.
    RecordDesktopSize(1920, 1080);
    holder_.ShowMessage = [this](const std::string&, const std::string&) { ++messages_; };
    holder_.OnBeforeChange = [this](TDirectXPack*) { ++before_; };
    // Besides counting, this checks that Applying is still 1 while the after-change event runs.
    holder_.OnAfterChange = [this](TDirectXPack* h) {
      ++after_;
      EXPECT_EQ(h->Applying, 1);
    };
  }
  void TearDown() override {
    // Restores the whole global, so slot and size changes made by one test never reach the next.
    CurrentSystemData = saved_;
    RecordDesktopSize(800, 600);
  }
  // A monitor offering 4:3, 16:10 and 16:9 modes.
  void OfferUsualModes() {
    for (auto [w, h] : {std::pair{640, 480}, {800, 600}, {1024, 768}, {854, 480}, {1280, 720},
                        {1280, 800}, {1366, 768}, {1600, 900}, {1920, 1080}})
      device_.Offer(w, h, {32, 16});
  }

  TSystemData saved_;
  FakeDevice device_;
  // nullptr takes the place of the TDisplay that the last test passes, so these tests see only the
  // device calls.
  TDirectXPack holder_{&device_, nullptr};
  int messages_ = 0, before_ = 0, after_ = 0;
};

TEST_F(DirectXPackTest, FullScreenModeChoiceTable) {
  OfferUsualModes();
  struct Case {
    const char* name;
    int force43, colorMode;
    int desktopW, desktopH;
    const char* expected;
  };
  // Each expected mode is the smallest offered mode of its shape that is at least 800x600. For
  // 16:9, 854x480 is too short, so 1280x720 is next. A 1280x1024 desktop has no offered mode of
  // its shape, so it gets 4:3.
  const Case cases[] = {
      {"desktop shape 16:9", 0, 1, 1920, 1080, "full 1280x720x32"},
      {"forced 4:3", 1, 1, 1920, 1080, "full 800x600x32"},
      {"16-bit colour", 0, 0, 1920, 1080, "full 1280x720x16"},
      {"desktop shape 16:10", 0, 1, 1920, 1200, "full 1280x800x32"},
      {"no mode of the desktop's shape: 4:3", 0, 1, 1280, 1024, "full 800x600x32"},
      {"a too-wide desktop is not remembered", 0, 1, 3000, 1000, "full 1280x720x32"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Records 1920x1080 first, then the case's size. In the too-wide case 3000x1000 is not kept,
    // so the earlier 16:9 size still applies and the choice stays 1280x720.
    RecordDesktopSize(1920, 1080);
    RecordDesktopSize(c.desktopW, c.desktopH);
    device_.calls.clear();
    CurrentSystemData.Slot(ssFullScreen) = 1;
    CurrentSystemData.Slot(ssForce43AspectMode) = c.force43;
    CurrentSystemData.Slot(ssColorMode) = c.colorMode;
    EXPECT_TRUE(holder_.ApplyDisplayMode());
    // Exactly one device call: a full-screen mode that was accepted leads to no retry and no
    // windowed call.
    ASSERT_EQ(device_.calls.size(), 1u);
    EXPECT_EQ(device_.calls[0], c.expected);
    EXPECT_EQ(CurrentSystemData.Slot(ssFullScreen), 1);
    EXPECT_EQ(messages_, 0);
  }
}

TEST_F(DirectXPackTest, DepthFallbacksAndFailureToWindowedMode) {
  device_.Offer(800, 600, {24, 15});
  device_.Offer(1280, 720, {24});
  CurrentSystemData.Slot(ssFullScreen) = 1;
  holder_.ApplyDisplayMode();
  // The desktop is 16:9, so 1280x720 is the size, and its only depth is 24.
  EXPECT_EQ(device_.calls.back(), "full 1280x720x24");  // no 32-bit mode: 24 bits

  device_.calls.clear();
  CurrentSystemData.Slot(ssColorMode) = 0;  // wants 16 or 15 bits; 1280x720 has neither
  holder_.ApplyDisplayMode();
  // Only the windowed call appears: no full-screen request is logged, and 800x600x15 is not tried
  // even though it is offered.
  std::vector<std::string> expected = {"window 800x600"};
  EXPECT_EQ(device_.calls, expected);
  EXPECT_EQ(messages_, 1);
  EXPECT_EQ(CurrentSystemData.Slot(ssFullScreen), 0);  // saved as windowed from now on
  EXPECT_EQ(holder_.AppliedFullScreen, 0);
}

TEST_F(DirectXPackTest, InvalidScreenSizesBecomeTheDefaults) {
  for (auto [w, h] : {std::pair{5000, 600}, {0, 0}, {-1, 5000}}) {
    CurrentSystemData.ScreenWidth = w;
    CurrentSystemData.ScreenHeight = h;
    device_.calls.clear();
    holder_.ApplyDisplayMode();
    // Each side is checked on its own against 1..4096. {5000, 600} becomes 800x600 with the height
    // kept; {0, 0} and {-1, 5000} both become 800x600.
    EXPECT_EQ(CurrentSystemData.ScreenWidth, w > 0 && w <= 4096 ? w : 800);
    EXPECT_EQ(CurrentSystemData.ScreenHeight, h > 0 && h <= 4096 ? h : 600);
  }
}

TEST_F(DirectXPackTest, ToggleTwiceReturnsToTheFirstModeAndCallsEachEventTwice) {
  OfferUsualModes();
  // The first toggle goes from the windowed setup to full screen, and the second comes back. Each
  // toggle fires the before and after events once.
  holder_.ToggleFullScreen();
  holder_.ToggleFullScreen();
  std::vector<std::string> expected = {"full 1280x720x32", "window 800x600"};
  EXPECT_EQ(device_.calls, expected);
  EXPECT_EQ(before_, 2);
  EXPECT_EQ(after_, 2);
  EXPECT_EQ(holder_.Changed, 1);
}

TEST_F(DirectXPackTest, ModesWithoutSizeAreSkipped) {
  device_.Offer(0, 0, {32});
  device_.Offer(800, 600, {32});
  int w = -1, h = -1;
  // With a 4:3 shape the 0x0 mode is passed over and 800x600 is written back.
  FindDisplayMode(device_, w, h, 4, 3);
  EXPECT_EQ(w, 800);
  EXPECT_EQ(h, 600);
  // A 0:0 shape matches nothing here, so w comes back 0.
  FindDisplayMode(device_, w, h, 0, 0);
  EXPECT_EQ(w, 0);
}

TEST(ScreenDisplayDevice, OffersTheScreenSizeAndUsualSizesThatFit) {
  auto modes = TScreenDisplayDevice::ModesForScreen(1920, 1080);
  ASSERT_FALSE(modes.empty());
  // The screen's own size comes first, and every other mode must fit inside it.
  EXPECT_EQ(modes[0].Width, 1920);
  EXPECT_EQ(modes[0].Height, 1080);
  for (const auto& m : modes) {
    EXPECT_LE(m.Width, 1920);
    EXPECT_LE(m.Height, 1080);
  }
  EXPECT_TRUE(TScreenDisplayDevice::ModesForScreen(0, 0).empty());
}

TEST(FrameView, ScaledFrameKeepsTheModeShapeAndInputMapsBack) {
  // A 4:3 shape in 1920x1080 keeps the full height: width 1080*4/3 = 1440 and x offset
  // (1920-1440)/2 = 240. In 800x1000 it keeps the width: height 600 and y offset 200. An empty
  // shape fills the whole area.
  EXPECT_EQ(TFrameView::FitRect(QSize(1920, 1080), QSize(4, 3)), QRect(240, 0, 1440, 1080));
  EXPECT_EQ(TFrameView::FitRect(QSize(1920, 1080), QSize()), QRect(0, 0, 1920, 1080));
  EXPECT_EQ(TFrameView::FitRect(QSize(800, 1000), QSize(4, 3)), QRect(0, 200, 800, 600));

  QImage frame(800, 600, QImage::Format_RGB32);
  TFrameView view;
  view.SetFrame(&frame);
  view.resize(1920, 1080);
  EXPECT_EQ(view.ViewToFrame(QPoint(240, 0)), QPoint(0, 0));
  // The 800x600 frame is drawn 1440 wide, a scale of 1.8. View point (960, 540) minus the offset
  // (240, 0) is (720, 540), and 720/1.8 and 540/1.8 give (400, 300).
  EXPECT_EQ(view.ViewToFrame(QPoint(240 + 720, 540)), QPoint(400, 300));
  view.resize(800, 600);
  // When the view is the frame's own size, the mapping is the identity.
  EXPECT_EQ(view.ViewToFrame(QPoint(13, 17)), QPoint(13, 17));
}

// Full screen through the real display device: the game keeps its shape, centred between
// black bars; the mouse and a film's window go through the same scale and offsets; leaving full
// screen puts the window back where it was.
TEST(ScreenDisplayDevice, FullScreenKeepsTheGamesShapeAndGivesTheWindowBack) {
  const TSystemData saved = CurrentSystemData;
  CurrentSystemData.ScreenWidth = 640;  // a wide game on a 4:3 screen
  CurrentSystemData.ScreenHeight = 400;
  CurrentSystemData.Slot(ssFullScreen) = 0;
  CurrentSystemData.Slot(ssColorMode) = 1;
  // Forcing 4:3 on a 640x400 game shows the fitting uses the game's own 640:400 shape; the
  // full-screen target below is checked against FitRect of 640x400.
  CurrentSystemData.Slot(ssForce43AspectMode) = 1;
  QWidget window;
  auto* view = new TFrameView(&window);
  auto* layout = new QVBoxLayout(&window);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(view);
  TDisplay display;
  display.InitialScreenWidth = 640;
  display.InitialScreenHeight = 400;
  ASSERT_TRUE(display.Initialize(view));
  TScreenDisplayDevice device(&window, view);
  TDirectXPack holder(&device, &display);
  int messages = 0;
  holder.ShowMessage = [&messages](const std::string&, const std::string&) { ++messages; };
  // The first apply, still windowed, sizes the view to the game's 640x400, as checked just after
  // the window is shown.
  holder.ApplyDisplayMode();
  window.move(37, 45);
  window.show();
  QApplication::processEvents();
  // The window's place is saved here to compare once full screen is left.
  const QPoint before = window.geometry().topLeft();
  ASSERT_EQ(view->size(), QSize(640, 400));
  TQtInputWindow input(&window, view);
  TQtVideoWindow film(view);
  // The film's bounds are in game coordinates: the top-left quarter of the 640x400 game.
  film.SetBounds(0, 0, 320, 200);
  std::vector<uint32_t> picture(4, 0xFF808080u);
  film.ShowPicture(picture, 2, 2);
  film.SetVisible(true);

  CurrentSystemData.Slot(ssFullScreen) = 1;
  holder.ApplyDisplayMode();
  QApplication::processEvents();
  ASSERT_EQ(messages, 0);
  ASSERT_TRUE(window.isFullScreen());
  const QSize screen = view->size();
  ASSERT_GT(screen.width(), 640);
  const QRect target = view->TargetRect();
  EXPECT_EQ(target, TFrameView::FitRect(screen, QSize(640, 400)));
  // Compares the two ratios by multiplying across instead of dividing, so rounding cannot hide a
  // stretch. The sides are widened to 64 bits so the products cannot overflow.
  EXPECT_EQ(int64_t{target.width()} * 400, int64_t{target.height()} * 640) << "no stretching";
  EXPECT_EQ(target.center(), QRect(QPoint(), screen).center());
  // The frame's corners and middle under the mouse.
  struct Point {
    QPoint view;
    QPoint game;
  } points[] = {{target.topLeft(), {0, 0}},
                {target.topLeft() + QPoint(target.width() / 2, target.height() / 2), {320, 200}}};
  for (const Point& p : points) {
    QMouseEvent move(QEvent::MouseMove, p.view, view->mapToGlobal(p.view), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(view, &move);
    int32_t x = 0, y = 0;
    // CursorPos reports the last mouse position in game coordinates after the move event passes
    // through the view.
    input.CursorPos(x, y);
    EXPECT_EQ(QPoint(x, y), p.game);
  }
  ASSERT_NE(film.Widget(), nullptr);
  // The film widget takes the same offset and scale as the frame, so its 320x200 game rectangle
  // becomes half the target's size at the target's corner.
  EXPECT_EQ(film.Widget()->geometry(),
            QRect(target.x(), target.y(), target.width() / 2, target.height() / 2));

  CurrentSystemData.Slot(ssFullScreen) = 0;
  holder.ApplyDisplayMode();
  QApplication::processEvents();
  EXPECT_FALSE(window.isFullScreen());
  EXPECT_EQ(window.size(), QSize(640, 400));
  EXPECT_EQ(window.geometry().topLeft(), before) << "back where it was";
  // Back in a window, the frame fills the view again with no bars.
  EXPECT_EQ(view->TargetRect(), QRect(0, 0, 640, 400));

  // A window whose title bar was off the screen comes back with it on the screen.
  window.move(37, -300);
  QApplication::processEvents();
  CurrentSystemData.Slot(ssFullScreen) = 1;
  holder.ApplyDisplayMode();
  QApplication::processEvents();
  CurrentSystemData.Slot(ssFullScreen) = 0;
  holder.ApplyDisplayMode();
  QApplication::processEvents();
  // The window's frame top must lie within the screen's available area.
  EXPECT_GE(window.frameGeometry().top(), window.screen()->availableGeometry().top());
  display.Finalize();
  CurrentSystemData = saved;
}

}  // namespace
}  // namespace zel
