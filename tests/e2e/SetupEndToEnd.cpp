// End-to-end steps of the demo's installer and launcher, each run as a player would click
// through the real windows (on Qt's offscreen platform; every question is answered "yes"):
//
//   zel_setup_e2e install <setup folder> <install folder>   the demo installer's wizard
//   zel_setup_e2e edition <patch folder> <chs|cr|jp>         overlay install, then a run button
//   zel_setup_e2e removeoverlay <game folder>                the launcher's two-stage removal
//   zel_setup_e2e uninstall <game folder>                    the installed uninstaller's wizard
//   zel_setup_e2e titles <setup folder> <game folder>        under an X server: the titles the
//                                                            window system shows
//
// The registry store and the desktop folders come from the environment the test sets.

#include <xcb/xcb.h>

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardPaths>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "installer/Form1.h"
#include "launcher/Form1.h"
#include "platform/Registry.h"

namespace fs = std::filesystem;

namespace {

int Fail(const std::string& why) {
  std::fprintf(stderr, "setup e2e: %s\n", why.c_str());
  return 1;
}

std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Answers every modal question with its first button ("yes", "OK").
void AnswerYes() {
  auto* t = new QTimer(qApp);
  QObject::connect(t, &QTimer::timeout, [] {
    QWidget* w = QApplication::activeModalWidget();
    if (!w) return;
    if (auto* box = qobject_cast<QMessageBox*>(w)) {
      QAbstractButton* b = box->button(QMessageBox::Yes);
      if (!b) b = box->button(QMessageBox::Ok);
      if (b) b->click();
      return;
    }
    if (auto* b = w->findChild<QPushButton*>("Button1")) b->click();
  });
  t->start(5);
}

// Copies the program the way the relaunch does and gives the host of that temporary copy.
zel::TInstallerHost CopyHost(const fs::path& program, const fs::path& work) {
  fs::create_directories(work);
  const fs::path copy = work / "ist0000.exe";
  fs::copy_file(program, copy, fs::copy_options::overwrite_existing);
  zel::TInstallerHost h;
  h.runningFile = copy.string();
  h.args = {"-remote", "\"" + program.string() + "\""};
  h.wait = [](int) {};
  h.startProcess = [](const std::string&, const std::vector<std::string>&, const std::string&) { return true; };
  h.openFolder = [](const std::string&) {};
  return h;
}

// A picture of the window as the player sees it, kept beside the test's other screenshots.
void Shot(QWidget& w, const fs::path& file) { w.grab().save(QString::fromStdString(file.string())); }

// The shortcuts the demo's installer makes: its program-menu folder and its desktop entry.
fs::path MenuFolder() {
  return fs::path(QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation).toStdString()) /
         "Zelvarine";
}
fs::path DesktopEntry() {
  return fs::path(QStandardPaths::writableLocation(QStandardPaths::DesktopLocation).toStdString()) /
         "ゼルヴァリン デモ.desktop";
}

// The bytes of the game files below a folder, the uninstaller left out.
uint64_t GameBytes(const fs::path& game) {
  uint64_t total = 0;
  for (const auto& e : fs::recursive_directory_iterator(game))
    if (e.is_regular_file() && e.path().filename() != "UnInstall.exe") total += e.file_size();
  return total;
}

bool RunUntil(zel::TForm1& form, QWidget* page) {
  for (int i = 0; i < 200000 && form.CurrentPage() != page; ++i) {
    QApplication::processEvents();
    form.Timer1Timer();
  }
  return form.CurrentPage() == page;
}

