/*
 * Runs one window that acts as installer, uninstaller or packaging tool, chosen at start from the
 * tail on its own program file. FormCreate loads the setup texts, and DetectMode picks the mode;
 * it may copy the program into a private temporary folder and start that copy with -remote.
 * ShowPage fills each wizard page from the texts, and a 20 ms timer steps TInstall, whose
 * callbacks update progress and run the finishing steps. On success FinishInstall writes registry
 * values, shortcuts and an uninstaller carrying its own pack and the install log. On failure the
 * log is rolled back and an earlier install's key and shortcut files are put back. CloseState (0
 * idle, 1 working, 2 cancelling or rolling back, 3 done) and Halting decide what closing the
 * window does.
 */
#include "installer/Form1.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDesktopServices>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QStyle>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "base/Stream.h"
#include "base/TextRoutines.h"
#include "installer/AdminiCheck.h"
#include "installer/DirectoryDialog.h"
#include "installer/ExeTail.h"
#include "installer/Shortcut.h"
#include "platform/DialogText.h"
#include "platform/DialogWidgets.h"
#include "platform/Dialogs.h"
#include "platform/Drives.h"
#include "platform/Registry.h"
#include "platform/TextCodec.h"

namespace fs = std::filesystem;

namespace zel {

namespace {

// A setup text as a widget shows it on this system: the line break of the texts (a line feed
// followed by a carriage return, or the other way round) as one line break, and the backslash
// of the folder names the texts hold as "/".
QString ShownText(const std::string& text) {
  // EditionText first turns the edition bytes into a QString. The two-character pairs are replaced
  // before the lone carriage return, so "\n\r" and "\r\n" each become one break rather than two.
  QString t = EditionText(text);
  t.replace(QString::fromLatin1("\n\r"), QString::fromLatin1("\n"));
  t.replace(QString::fromLatin1("\r\n"), QString::fromLatin1("\n"));
  t.replace(QChar('\r'), QChar('\n'));
  t.replace(QChar('\\'), QChar('/'));
  return t;
}


// kMessageDataName is written in the texts' "\" form. LoadDataFile turns it into a native path
// when it reads from the source folder rather than from a pack.
constexpr const char* kMessageDataName = "Data\\Share\\MessageData.dat";
constexpr const char* kUninstallDataName = "UnInstallData.dat";
constexpr const char* kUninstallerName = "UnInstall.exe";

// Uses milliseconds on the steady clock, so the slide timing in Timer1Timer does not jump when the
// wall clock is changed.
uint64_t TickCount() {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

// Lowers ASCII letters only; every byte outside A to Z, including multibyte text, passes through
// unchanged. It serves case-blind matching of switches, texts and log fields.
std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return s;
}

// Gives the parent folder of a path with a trailing "/". For example, "/opt/game/setup.exe" gives
// "/opt/game/", and a bare name with no parent gives "/".
std::string FolderOf(const std::string& path) {
  const fs::path p(path);
  std::string f = p.parent_path().string();
  if (f.empty() || f.back() != '/') f += '/';
  return f;
}

// A path from the setup texts (edition bytes, "\" separators) as a native UTF-8 path.
std::string NativePath(const std::string& editionText) {
  // ToUtf8 converts from the edition's encoding first. For example, "Games\Demo" becomes
  // "Games/Demo".
  std::string s = ToUtf8(editionText);
  std::replace(s.begin(), s.end(), '\\', '/');
  return s;
}

// Leaves out untouched when the read fails; DetectMode clears image_ itself beforehand.
bool ReadFileBytes(const std::string& path, std::vector<uint8_t>& out) {
  Bytes data;
  if (!ReadWholeFile(path, data)) return false;
  out = std::move(data);
  return true;
}

// Removes any old file first, so the program is written as a new file rather than into the old one
// truncated in place. It is then marked 0755 so it can be started. Returns false if the write or
// the chmod fails.
bool WriteProgramFile(const std::string& path, const uint8_t* data, size_t size) {
  std::error_code ec;
  fs::remove(path, ec);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  out.close();
  if (!out) return false;
  return ::chmod(path.c_str(), 0755) == 0;
}

// Flushes a finished file to the disk and gives it its name.
bool SyncAndRename(const std::string& temp, const std::string& path) {
  // O_NOFOLLOW refuses a symbolic link at the temporary name. The fsync comes before the rename so
  // the data reaches the disk before the file takes its final name.
  const int fd = ::open(temp.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  bool ok = ::fsync(fd) == 0;
  // close runs even after a failed fsync, so the descriptor is never left open, and ok keeps the
  // earlier failure.
  ok = ::close(fd) == 0 && ok;
  return ok && ::rename(temp.c_str(), path.c_str()) == 0;
}

// A file name that holds "\" would read as a path in the packs and the uninstall log.
bool HasBackslashName(const fs::path& relative) {
  // Checks each path component on its own, since "\" is an ordinary name character here. For
  // example, "a/b\c.txt" is refused.
  for (const fs::path& part : relative)
    if (part.string().find('\\') != std::string::npos) return true;
  return false;
}

// Buttons are 25 px high and 100 px wide unless a width is given; FitButtonCaptions may widen them
// later.
QPushButton* MakeButton(QWidget* page, const char* name, int left, int top, int width = 100) {
  auto* b = new QPushButton(page);
  b->setObjectName(name);
  b->setGeometry(left, top, width, 25);
  return b;
}

QLabel* MakeLabel(QWidget* page, const char* name, int left, int top, int width, int height) {
  auto* l = new QLabel(page);
  l->setObjectName(name);
  l->setGeometry(left, top, width, height);
  l->setWordWrap(true);
  l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  return l;
}

QCheckBox* MakeCheckBox(QWidget* page, const char* name, int left, int top, int width, int height,
                        const QString& text = {}) {
  auto* c = new QCheckBox(text, page);
  c->setObjectName(name);
  c->setGeometry(left, top, width, height);
  return c;
}

// Every progress bar sits at the same place on its page and counts 0 to 100, the range
// ShowProgress feeds it.
QProgressBar* MakeProgressBar(QWidget* page, const char* name) {
  auto* p = new QProgressBar(page);
  p->setObjectName(name);
  p->setGeometry(8, 222, 484, 20);
  p->setRange(0, 100);
  // The setup texts' percentage line above the bar says it already.
  p->setTextVisible(false);
  return p;
}

// The width a button needs for its caption, with the style's margins and frame.
// The width a button needs for its caption, with some room on either side of it.
int CaptionWidth(const QPushButton* b) {
  // kRoom adds 12 px beyond the text width, the style's button margin and two frame widths. For
  // example, 60 px of text, a 6 px margin and a 2 px frame give 60 + 6 + 4 + 12 = 82.
  constexpr int kRoom = 12;
  const QStyle* style = b->style();
  return QFontMetrics(b->font()).horizontalAdvance(b->text()) +
         style->pixelMetric(QStyle::PM_ButtonMargin, nullptr, b) +
         2 * style->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, b) + kRoom;
}

// Widens the buttons whose captions do not fit towards the left, so that each row keeps its
// right edge; the buttons to the left of a widened one move over by as much.
void FitButtonCaptions(QWidget* page) {
  std::vector<QPushButton*> buttons;
  for (QPushButton* b : page->findChildren<QPushButton*>()) buttons.push_back(b);
  // Sorts by parent, then by row (y), then right to left within a row, so the loop meets each
  // row's rightmost button first.
  std::sort(buttons.begin(), buttons.end(), [](const QPushButton* a, const QPushButton* b) {
    if (a->parentWidget() != b->parentWidget()) return a->parentWidget() < b->parentWidget();
    if (a->y() != b->y()) return a->y() < b->y();
    return a->x() > b->x();
  });
  const QWidget* parent = nullptr;
  int top = -1, push = 0;
  for (QPushButton* b : buttons) {
    // A new parent or a new row starts with no push.
    if (b->parentWidget() != parent || b->y() != top) push = 0;
    parent = b->parentWidget();
    top = b->y();
    const QRect g = b->geometry();
    const int width = std::max(g.width(), CaptionWidth(b));
    // Keeps the right edge, less the push passed on, fixed. For example, a 100 px button at x=395
    // whose caption needs 130 px gets left 365 and push 30. The next 100 px button at x=290 then
    // moves to 260, so the gap between them stays the same.
    const int left = g.x() + g.width() - push - width;
    b->setGeometry(left, g.y(), width, g.height());
    // push becomes this button's own growth plus the shift it inherited, so the offsets add up
    // along the row.
    push = std::max(g.x() - left, 0);
  }
}

// Moves a group's controls below its caption and frame, as far as the style puts them, and makes
// the group as much taller.
void FitGroupContents(QWidget* page) {
  // contentsRect().top() is where the style places a group's contents below its title, and
  // children placed higher are moved down by the difference.
  for (QGroupBox* g : page->findChildren<QGroupBox*>()) {
    const QList<QWidget*> children = g->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    if (children.isEmpty()) continue;
    int top = children.front()->y();
    for (const QWidget* w : children) top = std::min(top, w->y());
    // For example, a topmost child at y=18 with contents starting at y=24 gives shift 6: every
    // direct child moves down 6 px and the group grows 6 px. After that the top equals the
    // contents top, so later calls from ShowPage change nothing.
    const int shift = g->contentsRect().top() - top;
    if (shift <= 0) continue;
    for (QWidget* w : children) w->move(w->x(), w->y() + shift);
    g->resize(g->width(), g->height() + shift);
  }
}

}  // namespace

// Builds the host hooks from the running system: the running file is read from the /proc/self/exe
// link, and args skip argv[0]. If the link cannot be read, runningFile stays empty.
TInstallerHost SystemInstallerHost(int argc, char** argv) {
  TInstallerHost h;
  std::error_code ec;
  h.runningFile = fs::read_symlink("/proc/self/exe", ec).string();
  for (int i = 1; i < argc; ++i) h.args.emplace_back(argv[i]);
  // Asked in DetectMode only when the file has no known tail; a yes turns the run into the
  // packaging tool.
  h.askPackaging = [] {
    // The question's buttons in its own language, not the toolkit's English.
    QMessageBox box(QMessageBox::Question, ApplicationTitleText(),
                    QString::fromUtf8("リリースインストーラを生成しますか？"),
                    QMessageBox::Yes | QMessageBox::No);
    box.button(QMessageBox::Yes)->setText(QString::fromUtf8("はい"));
    box.button(QMessageBox::No)->setText(QString::fromUtf8("いいえ"));
    return box.exec() == QMessageBox::Yes;
  };
  // startDetached lets the started program outlive this one, which both the relaunch in DetectMode
  // and the game launch in Button14Click rely on. The result only says whether the program
  // started.
  h.startProcess = [](const std::string& program, const std::vector<std::string>& args,
                      const std::string& workingFolder) {
    QStringList list;
    for (const auto& a : args) list << QString::fromStdString(a);
    return QProcess::startDetached(QString::fromStdString(program), list,
                                   QString::fromStdString(workingFolder));
  };
  h.openFolder = [](const std::string& folder) {
    QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(folder)));
  };
  h.wait = [](int ms) { QThread::msleep(static_cast<unsigned long>(ms)); };
  return h;
}

