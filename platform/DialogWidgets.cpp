/*
 * Converts between Qt strings and the edition's bytes by way of UTF-8, and builds named widgets
 * for dialog forms. A form caption is written either as CP932 bytes or as UTF-8, and both kinds
 * pass through EditionFormText before display.
 */
#include "platform/DialogWidgets.h"

#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>

#include "platform/DialogText.h"
#include "platform/Dialogs.h"
#include "platform/FormTexts.h"
#include "platform/TextCodec.h"

namespace zel {

QString EditionText(std::string_view editionBytes) {
  return QString::fromStdString(ToUtf8(editionBytes));
}

std::string EditionBytes(const QString& text) {
  return EditionBytesLossy(text.toUtf8().toStdString());
}

QString FormText(std::string_view cp932) {
  return QString::fromStdString(EditionFormText(ToUtf8(cp932, "CP932")));
}

std::optional<char> KeyByte(const QKeyEvent& e) {
  const QString t = e.text();
  if (t.isEmpty()) return std::nullopt;
  // A key counts only if its text converts to exactly one byte; a double-byte character or text of
  // several characters gives none.
  const auto bytes = FromUtf8(t.toUtf8().toStdString());
  if (!bytes || bytes->size() != 1) return std::nullopt;
  return (*bytes)[0];
}

void ShowStandardMessage(QWidget* owner, const QString& text) {
  QMessageBox box(QMessageBox::NoIcon, EditionText(ApplicationTitle()), text,
                  QMessageBox::Ok, owner);
  box.exec();
}

QString Utf8Text(const char* utf8) { return QString::fromStdString(EditionFormText(utf8)); }

QPushButton* NamedButton(QWidget* parent, const char* name, const char* caption) {
  auto* b = new QPushButton(Utf8Text(caption), parent);
  b->setObjectName(name);
  // With autoDefault off, a focused button never becomes the default that Enter presses.
  b->setAutoDefault(false);
  return b;
}

QWidget* NamedPage(QTabWidget* tabs, const char* name, const char* caption) {
  // The page has no parent until addTab, which makes the tab widget its owner.
  auto* sheet = new QWidget;
  sheet->setObjectName(name);
  tabs->addTab(sheet, Utf8Text(caption));
  return sheet;
}

}  // namespace zel
