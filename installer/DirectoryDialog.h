#pragma once

// `TDirectoryDialog`: picks the install folder from a tree that offers only folders on local
// writable disks and none below the user-documents folders.

#include <QDialog>

#include <string>

#include "base/StringList.h"

class QLineEdit;
class QPushButton;
class QTreeView;
class QFileSystemModel;
class QSortFilterProxyModel;

namespace zel {

class TDirectoryDialog : public QDialog {
 public:
  TDirectoryDialog(QWidget* owner, const TStringList& texts);

  // `TDirectoryDialog.AcceptFolder`.
  static bool AcceptFolder(const std::string& path);
  void SetInitialPath(const std::string& folder);

  bool Confirmed() const { return confirmed_; }
  const std::string& ChosenFolder() const { return chosen_; }

  QTreeView* ShellTreeView1 = nullptr;
  QLineEdit* Edit1 = nullptr;
  QPushButton* Button1 = nullptr;
  QPushButton* Button2 = nullptr;

 private:
  void ShellTreeView1Change();

  const TStringList& texts_;
  QFileSystemModel* model_ = nullptr;
  QSortFilterProxyModel* filter_ = nullptr;
  bool confirmed_ = false;
  std::string chosen_;
};

}  // namespace zel
