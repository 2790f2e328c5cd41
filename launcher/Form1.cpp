/*
 * Builds the launcher's borderless window and carries out its actions: running one game edition,
 * installing the overlay from the patch folder, and removing it in two stages. Every contact with
 * the operating system goes through a TLauncherHost; SystemLauncherHost fills it with Qt dialogs,
 * detached processes and temporary folders, and the actions only call its function members. At
 * construction the window checks whether it sits in the patch folder (the install marker is
 * present) or in a game folder, and enables its buttons to match. Removal copies the running
 * launcher into a private temporary folder and starts that copy with the launcher's path; the copy
 * runs UninstallOverlay and then deletes itself.
 */
#include "launcher/Form1.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QFileDialog>
#include <QFontDatabase>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QProcess>
#include <QPushButton>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTextEdit>
#include <QWindow>

#include <filesystem>
#include <map>
#include <system_error>

namespace fs = std::filesystem;

namespace zel::launcher {

namespace {

// Returns the parent folder, always ending in '/', so callers can append a file name directly. For
// example, "/games/x/launcher" gives "/games/x/", and a bare "launcher" has an empty parent, which
// becomes "/".
std::string FolderOf(const std::string& path) {
  std::string f = fs::path(path).parent_path().string();
  if (f.empty() || f.back() != '/') f += '/';
  return f;
}

// Every button is 25 pixels high. Mouse tracking lets the event filter see moves over a button
// with no mouse button pressed, and those moves drive the hover text.
QPushButton* MakeButton(QWidget* parent, const char* name, const char* caption, int x, int y, int w) {
  auto* b = new QPushButton(QString::fromUtf8(caption), parent);
  b->setObjectName(name);
  b->setGeometry(x, y, w, 25);
  b->setMouseTracking(true);
  return b;
}

// The four background pictures: drawn, not loaded (the game ships its own art).
QPixmap Background(int index) {
  // Each entry is a top colour and a bottom colour. index must be 0-3; ShowPicture masks it before
  // calling.
  static const QColor tones[4][2] = {{QColor(30, 20, 60), QColor(120, 40, 80)},
                                     {QColor(10, 40, 70), QColor(40, 120, 140)},
                                     {QColor(50, 30, 10), QColor(150, 90, 40)},
                                     {QColor(20, 50, 30), QColor(70, 130, 90)}};
  QImage img(627, 339, QImage::Format_RGB32);
  for (int y = 0; y < img.height(); ++y) {
    // t runs from 0 on the first row to 1 on the last, so each channel moves linearly between the
    // two tones. On row 169, t is exactly 169/338 = 0.5, so picture 0's red there is 30 + 90 * 0.5
    // = 75.
    const double t = y / double(img.height() - 1);
    const QColor a = tones[index][0], b = tones[index][1];
    const QRgb c = qRgb(int(a.red() + (b.red() - a.red()) * t), int(a.green() + (b.green() - a.green()) * t),
                        int(a.blue() + (b.blue() - a.blue()) * t));
    // Format_RGB32 stores one QRgb per pixel, so a scan line can be filled as an array of width
    // entries.
    auto* row = reinterpret_cast<QRgb*>(img.scanLine(y));
    for (int x = 0; x < img.width(); ++x) row[x] = c;
  }
  return QPixmap::fromImage(img);
}

}  // namespace

// runningFile comes from the /proc/self/exe link. If the link can't be read it stays empty, and
// Folder() then gives "/".
TLauncherHost SystemLauncherHost() {
  TLauncherHost h;
  std::error_code ec;
  h.runningFile = fs::read_symlink("/proc/self/exe", ec).string();
  h.message = [](QWidget* owner, const QString& text, const QString& caption, TLauncherHost::Icon icon) {
    QMessageBox box(icon == TLauncherHost::Icon::Error ? QMessageBox::Critical : QMessageBox::Information,
                    caption, text, QMessageBox::Ok, owner);
    box.button(QMessageBox::Ok)->setText(QString::fromUtf8("确定"));
    box.exec();
  };
  h.askYesNo = [](const QString& text, const QString& caption) {
    // The question's buttons in the launcher's language, not the toolkit's English.
    QMessageBox box(QMessageBox::Question, caption, text, QMessageBox::Yes | QMessageBox::No);
    box.button(QMessageBox::Yes)->setText(QString::fromUtf8("是"));
    box.button(QMessageBox::No)->setText(QString::fromUtf8("否"));
    return box.exec() == QMessageBox::Yes;
  };
  h.chooseFolder = [](QWidget* owner, const QString& title) {
    QFileDialog dialog(owner, title);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    dialog.setLabelText(QFileDialog::LookIn, QString::fromUtf8("查找范围:"));
    dialog.setLabelText(QFileDialog::FileName, QString::fromUtf8("文件夹:"));
    dialog.setLabelText(QFileDialog::FileType, QString::fromUtf8("文件类型:"));
    dialog.setLabelText(QFileDialog::Accept, QString::fromUtf8("选择"));
    dialog.setLabelText(QFileDialog::Reject, QString::fromUtf8("取消"));
    // A cancelled dialog or an empty selection gives "", which cxButton6Click treats as giving up.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::string();
    return dialog.selectedFiles().front().toStdString();
  };
  h.startProcess = [](const std::string& program, const std::vector<std::string>& args) {
    QStringList list;
    for (const auto& a : args) list << QString::fromStdString(a);
    // The program starts detached, so it outlives the launcher, which closes right after. Its
    // working directory is the program's own folder.
    return QProcess::startDetached(QString::fromStdString(program), list,
                                   QString::fromStdString(FolderOf(program)));
  };
  h.fontsFolder = [] {
    // Fonts go into a "fonts" folder under the user's writable generic data location.
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation).toStdString() + "/fonts";
  };
  h.makeTempFolder = [] {
    // mkdtemp replaces the six trailing X's in place and creates the folder with owner-only
    // access. The "start-" prefix is what UninstallOverlay checks before it deletes the folder.
    std::string tmpl = (fs::temp_directory_path() / "start-XXXXXX").string();
    return ::mkdtemp(tmpl.data()) ? tmpl : std::string();
  };
  return h;
}

