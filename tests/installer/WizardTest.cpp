#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QWindow>

#include <deque>
#include <filesystem>
#include <fstream>
#include <map>

#include "base/FilePack.h"
#include "engine/ModalDriver.h"
#include "installer/DirectoryDialog.h"
#include "installer/ExeTail.h"
#include "installer/Form1.h"
#include "platform/Dialogs.h"
#include "platform/Registry.h"
#include "platform/TextCodec.h"
#include "support/FileText.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;
using namespace zel;

namespace {

using test::Get;
using test::Put;

// Setup texts (written here in UTF-8, stored in Shift-JIS as the installer reads them).
std::string Texts(const std::string& extra) {
  const std::string utf8 =
      "ApplicationName=テスト\r\nKeyName=zeltest\r\nDestDirectory=Title\\\r\n"
      "InstallTypeEnable=FALSE\r\nInstallTypeSize=10\r\nDiskName=Disc 0,Disc 1,Disc 2\r\n"
      "MakeDirectoryDialogText=make?\r\nCancelDialogText=cancel?\r\nExistsDirectoryText=exists?\r\n"
      "CDChangeDialogText=insert %%%cdname\r\nCDChangeCancelDialogText=give up?\r\n"
      "ExitDialogText=exit?\r\nErrorOK=OK\r\n" + extra;
  return *FromUtf8(utf8, "CP932");
}

// A program image of 1000 bytes, optionally followed by a pack with the given setup texts and
// the tail of the marker.
void MakeProgram(const fs::path& file, uint32_t marker, const std::string& packedTexts,
                 uint64_t tailStart = 1000) {
  Put(file, std::string(1000, 'P'));
  if (marker == 0) return;
  {
    TFilePack pack(file, true, true, 1000, 0);
    TMemoryStream s(packedTexts.data(), packedTexts.size());
    pack.AddPackEntry("Data\\Share\\MessageData.dat", s, true, true);
    pack.WritePackTrailer();
  }
  AppendExeTail(file, tailStart, marker);
}

struct TRecorder {
  std::vector<std::vector<std::string>> started;
  TInstallerHost Host(const fs::path& running, std::vector<std::string> args, bool package = false,
                      const std::string& temp = "") {
    TInstallerHost h;
    h.runningFile = running.string();
    h.args = std::move(args);
    h.askPackaging = [package] { return package; };
    h.startProcess = [this](const std::string& p, const std::vector<std::string>& a, const std::string& w) {
      std::vector<std::string> call = {p, w};
      call.insert(call.end(), a.begin(), a.end());
      started.push_back(call);
      return true;
    };
    h.openFolder = [](const std::string&) {};
    h.wait = [](int) {};
    h.tempFolder = temp;
    return h;
  }
};

// Answers the coming modal questions in order: the button to click ("Button1" yes/OK, "Button2"
// no); the text each one showed is kept.
struct TAnswers {
  std::vector<std::string> shown;
  void Queue(std::deque<std::string> buttons) {
    if (buttons.empty()) return;
    test::WhenForm([this, buttons](QWidget* w) mutable {
      auto* label = w->findChild<QLabel*>("Label1");
      shown.push_back(label ? label->text().toStdString() : std::string());
      const std::string b = buttons.front();
      buttons.pop_front();
      Queue(buttons);
      w->findChild<QPushButton*>(QString::fromStdString(b))->click();
    });
  }
};

// From the top page to the install, into `target` (made on the way or installed over, also
// over a registered install), with the desktop shortcut left off; stops on the shortcut page
// with the start button not yet clicked.
void ToShortcutPage(TForm1& f, const fs::path& target, TAnswers& answers) {
  f.show();
  f.Button1->click();
  if (f.CurrentPage() == f.DuplicationTab) f.Button9->click();  // registered: install over it
  ASSERT_EQ(f.CurrentPage(), f.DirectoryTab);  // no install-type page
  f.Edit1->setText(QString::fromStdString(target.string()));
  answers.Queue({"Button1"});
  f.Button2->click();
  ASSERT_EQ(f.CurrentPage(), f.ShortcutTab);
  f.CheckBox1->setChecked(false);
}

bool RunUntil(TForm1& form, QWidget* page) {
  for (int i = 0; i < 5000 && form.CurrentPage() != page; ++i) {
    QApplication::processEvents();
    form.Timer1Timer();
  }
  return form.CurrentPage() == page;
}

// A temporary folder whose path holds no dot, since install folders refuse dots.
struct TPlainDir : test::TTempDir {
  TPlainDir() : TTempDir("zelwizard") {}
};

struct TRegistryDir {
  test::TTempDir dir;
  TRegistryDir() { setenv("ZELVARINE_REGISTRY_DIR", dir.Path().c_str(), 1); }
  ~TRegistryDir() { unsetenv("ZELVARINE_REGISTRY_DIR"); }
};

// The registry store in a folder that does not exist yet.
struct TRegistryAt {
  explicit TRegistryAt(const fs::path& folder) { setenv("ZELVARINE_REGISTRY_DIR", folder.c_str(), 1); }
  ~TRegistryAt() { unsetenv("ZELVARINE_REGISTRY_DIR"); }
};

// No file of this process may grow past `bytes` while it lives, as on a full disk: writes past
// it fail (EFBIG) instead of raising the signal.
struct TFileSizeLimit {
  rlimit old {};
  void (*oldHandler)(int);
  explicit TFileSizeLimit(rlim_t bytes) {
    oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    ::getrlimit(RLIMIT_FSIZE, &old);
    rlimit r = old;
    r.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &r);
  }
  ~TFileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
  }
};