// The pages are built before Timer1 exists, and FormCreate runs after it because FormCreate shows
// a page and ShowPage stops and restarts Timer1.
TForm1::TForm1(TInstallerHost host) : QWidget(nullptr), host_(std::move(host)) {
  setObjectName("Form1");
  BuildPages();
  Timer1 = new QTimer(this);
  Timer1->setInterval(20);
  // Each 20 ms tick both steps TInstall's work and advances the slide show.
  connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
  FormCreate();
}

// The timer stops first so no tick reaches objects being destroyed. Slides and Install go before
// OwnPack, which both read through LoadDataFile. A relaunched temporary copy then removes its own
// file.
TForm1::~TForm1() {
  Timer1->stop();
  Slides.reset();
  Install.reset();
  OwnPack.reset();
  if (TempCopy) DeleteSelfLater();
}

// ---------------------------------------------------------------- layout

void TForm1::BuildPages() {
  // The window is a fixed 500×300 with absolute geometry. Each page shares the 150 px picture area
  // at the top and the button row at y=268.
  setFixedSize(500, 300);
  QFont f(QString::fromUtf8("ＭＳ Ｐゴシック"));
  f.setPixelSize(12);
  setFont(f);
  PageControl1 = new QStackedWidget(this);
  PageControl1->setObjectName("PageControl1");
  PageControl1->setGeometry(0, 0, 500, 300);
  auto page = [this](QWidget*& p, const char* name) {
    p = new QWidget;
    p->setObjectName(name);
    PageControl1->addWidget(p);
  };
  // Each page's picture box is also kept in boxes_, and LoadPagePictures finds a page's own box
  // with findChild.
  auto box = [this](QWidget* p, const char* name) {
    auto* b = new TPaintBox(p);
    b->setObjectName(name);
    b->setGeometry(5, 5, 490, 150);
    boxes_.push_back(b);
    return b;
  };
  constexpr int kRow = 268;
  page(TopTab, "TopTab");
  box(TopTab, "PaintBox2");
  Button1 = MakeButton(TopTab, "Button1", 395, kRow);
  page(AdminiErrorTab, "AdminiErrorTab");
  box(AdminiErrorTab, "PaintBox5");
  Label2 = MakeLabel(AdminiErrorTab, "Label2", 8, 160, 484, 100);
  Button5 = MakeButton(AdminiErrorTab, "Button5", 395, kRow);
  page(DuplicationTab, "DuplicationTab");
  box(DuplicationTab, "PaintBox6");
  Label5 = MakeLabel(DuplicationTab, "Label5", 8, 160, 484, 100);
  Button8 = MakeButton(DuplicationTab, "Button8", 290, kRow);
  Button9 = MakeButton(DuplicationTab, "Button9", 395, kRow);
  page(TypeTab, "TypeTab");
  box(TypeTab, "PaintBox3");
  GroupBox2 = new QGroupBox(TypeTab);
  GroupBox2->setObjectName("GroupBox2");
  GroupBox2->setGeometry(5, 158, 490, 105);
  Label3 = MakeLabel(GroupBox2, "Label3", 8, 18, 474, 30);
  ComboBox1 = new QComboBox(GroupBox2);
  ComboBox1->setObjectName("ComboBox1");
  ComboBox1->setGeometry(8, 48, 200, 22);
  Label4 = MakeLabel(GroupBox2, "Label4", 8, 74, 474, 28);
  Button7 = MakeButton(TypeTab, "Button7", 290, kRow);
  Button6 = MakeButton(TypeTab, "Button6", 395, kRow);
  page(DirectoryTab, "DirectoryTab");
  box(DirectoryTab, "PaintBox4");
  GroupBox1 = new QGroupBox(DirectoryTab);
  GroupBox1->setObjectName("GroupBox1");
  GroupBox1->setGeometry(5, 158, 490, 105);
  Label1 = MakeLabel(GroupBox1, "Label1", 8, 18, 474, 28);
  Edit1 = new QLineEdit(GroupBox1);
  Edit1->setObjectName("Edit1");
  Edit1->setGeometry(8, 48, 300, 22);
  Button4 = MakeButton(GroupBox1, "Button4", 312, 47, 80);
  Button10 = MakeButton(GroupBox1, "Button10", 396, 47, 80);
  Label6 = MakeLabel(GroupBox1, "Label6", 8, 74, 474, 28);
  Button3 = MakeButton(DirectoryTab, "Button3", 290, kRow);
  Button2 = MakeButton(DirectoryTab, "Button2", 395, kRow);
  page(ShortcutTab, "ShortcutTab");
  box(ShortcutTab, "PaintBox8");
  Label11 = MakeLabel(ShortcutTab, "Label11", 8, 160, 484, 20);
  CheckBox1 = MakeCheckBox(ShortcutTab, "CheckBox1", 16, 182, 470, 18);
  CheckBox2 = MakeCheckBox(ShortcutTab, "CheckBox2", 16, 202, 470, 18);
  CheckBox4 = MakeCheckBox(ShortcutTab, "CheckBox4", 16, 222, 470, 18);
  CheckBox3 = MakeCheckBox(ShortcutTab, "CheckBox3", 16, 242, 470, 18);
  Button15 = MakeButton(ShortcutTab, "Button15", 290, kRow);
  Button16 = MakeButton(ShortcutTab, "Button16", 395, kRow);
  page(InstallTab, "InstallTab");
  box(InstallTab, "PaintBox1");
  Label8 = MakeLabel(InstallTab, "Label8", 8, 162, 484, 36);
  Label7 = MakeLabel(InstallTab, "Label7", 8, 200, 484, 18);
  ProgressBar1 = MakeProgressBar(InstallTab, "ProgressBar1");
  Button11 = MakeButton(InstallTab, "Button11", 290, kRow);
  Button12 = MakeButton(InstallTab, "Button12", 395, kRow);
  page(CompleteTab, "CompleteTab");
  box(CompleteTab, "PaintBox7");
  Label9 = MakeLabel(CompleteTab, "Label9", 8, 160, 484, 50);
  Label10 = MakeLabel(CompleteTab, "Label10", 8, 212, 484, 50);
  Button14 = MakeButton(CompleteTab, "Button14", 290, kRow);
  Button13 = MakeButton(CompleteTab, "Button13", 395, kRow);
  page(UnInstallTopTab, "UnInstallTopTab");
  box(UnInstallTopTab, "PaintBox9");
  Label12 = MakeLabel(UnInstallTopTab, "Label12", 8, 160, 484, 100);
  Button19 = MakeButton(UnInstallTopTab, "Button19", 290, kRow);
  Button18 = MakeButton(UnInstallTopTab, "Button18", 395, kRow);
  page(UnInstallAdminiErrorTab, "UnInstallAdminiErrorTab");
  box(UnInstallAdminiErrorTab, "PaintBox10");
  Label13 = MakeLabel(UnInstallAdminiErrorTab, "Label13", 8, 160, 484, 100);
  Button20 = MakeButton(UnInstallAdminiErrorTab, "Button20", 395, kRow);
  page(UnInstallCheckTab, "UnInstallCheckTab");
  box(UnInstallCheckTab, "PaintBox13");
  Label17 = MakeLabel(UnInstallCheckTab, "Label17", 8, 160, 484, 100);
  Button24 = MakeButton(UnInstallCheckTab, "Button24", 290, kRow);
  Button25 = MakeButton(UnInstallCheckTab, "Button25", 395, kRow);
  page(UnInstallTab, "UnInstallTab");
  box(UnInstallTab, "PaintBox11");
  Label14 = MakeLabel(UnInstallTab, "Label14", 8, 162, 484, 36);
  Label15 = MakeLabel(UnInstallTab, "Label15", 8, 200, 484, 18);
  ProgressBar2 = MakeProgressBar(UnInstallTab, "ProgressBar2");
  Button21 = MakeButton(UnInstallTab, "Button21", 290, kRow);
  Button22 = MakeButton(UnInstallTab, "Button22", 395, kRow);
  page(UnInstallCompleteTab, "UnInstallCompleteTab");
  box(UnInstallCompleteTab, "PaintBox12");
  Label16 = MakeLabel(UnInstallCompleteTab, "Label16", 8, 160, 484, 100);
  Button23 = MakeButton(UnInstallCompleteTab, "Button23", 395, kRow);
  page(PackageTab, "PackageTab");
  // The level group is disabled here and never enabled again, so the user cannot switch away from
  // RadioGroup1First, and BuildInstaller writes InstallerMarker.
  RadioGroup1 = new QGroupBox("PackageLevel", PackageTab);
  RadioGroup1->setObjectName("RadioGroup1");
  RadioGroup1->setGeometry(5, 5, 200, 70);
  RadioGroup1First = new QRadioButton("ResorceFiles", RadioGroup1);
  RadioGroup1First->setGeometry(8, 20, 180, 20);
  RadioGroup1First->setChecked(true);
  RadioGroup1Second = new QRadioButton("AllFiles", RadioGroup1);
  RadioGroup1Second->setGeometry(8, 42, 180, 20);
  RadioGroup1->setEnabled(false);
  CheckBox5 = MakeCheckBox(PackageTab, "CheckBox5", 215, 20, 120, 20, "Code");
  CheckBox5->setChecked(true);
  CheckBox7 = MakeCheckBox(PackageTab, "CheckBox7", 215, 45, 120, 20, "Compress");
  CheckBox7->setChecked(true);
  Memo1 = new QPlainTextEdit(PackageTab);
  Memo1->setObjectName("Memo1");
  Memo1->setReadOnly(true);
  Memo1->setGeometry(5, 80, 490, 180);
  Button17 = MakeButton(PackageTab, "Button17", 395, kRow);
  Button17->setText("Start");

  // These progress-page captions are fixed here because ShowPage sets no caption for InstallTab or
  // UnInstallTab. Next starts disabled on both pages, and so does Cancel on the uninstall page.
  Button11->setText(QString::fromUtf8("キャンセル"));
  Button12->setText(QString::fromUtf8("次へ"));
  Button21->setText(QString::fromUtf8("キャンセル"));
  Button22->setText(QString::fromUtf8("次へ"));
  Button12->setEnabled(false);
  Button21->setEnabled(false);
  Button22->setEnabled(false);

  // Button7 shares Button3's handler, since both go back, and Button5, Button8 and Button13 all go
  // through Button5Click to end the program.
  connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
  connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
  connect(Button3, &QPushButton::clicked, this, [this] { Button3Click(); });
  connect(Button7, &QPushButton::clicked, this, [this] { Button3Click(); });
  connect(Button4, &QPushButton::clicked, this, [this] { Button4Click(); });
  for (QPushButton* b : {Button5, Button8, Button13})
    connect(b, &QPushButton::clicked, this, [this] { Button5Click(); });
  connect(Button6, &QPushButton::clicked, this, [this] { Button6Click(); });
  connect(Button9, &QPushButton::clicked, this, [this] { Button9Click(); });
  connect(Button10, &QPushButton::clicked, this, [this] { Button10Click(); });
  connect(Button11, &QPushButton::clicked, this, [this] { Button11Click(); });
  connect(Button14, &QPushButton::clicked, this, [this] { Button14Click(); });
  connect(Button15, &QPushButton::clicked, this, [this] { Button15Click(); });
  connect(Button16, &QPushButton::clicked, this, [this] { Button16Click(); });
  connect(Button17, &QPushButton::clicked, this, [this] { Button17Click(); });
  connect(Button18, &QPushButton::clicked, this, [this] { Button18Click(); });
  // Halting makes closeEvent accept at once, so these exits ask no question.
  for (QPushButton* b : {Button19, Button20})
    connect(b, &QPushButton::clicked, this, [this] {
      Halting = true;
      close();
    });
  connect(Button23, &QPushButton::clicked, this, [this] { Button23Click(); });
  // Going back from the confirm page returns straight to the first uninstall page without a new
  // rights check.
  connect(Button24, &QPushButton::clicked, this, [this] { ShowPage(UnInstallTopTab); });
  connect(Button25, &QPushButton::clicked, this, [this] { Button25Click(); });
  // TypeTabShow and DirectoryTabShow block these signals while they fill the controls, then call
  // the handler once themselves.
  connect(ComboBox1, &QComboBox::currentIndexChanged, this, [this] { ComboBox1Change(); });
  connect(Edit1, &QLineEdit::textChanged, this, [this] { Edit1Change(); });
}

