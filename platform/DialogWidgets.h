#pragma once

// Small Qt helpers shared by the dialog forms of the engine and the installer.

#include <QString>

#include <optional>
#include <string>
#include <string_view>

class QKeyEvent;
class QPushButton;
class QTabWidget;
class QWidget;

namespace zel {

// Game text (the edition's encoding) for a widget.
QString EditionText(std::string_view editionBytes);
// A widget's text back in the edition's encoding; characters it cannot hold become '?'.
std::string EditionBytes(const QString& text);
// A form's own Japanese caption, written in the source as CP932 bytes, in the edition's
// language (EditionFormText).
QString FormText(std::string_view cp932);
// The single byte a key press types in the edition's encoding, if it types one.
std::optional<char> KeyByte(const QKeyEvent& e);
// A form's own caption written in the source as UTF-8, in the edition's language.
QString Utf8Text(const char* utf8);
// A push button named as its control, which never takes Enter as the form's default.
QPushButton* NamedButton(QWidget* parent, const char* name, const char* caption);
// A page named as its control, added to the tab widget under its caption.
QWidget* NamedPage(QTabWidget* tabs, const char* name, const char* caption);
// A standard message box with the application title, owned by the given widget.
void ShowStandardMessage(QWidget* owner, const QString& text);

}  // namespace zel
