/*
 * Builds the in-game settings dialog, whose controls write CurrentSystemData as they change and
 * apply volumes, message opacity and fonts at once. Each non-spontaneous show calls LoadControls,
 * which copies the settings into Backup and fills the controls under the Updating flag. The
 * handlers return while that flag is set, so loading does not write the settings back. Every close
 * goes through done: unless Button4 set Confirmed, it restores Backup, then applies the settings,
 * remembers the page for the next show and stops Timer1. The voice page holds one panel for each
 * actor named in VoiceData.dat, scrolled by whole panels.
 */
#include "engine/system/ZelConfig.h"

#include <QCheckBox>
#include <QClipboard>
#include <QColorDialog>
#include <QComboBox>
#include <QEvent>
#include <QGroupBox>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QShowEvent>
#include <QSlider>
#include <QTabWidget>
#include <QTimer>

#include <algorithm>

#include "base/StringList.h"
#include "base/TextRoutines.h"
#include "engine/script/ZelCalculation.h"
#include "engine/script/ZelScriptLib.h"
#include "engine/shell/GameFiles.h"
#include "engine/shell/MessageTable.h"
#include "engine/system/FontPreview.h"
#include "platform/DialogWidgets.h"
#include "platform/Dialogs.h"

namespace zel {

namespace {


QComboBox* Combo(QWidget* parent, const char* name, std::initializer_list<const char*> items) {
  auto* box = new QComboBox(parent);
  box->setObjectName(name);
  for (const char* item : items) box->addItem(Utf8Text(item));
  return box;
}

QGroupBox* Group(QWidget* parent, const char* caption, int x, int y, int w, int h) {
  auto* group = new QGroupBox(Utf8Text(caption), parent);
  group->setGeometry(x, y, w, h);
  return group;
}


// The full scale of each track bar's setting, and its setting.
struct TTrackRule {
  // The CurrentSystemData slot the bar writes.
  int slot;
  // The slot value at the bar's full position, for example 5000 ms for the click wait.
  int32_t scale;
  bool percent;  // "%d ％" of the 0..255 value, else "%d ミリ秒" of the value
};
// Indexed by track-bar number 1..7. Entry 0 only fills the place, as TrackBar and TrackLabel also
// leave index 0 unused.
const TTrackRule kTracks[8] = {
    {0, 1, false},
    {ssBGMVolume, 255, true},
    {ssVOICEVolume, 255, true},
    {ssSEVolume, 255, true},
    {ssMessageSpeed, 100, false},
    {ssMessageAlpha, 255, true},
    {ssAutoPlayWaitTime, 200, false},
    {ssAutoPlayClickTime, 5000, false},
};

// A percent of 255, rounded: 128 gives 12800 / 255 = 50.2, shown as "50 ％".
QString PercentText(int32_t value) { return QString::number(RoundDiv(int64_t{value} * 100, 255)) + Utf8Text(" ％"); }
QString MsText(int32_t value) { return QString::number(value) + Utf8Text(" ミリ秒"); }

// The QImage borrows the bitmap's pixels, so copy() takes its own before the pixmap is made. With
// frame set, a black line is drawn around the outermost pixels.
QPixmap ToPixmap(const TBitmap& bitmap, bool frame) {
  QImage image(reinterpret_cast<const uchar*>(bitmap.Pixels()), bitmap.Width(), bitmap.Height(),
               bitmap.Width() * 4, QImage::Format_ARGB32);
  QPixmap pixmap = QPixmap::fromImage(image.copy());
  if (frame) {
    QPainter p(&pixmap);
    p.setPen(Qt::black);
    p.drawRect(0, 0, pixmap.width() - 1, pixmap.height() - 1);
  }
  return pixmap;
}

// "show" = "enable" in a Key=Value file of the game.
bool ShowsEnabled(const char* name) {
  // A missing file counts as not enabled.
  auto stream = OpenGameFile(name);
  if (!stream) return false;
  TStringList list;
  list.LoadFromStream(*stream);
  return NormalizeName(list.Value("show")) == "enable";
}

// A 60 x 40 picture, white, with the file drawn over it when it loads.
QPixmap VoicePicture(const std::string& file) {
  QPixmap pixmap(60, 40);
  pixmap.fill(Qt::white);
  if (file.empty()) return pixmap;
  // Tries .bmp, then .jpg, then .png. The first file that opens ends the search even when it fails
  // to decode, which leaves the picture white. The image is drawn at 0,0 unscaled, so a larger one
  // is cut to 60 x 40.
  for (const char* ext : {".bmp", ".jpg", ".png"}) {
    auto stream = OpenGameFile("system\\voice\\" + file + ext);
    if (!stream) continue;
    QImage image;
    if (image.loadFromData(reinterpret_cast<const uchar*>(stream->Memory()),
                           static_cast<int>(stream->Size()))) {
      QPainter p(&pixmap);
      p.drawImage(0, 0, image);
    }
    break;
  }
  return pixmap;
}

}  // namespace

TZelConfig::TZelConfig(QWidget* owner, TConfigSettings& settings)
    : QDialog(owner), settings_(settings) {
  setObjectName("ZelConfig");
  setWindowTitle(Utf8Text("コンフィグ設定"));
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  setFixedSize(439, 464);
  // Set while the widgets are built and filled, so their change signals write no settings; cleared
  // at the end of the constructor.
  Updating = true;

  PageControl1 = new QTabWidget(this);
  PageControl1->setObjectName("PageControl1");
  PageControl1->setGeometry(8, 8, 423, 410);
  auto page = [this](QWidget*& sheet, const char* name, const char* caption) {
    sheet = NamedPage(PageControl1, name, caption);
  };
  page(TabSheet5, "TabSheet5", "システム");
  page(TabSheet1, "TabSheet1", "音量");
  page(TabSheet6, "TabSheet6", "ボイス");
  page(MessageTabSheet, "MessageTabSheet", "メッセージ");
  page(TabSheet3, "TabSheet3", "フォント");
  page(SystemInfoTabSheet, "SystemInfoTabSheet", "情報");

  // System page.
  auto* cacheGroup = Group(TabSheet5, "キャッシュサイズ", 8, 8, 400, 50);
  ComboBox2 = Combo(cacheGroup, "ComboBox2", {"なし", "40M", "80M", "120M", "160M", "200M"});
  auto* screenGroup = Group(TabSheet5, "画面モード", 8, 64, 400, 50);
  ComboBox3 = Combo(screenGroup, "ComboBox3", {"ウインドウモード", "フルスクリーン"});
  auto* colorGroup = Group(TabSheet5, "カラーモード", 8, 120, 400, 50);
  ComboBox18 = Combo(colorGroup, "ComboBox18", {"ハイカラー", "フルカラー"});
  auto* interlaceGroup = Group(TabSheet5, "インターレース", 8, 176, 400, 50);
  ComboBox17 = Combo(interlaceGroup, "ComboBox17", {"使用しない", "使用する"});
  auto* fpsGroup = Group(TabSheet5, "FPSリミッタ", 8, 232, 400, 50);
  ComboBox19 = Combo(fpsGroup, "ComboBox19", {"20 FPS", "40 FPS", "60 FPS", "80 FPS"});
  // Every list on the system page fills its group's width.
  for (QComboBox* box : {ComboBox2, ComboBox3, ComboBox18, ComboBox17, ComboBox19})
    box->setGeometry(12, 20, 376, 22);
  SysResetButton = NamedButton(TabSheet5, "SysResetButton", "初期設定に戻す");
  SysResetButton->setGeometry(288, 340, 120, 25);

  // Track bars of the volume and message pages.
  auto track = [this](int n, QWidget* parent, const char* groupCaption, int y, int labelNumber) {
    auto* group = Group(parent, groupCaption, 8, y, 400, 60);
    auto* bar = new QSlider(Qt::Horizontal, group);
    bar->setObjectName(QString("TrackBar%1").arg(n));
    // Each bar has 11 positions, 0..10, so a setting moves in tenths of its scale.
    bar->setRange(0, 10);
    bar->setGeometry(12, 22, 300, 26);
    auto* label = new QLabel(group);
    label->setObjectName(QString("Label%1").arg(labelNumber));
    label->setGeometry(320, 26, 70, 18);
    // Stored at index n, matching kTracks, so TrackChanged(n) finds its bar, label and rule
    // together.
    TrackBar[size_t(n)] = bar;
    TrackLabel[size_t(n)] = label;
    connect(bar, &QSlider::valueChanged, this, [this, n] { TrackChanged(n); });
    return group;
  };
  track(1, TabSheet1, "ＢＧＭの音量", 8, 44);
  TotalVoiceGroup = track(2, TabSheet1, "ボイスの音量", 76, 45);
  // Named so it can be hidden together with the voice page further down.
  TotalVoiceGroup->setObjectName("TotalVoiceGroup");
  track(3, TabSheet1, "効果音の音量", 144, 46);
  VolResetButton = NamedButton(TabSheet1, "VolResetButton", "初期設定に戻す");
  VolResetButton->setGeometry(288, 340, 120, 25);

  track(4, MessageTabSheet, "メッセージ スピード", 8, 47);
  track(5, MessageTabSheet, "メッセージウインドの不透明度", 72, 48);
  track(6, MessageTabSheet, "１文字の待ち時間", 136, 49);
  track(7, MessageTabSheet, "クリックの待ち時間", 200, 50);
  Label22 = new QLabel(MessageTabSheet);
  Label22->setObjectName("Label22");
  Label22->setGeometry(16, 270, 300, 18);
  MesResetButton = NamedButton(MessageTabSheet, "MesResetButton", "初期設定に戻す");
  MesResetButton->setGeometry(288, 340, 120, 25);

  // Voice page.
  CharaVoiceBase = new QWidget(TabSheet6);
  CharaVoiceBase->setObjectName("CharaVoiceBase");
  CharaVoiceBase->setGeometry(4, 4, 380, 370);
  ScrollBar1 = new QScrollBar(Qt::Vertical, TabSheet6);
  ScrollBar1->setObjectName("ScrollBar1");
  ScrollBar1->setGeometry(390, 4, 16, 330);
  // BuildVoicePanels shows it only when five or more panel places are needed.
  ScrollBar1->hide();
  CharaResetButton = NamedButton(TabSheet6, "CharaResetButton", "初期設定に戻す");
  CharaResetButton->setGeometry(288, 340, 120, 25);
  // Scrolling moves all panels, one place per step.
  connect(ScrollBar1, &QScrollBar::valueChanged, this, [this](int v) { PlaceVoicePanels(v); });

  // Font page.
  FontNameBox = new QComboBox(TabSheet3);
  FontNameBox->setObjectName("FontNameBox");
  FontNameBox->setGeometry(8, 8, 260, 22);
  auto* aaGroup = Group(TabSheet3, "クオリティ", 276, 0, 132, 48);
  FontAABox = Combo(aaGroup, "FontAABox", {"速度優先", "標準", "画質優先"});
  FontAABox->setGeometry(8, 18, 116, 22);
  FontCheckBold = new QCheckBox(Utf8Text("太字"), TabSheet3);
  FontCheckBold->setObjectName("FontCheckBold");
  FontCheckBold->setGeometry(8, 40, 80, 20);
  FontCheckShadow = new QCheckBox(Utf8Text("影をつける"), TabSheet3);
  FontCheckShadow->setObjectName("FontCheckShadow");
  FontCheckShadow->setGeometry(96, 40, 100, 20);
  FontCheckOutline = new QCheckBox(Utf8Text("縁をつける"), TabSheet3);
  FontCheckOutline->setObjectName("FontCheckOutline");
  FontCheckOutline->setGeometry(200, 40, 100, 20);
  Button1 = NamedButton(TabSheet3, "Button1", "色変更");
  Button1->setGeometry(8, 66, 80, 25);
  FontImageStyleColor = new QLabel(TabSheet3);
  FontImageStyleColor->setObjectName("FontImageStyleColor");
  FontImageStyleColor->setGeometry(96, 66, 40, 25);
  auto* previewGroup = Group(TabSheet3, "プレビュー", 8, 100, 400, 90);
  FontImageSample = new QLabel(previewGroup);
  FontImageSample->setObjectName("FontImageSample");
  FontImageSample->setGeometry(8, 18, 384, 64);
  FontResetButton = NamedButton(TabSheet3, "FontResetButton", "初期設定に戻す");
  FontResetButton->setGeometry(288, 340, 120, 25);
  connect(FontNameBox, &QComboBox::currentIndexChanged, this, [this] { FontChanged(); });
  connect(FontAABox, &QComboBox::currentIndexChanged, this, [this] { FontChanged(); });
  for (QCheckBox* box : {FontCheckBold, FontCheckShadow, FontCheckOutline})
    connect(box, &QCheckBox::toggled, this, [this] { FontChanged(); });
  connect(Button1, &QPushButton::clicked, this, [this] { PickStyleColour(); });

  // Information page.
  SystemInfoMemo = new QPlainTextEdit(SystemInfoTabSheet);
  SystemInfoMemo->setObjectName("SystemInfoMemo");
  SystemInfoMemo->setReadOnly(true);
  SystemInfoMemo->setGeometry(8, 8, 400, 324);
  Button2 = NamedButton(SystemInfoTabSheet, "Button2", "クリップボードにコピー");
  Button2->setGeometry(8, 340, 160, 25);
  Button3 = NamedButton(SystemInfoTabSheet, "Button3", "更新");
  Button3->setGeometry(328, 340, 80, 25);
  connect(Button2, &QPushButton::clicked, this,
          [this] { QGuiApplication::clipboard()->setText(SystemInfoMemo->toPlainText()); });
  // Rebuilds the report on request; TimerTick builds it only while the memo is empty.
  connect(Button3, &QPushButton::clicked, this, [this] { BuildSystemReport(); });

  Button4 = NamedButton(this, "Button4", "設定");
  Button4->setGeometry(264, 428, 80, 25);
  Button5 = NamedButton(this, "Button5", "キャンセル");
  Button5->setGeometry(351, 428, 80, 25);
  // Only this button sets Confirmed, so done keeps the changes. Every other close restores Backup.
  connect(Button4, &QPushButton::clicked, this, [this] {
    Confirmed = true;
    done(QDialog::Accepted);
  });
  connect(Button5, &QPushButton::clicked, this, [this] {
    Confirmed = false;
    done(QDialog::Rejected);
  });

  Timer1 = new QTimer(this);
  Timer1->setObjectName("Timer1");
  // Every 50 ms: updates the auto-play preview and builds the report when it is needed.
  Timer1->setInterval(50);
  connect(Timer1, &QTimer::timeout, this, [this] { TimerTick(); });

  // System page handlers: each list writes its setting.
  auto onCombo = [this](QComboBox* box, std::function<void(int)> store) {
    // An empty selection moves back to item 0, which signals again and stores item 0.
    connect(box, &QComboBox::currentIndexChanged, this, [this, box, store](int index) {
      if (Updating) return;
      if (index < 0) {
        box->setCurrentIndex(0);
        return;
      }
      store(index);
    });
  };
  TSystemData& d = CurrentSystemData;
  // Cache size and frame rate store the value of their item; the other lists store the item
  // number.
  onCombo(ComboBox2, [&d](int i) { d.Slot(ssCacheSize) = CacheSizeOfItem(i); });
  onCombo(ComboBox3, [&d](int i) { d.Slot(ssFullScreen) = i; });
  onCombo(ComboBox18, [&d](int i) { d.Slot(ssColorMode) = i; });
  onCombo(ComboBox17, [&d](int i) { d.Slot(ssInterlace) = i; });
  onCombo(ComboBox19, [&d](int i) { d.Slot(ssFPSLimit) = FpsLimitOfItem(i); });

  // Resets.
  connect(SysResetButton, &QPushButton::clicked, this, [this] {
    if (!AskReset()) return;
    TSystemData& c = CurrentSystemData;
    // The defaults go straight into the slots. The lists then follow under Updating, so their
    // handlers do not store them a second time.
    for (int slot : {ssFullScreen, ssColorMode, ssInterlace, ssFPSLimit, ssCacheSize})
      c.Slot(slot) = DefaultSystemData.Slot(slot);
    Updating = true;
    ComboBox3->setCurrentIndex(ComboIndex(c.Slot(ssFullScreen), 2));
    ComboBox18->setCurrentIndex(ComboIndex(c.Slot(ssColorMode), 2));
    ComboBox17->setCurrentIndex(ComboIndex(c.Slot(ssInterlace), 2));
    ComboBox19->setCurrentIndex(FpsLimitItem(c.Slot(ssFPSLimit)));
    ComboBox2->setCurrentIndex(CacheSizeItem(c.Slot(ssCacheSize)));
    Updating = false;
  });
  // The volume page cuts the position down; the message page rounds it, opacity included.
  auto resetTracks = [this](std::initializer_list<int> bars, bool rounded) {
    for (int n : bars) {
      const TTrackRule& r = kTracks[n];
      QSlider* bar = TrackBar[size_t(n)];
      const int64_t v = DefaultSystemData.Slot(r.slot);
      // Turns the default into a bar position over the bar's range: the volume page truncates, the
      // message page rounds. For example, a default of 200 on a 255 scale gives 2000 / 255 = 7.8,
      // which is position 7 truncated or 8 rounded.
      const int position = rounded ? RoundDiv(v * bar->maximum(), r.scale)
                                   : static_cast<int>(v * bar->maximum() / r.scale);
      bar->setValue(position);
      // Called after setValue because setting a position equal to the current one signals nothing.
      // The slot then takes the value the position gives, not the default itself: position 7
      // stores 7 × 255 / 10 = 178.
      TrackChanged(n);
    }
  };
  connect(VolResetButton, &QPushButton::clicked, this, [this, resetTracks] {
    if (AskReset()) resetTracks({1, 2, 3}, false);
  });
  connect(MesResetButton, &QPushButton::clicked, this, [this, resetTracks] {
    if (AskReset()) resetTracks({5, 4, 6, 7}, true);
  });
  connect(CharaResetButton, &QPushButton::clicked, this, [this] {
    if (!AskReset()) return;
    // Only actors with a panel are reset. The slider and check box handlers write the slots when
    // the position or the check changes.
    for (int i = 0; i < kActorCount; ++i) {
      TVoiceCharacter& ch = Characters[size_t(i)];
      if (!ch.Panel) continue;
      ch.Volume->setValue(RoundDiv(int64_t{DefaultSystemData.Slot(ssActorVolume + i)} *
                                       ch.Volume->maximum(), 255));
      ch.Mute->setChecked(DefaultSystemData.Slot(ssActorMute + i) == 1);
    }
  });
  connect(FontResetButton, &QPushButton::clicked, this, [this] {
    if (!AskReset()) return;
    TSystemData& c = CurrentSystemData;
    // Only font face 0 and the three font slots return to their defaults, and ApplyFonts then uses
    // them. SelectFontName and DrawFontPreview move the controls under Updating, so FontChanged
    // does not read them back.
    c.FontName[0] = DefaultSystemData.FontName[0];
    for (int slot : {ssFontAA, ssFontStyle, ssFontStyleColor})
      c.Slot(slot) = DefaultSystemData.Slot(slot);
    TConfigSettings::ApplyFonts();
    Updating = true;
    SelectFontName();
    DrawFontPreview();
    Updating = false;
  });

  // Visibility from the game's files.
  const bool shipped = OpenGameFile("System\\etc\\config.txt") != nullptr;
  for (QPushButton* b :
       {SysResetButton, VolResetButton, CharaResetButton, MesResetButton, FontResetButton})
    b->setVisible(shipped);
  // The font and voice pages show only when their data file says show=enable. The voice total bar
  // hides with the voice page.
  FontPageVisible = ShowsEnabled("System\\Font\\fontdata.dat");
  VoicePageVisible = ShowsEnabled("System\\Voice\\VoiceData.dat");
  PageControl1->setTabVisible(PageControl1->indexOf(TabSheet3), FontPageVisible);
  PageControl1->setTabVisible(PageControl1->indexOf(TabSheet6), VoicePageVisible);
  TotalVoiceGroup->setVisible(VoicePageVisible);
  PageControl1->setCurrentIndex(0);
  // The next show opens the first page until SelectPage or done changes it.
  NextPage = 0;
  BuildVoicePanels();

  // The default opens a colour dialog with colour read as 0xBBGGRR (red in the low byte) and
  // writes the choice back in the same order. On cancel it returns false and leaves colour alone.
  // It is a public function, so it can be replaced.
  PickColour = [this](uint32_t& colour) {
    const QColor chosen = QColorDialog::getColor(
        QColor(int(colour & 0xFF), int(colour >> 8 & 0xFF), int(colour >> 16 & 0xFF)), this);
    if (!chosen.isValid()) return false;
    colour = uint32_t(chosen.red()) | uint32_t(chosen.green()) << 8 | uint32_t(chosen.blue()) << 16;
    return true;
  };
  Updating = false;
}

TZelConfig::~TZelConfig() = default;

// Reads one line for each actor index, key gui[i], and splits it at commas into colour, name,
// hidden name, picture, hidden picture and condition. Missing fields read as empty.
void TZelConfig::BuildVoicePanels() {
  auto stream = OpenGameFile("System\\Voice\\VoiceData.dat");
  if (!stream) return;
  TStringList list;
  list.LoadFromStream(*stream);
  int highest = -1;
  for (int i = 0; i < kActorCount; ++i) {
    const std::string line = list.Value("gui[" + std::to_string(i) + "]");
    if (line.empty()) continue;
    const TStringList f = SplitFields(",", line, true, 0, true);
    auto field = [&f](size_t k) { return k < f.Count() ? f[k] : std::string(); };
    TVoiceCharacter& ch = Characters[size_t(i)];
    ch.Colour = static_cast<uint32_t>(StrToInt64Def(field(0), 0));
    ch.Name = field(1);
    ch.HiddenName = field(2);
    ch.Picture = field(3);
    ch.HiddenPicture = field(4);
    ch.Condition = field(5);
    // The fields are kept, but an actor without a name gets no panel and does not count toward
    // highest.
    if (ch.Name.empty()) continue;
    highest = i;
    ch.Panel = new QGroupBox(CharaVoiceBase);
    ch.Panel->setObjectName(QString("VoicePanel%1").arg(i));
    ch.Panel->resize(370, 70);
    QPalette palette = ch.Panel->palette();
    // Draws the panel's caption in the actor's colour, read as 0xRRGGBB.
    palette.setColor(QPalette::WindowText, QColor::fromRgb(ch.Colour & 0xFFFFFF));
    ch.Panel->setPalette(palette);
    ch.Image = new QLabel(ch.Panel);
    ch.Image->setObjectName(QString("VoiceImage%1").arg(i));
    ch.Image->setGeometry(6, 20, 60, 40);
    ch.Volume = new QSlider(Qt::Horizontal, ch.Panel);
    ch.Volume->setObjectName(QString("VoiceVolume%1").arg(i));
    ch.Volume->setRange(0, 10);
    ch.Volume->setGeometry(74, 24, 180, 24);
    ch.Mute = new QCheckBox(Utf8Text("ミュート"), ch.Panel);
    ch.Mute->setObjectName(QString("VoiceMute%1").arg(i));
    ch.Mute->setGeometry(300, 26, 64, 20);
    ch.Param1 = new QLabel(Utf8Text("100 %"), ch.Panel);
    ch.Param1->setObjectName(QString("VoiceParam1_%1").arg(i));
    ch.Param1->setGeometry(258, 26, 40, 18);
    auto* p2 = new QLabel("0", ch.Panel);
    p2->setObjectName(QString("VoiceParam2_%1").arg(i));
    p2->setGeometry(74, 50, 20, 14);
    auto* p3 = new QLabel("100", ch.Panel);
    p3->setObjectName(QString("VoiceParam3_%1").arg(i));
    p3->setGeometry(234, 50, 30, 14);
    connect(ch.Volume, &QSlider::valueChanged, this, [this, i](int position) {
      if (Updating) return;
      TVoiceCharacter& c = Characters[size_t(i)];
      int32_t& volume = CurrentSystemData.Slot(ssActorVolume + i);
      // Maps position 0..10 back to 0..255, rounded: position 4 stores 1020 / 10 = 102, shown as
      // 40 ％.
      volume = RoundDiv(int64_t{position} * 255, c.Volume->maximum());
      c.Param1->setText(PercentText(volume));
    });
    connect(ch.Mute, &QCheckBox::toggled, this, [this, i](bool on) {
      if (!Updating) CurrentSystemData.Slot(ssActorMute + i) = on ? 1 : 0;
    });
  }
  // The count runs to the highest actor with a panel, gaps included, because panels sit at their
  // actor's index.
  const int count = highest + 1;
  ScrollBar1->setVisible(count >= 5);
  // The scroll range is count - 4: with 6 places, the top place goes from 0 to 2.
  if (count >= 5) ScrollBar1->setMaximum(count - 4);
  PlaceVoicePanels(0);
}

void TZelConfig::PlaceVoicePanels(int position) {
  // Panel i sits 74 pixels per place below the top, shifted up by position places. An actor
  // without a panel leaves its place empty.
  for (int i = 0; i < kActorCount; ++i)
    if (QGroupBox* panel = Characters[size_t(i)].Panel) panel->move(0, 74 * (i - position));
}

void TZelConfig::SelectPage(int32_t index) {
  // Accepts only an in-range index of a visible tab; that page opens at the next show.
  if (index >= 0 && index < PageControl1->count() && PageControl1->isTabVisible(index))
    NextPage = index;
}

// Blocks until done ends the dialog.
void TZelConfig::ShowModal() { exec(); }

bool TZelConfig::event(QEvent* e) {
  // OnActivate, when set, runs each time the dialog becomes the active window.
  if (e->type() == QEvent::WindowActivate && OnActivate) OnActivate();
  return QDialog::event(e);
}

void TZelConfig::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  // A show from the window system, such as restoring from minimised, neither re-centres nor
  // reloads, so the edits made so far stay.
  if (e->spontaneous()) return;
  // Centred over MainForm, when there is one, using its global origin and size.
  if (MainForm) {
    const QPoint origin = MainForm->mapToGlobal(QPoint(0, 0));
    move(origin.x() + (MainForm->width() - width()) / 2,
         origin.y() + (MainForm->height() - height()) / 2);
  }
  PageControl1->setCurrentIndex(NextPage);
  LoadControls();
}