// Every file below a folder with its content; hidden names included.
std::map<std::string, std::string> Tree(const fs::path& root) {
  std::map<std::string, std::string> out;
  if (!fs::exists(root)) return out;
  for (auto& e : fs::recursive_directory_iterator(root))
    out[fs::relative(e.path(), root).string()] = e.is_directory() ? "<dir>" : Get(e.path());
  return out;
}

}  // namespace

TEST(Wizard, ModesFromTheTail) {
  test::TTempDir dir;
  TRecorder rec;
  const std::string packed = Texts("FormCaption=from the pack\r\n");
  const std::string disk = Texts("FormCaption=from the disk\r\n");
  Put(dir / "Data/Share/MessageData.dat", disk);

  MakeProgram(dir / "plain", 0, "");
  {
    TForm1 f(rec.Host(dir / "plain", {}));
    EXPECT_EQ(f.Mode, TForm1::ModeDisk);
    EXPECT_EQ(f.CurrentPage(), f.TopTab);
    EXPECT_EQ(f.windowTitle().toStdString(), "from the disk");
  }
  {
    TForm1 f(rec.Host(dir / "plain", {}, true));
    EXPECT_EQ(f.Mode, TForm1::ModePackage);
    EXPECT_EQ(f.CurrentPage(), f.PackageTab);
  }
  MakeProgram(dir / "direct", DirectInstallerMarker, packed);
  {
    TForm1 f(rec.Host(dir / "direct", {}));
    EXPECT_EQ(f.Mode, TForm1::ModeDirect);
    EXPECT_EQ(f.windowTitle().toStdString(), "from the disk");  // the pack is not read
  }
  // The relaunch: a copy in the private folder, started with "-remote" and the original path.
  MakeProgram(dir / "Installer.exe", InstallerMarker, packed);
  fs::create_directories(dir / "private");
  {
    TForm1 f(rec.Host(dir / "Installer.exe", {}, false, (dir / "private").string()));
    EXPECT_EQ(f.Mode, TForm1::ModeRelaunch);
    EXPECT_TRUE(f.EndedAtStartup());
    ASSERT_EQ(rec.started.size(), 1u);
    const auto& call = rec.started[0];
    EXPECT_EQ(call[0], f.RelaunchCopy);
    EXPECT_EQ(fs::path(call[0]).parent_path(), dir / "private");
    EXPECT_EQ(fs::path(call[0]).filename().string().rfind("ist", 0), 0u);
    EXPECT_EQ(call[2], "-remote");
    EXPECT_EQ(call[3], (dir / "Installer.exe").string());
    EXPECT_EQ(Get(call[0]), Get(dir / "Installer.exe"));
    struct stat st {};
    ASSERT_EQ(::stat(call[0].c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0755u);
  }
  // The temporary copy: texts from its own pack, game files from the original's folder.
  for (const std::string& arg : {std::string("/media/disc/Installer.exe"), std::string("\"/media/disc/Installer.exe\"")}) {
    fs::copy_file(dir / "Installer.exe", dir / "copy.exe", fs::copy_options::overwrite_existing);
    TForm1 f(rec.Host(dir / "copy.exe", {"-REMOTE", arg}));
    EXPECT_EQ(f.Mode, TForm1::ModeInstall);
    EXPECT_EQ(f.SourceProgram, "/media/disc/Installer.exe");
    EXPECT_EQ(f.SourceFolder, "/media/disc/");
    EXPECT_EQ(f.ImageSize, 1000u);
    EXPECT_EQ(f.windowTitle().toStdString(), "from the pack");
  }
  EXPECT_FALSE(fs::exists(dir / "copy.exe"));  // the temporary copy removes itself
  MakeProgram(dir / "un.exe", UninstallerMarker, packed);
  {
    TForm1 f(rec.Host(dir / "un.exe", {"-remote", "/games/Title/UnInstall.exe"}));
    EXPECT_EQ(f.Mode, TForm1::ModeUninstall);
    EXPECT_EQ(f.InstallFolder, "/games/Title/");
    EXPECT_EQ(f.CurrentPage(), f.UnInstallTopTab);
  }
}

// The title bar shows the caption alone: the application title is kept apart from the toolkit's
// display name, which the window system would append to every title ("Setup - Installer").
TEST(Wizard, TitlesAreTheCaptionsAlone) {
  struct TCase {
    const char* name;
    uint32_t marker;
    const char* caption;
    const char* application;
  };
  const TCase cases[] = {
      {"installer", InstallerMarker, "デモ セットアップ", "テスト"},
      {"uninstaller", UninstallerMarker, "デモ アンインストール", "デモ アンインストーラー"},
  };
  const std::string packed = Texts(
      "FormCaption=デモ セットアップ\r\nUnInstFormCaption=デモ アンインストール\r\n"
      "UnInstApplicationName=デモ アンインストーラー\r\nUnInstExitDialogText=exit?\r\n");
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    test::TTempDir dir;
    TRecorder rec;
    MakeProgram(dir / "program", c.marker, packed);
    const std::string original = c.marker == InstallerMarker ? "/media/disc/Installer.exe" : "/games/Title/UnInstall.exe";
    TForm1 f(rec.Host(dir / "program", {"-remote", original}));
    f.show();
    QApplication::processEvents();
    const QString caption = QString::fromUtf8(c.caption);
    EXPECT_EQ(f.windowTitle(), caption);
    ASSERT_NE(f.windowHandle(), nullptr);
    EXPECT_EQ(f.windowHandle()->title(), caption);
    EXPECT_EQ(ApplicationTitleText(), QString::fromUtf8(c.application));
    EXPECT_EQ(QGuiApplication::applicationDisplayName(), QCoreApplication::applicationName());
    // Its questions carry the application title.
    QString asked;
    test::WhenForm([&asked](QWidget* w) {
      asked = w->windowTitle();
      w->findChild<QPushButton*>("Button2")->click();
    });
    f.close();
    EXPECT_EQ(asked, QString::fromUtf8(c.application));
    EXPECT_TRUE(f.isVisible());  // "no" keeps the wizard open
    f.hide();
  }
}

