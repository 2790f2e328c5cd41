// The launcher's real window drawn offscreen, as the player meets it in the patch folder and in
// the game folder: captions fit their controls, the hover texts stay readable over every
// background picture, and its questions answer in Chinese.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>
#include <QTextEdit>
#include <QWindow>

#include <cmath>
#include <filesystem>
#include <map>

#include "engine/ModalDriver.h"
#include "launcher/Form1.h"
#include "platform/Dialogs.h"
#include "support/FileText.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;
using namespace zel::launcher;

namespace {

TLauncherHost QuietHost(const std::string& running) {
  TLauncherHost h;
  h.runningFile = running;
  h.message = [](QWidget*, const QString&, const QString&, TLauncherHost::Icon) {};
  h.askYesNo = [](const QString&, const QString&) { return false; };
  h.chooseFolder = [](QWidget*, const QString&) { return std::string(); };
  h.startProcess = [](const std::string&, const std::vector<std::string>&) { return true; };
  return h;
}

// Relative luminance and contrast ratio as the web's accessibility guidelines define them.
double Luminance(QRgb c) {
  auto lin = [](int v) {
    const double s = v / 255.0;
    return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * lin(qRed(c)) + 0.7152 * lin(qGreen(c)) + 0.0722 * lin(qBlue(c));
}
double Contrast(QRgb a, QRgb b) {
  const double la = Luminance(a), lb = Luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The contrast of drawn text inside `r` of the picture: the commonest colour is the ground, the
// pixel that stands out most from it is the text's own colour (edges are only blends of both).
double TextContrast(const QImage& shot, const QRect& r) {
  std::map<QRgb, int> count;
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x) ++count[shot.pixel(x, y) | 0xFF000000u];
  QRgb ground = 0;
  int most = -1;
  for (const auto& [c, n] : count)
    if (n > most) most = n, ground = c;
  double best = 1.0;
  for (const auto& [c, n] : count) best = std::max(best, Contrast(c, ground));
  return best;
}

struct TPlace {
  const char* name;
  bool patchFolder;
};
const TPlace kPlaces[] = {{"patch folder", true}, {"game folder", false}};

}  // namespace

TEST(LauncherLook, CaptionsFitTheirControls) {
  zel::test::TTempDir dir;
  zel::test::Put(dir / "patch/install.ini", "");
  for (const TPlace& place : kPlaces) {
    SCOPED_TRACE(place.name);
    TForm1 form(QuietHost((dir / (place.patchFolder ? "patch/start" : "game/start")).string()));
    form.show();
    QApplication::processEvents();
    for (QPushButton* b : form.findChildren<QPushButton*>()) {
      const QFontMetrics fm(b->font());
      const int margins = b->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, b) +
                          2 * b->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, b);
      EXPECT_LE(fm.horizontalAdvance(b->text()) + margins, b->width()) << b->objectName().toStdString();
      EXPECT_LE(fm.height(), b->height()) << b->objectName().toStdString();
    }
    QLabel* heading = form.Label2;
    EXPECT_LE(heading->sizeHint().width(), heading->width());
    EXPECT_LE(heading->sizeHint().height(), heading->height());
    // Every hover text, the longest included, fits the help line whole.
    for (QPushButton* b : form.findChildren<QPushButton*>()) {
      const QString text = b->property("hoverText").toString();
      ASSERT_FALSE(text.isEmpty()) << b->objectName().toStdString();
      QEvent enter(QEvent::Enter);
      QApplication::sendEvent(b, &enter);
      ASSERT_EQ(form.Label1->text(), text);
      EXPECT_LE(form.Label1->heightForWidth(form.Label1->width()), form.Label1->height())
          << b->objectName().toStdString();
    }
  }
}