void TZelConfig::LoadControls() {
  Updating = true;
  // Reset on each load; only Button4 sets it before done.
  Confirmed = false;
  // Backup starts from TSystemData::Initial() and takes the current settings through CopySettings.
  // When the dialog is not confirmed, done copies it back.
  Backup = TSystemData::Initial();
  TConfigSettings::CopySettings(Backup, CurrentSystemData);
  // Timer1 runs from each load until done stops it.
  Timer1->start();
  const TSystemData& d = CurrentSystemData;

  FontNameBox->clear();
  // The face list is refilled on each load, before the current face is selected.
  for (const std::string& face : FontFaceChoices(0)) FontNameBox->addItem(EditionText(face));
  SelectFontName();
  DrawFontPreview();

  for (int n = 1; n <= 7; ++n) {
    const TTrackRule& r = kTracks[n];
    QSlider* bar = TrackBar[size_t(n)];
    // Maps slot to position, rounded: a BGM volume of 200 gives 2000 / 255 = 7.8, position 8. With
    // Updating set, the slot keeps 200 rather than the 204 that position 8 would store.
    bar->setValue(RoundDiv(int64_t{d.Slot(r.slot)} * bar->maximum(), r.scale));
  }
  UpdateLabels();
  ComboBox3->setCurrentIndex(ComboIndex(d.Slot(ssFullScreen), 2));
  ComboBox17->setCurrentIndex(ComboIndex(d.Slot(ssInterlace), 2));
  ComboBox18->setCurrentIndex(ComboIndex(d.Slot(ssColorMode), 2));
  ComboBox19->setCurrentIndex(FpsLimitItem(d.Slot(ssFPSLimit)));
  ComboBox2->setCurrentIndex(CacheSizeItem(d.Slot(ssCacheSize)));

  TZelScript* thread = settings_.GameThread();
  for (int i = 0; i < kActorCount; ++i) {
    TVoiceCharacter& ch = Characters[size_t(i)];
    if (!ch.Panel) continue;
    // A character without a condition is always shown by name. One with a condition is shown only
    // when the game thread's calculator, with error reports off, evaluates it to the integer 1.
    // Without a thread or calculator, the hidden name and picture are used.
    bool revealed = ch.Condition.empty();
    if (!revealed && thread && thread->Calculator) {
      TReturnValue v;
      thread->Calculator->SetErrorReporting(false);
      const bool found = thread->Calculator->Evaluate(ch.Condition, thread->Level(), v);
      thread->Calculator->SetErrorReporting(true);
      revealed = found && v.Kind == vkInteger && v.Number == 1;
    }
    ch.Panel->setTitle(EditionText(revealed ? ch.Name : ch.HiddenName));
    QPixmap picture = VoicePicture(revealed ? ch.Picture : ch.HiddenPicture);
    {
      QPainter p(&picture);
      p.setPen(Qt::black);
      p.drawRect(0, 0, picture.width() - 1, picture.height() - 1);
    }
    ch.Image->setPixmap(picture);
    // The slider is rounded from 0..255 like the track bars; the label shows the percent of the
    // stored value, not of the slider.
    ch.Volume->setValue(RoundDiv(int64_t{d.Slot(ssActorVolume + i)} * ch.Volume->maximum(), 255));
    ch.Param1->setText(PercentText(d.Slot(ssActorVolume + i)));
    ch.Mute->setChecked(d.Slot(ssActorMute + i) == 1);
  }
  Updating = false;
}