TEST(Wizard, ATailOffsetPastTheFileOpensNoPack) {
  test::TTempDir dir;
  TRecorder rec;
  MakeProgram(dir / "bad.exe", InstallerMarker, Texts(""), 1u << 30);
  TAnswers answers;
  answers.Queue({"Button1"});
  TForm1 f(rec.Host(dir / "bad.exe", {"-remote", (dir / "bad.exe").string()}));
  EXPECT_EQ(f.Mode, TForm1::ModeInstall);
  EXPECT_FALSE(f.OwnPack);
  EXPECT_TRUE(f.EndedAtStartup());
  ASSERT_EQ(answers.shown.size(), 1u);
  EXPECT_EQ(answers.shown[0], "File Not Found. \"Data\\Share\\MessageData.dat\"");
}

TEST(Wizard, ADiscThatNeverComesCancelsAndRollsBack) {
  TRegistryDir reg;
  TPlainDir dir;
  TRecorder rec;
  MakeProgram(dir / "src/setup", 0, "");
  Put(dir / "src/Data/Share/MessageData.dat",
      Texts("package0=\r\n{\r\n1,game,0\r\n2,Disc2\\,0\r\n}\r\n"));
  Put(dir / "src/game", "program");
  TForm1 f(rec.Host(dir / "src/setup", {}));
  TAnswers answers;
  ASSERT_NO_FATAL_FAILURE(ToShortcutPage(f, dir / "target", answers));  // makes the folder
  answers.Queue({"Button2", "Button1"});  // no disc; yes, give up
  f.Button16->click();
  ASSERT_TRUE(RunUntil(f, f.ShortcutTab));
  EXPECT_EQ(f.CloseState, 0);
  ASSERT_EQ(answers.shown.size(), 3u);
  EXPECT_EQ(answers.shown[1], "insert Disc 2");
  EXPECT_FALSE(fs::exists(dir / "target/Title/game"));
  EXPECT_FALSE(fs::exists(dir / "target/Title"));
}

TEST(Wizard, CancelFromTheCloseBoxKeepsAnEarlierInstall) {
  TRegistryDir reg;
  TPlainDir dir;
  TRecorder rec;
  MakeProgram(dir / "src/setup", 0, "");
  Put(dir / "src/Data/Share/MessageData.dat", Texts("package0=\r\n{\r\n-1,big,0\r\n-1,small,0\r\n}\r\n"));
  Put(dir / "src/big", std::string(3 << 20, 'n'));
  Put(dir / "src/small", "new");
  Put(dir / "target/Title/big", "earlier install");
  Put(dir / "target/Title/mine.txt", "player's");
  Put(dir / "target/Title/UnInstall.exe", "earlier uninstaller");
  const auto before = Tree(dir / "target");
  TForm1 f(rec.Host(dir / "src/setup", {}));
  TAnswers answers;
  ASSERT_NO_FATAL_FAILURE(ToShortcutPage(f, dir / "target", answers));  // installs over it
  f.Button16->click();
  ASSERT_EQ(f.CurrentPage(), f.InstallTab);
  f.Timer1Timer();
  f.Timer1Timer();
  ASSERT_EQ(f.CloseState, 1);
  answers.Queue({"Button1"});  // yes, cancel
  f.close();
  EXPECT_TRUE(f.isVisible());  // the close box only asked
  EXPECT_EQ(f.CloseState, 2);
  ASSERT_TRUE(RunUntil(f, f.ShortcutTab));
  EXPECT_EQ(Tree(dir / "target"), before);  // the earlier install can still be removed
  EXPECT_EQ(answers.shown.back(), "cancel?");
}

// Only the install itself writes the registry store: paging the wizard to its last question and
// leaving it, or opening the uninstaller of a game that has no key, leaves no store behind.
TEST(Wizard, PagingAndLeavingWritesNoRegistryStore) {
  TPlainDir dir;
  const fs::path store = dir / "registry";
  const TRegistryAt registry(store);
  TRecorder rec;
  MakeProgram(dir / "src/setup", 0, "");
  Put(dir / "src/Data/Share/MessageData.dat", Texts("package0=\r\n{\r\n-1,game,0\r\n}\r\n"));
  Put(dir / "src/game", "program");
  {
    TForm1 f(rec.Host(dir / "src/setup", {}));
    TAnswers answers;
    ASSERT_NO_FATAL_FAILURE(ToShortcutPage(f, dir / "target", answers));
    f.Button15->click();
    EXPECT_EQ(f.CurrentPage(), f.DirectoryTab);
    answers.Queue({"Button1"});  // yes, leave
    f.close();
    EXPECT_FALSE(f.isVisible());
    EXPECT_EQ(answers.shown.back(), "exit?");
  }
  EXPECT_FALSE(fs::exists(store)) << Tree(store).size() << " entries";
  MakeProgram(dir / "un.exe", UninstallerMarker,
              Texts("NoRegistryDialogText=no key?\r\nUnInstExitDialogText=exit?\r\n"));
  {
    TForm1 u(rec.Host(dir / "un.exe", {"-remote", (dir / "target/Title/UnInstall.exe").string()}));
    ASSERT_EQ(u.Mode, TForm1::ModeUninstall);
    u.show();
    TAnswers answers;
    answers.Queue({"Button2"});  // no key: do not go on
    u.Button18->click();
    ASSERT_EQ(answers.shown.size(), 1u);
    EXPECT_EQ(answers.shown[0], "no key?");
    EXPECT_EQ(u.CurrentPage(), u.UnInstallTopTab);
    u.hide();
  }
  EXPECT_FALSE(fs::exists(store));
}

