/*
 * Tests TForm1, the shell that runs the engine's start-up, idle ticks, close requests, minimizing
 * and shut-down through TShellServices and IMainWindow. FakeServices logs every step by name into
 * one list, which FakeController shares, and fails the step named in fail. The tests compare
 * slices of that log with the expected order. Shell builds the window, services and form, fills
 * the message keys, calls FormCreate and marks the window showing. Its first Idle runs the whole
 * start-up and later ones tick the controller. The last tests use the engine's own handler with a
 * damaged data pack, and TEngineServices, to check fatal errors and the window colour.
 */
#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <vector>

#include <filesystem>
#include <fstream>

#include "base/Edition.h"
#include "base/FilePack.h"
#include "engine/shell/DirectXPack.h"
#include "engine/shell/Form1.h"
#include "engine/shell/Form1Services.h"
#include "engine/shell/Form1Window.h"
#include "engine/shell/GameFiles.h"
#include "engine/system/ZelSystem.h"
#include "platform/Application.h"
#include "platform/EngineFolder.h"
#include "support/TempDir.h"
#include "support/TestPack.h"

namespace zel {
namespace {

// Counts close requests and shows, keeps the last size and position, and reports a 1920x1081
// desktop whose odd height shows how halves are rounded.
struct FakeWindow : IMainWindow {
  int closeRequests = 0;
  int shows = 0;
  int width = 320, height = 240, left = -1, top = -1;
  void CloseWindow() override { ++closeRequests; }
  void ShowWindow() override { ++shows; }
  void SetClientSize(int w, int h) override { width = w; height = h; }
  void MoveWindow(int l, int t) override { left = l; top = t; }
  void RepaintWindow() override {}
  void DesktopSize(int& w, int& h) const override { w = 1920; h = 1081; }
  TFrameView* FrameView() override { return nullptr; }
};

// Logs its calls into the services' log. SystemTick returns tickResult and first runs onTick, so a
// test can act from inside a tick.
struct FakeController : TZelSystem {
  std::vector<std::string>* log;
  int tickResult = 5;
  int movieState = 0;
  std::function<void()> onTick;
  explicit FakeController(std::vector<std::string>* l) : log(l) {}
  // Logging its own destruction shows where the controller is freed in the shut-down order.
  ~FakeController() override { log->push_back("free controller"); }
  bool InitSystem(TDirectXPack*) override { log->push_back("InitSystem"); return initOk; }
  void StartGame() override { log->push_back("StartGame"); }
  int SystemTick() override {
    log->push_back("tick");
    if (onTick) onTick();
    return tickResult;
  }
  void ResetGame() override { log->push_back("ResetGame"); }
  void RunSystemLabel(const std::string& l) override { log->push_back("label " + l); }
  void SetActive(bool a) override { log->push_back(a ? "active" : "inactive"); }
  void ResetInput() override { log->push_back("ResetInput"); }
  int MoviePlayerState() const override { return movieState; }
  void DeleteBackupSave() override { log->push_back("DeleteBackupSave"); }
  bool initOk = true;
};

// Every call is logged; any step can be made to fail by naming it in `fail`.
struct FakeServices : TShellServices {
  std::vector<std::string> log;
  std::map<std::string, std::string> messages;
  std::vector<std::pair<std::string, std::string>> shown;
  std::string fail;
  int vorbisResult = 0;
  int closeAnswer = 1;
  int closeAsked = 0;
  TShellSettings settings;
  FakeController* controller = nullptr;
  std::function<void(FakeController&)> setupController;