// The list entry equal to slot 0's face without regard to case (the last such entry).
void TZelConfig::SelectFontName() {
  FontNameBox->setCurrentIndex(FontFaceIndex(FontFaceChoices(0), 0));
}

void TZelConfig::UpdateLabels() {
  // The labels read the slots, not the bars, so they show the stored value: a click wait of 3500
  // reads "3500 ミリ秒".
  for (int n = 1; n <= 7; ++n) {
    const TTrackRule& r = kTracks[n];
    const int32_t v = CurrentSystemData.Slot(r.slot);
    TrackLabel[size_t(n)]->setText(r.percent ? PercentText(v) : MsText(v));
  }
}

void TZelConfig::TrackChanged(int n) {
  if (Updating) return;
  const TTrackRule& r = kTracks[n];
  QSlider* bar = TrackBar[size_t(n)];
  const int64_t position = bar->value();
  // At least 1, so a bar with a zero maximum cannot divide by zero.
  const int32_t max = std::max(bar->maximum(), 1);
  int32_t& slot = CurrentSystemData.Slot(r.slot);
  // The 255-scale bars truncate and the others round. Position 5 stores 1275 / 10 = 127 for a
  // volume; position 3 stores 3 × 5000 / 10 = 1500 for the click wait.
  slot = r.scale == 255 ? static_cast<int32_t>(position * 255 / max)
                        : RoundDiv(position * r.scale, max);
  // Bars 1..3 are the volumes and bar 5 the window opacity, and these are applied at once. Speed
  // and the two waits restart the auto-play preview from zero.
  if (n <= 3) settings_.ApplyVolumes();
  if (n == 5) settings_.ApplyMessageAlpha();
  if (n == 4 || n == 6 || n == 7) PreviewCounter = 0;
  UpdateLabels();
}

