/*
 * Tests the TForm1 launcher window against a recording fake host that stands in for dialogs,
 * process starts, the fonts folder and the temp folder. The form's mode depends on whether
 * install.ini sits beside the running file: patch/start gives install mode and game/start gives
 * play mode. Forms are created inside blocks so each one is destroyed before the next is built
 * over the same folders. Tests that touch the registry point ZELVARINE_REGISTRY_DIR at the temp
 * folder.
 */
#include <gtest/gtest.h>

#include <QPushButton>
#include <QTextEdit>

#include <filesystem>
#include <fstream>

#include "launcher/Form1.h"
#include "platform/Registry.h"
#include "support/FileText.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;
using namespace zel::launcher;

namespace {

using zel::test::Put;

// Records every message text and process start; answer is returned for every yes/no question, and
// chooseFolder returns an empty string unless a test replaces it.
struct TRecordingHost {
  std::vector<std::string> started;
  std::vector<std::string> messages;
  bool answer = true;
  // The callbacks capture this, so the recorder must outlive every host and form made from it.
  TLauncherHost Make(const std::string& running, const fs::path& temp) {
    TLauncherHost h;
    h.runningFile = running;
    h.message = [this](QWidget*, const QString& t, const QString&, TLauncherHost::Icon) {
      messages.push_back(t.toStdString());
    };
    h.askYesNo = [this](const QString&, const QString&) { return answer; };
    h.chooseFolder = [](QWidget*, const QString&) { return std::string(); };
    h.startProcess = [this](const std::string& p, const std::vector<std::string>& args) {
      // Only the path and the first argument are recorded, joined by a space, and every start
      // reports success.
      started.push_back(p + (args.empty() ? "" : " " + args[0]));
      return true;
    };
    h.fontsFolder = [temp] { return (temp / "fonts").string(); };
    // Creates start-priv on each call, so the stage-1 uninstall copy can be found at a fixed path
    // afterwards.
    h.makeTempFolder = [temp] {
      fs::create_directories(temp / "start-priv");
      return (temp / "start-priv").string();
    };
    return h;
  }
};

}  // namespace

// install.ini next to the running file enables cxButton6, disables cxButton1 and shows the rich
// edit. Without it the opposite holds until cxButton7 is clicked.
TEST(LauncherForm, ModesByInstallIni) {
  zel::test::TTempDir dir;
  TRecordingHost rec;
  Put(dir / "patch/install.ini", "");
  TForm1 install(rec.Make((dir / "patch/start").string(), dir.Path()));
  EXPECT_TRUE(install.cxButton6->isEnabled());
  EXPECT_FALSE(install.cxButton1->isEnabled());
  EXPECT_FALSE(install.cxRichEdit1->isHidden());
  TForm1 play(rec.Make((dir / "game/start").string(), dir.Path()));
  EXPECT_FALSE(play.cxButton6->isEnabled());
  EXPECT_TRUE(play.cxButton3->isEnabled());
  EXPECT_TRUE(play.cxRichEdit1->isHidden());
  play.cxButton7->click();
  EXPECT_FALSE(play.cxRichEdit1->isHidden());
}

TEST(LauncherForm, InstallFindsTheGameThroughTheRegistryAndRemovalRunsInTwoStages) {
  zel::test::TTempDir dir;
  // AppPath holds the quoted path of the game program; because chooseFolder returns nothing, the
  // install click can only locate game/ through this value.
  setenv("ZELVARINE_REGISTRY_DIR", (dir / "reg").c_str(), 1);
  zel::TRegistry(zel::HKEY_LOCAL_MACHINE)
      .WriteString(kUninstallKey, "AppPath", "\"" + (dir / "game/zelvarine").string() + "\"");
  Put(dir / "game/zelvarine", "jp");
  Put(dir / "patch/install.ini", "");
  Put(dir / "patch/start", "launcher");
  Put(dir / "patch/patch/zelvarine.chs.ex_", "chs");
  Put(dir / "patch/patch/zelvarine_cr.chs.ex_", "cr");
  TRecordingHost rec;
  {
    TForm1 form(rec.Make((dir / "patch/start").string(), dir.Path()));
    form.cxButton6->click();
  }
  // A successful install shows one message and starts the launcher copied into the game folder.
  ASSERT_EQ(rec.messages.size(), 1u);
  EXPECT_EQ(rec.messages[0], "补丁已成功安装！");
  ASSERT_EQ(rec.started.size(), 1u);
  EXPECT_EQ(rec.started[0], (dir / "game/start").string());

  {
    TForm1 form(rec.Make((dir / "game/start").string(), dir.Path()));
    form.cxButton2->click();  // the safe edition
  }
  EXPECT_EQ(rec.started.back(), (dir / "game/zelvarine").string());
  {
    TForm1 form(rec.Make((dir / "game/start").string(), dir.Path()));
    // Stage 1 copies the uninstaller into the temp folder and starts it with the game's launcher
    // path as its argument.
    form.cxButton3->click();  // stage 1
  }
  const fs::path copy = dir / "start-priv" / kUninstallCopy;
  ASSERT_TRUE(fs::exists(copy));
  EXPECT_EQ(rec.started.back(), copy.string() + " " + (dir / "game/start").string());

  // Stage 2 is driven through UninstallOverlay with a host whose running file is that copy;
  // answering No starts game/start again and removes nothing.
  rec.answer = false;  // No: the launcher starts again, nothing changes
  TLauncherHost stage2 = rec.Make(copy.string(), dir.Path());
  UninstallOverlay((dir / "game/start").string(), stage2);
  EXPECT_TRUE(fs::exists(dir / "game/start"));
  EXPECT_EQ(rec.started.back(), (dir / "game/start").string());
  rec.answer = true;
  // Answering Yes removes the launcher and the overlay edition, and leaves the "jp" bytes as
  // "zelvarine".
  UninstallOverlay((dir / "game/start").string(), stage2);
  EXPECT_FALSE(fs::exists(dir / "game/start"));
  EXPECT_FALSE(fs::exists(dir / "game/DLL/zelvarine.chs.ex_"));
  std::ifstream in(dir / "game/zelvarine");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "jp");
  unsetenv("ZELVARINE_REGISTRY_DIR");
}

