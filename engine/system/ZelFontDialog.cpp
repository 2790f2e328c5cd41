/*
 * Edits one font slot's face, quality, style bits and style colour in CurrentSystemData, writing
 * each control change straight back and re-applying the font slots so the sample picture redraws
 * at once. The constructor builds the fixed layout and wires every combo and check box to
 * FontNameBoxChange. Configure then picks the slot, records its four settings and loads the
 * controls. DrawPreview copies the settings into the controls, so the paths here that call it
 * raise Updating first; this keeps the change signals it causes from writing back. done restores
 * the recorded settings unless the dialog ends with 1.
 */
#include "engine/system/ZelFontDialog.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QEvent>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>

#include "base/TextRoutines.h"
#include "engine/shell/SystemData.h"
#include "engine/system/ConfigSettings.h"
#include "engine/system/FontPreview.h"
#include "engine/text/ARGB8888Font.h"
#include "platform/DialogWidgets.h"

namespace zel {

TZelFontDialog::TZelFontDialog(QWidget* owner) : QDialog(owner) {
  setObjectName("ZelFontDialog");
  setWindowTitle(Utf8Text("フォント設定"));
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  setFixedSize(420, 300);
  // Held until the end of the constructor, so filling the combos below fires change signals that
  // FontNameBoxChange ignores.
  Updating = true;

  GroupBox1 = new QGroupBox(Utf8Text("プレビュー"), this);
  GroupBox1->setObjectName("GroupBox1");
  GroupBox1->setGeometry(8, 8, 404, 90);
  FontImageSample = new QLabel(GroupBox1);
  FontImageSample->setObjectName("FontImageSample");
  FontImageSample->setGeometry(8, 18, 388, 64);

  GroupBox2 = new QGroupBox(Utf8Text("フォント"), this);
  GroupBox2->setObjectName("GroupBox2");
  GroupBox2->setGeometry(8, 104, 404, 56);
  auto* faceLabel = new QLabel(Utf8Text("書体"), GroupBox2);
  faceLabel->setGeometry(8, 24, 40, 18);
  FontNameBox = new QComboBox(GroupBox2);
  FontNameBox->setObjectName("FontNameBox");
  FontNameBox->setGeometry(48, 22, 200, 22);
  auto* aaLabel = new QLabel(Utf8Text("クオリティ"), GroupBox2);
  aaLabel->setGeometry(256, 24, 60, 18);
  FontAABox = new QComboBox(GroupBox2);
  FontAABox->setObjectName("FontAABox");
  // Item order matters: the slot's AA setting stores this combo's current index, 0 to 2.
  for (const char* item : {"速度優先", "標準", "画質優先"}) FontAABox->addItem(Utf8Text(item));
  FontAABox->setGeometry(316, 22, 80, 22);

  StyleGroup = new QGroupBox(Utf8Text("スタイル"), this);
  StyleGroup->setObjectName("StyleGroup");
  StyleGroup->setGeometry(8, 166, 404, 88);
  FontCheckBold = new QCheckBox(Utf8Text("太字"), StyleGroup);
  FontCheckBold->setObjectName("FontCheckBold");
  FontCheckBold->setGeometry(8, 22, 80, 20);
  FontCheckOutline = new QCheckBox(Utf8Text("縁をつける"), StyleGroup);
  FontCheckOutline->setObjectName("FontCheckOutline");
  FontCheckOutline->setGeometry(96, 22, 100, 20);
  FontCheckShadow = new QCheckBox(Utf8Text("影をつける"), StyleGroup);
  FontCheckShadow->setObjectName("FontCheckShadow");
  FontCheckShadow->setGeometry(200, 22, 100, 20);
  auto* thickLabel = new QLabel(Utf8Text("縁取りの太さ"), StyleGroup);
  thickLabel->setGeometry(8, 54, 80, 18);
  OutLineBoldList = new QComboBox(StyleGroup);
  OutLineBoldList->setObjectName("OutLineBoldList");
  // Index 1 means style bit 8, which FontNameBoxChange adds only while the outline box is checked.
  OutLineBoldList->addItem(Utf8Text("標準"));
  OutLineBoldList->addItem(Utf8Text("強い"));
  OutLineBoldList->setGeometry(96, 52, 80, 22);
  auto* colourLabel = new QLabel(Utf8Text("色"), StyleGroup);
  colourLabel->setGeometry(200, 54, 20, 18);
  FontImageStyleColor = new QLabel(StyleGroup);
  FontImageStyleColor->setObjectName("FontImageStyleColor");
  FontImageStyleColor->setGeometry(224, 52, 40, 22);
  // The swatch label is watched so that a click on it works like the colour button; see
  // eventFilter.
  FontImageStyleColor->installEventFilter(this);
  Button1 = NamedButton(StyleGroup, "Button1", "色変更");
  Button1->setGeometry(272, 50, 80, 25);

  Button4 = NamedButton(this, "Button4", "設定");
  Button4->setGeometry(244, 266, 80, 25);
  Button5 = NamedButton(this, "Button5", "キャンセル");
  Button5->setGeometry(332, 266, 80, 25);

  connect(FontNameBox, &QComboBox::currentIndexChanged, this, [this] { FontNameBoxChange(); });
  connect(FontAABox, &QComboBox::currentIndexChanged, this, [this] { FontNameBoxChange(); });
  connect(OutLineBoldList, &QComboBox::currentIndexChanged, this, [this] { FontNameBoxChange(); });
  for (QCheckBox* box : {FontCheckBold, FontCheckOutline, FontCheckShadow})
    connect(box, &QCheckBox::toggled, this, [this] { FontNameBoxChange(); });
  connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
  // Both buttons go through the overridden done, which turns any result other than 1 into 2 and
  // restores the slot on 2.
  connect(Button4, &QPushButton::clicked, this, [this] { done(1); });
  connect(Button5, &QPushButton::clicked, this, [this] { done(2); });

  // Default chooser: the colour arrives with red in the low byte and blue in bits 16 to 23, is
  // shown in QColorDialog and written back in the same order; an invalid colour means the user
  // cancelled.
  PickColour = [this](uint32_t& colour) {
    const QColor chosen = QColorDialog::getColor(
        QColor(int(colour & 0xFF), int(colour >> 8 & 0xFF), int(colour >> 16 & 0xFF)), this);
    if (!chosen.isValid()) return false;
    colour = uint32_t(chosen.red()) | uint32_t(chosen.green()) << 8 | uint32_t(chosen.blue()) << 16;
    return true;
  };

  // Slot is still 0 here, so faces are listed for slot 0 until Configure picks another slot.
  SampleText = FontSampleText();
  FillFaces();
  ApplyFontSlots(CurrentSystemData);
  Updating = false;
}

void TZelFontDialog::FillFaces() {
  FontNameBox->clear();
  // Clearing and refilling the combo emits index changes; callers hold Updating so these do not
  // write the face name back.
  for (const std::string& face : FontFaceChoices(Slot)) FontNameBox->addItem(EditionText(face));
}

void TZelFontDialog::Configure(int32_t slot, const std::string& sampleText, int32_t cellWidth,
                               int32_t cellHeight, uint32_t textColour,
                               uint32_t backgroundColour) {
  Updating = true;
  Slot = slot >= 0 && slot < kFontSlotCount ? slot : 0;
  if (!sampleText.empty()) SampleText = sampleText;
  CellWidth = cellWidth > 0 ? cellWidth : 32;
  CellHeight = cellHeight > 0 ? cellHeight : 32;
  TextColour = textColour;
  BackgroundColour = backgroundColour;
  const TSystemData& d = CurrentSystemData;
  // These four values are what done puts back on cancel, so they are taken here, before any
  // control can change them.
  savedName_ = d.FontName[static_cast<size_t>(Slot)];
  savedStyle_ = d.Slot(ssFontStyle + Slot);
  savedStyleColor_ = d.Slot(ssFontStyleColor + Slot);
  savedAA_ = d.Slot(ssFontAA + Slot);
  FillFaces();
  DrawPreview();
  EnableControls();
  Updating = false;
}

void TZelFontDialog::DrawPreview() {
  const TSystemData& d = CurrentSystemData;
  const std::string& face = d.FontName[static_cast<size_t>(Slot)];
  // FontFaceIndex gives -1 when the slot's face is not in the list; the combo then shows no
  // selection, and an editable combo shows the stored name as text.
  const int chosen = FontFaceIndex(FontFaceChoices(Slot), Slot);
  FontNameBox->setCurrentIndex(chosen);
  if (chosen < 0 && FontNameBox->isEditable()) FontNameBox->setEditText(EditionText(face));
  const int32_t style = d.Slot(ssFontStyle + Slot);
  // Style bits: 1 bold, 2 shadow, 4 outline, 8 thick outline.
  FontCheckBold->setChecked(style & 1);
  FontCheckShadow->setChecked(style & 2);
  FontCheckOutline->setChecked(style & 4);
  OutLineBoldList->setCurrentIndex(style & 8 ? 1 : 0);
  QPixmap swatch(FontImageStyleColor->size());
  // Read as a QRgb: only the low 24 bits count, red, green and blue from high to low.
  swatch.fill(QColor::fromRgb(static_cast<QRgb>(d.Slot(ssFontStyleColor + Slot)) & 0xFFFFFF));
  {
    QPainter p(&swatch);
    p.setPen(Qt::black);
    p.drawRect(0, 0, swatch.width() - 1, swatch.height() - 1);
  }
  FontImageStyleColor->setPixmap(swatch);
  FontAABox->setCurrentIndex(ComboIndex(d.Slot(ssFontAA + Slot), 3));

  const TBitmap preview = DrawFontPreview(FontImageSample->width(), FontImageSample->height(),
                                          Slot, SampleText, CellWidth, CellHeight, TextColour,
                                          BackgroundColour);
  // The QImage only wraps the bitmap's pixels, four bytes per pixel with no row padding; copy()
  // takes them before preview goes out of scope at the end of this method.
  QImage image(reinterpret_cast<const uchar*>(preview.Pixels()), preview.Width(),
               preview.Height(), preview.Width() * 4, QImage::Format_ARGB32);
  QPixmap pixmap = QPixmap::fromImage(image.copy());
  {
    QPainter p(&pixmap);
    p.setPen(Qt::black);
    p.drawRect(0, 0, pixmap.width() - 1, pixmap.height() - 1);
  }
  FontImageSample->setPixmap(pixmap);
}

void TZelFontDialog::EnableControls() {
  // Style, quality and colour controls are enabled only when the slot has no bitmap font; with a
  // bitmap font only the face box stays usable.
  const bool system = FontSlot(Slot).BitmapFont() == nullptr;
  for (QWidget* w : std::initializer_list<QWidget*>{FontAABox, FontCheckBold, FontCheckOutline,
                                                    FontCheckShadow, OutLineBoldList, Button1,
                                                    FontImageStyleColor})
    w->setEnabled(system);
}

void TZelFontDialog::FontNameBoxChange() {
  if (Updating) return;
  TSystemData& d = CurrentSystemData;
  // The face name comes from the combo's text, so a typed name is stored as typed.
  d.FontName[static_cast<size_t>(Slot)] = EditionBytes(FontNameBox->currentText());
  // currentIndex is -1 for an empty combo; it is stored as 0.
  d.Slot(ssFontAA + Slot) = std::max(FontAABox->currentIndex(), 0);
  // Example: bold and outline checked with 強い chosen give 1 + 4 + 8 = 13; with outline unchecked
  // the same gives 1, because bit 8 needs the outline.
  int32_t style = (FontCheckBold->isChecked() ? 1 : 0) + (FontCheckShadow->isChecked() ? 2 : 0) +
                  (FontCheckOutline->isChecked() ? 4 : 0);
  if (FontCheckOutline->isChecked() && OutLineBoldList->currentIndex() == 1) style += 8;
  d.Slot(ssFontStyle + Slot) = style;
  // ApplyFontSlots and DrawPreview move the controls again, so Updating keeps this handler from
  // re-entering.
  Updating = true;
  ApplyFontSlots(d);
  DrawPreview();
  EnableControls();
  Updating = false;
}

void TZelFontDialog::Button1Click() {
  if (Updating) return;
  int32_t& slot = CurrentSystemData.Slot(ssFontStyleColor + Slot);
  // The slot keeps the colour in the other red-blue order from the chooser's, so it is converted
  // for PickColour and back before storing with the top byte cleared.
  uint32_t colour = SwapRedBlue(static_cast<uint32_t>(slot));
  // With no chooser, or a cancelled one, the slot stays as it was.
  if (!PickColour || !PickColour(colour)) return;
  slot = static_cast<int32_t>(SwapRedBlue(colour) & 0xFFFFFF);
  Updating = true;
  ApplyFontSlots(CurrentSystemData);
  DrawPreview();
  Updating = false;
}

bool TZelFontDialog::eventFilter(QObject* watched, QEvent* event) {
  // Only a mouse release on an enabled swatch counts; returning true keeps the label from handling
  // the event.
  if (watched == FontImageStyleColor && event->type() == QEvent::MouseButtonRelease &&
      FontImageStyleColor->isEnabled()) {
    Button1Click();
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

void TZelFontDialog::done(int result) {
  // Any result except 1 counts as cancel, including the 0 that reject or closing the window
  // passes.
  modalResult_ = result == 1 ? 1 : 2;
  if (modalResult_ == 2) {
    TSystemData& d = CurrentSystemData;
    d.FontName[static_cast<size_t>(Slot)] = savedName_;
    d.Slot(ssFontStyle + Slot) = savedStyle_;
    d.Slot(ssFontStyleColor + Slot) = savedStyleColor_;
    d.Slot(ssFontAA + Slot) = savedAA_;
    // Re-applied so the font slots use the restored settings before the dialog returns.
    ApplyFontSlots(d);
  }
  QDialog::done(modalResult_);
}

}  // namespace zel
