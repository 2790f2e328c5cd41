#include "platform/Dialogs.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "engine/ModalDriver.h"

namespace zel {
namespace {

using test::WhenForm;

class DialogsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    oldName_ = QGuiApplication::applicationDisplayName();
    QGuiApplication::setApplicationDisplayName("Demo Game");
  }
  void TearDown() override { QGuiApplication::setApplicationDisplayName(oldName_); }

 private:
  QString oldName_;
};

QPushButton* Button(QWidget* form, const char* name) {
  auto* b = form->findChild<QPushButton*>(name);
  EXPECT_NE(b, nullptr) << name;
  return b;
}

void PressKey(QWidget* form, Qt::Key key, const QString& text) {
  QWidget* target = form->focusWidget() ? form->focusWidget() : form;
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
  QApplication::sendEvent(target, &press);
}

// The four calls with the same shape: captions a, b, c (c unused by the two-button forms).
using TAsk = std::function<int32_t(const std::string& title, const std::string& text)>;

int32_t AskTwo(const std::string& title, const std::string& text) {
  return AskYesNo(title, text, "Yes(Y)", "No(N)", nullptr);
}
int32_t AskThree(const std::string& title, const std::string& text) {
  return AskYesNoCancel(title, text, "Yes(Y)", "No(N)", "Cancel(C)", nullptr);
}
int32_t AskClose(const std::string& title, const std::string& text) {
  return AskCloseAction(title, text, "Exit(X)", "Title(T)", "Cancel(C)", nullptr);
}

TEST_F(DialogsTest, EmptyTextShowsNoDialog) {
  bool sawDialog = false;
  const auto guard = [&sawDialog] {
    QTimer::singleShot(0, [&sawDialog] {
      if (QWidget* w = QApplication::activeModalWidget()) {
        sawDialog = true;
        w->close();
      }
    });
  };
  guard();
  ShowMessageDialog("t", "", "OK", nullptr);
  guard();
  EXPECT_EQ(AskYesNo("t", "", "", "", nullptr), 1);
  guard();
  EXPECT_EQ(AskYesNoCancel("t", "", "", "", "", nullptr), 1);
  guard();
  EXPECT_EQ(AskCloseAction("t", "", "", "", "", nullptr), 1);
  QCoreApplication::processEvents();
  EXPECT_FALSE(sawDialog);
}

TEST_F(DialogsTest, ButtonsGiveTheirResults) {
  struct {
    const char* what;
    TAsk ask;
    const char* button;  // nullptr: close the form (Alt+F4 or its close box)
    int32_t expected;
  } const cases[] = {
      {"yes/no: yes", AskTwo, "Button1", 1},
      {"yes/no: no", AskTwo, "Button2", 0},
      {"yes/no: closed", AskTwo, nullptr, 0},
      {"yes/no/cancel: yes", AskThree, "Button1", 1},
      {"yes/no/cancel: no", AskThree, "Button2", 0},
      {"yes/no/cancel: cancel", AskThree, "Button3", -1},
      {"yes/no/cancel: closed", AskThree, nullptr, 0},
      {"close: exit", AskClose, "Button3", 1},
      {"close: back to title", AskClose, "Button1", 0},
      {"close: cancel", AskClose, "Button2", -1},
      {"close: close box", AskClose, nullptr, -1},
  };
  for (const auto& c : cases) {
    const char* button = c.button;
    WhenForm([button](QWidget* form) {
      if (button)
        Button(form, button)->click();
      else
        form->close();
    });
    EXPECT_EQ(c.ask("", "Question"), c.expected) << c.what;
  }
}

TEST_F(DialogsTest, AcceleratorKeysClickTheirButtons) {
  struct {
    const char* what;
    TAsk ask;
    Qt::Key key;
    const char* text;
    int32_t expected;
  } const cases[] = {
      {"yes/no: y", AskTwo, Qt::Key_Y, "y", 1},
      {"yes/no: N", AskTwo, Qt::Key_N, "N", 0},
      {"yes/no/cancel: Y", AskThree, Qt::Key_Y, "Y", 1},
      {"yes/no/cancel: n", AskThree, Qt::Key_N, "n", 0},
      {"yes/no/cancel: c", AskThree, Qt::Key_C, "c", -1},
      {"close: x", AskClose, Qt::Key_X, "x", 1},
      {"close: t", AskClose, Qt::Key_T, "t", 0},
      {"close: C", AskClose, Qt::Key_C, "C", -1},
  };
  for (const auto& c : cases) {
    const Qt::Key key = c.key;
    const QString text = c.text;
    WhenForm([key, text](QWidget* form) { PressKey(form, key, text); });
    EXPECT_EQ(c.ask("", "Question"), c.expected) << c.what;
  }
}

