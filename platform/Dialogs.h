#pragma once

// The small modal questions of the engine and the installer. Texts are bytes in the edition's
// encoding; each call makes its form, shows it modally and frees it. An empty text shows nothing.

#include <cstdint>
#include <string>

class QString;
class QWidget;

namespace zel {

// The application title that "%%%app" stands for, in the edition's encoding.
std::string ApplicationTitle();
// Sets the application title (the text in the edition's encoding).
void SetApplicationTitle(const std::string& title);
// The same title as Unicode text; until one is set, the application's name.
QString ApplicationTitleText();
void SetApplicationTitleText(const QString& title);

// One button; nothing when the text is empty.
void ShowMessageDialog(const std::string& title, const std::string& text,
                       const std::string& buttonCaption, QWidget* owner);

// 1 yes, 0 no (also when closed otherwise); 1 without a dialog when the text is empty.
int32_t AskYesNo(const std::string& title, const std::string& text, const std::string& yesCaption,
                 const std::string& noCaption, QWidget* owner);

// 1 yes, 0 no (also when closed otherwise), -1 cancel; 1 without a dialog for an empty text.
int32_t AskYesNoCancel(const std::string& title, const std::string& text,
                       const std::string& yesCaption, const std::string& noCaption,
                       const std::string& cancelCaption, QWidget* owner);

// The window-close choice: 1 exit, 0 back to title, -1 cancel (also for the close box);
// 1 without a dialog when the text is empty.
int32_t AskCloseAction(const std::string& title, const std::string& text,
                       const std::string& exitCaption, const std::string& resetCaption,
                       const std::string& cancelCaption, QWidget* owner);

}  // namespace zel