// ---------------------------------------------------------------- start-up

void TForm1::EndProgram() {
  // Halting lets closeEvent accept without asking, and ended_ keeps ShowPage from starting the
  // timer again.
  Halting = true;
  ended_ = true;
  if (Timer1) Timer1->stop();
  close();
}

void TForm1::FormCreate() {
  std::error_code ec;
  // Works from the program's own folder, so relative names such as BuildInstaller's Data folder
  // resolve there.
  fs::current_path(fs::path(host_.runningFile).parent_path(), ec);
  lastTick_ = TickCount();
  Busy = false;
  SetApplicationTitleText(QString::fromUtf8("インストーラー"));
  DetectMode();
  // The relaunching instance shows no page and starts no timer; Halting and ended_ let it close
  // without questions.
  if (Mode == ModeRelaunch) {
    Halting = true;
    ended_ = true;
    return;
  }
  // Every mode except packaging needs the setup texts, so a missing file ends the program there.
  auto data = LoadDataFile(kMessageDataName);
  if (!data && Mode != ModePackage) {
    ShowMessageDialog("%%%app", std::string("File Not Found. \"") + kMessageDataName + "\"", "OK", this);
    EndProgram();
    return;
  }
  if (data) MessageData.LoadFromStream(*data);
  if (Mode == ModeDisk || Mode == ModeInstall || Mode == ModeDirect) {
    SetApplicationTitleText(EditionText(Text("ApplicationName")));
    setWindowTitle(EditionText(Text("FormCaption")));
    // The default type index and install folder come from the texts before any page is shown; an
    // unreadable index becomes 0.
    InstallTypeIndex = static_cast<int32_t>(TextToInt(Text("InstallTypeDefListIndex"), 0));
    InstallFolder = NativePath(ExpandText(Text("DirectorySettingDefDir"), 1));
    // The key name both finds an earlier install and names the uninstall key, so the install
    // cannot go on without it.
    if (Text("KeyName").empty()) {
      ShowMessageDialog("%%%app", "Not Found Registry KeyName.", "OK", this);
      EndProgram();
      return;
    }
    ShortcutPrograms = IsTrueText(Text("ShortcutProgramsChecked"));
    ShortcutDesktop = IsTrueText(Text("ShortcutDeskTopChecked"));
    ShortcutStartup = IsTrueText(Text("ShortcutStartupChecked"));
    ShortcutAllUsers = IsTrueText(Text("ShortcutAllUsersChecked"));
    Install = std::make_unique<TInstall>();
    // These callbacks tie TInstall's progress, finished copy, finished rollback and disc requests
    // to this form's pages and dialogs.
    Install->OnProgress = [this] { InstallProgress(); };
    Install->OnCopyDone = [this] { FinishInstall(); };
    Install->OnRemovalDone = [this] { RollbackDone(); };
    Install->OnDiscRequest = [this](const std::string& t) { return AskForDisc(t); };
    Install->SetOwnKey(HKEY_LOCAL_MACHINE, UninstallKeyPath(ToUtf8(Text("KeyName"))));
  } else if (Mode == ModeUninstall) {
    SetApplicationTitleText(EditionText(Text("UnInstApplicationName")));
    setWindowTitle(EditionText(Text("UnInstFormCaption")));
    Install = std::make_unique<TInstall>();
    // Only this game's key may be removed; without a key name no registry line is replayed.
    if (!Text("KeyName").empty())
      Install->SetOwnKey(HKEY_LOCAL_MACHINE, UninstallKeyPath(ToUtf8(Text("KeyName"))));
    Install->OnProgress = [this] { UninstallProgress(); };
    Install->OnRemovalDone = [this] { UninstallDone(); };
  }
  // The slide manager reads pictures through LoadDataFile, so they come from the own pack when one
  // is open and from the source folder otherwise.
  Slides = std::make_unique<TBmpmanager>([this](const std::string& n) { return LoadDataFile(n); });
  if (Mode == ModeUninstall) ShowPage(UnInstallTopTab);
  else if (Mode == ModePackage) ShowPage(PackageTab);
  else ShowPage(TopTab);
  Timer1->start();
}

void TForm1::DetectMode() {
  // Reads the whole running program into image_. ImageSize starts as the full size and drops to
  // the pack start once an appended pack opens, so the uninstaller written later from image_
  // leaves that pack and tail out.
  Mode = ModeDisk;
  image_.clear();
  ReadFileBytes(host_.runningFile, image_);
  ImageSize = image_.size();
  SourceProgram = host_.runningFile;
  SourceFolder = FolderOf(SourceProgram);
  TempCopy = false;
  const auto tail = ReadExeTail(image_);
  // -remote followed by the original program's path marks the relaunched temporary copy. The
  // switch is lowered first, so "-REMOTE" matches too.
  const bool remote = host_.args.size() >= 2 && Lower(host_.args[0]) == "-remote";
  // The pack spans [packStart, size - 12). An invalid range or an unreadable pack leaves OwnPack
  // empty, and LoadDataFile then reads loose files instead.
  auto openOwnPack = [this, &tail] {
    // The pack range is checked against the file before the pack is opened.
    if (!TailRangeValid(*tail, image_.size())) return;
    OwnPack = std::make_unique<TFilePack>(host_.runningFile, false, false, tail->packStart,
                                          image_.size() - kExeTailSize);
    if (OwnPack->Error()) OwnPack.reset();
    else ImageSize = tail->packStart;
  };
  // An installer started directly only relaunches. The copy, started with -remote, installs with
  // SourceFolder beside the original program and reads its texts from its own pack.
  if (tail && tail->marker == InstallerMarker) {
    Mode = ModeRelaunch;
    if (remote) {
      Mode = ModeInstall;
      TempCopy = true;
      SourceProgram = Unquote(host_.args[1]);
      SourceFolder = FolderOf(SourceProgram);
      openOwnPack();
    }
  } else if (tail && tail->marker == DirectInstallerMarker) {
    Mode = ModeDirect;
  } else if (tail && tail->marker == UninstallerMarker) {
    Mode = ModeRelaunch;
    if (remote) {
      Mode = ModeUninstall;
      TempCopy = true;
      openOwnPack();
      InstallFolder = FolderOf(Unquote(host_.args[1]));
    }
  } else {
    Mode = ModeDisk;
    if (host_.askPackaging && host_.askPackaging()) Mode = ModePackage;
  }
  if (Mode != ModeRelaunch) return;
  // The copy goes into a private folder of its own (0700, made exclusively), never a shared name.
  std::string folder = host_.tempFolder;
  if (folder.empty()) {
    std::string tmpl = (fs::temp_directory_path() / "pakset-XXXXXX").string();
    if (::mkdtemp(tmpl.data())) folder = tmpl;
  }
  // The name holds the low 16 bits of the process id in hex. For example, pid 70000 (0x11170)
  // gives "ist1170.exe".
  char name[32];
  std::snprintf(name, sizeof name, "ist%04X.exe", static_cast<unsigned>(::getpid() & 0xFFFF));
  RelaunchCopy = folder.empty() ? std::string() : (fs::path(folder) / name).string();
  // An empty folder means no host folder was given and mkdtemp failed.
  if (RelaunchCopy.empty() || !WriteProgramFile(RelaunchCopy, image_.data(), image_.size())) {
    ShowMessageDialog("%%%app", "Cannot write the temporary copy of the installer.", "OK", this);
    return;
  }
  Wait(1000);
  // The copy gets the original program's path, from which it finds the source files or, for an
  // uninstaller, the install folder.
  if (!host_.startProcess ||
      !host_.startProcess(RelaunchCopy, {"-remote", host_.runningFile}, folder))
    ShowMessageDialog("%%%app", "Cannot start the temporary copy of the installer.", "OK", this);
}

std::unique_ptr<TMemoryStream> TForm1::LoadDataFile(const std::string& name) {
  // With an own pack open, names are looked up inside it as written in the "\" form; otherwise
  // they become paths under SourceFolder. The result is null when the data is missing.
  if (OwnPack) return OwnPack->ReadEntryByName(name);
  std::string rel = name;
  std::replace(rel.begin(), rel.end(), '\\', '/');
  auto s = std::make_unique<TMemoryStream>();
  if (!s->LoadFromFile(SourceFolder + rel)) return nullptr;
  // The stream is rewound so callers read from the start.
  s->Seek(0);
  return s;
}