// Removal stage 2, run by the temporary copy. Declining restarts the launcher at launcherPath, so
// the user returns to the window. Accepting removes the overlay files from that launcher's folder
// and reports success. The result is always 0.
int UninstallOverlay(const std::string& launcherPath, TLauncherHost& host) {
  if (!host.askYesNo(QString::fromUtf8("确定要卸载Kalvia简体中文补丁？"), QString::fromUtf8("确认"))) {
    host.startProcess(launcherPath, {});
  } else {
    RemoveOverlayFiles(FolderOf(launcherPath), launcherPath);
    host.message(nullptr, QString::fromUtf8("补丁已成功卸载！"), QString::fromUtf8("通知"),
                 TLauncherHost::Icon::Information);
  }
  // The temporary copy removes itself and its private folder.
  const fs::path self(host.runningFile);
  // The process deletes itself only when it is the uninstall copy inside a "start-" folder, so
  // starting with an argument from anywhere else never removes the launcher. Errors land in ec and
  // are ignored. The file goes before the folder because the folder must be empty to be removed.
  if (self.filename() == kUninstallCopy && self.parent_path().filename().string().rfind("start-", 0) == 0) {
    std::error_code ec;
    fs::remove(self, ec);
    fs::remove(self.parent_path(), ec);
  }
  return 0;
}

