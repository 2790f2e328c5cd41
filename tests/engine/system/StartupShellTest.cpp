// The engine's own shell (its window, services and start-up sequence) on the offscreen platform,
// with the demo game told not to skip its start-up settings: the dialog comes first, and what
// the player chooses there is what the game starts with.
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QPushButton>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "engine/movie/MediaEntries.h"
#include "engine/movie/MediaModule.h"
#include "engine/shell/Form1.h"
#include "engine/shell/Form1Services.h"
#include "engine/shell/Form1Window.h"
#include "engine/shell/GameFiles.h"
#include "engine/shell/MessageTable.h"
#include "engine/shell/SystemData.h"
#include "engine/script/ZelScriptLib.h"
#include "engine/system/StartupMenu.h"
#include "engine/system/ZelConfig.h"
#include "engine/system/ZelSystem.h"
#include "support/EngineFolderTest.h"
#include "tests/engine/ModalDriver.h"

namespace zel::test {
namespace {

class StartupShellTest : public TEngineFolderTest {
 protected:
  void SetUp() override {
    TEngineFolderTest::SetUp();
    savedCwd_ = std::filesystem::current_path();
    savedDefaults_ = DefaultSystemData;
    savedMessages_ = MessageTable;
    appName_ = QApplication::applicationName();
    CurrentSystemData = TSystemData::Initial();
  }
  void TearDown() override {
    std::filesystem::current_path(savedCwd_);
    DamagedEntryHandler = nullptr;
    DefaultSystemData = savedDefaults_;
    MessageTable = savedMessages_;
    QApplication::setApplicationName(appName_);
    TEngineFolderTest::TearDown();
  }

  // The built demo beside the engine, with a second pack whose game settings show the start-up
  // dialog (a later pack's entry wins) unless told to keep the demo's own.
  void LayOutDemo(bool showStartupDialog = true) {
    const char* game = std::getenv("ZEL_GAME_DIR");
    ASSERT_NE(game, nullptr);
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::copy_file(fs::path(game) / "GameData/data0.pack", dir_ / "GameData/data0.pack", ec);
    ASSERT_FALSE(ec) << ec.message();
    fs::copy(fs::path(game) / "DLL", dir_ / "DLL", fs::copy_options::recursive, ec);
    ASSERT_FALSE(ec) << ec.message();
    fs::copy(fs::path(game) / "GameData/movie", dir_ / "GameData/movie",
             fs::copy_options::recursive, ec);
    ASSERT_FALSE(ec) << ec.message();
    if (!showStartupDialog) return;
    ASSERT_TRUE(OpenDataPacks("GameData\\"));
    auto stream = OpenGameFile("System\\etc\\Game.dat");
    ASSERT_NE(stream, nullptr);
    std::string gameDat(reinterpret_cast<const char*>(stream->Memory()), stream->Size());
    CloseDataPacks();
    const std::string skip = "ConfigStartupSkip=TRUE";
    const size_t at = gameDat.find(skip);
    ASSERT_NE(at, std::string::npos);
    gameDat.replace(at, skip.size(), "ConfigStartupSkip=FALSE");
    ASSERT_TRUE(WriteTestPack(dir_ / "GameData/data1.pack",
                              std::map<std::string, std::string>{{"System\\etc\\Game.dat", gameDat}}));
  }

