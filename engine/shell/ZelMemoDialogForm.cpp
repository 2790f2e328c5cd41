/*
 * Builds the memo viewer: a group box holding a non-wrapping plain-text memo with both scroll
 * bars, and three buttons along the bottom. OK and Cancel close with Accepted and Rejected; Copy
 * puts the memo's whole text on the clipboard and leaves the dialog open. Editable is applied at
 * each show, and resizeEvent places every widget against the current size.
 */
#include "engine/shell/ZelMemoDialogForm.h"

#include <QClipboard>
#include <QGroupBox>
#include <QGuiApplication>
#include <QPalette>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/DialogWidgets.h"

namespace zel {

TZelMemoDialogForm::TZelMemoDialogForm(QWidget* owner) : QDialog(owner) {
  setObjectName("ZelMemoDialogForm");
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  setWindowTitle(FormText("\x83^\x83" "C\x83g\x83\x8B"));  // "Title"

  GroupBox5 = new QGroupBox(FormText("\x83L\x83\x83\x83v\x83V\x83\x87\x83\x93"), this);  // "Caption"
  GroupBox5->setObjectName("GroupBox5");
  Memo = new QPlainTextEdit(GroupBox5);
  Memo->setObjectName("Memo");
  Memo->setLineWrapMode(QPlainTextEdit::NoWrap);
  Memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  Memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // Read-only until showEvent applies Editable.
  Memo->setReadOnly(true);
  auto* layout = new QVBoxLayout(GroupBox5);
  layout->addWidget(Memo);

  OkButton = new QPushButton(FormText("\x82n\x82j"), this);  // full-width "OK"
  OkButton->setObjectName("OkButton");
  // "Copy to clipboard"
  CopyButton = new QPushButton(
      FormText("\x83N\x83\x8A\x83" "b\x83v\x83{\x81[\x83h\x82\xC9\x83R\x83s\x81["), this);
  CopyButton->setObjectName("CopyButton");
  CancelButton = new QPushButton(FormText("\x83L\x83\x83\x83\x93\x83Z\x83\x8B"), this);  // "Cancel"
  CancelButton->setObjectName("CancelButton");
  // Sizes are set once here; resizeEvent only moves the buttons.
  for (QPushButton* b : {OkButton, CopyButton, CancelButton}) {
    b->resize(129, 25);
    b->setAutoDefault(false);
  }

  connect(OkButton, &QPushButton::clicked, this, [this] { done(QDialog::Accepted); });
  connect(CancelButton, &QPushButton::clicked, this, [this] { done(QDialog::Rejected); });
  connect(CopyButton, &QPushButton::clicked, this,
          [this] { QGuiApplication::clipboard()->setText(Memo->toPlainText()); });
  resize(495, 449);
}

void TZelMemoDialogForm::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  QPalette palette = Memo->palette();
  // A read-only memo takes the button colour as its background, an editable one the usual
  // text-field colour.
  const QPalette::ColorRole role = Editable ? QPalette::Base : QPalette::Button;
  palette.setColor(QPalette::Base, QGuiApplication::palette().color(role));
  Memo->setPalette(palette);
  Memo->setReadOnly(!Editable);
}

void TZelMemoDialogForm::resizeEvent(QResizeEvent* e) {
  QDialog::resizeEvent(e);
  const int w = width();
  const int h = height();
  // Example at the starting 495 by 449: the group box is 479 by 393 at (8, 8), and the buttons sit
  // at y 417 with OK at x 217 and Cancel at x 361, ending 5 pixels from the right edge.
  GroupBox5->setGeometry(8, 8, w - 16, h - 56);
  CopyButton->move(8, h - 32);
  OkButton->move(w - 278, h - 32);
  CancelButton->move(w - 134, h - 32);
}

}  // namespace zel