void TForm1::DeleteSelfLater() {
  // A running program's file can be unlinked at once; the private folder goes with it.
  const fs::path self(host_.runningFile);
  std::error_code ec;
  fs::remove(self, ec);
  // Only a folder named like DetectMode's mkdtemp template is removed, and fs::remove takes a
  // folder only once it is empty.
  if (self.parent_path().filename().string().rfind("pakset-", 0) == 0)
    fs::remove(self.parent_path(), ec);
}

void TForm1::Timer1Timer() {
  // Guards against re-entry, because a modal dialog opened during a step spins the event loop and
  // would otherwise deliver nested ticks.
  if (timerBusy_) return;
  timerBusy_ = true;
  if (Install) {
    Install->GuardedStep();
    // A failed copy while installing (CloseState 1) is reported once, since CopyFailed moves
    // CloseState on to 2.
    if (Install->State() == TInstall::Failed && CloseState == 1 && Mode != ModeUninstall) CopyFailed();
  }
  // Slides advance only while the window is active, and each step is capped at 200 ms, so a long
  // inactive gap or a pause does not skip ahead.
  if (isActiveWindow()) {
    const uint64_t now = TickCount();
    if (Slides) {
      Slides->AdvanceSlides(static_cast<int32_t>(std::min<uint64_t>(200, now - lastTick_)));
      Slides->PaintSlide();
    }
    lastTick_ = now;
  }
  timerBusy_ = false;
}

void TForm1::closeEvent(QCloseEvent* e) {
  auto refuse = [e] { e->ignore(); };
  // Halting always closes the window and Busy, set by the packaging tool, always refuses;
  // otherwise CloseState decides.
  if (Halting) return e->accept();
  if (Busy) return refuse();
  if (Mode == ModeDisk || Mode == ModeInstall || Mode == ModeDirect) {
    switch (CloseState) {
      case 0:
        if (!Ask("ExitDialog")) return refuse();
        break;
      case 1:
        if (Install && Install->State() == TInstall::Failed) break;  // the user may leave
        // Button11Click only asks whether to cancel, and the window stays open either way while
        // the copy or its rollback runs.
        Button11Click();
        return refuse();
      case 2:
        Message("ErrorNowCancel");
        return refuse();
      case 3:
        if (!Ask("CompleteExitDialog")) return refuse();
        break;
    }
  } else if (Mode == ModeUninstall) {
    switch (CloseState) {
      case 0:
        if (!Ask("UnInstExitDialog")) return refuse();
        break;
      case 1:
        Message("ErrorNowUnInstall");
        return refuse();
      case 3:
        if (!Ask("CompleteExitDialog")) return refuse();
        break;
    }
  }
  e->accept();
}

// ---------------------------------------------------------------- texts

TExpandContext TForm1::ExpandContext() const {
  // Gathers the values ExpandText substitutes: the chosen type's need size (0 for a type beyond
  // the size list), the free space once GetFreeSpace has measured it, the captions and the install
  // drive. Each is converted back to edition bytes.
  TExpandContext c;
  // A negative index counts as type 0.
  const size_t t = static_cast<size_t>(std::max(0, InstallTypeIndex));
  c.needSize = t < NeedSizes.size() ? NeedSizes[t] : 0;
  c.freeSpace = haveFree_ ? freeBytes_ : 0;
  c.applicationTitle = EditionBytes(ApplicationTitleText());
  c.formCaption = EditionBytes(windowTitle());
  c.destDirectory = Text("DestDirectory");
  c.installDrive = EditionBytes(QString::fromStdString(DriveOf(InstallFolder)));
  c.specialFolder = [](int32_t n) {
    return EditionBytes(QString::fromStdString(InstallerSpecialFolder(n)));
  };
  return c;
}

std::string TForm1::ExpandText(const std::string& text, int level) const {
  return zel::ExpandText(text, level, ExpandContext());
}

bool TForm1::Ask(const std::string& stem, const char* yes, const char* no) {
  // Builds three text names from one stem. For example, Ask("DiskSpaceDialog", "YES", "NO") reads
  // DiskSpaceDialogText, DiskSpaceDialogYES and DiskSpaceDialogNO. The result is true only for the
  // first button (result 1).
  return AskYesNo("%%%app", Text(stem + "Text"), Text(stem + yes), Text(stem + no), this) == 1;
}

void TForm1::Message(const std::string& key, const std::string& button) {
  ShowMessageDialog("%%%app", Text(key), Text(button), this);
}

std::string TForm1::TargetRoot() const {
  // Joins InstallFolder and the texts' DestDirectory, adding "/" where it is missing. For example,
  // "/opt/games" and "Demo" give "/opt/games/Demo/".
  std::string root = InstallFolder;
  if (!root.empty() && root.back() != '/') root += '/';
  root += NativePath(Text("DestDirectory"));
  if (!root.empty() && root.back() != '/') root += '/';
  return root;
}

std::string TForm1::DirText(const std::string& text) const {
  std::string root = TargetRoot();
  // Drops the trailing "/" so that "%%%dir/game" becomes "/opt/games/Demo/game"; a root of just
  // "/" keeps its slash.
  if (root.size() > 1) root.pop_back();
  return ReplaceTextNoCase(ToUtf8(text), "%%%dir", root);
}

std::string TForm1::UninstallKeyPath(const std::string& keyName) {
  // The key is built in the registry's "\" form, and WriteRegistry walks these separators to log
  // the keys above it.
  return "\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + keyName;
}

// ---------------------------------------------------------------- pages

QWidget* TForm1::CurrentPage() const { return PageControl1->currentWidget(); }

void TForm1::LoadPagePictures(TPaintBox* box, const std::string& key, const std::string& folder) {
  if (!Slides) return;
  Slides->LoadSlides(Text(key), folder);
  Slides->SetPaintBox(box);
  // A missing "…Time" text gives 5000 ms. ShowProgress picks slides by percentage only when the
  // period is 0.
  Slides->SetPeriod(static_cast<int32_t>(TextToInt(Text(key + "Time"), 5000)));
  Slides->PaintSlide();
}

void TForm1::ShowPage(QWidget* page) {
  // A page that is not in the stack is ignored.
  if (!page || PageControl1->indexOf(page) < 0) return;
  PageControl1->setCurrentWidget(page);
  // The timer is held while texts and slides change, so no tick steps the install in between. It
  // restarts only if it was running or the page is InstallTab, and never after EndProgram.
  const bool timerWasOn = Timer1->isActive();
  Timer1->stop();
  auto set = [this](QPushButton* b, const char* key) { b->setText(EditionText(Text(key))); };
  auto label = [this](QLabel* l, const char* key, int level) {
    l->setText(ShownText(level < 0 ? Text(key) : ExpandText(Text(key), level)));
  };
  auto pics = [this, page](const char* key, bool uninstall) {
    LoadPagePictures(page->findChild<TPaintBox*>(), key,
                     uninstall ? "Data\\UnInstall\\" : "Data\\Install\\");
  };
  if (page == TopTab) {
    pics("TopImage", false);
    set(Button1, "NextButton");
  } else if (page == AdminiErrorTab) {
    pics("TryAdminiImage", false);
    label(Label2, "TryAdminiText", 0);
    set(Button5, "ExitButton");
  } else if (page == DuplicationTab) {
    pics("DuplicationImage", false);
    label(Label5, "DuplicationText", 1);
    set(Button8, "ExitButton");
    set(Button9, "NextButton");
  } else if (page == TypeTab) {
    pics("InstallTypeImage", false);
    set(Button7, "PreviousButton");
    set(Button6, "NextButton");
    TypeTabShow();
  } else if (page == DirectoryTab) {
    pics("DirectorySettingImage", false);
    set(Button3, "PreviousButton");
    set(Button2, "NextButton");
    set(Button4, "ChangeButton");
    set(Button10, "ResetButton");
    DirectoryTabShow();
  } else if (page == ShortcutTab) {
    pics("ShortcutImage", false);
    set(Button15, "PreviousButton");
    set(Button16, "InstallButton");
    ShortcutTabShow();
  } else if (page == InstallTab) {
    pics("InstallImage", false);
    InstallTabShow();
  } else if (page == CompleteTab) {
    pics("CompleteImage", false);
    set(Button13, "ExitButton");
    set(Button14, "CompleteLunchButton");
    CompleteTabShow();
  } else if (page == UnInstallTopTab) {
    pics("UnInstTopImage", true);
    label(Label12, "UnInstTopText", 0);
    set(Button18, "NextButton");
    set(Button19, "ExitButton");
  } else if (page == UnInstallAdminiErrorTab) {
    pics("UnInstTryAdminiImage", true);
    label(Label13, "UnInstTryAdminiText", 0);
    set(Button20, "ExitButton");
  } else if (page == UnInstallCheckTab) {
    pics("UnInstCheckImage", true);
    label(Label17, "UnInstCheckText", 0);
    set(Button24, "PreviousButton");
    set(Button25, "UnInstallButton");
  } else if (page == UnInstallTab) {
    pics("UnInstallImage", true);
    UnInstallTabShow();
  } else if (page == UnInstallCompleteTab) {
    pics("UnInstCompleteImage", true);
    label(Label16, "UnInstCompleteText", 0);
    set(Button23, "ExitButton");
  } else if (page == PackageTab) {
    Halting = true;  // closing the packaging tool asks nothing
  }
  // Captions are set before fitting, so widths are measured on the final text.
  FitButtonCaptions(page);
  FitGroupContents(page);
  if ((timerWasOn || page == InstallTab) && !ended_) Timer1->start();
}

void TForm1::NextPage() {
  QWidget* p = CurrentPage();
  // The order is Top, then Type (skipped when InstallTypeEnable is "false" in any case), then
  // Directory, Shortcut and Install; other pages do not move forward from here.
  const bool typePage = Lower(Text("InstallTypeEnable")) != "false";
  if (p == TopTab) {
    if (typePage) ShowPage(TypeTab);
    else ShowPage(DirectoryTab);
  } else if (p == TypeTab) {
    ShowPage(DirectoryTab);
  } else if (p == DirectoryTab) {
    ShowPage(ShortcutTab);
  } else if (p == ShortcutTab) {
    ShowPage(InstallTab);
  }
}

