#pragma once

// The scripts' text-input dialog: its settings live with the script thread and are saved with
// the game. Texts are bytes in the edition's encoding.

#include <cstdint>
#include <string>

#include "base/Stream.h"

class QWidget;

namespace zel {

class TZelTextDialog {
 public:
  explicit TZelTextDialog(QWidget* owner);

  void Reset();
  void SetCaption(const std::string& text) { caption_ = text; }
  void SetPrompt(const std::string& text) { prompt_ = text; }
  void SetText(const std::string& text) { text_ = text; }
  void SetMaxLength(int32_t bytes) { maxLength_ = bytes; }

  // Shows the checked input form. 1 after a confirmed OK, else 0; the edited text is kept
  // either way.
  int32_t RunTextDialog();

  // Caption, prompt and text as stream strings, then the limit (int32). Nothing for no stream.
  void SaveState(TStream* stream) const;
  void LoadState(TStream* stream);

  const std::string& Caption() const { return caption_; }
  const std::string& Prompt() const { return prompt_; }
  const std::string& Text() const { return text_; }
  int32_t MaxLength() const { return maxLength_; }

 private:
  QWidget* owner_;
  std::string caption_;
  std::string prompt_;
  int32_t maxLength_ = -1;  // bytes; -1 = no limit
  std::string text_;
};

}  // namespace zel