void TZelConfig::FontChanged() {
  if (Updating) return;
  TSystemData& d = CurrentSystemData;
  d.FontName[0] = EditionBytes(FontNameBox->currentText());
  d.Slot(ssFontAA) = std::max(FontAABox->currentIndex(), 0);
  // Style bits are bold 1, shadow 2 and outline 4, so bold with outline stores 5.
  d.Slot(ssFontStyle) = (FontCheckBold->isChecked() ? 1 : 0) +
                        (FontCheckShadow->isChecked() ? 2 : 0) +
                        (FontCheckOutline->isChecked() ? 4 : 0);
  TConfigSettings::ApplyFonts();
  // DrawFontPreview sets the check boxes and quality list again, so Updating keeps their signals
  // from calling back into this method.
  Updating = true;
  DrawFontPreview();
  Updating = false;
}

void TZelConfig::PickStyleColour() {
  if (Updating) return;
  int32_t& slot = CurrentSystemData.Slot(ssFontStyleColor);
  const uint32_t rgb = static_cast<uint32_t>(slot);
  // The slot holds 0xRRGGBB and PickColour takes 0xBBGGRR. A slot of 0x112233 goes in as 0x332211,
  // with red 0x11 in the low byte; the choice is swapped back and cut to 24 bits.
  uint32_t colour = (rgb >> 16 & 0xFF) | (rgb & 0xFF00) | (rgb & 0xFF) << 16;
  if (!PickColour || !PickColour(colour)) return;
  slot = static_cast<int32_t>(((colour >> 16 & 0xFF) | (colour & 0xFF00) | (colour & 0xFF) << 16) &
                              0xFFFFFF);
  TConfigSettings::ApplyFonts();
  Updating = true;
  DrawFontPreview();
  Updating = false;
}

