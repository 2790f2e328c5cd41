/*
 * Tests TTaskTray, which checks on each TimerTick whether the window is minimised, reports each
 * change through OnMinimizeChange (1 for minimised, 0 for restored), and shows or hides the tray
 * icon and the application window according to its mode. Most tests run it through TFakeHost,
 * which turns every host call into a read or write of a shared TFakeDesktop. The tests flip
 * desk.iconic or desk.tray, tick, and read back what the tray did. The last two tests run against
 * real Qt widgets.
 */
#include "engine/shell/TaskTray.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QWidget>

#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "engine/shell/Form1.h"
#include "engine/shell/Form1Services.h"
#include "engine/shell/Form1Window.h"

namespace zel {
namespace {

// A desktop to play with: what the tray did, and whether the window is minimised.
struct TFakeDesktop {
  // Whether the host reports a tray; tests clear it to make the tray go away between ticks.
  bool tray = true;
  bool iconic = false;
  bool iconVisible = false;
  bool windowHidden = false;
  // Counts ShowTrayIcon calls, so a test can tell a repeated show from an icon that stayed up.
  int iconShows = 0;
  int restores = 0;
  int popups = 0;
  // The menu passed to the most recent PopupMenuAtCursor call.
  QMenu* lastMenu = nullptr;
};

// Answers each host call from the TFakeDesktop it references, so that desktop must outlive the
// host.
class TFakeHost : public TTaskTrayHost {
 public:
  explicit TFakeHost(TFakeDesktop& d) : d_(d) {}
  bool TrayAvailable() const override { return d_.tray; }
  bool ApplicationIconic() const override { return d_.iconic; }
  void ShowTrayIcon() override {
    d_.iconVisible = true;
    ++d_.iconShows;
  }
  void HideTrayIcon() override { d_.iconVisible = false; }
  void HideApplicationWindow() override { d_.windowHidden = true; }
  void ShowApplicationWindow() override { d_.windowHidden = false; }
  // Clears iconic as a real restore would, so the next TimerTick sees a restored window and
  // reports 0.
  void RestoreApplication() override {
    d_.iconic = false;
    ++d_.restores;
  }
  void PopupMenuAtCursor(QMenu* menu) override {
    ++d_.popups;
    d_.lastMenu = menu;
  }

 private:
  TFakeDesktop& d_;
};

class TaskTrayTest : public ::testing::Test {
 protected:
  // The tray owns the host through the unique_ptr, so hostPtr keeps a raw pointer for Deliver
  // calls; it stays valid only while tray lives.
  TaskTrayTest() {
    auto host = std::make_unique<TFakeHost>(desk);
    hostPtr = host.get();
    tray = std::make_unique<TTaskTray>(nullptr, false, std::move(host));
    tray->OnMinimizeChange = [this](int32_t v) { reports.push_back(v); };
    tray->TimerTick();  // the first tick of a restored window reports a restore
    // Dropping that first 0 lets each test's expected reports start from its own first change.
    reports.clear();
  }
  // The tray only notices a state change on TimerTick, so each helper flips iconic and then ticks.
  void Minimize() {
    desk.iconic = true;
    tray->TimerTick();
  }
  void Restore() {
    desk.iconic = false;
    tray->TimerTick();
  }

