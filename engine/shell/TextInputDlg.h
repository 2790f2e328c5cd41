#pragma once

// The checked text-input form the scripts' text dialog runs.

#include <QDialog>

#include <cstdint>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace zel {

class TTextInputDlg : public QDialog {
 public:
  explicit TTextInputDlg(QWidget* owner);

  // True (after telling the player) when the text holds a forbidden character or one the
  // edition's encoding cannot hold.
  bool HasForbiddenChars();
  // True (after telling the player) when the text is longer than MaxLength bytes.
  bool CheckLength();

  QGroupBox* GroupBox1 = nullptr;
  QLabel* Label1 = nullptr;  // the prompt
  QLineEdit* Edit1 = nullptr;
  QLabel* Label4 = nullptr;  // the length note
  QLabel* Label2 = nullptr;
  QLabel* Label3 = nullptr;
  QPushButton* Button1 = nullptr;  // OK
  QPushButton* Button2 = nullptr;  // cancel
  int32_t Result = 0;
  int32_t MaxLength = -1;  // bytes; -1 = no limit

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  void Button1Click();
};

}  // namespace zel
