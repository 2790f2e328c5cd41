#pragma once

// The modal dialogs scripts open through their dialog objects: colour, file open and save, a
// one-line input and a memo over a list's lines. Texts are bytes in the edition's encoding; an
// empty title means the application title.

#include <cstdint>
#include <string>
#include <vector>

class QWidget;

namespace zel {

// True when confirmed; colour is 0x00BBGGRR in and out.
bool RunColourDialog(QWidget* owner, uint32_t& colour);

struct TFileDialogSettings {
  std::string FileName, Title, Folder, DefaultExtension, Filter;
};
// True when confirmed; fileName gets the dialog's file name either way. The current folder
// is the same afterwards.
bool RunFileDialog(QWidget* owner, bool save, const TFileDialogSettings& settings,
                   std::string& fileName);

// The one-line input form with the text preset. With caption 2 the two buttons get captions 1
// and 2 and the result is 1 only when confirmed; without it, the first button is hidden, the
// second gets caption 1 and the result is 1.
int32_t RunLineInputDialog(QWidget* owner, std::string& text, const std::string& title,
                           const std::string& groupCaption, const std::string& caption1,
                           const std::string& caption2);

struct TMemoDialogSettings {
  std::string Title, GroupCaption, CopyCaption, OkCaption, CancelCaption;
  bool Editable = false;
  int32_t Width = 0, Height = 0;
};
// Shows the lines; when editable they come back edited whatever button closed it. True for OK.
bool RunMemoDialog(QWidget* owner, const TMemoDialogSettings& settings,
                   std::vector<std::string>& lines);

}  // namespace zel