TEST(LauncherLook, HoverTextAndHeadingAreReadableOnEveryPicture) {
  zel::test::TTempDir dir;
  zel::test::Put(dir / "patch/install.ini", "");
  TForm1 form(QuietHost((dir / "patch/start").string()));
  form.show();
  EXPECT_TRUE(form.Label1->isHidden()) << "no empty plate before the pointer comes";
  for (int picture = 0; picture < 4; ++picture) {
    SCOPED_TRACE("picture " + std::to_string(picture));
    form.ShowPicture(picture);
    for (QPushButton* b : {form.cxButton6, form.cxButton2, form.cxButton4}) {
      QEvent enter(QEvent::Enter);
      QApplication::sendEvent(b, &enter);
      ASSERT_EQ(form.Label1->text(), b->property("hoverText").toString());
      const QImage shot = form.grab().toImage();
      EXPECT_GE(TextContrast(shot, form.Label1->geometry()), 4.5) << b->objectName().toStdString();
      EXPECT_GE(TextContrast(shot, form.Label2->geometry()), 4.5);
    }
    // Over the picture the help is empty, and so is its plate gone.
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(form.Image, &enter);
    EXPECT_TRUE(form.Label1->text().isEmpty());
    EXPECT_TRUE(form.Label1->isHidden());
  }
}

TEST(LauncherLook, TheTitleIsTheLaunchersOwn) {
  zel::test::TTempDir dir;
  TForm1 form(QuietHost((dir / "game/start").string()));
  form.show();
  QApplication::processEvents();
  EXPECT_EQ(form.windowTitle(), QString::fromUtf8("Kalvia中文补丁"));
  ASSERT_NE(form.windowHandle(), nullptr);
  EXPECT_EQ(form.windowHandle()->title(), QString::fromUtf8("Kalvia中文补丁"));
  // The toolkit's display name would be appended to every title the window system shows.
  EXPECT_EQ(QGuiApplication::applicationDisplayName(), QCoreApplication::applicationName());
}

// The real host's question and notice, as the removal's second stage shows them.
TEST(LauncherLook, QuestionsAnswerInChinese) {
  TLauncherHost host = SystemLauncherHost();
  QStringList seen;
  zel::test::WhenMessageBox([&seen](QWidget* w) {
    auto* box = qobject_cast<QMessageBox*>(w);
    for (QAbstractButton* b : box->buttons()) seen << b->text();
    box->button(QMessageBox::No)->click();
  });
  EXPECT_FALSE(host.askYesNo(QString::fromUtf8("确定要卸载Kalvia简体中文补丁？"), QString::fromUtf8("确认")));
  seen.sort();
  EXPECT_EQ(seen, (QStringList{QString::fromUtf8("否"), QString::fromUtf8("是")}));

  seen.clear();
  zel::test::WhenMessageBox([&seen](QWidget* w) {
    auto* box = qobject_cast<QMessageBox*>(w);
    for (QAbstractButton* b : box->buttons()) seen << b->text();
    box->buttons().front()->click();
  });
  host.message(nullptr, QString::fromUtf8("补丁已成功卸载！"), QString::fromUtf8("通知"),
               TLauncherHost::Icon::Information);
  EXPECT_EQ(seen, QStringList{QString::fromUtf8("确定")});
}

// The folder choice the installation falls back to, with its buttons in Chinese too.
TEST(LauncherLook, TheFolderChoiceAnswersInChinese) {
  zel::test::TTempDir dir;
  TLauncherHost host = SystemLauncherHost();
  QStringList seen;
  QString title;
  zel::test::WhenModal([](QWidget* w) { return qobject_cast<QFileDialog*>(w) != nullptr; },
                       [&](QWidget* w) {
                         auto* dialog = qobject_cast<QFileDialog*>(w);
                         title = dialog->windowTitle();
                         for (auto* box : dialog->findChildren<QDialogButtonBox*>())
                           for (QAbstractButton* b : box->buttons()) seen << b->text();
                         dialog->setDirectory(QString::fromStdString(dir.Path().string()));
                         dialog->selectFile(QString::fromStdString(dir.Path().string()));
                         for (auto* box : dialog->findChildren<QDialogButtonBox*>())
                           for (QAbstractButton* b : box->buttons())
                             if (box->buttonRole(b) == QDialogButtonBox::AcceptRole) b->click();
                       });
  const std::string chosen = host.chooseFolder(nullptr, QString::fromUtf8("选择Kalvia安装目录"));
  EXPECT_EQ(title, QString::fromUtf8("选择Kalvia安装目录"));
  seen.sort();
  EXPECT_EQ(seen, (QStringList{QString::fromUtf8("取消"), QString::fromUtf8("选择")}));
  EXPECT_EQ(fs::path(chosen), dir.Path());
}
