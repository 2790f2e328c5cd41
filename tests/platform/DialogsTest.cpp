/*
 * Tests the message and question dialogs: ShowMessageDialog and the AskYesNo, AskYesNoCancel and
 * AskCloseAction calls. Each test registers a WhenForm callback before the call. The callback runs
 * on the modal form once it is up, reads its title, label, captions, focus or geometry, and then
 * clicks, closes or presses a key so the call returns. Results are 1 for yes or exit, 0 for no or
 * back to title, and -1 for cancel. Closing a yes/no or yes/no/cancel form counts as 0, while
 * closing the close-action form counts as -1.
 */
#include "platform/Dialogs.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QScreen>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "engine/ModalDriver.h"
#include "platform/TextCodec.h"

namespace zel {
namespace {

using test::WhenForm;

// Sets the title that "%%%app" expands to, so expansions can be checked against "Demo Game".
// TearDown restores the previous title.
class DialogsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    oldName_ = ApplicationTitleText();
    SetApplicationTitleText("Demo Game");
  }
  void TearDown() override { SetApplicationTitleText(oldName_); }

 private:
  QString oldName_;
};

// A missing button is reported as a test failure, but the function still returns, so the caller
// then receives nullptr.
QPushButton* Button(QWidget* form, const char* name) {
  auto* b = form->findChild<QPushButton*>(name);
  EXPECT_NE(b, nullptr) << name;
  return b;
}

// Sends the key to the focused widget when there is one, as a real keystroke would go; the text
// argument carries the character the accelerator is matched against.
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
// The close-action form maps its captions to Button3 (exit), Button1 (title) and Button2 (cancel),
// as the cases below show.
int32_t AskClose(const std::string& title, const std::string& text) {
  return AskCloseAction(title, text, "Exit(X)", "Title(T)", "Cancel(C)", nullptr);
}

// Each guard schedules a zero-delay timer that closes any modal widget. If a call opened a dialog,
// the timer would fire inside that dialog's loop and set sawDialog. Without a dialog, the timers
// wait until processEvents, when no modal widget exists.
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
  // With empty text each ask returns 1 without showing a form.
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
    // The button name is captured by value because the callback runs later, inside the dialog's
    // own loop.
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
  // "q" matches no accelerator, so the form must still be visible afterwards; clicking Button1
  // then ends it with 1.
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
  // The empty caption falls back to "OK". "%%%APP" expands regardless of case, and "%%%n" becomes
  // CR LF.
  ShowMessageDialog("%%%APP error", "line 1%%%nline 2", "", nullptr);
  EXPECT_EQ(title, "Demo Game error");
  EXPECT_EQ(label, "line 1\r\nline 2");
  EXPECT_EQ(caption, "OK");
}

// A long message (the demo's "FullScreenError", a report of many lines) shows whole: the form
// grows to its text, within the screen, the button centred below it.
TEST_F(DialogsTest, OneButtonMessageIsSizedToItsText) {
  std::string manyLines;
  for (int i = 0; i < 30; ++i) manyLines += "line " + std::to_string(i) + "%%%n";
  // Three hundred letters with no space, which word wrap cannot break.
  const std::string wide(300, 'W');
  struct Case {
    const char* name;
    std::string text;
    bool sameSize;
  } cases[] = {
      {"short", "Saved.", true},
      {"the demo's full-screen error",
       *FromUtf8("フルスクリーンに切り替えられませんでした。ウィンドウモードで表示します。", "CP932"), false},
      {"a long sentence",
       "The display could not be switched to full screen, so the game goes on in a window of its "
       "own size; choose full screen again in the settings once the display allows it.", false},
      {"many lines", manyLines, false},
      {"one word wider than the form", wide, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QSize formSize;
    QRect label, button;
    bool whole = false;
    WhenForm([&](QWidget* form) {
      formSize = form->size();
      auto* l = form->findChild<QLabel*>("Label1");
      label = l->geometry();
      button = Button(form, "Button1")->geometry();
      // These flags mirror the label's wrapping, so the measured rectangle matches how the label
      // lays out its text.
      const int flags = Qt::AlignLeft | Qt::AlignTop | (l->wordWrap() ? Qt::TextWordWrap : 0);
      const QRect need = QFontMetrics(l->font()).boundingRect(QRect(0, 0, label.width(), 0), flags, l->text());
      whole = need.width() <= label.width() && need.height() <= label.height();
      Button(form, "Button1")->click();
    });
    ShowMessageDialog("", c.text, "", nullptr);
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    if (c.sameSize) {
      // Short text keeps the default 420 by 100 form. The button's centre is at x 153 + (113 - 1)
      // / 2 = 209, within 1 of 420 / 2 = 210.
      EXPECT_EQ(formSize, QSize(420, 100));
      EXPECT_EQ(button, QRect(153, 72, 113, 25));
    }
    // The unbreakable word must show whole only while the label stays narrower than the screen
    // minus 60; beyond that the screen bounds the form.
    if (c.text != wide || label.width() < screen.width() - 60) {
      EXPECT_TRUE(whole) << "the text shows whole";
    }
    EXPECT_LE(formSize.width(), screen.width());
    EXPECT_LE(formSize.height(), screen.height());
    EXPECT_TRUE(QRect(QPoint(), formSize).contains(label));
    EXPECT_TRUE(QRect(QPoint(), formSize).contains(button));
    EXPECT_GE(button.top(), label.bottom()) << "the button below the text";
    EXPECT_LE(std::abs(button.center().x() - formSize.width() / 2), 1) << "centred";
  }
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
  // An empty title gives the application title alone. The text keeps "%%%app", because text only
  // expands line breaks.
  EXPECT_EQ(title, "Demo Game");
  EXPECT_EQ(label, "a\r\nb %%%app");
  EXPECT_EQ(yes, "Yes");
  EXPECT_EQ(no, "No");
  EXPECT_EQ(cancel, "Cancel");
  // The three-button form focuses Button1, the two-button form below Button2.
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
  // Closing the close-action form returns -1. Here "%%%app" expands in the text and in the exit
  // caption, and the line break becomes LF CR.
  EXPECT_EQ(AskCloseAction("", "Leave %%%App?%%%nSure", "Quit %%%app", "", "", nullptr), -1);
  EXPECT_EQ(title, "Demo Game");
  EXPECT_EQ(label, "Leave Demo Game?\n\rSure");
  EXPECT_EQ(exitCaption, "Quit Demo Game");
  // Empty captions default to "No" and "Cancel" on Button1 and Button2, with the focus on Button2.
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