TEST(Wizard, AFileThatCannotBeWrittenIsReportedAndRolledBack) {
  TRegistryDir reg;
  TPlainDir dir;
  TRecorder rec;
  MakeProgram(dir / "src/setup", 0, "");
  Put(dir / "src/Data/Share/MessageData.dat", Texts("package0=\r\n{\r\n-1,a,0\r\n-1,b,0\r\n}\r\n"));
  Put(dir / "src/a", "a");
  Put(dir / "src/b", "b");
  Put(dir / "target/Title/b/inside", "a folder where the file should go");
  TForm1 f(rec.Host(dir / "src/setup", {}));
  TAnswers answers;
  ASSERT_NO_FATAL_FAILURE(ToShortcutPage(f, dir / "target", answers));
  answers.Queue({"Button1"});  // the error message
  f.Button16->click();
  ASSERT_TRUE(RunUntil(f, f.ShortcutTab));
  EXPECT_NE(answers.shown.back().find("\"b\""), std::string::npos);
  EXPECT_FALSE(fs::exists(dir / "target/Title/a"));
  EXPECT_TRUE(fs::exists(dir / "target/Title/b/inside"));
}

TEST(Wizard, AReadFailurePartWayIsReportedAsSuchAndRolledBack) {
  TRegistryDir reg;
  TPlainDir dir;
  TRecorder rec;
  MakeProgram(dir / "src/setup", 0, "");
  Put(dir / "src/Data/Share/MessageData.dat", Texts("package0=\r\n{\r\n-1,small,0\r\n-1,big,0\r\n}\r\n"));
  Put(dir / "src/small", "new");
  Put(dir / "src/big", std::string(3 << 20, 'n'));
  Put(dir / "target/Title/big", "earlier install");
  const auto before = Tree(dir / "target");
  TForm1 f(rec.Host(dir / "src/setup", {}));
  // The source medium fails after its first 1.5 MiB of "big".
  TInstall::TFileIO io;
  io.read = [](int fd, void* buf, size_t n, off_t at) -> ssize_t {
    constexpr off_t kBad = 3 << 19;
    if (at + static_cast<off_t>(n) <= kBad) return ::pread(fd, buf, n, at);
    if (at < kBad) return ::pread(fd, buf, static_cast<size_t>(kBad - at), at);
    errno = EIO;
    return -1;
  };
  io.write = [](int fd, const void* buf, size_t n, off_t at) { return ::pwrite(fd, buf, n, at); };
  f.Install->SetFileIO(io);
  TAnswers answers;
  ASSERT_NO_FATAL_FAILURE(ToShortcutPage(f, dir / "target", answers));
  answers.Queue({"Button1"});  // the error message
  f.Button16->click();
  ASSERT_TRUE(RunUntil(f, f.ShortcutTab));
  EXPECT_EQ(answers.shown.back(), "Cannot read \"big\".");
  EXPECT_EQ(Tree(dir / "target"), before);
}

// The disk fills while the uninstaller is written, at its program image or at its pack: nothing
// stays registered, no shortcut stays, and the earlier install is back as it was.
TEST(Wizard, AFullDiskAtTheUninstallerRollsBackTheWholeInstall) {
  for (const rlim_t limit : {rlim_t{500}, rlim_t{1200}}) {
    TRegistryDir reg;
    TPlainDir dir;
    TRecorder rec;
    setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
    MakeProgram(dir / "src/setup", 0, "");
    Put(dir / "src/Data/Share/MessageData.dat",
        Texts("package0=\r\n{\r\n-1,game,0\r\n}\r\nRegistry0=string,AppPath,%%%dir/game\r\n"
              "ShortcutMenuName=Zel\\\r\nShortcut0=Play,%%%dir/game,,,,\r\n"
              "ErrorCopyUnInstaller=no uninstaller\r\n"));
    Put(dir / "src/game", "new program");
    Put(dir / "target/Title/game", "earlier program");
    Put(dir / "target/Title/UnInstall.exe", "earlier uninstaller");
    const auto before = Tree(dir / "target");
    TForm1 f(rec.Host(dir / "src/setup", {}));
    TAnswers answers;
    ASSERT_NO_FATAL_FAILURE(ToShortcutPage(f, dir / "target", answers));
    f.CheckBox1->setChecked(true);  // the program menu
    answers.Queue({"Button1"});     // the error message
    {
      TFileSizeLimit full(limit);
      f.Button16->click();
      ASSERT_TRUE(RunUntil(f, f.ShortcutTab)) << limit;
    }
    EXPECT_EQ(answers.shown.back(), "no uninstaller");
    EXPECT_EQ(f.CloseState, 0);
    EXPECT_EQ(Tree(dir / "target"), before) << limit;
    EXPECT_FALSE(TRegistry(HKEY_LOCAL_MACHINE).KeyExists(TForm1::UninstallKeyPath("zeltest")));
    EXPECT_FALSE(fs::exists(dir / "data/applications/Zel")) << limit;
    unsetenv("XDG_DATA_HOME");
  }
}

