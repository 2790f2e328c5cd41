// The installer's and uninstaller's real pages with the demo's setup texts, drawn offscreen as
// the player meets them: every caption fits its control, nothing overlaps, the progress says its
// percentage once, and the packaging question answers in Japanese.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "base/FilePack.h"
#include "engine/ModalDriver.h"
#include "installer/ExeTail.h"
#include "installer/Form1.h"
#include "platform/TextCodec.h"
#include "support/FileText.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;
using namespace zel;

namespace {

// The demo's setup texts as the build ships them: the size filled in, in Shift-JIS.
std::string DemoTexts() {
  std::string utf8 = test::Get(fs::path(ZEL_TEST_DEMO_DIR).parent_path() / "installer/Data/Share/MessageData.dat");
  const std::string size = "@INSTALL_SIZE@";
  const size_t at = utf8.find(size);
  if (at != std::string::npos) utf8.replace(at, size.size(), "123456789");
  return FromUtf8(utf8, "CP932").value_or("");
}

// A program image followed, for a marker, by a pack holding the setup texts.
void MakeProgram(const fs::path& file, uint32_t marker, const std::string& texts) {
  test::Put(file, std::string(1000, 'P'));
  if (marker == 0) return;
  {
    TFilePack pack(file, true, true, 1000, 0);
    TMemoryStream s(texts.data(), texts.size());
    pack.AddPackEntry("Data\\Share\\MessageData.dat", s, true, true);
    pack.WritePackTrailer();
  }
  AppendExeTail(file, 1000, marker);
}

TInstallerHost QuietHost(const fs::path& running, std::vector<std::string> args = {}) {
  TInstallerHost h;
  h.runningFile = running.string();
  h.args = std::move(args);
  h.askPackaging = [] { return false; };
  h.startProcess = [](const std::string&, const std::vector<std::string>&, const std::string&) { return true; };
  h.openFolder = [](const std::string&) {};
  h.wait = [](int) {};
  return h;
}

struct TRegistryDir {
  test::TTempDir dir;
  TRegistryDir() { setenv("ZELVARINE_REGISTRY_DIR", dir.Path().c_str(), 1); }
  ~TRegistryDir() { unsetenv("ZELVARINE_REGISTRY_DIR"); }
};

std::string Name(const QWidget* w) { return w->objectName().toStdString(); }

// The page as shown: each button's caption fits it and stays inside its parent, no controls
// overlap, a group's controls stay inside its frame below its caption, each label's text fits.
constexpr int kCaptionRoom = 12;

void ExpectPageFits(QWidget* page) {
  SCOPED_TRACE(Name(page));
  for (QPushButton* b : page->findChildren<QPushButton*>()) {
    if (!b->isVisibleTo(page)) continue;
    const QFontMetrics fm(b->font());
    const int margins = b->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, b) +
                        2 * b->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, b);
    EXPECT_LE(fm.horizontalAdvance(b->text()) + margins, b->width())
        << Name(b) << " " << b->text().toStdString();
    // ...with room to spare: a caption that nearly fills its button looks cramped.
    EXPECT_LE(fm.horizontalAdvance(b->text()) + margins + kCaptionRoom, b->width())
        << Name(b) << " " << b->text().toStdString();
    EXPECT_LE(fm.height(), b->height()) << Name(b);
    EXPECT_TRUE(b->parentWidget()->rect().contains(b->geometry())) << Name(b);
  }
  // No two controls side by side overlap, on the page or in a group.
  std::vector<QWidget*> parents = {page};
  for (QGroupBox* g : page->findChildren<QGroupBox*>()) parents.push_back(g);
  for (QWidget* parent : parents) {
    std::vector<QWidget*> shown;
    for (QWidget* w : parent->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
      if (w->isVisibleTo(page)) shown.push_back(w);
    for (size_t i = 0; i < shown.size(); ++i)
      for (size_t j = i + 1; j < shown.size(); ++j)
        EXPECT_FALSE(shown[i]->geometry().intersects(shown[j]->geometry()))
            << Name(shown[i]) << " " << Name(shown[j]);
  }
  for (QGroupBox* g : page->findChildren<QGroupBox*>()) {
    if (!g->isVisibleTo(page)) continue;
    // Inside the frame, below the caption.
    for (QWidget* w : g->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
      if (w->isVisibleTo(page)) {
        EXPECT_TRUE(g->contentsRect().contains(w->geometry())) << Name(g) << " " << Name(w);
      }
    EXPECT_TRUE(page->rect().contains(g->geometry())) << Name(g);
  }
  for (QLabel* l : page->findChildren<QLabel*>()) {
    if (!l->isVisibleTo(page) || l->text().isEmpty()) continue;
    const int needed = l->wordWrap() ? l->heightForWidth(l->width()) : l->sizeHint().height();
    EXPECT_LE(needed, l->height()) << Name(l) << " " << l->text().toStdString();
    if (!l->wordWrap()) {
      EXPECT_LE(l->sizeHint().width(), l->width()) << Name(l);
    }
  }
}

}  // namespace