int Install(const fs::path& setup, const fs::path& target) {
  zel::TForm1 form(CopyHost(setup / "Installer.exe", target.parent_path() / "relaunch-install"));
  if (form.Mode != zel::TForm1::ModeInstall) return Fail("the installer did not start in its install mode");
  form.show();
  form.Button1->click();
  if (form.CurrentPage() != form.TypeTab) return Fail("no install-type page");
  Shot(form, target.parent_path() / "wizard-type.png");
  form.Button6->click();
  form.Edit1->setText(QString::fromStdString(target.string()));
  form.Button2->click();
  if (form.CurrentPage() != form.ShortcutTab) return Fail("the folder was refused");
  form.CheckBox2->setChecked(true);
  Shot(form, target.parent_path() / "wizard-shortcuts.png");
  form.Button16->click();
  if (!RunUntil(form, form.CompleteTab)) return Fail("the copy did not complete");
  const uint64_t need = form.NeedSizes.empty() ? 0 : form.NeedSizes[0];
  Shot(form, target.parent_path() / "wizard-complete.png");
  form.Button13->click();
  const fs::path game = target / "ZelvarineDemo";
  for (const char* f : {"zelvarine", "UnInstall.exe", "GameData/data0.pack"})
    if (!fs::exists(game / f)) return Fail(std::string("not installed: ") + f);
  const auto app = zel::TRegistry(zel::HKEY_LOCAL_MACHINE)
                       .ReadString(zel::TForm1::UninstallKeyPath("brenmo_kalvia"), "AppPath");
  if (!app || *app != (game / "zelvarine").string()) return Fail("no AppPath in the registry");
  if (need != GameBytes(game))
    return Fail("the install type's size " + std::to_string(need) + " is not the game's " +
                std::to_string(GameBytes(game)) + " bytes");
  if (!fs::exists(MenuFolder()) || !fs::exists(DesktopEntry())) return Fail("no shortcuts");
  std::printf("installed into %s\n", game.c_str());
  return 0;
}

zel::launcher::TLauncherHost LauncherHost(const std::string& running) {
  zel::launcher::TLauncherHost h = zel::launcher::SystemLauncherHost();
  h.runningFile = running;
  h.message = [](QWidget*, const QString& text, const QString&, zel::launcher::TLauncherHost::Icon) {
    std::printf("launcher: %s\n", text.toUtf8().constData());
  };
  h.askYesNo = [](const QString&, const QString&) { return true; };
  h.startProcess = [](const std::string& p, const std::vector<std::string>&) {
    std::printf("launcher starts %s\n", p.c_str());
    return true;
  };
  return h;
}

int Edition(const fs::path& patch, const std::string& which) {
  const std::string game = zel::launcher::GameFolderFromRegistry();
  if (game.empty()) return Fail("the launcher finds no game folder");
  if (!fs::exists(fs::path(game) / "start")) {
    zel::launcher::TForm1 setup(LauncherHost((patch / "start").string()));
    if (!setup.cxButton6->isEnabled()) return Fail("the patch folder is not in install mode");
    setup.cxButton6->click();
    if (!fs::exists(fs::path(game) / "start")) return Fail("the overlay was not installed");
  }
  zel::launcher::TForm1 play(LauncherHost(game + "start"));
  if (play.cxButton6->isEnabled()) return Fail("the game folder is in install mode");
  play.show();
  // Beside the game folder ("game" ends with "/"), never inside it.
  Shot(play, fs::path(game).parent_path().parent_path() / "launcher.png");
  const fs::path g(game);
  if (which == "chs") play.cxButton1->click();
  else if (which == "cr") play.cxButton2->click();
  else play.cxButton5->click();
  if (which == "jp") {
    if (fs::exists(g / "DLL/zelvarine.jp.ex_") || !fs::exists(g / "DLL/zelvarine.chs.ex_") ||
        !fs::exists(g / "DLL/zelvarine_cr.chs.ex_"))
      return Fail("the Japanese edition is not active");
  } else {
    const fs::path source = patch / (which == "chs" ? "patch/zelvarine.chs.ex_" : "patch/zelvarine_cr.chs.ex_");
    if (ReadAll(g / "zelvarine") != ReadAll(source)) return Fail("the active program is not the chosen edition");
  }
  if ((fs::status(g / "zelvarine").permissions() & fs::perms::owner_exec) == fs::perms::none)
    return Fail("the active program lost its mode");
  std::printf("edition %s active\n", which.c_str());
  return 0;
}

int RemoveOverlay(const fs::path& game) {
  // Stage 1 copies the launcher to a private folder; stage 2 runs from that copy.
  std::string copy;
  zel::launcher::TLauncherHost h = LauncherHost((game / "start").string());
  h.startProcess = [&copy](const std::string& p, const std::vector<std::string>&) {
    copy = p;
    return true;
  };
  zel::launcher::TForm1 stage1(h);
  stage1.cxButton3->click();
  if (copy.empty() || !fs::exists(copy)) return Fail("no temporary copy of the launcher");
  zel::launcher::TLauncherHost h2 = LauncherHost(copy);
  zel::launcher::UninstallOverlay((game / "start").string(), h2);
  if (fs::exists(game / "start") || fs::exists(copy)) return Fail("the launcher files are left");
  if (fs::exists(game / "DLL/zelvarine.chs.ex_") || !fs::exists(game / "zelvarine"))
    return Fail("the editions were not restored");
  return 0;
}

