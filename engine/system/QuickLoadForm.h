#pragma once

// The quick-load list: the quick saves newest first, from which the player picks one to load.
// Its texts come from "System\QuickSaveLoad\Layout.dat"; without that file the list is empty.

#include <QDialog>

#include <string>
#include <vector>

#include "engine/system/SaveSlots.h"

class QListWidget;
class QPushButton;

namespace zel {

class TQuickLoadForm : public QDialog {
 public:
  explicit TQuickLoadForm(QWidget* owner);

  QListWidget* FileListBox = nullptr;
  QPushButton* OkButton = nullptr;
  QPushButton* CancelButton = nullptr;
  // The file name picked; empty when none.
  std::string ChosenFile;
  std::vector<TQuickLoadEntry> Entries;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  // A row too long for the list ends in an ellipsis (the whole caption in its hint) instead of
  // running under the list's edge behind a scroll bar.
  void FitRows();
  void FileListBoxClick();
  void OkButtonClick();
};

}  // namespace zel