// With no registry value and a chosen folder lacking the game, the second message is the refusal;
// no DLL folder is created and nothing starts.
TEST(LauncherForm, AFolderWithoutTheGameIsRefused) {
  zel::test::TTempDir dir;
  setenv("ZELVARINE_REGISTRY_DIR", (dir / "reg").c_str(), 1);
  Put(dir / "patch/install.ini", "");
  Put(dir / "patch/patch/zelvarine.chs.ex_", "chs");
  fs::create_directories(dir / "empty");
  TRecordingHost rec;
  TLauncherHost h = rec.Make((dir / "patch/start").string(), dir.Path());
  h.chooseFolder = [&dir](QWidget*, const QString&) { return (dir / "empty").string(); };
  TForm1 form(h);
  form.cxButton6->click();
  ASSERT_EQ(rec.messages.size(), 2u);
  EXPECT_EQ(rec.messages[1], "不能在指定的路径找到Kalvia安装数据！");
  EXPECT_FALSE(fs::exists(dir / "empty/DLL"));
  EXPECT_TRUE(rec.started.empty());
  unsetenv("ZELVARINE_REGISTRY_DIR");
}

// A switch killed between its renames is repaired by the next run button, and a folder with no
// program to start says so instead of starting nothing.
TEST(LauncherForm, RunButtonsRepairAMissingProgramAndReportOne) {
  // Only the three waiting editions exist, as if a switch stopped between its renames.
  zel::test::TTempDir dir;
  TRecordingHost rec;
  Put(dir / "game/DLL/zelvarine.jp.ex_", "jp");
  Put(dir / "game/DLL/zelvarine.chs.ex_", "chs");
  Put(dir / "game/DLL/zelvarine_cr.chs.ex_", "cr");
  {
    TForm1 form(rec.Make((dir / "game/start").string(), dir.Path()));
    // This click must rebuild "zelvarine" from DLL/zelvarine.jp.ex_ and start it without any
    // message.
    form.cxButton5->click();
  }
  ASSERT_EQ(rec.started.size(), 1u);
  EXPECT_EQ(rec.started[0], (dir / "game/zelvarine").string());
  EXPECT_EQ(zel::test::Get(dir / "game/zelvarine"), "jp");
  EXPECT_FALSE(fs::exists(dir / "game/DLL/zelvarine.jp.ex_"));
  EXPECT_TRUE(rec.messages.empty());

  // With both the active program and the Chinese edition gone, cxButton1 has nothing to start. The
  // form is shown first so the check that it stays visible is meaningful, and the single message
  // must contain the missing program's path.
  fs::remove(dir / "game/zelvarine");
  fs::remove(dir / "game/DLL/zelvarine.chs.ex_");
  TForm1 form(rec.Make((dir / "game/start").string(), dir.Path()));
  form.show();
  form.cxButton1->click();
  EXPECT_EQ(rec.started.size(), 1u);  // nothing started
  ASSERT_EQ(rec.messages.size(), 1u);
  EXPECT_NE(rec.messages[0].find((dir / "game/zelvarine").string()), std::string::npos);
  EXPECT_TRUE(form.isVisible());
}
