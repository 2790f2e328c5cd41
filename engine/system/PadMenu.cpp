/*
 * Builds the game-pad dialog, loads the pad file into its controls and writes the file back on
 * confirmation. The file is a list of name=value lines: ButtonN names the mouse action of pad
 * button N, Speed is in pixels per second and DeadZone is a percentage, and the sliders hold these
 * scaled to their ranges. Five combo boxes are shown in the mouse group. Six more are created in
 * the hidden shortcut group and are neither loaded nor saved, but the unique rule covers them too.
 * Saving rereads the file so that other keys keep their values.
 */
#include "engine/system/PadMenu.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSlider>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "base/Stream.h"
#include "base/StringList.h"
#include "engine/shell/SystemData.h"
#include "engine/system/ConfigSettings.h"
#include "platform/DialogWidgets.h"
#include "platform/DiskNames.h"

namespace zel {

namespace {

// The mouse actions of the five visible lists, in the order a later list wins a shared button.
constexpr const char* kActions[5] = {"-1", "-2", "-3", "-6", "-7"};
constexpr int kPadButtons = 16;
// A file larger than 1 MiB is refused when read.
constexpr uint64_t kMaxPadFileBytes = 1 << 20;

int32_t NumberOr(const std::string& text, int32_t fallback) {
  // A key that is missing has an empty value and so takes the fallback.
  if (text.empty()) return fallback;
  return StrToIntDef(text, fallback);
}

}  // namespace

TPadMenu::TPadMenu(QWidget* owner) : QDialog(owner) {
  setObjectName("PadMenu");
  setWindowTitle(Utf8Text("ゲームパッド設定"));
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  setFixedSize(272, 320);

  auto* mouse = new QGroupBox(Utf8Text("マウス"), this);
  mouse->setGeometry(8, 8, 256, 150);
  ShortcutGroup = new QGroupBox(Utf8Text("ショートカット"), this);
  ShortcutGroup->setObjectName("ShortcutGroup");
  ShortcutGroup->hide();
  const char* captions[5] = {"左クリック", "右クリック", "ホイールクリック", "ホイールアップ",
                             "ホイールダウン"};
  QStringList items{Utf8Text("なし")};
  for (int n = 1; n <= kPadButtons; ++n) {
    // Full-width digits: "ボタン１" .. "ボタン１６".
    QString number;
    // Each digit is shifted from U+FF10 to its full-width form, so 16 becomes two full-width
    // digits.
    for (QChar c : QString::number(n)) number += QChar(0xFF10 + (c.unicode() - '0'));
    items << Utf8Text("ボタン") + number;
  }
  for (int i = 1; i <= 11; ++i) {
    // Boxes 6 to 11 go in the hidden group with no label or geometry.
    QWidget* parent = i <= 5 ? static_cast<QWidget*>(mouse) : ShortcutGroup;
    auto* box = new QComboBox(parent);
    box->setObjectName(QString("ComboBox%1").arg(i));
    box->addItems(items);
    box->setCurrentIndex(0);
    if (i <= 5) {
      auto* label = new QLabel(Utf8Text(captions[i - 1]), mouse);
      label->setGeometry(8, 22 + 25 * (i - 1), 110, 18);
      box->setGeometry(120, 20 + 25 * (i - 1), 128, 22);
    }
    // ComboBox[0] stays null, so each box's index equals its number.
    ComboBox[size_t(i)] = box;
    // Only the player's choice, not the unique rule's own changes, triggers the rule.
    connect(box, &QComboBox::activated, this, [this, box] { KeepButtonsUnique(box); });
  }

  auto* speedLabel = new QLabel(Utf8Text("カーソルスピード"), this);
  speedLabel->setGeometry(8, 166, 120, 18);
  TrackBar1 = new QSlider(Qt::Horizontal, this);
  TrackBar1->setObjectName("TrackBar1");
  TrackBar1->setRange(1, 10);
  TrackBar1->setToolTip(Utf8Text("一秒間に進む移動量を設定します。"));
  TrackBar1->setGeometry(8, 184, 170, 24);
  Label11 = new QLabel(Utf8Text("pixel/sec"), this);
  Label11->setObjectName("Label11");
  Label11->setGeometry(180, 188, 90, 18);
  auto* deadLabel = new QLabel(Utf8Text("デッドゾーン"), this);
  deadLabel->setGeometry(8, 212, 120, 18);
  TrackBar2 = new QSlider(Qt::Horizontal, this);
  TrackBar2->setObjectName("TrackBar2");
  TrackBar2->setRange(0, 10);
  TrackBar2->setToolTip(Utf8Text("勝手にカーソルが動く場合は高めに設定してください。"));
  TrackBar2->setGeometry(8, 230, 170, 24);
  Label19 = new QLabel(this);
  Label19->setObjectName("Label19");
  Label19->setGeometry(180, 234, 90, 18);
  connect(TrackBar1, &QSlider::valueChanged, this, [this](int p) {
    // The label shows pixels per second: slider 4 of 10 gives 400.
    Label11->setText(QString("(%1pix/sec)").arg(RoundDiv(int64_t{p} * 1000, TrackBar1->maximum())));
  });
  connect(TrackBar2, &QSlider::valueChanged, this, [this](int p) {
    // Slider 1 of 10 gives 10.
    Label19->setText(QString::number(RoundDiv(int64_t{p} * 100, TrackBar2->maximum())) + Utf8Text(" ％"));
  });

  Button3 = new QPushButton(Utf8Text("初期設定に戻す"), this);
  Button3->setObjectName("Button3");
  Button3->setToolTip(Utf8Text("マウスの設定を初期状態に戻します"));
  Button3->setGeometry(8, 286, 96, 25);
  Button1 = new QPushButton(Utf8Text("設定完了"), this);
  Button1->setObjectName("Button1");
  Button1->setGeometry(112, 286, 74, 25);
  Button2 = new QPushButton(Utf8Text("キャンセル"), this);
  Button2->setObjectName("Button2");
  Button2->setGeometry(190, 286, 74, 25);
  for (QPushButton* b : {Button1, Button2, Button3}) b->setAutoDefault(false);
  connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
  connect(Button2, &QPushButton::clicked, this, [this] { reject(); });
  connect(Button3, &QPushButton::clicked, this, [this] { Button3Click(); });

  Confirm = [this](const QString& text) {
    return QMessageBox::question(this, windowTitle(), text, QMessageBox::Yes | QMessageBox::No) ==
           QMessageBox::Yes;
  };
  ShowError = [this](const QString& text) { QMessageBox::warning(this, windowTitle(), text); };

  TStringList list;
  ReadFile(list);
  for (int i = 0; i < 5; ++i) {
    int selected = 0;
    // Each visible list selects the lowest pad button whose value is that list's action; with
    // none, it selects item 0.
    for (int n = 1; n <= kPadButtons && selected == 0; ++n)
      if (list.HasName("Button" + std::to_string(n)) &&
          list.Value("Button" + std::to_string(n)) == kActions[i])
        selected = n;
    ComboBox[size_t(i + 1)]->setCurrentIndex(selected);
  }
  // Speed 400 maps to 4 on the 1..10 slider and DeadZone 10 maps to 1, and these are the defaults
  // when the file is missing. A stored Speed of 0 gives 0, which the slider raises to its minimum.
  TrackBar1->setValue(RoundDiv(int64_t{NumberOr(list.Value("Speed"), 400)} * TrackBar1->maximum(), 1000));
  TrackBar2->setValue(RoundDiv(int64_t{NumberOr(list.Value("DeadZone"), 10)} * TrackBar2->maximum(), 100));
  // The signals are emitted so the labels are filled even when setValue left the value unchanged
  // and sent no signal.
  emit TrackBar1->valueChanged(TrackBar1->value());
  emit TrackBar2->valueChanged(TrackBar2->value());
}

bool TPadMenu::ReadFile(TStringList& list) {
  list.Clear();
  const std::filesystem::path path = ResolveDiskName(kPadConfigFileName);
  std::error_code ec;
  // No file yet: the defaults, and the first save makes it.
  if (path.empty() || !std::filesystem::exists(path, ec)) return !path.empty();
  const auto size = std::filesystem::file_size(path, ec);
  std::ifstream in(path, std::ios::binary);
  if (ec || !in || size > kMaxPadFileBytes) {
    // The message uses the filesystem error if there is one, EFBIG for an oversized file, and
    // otherwise errno from the failed open.
    ShowError(QString::fromLocal8Bit(std::strerror(ec ? ec.value() : (in ? EFBIG : errno))));
    return false;
  }
  std::ostringstream bytes;
  bytes << in.rdbuf();
  list.SetText(bytes.str());
  return true;
}

void TPadMenu::KeepButtonsUnique(QComboBox* changed) {
  const int shown = changed->currentIndex();
  // Boxes are found by object name; only numbers 1 to 11 exist, so the hidden boxes are covered
  // too. Choosing button 3 in one list puts every other list showing button 3 back to item 0.
  for (int i = 0; i < 32; ++i) {
    auto* other = findChild<QComboBox*>(QString("ComboBox%1").arg(i));
    if (other && other != changed && other->currentIndex() == shown) other->setCurrentIndex(0);
  }
}

void TPadMenu::Button1Click() {
  TStringList list;
  // An unreadable file cancels saving and leaves the dialog open; the error has already been
  // shown.
  if (!ReadFile(list)) return;
  // All 16 buttons are set to "0" first, so a button no list uses any more loses its old action.
  for (int n = 1; n <= kPadButtons; ++n) list.SetValue("Button" + std::to_string(n), "0");
  for (int i = 0; i < 5; ++i) {
    const int n = ComboBox[size_t(i + 1)]->currentIndex();
    // If two lists share a button, the later one's action overwrites the earlier one's.
    if (n > 0) list.SetValue("Button" + std::to_string(n), kActions[i]);
  }
  list.SetValue("Speed", std::to_string(RoundDiv(int64_t{TrackBar1->value()} * 1000, TrackBar1->maximum())));
  list.SetValue("DeadZone", std::to_string(RoundDiv(int64_t{TrackBar2->value()} * 100, TrackBar2->maximum())));
  const std::filesystem::path path = ResolveDiskName(kPadConfigFileName);
  std::error_code ec;
  // Directory errors are not reported here; a failing write reports its own error.
  std::filesystem::create_directories(path.parent_path(), ec);
  const std::string text = list.Text();
  if (!WriteFileAtomic(path, text.data(), text.size())) {
    ShowError(QString::fromLocal8Bit(std::strerror(errno)));
    return;
  }
  // The dialog closes only after the file is written.
  accept();
}

void TPadMenu::Button3Click() {
  if (!Confirm(Utf8Text("マウスのキー設定を初期設定に戻します。宜しいですか？"))) return;
  // The first three lists go back to buttons 1 to 3 and the wheel lists to none, and the sliders
  // to 400 px/s and 10 %. The file stays unchanged until saving.
  const int defaults[5] = {1, 2, 3, 0, 0};
  for (int i = 0; i < 5; ++i) ComboBox[size_t(i + 1)]->setCurrentIndex(defaults[i]);
  TrackBar1->setValue(4);
  TrackBar2->setValue(1);
}

}  // namespace zel
