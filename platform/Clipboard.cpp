/*
 * Wraps the application's clipboard and the desktop's URL opener behind plain std types. Each
 * clipboard function first checks that a GUI application exists; without one it does nothing or
 * returns false or "". The opener lives in a function-local static, so a replacement set through
 * SetDesktopOpener stays in place for the rest of the process.
 */
#include "platform/Clipboard.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QUrl>

namespace zel {

namespace {

QClipboard* Board() { return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) ? QGuiApplication::clipboard() : nullptr; }

TDesktopOpener& Opener() {
  static TDesktopOpener opener;
  return opener;
}

}  // namespace

bool ClipboardHasText() {
  QClipboard* board = Board();
  const QMimeData* data = board ? board->mimeData() : nullptr;
  return data && data->hasText();
}

bool ClipboardHasImage() {
  QClipboard* board = Board();
  const QMimeData* data = board ? board->mimeData() : nullptr;
  return data && data->hasImage();
}

std::string ClipboardTextUtf8() {
  QClipboard* board = Board();
  return board ? board->text().toStdString() : std::string();
}

void SetClipboardTextUtf8(const std::string& text) {
  if (QClipboard* board = Board()) board->setText(QString::fromStdString(text));
}

void SetClipboardImage(int32_t width, int32_t height, const uint32_t* pixels) {
  QClipboard* board = Board();
  if (!board || width <= 0 || height <= 0 || !pixels) return;
  // The pixels are wrapped without copying, with a stride of width * 4 bytes. copy() detaches the
  // image from the caller's buffer before the clipboard keeps it.
  QImage image(reinterpret_cast<const uchar*>(pixels), width, height, width * 4,
               QImage::Format_ARGB32);
  board->setImage(image.copy());
}

bool OpenWithDesktop(const std::string& url) {
  if (Opener()) return Opener()(url);
  // StrictMode makes a malformed URL invalid instead of repairing it, so openUrl then returns
  // false.
  return QDesktopServices::openUrl(QUrl(QString::fromStdString(url), QUrl::StrictMode));
}

void SetDesktopOpener(TDesktopOpener opener) { Opener() = std::move(opener); }

}  // namespace zel