void TZelConfig::DrawFontPreview() {
  const TSystemData& d = CurrentSystemData;
  const int32_t style = d.Slot(ssFontStyle);
  // Sets the style controls from the slots. Every caller holds Updating, so these changes do not
  // reach FontChanged.
  FontCheckBold->setChecked(style & 1);
  FontCheckShadow->setChecked(style & 2);
  FontCheckOutline->setChecked(style & 4);
  FontAABox->setCurrentIndex(ComboIndex(d.Slot(ssFontAA), 3));
  QPixmap swatch(FontImageStyleColor->size());
  // Draws a swatch of the style colour, read as 0xRRGGBB, with a black border.
  swatch.fill(QColor::fromRgb(static_cast<QRgb>(d.Slot(ssFontStyleColor)) & 0xFFFFFF));
  {
    QPainter p(&swatch);
    p.setPen(Qt::black);
    p.drawRect(0, 0, swatch.width() - 1, swatch.height() - 1);
  }
  FontImageStyleColor->setPixmap(swatch);
  const TBitmap preview =
      zel::DrawFontPreview(FontImageSample->width(), FontImageSample->height(), 0,
                           FontSampleText(), 32, 32, kGreyRampColour, 0x888888);
  FontImageSample->setPixmap(ToPixmap(preview, true));
}

