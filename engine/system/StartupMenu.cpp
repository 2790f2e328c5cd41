/*
 * Builds the start-up settings dialog, loads its lists from CurrentSystemData and plays the
 * start-up animation in a 240 x 240 picture while the dialog is open. A list change stays in its
 * widget, except interlace: ComboBox2 writes it at once so the animation's render shows it.
 * Button1Click copies the lists into CurrentSystemData, sets the confirmed flag and accepts. A
 * non-spontaneous show centres the dialog and starts Timer1. Each tick advances and draws the
 * animation, sets its own interval from the frame-rate item, and fills the system report the first
 * time that page is current.
 */
#include "engine/system/StartupMenu.h"

#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QTabWidget>
#include <QTimer>

#include <algorithm>
#include <chrono>

#include "engine/anim/AnimationBMP.h"
#include "engine/raster/ARGB8888CellDrawLib.h"
#include "engine/raster/ARGB8888Lib.h"
#include "engine/shell/GameFiles.h"
#include "engine/shell/MessageTable.h"
#include "engine/shell/SystemData.h"
#include "engine/system/ConfigSettings.h"
#include "engine/system/PadMenu.h"
#include "platform/DialogWidgets.h"
#include "platform/Dialogs.h"

namespace zel {

namespace {


// Puts a caption label at x 8 and a list at x 120 on the same row y. The label is named after the
// list plus "Label", so the constructor can find it with findChild and hide it together with its
// list.
QComboBox* Combo(QWidget* parent, const char* name, const char* caption, const char* hint,
                 int y, std::initializer_list<const char*> items) {
  auto* label = new QLabel(Utf8Text(caption), parent);
  label->setObjectName(QString(name) + "Label");
  label->setGeometry(8, y + 2, 110, 18);
  auto* box = new QComboBox(parent);
  box->setObjectName(name);
  for (const char* item : items) box->addItem(Utf8Text(item));
  box->setToolTip(Utf8Text(hint));
  box->setGeometry(120, y, 180, 22);
  return box;
}


}  // namespace

TStartupMenu::TStartupMenu(QWidget* owner) : QDialog(owner) {
  setObjectName("StartupMenu");
  setWindowTitle(Utf8Text("起動設定"));
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  setFixedSize(570, 242);
  // Milliseconds of the steady clock. It is a public function, so the ticks' elapsed time can come
  // from another clock.
  Now = [] {
    using namespace std::chrono;
    return static_cast<int64_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
  };

  Image1 = new QLabel(this);
  Image1->setObjectName("Image1");
  Image1->setGeometry(1, 1, 240, 240);
  PageControl1 = new QTabWidget(this);
  PageControl1->setObjectName("PageControl1");
  PageControl1->setGeometry(248, 4, 316, 200);
  auto page = [this](QWidget*& sheet, const char* name, const char* caption) {
    sheet = NamedPage(PageControl1, name, caption);
  };
  page(TabSheet1, "TabSheet1", "グラフィック");
  page(SoundTab, "SoundTab", "サウンド");
  page(GamePadTab, "GamePadTab", "ゲームパッド");
  page(OptionTab, "OptionTab", "オプション");
  page(SystemInfoTab, "SystemInfoTab", "情報");

  ComboBox1 = Combo(TabSheet1, "ComboBox1", "画面モード", "画面モードを設定します。", 8,
                    {"ウインドウモード", "フルスクリーン"});
  ComboBox4 = Combo(TabSheet1, "ComboBox4", "カラーモード", "カラーモードを設定します。", 36,
                    {"ハイカラー", "フルカラー"});
  ComboBox5 = Combo(TabSheet1, "ComboBox5", "FPSリミッタ", "FPSの上限を設定します。", 64,
                    {"20 FPS", "40 FPS", "60 FPS", "80 FPS"});
  ComboBox2 = Combo(TabSheet1, "ComboBox2", "インターレース", "インターレースを設定します。", 92,
                    {"使用しない", "使用する"});
  GraphicResetButton = NamedButton(TabSheet1, "GraphicResetButton", "初期設定に戻す");
  GraphicResetButton->setGeometry(180, 140, 120, 25);
  ComboBox6 = Combo(SoundTab, "ComboBox6", "サウンドバッファ", "サウンドバッファの長さを設定します。",
                    8, {"短い", "普通", "長い"});
  SoundResetButton = NamedButton(SoundTab, "SoundResetButton", "初期設定に戻す");
  SoundResetButton->setGeometry(180, 140, 120, 25);
  ComboBox3 = Combo(GamePadTab, "ComboBox3", "ゲームパッド", "ゲームパッドを設定します。", 8,
                    {"使用しない", "使用する"});
  Button2 = NamedButton(GamePadTab, "Button2", "ボタン設定");
  Button2->setGeometry(120, 40, 100, 25);
  ComboBox7 = Combo(OptionTab, "ComboBox7", "DirectShow", "ムービーの再生方法を設定します。", 8,
                    {"使用しない（ムービースキップ）", "使用する"});
  ComboBox8 = Combo(OptionTab, "ComboBox8", "CRCチェック", "CRCチェックを設定します。", 36,
                    {"使用しない", "使用する"});
  ComboBox9 = Combo(OptionTab, "ComboBox9", "SurfaceMemory", "サーフェスの場所を設定します。", 64,
                    {"デフォルト", "システムメモリ"});
  OptionResetButton = NamedButton(OptionTab, "OptionResetButton", "初期設定に戻す");
  OptionResetButton->setGeometry(180, 140, 120, 25);
  SystemInfoMemo = new QPlainTextEdit(SystemInfoTab);
  SystemInfoMemo->setObjectName("SystemInfoMemo");
  SystemInfoMemo->setReadOnly(true);
  SystemInfoMemo->setGeometry(4, 4, 300, 130);
  Button4 = NamedButton(SystemInfoTab, "Button4", "クリップボードにコピー");
  Button4->setGeometry(4, 140, 160, 25);

  Button1 = NamedButton(this, "Button1", "起動");
  Button1->setGeometry(400, 210, 80, 25);
  Button3 = NamedButton(this, "Button3", "終了");
  Button3->setGeometry(484, 210, 80, 25);

  // Ticks every 30 ms until the first tick sets the interval from the frame-rate list.
  Timer1 = new QTimer(this);
  Timer1->setObjectName("Timer1");
  Timer1->setInterval(30);
  connect(Timer1, &QTimer::timeout, this, [this] { TimerTick(); });

  // An empty selection goes back to the first item; "Interlace" follows its list at once.
  for (QComboBox* box : {ComboBox1, ComboBox2, ComboBox3, ComboBox4, ComboBox5, ComboBox6,
                         ComboBox7, ComboBox8, ComboBox9})
    connect(box, &QComboBox::currentIndexChanged, this, [box](int index) {
      if (index < 0 && box->count() > 0) box->setCurrentIndex(0);
    });
  // Written at once, not only by Button1Click, because TimerTick renders with interlace when this
  // slot holds 1. This lets the picture follow the list.
  connect(ComboBox2, &QComboBox::currentIndexChanged, this, [this](int index) {
    if (index >= 0) CurrentSystemData.Slot(ssInterlace) = index;
  });

  connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
  connect(Button3, &QPushButton::clicked, this, [this] { reject(); });
  // By default this opens the game-pad dialog modally. It is a public function, so it can be
  // replaced; when it is emptied, the button does nothing.
  OpenPadMenu = [this] {
    TPadMenu pad(this);
    pad.exec();
  };
  connect(Button2, &QPushButton::clicked, this, [this] {
    if (OpenPadMenu) OpenPadMenu();
  });
  connect(Button4, &QPushButton::clicked, this,
          [this] { QGuiApplication::clipboard()->setText(SystemInfoMemo->toPlainText()); });
  // Maps a stored setting to an item through ComboIndex with the list's item count. The frame-rate
  // and stream-length lists use FpsLimitItem and StreamLengthItem instead, because Button1Click
  // stores a value derived from their item, not the item number.
  auto select = [](QComboBox* box, int32_t index) {
    box->setCurrentIndex(ComboIndex(index, box->count()));
  };
  // Each reset asks first, then only moves the lists to the defaults. Nothing is stored until
  // Button1Click, except interlace, whose handler writes it as the list moves.
  connect(GraphicResetButton, &QPushButton::clicked, this, [this, select] {
    if (!AskReset()) return;
    const TSystemData& d = DefaultSystemData;
    select(ComboBox1, d.Slot(ssFullScreen));
    select(ComboBox4, d.Slot(ssColorMode));
    select(ComboBox2, d.Slot(ssInterlace));
    ComboBox5->setCurrentIndex(FpsLimitItem(d.Slot(ssFPSLimit)));
  });
  connect(SoundResetButton, &QPushButton::clicked, this, [this] {
    if (AskReset()) ComboBox6->setCurrentIndex(StreamLengthItem(DefaultSystemData.Slot(ssStreamLength)));
  });
  connect(OptionResetButton, &QPushButton::clicked, this, [this, select] {
    if (!AskReset()) return;
    const TSystemData& d = DefaultSystemData;
    select(ComboBox7, d.Slot(ssMovieDecoder));
    select(ComboBox8, d.Slot(ssCRCCheck));
    select(ComboBox9, d.Slot(ssSurfaceMemory));
  });

  // FormCreate.
  const bool shipped = OpenGameFile("System\\etc\\config.txt") != nullptr;
  // The reset buttons show only when the game ships System\etc\config.txt.
  for (QPushButton* b : {GraphicResetButton, SoundResetButton, OptionResetButton})
    b->setVisible(shipped);
  const TSystemData& d = CurrentSystemData;
  select(ComboBox1, d.Slot(ssFullScreen));
  select(ComboBox4, d.Slot(ssColorMode));
  ComboBox5->setCurrentIndex(FpsLimitItem(d.Slot(ssFPSLimit)));
  select(ComboBox2, d.Slot(ssInterlace));
  ComboBox6->setCurrentIndex(StreamLengthItem(d.Slot(ssStreamLength)));
  select(ComboBox7, d.Slot(ssMovieDecoder));
  select(ComboBox8, d.Slot(ssCRCCheck));
  select(ComboBox9, d.Slot(ssSurfaceMemory));
  PageControl1->setCurrentIndex(0);
  // The compositor is 320 x 320; the picture shows only its top-left 240 x 240.
  compositor_ = std::make_unique<TARGB8888CellDraw>();
  compositor_->SetSize(320, 320);
  // Every page but the first, and the three option lists with their labels, show according to the
  // game's Config flags.
  PageControl1->setTabVisible(PageControl1->indexOf(SoundTab), d.ConfigSoundTab);
  PageControl1->setTabVisible(PageControl1->indexOf(GamePadTab), d.ConfigGamePadTab);
  PageControl1->setTabVisible(PageControl1->indexOf(OptionTab), d.ConfigOptionTab);
  PageControl1->setTabVisible(PageControl1->indexOf(SystemInfoTab), d.ConfigSpecTab);
  const std::pair<QComboBox*, bool> options[] = {
      {ComboBox7, d.ConfigMovie}, {ComboBox8, d.ConfigCRC}, {ComboBox9, d.ConfigSurfaceMemory}};
  for (const auto& [box, shown] : options) {
    box->setVisible(shown);
    if (auto* label = findChild<QLabel*>(box->objectName() + "Label")) label->setVisible(shown);
  }
  Animation = std::make_unique<TAnimationBMP>();
  // Without Startup.b the animation is left unloaded but not null, so TimerTick still calls it.
  if (auto stream = OpenGameFile("System\\Startup\\Startup.b"))
    Animation->LoadAnimation(stream.get(), "System\\Startup\\Startup.b");
  QPixmap frame(240, 240);
  frame.fill(Qt::black);
  Image1->setPixmap(frame);
  // Confirmed() turns true only in Button1Click. Closing by Button3 or by the window leaves it
  // false.
  confirmed_ = false;
  // The start of the first tick's elapsed time.
  last_ = Now();
}

// Stops the ticks before the animation is freed, then frees the compositor it draws into.
TStartupMenu::~TStartupMenu() {
  Timer1->stop();
  Animation.reset();
  compositor_.reset();
}

void TStartupMenu::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  // A spontaneous show comes from the window system, such as restoring from minimised. Only a show
  // the program asks for centres the dialog and starts the timer.
  if (e->spontaneous()) return;
  if (QScreen* screen = this->screen()) {
    const QRect area = screen->availableGeometry();
    // Centred in the screen's available area. For example, a 1920 x 1040 area at 0,0 places the
    // 570 x 242 dialog at 675, 399.
    move(area.x() + (area.width() - width()) / 2, area.y() + (area.height() - height()) / 2);
  }
  Timer1->start();
  Button1->setFocus();
}