void TForm1::PrevPage() {
  QWidget* p = CurrentPage();
  const bool typePage = Lower(Text("InstallTypeEnable")) != "false";
  if (p == TypeTab) ShowPage(TopTab);
  else if (p == DirectoryTab) ShowPage(typePage ? TypeTab : TopTab);
  else if (p == ShortcutTab) ShowPage(DirectoryTab);
}

void TForm1::Button1Click() {
  // EnsureSourcePresent may end the program by setting Halting, so each handler stops there if it
  // did. In CheckInstallRights, 1 means no rights and 2 an existing install.
  EnsureSourcePresent();
  if (Halting) return;
  switch (CheckInstallRights()) {
    case 1: ShowPage(AdminiErrorTab); break;
    case 2: ShowPage(DuplicationTab); break;
    default: NextPage(); break;
  }
}

void TForm1::Button9Click() {
  EnsureSourcePresent();
  if (Halting) return;
  // From the duplicate-install warning the user goes on as if from the first page, so the
  // type-page setting still applies.
  ShowPage(TopTab);
  NextPage();
}

void TForm1::Button5Click() {
  EnsureSourcePresent();
  // This is the exit on the rights, duplicate and complete pages; Halting skips the closing
  // question.
  Halting = true;
  close();
}

void TForm1::Button3Click() {
  EnsureSourcePresent();
  if (Halting) return;
  PrevPage();
}

void TForm1::TypeTabShow() {
  // Rebuilds the list, sizes and hints from the texts each time the page shows. For example,
  // InstallTypeList "Full,Minimal" with InstallTypeSize "800000000,-5" gives sizes 800000000 and
  // 0, since negative sizes are clamped.
  GroupBox2->setTitle(EditionText(Text("InstallType")));
  Label3->setText(ShownText(Text("InstallTypeText")));
  ComboBox1->blockSignals(true);
  ComboBox1->clear();
  for (const std::string& name : SplitCommas(Text("InstallTypeList")))
    ComboBox1->addItem(EditionText(ExpandText(name, 0)));
  NeedSizes.clear();
  for (const std::string& s : SplitCommas(Text("InstallTypeSize")))
    NeedSizes.push_back(static_cast<uint64_t>(std::max<int64_t>(0, TextToInt(s, 0))));
  Hints = SplitCommas(Text("InstallTypeHint"));
  // An index past the list leaves no selection, which ComboBox1Change then turns into the first
  // item.
  ComboBox1->setCurrentIndex(InstallTypeIndex < ComboBox1->count() ? InstallTypeIndex : -1);
  ComboBox1->blockSignals(false);
  ComboBox1Change();
}

void TForm1::ComboBox1Change() {
  // With no selection but items present, the first item is chosen without a second change signal;
  // with an empty list InstallTypeIndex falls to 0.
  if (ComboBox1->currentIndex() < 0 && ComboBox1->count() > 0) {
    ComboBox1->blockSignals(true);
    ComboBox1->setCurrentIndex(0);
    ComboBox1->blockSignals(false);
  }
  InstallTypeIndex = std::max(0, ComboBox1->currentIndex());
  const size_t i = static_cast<size_t>(InstallTypeIndex);
  // A type with no hint entry shows an empty hint.
  Label4->setText(ShownText(ExpandText(i < Hints.size() ? Hints[i] : std::string(), 2)));
}

void TForm1::Button6Click() {
  const int sel = ComboBox1->currentIndex();
  // A selection outside the list falls back to type 0.
  InstallTypeIndex = (sel < 0 || sel >= ComboBox1->count()) ? 0 : sel;
  EnsureSourcePresent();
  if (Halting) return;
  NextPage();
}

void TForm1::DirectoryTabShow() {
  // When the type page was skipped, the sizes are still read here, so the space check and
  // ExpandText see the need of the default type.
  if (NeedSizes.empty())
    for (const std::string& s : SplitCommas(Text("InstallTypeSize")))
      NeedSizes.push_back(static_cast<uint64_t>(std::max<int64_t>(0, TextToInt(s, 0))));
  GroupBox1->setTitle(EditionText(ExpandText(Text("DirectorySetting"), 0)));
  Label1->setText(ShownText(ExpandText(Text("DirectorySettingText"), 0)));
  if (InstallFolder.empty()) InstallFolder = NativePath(ExpandText(Text("DirectorySettingDefDir"), 1));
  // Blocked signals keep setText from running Edit1Change; it runs once below to refresh the
  // free-space line.
  Edit1->blockSignals(true);
  Edit1->setText(QString::fromStdString(InstallFolder));
  Edit1->blockSignals(false);
  Edit1Change();
}

void TForm1::Edit1Change() {
  // Every edit updates InstallFolder and the free-space text, and GetFreeSpace measures again only
  // when the drive changes.
  InstallFolder = Edit1->text().toStdString();
  GetFreeSpace();
  Label6->setText(ShownText(ExpandText(Text("DirectorySettingSpaceText"), 3)));
}

void TForm1::Button4Click() {
  // The dialog shares MessageData for its texts. InstallFolder changes only through Edit1's change
  // signal once a folder is confirmed.
  TDirectoryDialog dialog(this, MessageData);
  dialog.SetInitialPath(Edit1->text().toStdString());
  dialog.exec();
  if (dialog.Confirmed()) Edit1->setText(QString::fromStdString(dialog.ChosenFolder()));
}

void TForm1::Button10Click() {
  // After confirmation the default folder is expanded again and put in the field, which updates
  // InstallFolder through Edit1Change.
  if (AskYesNo("%%%app", Text("initDialogText"), Text("initDialogYes"), Text("initDialogNo"), this) == 1)
    Edit1->setText(QString::fromStdString(NativePath(ExpandText(Text("DirectorySettingDefDir"), 1))));
}

bool TForm1::IsValidInstallPath(const std::string& folder) {
  // Accepts only an absolute path on a fixed disk that contains neither of the two document-folder
  // names, no reserved character, no "//" and no "." or ".." step, and where the user can write.
  // For example, "/opt//game" is refused for its "//".
  if (folder.size() < 2 || folder[0] != '/') return false;
  if (!IsFixedDisk(folder)) return false;
  if (folder.find("Documents and Settings") != std::string::npos ||
      folder.find("My Documents") != std::string::npos)
    return false;
  static const std::string forbidden = ":*<>|\"\\";
  // Starting at index 1 means the leading "/" is never compared with a character before it; a
  // single trailing "/" is allowed.
  for (size_t i = 1; i < folder.size(); ++i) {
    if (forbidden.find(folder[i]) != std::string::npos) return false;
    if (folder[i] == '/' && folder[i - 1] == '/') return false;
  }
  // Dots belong in names ("jane.doe"); only the "." and ".." steps are refused.
  for (const fs::path& part : fs::path(folder))
    if (part == "." || part == "..") return false;
  // The user must be able to write there: the nearest existing folder is asked.
  fs::path p(folder);
  // Climbs to the nearest existing folder. For example, for "/opt/games/new/" when only
  // "/opt/games" exists, write access to "/opt/games" decides.
  std::error_code ec;
  while (!p.empty() && !fs::exists(p, ec) && p != p.parent_path()) p = p.parent_path();
  return ::access(p.c_str(), W_OK) == 0;
}

uint64_t TForm1::GetFreeSpace() {
  // Free space is cached per drive, so typing "/opt/a" and then "/opt/ab" on the same drive
  // measures once. An empty drive gives 0 and leaves the cache as it was.
  const std::string drive = DriveOf(InstallFolder);
  if (drive.empty()) return 0;
  if (!haveFree_ || drive != freeDrive_) {
    freeDrive_ = drive;
    freeBytes_ = FreeBytesOf(InstallFolder);
    haveFree_ = true;
  }
  return freeBytes_;
}

void TForm1::Button2Click() {
  EnsureSourcePresent();
  if (Halting) return;
  std::string folder = Edit1->text().trimmed().toStdString();
  // A trailing "/" is added so InstallFolder and TargetRoot build paths the same way.
  if (!folder.empty() && folder.back() != '/') folder += '/';
  InstallFolder = folder;
  if (!IsValidInstallPath(folder)) {
    Message("ErrorDirector");
    return;
  }
  const uint64_t free = GetFreeSpace();
  const uint64_t need = NeedSize();
  // Requires a hard minimum of 0x500000 bytes (5 MiB) above the need, and asks when less than
  // 0x1F400000 bytes (500 MiB) above it are free. For example, a need of 800000000 with 1000000000
  // free passes the first check but asks, since 1324288000 would be wanted.
  if (free < need + 0x500000) {
    Message("ErrorDiskSpace");
    return;
  }
  if (free < need + 0x1F400000 && !Ask("DiskSpaceDialog", "YES", "NO")) return;
  std::error_code ec;
  // A folder that does not exist yet needs the user's consent.
  if (!fs::exists(folder, ec) && !Ask("MakeDirectoryDialog", "YES", "NO")) return;
  // An existing target under a non-empty DestDirectory asks before installing over it. With an
  // empty DestDirectory the target is the chosen folder itself, and no question is asked.
  if (fs::exists(TargetRoot(), ec) && !NativePath(Text("DestDirectory")).empty()) {
    if (Ask("ExistsDirectory", "YES", "NO")) NextPage();
    return;
  }
  NextPage();
}

void TForm1::ShortcutTabShow() {
  Label11->setText(ShownText(Text("ShortcutText")));
  CheckBox1->setText(EditionText(Text("ShortcutProgramsText")));
  CheckBox2->setText(EditionText(Text("ShortcutDesktopText")));
  CheckBox4->setText(EditionText(Text("ShortcutStartupText")));
  CheckBox3->setText(EditionText(Text("ShortcutAllUsersText")));
  if (IsTrueText(Text("ShortcutProgramsChecked")))
    CheckBox1->setVisible(IsTrueText(Text("ShortcutProgramsEnable")));
  CheckBox2->setVisible(IsTrueText(Text("ShortcutDesktopEnable")));
  CheckBox4->setVisible(IsTrueText(Text("ShortcutStartupEnable")));
  CheckBox3->setVisible(IsTrueText(Text("ShortcutAllUsersEnable")));
  // The boxes show the Shortcut* flags, which start from the texts in FormCreate and then follow
  // the user's last choice.
  CheckBox1->setChecked(ShortcutPrograms);
  CheckBox2->setChecked(ShortcutDesktop);
  CheckBox4->setChecked(ShortcutStartup);
  CheckBox3->setChecked(ShortcutAllUsers);
}

