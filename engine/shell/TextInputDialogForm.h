#pragma once

// The scripts' plain one-line input form.

#include <QDialog>

#include <cstdint>

class QGroupBox;
class QLineEdit;
class QPushButton;

namespace zel {

class TTextInputDialogForm : public QDialog {
 public:
  explicit TTextInputDialogForm(QWidget* owner);

  QGroupBox* GroupBox1 = nullptr;
  QLineEdit* Edit1 = nullptr;
  QPushButton* Button1 = nullptr;  // OK
  QPushButton* Button2 = nullptr;  // Cancel
  uint8_t Result = 0;              // 1 after Button1 (or Enter in Edit1)
};

}  // namespace zel