void TZelConfig::BuildSystemReport() {
  SystemInfoMemo->clear();
  QStringList lines;
  TZelScript* thread = settings_.GameThread();
  // Builds the report for the running game, with the game thread's version text when a thread
  // exists.
  for (const std::string& line :
       zel::BuildSystemReport(true, thread ? thread->GameVersionText : std::string()))
    lines << EditionText(line);
  SystemInfoMemo->setPlainText(lines.join('\n'));
}

void TZelConfig::TimerTick() {
  const QWidget* page = PageControl1->currentWidget();
  // The auto-play preview updates only while the message page is current.
  if (page == MessageTabSheet) {
    const TSystemData& d = CurrentSystemData;
    Label22->setText(QString::fromLatin1(AutoPlayPreview(
        PreviewCounter, d.Slot(ssMessageSpeed), d.Slot(ssAutoPlayWaitTime),
        d.Slot(ssAutoPlayClickTime))));
  }
  if (page == SystemInfoTabSheet && SystemInfoMemo->toPlainText().isEmpty()) BuildSystemReport();
}

bool TZelConfig::AskReset() {
  return AskYesNo("%%%app", MessageText("CONFIGRESET_Text"), MessageText("CONFIGRESET_Yes"),
                  MessageText("CONFIGRESET_No"), this) == 1;
}

void TZelConfig::done(int result) {
  // Every close comes here, including Escape and the close button through reject. Without
  // Confirmed, the settings written while the dialog was open are restored from Backup; either way
  // they are then applied.
  if (!Confirmed) TConfigSettings::CopySettings(CurrentSystemData, Backup);
  settings_.ApplySettings();
  // The page open now is the page the next show opens.
  NextPage = PageControl1->currentIndex();
  Timer1->stop();
  QDialog::done(result);
}

}  // namespace zel