void TForm1::Button15Click() {
  // The choices are kept even when going back, so returning shows them again; the page changes
  // only while the source is still present.
  ShortcutPrograms = CheckBox1->isChecked();
  ShortcutDesktop = CheckBox2->isChecked();
  ShortcutStartup = CheckBox4->isChecked();
  ShortcutAllUsers = CheckBox3->isChecked();
  if (IsSourcePresent()) PrevPage();
  else Message("CDError");
}

void TForm1::Button16Click() {
  ShortcutPrograms = CheckBox1->isChecked();
  ShortcutDesktop = CheckBox2->isChecked();
  ShortcutStartup = CheckBox4->isChecked();
  ShortcutAllUsers = CheckBox3->isChecked();
  if (IsSourcePresent()) NextPage();
  else Message("CDError");
}

void TForm1::InstallTabShow() {
  // Timer1 stays stopped while the copy is set up. It restarts only after CloseState is 1, so the
  // first step already sees the working state.
  Timer1->stop();
  ProgressBar1->setValue(0);
  Label8->setText("Install Start");
  Label7->setText("0%");
  std::vector<std::string> lines = GetPackageList(MessageData, InstallTypeIndex);
  // The chosen type's package lines come from the texts; with none, the program ends before
  // anything is copied.
  if (lines.empty()) {
    Message("ErrorFileList");
    EndProgram();
    return;
  }
  for (std::string& l : lines) l = ToUtf8(l);
  // Files come from SrcDirectory beside the source program and go under DestDirectory in
  // InstallFolder.
  Install->StartInstall(SourceFolder + NativePath(Text("SrcDirectory")), InstallFolder, lines,
                        ToUtf8(Text("DestDirectory")));
  CloseState = 1;
  Button11->setEnabled(true);
  Button12->setEnabled(false);
  Wait(250);
  Timer1->start();
}

// The bytes the chosen install type needs; 0 when the type has no size.
uint64_t TForm1::NeedSize() const {
  const size_t t = static_cast<size_t>(InstallTypeIndex);
  return t < NeedSizes.size() ? NeedSizes[t] : 0;
}

// The file being copied or undone, and how far the work has come, on a progress page.
void TForm1::ShowProgress(QLabel* fileLabel, const char* fileKey, QLabel* percentLabel,
                          const char* percentKey, QProgressBar* bar, int64_t percent) {
  // A file's name as this system writes paths; a registry value as the texts write it.
  std::string shown = Install->DisplayText();
  if (!Install->DisplayIsRegistry()) std::replace(shown.begin(), shown.end(), '\\', '/');
  fileLabel->setText(QString::fromStdString(
      ReplaceTextNoCase(ToUtf8(Text(fileKey)), "%%%filename", shown)));
  percentLabel->setText(
      EditionText(ReplaceTextNoCase(Text(percentKey), "%%%Parsent", std::to_string(percent))));
  bar->setValue(static_cast<int>(percent));
  // With a slide period of 0, the picture follows the percentage. For example, 4 slides at 50%
  // give index 50*4/101 = 1, and dividing by 101 keeps 100% on index 3 rather than 4.
  if (Slides && Slides->Period() == 0)
    Slides->ShowIndex(static_cast<int32_t>(percent * Slides->Count() / 101), false);
}

void TForm1::InstallProgress() {
  int64_t percent = 0;
  const bool copying = Install->State() == TInstall::Copying;
  if (copying) {
    // A need size of 0 shows the copy as complete rather than dividing by it.
    const uint64_t need = NeedSize();
    // While copying, the percentage is copied bytes over the need size. For example, 300 of 800 MB
    // gives 37, shown as 38 after the +1.
    percent = need ? static_cast<int64_t>(Install->CopiedBytes() * 100 / need) : 100;
  } else {
    const int64_t lines = std::max<int64_t>(1, static_cast<int64_t>(Install->Log().size()));
    // While rolling back, the undone share of the log is scaled by CancelPercent, the last
    // percentage shown. For example, a last value of 40 with 50 of 200 lines undone gives
    // 25*40/100 = 10, shown as 11.
    percent = (Install->UndoIndex() * 100 / lines) * CancelPercent / 100;
  }
  // The +1 moves the bar from the first call, and the clamp holds the result within 0 to 100.
  percent = std::clamp<int64_t>(percent + 1, 0, 100);
  CancelPercent = static_cast<int32_t>(percent);
  ShowProgress(Label8, copying ? "InstallParam" : "InstallCancelParam", Label7, "InstallParsent",
               ProgressBar1, percent);
}

void TForm1::CopyFailed() {
  // The copy cannot go on: say which file, and roll back what was copied so far.
  Timer1->stop();
  ShowMessageDialog("%%%app",
                    std::string(Install->FailedReading() ? "Cannot read \"" : "Cannot write \"") +
                        EditionBytesLossy(Install->FailedName()) + "\".",
                    Text("ErrorOK"), this);
  // CopyFailed runs only while CloseState is 1; moving to 2 makes closing refuse until the
  // rollback ends, and Cancel is disabled.
  Install->CancelInstall();
  CloseState = 2;
  Button11->setEnabled(false);
  Timer1->start();
}

void TForm1::Button11Click() {
  // Only a running copy can be cancelled; during rollback or after a failure this does nothing.
  if (!Install || Install->State() != TInstall::Copying) return;
  Timer1->stop();
  if (Ask("CancelDialog")) {
    const uint64_t need = NeedSize();
    // The rollback display starts from the percentage copied, capped at 100; with a need of 0 it
    // starts at 100.
    CancelPercent = need ? static_cast<int32_t>(std::min<uint64_t>(100, Install->CopiedBytes() * 100 / need)) : 100;
    Install->CancelInstall();
    CloseState = 2;
    Button11->setEnabled(false);
    Button12->setEnabled(false);
  }
  // The timer restarts whether or not the user cancelled, so the copy goes on after a No.
  Timer1->start();
}

void TForm1::RollbackDone() {
  // The earlier install's key and shortcut files are put back before the user returns to the
  // shortcut page, from which Install starts another attempt. CloseState 0 then lets the window
  // close after asking.
  RestoreEarlierRegistration();
  Wait(1000);
  EnsureSourcePresent();
  if (Halting) return;
  ShowPage(ShortcutTab);
  CloseState = 0;
}

void TForm1::CompleteTabShow() {
  Label9->setText(ShownText(Text("CompleteText")));
  Label10->setText(ShownText(Text("CompleteLunchText")));
  // The launch button appears only when the texts name a program to start.
  Button14->setVisible(!Text("CompleteLunch").empty());
}

void TForm1::Button14Click() {
  EnsureSourcePresent();
  // CompleteLunch is expanded against the install root. If that file does not exist, nothing
  // starts and the window stays open.
  const std::string program = DirText(Text("CompleteLunch"));
  std::error_code ec;
  if (!fs::is_regular_file(program, ec)) return;
  if (host_.startProcess) host_.startProcess(program, {}, FolderOf(program));
  Wait(1000);
  Halting = true;
  close();
}

void TForm1::Button18Click() {
  // Here 0 means no key was found, so the user must confirm uninstalling without a registry entry,
  // while 2 (the key exists) goes straight on.
  switch (CheckInstallRights()) {
    case 1: ShowPage(UnInstallAdminiErrorTab); break;
    case 0:
      if (AskYesNo("%%%app", Text("NoRegistryDialogText"), Text("NoRegistryDialogYes"),
                   Text("NoRegistryDialogNo"), this) == 1)
        ShowPage(UnInstallCheckTab);
      break;
    default: ShowPage(UnInstallCheckTab); break;
  }
}

void TForm1::Button25Click() {
  if (Ask("UnInstallDialog")) ShowPage(UnInstallTab);
}

void TForm1::UnInstallTabShow() {
  // The log comes from the uninstaller's own pack. Without it, or when it belongs to another
  // folder, the program ends before anything is removed.
  auto data = LoadDataFile(kUninstallDataName);
  if (!data) {
    Message("ErrorNoUnInstallList");
    EndProgram();
    return;
  }
  TStringList lines;
  lines.LoadFromStream(*data);
  if (!IsRecordedInstallFolder(lines.Lines())) {
    ShowMessageDialog("%%%app",
                      "This folder is not where the game was installed: " +
                          EditionBytesLossy(InstallFolder),
                      Text("ErrorOK"), this);
    EndProgram();
    return;
  }
  Install->StartUninstall(InstallFolder, lines.Lines());
  CloseState = 1;
}

bool TForm1::IsRecordedInstallFolder(const std::vector<std::string>& log) const {
  // The log names the folder it was written for; a copy of the uninstaller started anywhere
  // else then removes nothing. The registry key is not needed for that.
  std::error_code ec;
  // Strips trailing "/" and makes the path canonical. Relative paths and errors give no result, so
  // they never match. For example, "/opt/games/Demo/" gives "/opt/games/Demo".
  auto folderOf = [&ec](std::string path) -> std::optional<fs::path> {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    if (path.empty() || path[0] != '/') return std::nullopt;
    fs::path p = fs::weakly_canonical(path, ec);
    if (ec) return std::nullopt;
    return p;
  };
  const std::optional<fs::path> folder = folderOf(InstallFolder);
  if (!folder) return false;
  // The first "dir" line decides the answer by itself.
  for (const std::string& line : log) {
    const std::vector<std::string> f = TInstall::SplitLogLine(line);
    if (f.size() >= 2 && Lower(f[0]) == "dir") {
      const std::optional<fs::path> recorded = folderOf(f[1]);
      return recorded && *recorded == *folder;
    }
  }
  // An uninstaller written before the log held its folder: the registered program must lie in
  // this folder, under a name this install logged.
  const std::string key = Text("KeyName");
  if (key.empty()) return false;
  auto app = TRegistry(HKEY_LOCAL_MACHINE).ReadString(UninstallKeyPath(ToUtf8(key)), "AppPath");
  if (!app) return false;
  // The registered program is unquoted first. For example, "\"/opt/games/Demo/bin/game\"" with the
  // folder /opt/games/Demo gives "bin/game", which is then looked for as the file line "bin\game".
  std::string path = *app;
  if (!path.empty() && path.front() == '"') path.erase(path.begin());
  if (!path.empty() && path.back() == '"') path.pop_back();
  if (path.empty() || path[0] != '/') return false;
  const fs::path program = fs::weakly_canonical(path, ec);
  if (ec) return false;
  const fs::path rel = program.lexically_relative(*folder);
  // A program outside the folder (a relative path starting with "..") or the folder itself is
  // refused.
  if (rel.empty() || *rel.begin() == ".." || *rel.begin() == ".") return false;
  std::string name = rel.string();
  // Log lines name files with "\" separators, so the relative path is converted before comparing.
  std::replace(name.begin(), name.end(), '/', '\\');
  for (const std::string& line : log) {
    const std::vector<std::string> f = TInstall::SplitLogLine(line);
    if (f.size() >= 2 && Lower(f[0]) == "file" && f[1] == name) return true;
  }
  return false;
}

