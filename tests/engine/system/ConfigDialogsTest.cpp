// The settings dialogs on the offscreen platform: the configuration dialog (through the real
// controller and sound system, and alone), the start-up settings, the game-pad settings with
// their file, and the font settings of one slot.
#include <chrono>
#include <thread>

#include "engine/movie/FilmFixtures.h"
#include "engine/movie/ZelDirectShow.h"
#include <QAbstractButton>
#include <QBuffer>
#include <QCheckBox>
#include <QClipboard>
#include <QGroupBox>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTimerEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTabWidget>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/Edition.h"
#include "base/Stream.h"
#include "engine/anim/AnimationBMP.h"
#include "engine/audio/FakeVorbis.h"
#include "engine/audio/OggWuvorbisLib.h"
#include "engine/audio/SoundLib.h"
#include "engine/audio/WaveLoader.h"
#include "engine/raster/ARGB8888Manager.h"
#include "engine/input/InputDevice.h"
#include "engine/scene/ZelMessageLib.h"
#include "engine/script/ZelObjectDataCustom.h"
#include "engine/script/ZelObjectManager.h"
#include "engine/script/ZelReaderLib.h"
#include "engine/script/ZelSystemKey.h"
#include "engine/script/ZelScriptLib.h"
#include "engine/shell/FontSlotSeam.h"
#include "engine/shell/MessageTable.h"
#include "engine/system/GameSetup.h"
#include "engine/shell/SystemData.h"
#include "engine/system/ConfigSettings.h"
#include "engine/system/FontPreview.h"
#include "engine/system/PadMenu.h"
#include "engine/system/StartupMenu.h"
#include "engine/system/ZelConfig.h"
#include "engine/system/ZelFontDialog.h"
#include "engine/text/ARGB8888Font.h"
#include "engine/system/ZelMenu.h"
#include "engine/system/ZelSystem.h"
#include "platform/DialogWidgets.h"
#include "platform/SoundDevice.h"
#include "support/ScriptProbe.h"

#include "ControllerTestSupport.h"
#include "engine/input/FakeInputWindow.h"
#include "tests/engine/ModalDriver.h"

