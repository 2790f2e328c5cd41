/*
 * Exercises two shell dialog forms by posting zero-delay timers that act on a form's public
 * controls once exec() has entered its modal loop, then checking the form's Result field or exec's
 * return value. The memo form is also shown and resized directly to check where its controls land.
 */
#include <QClipboard>
#include <QCoreApplication>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include "engine/shell/TextInputDialogForm.h"
#include "engine/shell/ZelMemoDialogForm.h"

namespace zel {
namespace {

// Each case builds a fresh form so a Result set by one action cannot carry into the next; the
// timer fires inside exec's loop, so the action runs while the form is modal and its effect is
// what ends exec.
TEST(TextInputDialogForm, ButtonsAndEnterSetTheResult) {
  struct {
    const char* what;
    int action;  // 0 Button1, 1 Enter in Edit1, 2 Button2, 3 close
    uint8_t expected;
  } const cases[] = {{"OK", 0, 1}, {"Enter", 1, 1}, {"Cancel", 2, 0}, {"closed", 3, 0}};
  for (const auto& c : cases) {
    TTextInputDialogForm form(nullptr);
    EXPECT_EQ(form.Result, 0);
    const int action = c.action;
    QTimer::singleShot(0, &form, [&form, action] {
      if (action == 0) form.Button1->click();
      if (action == 1) emit form.Edit1->returnPressed();
      if (action == 2) form.Button2->click();
      // Closing the window without a button leaves Result at 0, the same as Cancel.
      if (action == 3) form.close();
    });
    form.exec();
    EXPECT_EQ(form.Result, c.expected) << c.what;
  }
}

TEST(ZelMemoDialogForm, LaysOutItsControlsOnEveryResize) {
  TZelMemoDialogForm form(nullptr);
  form.show();
  form.resize(600, 500);
  QCoreApplication::processEvents();
  ASSERT_EQ(form.size(), QSize(600, 500));
  // The expected rectangles keep fixed margins from the new size: for 600 by 500 the group box
  // spans x 8 to 592 and y 8 to 452, and the buttons sit 32 pixels above the bottom edge.
  EXPECT_EQ(form.GroupBox5->geometry(), QRect(8, 8, 600 - 16, 500 - 56));
  EXPECT_EQ(form.CopyButton->pos(), QPoint(8, 500 - 32));
  EXPECT_EQ(form.OkButton->pos(), QPoint(600 - 278, 500 - 32));
  EXPECT_EQ(form.CancelButton->pos(), QPoint(600 - 134, 500 - 32));
}

TEST(ZelMemoDialogForm, EditableFlagDecidesAtShowTime) {
  for (uint8_t editable : {uint8_t{0}, uint8_t{1}}) {
    TZelMemoDialogForm form(nullptr);
    form.Editable = editable;
    bool readOnly = false;
    // The flag is read only when the dialog is shown, so the check runs from a timer inside exec
    // rather than right after setting Editable.
    QTimer::singleShot(0, &form, [&form, &readOnly] {
      readOnly = form.Memo->isReadOnly();
      form.OkButton->click();
    });
    EXPECT_EQ(form.exec(), QDialog::Accepted);
    EXPECT_EQ(readOnly, editable == 0);
  }
}

TEST(ZelMemoDialogForm, CopyPutsTheWholeTextOnTheClipboardAndCancelRejects) {
  TZelMemoDialogForm form(nullptr);
  form.Memo->setPlainText("line 1\nline 2");
  form.CopyButton->click();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "line 1\nline 2");
  QTimer::singleShot(0, &form, [&form] { form.CancelButton->click(); });
  EXPECT_EQ(form.exec(), QDialog::Rejected);
}

}  // namespace
}  // namespace zel