int Uninstall(const fs::path& game) {
  zel::TForm1 form(CopyHost(game / "UnInstall.exe", game.parent_path() / "relaunch-uninstall"));
  if (form.Mode != zel::TForm1::ModeUninstall) return Fail("the uninstaller did not start in its mode");
  form.show();
  Shot(form, game.parent_path() / "uninstall-top.png");
  form.Button18->click();
  if (form.CurrentPage() != form.UnInstallCheckTab) return Fail("no check page");
  form.Button25->click();
  if (!RunUntil(form, form.UnInstallCompleteTab)) return Fail("the removal did not complete");
  Shot(form, game.parent_path() / "uninstall-complete.png");
  form.Button23->click();
  for (const char* f : {"zelvarine", "UnInstall.exe", "GameData/data0.pack", "DLL"})
    if (fs::exists(game / f)) return Fail(std::string("left behind: ") + f);
  if (zel::TRegistry(zel::HKEY_LOCAL_MACHINE).KeyExists(zel::TForm1::UninstallKeyPath("brenmo_kalvia")))
    return Fail("the uninstall key is left");
  if (fs::exists(MenuFolder()) || fs::exists(DesktopEntry())) return Fail("the shortcuts are left");
  std::printf("uninstalled\n");
  return 0;
}

// The title the window manager reads from a shown window (UTF-8), once the window has one.
std::string ShownTitle(QWidget& w) {
  auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
  if (!x11) return "(not on X11)";
  xcb_connection_t* c = x11->connection();
  auto atom = [c](const char* name) {
    auto* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t a = r ? r->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    std::free(r);
    return a;
  };
  const xcb_atom_t name = atom("_NET_WM_NAME"), utf8 = atom("UTF8_STRING");
  w.show();
  std::string title;
  for (int i = 0; i < 200 && title.empty(); ++i) {
    QApplication::processEvents();
    auto* r = xcb_get_property_reply(
        c, xcb_get_property(c, 0, static_cast<xcb_window_t>(w.winId()), name, utf8, 0, 256), nullptr);
    if (r) title.assign(static_cast<const char*>(xcb_get_property_value(r)),
                        static_cast<size_t>(xcb_get_property_value_length(r)));
    std::free(r);
  }
  w.hide();
  return title;
}

// The installer, the uninstaller and the launcher as the window system shows them: each title
// as its texts give it, without the application's name appended.
int Titles(const fs::path& setup, const fs::path& game) {
  struct TWindow {
    const char* what;
    std::string title;
    std::string shown;
  };
  std::vector<TWindow> seen;
  {
    zel::TForm1 form(CopyHost(setup / "Installer.exe", game.parent_path() / "relaunch-titles"));
    seen.push_back({"installer", "ゼルヴァリン デモ セットアップ", ShownTitle(form)});
  }
  {
    zel::TForm1 form(CopyHost(game / "UnInstall.exe", game.parent_path() / "relaunch-titles"));
    seen.push_back({"uninstaller", "ゼルヴァリン デモ アンインストール", ShownTitle(form)});
  }
  {
    zel::launcher::TForm1 form(LauncherHost((game / "start").string()));
    seen.push_back({"launcher", "Kalvia中文补丁", ShownTitle(form)});
  }
  int failed = 0;
  for (const auto& w : seen) {
    std::printf("%s: \"%s\"\n", w.what, w.shown.c_str());
    if (w.shown != w.title) failed = Fail(std::string(w.what) + "'s title is not \"" + w.title + "\"");
  }
  return failed;
}

}  // namespace

int main(int argc, char** argv) {
  const bool onX = argc >= 2 && std::strcmp(argv[1], "titles") == 0;
  qputenv("QT_QPA_PLATFORM", onX ? "xcb" : "offscreen");
  QApplication app(argc, argv);
  if (argc < 3) return Fail("usage: zel_setup_e2e install|edition|removeoverlay|uninstall ...");
  AnswerYes();
  const std::string cmd = argv[1];
  if (cmd == "install" && argc >= 4) return Install(argv[2], argv[3]);
  if (cmd == "edition" && argc >= 4) return Edition(argv[2], argv[3]);
  if (cmd == "removeoverlay") return RemoveOverlay(argv[2]);
  if (cmd == "uninstall") return Uninstall(argv[2]);
  if (cmd == "titles" && argc >= 4) return Titles(argv[2], argv[3]);
  return Fail("unknown step " + cmd);
}