  TFakeDesktop desk;
  TFakeHost* hostPtr = nullptr;
  std::unique_ptr<TTaskTray> tray;
  std::vector<int32_t> reports;
};

// Builds its own tray instead of the fixture's so it can see the first report, which the fixture
// clears; the second tick reports nothing because nothing changed.
TEST_F(TaskTrayTest, FirstTickOfARestoredWindowReportsARestore) {
  TFakeDesktop d;
  TTaskTray t(nullptr, false, std::make_unique<TFakeHost>(d));
  std::vector<int32_t> seen;
  t.OnMinimizeChange = [&seen](int32_t v) { seen.push_back(v); };
  t.TimerTick();
  t.TimerTick();
  EXPECT_EQ(seen, (std::vector<int32_t>{0}));
}

// Per mode: icon while restored, icon while minimised, window hidden while minimised. Mode 0 shows
// no icon, 1 always shows one, 2 also hides the minimised window, 3 shows the icon only while the
// window is minimised and hidden.
TEST_F(TaskTrayTest, ModesWhileShownAndWhileMinimised) {
  struct {
    int32_t mode;
    bool iconShown, iconMinimised, hiddenMinimised;
  } const cases[] = {
      {0, false, false, false},
      {1, true, true, false},
      {2, true, true, true},
      {3, false, true, true},
  };
  for (const auto& c : cases) {
    tray->SetMode(99);  // a mode that changes nothing, so the next SetMode always applies
    tray->SetMode(c.mode);
    EXPECT_EQ(desk.iconVisible, c.iconShown) << "mode " << c.mode << " shown";
    EXPECT_FALSE(desk.windowHidden) << "mode " << c.mode << " shown";
    Minimize();
    EXPECT_EQ(desk.iconVisible, c.iconMinimised) << "mode " << c.mode << " minimised";
    EXPECT_EQ(desk.windowHidden, c.hiddenMinimised) << "mode " << c.mode << " minimised";
    Restore();
    EXPECT_EQ(desk.iconVisible, c.iconShown) << "mode " << c.mode << " restored";
    EXPECT_FALSE(desk.windowHidden) << "mode " << c.mode << " restored";
  }
  // Each case minimises once and restores once, so four cases give four 1, 0 pairs.
  EXPECT_EQ(reports, (std::vector<int32_t>{1, 0, 1, 0, 1, 0, 1, 0}));
}

// Mode 7 keeps the icon that mode 1 put up and hides nothing on minimise.
TEST_F(TaskTrayTest, OtherModesChangeNothing) {
  tray->SetMode(1);
  tray->SetMode(7);
  EXPECT_TRUE(desk.iconVisible);
  Minimize();
  EXPECT_TRUE(desk.iconVisible);
  EXPECT_FALSE(desk.windowHidden);
  EXPECT_EQ(reports, (std::vector<int32_t>{1}));  // the watcher still reports
}

// Deliver passes a tray message through the host to the tray. A left click both shows and restores
// the window, and the following tick sees the restore and reports 0.
TEST_F(TaskTrayTest, ClickingTheIconRestoresAHiddenWindow) {
  tray->SetMode(2);
  Minimize();
  ASSERT_TRUE(desk.windowHidden);
  hostPtr->Deliver(TTrayMessage::IconLeftButtonUp);
  EXPECT_FALSE(desk.windowHidden);
  EXPECT_FALSE(desk.iconic);
  EXPECT_EQ(desk.restores, 1);
  tray->TimerTick();
  EXPECT_EQ(reports, (std::vector<int32_t>{1, 0}));
  EXPECT_TRUE(desk.iconVisible);
}

// AddShowItem adds an action named Show1. In mode 1 the window is only minimised and in mode 2 it
// is hidden; triggering the action must restore it either way. The tick at the end of each pass
// lets the tray catch up before the next mode.
TEST_F(TaskTrayTest, TheMenusShowItemRestoresAsTheIconDoes) {
  QMenu menu;
  QAction* show = tray->AddShowItem(menu, "show");
  ASSERT_EQ(menu.findChild<QAction*>("Show1"), show);
  tray->SetPopupMenu(&menu);
  for (int mode : {1, 2}) {
    SCOPED_TRACE(mode);
    tray->SetMode(mode);
    Minimize();
    ASSERT_EQ(desk.windowHidden, mode == 2);
    const int restores = desk.restores;
    show->trigger();
    EXPECT_FALSE(desk.windowHidden);
    EXPECT_FALSE(desk.iconic) << "the window is restored, not only shown minimised";
    EXPECT_EQ(desk.restores, restores + 1);
    tray->TimerTick();
  }
}

// Mode 2 shows the icon while restored, so moving to 0 must take it down, and IconShown must agree
// with the host.
TEST_F(TaskTrayTest, SwitchingFromTwoToZeroRemovesTheIcon) {
  tray->SetMode(2);
  ASSERT_TRUE(desk.iconVisible);
  tray->SetMode(0);
  EXPECT_FALSE(desk.iconVisible);
  EXPECT_FALSE(desk.windowHidden);
  EXPECT_FALSE(tray->IconShown());
}

// An unchanged mode makes SetMode skip its work, so ShowTrayIcon is not called again even after
// the icon was cleared.
TEST_F(TaskTrayTest, SettingTheSameModeAgainDoesNothing) {
  tray->SetMode(1);
  const int shows = desk.iconShows;
  desk.iconVisible = false;  // as if someone else took it away
  tray->SetMode(1);
  EXPECT_EQ(desk.iconShows, shows);
}

TEST_F(TaskTrayTest, RightClickOpensThePopupMenu) {
  auto* menu = reinterpret_cast<QMenu*>(0x1000);  // never touched by the fake
  tray->SetPopupMenu(menu);
  tray->SetMode(1);
  hostPtr->Deliver(TTrayMessage::IconRightButtonUp);
  EXPECT_EQ(desk.popups, 1);
  EXPECT_EQ(desk.lastMenu, menu);
}

// A tick that finds no tray, followed by one that finds it again, makes mode 1 show its icon once
// more.
TEST_F(TaskTrayTest, ARecreatedTrayGetsItsIconBack) {
  tray->SetMode(1);
  desk.tray = false;
  tray->TimerTick();
  desk.tray = true;
  const int shows = desk.iconShows;
  tray->TimerTick();
  EXPECT_EQ(desk.iconShows, shows + 1);
  EXPECT_TRUE(tray->IconShown());

  // No icon is conjured up in a mode that shows none.
  tray->SetMode(0);
  desk.tray = false;
  tray->TimerTick();
  desk.tray = true;
  tray->TimerTick();
  EXPECT_FALSE(desk.iconVisible);
}

// Without a tray, modes 2 and 3 must not hide the minimised window. EffectiveTrayMode gives the
// mapping: with no tray 2 becomes 1 and 3 becomes 0, while a present tray or mode 1 keeps the
// mode.
TEST_F(TaskTrayTest, WithoutATrayTheWindowIsNeverHidden) {
  desk.tray = false;
  for (int32_t mode : {2, 3}) {
    tray->SetMode(99);
    tray->SetMode(mode);
    Minimize();
    EXPECT_FALSE(desk.windowHidden) << "mode " << mode;
    Restore();
  }
  EXPECT_EQ(EffectiveTrayMode(2, false), 1);
  EXPECT_EQ(EffectiveTrayMode(3, false), 0);
  EXPECT_EQ(EffectiveTrayMode(3, true), 3);
  EXPECT_EQ(EffectiveTrayMode(1, false), 1);
}

// If the tray vanishes while mode 3 has the window hidden, the next tick shows the window again.
TEST_F(TaskTrayTest, ATrayThatGoesAwayGivesTheWindowBack) {
  tray->SetMode(3);
  Minimize();
  ASSERT_TRUE(desk.windowHidden);
  desk.tray = false;
  tray->TimerTick();
  EXPECT_FALSE(desk.windowHidden);
}

// The callback flips iconic and ticks again from inside the tick. The inner tick must return at
// once, so the callback runs only once.
TEST_F(TaskTrayTest, ATickInsideATickDoesNothing) {
  int calls = 0;
  tray->OnMinimizeChange = [this, &calls](int32_t) {
    ++calls;
    desk.iconic = !desk.iconic;
    tray->TimerTick();
  };
  Minimize();
  EXPECT_EQ(calls, 1);
}

// Destroying the tray takes its icon down through the host it owns.
TEST_F(TaskTrayTest, DestructionRemovesTheIcon) {
  tray->SetMode(1);
  ASSERT_TRUE(desk.iconVisible);
  tray.reset();
  EXPECT_FALSE(desk.iconVisible);
}

// The Qt side on a desktop without a tray (the offscreen platform has none).
TEST(TaskTrayQt, MinimisedWindowStaysReachableWithoutATray) {
  QWidget window;
  window.show();
  TTaskTray tray(&window, true);
  std::vector<int32_t> seen;
  tray.OnMinimizeChange = [&seen](int32_t v) { seen.push_back(v); };
  tray.TimerTick();
  tray.SetMode(2);
  window.showMinimized();
  tray.TimerTick();
  EXPECT_EQ(seen, (std::vector<int32_t>{0, 1}));
  EXPECT_TRUE(window.isVisible());
  EXPECT_FALSE(tray.ApplicationHidden());
  tray.WndProc(TTrayMessage::IconLeftButtonUp);
  EXPECT_FALSE(window.isMinimized());
}

TEST(TaskTrayQt, TheEnginesShow1ItemRestoresTheMinimisedWindow) {
  // The engine's own tray set-up: its menu item must take the icon's path.
  TForm1Window window;
  TEngineServices services(&window);
  TForm1 form(&window, &services);
  services.CreateTrayIcon(&form);
  window.show();
  window.showMinimized();
  ASSERT_TRUE(window.isMinimized());
  QAction* show1 = nullptr;
  // The tray's menu appears as a top-level QMenu, so every top-level widget is searched for the
  // first action named Show1.
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* menu = qobject_cast<QMenu*>(w); menu && !show1)
      show1 = menu->findChild<QAction*>("Show1");
  ASSERT_NE(show1, nullptr);
  show1->trigger();
  EXPECT_FALSE(window.isMinimized());
  // Frees the tray icon while form and window are still alive.
  services.FreeTrayIcon();
}

}  // namespace
}  // namespace zel