TEST(WizardLook, EveryPageFitsItsCaptions) {
  TRegistryDir registry;
  test::TTempDir dir("zelwizardlook");
  const std::string texts = DemoTexts();
  ASSERT_FALSE(texts.empty());
  test::Put(dir / "src/Data/Share/MessageData.dat", texts);
  MakeProgram(dir / "src/setup", 0, "");
  {
    TForm1 f(QuietHost(dir / "src/setup"));
    f.show();
    for (QWidget* page : {f.TopTab, f.AdminiErrorTab, f.DuplicationTab, f.TypeTab, f.DirectoryTab,
                          f.ShortcutTab, f.CompleteTab}) {
      f.ShowPage(page);
      QApplication::processEvents();
      ExpectPageFits(page);
    }
    f.hide();
  }
  MakeProgram(dir / "un.exe", UninstallerMarker, texts);
  TForm1 u(QuietHost(dir / "un.exe", {"-remote", (dir / "game/UnInstall.exe").string()}));
  ASSERT_EQ(u.Mode, TForm1::ModeUninstall);
  u.show();
  for (QWidget* page : {u.UnInstallTopTab, u.UnInstallAdminiErrorTab, u.UnInstallCheckTab,
                        u.UnInstallCompleteTab}) {
    u.ShowPage(page);
    QApplication::processEvents();
    ExpectPageFits(page);
  }
  u.hide();
}

// While the files are copied, the page shows the percentage once: in the setup texts' line.
TEST(WizardLook, TheProgressShowsItsPercentageOnce) {
  TRegistryDir registry;
  test::TTempDir dir("zelwizardlook");
  const std::string texts =
      *FromUtf8("ApplicationName=テスト\r\nKeyName=zeltest\r\nDestDirectory=Title\\\r\n"
                "InstallTypeEnable=FALSE\r\nInstallTypeSize=10\r\nMakeDirectoryDialogText=\r\n"
                "InstallParsent=%%%Parsent%\r\npackage0=\r\n{\r\n-1,big,0\r\n}\r\n",
                "CP932");
  test::Put(dir / "src/Data/Share/MessageData.dat", texts);
  test::Put(dir / "src/big", std::string(3 << 20, 'n'));
  MakeProgram(dir / "src/setup", 0, "");
  TForm1 f(QuietHost(dir / "src/setup"));
  f.show();
  f.Button1->click();
  ASSERT_EQ(f.CurrentPage(), f.DirectoryTab);
  f.Edit1->setText(QString::fromStdString((dir / "target").string()));
  f.Button2->click();
  ASSERT_EQ(f.CurrentPage(), f.ShortcutTab);
  f.CheckBox1->setChecked(false);
  f.Button16->click();
  ASSERT_EQ(f.CurrentPage(), f.InstallTab);
  bool seen = false;
  for (int i = 0; i < 5000 && f.CurrentPage() == f.InstallTab; ++i) {
    QApplication::processEvents();
    f.Timer1Timer();
    const QString percent = QString::number(f.ProgressBar1->value()) + "%";
    if (f.CurrentPage() != f.InstallTab || f.Label7->text() != percent) continue;
    seen = true;
    QStringList shown;
    for (QLabel* l : f.InstallTab->findChildren<QLabel*>())
      if (l->isVisibleTo(f.InstallTab)) shown << l->text();
    if (f.ProgressBar1->isTextVisible()) shown << f.ProgressBar1->text();
    ASSERT_EQ(shown.filter(percent).size(), 1) << shown.join(" | ").toStdString();
  }
  EXPECT_TRUE(seen);
  f.hide();
}

// The packaging tool's question, as pakset started plainly asks it.
TEST(WizardLook, ThePackagingQuestionAnswersInJapanese) {
  TInstallerHost host = SystemInstallerHost(0, nullptr);
  QStringList seen;
  test::WhenMessageBox([&seen](QWidget* w) {
    auto* box = qobject_cast<QMessageBox*>(w);
    for (QAbstractButton* b : box->buttons()) seen << b->text();
    box->button(QMessageBox::No)->click();
  });
  EXPECT_FALSE(host.askPackaging());
  seen.sort();
  EXPECT_EQ(seen.join(",").toStdString(), "いいえ,はい");
}
