/*
 * Implements a folder picker. It shows a directory-only tree rooted at "/" through a proxy that
 * hides every folder AcceptFolder rejects. Moving the selection writes the path into chosen_ and
 * the read-only edit line. Open sets confirmed_ and closes the dialog, while Cancel only closes
 * it. SetInitialPath can preselect a folder once the dialog is built.
 */
#include "installer/DirectoryDialog.h"

#include <QFileSystemModel>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QTreeView>

#include "platform/DialogWidgets.h"
#include "platform/Dialogs.h"
#include "platform/Drives.h"

namespace zel {

namespace {

class TFolderFilter : public QSortFilterProxyModel {
 public:
  using QSortFilterProxyModel::QSortFilterProxyModel;

 protected:
  bool filterAcceptsRow(int row, const QModelIndex& parent) const override {
    auto* fs = static_cast<QFileSystemModel*>(sourceModel());
    const QString path = fs->filePath(fs->index(row, 0, parent));
    // AcceptFolder rejects "/" because it is too short, so without this the root and all of its
    // children would be hidden.
    if (path == "/") return true;
    return TDirectoryDialog::AcceptFolder(path.toStdString());
  }
};

}  // namespace

bool TDirectoryDialog::AcceptFolder(const std::string& path) {
  // Only absolute paths of two or more characters pass: "/" fails and "/a" goes on.
  if (path.size() < 2 || path[0] != '/') return false;
  // A match anywhere in the path rejects it. Because hidden rows hide their children, every
  // subfolder goes too.
  if (path.find("Documents and Settings") != std::string::npos ||
      path.find("My Documents") != std::string::npos)
    return false;
  return IsFixedDisk(path);
}

TDirectoryDialog::TDirectoryDialog(QWidget* owner, const TStringList& texts)
    : QDialog(owner), texts_(texts) {
  setObjectName("DirectoryDialog");
  setWindowTitle(EditionText(texts.Value("DirectoryDialogTitle")));
  setFixedSize(511, 430);
  model_ = new QFileSystemModel(this);
  // Only directories are listed, hidden ones included, with no "." or "..".
  model_->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Hidden);
  model_->setRootPath("/");
  filter_ = new TFolderFilter(this);
  filter_->setSourceModel(model_);
  ShellTreeView1 = new QTreeView(this);
  ShellTreeView1->setObjectName("ShellTreeView1");
  ShellTreeView1->setGeometry(3, 3, 505, 369);
  ShellTreeView1->setModel(filter_);
  ShellTreeView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
  ShellTreeView1->setContextMenuPolicy(Qt::NoContextMenu);
  // Hides the size, type and date columns, leaving only the name.
  for (int c = 1; c < 4; ++c) ShellTreeView1->hideColumn(c);
  ShellTreeView1->header()->hide();
  ShellTreeView1->setRootIndex(filter_->mapFromSource(model_->index("/")));
  Edit1 = new QLineEdit(this);
  Edit1->setObjectName("Edit1");
  Edit1->setReadOnly(true);
  Edit1->setGeometry(3, 376, 505, 21);
  Button2 = new QPushButton(EditionText(texts.Value("DirectoryDialogCancel")), this);
  Button2->setObjectName("Button2");
  Button2->setGeometry(420, 401, 88, 25);
  Button1 = new QPushButton(EditionText(texts.Value("DirectoryDialogOpen")), this);
  Button1->setObjectName("Button1");
  Button1->setGeometry(328, 401, 88, 25);
  connect(Button1, &QPushButton::clicked, this, [this] {
    // Only Open sets confirmed_, so closing the window another way leaves it unchanged.
    confirmed_ = true;
    close();
  });
  connect(Button2, &QPushButton::clicked, this, [this] { close(); });
  connect(ShellTreeView1->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this] { ShellTreeView1Change(); });
}

void TDirectoryDialog::SetInitialPath(const std::string& folder) {
  std::string f = folder;
  while (f.size() > 1 && f.back() == '/') f.pop_back();
  // The path is stored and shown even when the tree will not select it.
  chosen_ = f;
  Edit1->setText(QString::fromStdString(f));
  if (!AcceptFolder(f)) return;
  const QModelIndex idx = filter_->mapFromSource(model_->index(QString::fromStdString(f)));
  // If the path has no row in the tree, the tree is left as it was.
  if (idx.isValid()) {
    ShellTreeView1->setCurrentIndex(idx);
    ShellTreeView1->scrollTo(idx);
  }
}

void TDirectoryDialog::ShellTreeView1Change() {
  // The proxy index must be mapped back before the file system model can give its path.
  const QModelIndex idx = filter_->mapToSource(ShellTreeView1->currentIndex());
  const std::string path = model_->filePath(idx).toStdString();
  // The error appears only while the dialog is the active window. Otherwise any path, even an
  // empty or relative one, is stored.
  if (isActiveWindow() && (path.empty() || path[0] != '/')) {
    ShowMessageDialog("%%%app", texts_.Value("DirectoryDialogSelectError"), "OK", this);
    return;
  }
  chosen_ = path;
  Edit1->setText(QString::fromStdString(path));
}

}  // namespace zel
