/*
 * Builds the checked text-input dialog: a group box with a prompt, the line edit, a length note
 * and the forbidden characters, plus OK and Cancel. Each showing clears Result, rewrites the
 * length note from MaxLength and focuses the edit, so MaxLength must be set before the dialog is
 * run. OK runs the length check, then the character check; a failing check tells the player and
 * keeps the dialog open.
 */
#include "engine/shell/TextInputDlg.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "platform/DialogText.h"
#include "platform/DialogWidgets.h"
#include "platform/TextCodec.h"

namespace zel {

TTextInputDlg::TTextInputDlg(QWidget* owner) : QDialog(owner) {
  setObjectName("TextInputDlg");
  // No close-button hint is given, only a title bar.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  setFixedSize(553, 243);
  // "Text input"
  setWindowTitle(FormText("\x83" "e\x83L\x83X\x83g\x93\xFC\x97\xCD"));

  GroupBox1 = new QGroupBox(this);
  GroupBox1->setObjectName("GroupBox1");
  GroupBox1->setGeometry(8, 8, 537, 193);
  // "Please enter characters"
  GroupBox1->setTitle(FormText("\x95\xB6\x8E\x9A\x82\xF0\x93\xFC\x97\xCD\x82\xB5\x82\xC4\x82\xAD"
                               "\x82\xBE\x82\xB3\x82\xA2"));

  Label1 = new QLabel(GroupBox1);
  Label1->setObjectName("Label1");
  Label1->setGeometry(16, 24, 505, 17);
  // "Please enter"
  Label1->setText(FormText("\x93\xFC\x97\xCD\x82\xB5\x82\xC4\x82\xAD\x82\xBE\x82\xB3\x82\xA2"));

  Edit1 = new QLineEdit(GroupBox1);
  Edit1->setObjectName("Edit1");
  Edit1->setGeometry(16, 48, 505, 24);

  Label4 = new QLabel(GroupBox1);
  Label4->setObjectName("Label4");
  Label4->setGeometry(16, 80, 505, 17);
  // "Up to 16 characters"
  Label4->setText(FormText("\x8D\xC5\x91\xE5" "16\x95\xB6\x8E\x9A\x82\xDC\x82\xC5"));

  Label2 = new QLabel(GroupBox1);
  Label2->setObjectName("Label2");
  Label2->setGeometry(16, 120, 505, 17);
  // "[Note] External characters, control characters and the characters below cannot be used."
  Label2->setText(FormText("[\x92\x8D\x88\xD3] \x8AO\x8E\x9A\x81" "A\x90\xA7\x8C\xE4\x95\xB6\x8E\x9A"
                           "\x81" "A\x88\xC8\x89\xBA\x82\xCC\x95\xB6\x8E\x9A\x82\xCD\x8Eg\x97p"
                           "\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1\x81" "B"));

  Label3 = new QLabel(GroupBox1);
  Label3->setObjectName("Label3");
  Label3->setGeometry(16, 144, 505, 17);
  // The forbidden characters themselves, shown literally.
  Label3->setText(QStringLiteral("\"  ,  \\  {  }"));

  Button1 = new QPushButton(this);
  Button1->setObjectName("Button1");
  Button1->setGeometry(312, 209, 113, 25);
  Button1->setText(FormText("\x82n\x82j"));  // full-width "OK"
  connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });

  Button2 = new QPushButton(this);
  Button2->setObjectName("Button2");
  Button2->setGeometry(432, 209, 113, 25);
  Button2->setText(FormText("\x83L\x83\x83\x83\x93\x83Z\x83\x8B"));  // "Cancel"
  connect(Button2, &QPushButton::clicked, this, [this] { done(QDialog::Rejected); });
}

void TTextInputDlg::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  // Cleared on every show, so a Cancel after an earlier OK yields 0.
  Result = 0;
  Label4->setText(FormText(TextLengthNote(MaxLength)));
  Edit1->setFocus();
}

bool TTextInputDlg::CheckLength() {
  // The limit counts bytes of the text in the edition's encoding, not characters.
  if (!ExceedsByteLimit(EditionBytes(Edit1->text()), MaxLength)) return false;
  ShowStandardMessage(this, FormText(TextLengthMessage(MaxLength)));
  return true;
}

bool TTextInputDlg::HasForbiddenChars() {
  const auto bytes = FromUtf8(Edit1->text().toUtf8().toStdString());
  // A text FromUtf8 cannot convert gives no bytes and is refused like one holding a forbidden
  // character.
  if (bytes && !HasForbiddenChar(*bytes)) return false;
  ShowStandardMessage(this, FormText(ForbiddenCharMessage()));
  return true;
}

void TTextInputDlg::Button1Click() {
  // Short-circuits: a too-long text gets only the length message.
  if (CheckLength() || HasForbiddenChars()) return;
  Result = 1;
  done(QDialog::Accepted);
}

}  // namespace zel