// The pages show the setup texts as this system writes them: a "%%%n" line break as one line
// break (no carriage return left at the start of the next line) and the folder names the texts
// hold with "/".
TEST(Wizard, PageTextsShowLineBreaksAndFolderNamesAsThisSystemWritesThem) {
  TRegistryDir reg;
  TPlainDir dir;
  TRecorder rec;
  MakeProgram(dir / "src/setup", 0, "");
  Put(dir / "src/Data/Share/MessageData.dat",
      Texts("package0=\r\n{\r\n-1,game,0\r\n}\r\n"
            "DirectorySettingText=Folder%%%n\"%%%DestDirectory\" goes below it.\r\n"
            "DirectorySettingSpaceText=Free: %%%FreeSpaceM MB%%%nNeeded: %%%NeedSpaceM MB\r\n"));
  Put(dir / "src/game", "program");
  TForm1 f(rec.Host(dir / "src/setup", {}));
  f.show();
  f.Button1->click();
  ASSERT_EQ(f.CurrentPage(), f.DirectoryTab);
  const std::string folder = f.Label1->text().toStdString();
  EXPECT_EQ(folder, "Folder\n\"Title/\" goes below it.");
  const std::string space = f.Label6->text().toStdString();
  EXPECT_EQ(space.find('\r'), std::string::npos) << space;
  EXPECT_NE(space.find("MB\nNeeded:"), std::string::npos) << space;
}

// The copy page names the file being copied as this system writes paths, never with the
// backslash of the package lists.
TEST(Wizard, TheCopyPageShowsFileNamesWithThisSystemsSeparator) {
  TRegistryDir reg;
  TPlainDir dir;
  TRecorder rec;
  MakeProgram(dir / "src/setup", 0, "");
  Put(dir / "src/Data/Share/MessageData.dat",
      Texts("package0=\r\n{\r\n-1,GameData\\,0\r\n}\r\n"
            "InstallParam=%%%filename\r\nCompleteExitDialogText=\r\n"));
  Put(dir / "src/GameData/data0.pack", "pack");
  TForm1 f(rec.Host(dir / "src/setup", {}));
  TAnswers answers;
  ASSERT_NO_FATAL_FAILURE(ToShortcutPage(f, dir / "target", answers));
  std::vector<std::string> shown;
  f.Button16->click();
  for (int i = 0; i < 5000 && f.CurrentPage() != f.CompleteTab; ++i) {
    QApplication::processEvents();
    f.Timer1Timer();
    const std::string text = f.Label8->text().toStdString();
    if (!text.empty() && (shown.empty() || shown.back() != text)) shown.push_back(text);
  }
  ASSERT_EQ(f.CurrentPage(), f.CompleteTab);
  EXPECT_NE(std::find(shown.begin(), shown.end(), "GameData/data0.pack"), shown.end())
      << (shown.empty() ? std::string("nothing shown") : shown.back());
  for (const std::string& text : shown) EXPECT_EQ(text.find('\\'), std::string::npos) << text;
}

TEST(Wizard, PackagingRefusesFileNamesHoldingABackslash) {
  const struct {
    std::string file;
    bool ok;
  } cases[] = {{"Data/Install/pic.bmp", true}, {"Data/Install/a\\b.bmp", false}, {"Game/a\\b", false},
               {"Game/sub/ok.dat", true}};
  for (const auto& c : cases) {
    TPlainDir dir;
    TRecorder rec;
    MakeProgram(dir / "pakset", 0, "");
    Put(dir / "Data/Share/MessageData.dat", Texts("SrcDirectory=Game\\\r\n"));
    Put(dir / c.file, "x");
    TForm1 f(rec.Host(dir / "pakset", {}, true));
    ASSERT_EQ(f.Mode, TForm1::ModePackage);
    EXPECT_EQ(f.BuildInstaller(), c.ok) << c.file;
    EXPECT_EQ(fs::exists(dir / "Installer.exe"), c.ok) << c.file;
  }
}

TEST(Wizard, InvalidFoldersAreRefused) {
  TPlainDir dir;
  const struct {
    std::string folder;
    bool ok;
  } cases[] = {
      {(dir / "Games").string(), true},
      {(dir / "Game.1").string(), true},
      {(dir / "jane.doe/Games").string(), true},
      {(dir / "a/./b").string(), false},
      {(dir / "a/../b").string(), false},
      {(dir / "..").string(), false},
      {(dir / "My Documents/x").string(), false},
      {"relative/path", false},
      {(dir / "a").string() + "//b", false},
      {"/proc/zelvarine", false},
  };
  for (const auto& c : cases) EXPECT_EQ(TForm1::IsValidInstallPath(c.folder), c.ok) << c.folder;
}