  std::string SavedConfig() {
    std::ifstream in(dir_ / "GameData/System/config.txt", std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }

  std::filesystem::path savedCwd_;
  TSystemData savedDefaults_;
  TStringList savedMessages_;
  QString appName_;
};

// The window, its services and the window logic, wired as the engine's entry point wires them.
struct TShell {
  TForm1Window window;
  TEngineServices services{&window};
  TForm1 form{&window, &services};
  TShell() {
    window.Attach(&form);
    form.FormCreate();
    window.show();
    form.SetWindowShowing(true);
  }
  ~TShell() {
    form.FormDestroy();
    window.Attach(nullptr);
  }
  void Idle() {
    bool done = true;
    form.ApplicationIdle(done);
  }
};

bool IsStartupMenu(QWidget* w) { return dynamic_cast<TStartupMenu*>(w) != nullptr; }

TEST_F(StartupShellTest, TheStartupDialogComesFirstAndTheGameStartsWithItsChoice) {
  ASSERT_NO_FATAL_FAILURE(LayOutDemo());
  TShell shell;
  bool first = false;
  WhenModal(IsStartupMenu, [&](QWidget* w) {
    auto* menu = static_cast<TStartupMenu*>(w);
    // Nothing of the game exists yet: no controller, the window still at its first size.
    first = shell.form.Controller() == nullptr && shell.form.EngineState() == 0 &&
            shell.window.width() == 320;
    EXPECT_EQ(menu->parentWidget(), &shell.window);
    menu->ComboBox1->setCurrentIndex(1);  // full screen
    menu->ComboBox5->setCurrentIndex(1);  // 40 FPS
    menu->Button1->click();               // "起動"
  });
  shell.Idle();
  EXPECT_TRUE(first) << "the start-up dialog shows before the game starts";
  ASSERT_EQ(shell.form.EngineState(), 1) << "confirmed: the game starts";
  ASSERT_NE(shell.form.Controller(), nullptr);
  EXPECT_EQ(CurrentSystemData.Slot(ssFullScreen), 1);
  EXPECT_EQ(CurrentSystemData.Slot(ssFPSLimit), 40);
  EXPECT_NE(SavedConfig().find("FullScreen=1\r\n"), std::string::npos) << "saved before the start";
  EXPECT_TRUE(shell.window.isFullScreen()) << "the game starts full screen";

  // Past the opening film (clicked away) to the demo's key bindings.
  TZelSystem& system = *shell.form.Controller();
  shell.window.activateWindow();
  QApplication::processEvents();
  if (!shell.window.isActiveWindow()) GTEST_SKIP() << "the platform gives no active window";
  auto key = [&shell](int qtKey) {
    QKeyEvent press(QEvent::KeyPress, qtKey, Qt::NoModifier);
    QApplication::sendEvent(&shell.window, &press);
    for (int i = 0; i < 2; ++i) shell.Idle();
    QKeyEvent release(QEvent::KeyRelease, qtKey, Qt::NoModifier);
    QApplication::sendEvent(&shell.window, &release);
    for (int i = 0; i < 2; ++i) shell.Idle();
  };
  for (int i = 0; i < 3000 && (system.GameThread->Status.LockMask & lkScreen) != 0; ++i) {
    if (system.MoviePlayerState() == 2) key(Qt::Key_Return);
    shell.Idle();
  }
  ASSERT_EQ(system.GameThread->Status.LockMask & lkScreen, 0u) << "the demo unlocked its keys";

  // C opens the configuration dialog, which switches back to the window.
  bool shown = false;
  WhenModal([](QWidget* w) { return dynamic_cast<TZelConfig*>(w) != nullptr; },
            [&shown](QWidget* w) {
              shown = true;
              auto* dialog = static_cast<TZelConfig*>(w);
              dialog->ComboBox3->setCurrentIndex(0);  // window mode
              dialog->Button4->click();
            });
  key(Qt::Key_C);
  for (int i = 0; i < 5 && !shown; ++i) shell.Idle();
  ASSERT_TRUE(shown);
  EXPECT_EQ(CurrentSystemData.Slot(ssFullScreen), 0);
  EXPECT_FALSE(shell.window.isFullScreen()) << "window mode applied when the dialog closes";

  // G, the demo's screen-mode key, asks for full screen again (once the window is active again
  // and its input past the short dead time that follows).
  shell.window.activateWindow();
  QApplication::processEvents();
  for (int i = 0; i < 20; ++i) shell.Idle();
  key(Qt::Key_G);
  EXPECT_EQ(CurrentSystemData.Slot(ssFullScreen), 1);
  EXPECT_TRUE(shell.window.isFullScreen()) << "the screen-mode request applies it";
}

// The first paint of a widget of the main window: when it came and what existed by then.
class TFirstPaint : public QObject {
 public:
  explicit TFirstPaint(TShell* shell) : shell_(shell) { qApp->installEventFilter(this); }
  ~TFirstPaint() override { qApp->removeEventFilter(this); }
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (!seen && event->type() == QEvent::Paint) {
      auto* widget = qobject_cast<QWidget*>(watched);
      if (widget && widget->window() == &shell_->window) {
        seen = true;
        controllerMade = shell_->form.Controller() != nullptr;
        size = shell_->window.size();
      }
    }
    return false;
  }
  bool seen = false;
  bool controllerMade = false;
  QSize size;