// The order of steps matters. The widgets exist before the mode check enables them, and the fonts
// are set before the label styles. The hover table and signal connections come last, once every
// pointer they use is set.
TForm1::TForm1(TLauncherHost host) : QWidget(nullptr), host_(std::move(host)) {
  setObjectName("Form1");
  // Without a frame there is no title bar. mousePressEvent provides dragging, and the Escape
  // shortcut on the exit button provides closing.
  setWindowFlags(Qt::FramelessWindowHint | Qt::Window);
  setFixedSize(631, 343);
  setStyleSheet("TForm1, QWidget#Form1 { background: black; }");
  setAutoFillBackground(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, Qt::black);
  setPalette(pal);
  QFont font(QString::fromUtf8("宋体"));
  font.setPixelSize(12);
  setFont(font);

  setWindowTitle(QString::fromUtf8(kLauncherTitle));

  // 1. One of the four pictures, at random.
  Image = new QLabel(this);
  Image->setGeometry(2, 2, 627, 339);
  // generate() & 3 keeps the two low bits, giving an index from 0 to 3.
  ShowPicture(static_cast<int>(QRandomGenerator::global()->generate() & 3));

  Label1 = new QLabel(this);
  Label1->setObjectName("Label1");
  Label1->setGeometry(48, 288, 505, 41);
  Label1->setWordWrap(true);
  Label1->hide();  // its plate shows only with a text on it
  Label2 = new QLabel(QString::fromUtf8("说明和免责声明:"), this);
  Label2->setObjectName("Label2");
  Label2->setGeometry(224, 72, 200, 16);
  cxButton6 = MakeButton(this, "cxButton6", "安装补丁", 48, 72, 153);
  cxButton1 = MakeButton(this, "cxButton1", "运行简体中文版", 48, 104, 153);
  cxButton2 = MakeButton(this, "cxButton2", "运行简体中文版(安全)", 48, 136, 153);
  cxButton5 = MakeButton(this, "cxButton5", "运行日文版", 48, 168, 153);
  cxButton7 = MakeButton(this, "cxButton7", "显示/隐藏说明", 48, 216, 153);
  cxButton3 = MakeButton(this, "cxButton3", "卸载补丁", 48, 248, 73);
  cxButton4 = MakeButton(this, "cxButton4", "退出", 128, 248, 73);
  cxButton4->setShortcut(Qt::Key_Escape);
  cxRichEdit1 = new QTextEdit(this);
  cxRichEdit1->setObjectName("cxRichEdit1");
  cxRichEdit1->setReadOnly(true);
  cxRichEdit1->setGeometry(224, 88, 385, 185);
  cxRichEdit1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

  // 2. Install mode in the patch folder, play mode in the game folder.
  std::error_code ec;
  // The marker file next to the launcher means this copy sits in the patch folder. There only
  // install is enabled; elsewhere only the run and uninstall buttons are. Show/hide and exit stay
  // enabled in both modes. A failing check counts as play mode.
  const bool installMode = fs::exists(Folder() + kInstallMarker, ec);
  cxButton6->setEnabled(installMode);
  for (QPushButton* b : {cxButton1, cxButton2, cxButton5, cxButton3}) b->setEnabled(!installMode);
  Label2->setVisible(installMode);
  cxRichEdit1->setVisible(installMode);

  // 3.-4. Fonts and colours.
  if (QFontDatabase::families().contains(QString::fromUtf8("微软雅黑"))) {
    QFont yahei(QString::fromUtf8("微软雅黑"));
    yahei.setPixelSize(12);
    setFont(yahei);
    cxRichEdit1->setFont(yahei);
  }
  // Red and bold, on a light plate of their own: both lie over the background pictures, where a
  // bright red on the darker or teal ones is hard to read.
  for (QLabel* l : {Label1, Label2}) {
    QFont f = l->font();
    f.setBold(true);
    l->setFont(f);
    l->setStyleSheet("color: #b00000; background: #fbf8f3; padding: 0px 4px;");
  }
  // Only Label1 gets 2 pixels of vertical padding; the rest of its style repeats the loop's.
  Label1->setStyleSheet("color: #b00000; background: #fbf8f3; padding: 2px 4px;");
  Label2->adjustSize();  // the heading's plate as wide as its text

  // 5. The notes.
  cxRichEdit1->setHtml(QString::fromUtf8(
      "<p align=center style='color:blue;font-size:14pt'>Kalvia中文补丁</p>"
      "<div style='color:black;font-size:9pt'>"
      "<p><b><br>声明<br></b></p>"
      "<p>本补丁仅供学习交流使用，请在安装前备份存档。补丁只替换引擎的文本版本与字幕，游戏本体与存档不会被修改。</p>"
      "<p><b><br>使用说明<br></b></p>"
      "<p style='text-indent:10px'>安装后请从游戏目录中的启动器选择版本。</p>"
      "<p style='text-indent:10px'>如果全功能版出现错误，请使用安全版。</p>"
      "<p style='text-indent:10px'>卸载补丁会恢复日文原版。</p><p></p></div>"));

  // Each hovered object carries its text as a dynamic "hoverText" property, which eventFilter
  // reads. Image's empty text hides the hint plate when the pointer moves onto the background.
  const std::map<QObject*, const char*> hover = {
      {cxButton1, "以全功能运行Kalvia简体中文版。如果开始游戏时出现错误弹窗，请尝试“运行简体中文版(安全)”。"},
      {cxButton2, "以安全模式运行Kalvia简体中文版，可以解决开始游戏时出现错误弹窗的问题，但无法改变字体和有其他一些小Bug。如果全功能运行没问题请用全功能。"},
      {cxButton5, "运行Kalvia日文原版。中文版特有的功能，如官方小说等，将不会出现。"},
      {cxButton3, "卸载Kalvia中文化补丁，游戏本体和存档会被保留。"},
      {cxButton4, "退出本程序。"},
      {cxButton7, "显示/隐藏说明文档和免责声明。"},
      {cxButton6, "安装Kalvia中文化补丁。安装此补丁表示你已经阅读并接受免责声明，被警察叔叔抓走可不要找我们哦～"},
      {Image, ""}};
  for (const auto& [o, text] : hover) {
    o->setProperty("hoverText", QString::fromUtf8(text));
    // The form filters each object's events. Presses on Image are passed to mousePressEvent, so
    // the picture, which covers almost the whole window, still drags it.
    o->installEventFilter(this);
    if (auto* w = qobject_cast<QWidget*>(o)) w->setMouseTracking(true);
  }

  connect(cxButton1, &QPushButton::clicked, this, [this] { cxButton1Click(); });
  connect(cxButton2, &QPushButton::clicked, this, [this] { cxButton2Click(); });
  connect(cxButton5, &QPushButton::clicked, this, [this] { cxButton5Click(); });
  connect(cxButton6, &QPushButton::clicked, this, [this] { cxButton6Click(); });
  connect(cxButton3, &QPushButton::clicked, this, [this] { cxButton3Click(); });
  connect(cxButton7, &QPushButton::clicked, this, [this] { cxButton7Click(); });
  connect(cxButton4, &QPushButton::clicked, this, [this] { close(); });
}