TEST(Wizard, FolderDialogOffersLocalWritableFolders) {
  TPlainDir dir;
  fs::create_directories(dir / "Games");
  TStringList texts;
  texts.SetText("DirectoryDialogTitle=Pick\r\nDirectoryDialogOpen=Open\r\n");
  TDirectoryDialog dialog(nullptr, texts);
  EXPECT_EQ(dialog.windowTitle().toStdString(), "Pick");
  dialog.SetInitialPath((dir / "Games").string() + "/");
  EXPECT_EQ(dialog.ChosenFolder(), (dir / "Games").string());
  EXPECT_EQ(dialog.Edit1->text().toStdString(), (dir / "Games").string());
  dialog.Button1->click();
  EXPECT_TRUE(dialog.Confirmed());
  EXPECT_TRUE(TDirectoryDialog::AcceptFolder((dir / "Games").string()));
  EXPECT_FALSE(TDirectoryDialog::AcceptFolder("/proc/self"));
  EXPECT_FALSE(TDirectoryDialog::AcceptFolder((dir / "My Documents").string()));
  EXPECT_FALSE(TDirectoryDialog::AcceptFolder("Games"));
}

TEST(Wizard, InstallThenUninstallThroughTheWrittenUninstaller) {
  TRegistryDir reg;
  TPlainDir dir;
  TRecorder rec;
  MakeProgram(dir / "src/setup", 0, "");
  Put(dir / "src/Data/Share/MessageData.dat",
      Texts("package0=\r\n{\r\n-1,game\\,0\r\n-1,keep.cfg,1\r\n}\r\n"
            "Registry0=string,AppPath,%%%dir/game/prog\r\nRegistry1=bool,Flag,true\r\nRegistry2=x,y\r\n"
            "UnInstallDialogText=remove?\r\nCompleteExitDialogText=\r\n"));
  Put(dir / "src/Data/UnInstall/pic.bmp", "not really a picture");
  Put(dir / "src/game/prog", "program");
  Put(dir / "src/game/sub/data", "data");
  Put(dir / "src/keep.cfg", "kept");
  const fs::path root = dir / "target/Title";
  {
    TForm1 f(rec.Host(dir / "src/setup", {}));
    TAnswers answers;
    ASSERT_NO_FATAL_FAILURE(ToShortcutPage(f, dir / "target", answers));
    f.Button16->click();
    ASSERT_TRUE(RunUntil(f, f.CompleteTab));
    EXPECT_EQ(f.CloseState, 3);
  }
  ASSERT_TRUE(fs::exists(root / "UnInstall.exe"));
  EXPECT_EQ(Get(root / "game/sub/data"), "data");
  TRegistry machine(HKEY_LOCAL_MACHINE);
  const std::string key = TForm1::UninstallKeyPath("zeltest");
  EXPECT_EQ(machine.ReadString(key, "AppPath"), (root / "game/prog").string());
  EXPECT_EQ(machine.ReadValue(key, "Flag")->integer, 1);
  EXPECT_FALSE(machine.ValueExists(key, "y"));
  Put(root / "game/save.dat", "player");

  // A copy of the uninstaller started from another folder removes nothing there.
  Put(dir / "desk/game/prog", "someone else's");
  Put(dir / "desk/keep.cfg", "someone else's");
  fs::copy_file(root / "UnInstall.exe", dir / "desk/UnInstall.exe");
  fs::copy_file(root / "UnInstall.exe", dir / "un-copy.exe");
  {
    const auto deskBefore = Tree(dir / "desk");
    TForm1 u(rec.Host(dir / "un-copy.exe", {"-remote", (dir / "desk/UnInstall.exe").string()}));
    ASSERT_EQ(u.Mode, TForm1::ModeUninstall);
    u.show();
    u.Button18->click();
    TAnswers refused;
    refused.Queue({"Button1", "Button1"});  // start the removal; the refusal
    u.Button25->click();
    EXPECT_TRUE(u.EndedAtStartup() || u.Halting);
    ASSERT_EQ(refused.shown.size(), 2u);
    EXPECT_NE(refused.shown[1].find("not where the game was installed"), std::string::npos);
    EXPECT_EQ(Tree(dir / "desk"), deskBefore);
    EXPECT_TRUE(machine.KeyExists(key));
  }
  fs::remove(dir / "un-copy.exe");

  // The uninstaller's relaunched copy.
  fs::copy_file(root / "UnInstall.exe", dir / "un-copy.exe");
  TForm1 u(rec.Host(dir / "un-copy.exe", {"-remote", (root / "UnInstall.exe").string()}));
  ASSERT_EQ(u.Mode, TForm1::ModeUninstall);
  ASSERT_TRUE(u.OwnPack);
  EXPECT_TRUE(u.OwnPack->Contains("Data\\UnInstall\\pic.bmp"));
  EXPECT_TRUE(u.OwnPack->Contains("Data\\Share\\MessageData.dat"));
  u.show();
  u.Button18->click();
  ASSERT_EQ(u.CurrentPage(), u.UnInstallCheckTab);  // the key exists
  TAnswers answers;
  answers.Queue({"Button1"});
  u.Button25->click();
  ASSERT_TRUE(RunUntil(u, u.UnInstallCompleteTab));
  EXPECT_FALSE(fs::exists(root / "UnInstall.exe"));
  EXPECT_FALSE(fs::exists(root / "game/prog"));
  EXPECT_FALSE(fs::exists(root / "game/sub"));
  EXPECT_EQ(Get(root / "game/save.dat"), "player");
  EXPECT_EQ(Get(root / "keep.cfg"), "kept");
  EXPECT_FALSE(machine.KeyExists(key));
}

