/*
 * Tests TZelTextDialog, a modal form for entering one line of text with a caption, a prompt and a
 * length limit. The tests script the open form through WhenForm and WhenMessageBox callbacks,
 * which receive the form or message box as it comes up. RunTextDialog returns 1 when OK accepts
 * the text and 0 on Cancel or close; either way, Text() then holds the edit's contents as CP932
 * bytes. When OK refuses the text it shows a message box and keeps the form open. The last tests
 * cover SaveState and LoadState.
 */
#include "engine/shell/ZelTextDialog.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

#include <string>

#include <gtest/gtest.h>

#include "ModalDriver.h"
#include "base/Codecs.h"
#include "base/Stream.h"

namespace zel {
namespace {

using test::WhenForm;
using test::WhenMessageBox;

// The tests find widgets by object name, so they depend on the names Edit1, Button1 and Button2.
QLineEdit* Edit(QWidget* form) { return form->findChild<QLineEdit*>("Edit1"); }
QPushButton* Ok(QWidget* form) { return form->findChild<QPushButton*>("Button1"); }
QPushButton* Cancel(QWidget* form) { return form->findChild<QPushButton*>("Button2"); }

// Types text, presses OK and, when a refusal comes up, records it, closes it and cancels.
struct TAttempt {
  bool refused = false;
  QString message;
  // Set when the step after the refusal receives the same form, meaning the refusal left the
  // dialog open.
  bool openAfterRefusal = false;
};

// The flag is captured by value into the message-box step, so that step keeps it alive after this
// function returns. The step also refers to the local attempt, which is why it is turned off
// before returning.
TAttempt TryText(TZelTextDialog& dialog, const QString& text, int32_t* result) {
  TAttempt attempt;
  auto wanting = std::make_shared<bool>(true);
  WhenForm([&attempt, text, wanting](QWidget* form) {
    Edit(form)->setText(text);
    // Armed before the click: the refusal's message box runs inside it.
    WhenMessageBox([&attempt, form](QWidget* box) {
      attempt.refused = true;
      attempt.message = static_cast<QMessageBox*>(box)->text();
      box->close();
      // Once the box is closed the dialog is back in its loop; cancelling there makes
      // RunTextDialog return 0 for a refused text.
      WhenForm([&attempt, form](QWidget* again) {
        attempt.openAfterRefusal = (again == form);
        Cancel(again)->click();
      });
    }, wanting);
    Ok(form)->click();
  });
  *result = dialog.RunTextDialog();
  // An accepted text never shows the message box; drop the step that waits for it.
  *wanting = false;
  // Runs pending events before returning, so nothing from this attempt stays queued for the next
  // one.
  QCoreApplication::processEvents();
  return attempt;
}

// Reset brings back the default caption and prompt, empty text, and -1 for no limit.
TEST(ZelTextDialog, ResetDefaults) {
  TZelTextDialog d(nullptr);
  d.SetCaption("c");
  d.SetPrompt("p");
  d.SetText("t");
  d.SetMaxLength(4);
  d.Reset();
  EXPECT_EQ(d.Caption(), "\x83" "e\x83L\x83X\x83g\x93\xFC\x97\xCD\x83_\x83" "C\x83" "A\x83\x8D\x83O");
  EXPECT_EQ(d.Prompt(), "\x93\xFC\x97\xCD\x82\xB5\x82\xC4\x82\xAD\x82\xBE\x82\xB3\x82\xA2\x81" "B");
  EXPECT_EQ(d.Text(), "");
  EXPECT_EQ(d.MaxLength(), -1);
}

// The caption shows as both the window title and the group box title. Label4 states the limit in
// bytes and in double-byte characters (16 and 8, as each takes two bytes), and it is empty when
// the limit is -1.
TEST(ZelTextDialog, FormShowsTheDialogsSettings) {
  TZelTextDialog d(nullptr);
  d.SetCaption("Name entry");
  d.SetPrompt("Your name?");
  d.SetText("Taro");
  d.SetMaxLength(16);
  QString title, group, prompt, edit, note;
  WhenForm([&](QWidget* form) {
    title = form->windowTitle();
    group = form->findChild<QGroupBox*>("GroupBox1")->title();
    prompt = form->findChild<QLabel*>("Label1")->text();
    edit = Edit(form)->text();
    note = form->findChild<QLabel*>("Label4")->text();
    Cancel(form)->click();
  });
  EXPECT_EQ(d.RunTextDialog(), 0);
  EXPECT_EQ(title, "Name entry");
  EXPECT_EQ(group, "Name entry");
  EXPECT_EQ(prompt, "Your name?");
  EXPECT_EQ(edit, "Taro");
  // "At most 16 characters (8 for double-byte characters)." with a full-width 2
  EXPECT_EQ(note, QString::fromUtf8("\xE6\x9C\x80\xE5\xA4\xA7" "16\xE6\x96\x87\xE5\xAD\x97(\xEF\xBC\x92"
                                    "\xE3\x83\x90\xE3\x82\xA4\xE3\x83\x88\xE6\x96\x87\xE5\xAD\x97\xE3\x81\xAF"
                                    "8\xE6\x96\x87\xE5\xAD\x97)\xE3\x81\xBE\xE3\x81\xA7\xE3\x81\xA7\xE3\x81\x99\xE3\x80\x82"));

  d.SetMaxLength(-1);
  WhenForm([&](QWidget* form) {
    note = form->findChild<QLabel*>("Label4")->text();
    Cancel(form)->click();
  });
  d.RunTextDialog();
  EXPECT_EQ(note, "");
}

// Cancel still writes the edit's text back to Text(), even though it returns 0.
TEST(ZelTextDialog, CancelHandsBackTheEditedText) {
  TZelTextDialog d(nullptr);
  d.SetText("old");
  WhenForm([](QWidget* form) {
    Edit(form)->setText("edited");
    Cancel(form)->click();
  });
  EXPECT_EQ(d.RunTextDialog(), 0);
  EXPECT_EQ(d.Text(), "edited");
}

// Closing the form directly gives the same result as Cancel: 0, with the edited text kept.
TEST(ZelTextDialog, ClosingTheFormCountsAsCancel) {
  TZelTextDialog d(nullptr);
  WhenForm([](QWidget* form) {
    Edit(form)->setText("x");
    form->close();
  });
  EXPECT_EQ(d.RunTextDialog(), 0);
  EXPECT_EQ(d.Text(), "x");
}

// Each case types text under a limit and presses OK. Length is counted in CP932 bytes: 16 ASCII
// characters or 8 two-byte characters fit a limit of 16, while 17 or 9 do not. A limit of -1 lets
// 3000 bytes through. Commas, curly brackets and characters CP932 cannot encode are refused with
// the forbidden message.
TEST(ZelTextDialog, OkChecksLengthInEditionBytesAndForbiddenCharacters) {
  // This is the same wording as the Label4 note, except that the 2 here is an ASCII digit.
  const QString lengthMessage = QString::fromUtf8(
      "\xE6\x9C\x80\xE5\xA4\xA7" "16\xE6\x96\x87\xE5\xAD\x97(2\xE3\x83\x90\xE3\x82\xA4\xE3\x83\x88"
      "\xE6\x96\x87\xE5\xAD\x97\xE3\x81\xAF" "8\xE6\x96\x87\xE5\xAD\x97)\xE3\x81\xBE\xE3\x81\xA7"
      "\xE3\x81\xA7\xE3\x81\x99\xE3\x80\x82");
  // "Forbidden characters are included."
  const QString forbiddenMessage = QString::fromUtf8(
      "\xE4\xBD\xBF\xE7\x94\xA8\xE7\xA6\x81\xE6\xAD\xA2\xE6\x96\x87\xE5\xAD\x97\xE3\x81\x8C\xE5\x90"
      "\xAB\xE3\x81\xBE\xE3\x82\x8C\xE3\x81\xA6\xE3\x81\x84\xE3\x81\xBE\xE3\x81\x99\xE3\x80\x82");
  const QString hiragana8 = QString::fromUtf8("\xE3\x81\x82").repeated(8);  // 16 bytes in CP932
  std::string hiragana8Bytes;
  // The bytes expected in Text(): the same two-byte pair for each of the 8 characters.
  for (int i = 0; i < 8; ++i) hiragana8Bytes += "\x82\xA0";
  struct {
    const char* what;
    int32_t maxLength;
    QString text;
    int32_t expected;
    QString message;  // empty: accepted
    std::string bytes;
  } const cases[] = {
      {"16 bytes within 16", 16, QString(16, 'a'), 1, {}, std::string(16, 'a')},
      {"17 bytes over 16", 16, QString(17, 'a'), 0, lengthMessage, {}},
      {"8 double-byte characters are 16 bytes", 16, hiragana8, 1, {}, hiragana8Bytes},
      {"9 double-byte characters are 18 bytes", 16, hiragana8 + QString::fromUtf8("\xE3\x81\x82"),
       0, lengthMessage, {}},
      {"no limit", -1, QString(3000, 'b'), 1, {}, std::string(3000, 'b')},
      {"a comma", -1, "a,b", 0, forbiddenMessage, {}},
      {"a curly bracket", 16, "{x}", 0, forbiddenMessage, {}},
      // The CP932 form of this kanji ends in 0x5C; it is no backslash.
      {"trail byte 0x5C", -1, QString::fromUtf8("\xE8\xA1\xA8"), 1, {}, "\x95\x5C"},
      {"a character CP932 cannot hold", -1, QString::fromUtf8("\xED\x95\x9C"), 0, forbiddenMessage,
       {}},
  };
  for (const auto& c : cases) {
    TZelTextDialog d(nullptr);
    d.SetMaxLength(c.maxLength);
    int32_t result = -5;
    const TAttempt attempt = TryText(d, c.text, &result);
    EXPECT_EQ(result, c.expected) << c.what;
    // An empty message marks a case that must be accepted and stored as the given bytes. Any other
    // case must show its message and leave the form open.
    if (c.message.isEmpty()) {
      EXPECT_FALSE(attempt.refused) << c.what;
      EXPECT_EQ(d.Text(), c.bytes) << c.what;
    } else {
      EXPECT_TRUE(attempt.refused) << c.what;
      EXPECT_TRUE(attempt.openAfterRefusal) << c.what;
      EXPECT_EQ(attempt.message, c.message) << c.what;
    }
  }
}

// A character CP932 cannot encode comes back as ? in Text() after Cancel, even though OK would
// refuse it.
TEST(ZelTextDialog, UnrepresentableCharactersComeBackAsQuestionMarks) {
  TZelTextDialog d(nullptr);
  WhenForm([](QWidget* form) {
    Edit(form)->setText(QString::fromUtf8("a\xED\x95\x9C" "b"));
    Cancel(form)->click();
  });
  EXPECT_EQ(d.RunTextDialog(), 0);
  EXPECT_EQ(d.Text(), "a?b");
}

// Both fields and limit must come back after a save and load. Both calls ignore a null stream, so
// b keeps what it loaded.
TEST(ZelTextDialog, StateRoundTripsThroughAStream) {
  TZelTextDialog a(nullptr);
  a.SetCaption("cap");
  a.SetPrompt("\x93\xFC\x97\xCD");
  a.SetText("text");
  a.SetMaxLength(32);
  TMemoryStream s;
  a.SaveState(&s);
  // cap, prompt, text as u16-length strings, then the limit.
  EXPECT_EQ(s.Size(), uint64_t{2 + 3 + 2 + 4 + 2 + 4 + 4});
  s.Seek(0);
  TZelTextDialog b(nullptr);
  b.LoadState(&s);
  EXPECT_EQ(b.Caption(), "cap");
  EXPECT_EQ(b.Prompt(), "\x93\xFC\x97\xCD");
  EXPECT_EQ(b.Text(), "text");
  EXPECT_EQ(b.MaxLength(), 32);

  a.SaveState(nullptr);  // nothing happens
  b.LoadState(nullptr);
  EXPECT_EQ(b.Caption(), "cap");
}

// A text longer than a u16 length can hold is cut to 65535 bytes when saved, so the limit written
// after it still reads back as 7.
TEST(ZelTextDialog, OverlongTextIsCutSoTheFieldsAfterItStayInPlace) {
  TZelTextDialog a(nullptr);
  std::string text(1, 'a');
  while (text.size() < 70000) text += "\x82\xA0";
  a.SetText(text);
  a.SetMaxLength(7);
  TMemoryStream s;
  a.SaveState(&s);
  s.Seek(0);
  TZelTextDialog b(nullptr);
  b.LoadState(&s);
  EXPECT_EQ(b.Text(), text.substr(0, 65535));  // 65535 = 1 + 2k, a character boundary
  EXPECT_EQ(b.MaxLength(), 7);
}

// The stream ends partway through the prompt. LoadState keeps the caption and the 2 prompt bytes
// it finds, and leaves the text and limit at their defaults.
TEST(ZelTextDialog, TruncatedStateLoadsWhatIsThere) {
  TMemoryStream s;
  WriteStreamString(&s, "cap");
  s.WriteU16(10);  // the prompt claims 10 bytes, 2 are there
  s.WriteString("pr");
  s.Seek(0);
  TZelTextDialog b(nullptr);
  b.LoadState(&s);
  EXPECT_EQ(b.Caption(), "cap");
  EXPECT_EQ(b.Prompt(), "pr");
  EXPECT_EQ(b.Text(), "");
  EXPECT_EQ(b.MaxLength(), -1);
}

}  // namespace
}  // namespace zel