  // Logs the name, then returns false only for the step named in fail. Steps that return nothing
  // just log.
  bool Step(const std::string& name) {
    log.push_back(name);
    return fail != name;
  }
  void ShowMessage(const std::string& text, const std::string& caption) override {
    // Empty text shows nothing, so a silent end leaves shown empty.
    if (!text.empty()) shown.emplace_back(text, caption);
  }
  int AskCloseAction(const std::string& text, const std::string&, const std::string&,
                     const std::string&) override {
    // Empty text answers 1 without counting as a question asked.
    if (text.empty()) return 1;
    ++closeAsked;
    return closeAnswer;
  }
  std::string Message(const std::string& key) override {
    auto it = messages.find(key);
    return it == messages.end() ? std::string() : it->second;
  }
  void InstallDamagedEntryHandler(TForm1*) override { Step("InstallDamagedEntryHandler"); }
  void CreateClipboardLock() override { Step("CreateClipboardLock"); }
  void SeedRandom() override {}
  bool EnterEngineFolder() override { return Step("EnterEngineFolder"); }
  void LoadDiskMessageTable() override { Step("LoadDiskMessageTable"); }
  bool CpuHasMMX() override { return Step("CpuHasMMX"); }
  bool OpenDataPacks() override { return Step("OpenDataPacks"); }
  void LoadPackMessageTable() override { Step("LoadPackMessageTable"); }
  bool LoadGameSetup() override { return Step("LoadGameSetup"); }
  bool LoadSystemInfoDll() override { return Step("LoadSystemInfoDll"); }
  void LoadUserConfigFile() override { Step("LoadUserConfigFile"); }
  TShellSettings ReadSettings() override { return settings; }
  void ForceWindowMode() override { Step("ForceWindowMode"); }
  bool RunStartupDialog() override { return Step("RunStartupDialog"); }
  void SaveUserConfigFile() override { Step("SaveUserConfigFile"); }
  void SetCrcCheck(bool on) override { Step(on ? "SetCrcCheck on" : "SetCrcCheck off"); }
  void RecordDesktopSize(int, int) override { Step("RecordDesktopSize"); }
  // Sleeps are kept apart from the log: how long is left to wait depends on the clock.
  void Sleep(int milliseconds) override { sleeps.emplace_back(log.size(), milliseconds); }
  std::vector<std::pair<size_t, int>> sleeps;  // (log entries before it, milliseconds)
  void StartPreparation() override { Step("StartPreparation"); }
  void FinishPreparation() override { Step("FinishPreparation"); }
  int LoadVorbisDecoder(std::string& error) override {
    Step("LoadVorbisDecoder");
    // Result 2 comes with the decoder's own error text. The tests show result 1 shown with the
    // "OggVorbisDLLERROR" message instead.
    if (vorbisResult == 2) error = "no vorbis";
    return vorbisResult;
  }
  bool LoadBRegExpDLL() override { return Step("LoadBRegExpDLL"); }
  void LoadScriptReplaceDLL() override { Step("LoadScriptReplaceDLL"); }
  void SetSurfaceMemory(int) override {}
  bool InitializeDisplay(int, int, TFrameView*) override { return Step("InitializeDisplay"); }
  bool InitializeSound() override { return Step("InitializeSound"); }
  std::unique_ptr<TDirectXPack> CreateDisplayHolder() override {
    Step("CreateDisplayHolder");
    return std::make_unique<TDirectXPack>(nullptr, nullptr);
  }
  std::unique_ptr<TZelSystem> CreateController() override {
    Step("CreateController");
    auto c = std::make_unique<FakeController>(&log);
    // InitSystem belongs to the controller, not to the services, so its failure is passed on
    // through initOk.
    c->initOk = fail != "InitSystem";
    if (setupController) setupController(*c);
    // The returned unique_ptr keeps ownership; this pointer is only a way for tests to reach the
    // controller.
    controller = c.get();
    return c;
  }
  void CreateTrayIcon(TForm1*) override { Step("CreateTrayIcon"); }
  void UpdateTrayMode(int) override {}
  void FreeTrayIcon() override { Step("FreeTrayIcon"); }
  void FreeLibraries() override { Step("FreeLibraries"); }
  void CloseDataPacks() override { Step("CloseDataPacks"); }
  void FreeClipboardLock() override { Step("FreeClipboardLock"); }
};

struct Shell {
  FakeWindow window;
  FakeServices services;
  TForm1 form{&window, &services};
  Shell() {
    // Maps message keys to short texts that the tests compare against, such as the "OK" caption
    // key giving "ok".
    services.messages = {{"OK", "ok"}, {"DirectDrawERROR", "dd failed"},
                         {"SystemInfoDLLERROR", "sysinfo failed"},
                         {"OggVorbisDLLERROR", "vorbis entry"}, {"BREGEXPDLLERROR", "regex"},
                         {"DirectSoundERROR", "ds failed"}, {"EngineSetupERROR", "setup failed"},
                         {"CRCCHECKERROR", "damaged"}};
    form.FormCreate();
    form.SetWindowShowing(true);
  }
  bool Idle() {
    bool done = true;
    form.ApplicationIdle(done);
    return done;
  }
  size_t Count(const std::string& entry) const {
    return static_cast<size_t>(std::count(services.log.begin(), services.log.end(), entry));
  }
};

TEST(Form1Startup, RunsEveryStepInOrderAndStartsTheGame) {
  Shell s;
  // The first Idle runs the whole start-up and sets done to false, asking to be called again.
  EXPECT_FALSE(s.Idle());  // asks to be called again
  EXPECT_EQ(s.form.EngineState(), 1);
  std::vector<std::string> expected = {
      "CpuHasMMX", "OpenDataPacks", "LoadPackMessageTable", "LoadGameSetup", "StartPreparation",
      "LoadSystemInfoDll", "LoadUserConfigFile", "SaveUserConfigFile", "SetCrcCheck off",
      "InstallDamagedEntryHandler", "RecordDesktopSize", "LoadVorbisDecoder", "LoadBRegExpDLL",
      "LoadScriptReplaceDLL", "InitializeDisplay", "InitializeSound", "CreateDisplayHolder",
      "CreateController", "InitSystem", "CreateTrayIcon", "FinishPreparation", "StartGame"};
  auto& log = s.services.log;
  // Entries logged before CpuHasMMX are left out of the comparison.
  auto first = std::find(log.begin(), log.end(), "CpuHasMMX");
  EXPECT_EQ(std::vector<std::string>(first, log.end()), expected);
  // The black window's 100 ms run beside the set-up: what is left of them is waited once the
  // preparation is done, before the game starts.
  const size_t finished = static_cast<size_t>(
      std::find(log.begin(), log.end(), "FinishPreparation") - log.begin());
  ASSERT_LE(s.services.sleeps.size(), 1u);
  for (const auto& [at, milliseconds] : s.services.sleeps) {
    // At most one wait, taken when the log holds finished + 1 entries, that is right after
    // FinishPreparation and before StartGame.
    EXPECT_EQ(at, finished + 1);
    EXPECT_GT(milliseconds, 0);
    EXPECT_LE(milliseconds, 100);
  }
  // Centred on the desktop with integer halves cut toward zero.
  EXPECT_EQ(s.window.left, (1920 - 640) / 2);
  EXPECT_EQ(s.window.top, (1081 - 480) / 2);
  EXPECT_EQ(s.window.shows, 1);
  // Later idle calls tick the controller.
  EXPECT_FALSE(s.Idle());
  EXPECT_EQ(s.Count("tick"), 1u);
}

TEST(Form1Startup, FailureTable) {
  struct Case {
    std::string failingStep;
    std::string shownText;  // "" = no message at all
    std::string shownCaption;
  };
  const std::vector<Case> cases = {
      {"CpuHasMMX", BuiltInMmxMissingText(), "OK"},
      {"OpenDataPacks", BuiltInDataMissingText(), "OK"},
      {"LoadGameSetup", BuiltInSetupMissingText(), "OK"},
      {"LoadSystemInfoDll", "sysinfo failed", "ok"},
      {"LoadBRegExpDLL", "regex", "ok"},
      {"InitializeDisplay", "dd failed", "ok"},
      {"InitializeSound", "ds failed", "ok"},
      {"InitSystem", "setup failed", "ok"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.failingStep);
    Shell s;
    s.services.fail = c.failingStep;
    // Every failure ends the same way: done stays true, the quit flag is set, one close is
    // requested, the engine state stays 0 and the exit code is non-zero.
    EXPECT_TRUE(s.Idle());
    ASSERT_EQ(s.services.shown.size(), 1u);
    EXPECT_EQ(s.services.shown[0].first, c.shownText);
    EXPECT_EQ(s.services.shown[0].second, c.shownCaption);
    EXPECT_TRUE(s.form.QuitFlag());
    EXPECT_EQ(s.window.closeRequests, 1);
    EXPECT_EQ(s.form.EngineState(), 0);
    EXPECT_NE(s.form.ExitCode(), 0);
    // Nothing of the sequence after the failing step ran.
    EXPECT_EQ(s.Count("StartGame"), 0u);
  }
}

TEST(Form1Startup, MissingMessageKeyEndsSilently) {
  Shell s;
  s.services.messages.erase("DirectDrawERROR");
  s.services.fail = "InitializeDisplay";
  s.Idle();
  // With the message key gone, nothing is shown, but the program still quits and closes.
  EXPECT_TRUE(s.services.shown.empty());
  EXPECT_TRUE(s.form.QuitFlag());
  EXPECT_EQ(s.window.closeRequests, 1);
}

TEST(Form1Startup, VorbisLibraryMissingShowsItsOwnTextAndAnEntryMissingItsKey) {
  for (int result : {1, 2}) {
    Shell s;
    s.services.vorbisResult = result;
    s.Idle();
    ASSERT_EQ(s.services.shown.size(), 1u);
    // Result 2 shows the decoder's own error text; result 1 shows the text of the
    // "OggVorbisDLLERROR" key.
    EXPECT_EQ(s.services.shown[0].first, result == 2 ? "no vorbis" : "vorbis entry");
  }
}

TEST(Form1Startup, StartupDialogCancelSavesSettingsAndEndsWithoutMessage) {
  Shell s;
  s.services.settings.ConfigStartupSkip = false;
  s.services.fail = "RunStartupDialog";
  // Cancelling the dialog saves settings once, shows nothing, exits with 0 and never creates a
  // controller.
  s.Idle();
  EXPECT_TRUE(s.services.shown.empty());
  EXPECT_EQ(s.Count("SaveUserConfigFile"), 1u);
  EXPECT_EQ(s.form.ExitCode(), 0);
  EXPECT_TRUE(s.form.QuitFlag());
  EXPECT_EQ(s.Count("CreateController"), 0u);
}

TEST(Form1Startup, ConfirmedStartupDialogSavesOnceMoreAndForceWindowModeApplies) {
  Shell s;
  s.services.settings.ConfigStartupSkip = false;
  s.services.settings.ConfigForceWindowMode = true;
  s.services.settings.CrcCheck = 1;
  // With the dialog confirmed, ForceWindowMode and the dialog each run once, CrcCheck 1 turns the
  // check on, and the start-up reaches engine state 1.
  s.Idle();
  EXPECT_EQ(s.Count("ForceWindowMode"), 1u);
  EXPECT_EQ(s.Count("RunStartupDialog"), 1u);
  EXPECT_EQ(s.Count("SaveUserConfigFile"), 1u);
  EXPECT_EQ(s.Count("SetCrcCheck on"), 1u);
  EXPECT_EQ(s.form.EngineState(), 1);
}

TEST(Form1Idle, DispatchTable) {
  {  // not showing: nothing runs, Done stays true
    Shell s;
    s.form.SetWindowShowing(false);
    EXPECT_TRUE(s.Idle());
    EXPECT_EQ(s.Count("CpuHasMMX"), 0u);
  }
  {  // quit flag: only closes
    Shell s;
    s.Idle();
    // Exit1Click requests a close at once. The next Idle does nothing but request the close again,
    // with no tick.
    s.form.Exit1Click();
    EXPECT_EQ(s.window.closeRequests, 1);
    EXPECT_TRUE(s.Idle());
    EXPECT_EQ(s.window.closeRequests, 2);
    EXPECT_EQ(s.Count("tick"), 0u);
  }
  {  // tick result 2: quit and close with no dialog
    Shell s;
    s.Idle();
    // A tick returning ModeExit quits and closes. The FormClose that follows then returns true
    // without asking.
    s.services.controller->tickResult = TZelSystem::ModeExit;
    EXPECT_TRUE(s.Idle());
    EXPECT_TRUE(s.form.QuitFlag());
    EXPECT_EQ(s.window.closeRequests, 1);
    EXPECT_TRUE(s.form.FormClose());
    EXPECT_EQ(s.services.closeAsked, 0);
  }
  {  // busy (a call is running): nothing runs
    Shell s;
    s.Idle();
    // An Idle call made from inside the running tick returns true and runs nothing, so only one
    // tick is counted.
    s.services.controller->onTick = [&] { EXPECT_TRUE(s.Idle()); };
    EXPECT_FALSE(s.Idle());
    EXPECT_EQ(s.Count("tick"), 1u);
  }
}

TEST(Form1Idle, NoTickRunsInsideAModalDialogsNestedLoop) {
  Shell s;
  TApplicationIdle idle;
  int nestedIdleCalls = 0;
  bool inNested = false;
  // Counts the idle calls that arrive while the nested loop runs, then passes each one on to the
  // form.
  idle.SetHandler([&](bool& done) {
    if (inNested) ++nestedIdleCalls;
    s.form.ApplicationIdle(done);
  });
  QEventLoop outer;
  s.services.setupController = [&](FakeController& c) {
    c.onTick = [&] {
      // The second tick opens a nested loop, as a modal dialog would. It arms the idle handler at
      // once and ends after 20 ms. The third tick ends the outer loop.
      if (s.Count("tick") == 2) {
        // A modal dialog: its own loop runs while the tick is still in progress.
        QEventLoop nested;
        inNested = true;
        QTimer::singleShot(0, &nested, [&] { idle.Arm(); });
        QTimer::singleShot(20, &nested, &QEventLoop::quit);
        nested.exec();
        inNested = false;
      }
      if (s.Count("tick") == 3) outer.quit();
    };
  };
  outer.exec();
  EXPECT_GT(nestedIdleCalls, 0);  // the idle handler was re-entered...
  EXPECT_EQ(s.Count("tick"), 3u);  // ...but ran no tick inside the nested loop
}

TEST(Form1Close, CloseRequestTable) {
  struct Case {
    const char* name;
    std::string label;
    int movieState;
    std::string text;
    int answer;
    bool closes;
    std::vector<std::string> calls;  // controller calls, in order
  };
  // Each case gives the close label, the movie state, the dialog text and answer, whether the
  // window closes, and the controller calls expected.
  const std::vector<Case> cases = {
      {"label runs instead", "@@close", 0, "Quit?", 1, false, {"label @@close"}},
      {"label refused while a movie plays", "@@close", 2, "Quit?", 1, false, {}},
      {"exit", "", 0, "Quit?", 1, true, {"ResetInput"}},
      {"back to title", "", 0, "Quit?", 0, false, {"ResetGame", "ResetInput"}},
      {"cancel", "", 0, "Quit?", -1, false, {"ResetInput"}},
      {"no dialog text closes", "", 0, "", -1, true, {"ResetInput"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Shell s;
    s.Idle();
    s.services.settings.FormCloseEventLabel = c.label;
    s.services.controller->movieState = c.movieState;
    s.services.messages["APPCLOSE_Text"] = c.text;
    s.services.closeAnswer = c.answer;
    size_t before = s.services.log.size();
    // FormClose returns whether the window may close. Only the log entries added by this call are
    // compared.
    EXPECT_EQ(s.form.FormClose(), c.closes);
    std::vector<std::string> calls(s.services.log.begin() + static_cast<long>(before),
                                   s.services.log.end());
    EXPECT_EQ(calls, c.calls);
    // Busy is cleared on every path, including the refused ones.
    EXPECT_FALSE(s.form.Busy());
  }
}

TEST(Form1Close, BeforeTheControllerExistsClosesWithoutAsking) {
  Shell s;
  s.services.messages["APPCLOSE_Text"] = "Quit?";
  // With no controller yet, the close goes ahead without asking, even though a dialog text is set.
  EXPECT_TRUE(s.form.FormClose());
  EXPECT_EQ(s.services.closeAsked, 0);
  EXPECT_TRUE(s.form.QuitFlag());
}

TEST(Form1Minimize, StopsAndResumesOnlyWithMinimizeSystemStop) {
  for (int stop : {0, 1}) {
    Shell s;
    s.Idle();
    s.services.settings.MinimizeSystemStop = stop;
    s.services.settings.FormMinimizeEnableEventLabel = "@@min";
    s.services.settings.FormMinimizeDisableEventLabel = "@@restore";
    size_t before = s.services.log.size();
    s.form.HandleMinimizeChange(1);
    // A repeated state of 1 is ignored.
    s.form.HandleMinimizeChange(1);  // no change: nothing runs
    s.form.HandleMinimizeChange(0);
    std::vector<std::string> calls(s.services.log.begin() + static_cast<long>(before),
                                   s.services.log.end());
    std::vector<std::string> expected =
        stop ? std::vector<std::string>{"inactive", "label @@min", "active", "label @@restore"}
             : std::vector<std::string>{"label @@min", "label @@restore"};
    EXPECT_EQ(calls, expected);
  }
}

TEST(Form1Fatal, DamagedEntryInsideATickShowsTheMessageAndShutsDownInOrder) {
  Shell s;
  s.Idle();
  s.services.controller->onTick = [&] { s.form.ReportChecksumFailure("system\\a.png"); };
  EXPECT_TRUE(s.Idle());
  ASSERT_EQ(s.services.shown.size(), 1u);
  // The shown text is the "CRCCHECKERROR" message, then "%%%n", then the entry's name.
  EXPECT_EQ(s.services.shown[0].first, "damaged%%%nsystem\\a.png");
  EXPECT_EQ(s.services.shown[0].second, "ok");
  EXPECT_TRUE(s.form.QuitFlag());
  EXPECT_EQ(s.window.closeRequests, 1);
  // The controller is still alive here: it is freed by the shutdown, not inside its own tick.
  ASSERT_NE(s.form.Controller(), nullptr);
  s.services.log.clear();
  s.form.FormDestroy();
  // Settings are saved and the backup is deleted before the controller is freed; the libraries,
  // packs and clipboard lock are released after it.
  std::vector<std::string> expected = {"SaveUserConfigFile", "DeleteBackupSave", "free controller",
                                       "FreeTrayIcon", "FreeLibraries", "CloseDataPacks",
                                       "FreeClipboardLock"};
  EXPECT_EQ(s.services.log, expected);
}

TEST(Form1Fatal, DamagedPackEntryReadInsideATickEndsTheProgram) {
  // The engine's own handler, a real pack and the game file layer: the fatal exception the
  // handler raises must reach the idle handler, not be taken for a missing file.
  SetEdition(TEdition::Japanese);
  test::TTempDir dir;
  const std::filesystem::path savedFolder = EngineFolder();
  SetEngineFolder(dir.Path());
  std::filesystem::create_directories(dir / "GameData");
  const auto path = dir / "GameData/data0.pack";
  ASSERT_TRUE(test::WriteTestPack(path, std::map<std::string, std::string>{
                                            {"bg.png", std::string(3000, 'q')}}));
  {
    TFilePack pack(path, false);
    ASSERT_FALSE(pack.Error());
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    // Changes one byte 20 bytes into the first entry's stored data. XOR with a non-zero value
    // always changes the byte.
    const auto at = static_cast<std::streamoff>(pack.Start() + pack.Record(0).offset + 20);
    f.seekg(at);
    const char b = static_cast<char>(f.get() ^ 0x5A);
    f.seekp(at);
    f.put(b);
  }
  ASSERT_TRUE(OpenDataPacks("GameData\\"));
  // Turns the check on, so reading the entry checks its data.
  CrcCheckFlag = 1;

  Shell s;
  s.Idle();
  // Installs the engine's own handler, which reports damaged entries to this form.
  TEngineServices(nullptr).InstallDamagedEntryHandler(&s.form);
  bool returned = false;
  s.services.controller->onTick = [&] {
    OpenGameFile("bg.png");
    returned = true;
  };
  EXPECT_TRUE(s.Idle());
  // Clears the global handler and closes the packs, so later tests neither reach this form nor
  // read this pack.
  DamagedEntryHandler = nullptr;
  CloseDataPacks();
  SetEngineFolder(savedFolder);
  // returned stays false because OpenGameFile never came back: the error left the tick instead of
  // looking like a missing file.
  EXPECT_FALSE(returned) << "the game went on with the damaged file missing";
  ASSERT_EQ(s.services.shown.size(), 1u);
  EXPECT_EQ(s.services.shown[0].first, "damaged%%%nbg.png");
  EXPECT_TRUE(s.form.QuitFlag());
  EXPECT_EQ(s.window.closeRequests, 1);
}

TEST(Form1Shutdown, WithoutACompletedStartupSettingsAreNotSaved) {
  Shell s;
  s.services.fail = "OpenDataPacks";
  s.Idle();
  s.services.log.clear();
  s.form.FormDestroy();
  // A start-up that failed at OpenDataPacks neither saves settings nor has a controller or tray
  // icon to free.
  std::vector<std::string> expected = {"FreeLibraries", "CloseDataPacks", "FreeClipboardLock"};
  EXPECT_EQ(s.services.log, expected);
}

TEST(Form1Keys, SwallowsF10AltWindowsAndApplicationsKeys) {
  for (int vk : {121, 18, 91, 92, 93}) EXPECT_TRUE(TForm1::IsSwallowedKey(vk)) << vk;
  for (int vk : {0, 13, 27, 32, 120, 122}) EXPECT_FALSE(TForm1::IsSwallowedKey(vk)) << vk;
}

// The engine's controller colours its main window with the scene's background (0x02BBGGRR).
TEST(Form1Colour, TheControllersFormColourPaintsTheMainWindow) {
  TForm1Window window;
  TEngineServices services(&window);
  std::unique_ptr<TZelSystem> controller = services.CreateController();
  ASSERT_TRUE(controller->OnFormColour);
  // 0x02563412 must give red 0x12, green 0x34 and blue 0x56: the lowest byte is red.
  controller->OnFormColour(0x02563412u);
  EXPECT_EQ(window.palette().color(QPalette::Window), QColor(0x12, 0x34, 0x56));
  EXPECT_TRUE(window.autoFillBackground());
}

}  // namespace
}  // namespace zel
