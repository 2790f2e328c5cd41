#include "engine/shell/PrintScreenLock.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>

#include <gtest/gtest.h>

namespace zel {
namespace {

QImage Picture() {
  QImage image(4, 4, QImage::Format_RGB32);
  image.fill(Qt::red);
  return image;
}

TEST(PrintScreenLock, StartsEnabledWithItsDefaultText) {
  TPrintScreenLock lock(60000);
  EXPECT_TRUE(lock.Enabled());
  EXPECT_EQ(lock.Text(), "Lock ScreenShot !!");
  lock.SetText("***");
  lock.SetEnabled(false);
  EXPECT_EQ(lock.Text(), "***");
  EXPECT_FALSE(lock.Enabled());
  // Destruction wakes the sleeping thread rather than waiting out its minute.
}

TEST(PrintScreenLock, APictureOnTheClipboardBecomesTheText) {
  QClipboard* clipboard = QGuiApplication::clipboard();
  clipboard->setImage(Picture());
  ASSERT_TRUE(clipboard->mimeData()->hasImage());
  EXPECT_TRUE(TPrintScreenLock::ReplaceClipboardBitmap("***"));
  EXPECT_FALSE(clipboard->mimeData()->hasImage());
  EXPECT_EQ(clipboard->text(), "***");

  clipboard->setText("keep me");
  EXPECT_FALSE(TPrintScreenLock::ReplaceClipboardBitmap("***"));
  EXPECT_EQ(clipboard->text(), "keep me");
}

TEST(PrintScreenLock, EnabledThreadReplacesAPicture) {
  QClipboard* clipboard = QGuiApplication::clipboard();
  clipboard->setImage(Picture());
  TPrintScreenLock lock(1);
  lock.SetText("locked");
  // Waits for the thread's first poll to reach the main thread; the bound only keeps a broken
  // thread from hanging the run.
  QDeadlineTimer deadline(30000);
  while (clipboard->text() != "locked" && !deadline.hasExpired())
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  EXPECT_EQ(clipboard->text(), "locked");
}

}  // namespace
}  // namespace zel