void TForm1::UninstallProgress() {
  const int64_t lines = std::max<int64_t>(1, static_cast<int64_t>(Install->Log().size()));
  // The percentage is 100 minus the undone share of the log, plus 1, clamped. For example, 30 of
  // 120 lines give 100 - 25 + 1 = 76.
  const int64_t percent = std::clamp<int64_t>(100 - Install->UndoIndex() * 100 / lines + 1, 0, 100);
  ShowProgress(Label14, "UnInstallParam", Label15, "UnInstallParsent", ProgressBar2, percent);
}

void TForm1::UninstallDone() {
  Wait(1000);
  // CloseState 3 makes closing ask CompleteExitDialog.
  CloseState = 3;
  ShowPage(UnInstallCompleteTab);
}

void TForm1::Button23Click() {
  OpenRemainingFolder(InstallFolder);
  Halting = true;
  close();
}

void TForm1::OpenRemainingFolder(const std::string& folder) {
  fs::path p(folder);
  std::error_code ec;
  // Climbs until a folder exists and stops at the root, whose parent is itself, so the loop always
  // ends.
  while (!p.empty()) {
    if (fs::is_directory(p, ec)) {
      if (host_.openFolder) host_.openFolder(p.string());
      return;
    }
    if (p == p.parent_path()) return;
    p = p.parent_path();
  }
}

bool TForm1::IsSourcePresent() const {
  std::error_code ec;
  const std::string check = Text("CDCheckFile");
  // With a CDCheckFile text, the disc is checked through that file beside the source; otherwise
  // through the source program itself.
  if (!check.empty()) return fs::exists(SourceFolder + NativePath(check), ec);
  return fs::exists(SourceProgram, ec);
}

void TForm1::EnsureSourcePresent() {
  // Loops until the source is back. Retry checks again; declining asks whether to quit, and a No
  // there returns to the first question.
  while (!IsSourcePresent()) {
    const std::string text =
        ReplaceTextNoCase(Text("CDErrorDialogText"), "%%%drive",
                          EditionBytesLossy(DriveOf(SourceProgram)));
    if (AskYesNo("%%%app", text, Text("CDErrorDialogYes"), Text("CDErrorDialogNo"), this) == 1) continue;
    if (Ask("CDErrorCancelDialog")) {
      EndProgram();
      return;
    }
  }
}

bool TForm1::AskForDisc(const std::string& text) {
  // The request text is "disc,drive". The disc number picks a name from DiskName, or is shown as a
  // number when outside that list. For example, "2,D:" with DiskName "A,B,C" names disc "C". The
  // result is false only once cancelling is confirmed.
  const std::vector<std::string> f = SplitCommas(text);
  const int64_t disc = f.empty() ? 0 : TextToInt(f[0], 0);
  const std::string drive = f.size() > 1 ? f[1] : std::string();
  const std::vector<std::string> names = SplitCommas(Text("DiskName"));
  const std::string name = disc >= 0 && static_cast<size_t>(disc) < names.size()
                               ? names[static_cast<size_t>(disc)]
                               : std::to_string(disc);
  while (true) {
    std::string q = ReplaceTextNoCase(Text("CDChangeDialogText"), "%%%drive", EditionBytesLossy(drive));
    q = ReplaceTextNoCase(q, "%%%cdname", name);
    if (AskYesNo("%%%app", q, Text("CDChangeDialogYes"), Text("CDChangeDialogNo"), this) == 1) return true;
    if (Ask("CDChangeCancelDialog")) return false;
  }
}

// ---------------------------------------------------------------- finishing steps

void TForm1::FinishInstall() {
  CloseState = 3;
  Button11->setEnabled(false);
  Button12->setEnabled(false);
  // Works on a copy of the log. The registry, shortcut and uninstaller steps append to it, and the
  // whole copy goes to RollBack or into the uninstaller.
  std::vector<std::string> log = Install->Log();
  // The uninstaller's program goes first, under a hidden name, so that a full disk is found
  // before anything is registered; whatever fails, everything the log holds is rolled back.
  bool ok = WriteUninstallerImage();
  if (ok) {
    Label8->setText(EditionText(Text("InstallSetRegistry")));
    Label8->repaint();
    WriteRegistry(log);
    Label8->setText(EditionText(Text("InstallSetShortcut")));
    Label8->repaint();
    MakeShortcuts(log);
    Label8->setText(EditionText(Text("InstallSetUnInstall")));
    Label8->repaint();
    ok = MakeUninstaller(log);
  }
  if (!ok) {
    ::unlink(TInstall::TemporaryName(TargetRoot() + kUninstallerName).c_str());
    Timer1->stop();
    Message("ErrorCopyUnInstaller");
    Install->RollBack(log);
    CloseState = 2;
    Timer1->start();
    return;
  }
  // After a successful commit, the saved key and shortcut files of an earlier install are no
  // longer needed.
  Install->Commit();
  earlierKey_.reset();
  earlierLinks_.clear();
  Wait(1000);
  ShowPage(CompleteTab);
}

void TForm1::KeepEarlierKey(const std::string& key) {
  // Saves the key and its subkeys breadth-first, parents before children, down to 16 levels below
  // it; unreadable values are skipped. RestoreEarlierRegistration recreates them in this order, so
  // each parent exists before its child.
  earlierKey_.reset();
  TRegistry reg(HKEY_LOCAL_MACHINE);
  if (!reg.KeyExists(key)) return;
  std::vector<TKeptKey> kept;
  std::vector<std::pair<std::string, int>> pending = {{key, 0}};
  while (!pending.empty()) {
    // The structured binding copies the front item before it is erased.
    auto [path, depth] = pending.front();
    pending.erase(pending.begin());
    TKeptKey k{path, {}};
    for (const std::string& name : reg.ValueNames(path))
      if (auto v = reg.ReadValue(path, name)) k.values.emplace_back(name, *v);
    kept.push_back(std::move(k));
    if (depth >= 16) continue;
    for (const std::string& sub : reg.SubKeyNames(path)) pending.emplace_back(path + "\\" + sub, depth + 1);
  }
  earlierKey_ = std::move(kept);
}