void TForm1::ShowPicture(int index) {
  // Masking makes any int valid: 5 shows picture 1 and -1 shows picture 3. The object name
  // Image1-Image4 follows the masked value.
  ImageIndex = index & 3;
  Image->setObjectName(QString("Image%1").arg(ImageIndex + 1));
  Image->setPixmap(Background(ImageIndex));
}

std::string TForm1::Folder() const { return FolderOf(host_.runningFile); }

// The hover text updates on both Enter and MouseMove. An object without the property gives an
// empty string, which hides the plate. Returning the base result lets every event go on to its
// target.
bool TForm1::eventFilter(QObject* o, QEvent* e) {
  if (e->type() == QEvent::MouseMove || e->type() == QEvent::Enter) {
    Label1->setText(o->property("hoverText").toString());
    Label1->setVisible(!Label1->text().isEmpty());
  }
  if (o == Image && e->type() == QEvent::MouseButtonPress)
    mousePressEvent(static_cast<QMouseEvent*>(e));
  return QWidget::eventFilter(o, e);
}

void TForm1::mousePressEvent(QMouseEvent* e) {
  // The borderless window is dragged from anywhere.
  if (e->button() == Qt::LeftButton && windowHandle()) windowHandle()->startSystemMove();
}

void TForm1::cxButton7Click() {
  // The notes' visibility decides both widgets, so the heading and the notes always toggle
  // together.
  const bool show = !cxRichEdit1->isVisible();
  Label2->setVisible(show);
  cxRichEdit1->setVisible(show);
}

