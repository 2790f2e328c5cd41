// The settings dialogs on the offscreen platform: the configuration dialog (through the real
// controller and sound system, and alone), the start-up settings, the game-pad settings with
// their file, and the font settings of one slot.
#include <chrono>
#include <thread>

#include "engine/movie/FilmFixtures.h"
#include "engine/movie/ZelDirectShow.h"
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTabWidget>
#include <QTimer>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/Stream.h"
#include "engine/anim/AnimationBMP.h"
#include "engine/audio/FakeVorbis.h"
#include "engine/audio/OggWuvorbisLib.h"
#include "engine/audio/SoundLib.h"
#include "engine/audio/WaveLoader.h"
#include "engine/raster/ARGB8888Manager.h"
#include "engine/input/InputDevice.h"
#include "engine/script/ZelReaderLib.h"
#include "engine/script/ZelSystemKey.h"
#include "engine/script/ZelScriptLib.h"
#include "engine/shell/FontSlotSeam.h"
#include "engine/shell/SystemData.h"
#include "engine/system/ConfigSettings.h"
#include "engine/system/FontPreview.h"
#include "engine/system/PadMenu.h"
#include "engine/system/StartupMenu.h"
#include "engine/system/ZelConfig.h"
#include "engine/system/ZelFontDialog.h"
#include "engine/system/ZelSystem.h"
#include "platform/SoundDevice.h"
#include "support/ScriptProbe.h"

#include "ControllerTestSupport.h"
#include "engine/input/FakeInputWindow.h"

