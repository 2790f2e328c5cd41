/*
 * Builds and runs the modal dialogs that scripts open. Every text passes between the edition's
 * byte encoding and Qt strings through EditionText and EditionBytes. Each function fills its
 * dialog from the caller's values, runs it with exec, and then writes the results back into the
 * caller's references. The colour and file dialogs are told not to use native dialogs.
 */
#include "engine/shell/ScriptDialogs.h"

#include <QColorDialog>
#include <QDir>
#include <QFileDialog>
#include <QGroupBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include "engine/shell/TextInputDialogForm.h"
#include "engine/shell/ZelMemoDialogForm.h"
#include "platform/DialogWidgets.h"
#include "platform/Dialogs.h"

namespace zel {

namespace {

QString TitleText(const std::string& title) {
  return EditionText(title.empty() ? ApplicationTitle() : title);
}

// A caption sets the button; an empty one hides it.
void CaptionOrHide(QPushButton* button, const std::string& caption) {
  button->setVisible(!caption.empty());
  if (!caption.empty()) button->setText(EditionText(caption));
}

// "Text files (*.txt)|*.txt|All|*.*" -> Qt's "Text files (*.txt);;All (*.*)".
QString QtFilter(const std::string& filter) {
  // The parts are taken as label and pattern pairs, and each label gets its pattern appended in
  // brackets with ';' turned into a space. For example, "Text files (*.txt)|*.txt|All|*.*" gives
  // "Text files (*.txt) (*.txt);;All (*.*)". A final label with no pattern is dropped.
  const QStringList parts = EditionText(filter).split('|');
  QStringList out;
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2)
    out << parts[i] + " (" + QString(parts[i + 1]).replace(';', ' ') + ")";
  return out.join(";;");
}

}  // namespace

bool RunColourDialog(QWidget* owner, uint32_t& colour) {
  // The colour is stored as 0x00BBGGRR, so 0x00336699 opens with red 0x99, green 0x66 and blue
  // 0x33.
  QColorDialog dialog(QColor(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF), owner);
  dialog.setObjectName("ColorDialog");
  dialog.setOption(QColorDialog::DontUseNativeDialog);
  const bool ok = dialog.exec() == QDialog::Accepted;
  // colour is rewritten from the dialog's current colour whether or not the dialog was accepted;
  // only the return value tells the two cases apart.
  const QColor c = dialog.currentColor();
  colour = static_cast<uint32_t>(c.red()) | static_cast<uint32_t>(c.green()) << 8 |
           static_cast<uint32_t>(c.blue()) << 16;
  return ok;
}

bool RunFileDialog(QWidget* owner, bool save, const TFileDialogSettings& s,
                   std::string& fileName) {
  // The process's current folder is saved here and restored at the end, so relative paths used
  // elsewhere resolve as they did before the dialog.
  const QString current = QDir::currentPath();
  QFileDialog dialog(owner, TitleText(s.Title), EditionText(s.Folder), QtFilter(s.Filter));
  dialog.setObjectName(save ? "SaveDialog" : "OpenDialog");
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  if (!s.DefaultExtension.empty()) dialog.setDefaultSuffix(EditionText(s.DefaultExtension));
  if (!s.FileName.empty()) dialog.selectFile(EditionText(s.FileName));
  const bool ok = dialog.exec() == QDialog::Accepted;
  const QStringList chosen = dialog.selectedFiles();
  // On cancel, or when nothing is selected, the preset file name comes back.
  fileName = ok && !chosen.isEmpty() ? EditionBytes(chosen.first()) : s.FileName;
  QDir::setCurrent(current);
  return ok;
}

int32_t RunLineInputDialog(QWidget* owner, std::string& text, const std::string& title,
                           const std::string& groupCaption, const std::string& caption1,
                           const std::string& caption2) {
  TTextInputDialogForm form(owner);
  form.setWindowTitle(TitleText(title));
  form.Edit1->setText(EditionText(text));
  if (!groupCaption.empty()) form.GroupBox1->setTitle(EditionText(groupCaption));
  const bool two = !caption2.empty();
  if (two) {
    form.Button1->setText(EditionText(caption1));
    form.Button2->setText(EditionText(caption2));
  } else {
    form.Button1->hide();
    form.Button2->setText(EditionText(caption1));
  }
  form.exec();
  // text is written back whichever button closed the form.
  text = EditionBytes(form.Edit1->text());
  // With a single button, the form's result is ignored.
  return two ? form.Result : 1;
}

bool RunMemoDialog(QWidget* owner, const TMemoDialogSettings& s, std::vector<std::string>& lines) {
  TZelMemoDialogForm form(owner);
  form.setWindowTitle(TitleText(s.Title));
  if (!s.GroupCaption.empty()) form.GroupBox5->setTitle(EditionText(s.GroupCaption));
  CaptionOrHide(form.CopyButton, s.CopyCaption);
  CaptionOrHide(form.OkButton, s.OkCaption);
  CaptionOrHide(form.CancelButton, s.CancelCaption);
  form.Editable = s.Editable ? 1 : 0;
  QStringList text;
  for (const std::string& line : lines) text << EditionText(line);
  // Lines are joined with newlines and split on newlines again on the way back. An empty list
  // therefore comes back as one empty line when the dialog is editable.
  form.Memo->setPlainText(text.join('\n'));
  // Width and Height can only enlarge the form beyond its built size.
  form.resize(std::max(form.width(), s.Width), std::max(form.height(), s.Height));
  const bool ok = form.exec() == QDialog::Accepted;
  if (s.Editable) {
    lines.clear();
    for (const QString& line : form.Memo->toPlainText().split('\n')) lines.push_back(EditionBytes(line));
  }
  return ok;
}

}  // namespace zel