namespace {

// The uninstall key's values as the store gives them back: name, kind and payload, in order.
std::vector<std::string> KeyDump(const std::string& key) {
  TRegistry machine(HKEY_LOCAL_MACHINE);
  std::vector<std::string> out;
  if (!machine.KeyExists(key)) return out;
  out.push_back("key");
  for (const std::string& name : machine.ValueNames(key)) {
    const auto v = machine.ReadValue(key, name);
    if (!v) continue;
    std::string payload = v->text + "|" + std::to_string(v->integer) + "|" +
                          std::string(v->data.begin(), v->data.end());
    out.push_back(name + "=" + std::to_string(static_cast<int>(v->kind)) + ":" + payload);
  }
  return out;
}

// Setup texts of one install of the game "zeltest", with its key values and its program-menu
// shortcut told apart by `edition`.
std::string RegisteredTexts(const std::string& edition) {
  return Texts("package0=\r\n{\r\n-1,game,0\r\n}\r\n"
               "Registry0=string,AppPath,%%%dir/game\r\nRegistry1=string,Version," + edition +
               "\r\nRegistry2=integer,Build," + std::to_string(edition.size()) +
               "\r\nShortcutMenuName=Zel\\\r\nShortcut0=Play,%%%dir/game,--" + edition + ",,,\r\n"
               "ErrorCopyUnInstaller=no uninstaller\r\nUnInstallDialogText=remove?\r\n"
               "NoRegistryDialogText=no key?\r\nCompleteExitDialogText=\r\n");
}

void InstallToCompletion(TRecorder& rec, const fs::path& dir, bool programMenu) {
  TForm1 f(rec.Host(dir / "src/setup", {}));
  TAnswers answers;
  ASSERT_NO_FATAL_FAILURE(ToShortcutPage(f, dir / "target", answers));
  f.CheckBox1->setChecked(programMenu);
  f.Button16->click();
  ASSERT_TRUE(RunUntil(f, f.CompleteTab));
}

// The uninstaller written into `folder`, started as its relaunched copy; `answers` are the
// buttons of the questions from the removal question on.
struct TUninstallRun {
  std::vector<std::string> shown;
  bool completed = false;
};
TUninstallRun RunUninstaller(TRecorder& rec, const fs::path& dir, const fs::path& folder,
                             std::deque<std::string> answers) {
  TUninstallRun run;
  fs::copy_file(folder / "UnInstall.exe", dir / "un-copy.exe", fs::copy_options::overwrite_existing);
  TForm1 u(rec.Host(dir / "un-copy.exe", {"-remote", (folder / "UnInstall.exe").string()}));
  EXPECT_EQ(u.Mode, TForm1::ModeUninstall);
  u.show();
  TAnswers a;
  a.Queue(answers);
  u.Button18->click();
  if (u.CurrentPage() == u.UnInstallCheckTab) u.Button25->click();
  run.completed = RunUntil(u, u.UnInstallCompleteTab);
  run.shown = a.shown;
  fs::remove(dir / "un-copy.exe");
  return run;
}

}  // namespace

// A reinstall over a registered install whose uninstaller cannot be written rolls back to the
// earlier install as it was: its key and values, its shortcut, its files; and the earlier
// uninstaller still removes it.
TEST(Wizard, AFailedReinstallKeepsTheEarlierRegistration) {
  TRegistryDir reg;
  TPlainDir dir;
  TRecorder rec;
  setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
  MakeProgram(dir / "src/setup", 0, "");
  Put(dir / "src/Data/Share/MessageData.dat", RegisteredTexts("one"));
  Put(dir / "src/game", "earlier program");
  ASSERT_NO_FATAL_FAILURE(InstallToCompletion(rec, dir.Path(), true));
  const std::string key = TForm1::UninstallKeyPath("zeltest");
  const auto keyBefore = KeyDump(key);
  ASSERT_EQ(keyBefore.size(), 4u);
  const auto linksBefore = Tree(dir / "data");
  ASSERT_EQ(linksBefore.count("applications/Zel/Play.desktop"), 1u);
  const auto filesBefore = Tree(dir / "target");

  Put(dir / "src/Data/Share/MessageData.dat", RegisteredTexts("second"));
  Put(dir / "src/game", "new program");
  {
    TForm1 f(rec.Host(dir / "src/setup", {}));
    TAnswers answers;
    ASSERT_NO_FATAL_FAILURE(ToShortcutPage(f, dir / "target", answers));  // installs over it
    f.CheckBox1->setChecked(true);
    answers.Queue({"Button1"});  // the error message
    {
      TFileSizeLimit full(1200);  // the uninstaller's pack does not fit
      f.Button16->click();
      ASSERT_TRUE(RunUntil(f, f.ShortcutTab));
    }
    EXPECT_EQ(answers.shown.back(), "no uninstaller");
  }
  EXPECT_EQ(KeyDump(key), keyBefore);
  EXPECT_EQ(Tree(dir / "data"), linksBefore);
  EXPECT_EQ(Tree(dir / "target"), filesBefore);

  const TUninstallRun run = RunUninstaller(rec, dir.Path(), dir / "target/Title", {"Button1"});
  EXPECT_TRUE(run.completed);
  EXPECT_EQ(run.shown, std::vector<std::string>{"remove?"});
  EXPECT_FALSE(fs::exists(dir / "target/Title/game"));
  EXPECT_TRUE(KeyDump(key).empty());
  EXPECT_FALSE(fs::exists(dir / "data/applications/Zel"));
  unsetenv("XDG_DATA_HOME");
}

