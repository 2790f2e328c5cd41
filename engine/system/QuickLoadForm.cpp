/*
 * Lists the quick-save slots and, on acceptance, leaves the chosen save's file name in ChosenFile.
 * When the layout file opens, it supplies the captions, the row texts and the slot count.
 * Otherwise the built-in captions stay and QuickLoadEntries gets empty texts and a count of 0.
 * Entries runs parallel to the list rows, and a row whose File is empty cannot be loaded, so both
 * the OK button state and OkButtonClick check it. Once the dialog is shown, row texts are cut to
 * the list's width and the full caption goes in a tooltip.
 */
#include "engine/system/QuickLoadForm.h"

#include <QFont>
#include <QFontMetrics>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QStyle>

#include <algorithm>

#include "base/StringList.h"
#include "engine/shell/GameFiles.h"
#include "platform/DialogWidgets.h"

namespace zel {

TQuickLoadForm::TQuickLoadForm(QWidget* owner) : QDialog(owner) {
  setObjectName("QuickLoadForm");
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  setFixedSize(400, 239);
  setWindowTitle(Utf8Text("クイックロード"));
  FileListBox = new QListWidget(this);
  FileListBox->setObjectName("FileListBox");
  FileListBox->setGeometry(0, 0, 400, 201);
  FileListBox->setSelectionMode(QAbstractItemView::SingleSelection);
  QFont font(Utf8Text("ＭＳ ゴシック"));
  font.setPixelSize(13);
  FileListBox->setFont(font);
  FileListBox->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  OkButton = NamedButton(this, "OkButton", "ロードする");
  OkButton->setGeometry(168, 208, 99, 25);
  CancelButton = NamedButton(this, "CancelButton", "キャンセル");
  CancelButton->setGeometry(288, 208, 97, 25);
  setTabOrder(OkButton, CancelButton);

  std::string existsText, emptyText;
  int32_t count = 0;
  if (auto stream = OpenGameFile(kQuickSaveLayout)) {
    TStringList layout;
    layout.LoadFromStream(*stream);
    // The layout's captions stand even when empty.
    setWindowTitle(EditionText(layout.Value("FormCaption")));
    CancelButton->setText(EditionText(layout.Value("CancelButton")));
    OkButton->setText(EditionText(layout.Value("OkButton")));
    existsText = layout.Value("FileExistsText");
    emptyText = layout.Value("FileEmptyText");
    count = QuickSaveCount();
  }
  Entries = QuickLoadEntries(existsText, emptyText, count);
  for (const TQuickLoadEntry& entry : Entries) FileListBox->addItem(EditionText(entry.Caption));
  // OK stays disabled until a loadable row is selected.
  OkButton->setEnabled(false);

  connect(FileListBox, &QListWidget::itemSelectionChanged, this, [this] { FileListBoxClick(); });
  // A double-click goes through the same checks as the OK button.
  connect(FileListBox, &QListWidget::itemDoubleClicked, this, [this] { OkButtonClick(); });
  connect(OkButton, &QPushButton::clicked, this, [this] { OkButtonClick(); });
  connect(CancelButton, &QPushButton::clicked, this, [this] { reject(); });
  // The filter sits on the viewport because that is where the list's mouse presses arrive.
  FileListBox->viewport()->installEventFilter(this);
}

bool TQuickLoadForm::eventFilter(QObject* watched, QEvent* event) {
  // A press outside every row leaves no row selected.
  if (watched == FileListBox->viewport() && event->type() == QEvent::MouseButtonPress) {
    const auto* press = static_cast<QMouseEvent*>(event);
    if (!FileListBox->itemAt(press->position().toPoint())) {
      FileListBox->clearSelection();
      // Updates the OK button for the now empty selection.
      FileListBoxClick();
    }
  }
  return QDialog::eventFilter(watched, event);
}

void TQuickLoadForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Rows are fitted after showing, when the viewport's real width is known.
  FitRows();
}

void TQuickLoadForm::FitRows() {
  const QFontMetrics metrics(FileListBox->font());
  // The item's text margins: the focus frame's and one pixel, on either side.
  const int margin = FileListBox->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr,
                                                       FileListBox) + 1;
  // The text width is kept to at least 1 pixel.
  const int width = std::max(FileListBox->viewport()->width() - 2 * margin, 1);
  for (int i = 0; i < FileListBox->count() && static_cast<size_t>(i) < Entries.size(); ++i) {
    const QString whole = EditionText(Entries[static_cast<size_t>(i)].Caption);
    const QString shown = metrics.elidedText(whole, Qt::ElideRight, width);
    FileListBox->item(i)->setText(shown);
    // A tooltip is set only when the caption had to be shortened.
    FileListBox->item(i)->setToolTip(shown == whole ? QString() : whole);
  }
}

void TQuickLoadForm::FileListBoxClick() {
  const int row = FileListBox->currentRow();
  // The current row can remain after the selection is cleared, so both the selection and the row
  // are checked.
  const bool chosen = !FileListBox->selectedItems().isEmpty() && row >= 0 &&
                      static_cast<size_t>(row) < Entries.size() &&
                      !Entries[static_cast<size_t>(row)].File.empty();
  OkButton->setEnabled(chosen);
}

void TQuickLoadForm::OkButtonClick() {
  const int row = FileListBox->currentRow();
  if (FileListBox->selectedItems().isEmpty() || row < 0 ||
      static_cast<size_t>(row) >= Entries.size() || Entries[static_cast<size_t>(row)].File.empty())
    return;
  // ChosenFile is set before accept so the caller can read it once the dialog returns.
  ChosenFile = Entries[static_cast<size_t>(row)].File;
  accept();
}

}  // namespace zel