TEST_F(DialogsTest, OtherKeysLeaveTheFormOpen) {
  bool stillOpen = false;
  WhenForm([&stillOpen](QWidget* form) {
    PressKey(form, Qt::Key_Q, "q");
    stillOpen = form->isVisible();
    Button(form, "Button1")->click();
  });
  EXPECT_EQ(AskTwo("", "Question"), 1);
  EXPECT_TRUE(stillOpen);
}

TEST_F(DialogsTest, OneButtonMessageShowsItsTextsAndCloses) {
  QString title, label, caption;
  WhenForm([&](QWidget* form) {
    title = form->windowTitle();
    label = form->findChild<QLabel*>("Label1")->text();
    caption = Button(form, "Button1")->text();
    PressKey(form, Qt::Key_O, "o");  // "OK" has no bracket, so no accelerator
    Button(form, "Button1")->click();
  });
  ShowMessageDialog("%%%APP error", "line 1%%%nline 2", "", nullptr);
  EXPECT_EQ(title, "Demo Game error");
  EXPECT_EQ(label, "line 1\r\nline 2");
  EXPECT_EQ(caption, "OK");
}

TEST_F(DialogsTest, MessageFormsTakeTitlesPlaceholdersAndDefaultCaptions) {
  QString title, label, yes, no, cancel, focused;
  WhenForm([&](QWidget* form) {
    title = form->windowTitle();
    label = form->findChild<QLabel*>("Label1")->text();
    yes = Button(form, "Button1")->text();
    no = Button(form, "Button2")->text();
    cancel = Button(form, "Button3")->text();
    focused = form->focusWidget() ? form->focusWidget()->objectName() : QString();
    form->close();
  });
  // Only "%%%n" is replaced in the text, only "%%%app" in the title.
  AskYesNoCancel("", "a%%%Nb %%%app", "", "", "", nullptr);
  EXPECT_EQ(title, "Demo Game");
  EXPECT_EQ(label, "a\r\nb %%%app");
  EXPECT_EQ(yes, "Yes");
  EXPECT_EQ(no, "No");
  EXPECT_EQ(cancel, "Cancel");
  EXPECT_EQ(focused, "Button1");

  WhenForm([&](QWidget* form) {
    focused = form->focusWidget() ? form->focusWidget()->objectName() : QString();
    form->close();
  });
  AskYesNo("t", "q", "", "", nullptr);
  EXPECT_EQ(focused, "Button2");  // No has the focus
}

TEST_F(DialogsTest, CloseDialogExpandsEverythingWithLfCr) {
  QString title, label, exitCaption, resetCaption, cancelCaption, focused;
  WhenForm([&](QWidget* form) {
    title = form->windowTitle();
    label = form->findChild<QLabel*>("Label1")->text();
    exitCaption = Button(form, "Button3")->text();
    resetCaption = Button(form, "Button1")->text();
    cancelCaption = Button(form, "Button2")->text();
    focused = form->focusWidget() ? form->focusWidget()->objectName() : QString();
    form->close();
  });
  EXPECT_EQ(AskCloseAction("", "Leave %%%App?%%%nSure", "Quit %%%app", "", "", nullptr), -1);
  EXPECT_EQ(title, "Demo Game");
  EXPECT_EQ(label, "Leave Demo Game?\n\rSure");
  EXPECT_EQ(exitCaption, "Quit Demo Game");
  EXPECT_EQ(resetCaption, "No");
  EXPECT_EQ(cancelCaption, "Cancel");
  EXPECT_EQ(focused, "Button2");
}

TEST_F(DialogsTest, GameTextIsShownFromTheEditionsEncoding) {
  QString label, yes;
  WhenForm([&](QWidget* form) {
    label = form->findChild<QLabel*>("Label1")->text();
    yes = Button(form, "Button1")->text();
    form->close();
  });
  // "Save?" / "Yes(Y)" in CP932
  AskYesNo("", "\x95\xDB\x91\xB6\x81H", "\x82\xCD\x82\xA2(Y)", "", nullptr);
  EXPECT_EQ(label, QString::fromUtf8("\xE4\xBF\x9D\xE5\xAD\x98\xEF\xBC\x9F"));
  EXPECT_EQ(yes, QString::fromUtf8("\xE3\x81\xAF\xE3\x81\x84(Y)"));
}

}  // namespace
}  // namespace zel