void TForm1::KeepEarlierLink(const std::string& link) {
  // Only the first saved copy of a link counts, so a link written twice keeps its state from
  // before this install. lstat does not follow a link, so only plain files are kept, with their
  // permission bits.
  for (const TKeptLink& k : earlierLinks_)
    if (k.path == link) return;
  struct stat st {};
  if (::lstat(link.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
  Bytes data;
  if (!ReadWholeFile(link, data)) return;
  earlierLinks_.push_back({link, std::string(data.begin(), data.end()), st.st_mode & 07777});
}

// After a rollback, which removed the key and the shortcut files by this install's log: the
// earlier install gets back what it had registered, so that its uninstaller still works.
void TForm1::RestoreEarlierRegistration() {
  // The key is deleted whole first, which drops values this install added, and then each saved key
  // is made again. front() is the top key because KeepEarlierKey saved it first.
  if (earlierKey_ && !earlierKey_->empty()) {
    TRegistry reg(HKEY_LOCAL_MACHINE);
    reg.DeleteKey(earlierKey_->front().path);
    for (const TKeptKey& k : *earlierKey_) {
      reg.CreateKey(k.path);
      for (const auto& [name, value] : k.values) reg.WriteValue(k.path, name, value);
    }
  }
  for (const TKeptLink& k : earlierLinks_) {
    std::error_code ec;
    fs::create_directories(fs::path(k.path).parent_path(), ec);
    // The permission bits are put back only when the file was written.
    if (WriteFileAtomic(k.path, k.bytes)) ::chmod(k.path.c_str(), k.mode);
  }
  earlierKey_.reset();
  earlierLinks_.clear();
}

bool TForm1::WriteUninstallerImage() {
  // Writes the uninstaller program under its temporary name from image_ up to ImageSize, which
  // leaves out the installer's pack and tail when an own pack was opened.
  const std::string temp = TInstall::TemporaryName(TargetRoot() + kUninstallerName);
  const uint64_t size = std::min<uint64_t>(ImageSize, image_.size());
  return WriteProgramFile(temp, image_.data(), size);
}

bool TForm1::WriteRegistry(std::vector<std::string>& log) {
  TRegistry reg(HKEY_LOCAL_MACHINE);
  // Without write access to the store, nothing is written or logged.
  if (!reg.CanWrite()) {
    Message("ErrorAdmini");
    return false;
  }
  const std::string key = UninstallKeyPath(ToUtf8(Text("KeyName")));
  KeepEarlierKey(key);
  // The keys above the game's that this install makes are logged with a trailing "\": removal
  // takes each of them away again once it is empty.
  for (size_t i = 1; i < key.size(); ++i) {
    if (key[i] != '\\') continue;
    // For example, "\SOFTWARE\A\B" tests "\SOFTWARE\" and then "\SOFTWARE\A\"; starting at index 1
    // skips the leading "\".
    const std::string above = key.substr(0, i + 1);
    if (!reg.KeyExists(above)) log.push_back("reg,HKEY_LOCAL_MACHINE," + TInstall::EscapeField(above));
  }
  log.push_back("reg,HKEY_LOCAL_MACHINE," + TInstall::EscapeField(key));
  // Reads up to 32 texts, Registry0 to Registry31, each "type,name,value", skipping gaps. The
  // value has %%%dir expanded, so "string,Path,%%%dir" writes the install root without its
  // trailing "/".
  for (int n = 0; n < 32; ++n) {
    const std::string line = Text("Registry" + std::to_string(n));
    if (line.empty()) continue;
    const TStringList f = SplitFields(",", line, false, 0, false);
    if (f.Count() < 3) continue;
    const std::string value = DirText(f[2]);
    const std::string type = Lower(f[0]);
    const std::string name = ToUtf8(f[1]);
    if (!reg.CreateKey(key)) continue;
    bool ok = true;
    if (type == "string") ok = reg.WriteString(key, name, value);
    else if (type == "integer") ok = reg.WriteInteger(key, name, static_cast<int32_t>(TextToInt(value, 0)));
    else if (type == "bool") ok = reg.WriteInteger(key, name, Lower(value) == "true" ? 1 : 0);
    else if (type == "float") {
      char* end = nullptr;
      double d = std::strtod(value.c_str(), &end);
      // A value that is not wholly a number stores 0.0, as the double's raw bytes.
      if (end == value.c_str() || *end != '\0') d = 0;
      ok = reg.WriteBinary(key, name, &d, sizeof d);
    } else {
      // An unknown type is skipped without a log line.
      continue;
    }
    // Only values that were written get a log line naming key and value.
    if (ok) log.push_back("reg,HKEY_LOCAL_MACHINE," + TInstall::EscapeField(key) + "," + TInstall::EscapeField(name));
    else Message("ErrorRegistry");
  }
  return true;
}

void TForm1::MakeShortcuts(std::vector<std::string>& log) {
  // Each of up to 32 texts holds six comma fields. The first is the file name, with "/" made "_"
  // so it stays in the folder, and "%%%n" in the sixth becomes a line break.
  auto make = [this, &log](const std::string& folder, const std::string& stem) {
    for (int n = 0; n < 32; ++n) {
      const std::string line = Text(stem + std::to_string(n));
      if (line.empty()) continue;
      const TStringList f = SplitFields(",", line, false, 6, false);
      std::string name = ToUtf8(f[0]);
      std::replace(name.begin(), name.end(), '/', '_');
      const std::string link = folder + name + ".desktop";
      const std::string description = ReplaceTextNoCase(ToUtf8(f[5]), "%%%n", "\r\n");
      // The earlier file at that name is saved before it is overwritten, and "." and ".." are
      // never made.
      if (name != "." && name != "..") KeepEarlierLink(link);
      const bool ok = name != "." && name != ".." &&
                      CreateShortcut(link, DirText(f[1]), DirText(f[2]), DirText(f[3]), description,
                                     DirText(f[4]), 0, TShowState::Normal);
      // The link is logged even when making it failed.
      log.push_back("link," + TInstall::EscapeField(link));
      if (!ok) Message("ErrorShortcut");
    }
  };
  std::error_code ec;
  // A shortcut folder that this install makes is logged, so that removal takes it away again
  // once it is empty.
  auto makeFolder = [&log, &ec](const std::string& folder) {
    // An existing folder is not logged, so removal leaves it in place.
    if (fs::exists(folder, ec)) return;
    fs::create_directories(folder, ec);
    if (fs::is_directory(folder, ec)) log.push_back("link," + TInstall::EscapeField(folder));
  };
  if (ShortcutPrograms) {
    const std::string base = ShortcutFolder(TShortcutKind::Programs, ShortcutAllUsers) + "/";
    makeFolder(base);
    std::string level = base;
    std::string rest = NativePath(Text("ShortcutMenuName"));
    size_t i = 0;
    // Each step of ShortcutMenuName becomes a subfolder. For example, "Games/Demo" logs
    // ".../Games/" and ".../Games/Demo/", while empty, "." and ".." steps are skipped. Unlike
    // makeFolder, each step is logged even if it already existed.
    while (i < rest.size()) {
      size_t j = rest.find('/', i);
      if (j == std::string::npos) j = rest.size();
      const std::string part = rest.substr(i, j - i);
      i = j + 1;
      if (part.empty() || part == "." || part == "..") continue;
      level += part + "/";
      if (!fs::exists(level, ec)) fs::create_directory(level, ec);
      log.push_back("link," + TInstall::EscapeField(level));
    }
    make(level, "Shortcut");
  }
  if (ShortcutDesktop) {
    const std::string folder = ShortcutFolder(TShortcutKind::Desktop, ShortcutAllUsers) + "/";
    makeFolder(folder);
    make(folder, "ShortcutDesktop");
  }
  if (ShortcutStartup) {
    const std::string folder = ShortcutFolder(TShortcutKind::Startup, ShortcutAllUsers) + "/";
    makeFolder(folder);
    make(folder, "ShortcutStartup");
  }
}

bool TForm1::MakeUninstaller(std::vector<std::string>& log) {
  // Completes the file WriteUninstallerImage left under the temporary name. It must still be a
  // regular file of exactly that size before a pack is appended at its end.
  const std::string target = TargetRoot() + kUninstallerName;
  const std::string file = TInstall::TemporaryName(target);
  const uint64_t size = std::min<uint64_t>(ImageSize, image_.size());
  struct stat st {};
  if (::lstat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || static_cast<uint64_t>(st.st_size) != size)
    return false;
  try {
    TFilePack pack(file, true, true, size, 0);
    auto wanted = [](const std::string& lowerName) {
      return lowerName.find("data\\share") != std::string::npos ||
             lowerName.find("data\\uninstall\\") != std::string::npos;
    };
    if (OwnPack) {
      const TStringList names = OwnPack->NameList();
      for (const std::string& n : names.Lines()) {
        if (!wanted(n)) continue;
        auto s = OwnPack->ReadEntryByName(n);
        if (s) pack.AddPackEntry(n, *s, true, true);  // a damaged entry is left out
      }
    } else {
      std::error_code ec;
      const fs::path data = fs::path(SourceFolder) / "Data";
      for (fs::recursive_directory_iterator it(data, ec), end; !ec && it != end; it.increment(ec)) {
        if (!it->is_regular_file()) continue;
        std::string rel = "Data\\" + fs::relative(it->path(), data).string();
        std::replace(rel.begin(), rel.end(), '/', '\\');
        if (!wanted(Lower(rel))) continue;
        if (auto s = LoadDataFile(rel)) pack.AddPackEntry(rel, *s, true, true);
      }
    }
    // The folder this log belongs to, for the uninstaller's check; removal passes over it.
    log.push_back("dir," + TInstall::EscapeField(TargetRoot()));
    std::string text;
    // The log is stored with CRLF line ends under the name UnInstallTabShow reads back.
    for (const std::string& l : log) text += l + "\r\n";
    TMemoryStream logStream(text.data(), text.size());
    pack.AddPackEntry(kUninstallDataName, logStream, true, true);
    if (!pack.WritePackTrailer()) return false;
  } catch (const EPackError&) {
    return false;
  }
  // The tail marks the file as an uninstaller whose pack starts at size. Only then is it synced
  // and renamed to its final name, so an unfinished uninstaller never holds that name.
  return AppendExeTail(file, size, UninstallerMarker) && SyncAndRename(file, target);
}

int32_t TForm1::CheckInstallRights() {
  // Returns 1 for no rights, 2 when this game's key already exists, and 0 when the install may go
  // ahead.
  if (!IsAdministrator(0x220)) return 1;
  // Making a key needs no right beyond writing the store, which IsAdministrator asked without
  // writing; a probe key would leave the keys above it in the store before anything is installed.
  TRegistry reg(HKEY_LOCAL_MACHINE);
  return reg.KeyExists(UninstallKeyPath(ToUtf8(Text("KeyName")))) ? 2 : 0;
}

// ---------------------------------------------------------------- packaging tool

void TForm1::Button17Click() {
  // Busy makes closing refuse while the build runs, and the level group stays disabled afterwards.
  Busy = true;
  RadioGroup1->setEnabled(false);
  CheckBox5->setEnabled(false);
  CheckBox7->setEnabled(false);
  Button17->setEnabled(false);
  BuildInstaller();
  CheckBox5->setEnabled(true);
  CheckBox7->setEnabled(true);
  Button17->setEnabled(true);
  Busy = false;
}

bool TForm1::BuildInstaller() {
  Memo1->clear();
  // Progress goes to the memo, and also to stdout while the window is not shown.
  auto say = [this](const std::string& s) {
    Memo1->appendPlainText(QString::fromStdString(s));
    if (!isVisible()) std::printf("%s\n", s.c_str());
  };
  say("*Make InstallerProgram.");
  const fs::path work = fs::current_path();
  // The output is Installer.exe in the working folder: this program's image with a pack and tail
  // appended.
  const std::string out = (work / "Installer.exe").string();
  const uint64_t s = image_.size();
  if (!WriteProgramFile(out, image_.data(), image_.size())) {
    say("Cannot write " + out);
    return false;
  }
  say("*Make InstallerData FileList.");
  std::vector<std::string> files;
  std::error_code ec;
  // A name holding "\" stops the build and deletes the partial output, since packs and logs use
  // "\" as their separator.
  auto refuse = [&](const fs::path& file) {
    say("Refused: the file name holds \"\\\": " + file.string());
    fs::remove(out, ec);
    return false;
  };
  for (fs::recursive_directory_iterator it(work / "Data", ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path relPath = fs::relative(it->path(), work / "Data");
    if (HasBackslashName(relPath)) return refuse(it->path());
    std::error_code sec;
    if (!it->is_regular_file(sec)) continue;
    std::string rel = "Data\\" + relPath.string();
    std::replace(rel.begin(), rel.end(), '/', '\\');
    files.push_back(rel);
  }
  // Sorting makes the entry order independent of the directory iteration order.
  std::sort(files.begin(), files.end());
  // The game files the package lines reach are installed by their names too.
  const std::string src = NativePath(Text("SrcDirectory"));
  // The game folder is only checked for names here; its files are not packed.
  if (!src.empty()) {
    const fs::path game = work / src;
    for (fs::recursive_directory_iterator it(game, ec), end; !ec && it != end; it.increment(ec))
      if (HasBackslashName(fs::relative(it->path(), game))) return refuse(it->path());
  }
  say("*Pack InstallerData.");
  fs::remove(work / "temp.pack", ec);
  try {
    // The pack starts after the first s bytes, the program image, and the tail records s as the
    // pack start.
    TFilePack pack(out, true, true, s, 0);
    const bool compress = CheckBox7->isChecked(), encipher = CheckBox5->isChecked();
    for (const std::string& name : files) {
      auto data = LoadDataFile(name);
      if (!data) continue;
      pack.AddPackEntry(name, *data, compress, encipher);
      char line[1024];
      std::snprintf(line, sizeof line, "Add:%s/%llu/%d/%d", name.c_str(),
                    static_cast<unsigned long long>(data->Size()), compress ? 1 : 0, encipher ? 1 : 0);
      say(line);
    }
    say("*Pack FileDataWrite.");
    pack.WritePackTrailer();
  } catch (const EPackError& e) {
    say(std::string("Error: ") + e.what());
    return false;
  }
  // The direct marker makes the built program install in place, without the temporary copy.
  const uint32_t marker = RadioGroup1First->isChecked() ? InstallerMarker : DirectInstallerMarker;
  if (!AppendExeTail(out, s, marker)) {
    say("Cannot write " + out);
    return false;
  }
  say("*Complete.");
  return true;
}

}  // namespace zel
