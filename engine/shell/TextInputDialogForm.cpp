/*
 * Builds a fixed-size one-line input dialog: a titled group box around a line edit, with OK and
 * Cancel below. OK and Enter in the edit both set Result to 1 and accept; Cancel rejects without
 * touching Result, so a reused form keeps an earlier 1 until its owner clears it.
 */
#include "engine/shell/TextInputDialogForm.h"

#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>

#include "platform/DialogWidgets.h"

namespace zel {

TTextInputDialogForm::TTextInputDialogForm(QWidget* owner) : QDialog(owner) {
  setObjectName("TextInputDialogForm");
  setWindowTitle(QStringLiteral("TextInputDialogForm"));
  setFixedSize(506, 103);

  GroupBox1 = new QGroupBox(this);
  GroupBox1->setObjectName("GroupBox1");
  GroupBox1->setGeometry(8, 8, 490, 57);
  // "Please enter text"
  GroupBox1->setTitle(FormText("\x83" "e\x83L\x83X\x83g\x82\xF0\x93\xFC\x97\xCD\x82\xB5\x82\xC4"
                               "\x82\xAD\x82\xBE\x82\xB3\x82\xA2"));

  Edit1 = new QLineEdit(GroupBox1);
  Edit1->setObjectName("Edit1");
  Edit1->setGeometry(8, 22, 474, 24);

  Button1 = new QPushButton(QStringLiteral("OK"), this);
  Button1->setObjectName("Button1");
  Button1->setGeometry(272, 72, 105, 25);
  // Neither button is auto-default, so Enter is left to the edit's returnPressed handler.
  Button1->setAutoDefault(false);

  Button2 = new QPushButton(QStringLiteral("Cancel"), this);
  Button2->setObjectName("Button2");
  Button2->setGeometry(393, 72, 105, 25);
  Button2->setAutoDefault(false);

  const auto confirm = [this] {
    Result = 1;
    done(QDialog::Accepted);
  };
  connect(Button1, &QPushButton::clicked, this, confirm);
  connect(Edit1, &QLineEdit::returnPressed, this, confirm);
  connect(Button2, &QPushButton::clicked, this, [this] { done(QDialog::Rejected); });
}

}  // namespace zel
