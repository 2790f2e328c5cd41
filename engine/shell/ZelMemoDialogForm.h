#pragma once

// The scripts' memo viewer: a list's text in a memo, optionally editable, with a copy button.

#include <QDialog>

#include <cstdint>

class QGroupBox;
class QPlainTextEdit;
class QPushButton;

namespace zel {

class TZelMemoDialogForm : public QDialog {
 public:
  explicit TZelMemoDialogForm(QWidget* owner);

  QGroupBox* GroupBox5 = nullptr;
  QPlainTextEdit* Memo = nullptr;
  QPushButton* OkButton = nullptr;      // closes with QDialog::Accepted
  QPushButton* CopyButton = nullptr;    // puts the memo's text on the clipboard
  QPushButton* CancelButton = nullptr;  // closes with QDialog::Rejected
  uint8_t Editable = 0;                 // read at show time

 protected:
  void showEvent(QShowEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
};

}  // namespace zel