namespace zel::test {
namespace {

// Turns UTF-8 literals, such as the Japanese and Chinese labels, into QString so they can be
// compared with widget text.
QString U(const char* utf8) { return QString::fromUtf8(utf8); }

// Base for the dialog tests. It saves DefaultSystemData, MessageAlpha and the wave cache limit,
// sets the group multipliers to 256 and the defaults to the initial data, so cancels and resets
// start from known values.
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
  // The system is dropped before the loopback device it points into. Font slot requests are
  // cleared because the font tests read them through FontSlotRequest.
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
  // The demo as built, on the controller with its input and sound, past its opening film; with
  // chinesePack, the Chinese editions' pack beside the game's own (as the launcher enables it).
  void StartDemo(bool chinesePack = false) {
    // The previous system and packs are dropped first, because tests call StartDemo more than once
    // (per speed, per edition) and the pack files are overwritten below.
    system_.reset();
    device_.reset();
    CloseDataPacks();
    // ZEL_GAME_DIR must name the built demo; without it the test fails here.
    const char* game = std::getenv("ZEL_GAME_DIR");
    ASSERT_NE(game, nullptr);
    std::error_code ec;
    std::filesystem::copy_file(std::filesystem::path(game) / "GameData/data0.pack",
                               dir_ / "GameData/data0.pack",
                               std::filesystem::copy_options::overwrite_existing, ec);
    ASSERT_FALSE(ec) << ec.message();
    // A Chinese pack left by an earlier call is removed on every start. When there is none, the
    // error code is set but not checked.
    std::filesystem::remove(dir_ / "GameData/data11.pack", ec);
    if (chinesePack) {
      // The Chinese pack comes from the sibling directory named as the game directory plus "-chs".
      std::filesystem::copy_file(std::filesystem::path(std::string(game) + "-chs") /
                                     "GameData/data11.pack",
                                 dir_ / "GameData/data11.pack", ec);
      ASSERT_FALSE(ec) << ec.message();
    }
    // The game's script-object library beside the engine, and its films.
    std::filesystem::copy(std::filesystem::path(game) / "DLL", dir_ / "DLL",
                          std::filesystem::copy_options::recursive |
                              std::filesystem::copy_options::overwrite_existing, ec);
    ASSERT_FALSE(ec) << ec.message();
    std::filesystem::copy(std::filesystem::path(game) / "GameData/movie", dir_ / "GameData/movie",
                          std::filesystem::copy_options::recursive |
                              std::filesystem::copy_options::overwrite_existing, ec);
    ASSERT_FALSE(ec) << ec.message();
    // The opening film shortened to one picture: the tests are about what follows it.
    MakeTestFilm(dir_ / "GameData/movie/opening.mpg", 1, 25, false);
    // The packs are opened only after all files are in place. Then the game's settings and the
    // shipped Config.txt are read into CurrentSystemData, in that order.
    ASSERT_TRUE(OpenDataPacks("GameData\\"));
    auto gameDat = OpenGameFile("System\\etc\\Game.dat");
    ASSERT_NE(gameDat, nullptr);
    LoadGameSettings(CurrentSystemData, gameDat.get());
    auto defaults = OpenGameFile("System\\etc\\Config.txt");
    ASSERT_NE(defaults, nullptr);
    LoadUserConfig(CurrentSystemData, defaults.get());
    // The real decoder is loaded from the DLL folder copied above, unlike the fake decoder the
    // other fixtures install.
    ASSERT_TRUE(LoadVorbisDecoder("DLL\\wuvorbis.dll"));
    device_ = OpenLoopbackSoundDevice();
    ASSERT_NE(device_, nullptr);
    TFakeWindow& window = window_;
    system_ = std::make_unique<TZelSystem>(clock_.Clock());
    system_->SoundDevice = device_.get();
    system_->InputWindow = &window;
    // The controller makes the configuration dialog through this factory, on the system's own
    // Config, so dialog changes reach the running engine.
    system_->MakeConfigDialog = [](TZelSystem& s) -> std::unique_ptr<IConfigDialog> {
      return std::make_unique<TZelConfig>(nullptr, *s.Config);
    };
    ASSERT_TRUE(system_->InitSystem(nullptr));
    system_->StartGame();
    // The film plays in real time to its end and is closed.
    bool opened = false;
    // Up to 5000 ticks, each with a 1 ms sleep, because the film plays in real time. The film
    // counts as open once the movie player's record has a name, and as ended once the name is
    // empty again.
    for (int i = 0; i < 5000; ++i) {
      system_->SystemTick();
      const bool named = !system_->MoviePlayer->Record().Name.empty();
      if (opened && !named) break;
      opened = opened || named;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(opened);
    // On past the key bindings and the unlock that follows them.
    for (int i = 0; i < 600 && (system_->GameThread->Status.LockMask & lkConfig) != 0; ++i)
      system_->SystemTick();
    // The failure message carries any script errors, so a stall at the lock names what the script
    // reported.
    ASSERT_EQ(system_->GameThread->Status.LockMask & lkConfig, 0u) << TakeErrors();
  }

  // Presses C in the game window; the step runs while the dialog it opens shows.
  void WithDemoDialog(const std::function<void(TZelConfig&)>& step) {
    // The dialog is fetched before the key is pressed, so the queued step can be bound to it.
    auto* dialog = dynamic_cast<TZelConfig*>(system_->ConfigurationDialog());
    ASSERT_NE(dialog, nullptr);
    bool shown = false;
    // A zero-delay timer on the dialog fires only from an event loop, so the step runs inside the
    // dialog's modal loop once it shows. The step must close the dialog, or the tick that opened
    // it does not return.
    QTimer::singleShot(0, dialog, [&] {
      shown = true;
      step(*dialog);
    });
    // C (0x43) is held for two ticks and released, then up to five more ticks are allowed for the
    // dialog to show.
    window_.Down(0x43);
    for (int i = 0; i < 2; ++i) system_->SystemTick();
    window_.Up(0x43);
    for (int i = 0; i < 5 && !shown; ++i) system_->SystemTick();
    // The failure names the system mode and the script's current label.
    ASSERT_TRUE(shown) << "the C key opened the configuration dialog; mode "
                       << int(system_->SystemMode) << " at "
                       << system_->GameThread->Reader->LabelName() << " " << TakeErrors();
  }

  TSystemData savedDefaults_;
  int32_t savedAlpha_ = 255;
  int32_t savedWaveLimit_ = 0;
  std::unique_ptr<TLoopbackSoundDevice> device_;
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
  // The factory is set before InitSystem, as in StartDemo.
  system_->MakeConfigDialog = [](TZelSystem& s) -> std::unique_ptr<IConfigDialog> {
    return std::make_unique<TZelConfig>(nullptr, *s.Config);
  };
  ASSERT_TRUE(system_->InitSystem(nullptr));
  system_->StartGame();
  auto* dialog = dynamic_cast<TZelConfig*>(system_->ConfigurationDialog());
  ASSERT_NE(dialog, nullptr);
  // The ramp loops in sound slot 1 and is the sound the volume bar below is heard on.
  system_->GameThread->ExecuteCommands("\\scp,snd[1]\\l,\"ramp.ogg\"\\p,1");
  ASSERT_EQ(TakeErrors(), "");
  // The stream is mixed ahead by its buffer length: what was mixed before a change plays first.
  auto peak = [this] {
    float p = 0;
    device_->Render(2 * CurrentSystemData.Slot(ssStreamLength) / 4);
    for (float v : device_->Render(4096)) p = std::max(p, std::fabs(v));
    return p;
  };
  // The full-volume peak, taken before the dialog opens.
  const float full = peak();
  ASSERT_GT(full, 0.9f);

  float during = -1;
  int page = -1;
  QString label;
  // The step runs while the modal dialog shows. Bar 5 of 10 stores 5 x 255 / 10 = 127, which is
  // heard at once; the full-screen list is changed; Button5 cancels.
  QTimer::singleShot(0, dialog, [&] {
    page = dialog->PageControl1->currentIndex();
    dialog->TrackBar[1]->setValue(5);
    label = dialog->TrackLabel[1]->text();
    during = peak();
    dialog->ComboBox3->setCurrentIndex(1);
    dialog->Button5->click();
  });
  system_->SetMode(TZelSystem::smConfig, 1);  // the request for the volume page
  // One tick runs the whole modal dialog, and when it returns the system is back in game mode.
  system_->SystemTick();
  EXPECT_EQ(page, 1) << "the volume page";
  EXPECT_EQ(label, U("50 ％"));
  // 127 / 255 is about half, so the peak during the dialog lies between a quarter and three
  // quarters of full.
  EXPECT_LT(during, full * 0.75f) << "127 heard at once";
  EXPECT_GT(during, full * 0.25f);
  EXPECT_EQ(system_->SystemMode, TZelSystem::smGame);
  // Cancel puts back both the volume of 255 and the windowed mode, and the group volume follows.
  EXPECT_EQ(d.Slot(ssBGMVolume), 255) << "cancel restores";
  EXPECT_EQ(d.Slot(ssFullScreen), 0);
  EXPECT_NEAR(peak(), full, 0.02f) << "and the volume comes back";
}

// The two confirmations and the configuration dialog show the mouse cursor: each sets the
// hide time to 0 first, and the dialog puts the screen cursor back to the arrow when it becomes
// active, also while the script keeps the cursor hidden.
TEST_F(TDialogTest, ConfirmationsAndTheConfigDialogShowTheCursor) {
  // In each case the script hides the cursor first, either with a hide time of 50 or with \ms,0.
  const struct {
    const char* what;
    uint8_t mode;
    const char* script;
  } kCases[] = {
      {"exit confirmation", TZelSystem::smExitConfirm, "\\mh,50"},
      {"reset confirmation", TZelSystem::smResetConfirm, "\\mh,50"},
      {"configuration", TZelSystem::smConfig, "\\mh,50"},
      {"configuration, cursor hidden by the script", TZelSystem::smConfig, "\\ms,0"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    // Each case rebuilds the system on a fresh mount, so one case's cursor state cannot reach the
    // next.
    system_.reset();
    ASSERT_NO_FATAL_FAILURE(Mount({
        {"StartUp.s", "@@top\r\n@@idle\r\n\\wait,100\r\n\\jmp,@@idle\r\n@@reset\r\n\\jmp,@@top\r\n"},
        {"SysStartUp.s", "@@x\r\n"},
    }));
    system_ = std::make_unique<TZelSystem>(clock_.Clock());
    system_->InputWindow = &window_;
    system_->MakeConfigDialog = [](TZelSystem& s) -> std::unique_ptr<IConfigDialog> {
      return std::make_unique<TZelConfig>(nullptr, *s.Config);
    };
    ASSERT_TRUE(system_->InitSystem(nullptr));
    system_->StartGame();
    // The commands go to the input object, and after 20 ticks the game must have hidden the
    // cursor.
    system_->GameThread->ExecuteCommands(std::string("\\scp,inp") + c.script);
    Ticks(20);
    ASSERT_TRUE(window_.hidden) << "the game hid the cursor";
    bool hiddenInDialog = true;
    auto* dialog = dynamic_cast<TZelConfig*>(system_->ConfigurationDialog());
    ASSERT_NE(dialog, nullptr);
    if (c.mode == TZelSystem::smConfig) {
      // The step first processes pending events so the dialog's activation hook has run. It then
      // reads the cursor before cancelling.
      QTimer::singleShot(0, dialog, [&] {
        QCoreApplication::processEvents();
        hiddenInDialog = window_.hidden;
        dialog->Button5->click();
      });
    }
    // Page 0. For the two confirmations, the cursor is read after the tick.
    system_->SetMode(c.mode, 0);
    system_->SystemTick();
    if (c.mode == TZelSystem::smConfig)
      EXPECT_FALSE(hiddenInDialog);
    else
      EXPECT_FALSE(window_.hidden);
    EXPECT_EQ(TakeErrors(), "");
  }
}

// The configuration dialog is made when the configuration mode first needs it, not at set-up,
// and then kept: each later opening shows the same dialog on the page asked for.
TEST_F(TDialogTest, TheConfigDialogIsMadeOnFirstUseAndKept) {
  // Records the page in the shared vector at each ShowModal call; SelectPage keeps the page for
  // it.
  struct TFakeDialog : IConfigDialog {
    std::vector<int32_t>* shown = nullptr;
    int32_t page = -1;
    void SelectPage(int32_t index) override { page = index; }
    void ShowModal() override { shown->push_back(page); }
  };
  ASSERT_NO_FATAL_FAILURE(Mount({
      {"StartUp.s", "@@top\r\n@@idle\r\n\\wait,100\r\n\\jmp,@@idle\r\n@@reset\r\n\\jmp,@@top\r\n"},
      {"SysStartUp.s", "@@x\r\n"},
  }));
  std::vector<int32_t> shown;
  int made = 0;
  system_ = std::make_unique<TZelSystem>(clock_.Clock());
  system_->InputWindow = &window_;
  // Before set-up there is no dialog, even once a factory is given.
  EXPECT_EQ(system_->ConfigurationDialog(), nullptr) << "nothing before set-up";
  system_->MakeConfigDialog = [&](TZelSystem&) -> std::unique_ptr<IConfigDialog> {
    ++made;
    auto dialog = std::make_unique<TFakeDialog>();
    dialog->shown = &shown;
    return dialog;
  };
  EXPECT_EQ(system_->ConfigurationDialog(), nullptr) << "nor with a maker before set-up";
  ASSERT_TRUE(system_->InitSystem(nullptr));
  system_->StartGame();
  Ticks(5);
  // Five ticks after start-up, the factory has still not been called.
  EXPECT_EQ(made, 0) << "not made at set-up";
  EXPECT_EQ(system_->ConfigDialog, nullptr);
  // Three openings, on pages 1, 2 and -1. Each returns to game mode after its tick, the factory
  // runs once, and each ShowModal sees the page asked for.
  for (int32_t page : {1, 2, -1}) {
    system_->SetMode(TZelSystem::smConfig, page);
    system_->SystemTick();
    EXPECT_EQ(system_->SystemMode, TZelSystem::smGame);
  }
  EXPECT_EQ(made, 1);
  EXPECT_EQ(shown, (std::vector<int32_t>{1, 2, -1}));
  ASSERT_NE(system_->ConfigDialog, nullptr);
  EXPECT_EQ(system_->ConfigurationDialog(), system_->ConfigDialog.get());
  EXPECT_TRUE(system_->ConfigDialog->OnActivate) << "the cursor hook comes with it";
  EXPECT_EQ(TakeErrors(), "");
}

TEST_F(TDialogTest, ConfigSystemAndMessagePagesWriteAtOnceAndConfirmKeeps) {
  TSystemData& d = CurrentSystemData;
  d.Slot(ssCacheSize) = 50 * kMiB;
  d.Slot(ssFPSLimit) = 60;
  d.Slot(ssMessageAlpha) = 255;
  d.Slot(ssInterlace) = -1;  // maps to no item: the first one
  d.Slot(ssMessageSpeed) = 0;
  TConfigSettings settings;
  // Bound with three nulls: the dialog is used directly, without a controller.
  settings.Bind(nullptr, nullptr, nullptr);
  TZelConfig dialog(nullptr, settings);
  QTimer::singleShot(0, &dialog, [&] {
    // 50 MiB shows as "80M" and 60 FPS as "60 FPS", as CacheSizeItem and FpsLimitItem map them; an
    // interlace of -1 shows item 0.
    EXPECT_EQ(dialog.ComboBox2->currentText(), "80M");
    EXPECT_EQ(dialog.ComboBox19->currentText(), "60 FPS");
    EXPECT_EQ(dialog.ComboBox17->currentIndex(), 0);
    // These changes are written into the settings at once, before any confirm. Item 3 is
    // 125829120, and item 0 of the rate list is 20.
    dialog.ComboBox2->setCurrentIndex(3);
    EXPECT_EQ(d.Slot(ssCacheSize), 125829120);
    dialog.ComboBox19->setCurrentIndex(0);
    EXPECT_EQ(d.Slot(ssFPSLimit), 20);
    // Opacity bar 4 of 10 stores 4 x 255 / 10 = 102 and applies it to MessageAlpha at once.
    dialog.TrackBar[5]->setValue(4);
    EXPECT_EQ(d.Slot(ssMessageAlpha), 102);
    EXPECT_EQ(MessageAlpha, 102) << "opacity applies at once";
    // The speed bar counts 10 ms a step, so 3 is 30 ms.
    dialog.TrackBar[4]->setValue(3);
    EXPECT_EQ(d.Slot(ssMessageSpeed), 30);
    EXPECT_EQ(dialog.TrackLabel[4]->text(), U("30 ミリ秒"));
    // Button4 confirms.
    dialog.Button4->click();
  });
  // SelectPage before exec opens the dialog on page 3, which NextPage keeps.
  dialog.SelectPage(3);
  dialog.exec();
  EXPECT_TRUE(dialog.Confirmed);
  EXPECT_EQ(d.Slot(ssCacheSize), 125829120);
  EXPECT_EQ(d.Slot(ssFPSLimit), 20);
  EXPECT_EQ(d.Slot(ssMessageSpeed), 30);
  EXPECT_EQ(dialog.NextPage, 3) << "the page is remembered";
  ASSERT_NE(ImageCache, nullptr);
  // The new limit reaches the image cache when the dialog closes with confirm.
  EXPECT_EQ(ImageCache->GetLimit(), 125829120) << "closing applies the settings";

  // The close box is a cancel.
  QTimer::singleShot(0, &dialog, [&] {
    // Item 0 is chosen and the window closed; the 120 MiB written at the confirm stays.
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
  // The picker receives the stored 0x112233 with its red and blue bytes swapped, 0x332211. Its
  // answer 0x0000FF is stored swapped back, as 0xFF0000.
  dialog.PickColour = [](uint32_t& c) {
    EXPECT_EQ(c, 0x332211u) << "handed over in the Windows colour order";
    c = 0x0000FF;  // red
    return true;
  };
  QTimer::singleShot(0, &dialog, [&] {
    // The stored "facea" matches list entry "FaceA", ignoring case.
    EXPECT_EQ(dialog.FontNameBox->currentIndex(), 0) << "found without regard to case";
    // Shadow 2 and outline 4 add up to style 6; the font dialog test shows the same outline value.
    dialog.FontCheckShadow->setChecked(true);
    dialog.FontCheckOutline->setChecked(true);
    EXPECT_EQ(d.Slot(ssFontStyle), 6);
    // Choosing a face writes it and requests it for slot 0 at once.
    dialog.FontNameBox->setCurrentIndex(1);
    EXPECT_EQ(d.FontName[0], "FaceB");
    EXPECT_EQ(FontSlotRequest(0).name, "FaceB") << "fonts apply at once";
    // Button1 opens the colour picker.
    dialog.Button1->click();
    EXPECT_EQ(d.Slot(ssFontStyleColor), 0xFF0000);
    // Button5 cancels, and every change made above is put back.
    dialog.Button5->click();
  });
  dialog.exec();
  EXPECT_EQ(d.FontName[0], "facea");
  EXPECT_EQ(d.Slot(ssFontStyle), 0);
  EXPECT_EQ(d.Slot(ssFontStyleColor), 0x112233);
}

// The demo as built: its C key opens the dialog, and the music bar there changes what is heard.
TEST_F(TDialogTest, DemoKeyOpensTheDialogAndItsMusicBarIsHeard) {
  ASSERT_NO_FATAL_FAILURE(StartDemo());
  // The stream is mixed ahead by up to its buffer length: what was mixed before a change plays
  // out first.
  auto peak = [this] {
    float p = 0;
    device_->Render(2 * CurrentSystemData.Slot(ssStreamLength) / 4);
    for (float v : device_->Render(8192)) p = std::max(p, std::fabs(v));
    return p;
  };
  // Sixty ticks let the demo reach its music, which must be looping.
  for (int i = 0; i < 60; ++i) system_->SystemTick();
  ASSERT_EQ(system_->Sound->Streams->GetPlayState(0), 3) << "the music loops " << TakeErrors() << system_->GameThread->Reader->LabelName();
  // The group volume is the BGM slot x the multiplier / 256, both as read from the demo's
  // settings.
  EXPECT_EQ(system_->Sound->Streams->GroupVolume[0],
            CurrentSystemData.Slot(ssBGMVolume) * CurrentSystemData.MulBGMVolume / 256);
  const float before = peak();
  ASSERT_GT(before, 0.01f);

  float during = -1;
  ASSERT_NO_FATAL_FAILURE(WithDemoDialog([&](TZelConfig& dialog) {
    // Bar 0 silences the music while the dialog is still open, and Button4 then keeps it.
    dialog.TrackBar[1]->setValue(0);
    during = peak();
    dialog.Button4->click();
  }));
  EXPECT_EQ(TakeErrors(), "");
  EXPECT_LT(during, 1e-4f) << "music at volume 0";
  EXPECT_EQ(CurrentSystemData.Slot(ssBGMVolume), 0) << "confirmed";
}

// The demo ships neither voice nor font data: its dialog shows the other four pages.
TEST_F(TDialogTest, TheDemosDialogShowsFourPages) {
  ASSERT_NO_FATAL_FAILURE(StartDemo());
  std::vector<std::string> shown;
  // Only the visible tabs are recorded, by object name, in their order.
  ASSERT_NO_FATAL_FAILURE(WithDemoDialog([&](TZelConfig& dialog) {
    for (int i = 0; i < dialog.PageControl1->count(); ++i)
      if (dialog.PageControl1->isTabVisible(i))
        shown.push_back(dialog.PageControl1->widget(i)->objectName().toStdString());
    dialog.Button5->click();
  }));
  EXPECT_EQ(shown, (std::vector<std::string>{"TabSheet5", "TabSheet1", "MessageTabSheet",
                                             "SystemInfoTabSheet"}));
  EXPECT_EQ(TakeErrors(), "");
}

// The demo's system menu (a right click) has a button that opens the configuration dialog.
TEST_F(TDialogTest, DemoMenuButtonOpensTheDialog) {
  ASSERT_NO_FATAL_FAILURE(StartDemo());
  // A key held down for two ticks and released for two.
  auto press = [this](int key) {
    window_.Down(key);
    for (int i = 0; i < 2; ++i) system_->SystemTick();
    window_.Up(key);
    for (int i = 0; i < 2; ++i) system_->SystemTick();
  };
  // At (700, 100), press(2) opens the demo's system menu; up to 30 ticks are allowed for it to
  // open.
  window_.x = 700;
  window_.y = 100;
  press(2);
  for (int i = 0; i < 30 && !(system_->Menu && system_->Menu->IsOpen); ++i) system_->SystemTick();
  ASSERT_TRUE(system_->Menu && system_->Menu->IsOpen) << "mode " << int(system_->SystemMode);
  for (int i = 0; i < 30; ++i) system_->SystemTick();  // past the menu's opening
  auto* dialog = dynamic_cast<TZelConfig*>(system_->ConfigurationDialog());
  ASSERT_NE(dialog, nullptr);
  bool shown = false;
  // The step is queued on the dialog before the menu button is clicked, so it runs once the dialog
  // shows, and cancels it.
  QTimer::singleShot(0, dialog, [&] {
    shown = true;
    dialog->Button5->click();
  });
  window_.x = 400;  // "設定ダイアログ", the last of the menu's buttons
  window_.y = 532;
  // One tick lets the input see the pointer's move before press(1) clicks there.
  system_->SystemTick();
  press(1);
  for (int i = 0; i < 10 && !shown; ++i) system_->SystemTick();
  EXPECT_TRUE(shown) << "mode " << int(system_->SystemMode);
  EXPECT_EQ(TakeErrors(), "");
}

// The demo as built: its F key runs the system script's label that opens the font settings
// dialog of the text's font slot; after it the game goes on.
TEST_F(TDialogTest, DemoKeyOpensTheFontDialogAndTheGameGoesOn) {
  ASSERT_NO_FATAL_FAILURE(StartDemo());
  // Thirty ticks past the opening before F is pressed.
  for (int i = 0; i < 30; ++i) system_->SystemTick();
  bool shown = false;
  int32_t slot = -1;
  QString title;
  int faces = 0;
  // WhenForm runs the handler on the next form that shows. The handler reads the dialog and
  // confirms at once with Button4.
  WhenForm([&](QWidget* w) {
    auto* dialog = dynamic_cast<TZelFontDialog*>(w);
    ASSERT_NE(dialog, nullptr);
    shown = true;
    slot = dialog->Slot;
    title = dialog->windowTitle();
    faces = dialog->FontNameBox->count();
    dialog->Button4->click();
  });
  // F is 0x46, held for two ticks, then up to ten ticks are allowed for the dialog.
  window_.Down(0x46);
  for (int i = 0; i < 2; ++i) system_->SystemTick();
  window_.Up(0x46);
  for (int i = 0; i < 10 && !shown; ++i) system_->SystemTick();
  ASSERT_TRUE(shown) << "mode " << int(system_->SystemMode) << " " << TakeErrors();
  // Slot 0 is the text's slot. With no face list, the box holds the single face that slot uses.
  EXPECT_EQ(slot, 0);
  EXPECT_EQ(title, U("フォント設定")) << "the demo names the dialog, not the game";
  EXPECT_EQ(faces, 1) << "the face the text's slot uses";
  // Up to ten ticks for the system script's label to finish and the system to return to game mode.
  for (int i = 0; i < 10 && system_->SystemMode != TZelSystem::smGame; ++i)
    system_->SystemTick();
  EXPECT_EQ(system_->SystemMode, TZelSystem::smGame) << "back from the system script";
  EXPECT_EQ(TakeErrors(), "");
}

// The message speed chosen in the demo's dialog is the speed its first page is typed at.
TEST_F(TDialogTest, DemoMessageSpeedFromTheDialogTypesTheText) {
  // Bar position 2 is 20 ms a character and 10 is 100 ms, at 10 ms a step. The demo is started
  // fresh for each.
  for (const auto& [position, delay] : {std::pair{2, 20}, std::pair{10, 100}}) {
    SCOPED_TRACE(delay);
    ASSERT_NO_FATAL_FAILURE(StartDemo());
    // The structured binding is copied through an init-capture, since a capture list cannot name a
    // structured binding before C++20.
    ASSERT_NO_FATAL_FAILURE(WithDemoDialog([position = position](TZelConfig& dialog) {
      // The message tab is selected before its speed bar moves, and Button4 confirms.
      dialog.PageControl1->setCurrentWidget(dialog.MessageTabSheet);
      dialog.TrackBar[4]->setValue(position);
      dialog.Button4->click();
    }));
    // The confirmed speed is in the settings before the game types any text.
    ASSERT_EQ(CurrentSystemData.Slot(ssMessageSpeed), delay);
    // On to the first page of text, through the title's "はじめから".
    TMessageLib* text = nullptr;
    // Up to 2000 ticks. A wait on a button is answered with a click at (400, 414), and the loop
    // ends once the text window exists and has text.
    for (int i = 0; i < 2000 && !(text && !text->PendingText.empty()); ++i) {
      system_->SystemTick();
      const TScriptRoutine* routine = system_->GameThread->CurrentRoutine();
      if (routine && routine->WaitKind == wkButton) system_->GameThread->Click(400, 414, 0);
      // Looked up quietly: the variable exists only once the script reaches the page.
      TReturnValue name;
      TZelCalculation& calculator = *system_->GameThread->Calculator;
      calculator.SetErrorReporting(false);
      // The lookup is skipped once the window is found. Error reporting is off around it, so the
      // variable not existing yet leaves no error.
      const bool found = !text && calculator.Evaluate("Msg", 0, name);
      calculator.SetErrorReporting(true);
      if (found)
        if (auto* window = dynamic_cast<TZelObjectDataMessage*>(
                system_->GameThread->ObjectManager->Find(name.Text)))
          text = &window->Message;
    }
    ASSERT_TRUE(text && !text->PendingText.empty()) << TakeErrors();
    // From its first character ("よ", after the page's tags) ten more (two bytes each) take ten
    // delays of the controller's clock, give or take a frame at either end.
    const size_t first = text->PendingText.find("\x82\xe6");
    ASSERT_NE(first, std::string::npos);
    auto typeTo = [&](size_t pos) {
      for (int i = 0; i < 1000 && text->ReadPos < pos; ++i) system_->SystemTick();
      return clock_.now;
    };
    // typeTo ticks until ReadPos reaches a byte offset and returns the fake clock's time at that
    // point. first + 2 is just past the first character, and first + 22 is ten two-byte characters
    // later.
    const int64_t start = typeTo(first + 2);
    const int64_t took = typeTo(first + 22) - start;
    // At 20 ms a character the time must lie between 180 and 220 ms; at 100 ms, between 980 and
    // 1020.
    EXPECT_GE(took, 10 * delay - 20) << "typed at the chosen speed";
    EXPECT_LE(took, 10 * delay + 20);
  }
  EXPECT_EQ(TakeErrors(), "");
}

// ---- The pages a player reaches through the controller: voices, resets, preview, report.

// A game with voice and font pages, shipped default settings and the reset question's texts,
// its configuration dialog opened by the controller.
class TConfigPagesTest : public TDialogTest {
 protected:
  void SetUp() override {
    TDialogTest::SetUp();
    // MessageTable is global and Start loads the game's messages into it, so it is saved here and
    // restored after the parent's TearDown.
    savedMessages_ = MessageTable;
  }
  void TearDown() override {
    TDialogTest::TearDown();
    MessageTable = savedMessages_;
  }

  // Encodes a 60x40 picture of one colour as PNG bytes for the voice page's pictures.
  static std::string Png(QRgb colour) {
    QImage image(60, 40, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toStdString();
  }

  // The start-up script sets SeenB to 1, leaves SeenC at 0, and gives the system object the
  // version text "Ver 1.2" that the report shows.
  void Start() {
    ASSERT_NO_FATAL_FAILURE(Mount({
        {"StartUp.s",
         "@@top\r\n\\gvar,int,SeenB,SeenC\r\n\\cal,SeenB=1\r\n\\gvar,sys,S\r\n\\scp,S\r\n"
         "\\v,\"Ver 1.2\"\r\n\\scp\r\n@@idle\r\n\\wait,100\r\n\\jmp,@@idle\r\n"
         "@@reset\r\n\\jmp,@@top\r\n"},
        {"SysStartUp.s", "@@x\r\n"},
        {"System\\etc\\Game.dat", "ScreenWidth=320\r\nScreenHeight=240\r\nMulBGMVolume=256\r\n"
                                  "MulVOICEVolume=256\r\nMulSEVolume=256\r\n"},
        {"System\\etc\\Config.txt",
         "FullScreen=0\r\nCacheSize=41943040\r\nFPSLimit=60\r\nBGMVolume=200\r\n"
         "MessageSpeed=30\r\nMessageAlpha=200\r\nAutoPlayWaitTime=100\r\n"
         "AutoPlayClickTime=2000\r\nFont[0].Name=FaceA\r\nFont[0].Style=0\r\n"},
        {"System\\etc\\Message.txt",
         "CONFIGRESET_Text=Back to the defaults?\r\nCONFIGRESET_Yes=Yes\r\nCONFIGRESET_No=No\r\n"},
        {"System\\Font\\fontdata.dat", "show=enable\r\n"},
        // Characters 0..5 (4 has no name): plain, revealed by SeenB, hidden by SeenC = 0, hidden
        // by a variable that does not exist, plain.
        {"System\\Voice\\VoiceData.dat",
         "show=enable\r\ngui[0]=$FF0000,Alice,???,alice,shade\r\n"
         "gui[1]=$00FF00,Bob,Somebody,bob,shade,SeenB\r\n"
         "gui[2]=0,Carol,Stranger,carol,,SeenC\r\ngui[3]=0,Dan,Nobody,,shade,NoSuchVar\r\n"
         "gui[4]=0,,x\r\ngui[5]=0,Eve,???\r\n"},
        {"system\\voice\\alice.png", Png(qRgb(255, 0, 0))},
        {"system\\voice\\shade.png", Png(qRgb(0, 0, 255))},
    }));
    // LoadGameSetup must succeed on the mounted files before the message table is read and the
    // controller is made.
    TGameSetupWindow setup;
    ASSERT_TRUE(LoadGameSetup(setup));
    auto messages = OpenGameFile("System\\etc\\Message.txt");
    LoadMessageTable(messages.get());
    TSystemData& d = CurrentSystemData;
    // Two faces for slot 0, with FaceA in use.
    d.FontChoiceList[0].Clear();
    d.FontChoiceList[0].Add("FaceA");
    d.FontChoiceList[0].Add("FaceB");
    d.FontName[0] = "FaceA";
    device_ = OpenLoopbackSoundDevice();
    ASSERT_NE(device_, nullptr);
    system_ = std::make_unique<TZelSystem>(clock_.Clock());
    system_->SoundDevice = device_.get();
    system_->MakeConfigDialog = [](TZelSystem& s) -> std::unique_ptr<IConfigDialog> {
      return std::make_unique<TZelConfig>(nullptr, *s.Config);
    };
    ASSERT_TRUE(system_->InitSystem(nullptr));
    system_->StartGame();
    // Three ticks run the start-up script far enough to declare SeenB and SeenC and set the
    // version.
    for (int i = 0; i < 3; ++i) system_->SystemTick();
    ASSERT_EQ(TakeErrors(), "");
    // The dialog is fetched once; every Open reuses it, because the controller keeps it.
    dialog_ = dynamic_cast<TZelConfig*>(system_->ConfigurationDialog());
    ASSERT_NE(dialog_, nullptr);
  }

  // Opens the dialog on the page through the controller's configuration mode; the step runs
  // while it shows and must close it.
  void Open(int page, std::function<void(TZelConfig&)> step) {
    bool ran = false;
    // The step is queued on the dialog before the mode change, so it runs inside the modal loop.
    QTimer::singleShot(0, dialog_, [&] {
      ran = true;
      step(*dialog_);
    });
    // The page travels with the configuration request, and one tick runs the dialog to its end.
    system_->SetMode(TZelSystem::smConfig, page);
    system_->SystemTick();
    EXPECT_TRUE(ran);
    EXPECT_EQ(system_->SystemMode, TZelSystem::smGame);
  }

  // Clicks the reset button and answers the question with Yes or No; the question's text is
  // kept.
  QString Reset(QPushButton* button, bool yes) {
    // The handler is registered before the click, because the click shows the question modally and
    // returns only once it is answered. Only a widget named "Dialog2Button" is matched.
    QString asked;
    WhenModal([](QWidget* w) { return w->objectName() == "Dialog2Button"; },
              [&asked, yes](QWidget* w) {
                asked = w->findChild<QLabel*>("Label1")->text();
                w->findChild<QPushButton*>(yes ? "Button1" : "Button2")->click();
              });
    button->click();
    return asked;
  }

  // One tick of the dialog's 50 ms timer, as its timer delivers it.
  static void Tick(QTimer* timer) {
    // Sends the timer event directly, so the test decides each 50 ms step and nothing depends on
    // real time. The timer must be running, which the tests show only while the dialog is open.
    ASSERT_TRUE(timer->isActive());
    QTimerEvent event(timer->timerId());
    QCoreApplication::sendEvent(timer, &event);
  }

  TStringList savedMessages_;
  TZelConfig* dialog_ = nullptr;
};

TEST_F(TConfigPagesTest, VoicePagePanelsConditionsScrollAndVolumes) {
  ASSERT_NO_FATAL_FAILURE(Start());
  TSystemData& d = CurrentSystemData;
  // Character 1's volume starts at 255 and character 0 is unmuted, so the changes below are
  // visible.
  d.Slot(ssActorVolume + 1) = 255;
  d.Slot(ssActorMute + 0) = 0;
  Open(2, [&](TZelConfig& c) {
    EXPECT_EQ(c.PageControl1->currentWidget(), c.TabSheet6) << "request 19: the voice page";
    EXPECT_FALSE(c.TotalVoiceGroup->isHidden()) << "the voice volume of the volume page";
    // Character 4 has no name and gets no panel. The others have one, named by index.
    for (int i : {0, 1, 2, 3, 5}) EXPECT_NE(c.Characters[size_t(i)].Panel, nullptr) << i;
    EXPECT_EQ(c.Characters[4].Panel, nullptr) << "no name: no character";
    EXPECT_EQ(c.findChild<QGroupBox*>("VoicePanel5"), c.Characters[5].Panel);
    // Revealed: no condition, or a variable holding 1; hidden otherwise.
    const std::pair<int, const char*> titles[] = {
        {0, "Alice"}, {1, "Bob"}, {2, "Stranger"}, {3, "Nobody"}, {5, "Eve"}};
    // Alice has no condition and Bob's SeenB holds 1. Carol's SeenC holds 0 and Dan's variable
    // does not exist, so those two show their hidden names. Eve has no condition.
    for (const auto& [i, title] : titles)
      EXPECT_EQ(c.Characters[size_t(i)].Panel->title(), title) << i;
    // The first field, $FF0000, is the title colour: red.
    EXPECT_EQ(c.Characters[0].Panel->palette().color(QPalette::WindowText), QColor(255, 0, 0));
    // Pictures: the revealed one, the hidden one, white when there is none; framed in black.
    auto pixel = [&c](int i, int x, int y) {
      // The alpha byte is masked off, so only the colour is compared.
      return c.Characters[size_t(i)].Image->pixmap().toImage().pixel(x, y) & 0xFFFFFF;
    };
    // alice.png is red. Bob's picture name "bob" has no file. Carol is hidden and has no hidden
    // picture. Dan is hidden, and shade.png is blue.
    EXPECT_EQ(pixel(0, 30, 20), 0xFF0000u);
    EXPECT_EQ(pixel(1, 30, 20), 0xFFFFFFu) << "no bob.png: white";
    EXPECT_EQ(pixel(2, 30, 20), 0xFFFFFFu) << "hidden, no hidden picture";
    EXPECT_EQ(pixel(3, 30, 20), 0x0000FFu) << "hidden: the hidden picture";
    EXPECT_EQ(pixel(0, 0, 0), 0u) << "the frame";
    // Six places (the highest index + 1): a scroll bar of 6 - 4 steps moves the panels.
    EXPECT_TRUE(c.ScrollBar1->isVisibleTo(&c));
    EXPECT_EQ(c.ScrollBar1->maximum(), 2);
    // Each panel takes 74 pixels. One step down the bar moves character 1 from 74 to 0 and
    // character 5 to 4 x 74 = 296.
    EXPECT_EQ(c.Characters[1].Panel->y(), 74);
    c.ScrollBar1->setValue(1);
    EXPECT_EQ(c.Characters[1].Panel->y(), 0);
    EXPECT_EQ(c.Characters[5].Panel->y(), 4 * 74);
    // The bar and the box write the character's settings.
    c.Characters[1].Volume->setValue(5);
    // Bar 5 of 10 gives 5 x 255 / 10 = 127.5, which the voice bar rounds to the even 128, while
    // the label shows 50 %.
    EXPECT_EQ(d.Slot(ssActorVolume + 1), 128);
    EXPECT_EQ(c.Characters[1].Param1->text(), U("50 ％"));
    c.Characters[0].Mute->setChecked(true);
    EXPECT_EQ(d.Slot(ssActorMute + 0), 1);
    c.Button4->click();
  });
  EXPECT_EQ(d.Slot(ssActorVolume + 1), 128) << "confirmed";
  EXPECT_EQ(d.Slot(ssActorMute + 0), 1);

  // Once SeenC holds 1, Carol shows as herself the next time.
  system_->GameThread->ExecuteCommands("\\cal,SeenC=1");
  // With SeenC at 1 Carol's condition holds, and her real name shows on the next opening. The bar
  // reads 5 back from the stored 128.
  Open(2, [](TZelConfig& c) {
    EXPECT_EQ(c.Characters[2].Panel->title(), "Carol");
    EXPECT_EQ(c.Characters[1].Volume->value(), 5) << "loaded from the setting";
    EXPECT_TRUE(c.Characters[0].Mute->isChecked());
    c.Button5->click();
  });
}

TEST_F(TConfigPagesTest, EachResetAsksAndOnlyYesRestoresItsPage) {
  ASSERT_NO_FATAL_FAILURE(Start());
  TSystemData& d = CurrentSystemData;
  // Each case names its page, its reset button, a change, and checks for the changed state and the
  // default state.
  struct Case {
    const char* name;
    int page;
    std::function<QPushButton*(TZelConfig&)> button;
    std::function<void(TZelConfig&)> change;
    std::function<void(TZelConfig&)> expectChanged, expectDefault;
  };
  // Mounted Config.txt gives: windowed, 41943040 bytes (40 MiB) cache, music 200, speed 30, alpha
  // 200, FaceA style 0. It names no voice settings, yet the voice reset gives 255, unmuted.
  const Case cases[] = {
      {"system", 0, [](TZelConfig& c) { return c.SysResetButton; },
       [](TZelConfig& c) {
         c.ComboBox3->setCurrentIndex(1);
         // Item 5 of the cache list is 200 MiB, as the check below reads it.
         c.ComboBox2->setCurrentIndex(5);
       },
       [&d](TZelConfig&) {
         EXPECT_EQ(d.Slot(ssFullScreen), 1);
         EXPECT_EQ(d.Slot(ssCacheSize), 200 * kMiB);
       },
       [&d](TZelConfig& c) {
         EXPECT_EQ(d.Slot(ssFullScreen), 0);
         EXPECT_EQ(d.Slot(ssCacheSize), 40 * kMiB);
         EXPECT_EQ(c.ComboBox3->currentIndex(), 0);
         EXPECT_EQ(c.ComboBox2->currentText(), "40M");
       }},
      {"volume", 1, [](TZelConfig& c) { return c.VolResetButton; },
       [](TZelConfig& c) { c.TrackBar[1]->setValue(2); },
       [this, &d](TZelConfig&) {
         // Bar 2 stores 2 x 255 / 10 = 51, and the stream group hears it at once.
         EXPECT_EQ(d.Slot(ssBGMVolume), 51);
         EXPECT_EQ(system_->Sound->Streams->GroupVolume[0], 51);
       },
       [this, &d](TZelConfig& c) {
         // The bar takes 200 x 10 div 255 = 7, and its handler stores 7 x 255 div 10.
         EXPECT_EQ(c.TrackBar[1]->value(), 7);
         EXPECT_EQ(d.Slot(ssBGMVolume), 178);
         EXPECT_EQ(system_->Sound->Streams->GroupVolume[0], 178) << "heard at once";
       }},
      {"voice", 2, [](TZelConfig& c) { return c.CharaResetButton; },
       [](TZelConfig& c) {
         c.Characters[3].Volume->setValue(1);
         c.Characters[3].Mute->setChecked(true);
       },
       [&d](TZelConfig&) {
         // Voice bar 1 gives 25.5, rounded to the even 26.
         EXPECT_EQ(d.Slot(ssActorVolume + 3), 26);
         EXPECT_EQ(d.Slot(ssActorMute + 3), 1);
       },
       [&d](TZelConfig& c) {
         EXPECT_EQ(d.Slot(ssActorVolume + 3), 255);
         EXPECT_EQ(d.Slot(ssActorMute + 3), 0);
         // 255 shows as bar 10.
         EXPECT_EQ(c.Characters[3].Volume->value(), 10);
       }},
      {"message", 3, [](TZelConfig& c) { return c.MesResetButton; },
       [](TZelConfig& c) {
         c.TrackBar[4]->setValue(9);
         c.TrackBar[5]->setValue(2);
       },
       [&d](TZelConfig&) {
         // Speed bar 9 is 90 ms. Opacity bar 2 is 51, applied to MessageAlpha at once.
         EXPECT_EQ(d.Slot(ssMessageSpeed), 90);
         EXPECT_EQ(MessageAlpha, 51);
       },
       [&d](TZelConfig& c) {
         EXPECT_EQ(d.Slot(ssMessageSpeed), 30);
         // The opacity bar takes 200 x 10 / 255 = 7.84 rounded, 8, and stores 8 x 255 div 10.
         EXPECT_EQ(c.TrackBar[5]->value(), 8);
         EXPECT_EQ(d.Slot(ssMessageAlpha), 204);
         EXPECT_EQ(MessageAlpha, 204);
         EXPECT_EQ(c.TrackLabel[5]->text(), U("80 ％"));
         EXPECT_EQ(c.TrackLabel[4]->text(), U("30 ミリ秒"));
       }},
      {"font", 4, [](TZelConfig& c) { return c.FontResetButton; },
       [](TZelConfig& c) {
         c.FontNameBox->setCurrentIndex(1);
         c.FontCheckBold->setChecked(true);
       },
       [&d](TZelConfig&) {
         EXPECT_EQ(d.FontName[0], "FaceB");
         EXPECT_EQ(d.Slot(ssFontStyle), 1);
       },
       [&d](TZelConfig& c) {
         EXPECT_EQ(d.FontName[0], "FaceA");
         EXPECT_EQ(d.Slot(ssFontStyle), 0);
         EXPECT_EQ(FontSlotRequest(0).name, "FaceA") << "applied at once";
         EXPECT_EQ(c.FontNameBox->currentText(), "FaceA") << "the list shows it";
         EXPECT_FALSE(c.FontCheckBold->isChecked());
       }},
  };
  // For each page: open on it, check its reset button shows, change something, answer No and find
  // the change kept, then answer Yes and find the defaults. Finally confirm, and check the
  // defaults again once the dialog is closed.
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Open(k.page, [&](TZelConfig& c) {
      ASSERT_EQ(c.PageControl1->currentIndex(), k.page);
      QPushButton* button = k.button(c);
      ASSERT_TRUE(button->isVisibleTo(&c)) << "shown: the game ships its defaults";
      k.change(c);
      k.expectChanged(c);
      // The question's text comes from CONFIGRESET_Text in the mounted Message.txt.
      EXPECT_EQ(Reset(button, false), "Back to the defaults?");
      k.expectChanged(c);
      Reset(button, true);
      k.expectDefault(c);
      c.Button4->click();
    });
    // After Button4 the dialog is closed, so these checks now read the settings that were kept.
    k.expectDefault(*dialog_);
  }
}

TEST_F(TConfigPagesTest, AutoPlayPreviewFollowsItsTimerOnTheMessagePage) {
  ASSERT_NO_FATAL_FAILURE(Start());
  TSystemData& d = CurrentSystemData;
  d.Slot(ssMessageSpeed) = 50;
  d.Slot(ssAutoPlayWaitTime) = 100;
  d.Slot(ssAutoPlayClickTime) = 2000;
  std::vector<std::string> labels;
  Open(3, [&](TZelConfig& c) {
    // The preview timer runs at 50 ms.
    EXPECT_EQ(c.Timer1->interval(), 50);
    // 10 ms a character, no wait, 500 ms to the click: each change restarts the preview.
    c.TrackBar[4]->setValue(1);
    c.TrackBar[6]->setValue(0);
    c.TrackBar[7]->setValue(1);
    // Each setter restarts the preview, so the counts run from the last one. One cycle is 15
    // characters x 10 ms = 150 ms, a 0 wait and 500 ms to the click: 650 ms. Fourteen ticks reach
    // 700 ms.
    for (int i = 0; i < 14; ++i) {
      Tick(c.Timer1);
      labels.push_back(c.Label22->text().toStdString());
    }
    // Not counted on another page.
    c.PageControl1->setCurrentIndex(0);
    Tick(c.Timer1);
    c.PageControl1->setCurrentIndex(3);
    // The tick on page 0 moved nothing. The next tick on page 3 gives ten marks, 100 ms into the
    // new cycle, as if that tick had not happened.
    EXPECT_EQ(c.Label22->text().toStdString(), labels.back());
    Tick(c.Timer1);
    labels.push_back(c.Label22->text().toStdString());
    c.Button5->click();
  });
  // Fifteen marks are the full preview text.
  const std::string full(15, '>');
  ASSERT_EQ(labels.size(), 15u);
  EXPECT_EQ(labels[0], ">>>>>") << "50 ms: five characters";
  EXPECT_EQ(labels[1], ">>>>>>>>>>");
  EXPECT_EQ(labels[2], full + ".") << "150 ms: typed, waiting";
  EXPECT_EQ(labels[3], full + "_") << "then the click mark blinks";
  EXPECT_EQ(labels[6], full + "_");
  EXPECT_EQ(labels[8], full) << "450 ms: the blink's dark half";
  EXPECT_EQ(labels[12], "") << "650 ms: the cycle starts again";
  EXPECT_EQ(labels[13], ">>>>>");
  EXPECT_EQ(labels[14], ">>>>>>>>>>");
  EXPECT_FALSE(dialog_->Timer1->isActive()) << "stopped when the dialog closes";
  // Button5 cancelled, so the speed set at the start is still stored.
  EXPECT_EQ(d.Slot(ssMessageSpeed), 50) << "cancelled";
}

TEST_F(TConfigPagesTest, ReportShowsTheScriptVersionAndItsButtonsCopyAndRebuild) {
  ASSERT_NO_FATAL_FAILURE(Start());
  QString built, copied, rebuilt;
  Open(5, [&](TZelConfig& c) {
    // The memo is empty when the page first opens.
    EXPECT_TRUE(c.SystemInfoMemo->toPlainText().isEmpty());
    Tick(c.Timer1);  // the timer builds the report while the page shows
    built = c.SystemInfoMemo->toPlainText();
    // The clipboard is emptied first, so only Button2's copy can fill it.
    QGuiApplication::clipboard()->clear();
    c.Button2->click();
    copied = QGuiApplication::clipboard()->text();
    // Button3 builds the report again over a replaced text.
    c.SystemInfoMemo->setPlainText("stale");
    c.Button3->click();
    rebuilt = c.SystemInfoMemo->toPlainText();
    c.Button5->click();
  });
  const QStringList lines = built.split('\n');
  ASSERT_GT(lines.size(), 6);
  EXPECT_EQ(lines[0], U("■APPLICATION"));
  // The report's sixth line carries the version text the start-up script gave.
  EXPECT_EQ(lines[5], "       :Ver 1.2") << "the script's version text";
  EXPECT_EQ(lines[6], "Type   :Relese");
  EXPECT_EQ(copied, built) << "the memo's text on the clipboard";
  EXPECT_TRUE(rebuilt.startsWith(U("■APPLICATION"))) << rebuilt.toStdString();
}

// ---- Start-up settings

TEST_F(TDialogTest, StartupMenuConfirmAndClosePaths) {
  TSystemData& d = CurrentSystemData;
  d.Slot(ssStreamLength) = 0x20000;
  d.Slot(ssFPSLimit) = 100;
  d.Slot(ssInterlace) = 0;
  d.Slot(ssFullScreen) = 0;
  {
    // The first dialog, confirmed with the start button.
    TStartupMenu menu(nullptr);
    // 0x20000 shows as "普通", item 1 of the stream list. 100 FPS maps to no item and shows the
    // first, "20 FPS".
    EXPECT_EQ(menu.ComboBox6->currentText(), U("普通"));
    EXPECT_EQ(menu.ComboBox5->currentText(), "20 FPS") << "100 maps to no item";
    QTimer::singleShot(0, &menu, [&] {
      // Stream item 2, full screen and 60 FPS are picked; none of them is stored before the start
      // button.
      menu.ComboBox6->setCurrentIndex(2);
      menu.ComboBox1->setCurrentIndex(1);
      menu.ComboBox5->setCurrentIndex(2);
      menu.ComboBox3->setCurrentIndex(1);
      EXPECT_EQ(d.Slot(ssStreamLength), 0x20000) << "stored only by the start button";
      menu.Button1->click();
    });
    menu.exec();
    EXPECT_TRUE(menu.Confirmed());
    // Button1 stored them: stream item 2 is 196608.
    EXPECT_EQ(d.Slot(ssStreamLength), 196608);
    EXPECT_EQ(d.Slot(ssFullScreen), 1);
    EXPECT_EQ(d.Slot(ssFPSLimit), 60);
  }
  {
    // The second dialog leaves through Button3 without confirming. Only the interlace list writes
    // at once; once interlace is put back, every slot must equal the copy taken before.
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

// "ボタン設定" opens the game-pad dialog over the start-up dialog; its three resets ask first
// and only move the lists.
TEST_F(TConfigPagesTest, StartupPadButtonAndResets) {
  ASSERT_NO_FATAL_FAILURE(Mount({
      {"System\\etc\\Config.txt",
       "FullScreen=0\r\nColorMode=1\r\nFPSLimit=60\r\nInterlace=0\r\nStreamLength=65536\r\n"
       "MovieDecoder=1\r\nCRCCheck=1\r\nSurfaceMemory=0\r\n"},
      {"System\\etc\\Message.txt",
       "CONFIGRESET_Text=Back to the defaults?\r\nCONFIGRESET_Yes=Yes\r\nCONFIGRESET_No=No\r\n"},
  }));
  // The mounted Config.txt becomes DefaultSystemData, the source of the three resets. The current
  // settings below differ from it in each reset's group.
  auto defaults = OpenGameFile("System\\etc\\Config.txt");
  LoadUserConfig(DefaultSystemData, defaults.get());
  auto messages = OpenGameFile("System\\etc\\Message.txt");
  LoadMessageTable(messages.get());
  TSystemData& d = CurrentSystemData;
  d.Slot(ssFullScreen) = 1;
  d.Slot(ssFPSLimit) = 20;
  d.Slot(ssStreamLength) = 196608;
  d.Slot(ssCRCCheck) = 0;
  // All three option tabs are turned on, so each reset button shows.
  d.ConfigSoundTab = d.ConfigGamePadTab = d.ConfigOptionTab = true;
  const std::filesystem::path padFile = dir_ / "GameData/System/config_pad.txt";
  TStartupMenu menu(nullptr);
  QWidget* padOwner = nullptr;
  QTimer::singleShot(0, &menu, [&] {
    // The pad dialog is answered when it shows. Button 4's list goes to item 6, with activated
    // emitted as a user's pick would, and Button1 saves.
    WhenModal([](QWidget* w) { return w->objectName() == "PadMenu"; },
              [&padOwner](QWidget* w) {
                padOwner = w->parentWidget();
                auto* pad = static_cast<TPadMenu*>(w);
                pad->ComboBox[4]->setCurrentIndex(6);
                emit pad->ComboBox[4]->activated(6);
                pad->Button1->click();
              });
    // Button2 opens the pad dialog over the start-up dialog; the lines below run after it closes.
    menu.Button2->click();
    // Each reset: No keeps the lists, Yes moves them to the defaults.
    const std::pair<QPushButton*, QComboBox*> resets[] = {{menu.GraphicResetButton, menu.ComboBox1},
                                                          {menu.SoundResetButton, menu.ComboBox6},
                                                          {menu.OptionResetButton, menu.ComboBox8}};
    for (const auto& [button, box] : resets) {
      EXPECT_TRUE(button->isVisibleTo(button->parentWidget()));
      const int before = box->currentIndex();
      EXPECT_EQ(Reset(button, false), "Back to the defaults?");
      EXPECT_EQ(box->currentIndex(), before);
      Reset(button, true);
    }
    // After the Yes answers the lists show the defaults: windowed, 60 FPS, 65536 as "短い", and the
    // entry check on.
    EXPECT_EQ(menu.ComboBox1->currentIndex(), 0);
    EXPECT_EQ(menu.ComboBox5->currentText(), "60 FPS");
    EXPECT_EQ(menu.ComboBox6->currentText(), U("短い"));
    EXPECT_EQ(menu.ComboBox8->currentIndex(), 1);
    EXPECT_EQ(d.Slot(ssFullScreen), 1) << "the settings follow only on the start button";
    menu.Button1->click();
  });
  menu.exec();
  // The pad dialog's parent widget was the start-up dialog.
  EXPECT_EQ(padOwner, &menu) << "owned by the start-up dialog";
  std::ifstream in(padFile, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  // The saved pad file holds the choice made in the pad dialog.
  EXPECT_NE(text.str().find("Button6=-6\r\n"), std::string::npos) << text.str();
  // Button1 stored what the lists showed after the resets.
  EXPECT_EQ(d.Slot(ssFullScreen), 0);
  EXPECT_EQ(d.Slot(ssFPSLimit), 60);
  EXPECT_EQ(d.Slot(ssStreamLength), 65536);
  EXPECT_EQ(d.Slot(ssCRCCheck), 1);
}

class StartupAnimationTest : public TDialogTest {
 protected:
  // The demo's animation as the start-up animation.
  void MountDemoAnimation() {
    // The demo's pack is copied and opened only to read demo.b. Its bytes are then mounted as the
    // start-up animation file.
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
  }
};

TEST_F(StartupAnimationTest, StartupAnimationStepsAtTheChosenRate) {
  ASSERT_NO_FATAL_FAILURE(MountDemoAnimation());
  CurrentSystemData.Slot(ssFPSLimit) = 60;
  TStartupMenu menu(nullptr);
  ASSERT_NE(menu.Animation->Data(), nullptr) << "loaded";
  int64_t now = 1000;
  // The menu's clock is replaced, so the test sets the time of each step.
  menu.Now = [&now] { return now; };
  menu.show();
  menu.activateWindow();
  QCoreApplication::processEvents();
  // The steps are driven only when the platform makes the menu the active window; otherwise the
  // test is skipped.
  if (!menu.isActiveWindow()) GTEST_SKIP() << "the platform gives no active window";
  // 500 ms later a step runs. At 60 FPS the timer interval is 1000 / 60 = 16 ms.
  now += 500;
  menu.TimerTick();
  EXPECT_EQ(menu.Timer1->interval(), 16);
  // An index of -1 is read as item 0, 20 FPS, which is 1000 / 20 = 50 ms.
  menu.ComboBox5->setCurrentIndex(-1);
  menu.TimerTick();
  EXPECT_EQ(menu.Timer1->interval(), 50) << "an empty list counts as its first item";
  const QImage frame = menu.Image1->pixmap().toImage();
  bool drawn = false;
  // The border rows and columns are left out; any pixel inside that is not black counts as drawn.
  for (int y = 1; y < 239 && !drawn; ++y)
    for (int x = 1; x < 239 && !drawn; ++x) drawn = (frame.pixel(x, y) & 0xFFFFFF) != 0;
  EXPECT_TRUE(drawn) << "the animation shows in the picture box";
}

// With interlace on, each step draws the other half of the rows: two steps fill them all.
TEST_F(StartupAnimationTest, InterlacedStepsDrawBothHalvesOfTheRows) {
  ASSERT_NO_FATAL_FAILURE(MountDemoAnimation());
  CurrentSystemData.Slot(ssFPSLimit) = 60;
  CurrentSystemData.Slot(ssInterlace) = 1;
  TStartupMenu menu(nullptr);
  ASSERT_NE(menu.Animation->Data(), nullptr);
  int64_t now = 1000;
  menu.Now = [&now] { return now; };
  menu.show();
  menu.activateWindow();
  QCoreApplication::processEvents();
  if (!menu.isActiveWindow()) GTEST_SKIP() << "the platform gives no active window";
  // Two steps of 16 ms each.
  for (int i = 0; i < 2; ++i) {
    now += 16;
    menu.TimerTick();
  }
  const QImage frame = menu.Image1->pixmap().toImage();
  int drawn[2] = {0, 0};
  // Non-black pixels are counted by row parity, so if only one parity were ever drawn, the other
  // count would stay at 0.
  for (int y = 1; y < 239; ++y)
    for (int x = 1; x < 239; ++x)
      if ((frame.pixel(x, y) & 0xFFFFFF) != 0) ++drawn[y & 1];
  EXPECT_GT(drawn[0], 0) << "even rows";
  EXPECT_GT(drawn[1], 0) << "odd rows";
  // Interlace is a global setting and is put back.
  CurrentSystemData.Slot(ssInterlace) = 0;
}

// ---- Game-pad settings

class PadMenuTest : public TDialogTest {
 protected:
  // The pad settings file inside the fixture's directory.
  std::filesystem::path File() { return dir_ / "GameData/System/config_pad.txt"; }
  std::string ReadBack() {
    // Read in binary, so the \r\n line ends are compared as written.
    std::ifstream in(File(), std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Sets the index and emits activated, the signal a user's pick sends.
  static void Choose(QComboBox* box, int index) {
    box->setCurrentIndex(index);
    emit box->activated(index);
  }
};

TEST_F(PadMenuTest, MissingFileGivesDefaultsAndSavingCreatesIt) {
  TPadMenu pad(nullptr);
  // With no file, the speed bar is 4 (400 pix/sec, at 100 a step) and the dead zone bar is 1.
  EXPECT_EQ(pad.TrackBar1->value(), 4);
  EXPECT_EQ(pad.TrackBar2->value(), 1);
  EXPECT_EQ(pad.Label11->text(), "(400pix/sec)");
  Choose(pad.ComboBox[1], 2);
  // Giving list 2 the same pad button as list 1 takes it away from list 1, which falls back to
  // item 0.
  Choose(pad.ComboBox[2], 2);
  EXPECT_EQ(pad.ComboBox[1]->currentIndex(), 0) << "one pad button drives one action";
  Choose(pad.ComboBox[4], 5);
  // Speed bar 1 saves as 100, and dead zone bar 1 saves as 10.
  pad.TrackBar1->setValue(1);
  pad.Button1->click();
  const std::string text = ReadBack();
  EXPECT_NE(text.find("Button2=-2\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Button5=-6\r\n"), std::string::npos);
  // Pad button 1 is left with no action and is saved as 0.
  EXPECT_NE(text.find("Button1=0\r\n"), std::string::npos);
  EXPECT_NE(text.find("Speed=100\r\n"), std::string::npos);
  EXPECT_NE(text.find("DeadZone=10\r\n"), std::string::npos);
}

TEST_F(PadMenuTest, ReadsTheFileAndKeepsItsOtherLines) {
  std::filesystem::create_directories(File().parent_path());
  // Pad=7 is a line the dialog does not show and must keep; DeadZone=abc is not a number.
  std::ofstream(File(), std::ios::binary)
      << "Pad=7\r\nButton3=-1\r\nButton9=-7\r\nSpeed=1000\r\nDeadZone=abc\r\n";
  TPadMenu pad(nullptr);
  // Button3=-1 puts list 1 on pad button 3, and Button9=-7 puts list 5 on 9. List 2 has no line
  // and stays at 0. Speed 1000 is bar 10.
  EXPECT_EQ(pad.ComboBox[1]->currentIndex(), 3);
  EXPECT_EQ(pad.ComboBox[5]->currentIndex(), 9);
  EXPECT_EQ(pad.ComboBox[2]->currentIndex(), 0);
  EXPECT_EQ(pad.TrackBar1->value(), 10);
  EXPECT_EQ(pad.Label11->text(), "(1000pix/sec)");
  EXPECT_EQ(pad.TrackBar2->value(), 1) << "not a number: the default";
  int asked = 0;
  // The first Confirm answers No, the second Yes.
  pad.Confirm = [&asked](const QString&) { return ++asked == 2; };
  pad.Button3->click();  // answered No
  EXPECT_EQ(pad.ComboBox[1]->currentIndex(), 3);
  // Yes restores the default lists: 1, 2 and 3, and 0 for list 5.
  pad.Button3->click();  // answered Yes
  EXPECT_EQ(pad.ComboBox[1]->currentIndex(), 1);
  EXPECT_EQ(pad.ComboBox[2]->currentIndex(), 2);
  EXPECT_EQ(pad.ComboBox[3]->currentIndex(), 3);
  EXPECT_EQ(pad.ComboBox[5]->currentIndex(), 0);
  pad.Button1->click();
  const std::string text = ReadBack();
  // The kept Pad=7 is still the first line of the saved file, and speed bar 4 saves as 400.
  EXPECT_EQ(text.rfind("Pad=7\r\n", 0), 0u) << text;
  EXPECT_NE(text.find("Button9=0\r\n"), std::string::npos);
  EXPECT_NE(text.find("Button1=-1\r\n"), std::string::npos);
  EXPECT_NE(text.find("Speed=400\r\n"), std::string::npos);

  // "キャンセル" writes nothing.
  TPadMenu again(nullptr);
  // A second dialog changes a list and cancels; the file stays the same byte for byte.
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
  // Slot 9 becomes 0, cell sizes 0 and -3 both become 32, and the empty sample text is replaced by
  // the built-in one.
  dialog.Configure(9, "", 0, -3, kGreyRampColour, 0x888888);
  EXPECT_EQ(dialog.Slot, 0) << "slot 9 edits slot 0";
  EXPECT_EQ(dialog.CellWidth, 32);
  EXPECT_EQ(dialog.CellHeight, 32);
  EXPECT_EQ(dialog.SampleText, FontSampleText());
  // ssFontAA 1 shows as item 1 of the quality list.
  EXPECT_EQ(dialog.FontAABox->currentIndex(), 1);

  QTimer::singleShot(0, &dialog, [&] {
    // Strong outline is refused while the outline is off: the style stays 0, and the list is
    // redrawn at 0.
    dialog.OutLineBoldList->setCurrentIndex(1);
    EXPECT_EQ(d.Slot(ssFontStyle), 0) << "strong outline counts only with the outline";
    EXPECT_EQ(dialog.OutLineBoldList->currentIndex(), 0) << "redrawn from the stored style";
    dialog.FontCheckOutline->setChecked(true);
    // The outline is 4; with strong outline, 4 + 8 = 12.
    EXPECT_EQ(d.Slot(ssFontStyle), 4);
    dialog.OutLineBoldList->setCurrentIndex(1);
    EXPECT_EQ(d.Slot(ssFontStyle), 12);
    dialog.FontNameBox->setCurrentIndex(1);
    EXPECT_EQ(d.FontName[0], "FaceB");
    EXPECT_EQ(FontSlotRequest(0).name, "FaceB");
    // Button5 cancels: the result is 2, and the first face is requested again.
    dialog.Button5->click();
  });
  dialog.exec();
  EXPECT_EQ(dialog.ModalResult(), 2);
  EXPECT_EQ(d.FontName[0], "FaceA");
  EXPECT_EQ(d.Slot(ssFontStyle), 0);
  EXPECT_EQ(FontSlotRequest(0).name, "FaceA") << "the restored face is applied";

  // The second opening: bold is checked and Button4 confirms, with result 1 and style 1 kept.
  dialog.Configure(0, "", 32, 32, kGreyRampColour, 0x888888);
  QTimer::singleShot(0, &dialog, [&] {
    dialog.FontCheckBold->setChecked(true);
    dialog.Button4->click();
  });
  dialog.exec();
  EXPECT_EQ(dialog.ModalResult(), 1);
  EXPECT_EQ(d.Slot(ssFontStyle), 1);
}

// The demo's case: no face list, so the face never changes; style and quality alone must still
// reach the slot, the preview and (after a restart) the game's text.
TEST_F(TDialogTest, FontStyleAndQualityApplyWithoutANewFace) {
  // Fresh font slots. The empty choice list means the face never changes here.
  InitFontSlots();
  TSystemData& d = CurrentSystemData;
  d.FontChoiceList[0].Clear();
  d.Slot(ssFontStyle) = 0;
  d.Slot(ssFontAA) = 1;
  TZelFontDialog dialog(nullptr);
  dialog.Configure(0, "", 32, 32, kGreyRampColour, 0x888888);
  ASSERT_NE(FontSlot(0).SystemFont(), nullptr);
  // ssFontAA 1 gives the slot's font an AntiAlias of 2; quality item 2 gives 4.
  EXPECT_EQ(FontSlot(0).SystemFont()->AntiAlias, 2);
  // The preview picture before any change, compared again at the end.
  const QImage plain = dialog.FontImageSample->pixmap().toImage();
  struct Step {
    const char* name;
    std::function<void()> change;
    int32_t style, antiAlias;
    size_t layer;       // a style layer that must be on (or 15 for the glyph alone)
  } steps[] = {
      {"outline", [&] { dialog.FontCheckOutline->setChecked(true); }, 4, 2, 2},
      {"quality", [&] { dialog.FontAABox->setCurrentIndex(2); }, 4, 4, 2},
      {"shadow", [&] { dialog.FontCheckShadow->setChecked(true); }, 6, 4, 0},
      {"bold", [&] { dialog.FontCheckBold->setChecked(true); }, 7, 4, 15},
  };
  // Each change builds on the one before. Outline gives 4, with layer 2 on. Quality goes to 4.
  // Shadow adds 2 for style 6, with layer 0. Bold adds 1 for 7, with the glyph layer 15.
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    s.change();
    EXPECT_EQ(d.Slot(ssFontStyle), s.style);
    const TSystemFont* font = FontSlot(0).SystemFont();
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->AntiAlias, s.antiAlias);
    // A layer counts as on when the top byte of its colour, the alpha, is not 0.
    EXPECT_NE(font->Style.Colours[s.layer] >> 24, 0u);
  }
  EXPECT_EQ(FontSlot(0).SystemFont()->Style.Weights[15], 3) << "bold";
  EXPECT_NE(dialog.FontImageSample->pixmap().toImage(), plain) << "the preview changed at once";

  // A restart: fresh slots on the default face, then the stored settings.
  InitFontSlots();
  // ApplyFontSlots rebuilds the slot from the stored style and quality alone.
  ApplyFontSlots(d);
  ASSERT_NE(FontSlot(0).SystemFont(), nullptr);
  EXPECT_EQ(FontSlot(0).SystemFont()->AntiAlias, 4);
  EXPECT_NE(FontSlot(0).SystemFont()->Style.Colours[0] >> 24, 0u) << "shadow";
  EXPECT_NE(FontSlot(0).SystemFont()->Style.Colours[2] >> 24, 0u) << "outline";
  // Style and quality go back to 0 and 1, and the slots are rebuilt for the tests that follow.
  d.Slot(ssFontStyle) = 0;
  d.Slot(ssFontAA) = 1;
  InitFontSlots();
}

TEST(FontPreview, GreyRampAndOddSamples) {
  // Level i of n runs from 0 at i = 0 to 255 at i = n - 1; a one-character sample gives 0.
  EXPECT_EQ(GreyRampLevel(0, 11), 0u);
  EXPECT_EQ(GreyRampLevel(10, 11), 255u);
  EXPECT_EQ(GreyRampLevel(0, 1), 0u) << "a one-character sample";
  // A trailing single byte and oversized cells neither crash nor draw outside.
  const TBitmap one = DrawFontPreview(64, 40, 0, "A", 1000, 1000, 0x123456, 0x888888);
  EXPECT_EQ(one.Width(), 64);
  // The first pixel is the background 0x888888 with alpha 0xFF.
  EXPECT_EQ(one.Pixels()[0], 0xFF888888u) << "background made opaque";
  // A two-byte character followed by a plain B; the height is the 40 asked for.
  const TBitmap three = DrawFontPreview(64, 40, 0, "\x82\x4f" "B", 32, 32, kGreyRampColour, 0);
  EXPECT_EQ(three.Height(), 40);
}


// ---- The engine's own texts in each edition

namespace {

// Every text a form shows: title, captions, group titles, tab names, list items, hints.
std::vector<QString> FormTexts(QWidget* form) {
  // Collects the title and, from the form's children at any depth, every tooltip, label and button
  // text, group title, tab name and list item.
  std::vector<QString> texts{form->windowTitle()};
  for (QWidget* w : form->findChildren<QWidget*>()) {
    if (!w->toolTip().isEmpty()) texts.push_back(w->toolTip());
    if (auto* l = qobject_cast<QLabel*>(w)) texts.push_back(l->text());
    if (auto* b = qobject_cast<QAbstractButton*>(w)) texts.push_back(b->text());
    if (auto* g = qobject_cast<QGroupBox*>(w)) texts.push_back(g->title());
    if (auto* t = qobject_cast<QTabWidget*>(w))
      for (int i = 0; i < t->count(); ++i) texts.push_back(t->tabText(i));
    if (auto* c = qobject_cast<QComboBox*>(w))
      for (int i = 0; i < c->count(); ++i) texts.push_back(c->itemText(i));
  }
  return texts;
}

bool HasKana(const QString& s) {
  // 0x3040..0x30FF covers the Unicode hiragana and katakana blocks.
  for (QChar c : s)
    if (c.unicode() >= 0x3040 && c.unicode() <= 0x30FF) return true;
  return false;
}

class TEditionScope {
 public:
  // Sets the edition and puts the earlier one back when the scope ends, also when an ASSERT leaves
  // the test early.
  explicit TEditionScope(TEdition e) : old_(Edition()) { SetEdition(e); }
  ~TEditionScope() { SetEdition(old_); }

 private:
  TEdition old_;
};

}  // namespace

// Each edition shows the engine's own dialogs in its own language: nothing decoded in the wrong
// code page (no replacement characters), and in the Chinese editions no Japanese kana left.
TEST_F(TDialogTest, EngineDialogsSpeakTheEditionsLanguage) {
  struct Case {
    TEdition edition;
    const char* configTitle;
    const char* fontTitle;
  };
  const Case cases[] = {
      {TEdition::Japanese, "コンフィグ設定", "フォント設定"},
      {TEdition::Chinese, "环境设置", "字体设置"},
      {TEdition::ChineseNoFont, "环境设置", "字体设置"},
  };
  // For each edition all four dialogs are made under it. Their titles are compared, and every text
  // is checked for U+FFFD and, outside the Japanese edition, for kana.
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.edition));
    TEditionScope scope(c.edition);
    TConfigSettings settings;
    TZelConfig config(nullptr, settings);
    TZelFontDialog font(nullptr);
    TStartupMenu startup(nullptr);
    TPadMenu pad(nullptr);
    EXPECT_EQ(config.windowTitle(), U(c.configTitle));
    EXPECT_EQ(font.windowTitle(), U(c.fontTitle));
    for (QWidget* form : std::initializer_list<QWidget*>{&config, &font, &startup, &pad})
      for (const QString& text : FormTexts(form)) {
        EXPECT_FALSE(text.contains(QChar(0xFFFD))) << form->objectName().toStdString() << ": "
                                                   << text.toStdString();
        if (c.edition != TEdition::Japanese) {
          EXPECT_FALSE(HasKana(text)) << form->objectName().toStdString() << ": "
                                      << text.toStdString();
        }
      }
  }
}

// The texts the engine draws or shows as game text are held in the edition's encoding: the font
// sample, the system report's headings, the script error heading, the text dialog's defaults.
TEST_F(TDialogTest, BuiltInGameTextsAreInTheEditionsEncoding) {
  struct Case {
    TEdition edition;
    const char* errorHeading;
  };
  const Case cases[] = {
      {TEdition::Japanese, "■スクリプトエラー"},
      {TEdition::Chinese, "■脚本错误"},
      {TEdition::ChineseNoFont, "■脚本错误"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.edition));
    TEditionScope scope(c.edition);
    // FontSampleText returns the edition's bytes, which EditionText turns into the same Unicode
    // sample in each edition.
    EXPECT_EQ(EditionText(FontSampleText()), U("０１あい亜永翳麒―「」"));
    TZelFontDialog font(nullptr);
    font.Configure(0, "", 32, 32, kGreyRampColour, 0x888888);
    EXPECT_EQ(font.SampleText, FontSampleText()) << "the preview draws the edition's sample";

    // The report's headings are the lines starting with U+25A0, nine of them in each edition.
    const std::vector<std::string> report = BuildSystemReport(true, "1.0");
    std::vector<QString> headings;
    for (const std::string& line : report) {
      const QString text = EditionText(line);
      EXPECT_FALSE(text.contains(QChar(0xFFFD))) << line;
      if (text.startsWith(QChar(0x25A0))) headings.push_back(text);
    }
    EXPECT_EQ(headings.size(), 9u);
    EXPECT_EQ(EditionText(report[0]), U("■APPLICATION"));

    std::vector<QString> drawn;
    TARGB8888 target;
    target.SetSize(200, 200);
    // The drawer's callback records each string drawn: the error heading and the one line "x".
    TZelSystem::DrawErrorScreen(target, {"x"}, [&](int32_t, int32_t, const std::string& text) {
      drawn.push_back(EditionText(text));
    });
    ASSERT_EQ(drawn.size(), 2u);
    EXPECT_EQ(drawn[0], U(c.errorHeading));
  }
}

// Without a choice list (the Japanese edition, the Chinese edition without lists, a game that
// ships none) the face list offers the face the slot uses, selected; with one, its entries.
TEST_F(TDialogTest, FontDialogListsTheFacesTheSlotCanUse) {
  TSystemData& d = CurrentSystemData;
  // Gothic is the face offered when there is no choice list.
  d.DefaultFont = "Gothic";
  struct Case {
    std::vector<std::string> choices;
    std::string setting;
    std::vector<std::string> listed;
    int selected;
  };
  // With no list, the only entry is the default face, selected whatever the setting. With a list,
  // its entries appear: "faceb" selects FaceB ignoring case, and a face not in the list selects
  // nothing, -1.
  const Case cases[] = {
      {{}, "", {"Gothic"}, 0},
      {{}, "Other", {"Gothic"}, 0},
      {{"FaceA", "FaceB"}, "faceb", {"FaceA", "FaceB"}, 1},
      {{"FaceA", "FaceB"}, "Other", {"FaceA", "FaceB"}, -1},
  };
  for (const Case& c : cases) {
    d.FontChoiceList[0].Clear();
    d.FontKindList[0].Clear();
    for (const std::string& face : c.choices) {
      d.FontChoiceList[0].Add(face);
      // One kind entry "0" per face, kept in step with the choice list.
      d.FontKindList[0].Add("0");
    }
    d.FontName[0] = c.setting;
    TZelFontDialog font(nullptr);
    font.Configure(0, "", 32, 32, kGreyRampColour, 0x888888);
    std::vector<std::string> listed;
    for (int i = 0; i < font.FontNameBox->count(); ++i)
      listed.push_back(font.FontNameBox->itemText(i).toStdString());
    EXPECT_EQ(listed, c.listed) << c.setting;
    EXPECT_EQ(font.FontNameBox->currentIndex(), c.selected) << c.setting;
  }
  // The lists are emptied again, since the settings are global.
  d.FontChoiceList[0].Clear();
  d.FontKindList[0].Clear();
}

}  // namespace
}  // namespace zel::test

namespace zel::test {
namespace {

// The demo's text window, once the script has made it.
TMessageLib* DemoText(TZelScript& thread, const char* variable = "Msg") {
  // Looks up the named variable quietly, with error reporting off. It returns the message part of
  // the window the variable names, or null while the script has not made it.
  TReturnValue name;
  TZelCalculation& calculator = *thread.Calculator;
  calculator.SetErrorReporting(false);
  const bool found = calculator.Evaluate(variable, 0, name);
  calculator.SetErrorReporting(true);
  if (!found) return nullptr;
  auto* window = dynamic_cast<TZelObjectDataMessage*>(thread.ObjectManager->Find(name.Text));
  return window ? &window->Message : nullptr;
}

}  // namespace

// A save made in one edition and loaded in the other resumes at the same page: the saved page
// shows its text as it was saved, and the next click turns to the next page of the edition now
// playing, with its speaker's name plate.
TEST_F(TDialogTest, SaveCarriedToTheOtherEditionResumesAtTheSamePage) {
  struct Case {
    TEdition from, to;
    const char* savedPage;  // a piece of the saved page, as it reads
    const char* nextPage;   // a piece of the next page in the edition loading it
    const char* speaker;    // its speaker on the name plate
  };
  const Case cases[] = {
      {TEdition::Japanese, TEdition::Chinese, "ようこそ", "初次见面", "葵"},
      {TEdition::Chinese, TEdition::Japanese, "迎来到", "はじめまして", "アオイ"},
  };
  // For each direction, the demo runs in the first edition until a page waits for a click and is
  // saved there. It is then started in the other edition and the save is loaded.
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.from));
    {
      TEditionScope scope(c.from);
      // The Chinese pack is added only for a Chinese edition.
      ASSERT_NO_FATAL_FAILURE(StartDemo(c.from != TEdition::Japanese));
      TMessageLib* text = nullptr;
      for (int i = 0; i < 3000; ++i) {
        system_->SystemTick();
        const TScriptRoutine* routine = system_->GameThread->CurrentRoutine();
        if (routine && routine->WaitKind == wkButton) system_->GameThread->Click(400, 414, 0);
        text = DemoText(*system_->GameThread);
        // Stops at the first tick where the window exists and the routine waits for a click.
        if (text && routine && routine->WaitKind == wkClick) break;
      }
      ASSERT_TRUE(text) << TakeErrors();
      ASSERT_TRUE(EditionText(text->PendingText).contains(U(c.savedPage)))
          << EditionText(text->PendingText).toStdString();
      // The save is made while the page waits for its click.
      ASSERT_TRUE(system_->GameThread->SaveGameState("Carried.svd", true));
    }
    TEditionScope scope(c.to);
    ASSERT_NO_FATAL_FAILURE(StartDemo(c.to != TEdition::Japanese));
    // Thirty ticks on the new start before loading.
    for (int i = 0; i < 30; ++i) system_->SystemTick();
    ASSERT_TRUE(system_->GameThread->LoadGameState("Carried.svd")) << TakeErrors();
    for (int i = 0; i < 5; ++i) system_->SystemTick();
    TMessageLib* text = DemoText(*system_->GameThread);
    ASSERT_NE(text, nullptr);
    EXPECT_TRUE(EditionText(text->PendingText).contains(U(c.savedPage)))
        << EditionText(text->PendingText).toStdString();
    EXPECT_FALSE(EditionText(text->PendingText).contains(QChar(0xFFFD)));
    // A click at (400, 300) turns the page; up to 300 ticks are allowed for the next page's text.
    system_->GameThread->Click(400, 300, 0);
    for (int i = 0; i < 300; ++i) {
      system_->SystemTick();
      if (EditionText(text->PendingText).contains(U(c.nextPage))) break;
    }
    const QString page = EditionText(text->PendingText);
    EXPECT_TRUE(page.contains(U(c.nextPage))) << page.toStdString();
    EXPECT_FALSE(page.contains(U(c.savedPage))) << "a new page: " << page.toStdString();
    // The speaker's name plate is a second text window, named by the variable NameText.
    TMessageLib* plate = DemoText(*system_->GameThread, "NameText");
    ASSERT_NE(plate, nullptr);
    EXPECT_TRUE(EditionText(plate->PendingText).contains(U(c.speaker)))
        << EditionText(plate->PendingText).toStdString();
    EXPECT_EQ(TakeErrors(), "");
  }
}