void TStartupMenu::TimerTick() {
  // Nothing advances while the dialog is not the active window. Because last_ keeps its old value,
  // the first tick after reactivation sees a long gap, which the next line clamps.
  if (!Animation || !isActiveWindow()) return;
  const int64_t now = Now();
  // The gap is held to 0..100 ms, so a stall or a clock step back never moves the animation
  // backwards or by more than 100 ms.
  const int64_t elapsed = std::clamp<int64_t>(now - last_, 0, 100);
  last_ = now;
  Animation->Advance(static_cast<double>(elapsed), false, nullptr);
  Animation->DrawAt(compositor_.get(), 255, 0, 0, 0, 0xFFFFFF, 0);
  // The parity flips on every tick before the render. The render gets interlace only when the slot
  // holds 1.
  ToggleInterlaceParity();
  compositor_->RenderFrame(0xFF000000, CurrentSystemData.Slot(ssInterlace) == 1, 0, 0, 1, 1,
                           0x10000);
  QPixmap frame(240, 240);
  frame.fill(Qt::black);
  // Copies the top-left 240 x 240 of the compositor's 32-bit screen over a black picture. Without
  // a screen bitmap the picture stays black.
  if (TARGB8888* screen = compositor_->ScreenImage.get(); screen && screen->Bitmap()) {
    const TBitmap& b = *screen->Bitmap();
    QImage image(reinterpret_cast<const uchar*>(b.Pixels()), b.Width(), b.Height(), b.Width() * 4,
                 QImage::Format_RGB32);
    QPainter p(&frame);
    p.drawImage(0, 0, image, 0, 0, 240, 240);
  }
  {
    // Draws a black one-pixel border over the picture's edge.
    QPainter p(&frame);
    p.setPen(Qt::black);
    p.drawRect(0, 0, 239, 239);
  }
  Image1->setPixmap(frame);
  // The animation runs at the chosen frame-rate limit.
  Timer1->setInterval(1000 / FpsLimitOfItem(ComboBox5->currentIndex()));
  // The report is built on the first tick its page is current. Its memo is read-only, so it stays
  // filled for the life of the dialog.
  if (PageControl1->currentWidget() == SystemInfoTab && SystemInfoMemo->toPlainText().isEmpty()) {
    QStringList lines;
    for (const std::string& line : BuildSystemReport(false, std::string()))
      lines << EditionText(line);
    SystemInfoMemo->setPlainText(lines.join('\n'));
  }
}