 private:
  TShell* shell_;
};

TEST_F(StartupShellTest, TheWindowPaintsAtTheGamesSizeBeforeTheEngineIsSetUp) {
  ASSERT_NO_FATAL_FAILURE(LayOutDemo(false));
  TShell shell;  // shown, but the window system has not been heard from yet
  TFirstPaint paint(&shell);
  shell.Idle();
  ASSERT_EQ(shell.form.EngineState(), 1);
  ASSERT_TRUE(paint.seen) << "the start-up's repaint reaches the screen";
  EXPECT_FALSE(paint.controllerMade) << "painted before the engine's own set-up";
  EXPECT_EQ(paint.size, shell.window.size()) << "already at the game's size";
  EXPECT_EQ(shell.window.size(),
            QSize(CurrentSystemData.ScreenWidth, CurrentSystemData.ScreenHeight));
}

// Font files the process holds open (the face store reads its faces through descriptors).
int OpenFontFiles() {
  int count = 0;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
    const std::string target = std::filesystem::read_symlink(entry.path(), ec).string();
    for (const char* ext : {".ttf", ".ttc", ".otf"})
      if (target.size() > 4 && target.compare(target.size() - 4, 4, ext) == 0) ++count;
  }
  return count;
}

TEST_F(StartupShellTest, TheSystemFontIsOpenBeforeTheFirstFrame) {
  ASSERT_NO_FATAL_FAILURE(LayOutDemo(false));
  TShell shell;
  ASSERT_EQ(OpenFontFiles(), 0);
  shell.Idle();  // the start-up; the first frame is the next idle call
  ASSERT_EQ(shell.form.EngineState(), 1);
  EXPECT_GE(OpenFontFiles(), 1) << "the default face is found and opened during the set-up";
}

// Whether the process maps a file of the test's folder by that name.
bool Maps(const std::filesystem::path& file) {
  std::ifstream maps("/proc/self/maps");
  const std::string path = file.string();
  for (std::string line; std::getline(maps, line);)
    if (line.size() >= path.size() && line.compare(line.size() - path.size(), path.size(), path) == 0)
      return true;
  return false;
}

// The media library is bound on a worker while the engine sets up, so the opening film's first
// frame does not wait for FFmpeg and cairo; a game without a film folder never maps it.
TEST_F(StartupShellTest, TheMediaLibraryIsBoundDuringTheSetUpOnlyForAGameWithFilms) {
  ASSERT_NO_FATAL_FAILURE(LayOutDemo(false));
  namespace fs = std::filesystem;
  const fs::path library = fs::canonical(dir_ / "DLL/zelmedia.so");
  struct TCase {
    const char* name;
    bool films;
  };
  for (const TCase& c : {TCase{"without a film folder", false}, TCase{"with films", true}}) {
    SCOPED_TRACE(c.name);
    std::error_code ec;
    if (!c.films) fs::rename(dir_ / "GameData/movie", dir_ / "movie-aside", ec);
    else fs::rename(dir_ / "movie-aside", dir_ / "GameData/movie", ec);
    ASSERT_FALSE(ec) << ec.message();
    UseLinkedMedia(nullptr);  // this program links the media code: load it as the game does
    {
      TShell shell;
      shell.Idle();  // the start-up; the first frame is the next idle call
      ASSERT_EQ(shell.form.EngineState(), 1);
      EXPECT_EQ(Maps(library), c.films);
    }
    UseLinkedMedia(&LinkedMediaEntries());
    CloseDataPacks();
  }
}

TEST_F(StartupShellTest, ClosingTheStartupDialogEndsWithoutStartingAndKeepsTheSettings) {
  ASSERT_NO_FATAL_FAILURE(LayOutDemo());
  TShell shell;
  bool seen = false;
  WhenModal(IsStartupMenu, [&seen](QWidget* w) {
    seen = true;
    auto* menu = static_cast<TStartupMenu*>(w);
    menu->ComboBox2->setCurrentIndex(1);  // interlace: written at once
    menu->ComboBox1->setCurrentIndex(1);  // only "起動" would store this
    menu->Button3->click();               // "終了"
  });
  shell.Idle();
  ASSERT_TRUE(seen);
  EXPECT_TRUE(shell.form.QuitFlag());
  EXPECT_EQ(shell.form.ExitCode(), 0) << "an ordinary end, no message";
  EXPECT_EQ(shell.form.Controller(), nullptr) << "the game never started";
  const std::string saved = SavedConfig();
  EXPECT_NE(saved.find("Interlace=1\r\n"), std::string::npos) << saved;
  EXPECT_NE(saved.find("FullScreen=0\r\n"), std::string::npos);
}

}  // namespace
}  // namespace zel::test