// A style chosen in the demo's font dialog (its F key) shows on the page on screen at once: the
// page is typed again in the new style, and still waits where it waited.
TEST_F(TDialogTest, AFontStyleChangeShowsOnThePageAtOnce) {
  ASSERT_NO_FATAL_FAILURE(StartDemo());
  TMessageLib* text = nullptr;
  for (int i = 0; i < 3000; ++i) {
    system_->SystemTick();
    const TScriptRoutine* routine = system_->GameThread->CurrentRoutine();
    if (routine && routine->WaitKind == wkButton) system_->GameThread->Click(400, 414, 0);
    text = DemoText(*system_->GameThread);
    if (text && routine && routine->WaitKind == wkClick) break;
  }
  ASSERT_TRUE(text) << TakeErrors();
  // The style is set to 0 and the page redrawn, so the hash taken below is of plain text.
  CurrentSystemData.Slot(ssFontStyle) = 0;
  ApplyFontSlots(CurrentSystemData);
  text->RedrawPage();
  // Text, read position and state are kept to show that the change redraws the page without moving
  // it.
  const std::string page = text->PendingText;
  const size_t read = text->ReadPos;
  const int32_t state = text->GetState();
  const std::string plain = text->TextSurface().PixelHash();
  bool shown = false;
  WhenForm([&](QWidget* w) {
    auto* dialog = dynamic_cast<TZelFontDialog*>(w);
    ASSERT_NE(dialog, nullptr);
    shown = true;
    // The dialog opened by F turns bold on and confirms.
    dialog->FontCheckBold->setChecked(true);
    dialog->Button4->click();
  });
  window_.Down(0x46);
  for (int i = 0; i < 2; ++i) system_->SystemTick();
  window_.Up(0x46);
  for (int i = 0; i < 10 && !shown; ++i) system_->SystemTick();
  ASSERT_TRUE(shown) << TakeErrors();
  EXPECT_EQ(CurrentSystemData.Slot(ssFontStyle), 1);
  // The surface changed, while the text, its read position and its state are those from before the
  // change.
  EXPECT_NE(text->TextSurface().PixelHash(), plain) << "the page drawn bold";
  EXPECT_EQ(text->PendingText, page);
  EXPECT_EQ(text->ReadPos, read);
  EXPECT_EQ(text->GetState(), state);
  const TScriptRoutine* routine = system_->GameThread->CurrentRoutine();
  ASSERT_NE(routine, nullptr);
  EXPECT_EQ(routine->WaitKind, wkClick) << "the page still waits for its click";
  EXPECT_EQ(TakeErrors(), "");
}

}  // namespace zel::test