namespace zel::test {
namespace {

QString U(const char* utf8) { return QString::fromUtf8(utf8); }

class TDialogTest : public TControllerTest {
 protected:
  void SetUp() override {
    TControllerTest::SetUp();
    savedDefaults_ = DefaultSystemData;
    savedAlpha_ = MessageAlpha;
    savedWaveLimit_ = WaveCache().GetLimit();
    CurrentSystemData.MulBGMVolume = 256;
    CurrentSystemData.MulVOICEVolume = 256;
    CurrentSystemData.MulSEVolume = 256;
    DefaultSystemData = TSystemData::Initial();
  }
  void TearDown() override {
    system_.reset();
    device_.reset();
    VorbisFile.reset();
    TControllerTest::TearDown();
    DefaultSystemData = savedDefaults_;
    MessageAlpha = savedAlpha_;
    WaveCache().SetLimit(savedWaveLimit_);
    ImageCache.reset();
    ClearFontSlotRequests();
  }
  TSystemData savedDefaults_;
  int32_t savedAlpha_ = 255;
  int32_t savedWaveLimit_ = 0;
  std::unique_ptr<TLoopbackSoundDevice> device_;
  TFakeWindow window_;  // outlives the controller
};

TEST_F(TDialogTest, ConfigModeShowsTheDialogWhoseVolumeBarIsHeardAndCancelRestores) {
  TSystemData& d = CurrentSystemData;
  d.Slot(ssBGMVolume) = 255;
  d.Slot(ssBGMMute) = 0;
  d.Slot(ssFullScreen) = 0;
  ASSERT_NO_FATAL_FAILURE(Mount({
      {"StartUp.s", "@@top\r\n@@idle\r\n\\wait,100\r\n\\jmp,@@idle\r\n@@reset\r\n\\jmp,@@top\r\n"},
      {"SysStartUp.s", "@@x\r\n"},
      {"ramp.ogg", MakeFakeOgg(44100, 2, 4 * 44100, "")->AsString()},
  }));
  VorbisFile = MakeFakeVorbis();
  device_ = OpenLoopbackSoundDevice();
  ASSERT_NE(device_, nullptr);
  system_ = std::make_unique<TZelSystem>(clock_.Clock());
  system_->SoundDevice = device_.get();
  system_->MakeConfigDialog = [](TZelSystem& s) -> std::unique_ptr<IConfigDialog> {
    return std::make_unique<TZelConfig>(nullptr, *s.Config);
  };
  ASSERT_TRUE(system_->InitSystem(nullptr));
  system_->StartGame();
  auto* dialog = dynamic_cast<TZelConfig*>(system_->ConfigDialog.get());
  ASSERT_NE(dialog, nullptr);
  system_->GameThread->ExecuteCommands("\\scp,snd[1]\\l,\"ramp.ogg\"\\p,1");
  ASSERT_EQ(TakeErrors(), "");
  // The stream is mixed ahead by its buffer length: what was mixed before a change plays first.
  auto peak = [this] {
    float p = 0;
    device_->Render(2 * CurrentSystemData.Slot(ssStreamLength) / 4);
    for (float v : device_->Render(4096)) p = std::max(p, std::fabs(v));
    return p;
  };
  const float full = peak();
  ASSERT_GT(full, 0.9f);

  float during = -1;
  int page = -1;
  QString label;
  QTimer::singleShot(0, dialog, [&] {
    page = dialog->PageControl1->currentIndex();
    dialog->TrackBar[1]->setValue(5);
    label = dialog->TrackLabel[1]->text();
    during = peak();
    dialog->ComboBox3->setCurrentIndex(1);
    dialog->Button5->click();
  });
  system_->SetMode(TZelSystem::smConfig, 1);  // the request for the volume page
  system_->SystemTick();
  EXPECT_EQ(page, 1) << "the volume page";
  EXPECT_EQ(label, U("50 ％"));
  EXPECT_LT(during, full * 0.75f) << "127 heard at once";
  EXPECT_GT(during, full * 0.25f);
  EXPECT_EQ(system_->SystemMode, TZelSystem::smGame);
  EXPECT_EQ(d.Slot(ssBGMVolume), 255) << "cancel restores";
  EXPECT_EQ(d.Slot(ssFullScreen), 0);
  EXPECT_NEAR(peak(), full, 0.02f) << "and the volume comes back";
}

TEST_F(TDialogTest, ConfigSystemAndMessagePagesWriteAtOnceAndConfirmKeeps) {
  TSystemData& d = CurrentSystemData;
  d.Slot(ssCacheSize) = 50 * kMiB;
  d.Slot(ssFPSLimit) = 60;
  d.Slot(ssMessageAlpha) = 255;
  d.Slot(ssInterlace) = -1;  // maps to no item: the first one
  d.Slot(ssMessageSpeed) = 0;
  TConfigSettings settings;
  settings.Bind(nullptr, nullptr, nullptr);
  TZelConfig dialog(nullptr, settings);
  QTimer::singleShot(0, &dialog, [&] {
    EXPECT_EQ(dialog.ComboBox2->currentText(), "80M");
    EXPECT_EQ(dialog.ComboBox19->currentText(), "60 FPS");
    EXPECT_EQ(dialog.ComboBox17->currentIndex(), 0);
    dialog.ComboBox2->setCurrentIndex(3);
    EXPECT_EQ(d.Slot(ssCacheSize), 125829120);
    dialog.ComboBox19->setCurrentIndex(0);
    EXPECT_EQ(d.Slot(ssFPSLimit), 20);
    dialog.TrackBar[5]->setValue(4);
    EXPECT_EQ(d.Slot(ssMessageAlpha), 102);
    EXPECT_EQ(MessageAlpha, 102) << "opacity applies at once";
    dialog.TrackBar[4]->setValue(3);
    EXPECT_EQ(d.Slot(ssMessageSpeed), 30);
    EXPECT_EQ(dialog.TrackLabel[4]->text(), U("30 ミリ秒"));
    dialog.Button4->click();
  });
  dialog.SelectPage(3);
  dialog.exec();
  EXPECT_TRUE(dialog.Confirmed);
  EXPECT_EQ(d.Slot(ssCacheSize), 125829120);
  EXPECT_EQ(d.Slot(ssFPSLimit), 20);
  EXPECT_EQ(d.Slot(ssMessageSpeed), 30);
  EXPECT_EQ(dialog.NextPage, 3) << "the page is remembered";
  ASSERT_NE(ImageCache, nullptr);
  EXPECT_EQ(ImageCache->GetLimit(), 125829120) << "closing applies the settings";

  // The close box is a cancel.
  QTimer::singleShot(0, &dialog, [&] {
    dialog.ComboBox2->setCurrentIndex(0);
    dialog.close();
  });
  dialog.exec();
  EXPECT_EQ(d.Slot(ssCacheSize), 125829120);
  // Hidden pages cannot be chosen.
  dialog.SelectPage(2);
  EXPECT_EQ(dialog.NextPage, 3) << "no voice data: the voice page is hidden";
  dialog.SelectPage(9);
  EXPECT_EQ(dialog.NextPage, 3);
}

TEST_F(TDialogTest, ConfigFontPageStylesAndColour) {
  TSystemData& d = CurrentSystemData;
  d.FontChoiceList[0].Clear();
  d.FontChoiceList[0].Add("FaceA");
  d.FontChoiceList[0].Add("FaceB");
  d.FontName[0] = "facea";
  d.Slot(ssFontStyle) = 0;
  d.Slot(ssFontStyleColor) = 0x112233;
  TConfigSettings settings;
  TZelConfig dialog(nullptr, settings);
  dialog.PickColour = [](uint32_t& c) {
    EXPECT_EQ(c, 0x332211u) << "handed over in the Windows colour order";
    c = 0x0000FF;  // red
    return true;
  };
  QTimer::singleShot(0, &dialog, [&] {
    EXPECT_EQ(dialog.FontNameBox->currentIndex(), 0) << "found without regard to case";
    dialog.FontCheckShadow->setChecked(true);
    dialog.FontCheckOutline->setChecked(true);
    EXPECT_EQ(d.Slot(ssFontStyle), 6);
    dialog.FontNameBox->setCurrentIndex(1);
    EXPECT_EQ(d.FontName[0], "FaceB");
    EXPECT_EQ(FontSlotRequest(0).name, "FaceB") << "fonts apply at once";
    dialog.Button1->click();
    EXPECT_EQ(d.Slot(ssFontStyleColor), 0xFF0000);
    dialog.Button5->click();
  });
  dialog.exec();
  EXPECT_EQ(d.FontName[0], "facea");
  EXPECT_EQ(d.Slot(ssFontStyle), 0);
  EXPECT_EQ(d.Slot(ssFontStyleColor), 0x112233);
}

// The demo as built: its C key opens the dialog, and the music bar there changes what is heard.
TEST_F(TDialogTest, DemoKeyOpensTheDialogAndItsMusicBarIsHeard) {
  const char* game = std::getenv("ZEL_GAME_DIR");
  ASSERT_NE(game, nullptr);
  std::error_code ec;
  std::filesystem::copy_file(std::filesystem::path(game) / "GameData/data0.pack",
                             dir_ / "GameData/data0.pack", ec);
  ASSERT_FALSE(ec) << ec.message();
  // The game's script-object library beside the engine, and its films.
  std::filesystem::copy(std::filesystem::path(game) / "DLL", dir_ / "DLL",
                        std::filesystem::copy_options::recursive, ec);
  ASSERT_FALSE(ec) << ec.message();
  std::filesystem::copy(std::filesystem::path(game) / "GameData/movie", dir_ / "GameData/movie",
                        std::filesystem::copy_options::recursive, ec);
  ASSERT_FALSE(ec) << ec.message();
  // The opening film shortened to one picture: this test is about the music after it.
  MakeTestFilm(dir_ / "GameData/movie/opening.mpg", 1, 25, false);
  ASSERT_TRUE(OpenDataPacks("GameData\\"));
  auto gameDat = OpenGameFile("System\\etc\\Game.dat");
  ASSERT_NE(gameDat, nullptr);
  LoadGameSettings(CurrentSystemData, gameDat.get());
  auto defaults = OpenGameFile("System\\etc\\Config.txt");
  ASSERT_NE(defaults, nullptr);
  LoadUserConfig(CurrentSystemData, defaults.get());
  ASSERT_TRUE(LoadVorbisDecoder("DLL\\wuvorbis.dll"));
  device_ = OpenLoopbackSoundDevice();
  ASSERT_NE(device_, nullptr);
  TFakeWindow& window = window_;
  system_ = std::make_unique<TZelSystem>(clock_.Clock());
  system_->SoundDevice = device_.get();
  system_->InputWindow = &window;
  system_->MakeConfigDialog = [](TZelSystem& s) -> std::unique_ptr<IConfigDialog> {
    return std::make_unique<TZelConfig>(nullptr, *s.Config);
  };
  ASSERT_TRUE(system_->InitSystem(nullptr));
  system_->StartGame();
  // The stream is mixed ahead by up to its buffer length: what was mixed before a change plays
  // out first.
  auto peak = [this] {
    float p = 0;
    device_->Render(2 * CurrentSystemData.Slot(ssStreamLength) / 4);
    for (float v : device_->Render(8192)) p = std::max(p, std::fabs(v));
    return p;
  };
  // The film plays in real time to its end and is closed.
  bool opened = false;
  for (int i = 0; i < 5000; ++i) {
    system_->SystemTick();
    const bool named = !system_->MoviePlayer->Record().Name.empty();
    if (opened && !named) break;
    opened = opened || named;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(opened);
  for (int i = 0; i < 60; ++i) system_->SystemTick();
  ASSERT_EQ(system_->Sound->Streams->GetPlayState(0), 3) << "the music loops " << TakeErrors() << system_->GameThread->Reader->LabelName();
  EXPECT_EQ(system_->Sound->Streams->GroupVolume[0],
            CurrentSystemData.Slot(ssBGMVolume) * CurrentSystemData.MulBGMVolume / 256);
  const float before = peak();
  ASSERT_GT(before, 0.01f);

  auto* dialog = dynamic_cast<TZelConfig*>(system_->ConfigDialog.get());
  ASSERT_NE(dialog, nullptr);
  float during = -1;
  bool shown = false;
  QTimer::singleShot(0, dialog, [&] {
    shown = true;
    dialog->TrackBar[1]->setValue(0);
    during = peak();
    dialog->Button4->click();
  });
  // After a reset every action is locked until the script unlocks it; the demo's script does so
  // ("\lk,0" of its "sys" object) after its key bindings, and the same unlock is made here so
  // that the key works wherever the script stands.
  system_->GameThread->Status.LockMask &= ~lkConfig;
  window.Down(0x43);  // C, pressed and released
  for (int i = 0; i < 2; ++i) system_->SystemTick();
  window.Up(0x43);
  for (int i = 0; i < 5 && !shown; ++i) system_->SystemTick();
  ASSERT_TRUE(shown) << "the C key opened the configuration dialog; mode "
                     << int(system_->SystemMode) << " at " << system_->GameThread->Reader->LabelName()
                     << " " << TakeErrors();
  EXPECT_EQ(TakeErrors(), "");
  EXPECT_LT(during, 1e-4f) << "music at volume 0";
  EXPECT_EQ(CurrentSystemData.Slot(ssBGMVolume), 0) << "confirmed";
}

// ---- Start-up settings

TEST_F(TDialogTest, StartupMenuConfirmAndClosePaths) {
  TSystemData& d = CurrentSystemData;
  d.Slot(ssStreamLength) = 0x20000;
  d.Slot(ssFPSLimit) = 100;
  d.Slot(ssInterlace) = 0;
  d.Slot(ssFullScreen) = 0;
  {
    TStartupMenu menu(nullptr);
    EXPECT_EQ(menu.ComboBox6->currentText(), U("普通"));
    EXPECT_EQ(menu.ComboBox5->currentText(), "20 FPS") << "100 maps to no item";
    QTimer::singleShot(0, &menu, [&] {
      menu.ComboBox6->setCurrentIndex(2);
      menu.ComboBox1->setCurrentIndex(1);
      menu.ComboBox5->setCurrentIndex(2);
      menu.ComboBox3->setCurrentIndex(1);
      EXPECT_EQ(d.Slot(ssStreamLength), 0x20000) << "stored only by the start button";
      menu.Button1->click();
    });
    menu.exec();
    EXPECT_TRUE(menu.Confirmed());
    EXPECT_EQ(d.Slot(ssStreamLength), 196608);
    EXPECT_EQ(d.Slot(ssFullScreen), 1);
    EXPECT_EQ(d.Slot(ssFPSLimit), 60);
  }
  {
    const TSystemData before = d;
    TStartupMenu menu(nullptr);
    QTimer::singleShot(0, &menu, [&] {
      menu.ComboBox2->setCurrentIndex(1);
      menu.ComboBox6->setCurrentIndex(0);
      menu.Button3->click();
    });
    menu.exec();
    EXPECT_FALSE(menu.Confirmed());
    EXPECT_EQ(d.Slot(ssInterlace), 1) << "the interlace list writes at once";
    d.Slot(ssInterlace) = before.Slot(ssInterlace);
    EXPECT_EQ(d.SettingSlot, before.SettingSlot) << "nothing else changed";
  }
}

TEST_F(TDialogTest, StartupAnimationStepsAtTheChosenRate) {
  // The demo's animation as the start-up animation.
  const char* game = std::getenv("ZEL_GAME_DIR");
  ASSERT_NE(game, nullptr);
  std::error_code ec;
  std::filesystem::copy_file(std::filesystem::path(game) / "GameData/data0.pack",
                             dir_ / "GameData/data0.pack", ec);
  ASSERT_FALSE(ec) << ec.message();
  ASSERT_TRUE(OpenDataPacks("GameData\\"));
  auto demo = OpenGameFile("System\\anim\\demo.b");
  ASSERT_NE(demo, nullptr);
  const std::string animation(reinterpret_cast<const char*>(demo->Memory()), demo->Size());
  ASSERT_NO_FATAL_FAILURE(Mount({{"System\\Startup\\Startup.b", animation}}));
  CurrentSystemData.Slot(ssFPSLimit) = 60;
  TStartupMenu menu(nullptr);
  ASSERT_NE(menu.Animation->Data(), nullptr) << "loaded";
  int64_t now = 1000;
  menu.Now = [&now] { return now; };
  menu.show();
  menu.activateWindow();
  QCoreApplication::processEvents();
  if (!menu.isActiveWindow()) GTEST_SKIP() << "the platform gives no active window";
  now += 500;
  menu.TimerTick();
  EXPECT_EQ(menu.Timer1->interval(), 16);
  menu.ComboBox5->setCurrentIndex(-1);
  menu.TimerTick();
  EXPECT_EQ(menu.Timer1->interval(), 50) << "an empty list counts as its first item";
  const QImage frame = menu.Image1->pixmap().toImage();
  bool drawn = false;
  for (int y = 1; y < 239 && !drawn; ++y)
    for (int x = 1; x < 239 && !drawn; ++x) drawn = (frame.pixel(x, y) & 0xFFFFFF) != 0;
  EXPECT_TRUE(drawn) << "the animation shows in the picture box";
}

// ---- Game-pad settings

class PadMenuTest : public TDialogTest {
 protected:
  std::filesystem::path File() { return dir_ / "GameData/System/config_pad.txt"; }
  std::string ReadBack() {
    std::ifstream in(File(), std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  static void Choose(QComboBox* box, int index) {
    box->setCurrentIndex(index);
    emit box->activated(index);
  }
};

TEST_F(PadMenuTest, MissingFileGivesDefaultsAndSavingCreatesIt) {
  TPadMenu pad(nullptr);
  EXPECT_EQ(pad.TrackBar1->value(), 4);
  EXPECT_EQ(pad.TrackBar2->value(), 1);
  EXPECT_EQ(pad.Label11->text(), "(400pix/sec)");
  Choose(pad.ComboBox[1], 2);
  Choose(pad.ComboBox[2], 2);
  EXPECT_EQ(pad.ComboBox[1]->currentIndex(), 0) << "one pad button drives one action";
  Choose(pad.ComboBox[4], 5);
  pad.TrackBar1->setValue(1);
  pad.Button1->click();
  const std::string text = ReadBack();
  EXPECT_NE(text.find("Button2=-2\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Button5=-6\r\n"), std::string::npos);
  EXPECT_NE(text.find("Button1=0\r\n"), std::string::npos);
  EXPECT_NE(text.find("Speed=100\r\n"), std::string::npos);
  EXPECT_NE(text.find("DeadZone=10\r\n"), std::string::npos);
}

TEST_F(PadMenuTest, ReadsTheFileAndKeepsItsOtherLines) {
  std::filesystem::create_directories(File().parent_path());
  std::ofstream(File(), std::ios::binary)
      << "Pad=7\r\nButton3=-1\r\nButton9=-7\r\nSpeed=1000\r\nDeadZone=abc\r\n";
  TPadMenu pad(nullptr);
  EXPECT_EQ(pad.ComboBox[1]->currentIndex(), 3);
  EXPECT_EQ(pad.ComboBox[5]->currentIndex(), 9);
  EXPECT_EQ(pad.ComboBox[2]->currentIndex(), 0);
  EXPECT_EQ(pad.TrackBar1->value(), 10);
  EXPECT_EQ(pad.Label11->text(), "(1000pix/sec)");
  EXPECT_EQ(pad.TrackBar2->value(), 1) << "not a number: the default";
  int asked = 0;
  pad.Confirm = [&asked](const QString&) { return ++asked == 2; };
  pad.Button3->click();  // answered No
  EXPECT_EQ(pad.ComboBox[1]->currentIndex(), 3);
  pad.Button3->click();  // answered Yes
  EXPECT_EQ(pad.ComboBox[1]->currentIndex(), 1);
  EXPECT_EQ(pad.ComboBox[2]->currentIndex(), 2);
  EXPECT_EQ(pad.ComboBox[3]->currentIndex(), 3);
  EXPECT_EQ(pad.ComboBox[5]->currentIndex(), 0);
  pad.Button1->click();
  const std::string text = ReadBack();
  EXPECT_EQ(text.rfind("Pad=7\r\n", 0), 0u) << text;
  EXPECT_NE(text.find("Button9=0\r\n"), std::string::npos);
  EXPECT_NE(text.find("Button1=-1\r\n"), std::string::npos);
  EXPECT_NE(text.find("Speed=400\r\n"), std::string::npos);

  // "キャンセル" writes nothing.
  TPadMenu again(nullptr);
  Choose(again.ComboBox[1], 7);
  again.Button2->click();
  EXPECT_EQ(ReadBack(), text);
}

// ---- Font settings

TEST_F(TDialogTest, FontDialogConfigureChangeAndCancel) {
  TSystemData& d = CurrentSystemData;
  d.FontChoiceList[0].Clear();
  d.FontChoiceList[0].Add("FaceA");
  d.FontChoiceList[0].Add("FaceB");
  d.FontName[0] = "FaceA";
  d.Slot(ssFontStyle) = 0;
  d.Slot(ssFontAA) = 1;
  TZelFontDialog dialog(nullptr);
  dialog.Configure(9, "", 0, -3, kGreyRampColour, 0x888888);
  EXPECT_EQ(dialog.Slot, 0) << "slot 9 edits slot 0";
  EXPECT_EQ(dialog.CellWidth, 32);
  EXPECT_EQ(dialog.CellHeight, 32);
  EXPECT_EQ(dialog.SampleText, kFontSampleText);
  EXPECT_EQ(dialog.FontAABox->currentIndex(), 1);

  QTimer::singleShot(0, &dialog, [&] {
    dialog.OutLineBoldList->setCurrentIndex(1);
    EXPECT_EQ(d.Slot(ssFontStyle), 0) << "strong outline counts only with the outline";
    EXPECT_EQ(dialog.OutLineBoldList->currentIndex(), 0) << "redrawn from the stored style";
    dialog.FontCheckOutline->setChecked(true);
    EXPECT_EQ(d.Slot(ssFontStyle), 4);
    dialog.OutLineBoldList->setCurrentIndex(1);
    EXPECT_EQ(d.Slot(ssFontStyle), 12);
    dialog.FontNameBox->setCurrentIndex(1);
    EXPECT_EQ(d.FontName[0], "FaceB");
    EXPECT_EQ(FontSlotRequest(0).name, "FaceB");
    dialog.Button5->click();
  });
  dialog.exec();
  EXPECT_EQ(dialog.ModalResult(), 2);
  EXPECT_EQ(d.FontName[0], "FaceA");
  EXPECT_EQ(d.Slot(ssFontStyle), 0);
  EXPECT_EQ(FontSlotRequest(0).name, "FaceA") << "the restored face is applied";

  dialog.Configure(0, "", 32, 32, kGreyRampColour, 0x888888);
  QTimer::singleShot(0, &dialog, [&] {
    dialog.FontCheckBold->setChecked(true);
    dialog.Button4->click();
  });
  dialog.exec();
  EXPECT_EQ(dialog.ModalResult(), 1);
  EXPECT_EQ(d.Slot(ssFontStyle), 1);
}

TEST(FontPreview, GreyRampAndOddSamples) {
  EXPECT_EQ(GreyRampLevel(0, 11), 0u);
  EXPECT_EQ(GreyRampLevel(10, 11), 255u);
  EXPECT_EQ(GreyRampLevel(0, 1), 0u) << "a one-character sample";
  // A trailing single byte and oversized cells neither crash nor draw outside.
  const TBitmap one = DrawFontPreview(64, 40, 0, "A", 1000, 1000, 0x123456, 0x888888);
  EXPECT_EQ(one.Width(), 64);
  EXPECT_EQ(one.Pixels()[0], 0xFF888888u) << "background made opaque";
  const TBitmap three = DrawFontPreview(64, 40, 0, "\x82\x4f" "B", 32, 32, kGreyRampColour, 0);
  EXPECT_EQ(three.Height(), 40);
}

}  // namespace
}  // namespace zel::test