// Copies every list except the game pad's into CurrentSystemData. Frame rate and stream length
// store the value of their item; the rest store the item number through ComboIndex with two
// choices.
void TStartupMenu::Button1Click() {
  TSystemData& d = CurrentSystemData;
  d.Slot(ssFullScreen) = ComboIndex(ComboBox1->currentIndex(), 2);
  d.Slot(ssColorMode) = ComboIndex(ComboBox4->currentIndex(), 2);
  d.Slot(ssFPSLimit) = FpsLimitOfItem(ComboBox5->currentIndex());
  d.Slot(ssInterlace) = ComboIndex(ComboBox2->currentIndex(), 2);
  d.Slot(ssStreamLength) = StreamLengthOfItem(ComboBox6->currentIndex());
  d.Slot(ssMovieDecoder) = ComboIndex(ComboBox7->currentIndex(), 2);
  d.Slot(ssCRCCheck) = ComboIndex(ComboBox8->currentIndex(), 2);
  d.Slot(ssSurfaceMemory) = ComboIndex(ComboBox9->currentIndex(), 2);
  confirmed_ = true;
  accept();
}

// True only when the yes/no question returns 1. Its texts come from the message table's
// CONFIGRESET entries.
bool TStartupMenu::AskReset() {
  return AskYesNo("%%%app", MessageText("CONFIGRESET_Text"), MessageText("CONFIGRESET_Yes"),
                  MessageText("CONFIGRESET_No"), this) == 1;
}

}  // namespace zel
