/*
 * Holds the scripts' text-dialog settings and runs them through a fresh TTextInputDlg each time.
 * RunTextDialog turns the stored bytes into widget text, passes the limit, runs the form modally
 * and stores the edited text back whatever the outcome. SaveState and LoadState handle caption,
 * prompt, text and limit in that order.
 */
#include "engine/shell/ZelTextDialog.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>

#include "base/Codecs.h"
#include "base/TextRoutines.h"
#include "engine/shell/TextInputDlg.h"
#include "platform/DialogWidgets.h"
#include "platform/FormTexts.h"

namespace zel {

TZelTextDialog::TZelTextDialog(QWidget* owner) : owner_(owner) { Reset(); }

void TZelTextDialog::Reset() {
  // "Text input dialog"
  caption_ = BuiltInText("\x83" "e\x83L\x83X\x83g\x93\xFC\x97\xCD\x83_\x83" "C\x83" "A\x83\x8D\x83O");
  // "Please enter."
  prompt_ = BuiltInText("\x93\xFC\x97\xCD\x82\xB5\x82\xC4\x82\xAD\x82\xBE\x82\xB3\x82\xA2\x81" "B");
  text_.clear();
  // -1 means no limit.
  maxLength_ = -1;
}

int32_t TZelTextDialog::RunTextDialog() {
  TTextInputDlg form(owner_);
  form.Edit1->setText(EditionText(text_));
  form.GroupBox1->setTitle(EditionText(caption_));
  form.setWindowTitle(EditionText(caption_));
  form.Label1->setText(EditionText(prompt_));
  form.MaxLength = maxLength_;
  form.exec();
  // Kept even after Cancel, so the next run starts from the edited text.
  text_ = EditionBytes(form.Edit1->text());
  return form.Result;
}

namespace {

// A stream string holds at most 65,535 bytes; a longer script text is cut at a character
// boundary so the fields after it stay in place.
void WriteBoundedString(TStream* stream, std::string_view text) {
  size_t n = 0;
  while (n < text.size()) {
    const size_t step = CharLengthAt(text, n);
    // Example: a two-byte character starting at byte 65,534 would end at 65,536, so the cut falls
    // at 65,534.
    if (n + step > 0xFFFF) break;
    n += step;
  }
  WriteStreamString(stream, text.substr(0, n));
}

}  // namespace

void TZelTextDialog::SaveState(TStream* stream) const {
  if (!stream) return;
  WriteBoundedString(stream, caption_);
  WriteBoundedString(stream, prompt_);
  WriteBoundedString(stream, text_);
  stream->WriteI32(maxLength_);
}

void TZelTextDialog::LoadState(TStream* stream) {
  if (!stream) return;
  caption_ = ReadStreamString(stream);
  prompt_ = ReadStreamString(stream);
  text_ = ReadStreamString(stream);
  int32_t maxLength = -1;
  // A failed read leaves no limit rather than an undefined one.
  maxLength_ = stream->ReadI32(maxLength) ? maxLength : -1;
}

}  // namespace zel