// The edition's files are switched first. The active program must then exist as a regular file: if
// it is missing, the window stays open with an error; otherwise the program starts and the window
// closes.
void TForm1::RunEdition(TGameEdition edition) {
  SwitchEdition(Folder(), edition);
  const std::string program = Folder() + kActiveEdition;
  struct stat st {};
  if (::stat(program.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    host_.message(this, QString::fromUtf8("找不到游戏程序：") + QString::fromStdString(program),
                  QString::fromUtf8("错误"), TLauncherHost::Icon::Error);
    return;
  }
  host_.startProcess(program, {});
  close();
}

// The game folder comes from GameFolderFromRegistry, or else from a folder the user picks, which
// must already contain the active edition's program. A picked folder gets a trailing '/'.
void TForm1::cxButton6Click() {
  const std::string source = Folder();
  std::string game = GameFolderFromRegistry();
  if (game.empty()) {
    host_.message(this, QString::fromUtf8("安装程序不能检测Kalvia原版的安装路径，\n请手动指定安装路径。"),
                  QString::fromUtf8("通知"), TLauncherHost::Icon::Information);
    const std::string chosen = host_.chooseFolder(this, QString::fromUtf8("选择Kalvia安装目录"));
    if (chosen.empty()) return;
    game = chosen + "/";
    std::error_code ec;
    if (!fs::exists(game + kActiveEdition, ec)) {
      host_.message(this, QString::fromUtf8("不能在指定的路径找到Kalvia安装数据！"),
                    QString::fromUtf8("错误"), TLauncherHost::Icon::Error);
      return;
    }
  }
  // Only one leading double quote is dropped; the rest of the path is used as given.
  if (!game.empty() && game.front() == '"') game.erase(game.begin());
  // A host without fontsFolder counts as one that found no folder, and installation stops before
  // any file is copied.
  const std::string fonts = host_.fontsFolder ? host_.fontsFolder() : std::string();
  if (fonts.empty()) {
    host_.message(this, QString::fromUtf8("无法取得Windows目录。"), QString::fromUtf8("错误"),
                  TLauncherHost::Icon::Error);
    return;
  }
  // InstallOverlayFiles returns the targets that are not in place after copying. Each one is
  // listed on its own line, and success is reported only when the list is empty.
  const auto missing = InstallOverlayFiles(OverlayCopies(source, game, fonts, host_.runningFile));
  if (!missing.empty()) {
    // Success is reported only when every copy is really there.
    QString list;
    for (const auto& m : missing) list += "\n" + QString::fromStdString(m);
    host_.message(this, QString::fromUtf8("补丁安装失败，以下文件未能复制：") + list,
                  QString::fromUtf8("错误"), TLauncherHost::Icon::Error);
    return;
  }
  host_.message(this, QString::fromUtf8("补丁已成功安装！"), QString::fromUtf8("通知"),
                TLauncherHost::Icon::Information);
  // After success, the launcher in the game folder is started and this one closes.
  host_.startProcess(game + kInstalledLauncher, {});
  close();
}

// Removal stage 1. The copy is started with the installed launcher's path as its single argument,
// which main routes to UninstallOverlay. This launcher closes so that its own file can be removed.
void TForm1::cxButton3Click() {
  // Stage 1: a copy in a private temporary folder removes the launcher file itself.
  const std::string folder = host_.makeTempFolder ? host_.makeTempFolder() : std::string();
  // Without a temporary folder, nothing happens and no message is shown.
  if (folder.empty()) return;
  const std::string copy = folder + "/" + kUninstallCopy;
  if (!CopyKeepMode(host_.runningFile, copy)) {
    host_.message(this, QString::fromUtf8("无法复制卸载程序。"), QString::fromUtf8("错误"),
                  TLauncherHost::Icon::Error);
    return;
  }
  host_.startProcess(copy, {host_.runningFile});
  close();
}

}  // namespace zel::launcher