// Without the registry key the uninstaller asks whether to go on; from the folder its log was
// written for it then removes the install, from any other folder it refuses and removes nothing.
TEST(Wizard, WithoutItsKeyTheUninstallerWorksOnlyInItsOwnFolder) {
  TRegistryDir reg;
  TPlainDir dir;
  TRecorder rec;
  setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
  MakeProgram(dir / "src/setup", 0, "");
  Put(dir / "src/Data/Share/MessageData.dat", RegisteredTexts("one"));
  Put(dir / "src/game", "program");
  ASSERT_NO_FATAL_FAILURE(InstallToCompletion(rec, dir.Path(), false));
  const fs::path root = dir / "target/Title";
  const std::string key = TForm1::UninstallKeyPath("zeltest");
  ASSERT_TRUE(TRegistry(HKEY_LOCAL_MACHINE).DeleteKey(key));

  Put(dir / "desk/game", "someone else's");
  fs::copy_file(root / "UnInstall.exe", dir / "desk/UnInstall.exe");
  const auto deskBefore = Tree(dir / "desk");
  // Go on without the key; remove; the refusal.
  const TUninstallRun elsewhere =
      RunUninstaller(rec, dir.Path(), dir / "desk", {"Button1", "Button1", "Button1"});
  EXPECT_FALSE(elsewhere.completed);
  ASSERT_EQ(elsewhere.shown.size(), 3u);
  EXPECT_EQ(elsewhere.shown[0], "no key?");
  EXPECT_NE(elsewhere.shown[2].find("not where the game was installed"), std::string::npos);
  EXPECT_EQ(Tree(dir / "desk"), deskBefore);

  const TUninstallRun own = RunUninstaller(rec, dir.Path(), root, {"Button1", "Button1"});
  EXPECT_TRUE(own.completed);
  EXPECT_EQ(own.shown, (std::vector<std::string>{"no key?", "remove?"}));
  EXPECT_FALSE(fs::exists(root / "game"));
  EXPECT_FALSE(fs::exists(root / "UnInstall.exe"));
  unsetenv("XDG_DATA_HOME");
}

// Paging the wizard over a registry store folder that is already there (and empty) and
// leaving it leaves the folder as it was: asking for the right to write makes no lock file
// that stays.
TEST(Wizard, PagingOverAnExistingStoreLeavesItAsItWas) {
  TPlainDir dir;
  const fs::path store = dir / "registry";
  fs::create_directories(store);
  const TRegistryAt registry(store);
  TRecorder rec;
  MakeProgram(dir / "src/setup", 0, "");
  Put(dir / "src/Data/Share/MessageData.dat", Texts("package0=\r\n{\r\n-1,game,0\r\n}\r\n"));
  Put(dir / "src/game", "program");
  TForm1 f(rec.Host(dir / "src/setup", {}));
  TAnswers answers;
  ASSERT_NO_FATAL_FAILURE(ToShortcutPage(f, dir / "target", answers));
  f.Button15->click();
  answers.Queue({"Button1"});  // yes, leave
  f.close();
  EXPECT_FALSE(f.isVisible());
  EXPECT_TRUE(Tree(store).empty()) << Tree(store).begin()->first;
}

// Uninstalling takes away the registry keys and the shortcut folders that the install made for
// the game once they are empty, and leaves those that were there before it or that hold
// someone else's entries.
TEST(Wizard, UninstallRemovesTheKeysAndFoldersTheInstallMade) {
  struct TCase {
    const char* name;
    bool neighbours;  // another game's key and menu entry were there before the install
  };
  for (const TCase& c : {TCase{"alone", false}, TCase{"beside another game", true}}) {
    SCOPED_TRACE(c.name);
    TRegistryDir reg;
    TPlainDir dir;
    TRecorder rec;
    setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
    const std::string other = TForm1::UninstallKeyPath("othergame");
    TRegistry machine(HKEY_LOCAL_MACHINE);
    if (c.neighbours) {
      ASSERT_TRUE(machine.WriteString(other, "AppPath", "/games/other"));
      Put(dir / "data/applications/other.desktop", "[Desktop Entry]\n");
    }
    MakeProgram(dir / "src/setup", 0, "");
    Put(dir / "src/Data/Share/MessageData.dat", RegisteredTexts("one"));
    Put(dir / "src/game", "program");
    ASSERT_NO_FATAL_FAILURE(InstallToCompletion(rec, dir.Path(), true));
    const std::string key = TForm1::UninstallKeyPath("zeltest");
    ASSERT_TRUE(machine.KeyExists(key));
    ASSERT_TRUE(fs::exists(dir / "data/applications/Zel/Play.desktop"));

    const TUninstallRun run = RunUninstaller(rec, dir.Path(), dir / "target/Title", {"Button1"});
    EXPECT_TRUE(run.completed);
    EXPECT_FALSE(machine.KeyExists(key));
    EXPECT_FALSE(fs::exists(dir / "data/applications/Zel"));
    if (c.neighbours) {
      EXPECT_EQ(machine.ReadString(other, "AppPath"), "/games/other");
      EXPECT_EQ(Get(dir / "data/applications/other.desktop"), "[Desktop Entry]\n");
    } else {
      EXPECT_FALSE(machine.KeyExists("\\SOFTWARE"));
      EXPECT_TRUE(machine.SubKeyNames("").empty());
      EXPECT_FALSE(fs::exists(dir / "data/applications"));
    }
    unsetenv("XDG_DATA_HOME");
  }
}
