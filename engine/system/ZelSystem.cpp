/*
 * Runs the engine's frame loop and the screens around the scripts. InitSystem builds the media,
 * sound, input and log libraries, hands raw pointers to them to a game script thread and a system
 * script thread, then builds the menu, log and save/load screens on the game thread. SystemTick
 * paces each frame and dispatches on SystemMode: the game or system thread steps, a built-in
 * screen updates, or a confirm or config dialog runs. Script requests left in SystemRequest switch
 * modes or jump to system labels. Present copies the current thread's picture centred onto the
 * display. SystemMode, ModeFrame, FrameCounter and LastFrameTime are shared by every path, and
 * InitSystem must run before StartGame and the first SystemTick.
 */
#include "engine/system/ZelSystem.h"

#include <array>
#include "engine/system/ZelLog.h"
#include "engine/system/ZelMenu.h"
#include "engine/system/ZelFileselect.h"
#include "engine/system/QuickLoadForm.h"
#include "engine/system/SaveSlots.h"

#include <time.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include <QTimer>
#include <QWidget>

#include <QPushButton>

#include "base/Edition.h"
#include "base/StringList.h"
#include "base/TextRoutines.h"
#include "engine/input/InputDevice.h"
#include "engine/movie/ZelFlashLib.h"
#include "engine/movie/ZelDirectShow.h"
#include "engine/audio/SoundLib.h"
#include "engine/audio/WaveLoader.h"
#include "engine/raster/ARGB8888CellDrawLib.h"
#include "engine/scene/ZelGraphicLib.h"
#include "engine/text/ARGB8888Font.h"
#include "engine/raster/ARGB8888Lib.h"
#include "engine/raster/ARGB8888Manager.h"
#include "engine/scene/ZelLogdataLib.h"
#include "engine/script/LabelLog.h"
#include "engine/script/ZelScriptObjectDLL.h"
#include "engine/script/ZelObjectDataCustom.h"
#include "engine/script/ZelObjectManager.h"
#include "engine/script/ZelScriptLib.h"
#include "engine/shell/DirectXPack.h"
#include "engine/shell/ErrorLog.h"
#include "engine/shell/GameFiles.h"
#include "engine/shell/MathTables.h"
#include "engine/shell/MessageTable.h"
#include "engine/shell/SystemData.h"
#include "engine/system/ConfigSettings.h"
#include "engine/system/ZelFontDialog.h"
#include "platform/DialogWidgets.h"
#include "platform/Dialogs.h"
#include "platform/DiskNames.h"
#include "platform/FontFaces.h"
#include "platform/FormTexts.h"
#include "platform/Display.h"
#include "platform/VideoWindow.h"

namespace zel {

namespace {

// "■スクリプトエラー" (script error)
const char kScriptErrorHeading[] = "\x81\xa1\x83X\x83N\x83\x8a\x83v\x83g\x83G\x83\x89\x81[";
// Only the first 21 error lines are drawn; with 12 pixels a line the box then ends at 150 + 12 *
// 21 + 8 = 410.
constexpr size_t kErrorLinesShown = 21;
constexpr uint32_t kErrorTextColour = 0xFFFFFF88;  // pale yellow
// Upper bound in milliseconds both for one frame's elapsed time and for how far ahead PaceFrame
// keeps waiting; a pause of 7000 ms counts as 5000.
constexpr int64_t kMaxElapsed = 5000;

// A script's font dialog: made for the one call, shown modally over the owner and freed.
bool RunScriptFontDialog(QWidget* owner, const TFontDialogCall& call) {
  // The dialog lives on the stack and is destroyed when this returns.
  TZelFontDialog dialog(owner);
  dialog.setWindowTitle(EditionText(call.Title));
  // An empty caption keeps the dialog's own button text.
  if (!call.OkCaption.empty()) dialog.Button4->setText(EditionText(call.OkCaption));
  if (!call.CancelCaption.empty()) dialog.Button5->setText(EditionText(call.CancelCaption));
  dialog.Configure(call.Slot, call.SampleText, call.CellWidth, call.CellHeight, call.TextColour,
                   call.BackgroundColour);
  dialog.exec();
  // Only a modal result of 1 counts as confirmed; any other way of closing gives false.
  return dialog.ModalResult() == 1;
}

// The font settings of the eight slots, as one text to compare.
std::string FontSettingsKey() {
  const TSystemData& d = CurrentSystemData;
  std::string key;
  // Each slot adds its name, style, style colour and anti-alias values, split by NULs and commas,
  // so a change to any one value in any slot gives a different key.
  for (int i = 0; i < kFontSlotCount; ++i)
    key += d.FontName[static_cast<size_t>(i)] + '\0' + std::to_string(d.Slot(ssFontStyle + i)) +
           ',' + std::to_string(d.Slot(ssFontStyleColor + i)) + ',' +
           std::to_string(d.Slot(ssFontAA + i)) + '\0';
  return key;
}

// Only A to Z are lowered; every other byte, including bytes of multi-byte text, passes unchanged.
char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

// Every occurrence of word (lower-case ASCII) in text, matched without regard to case.
std::string ReplaceNoCase(const std::string& text, std::string_view word, const std::string& by) {
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    // The word must already be lower-case, as only the text side is lowered: ReplaceNoCase("FPS
    // %%%FPS", "%%%fps", "60") matches at index 4 and gives "FPS 60".
    bool match = i + word.size() <= text.size();
    for (size_t k = 0; match && k < word.size(); ++k) match = LowerAscii(text[i + k]) == word[k];
    if (match) {
      out += by;
      // The scan resumes after the whole match, so the replacement text is never searched again.
      i += word.size();
    } else {
      out += text[i++];
    }
  }
  return out;
}

}  // namespace

TSystemClock TSystemClock::Steady() {
  TSystemClock clock;
  // Milliseconds from the monotonic clock, so changes to the wall clock never move frame timing;
  // tv_sec 12 and tv_nsec 345678901 give 12345.
  clock.Now = [] {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
  };
  // One absolute wait on the same clock: the thread wakes once, on the due millisecond, however
  // long the wait and however often a signal cuts it short.
  clock.SleepUntil = [](int64_t dueMs) {
    // A due time of zero or less returns at once without sleeping.
    if (dueMs <= 0) return;
    // 12345 ms becomes 12 s and 345000000 ns.
    const timespec due{static_cast<time_t>(dueMs / 1000), static_cast<long>(dueMs % 1000) * 1000000};
    // clock_nanosleep returns its error number instead of setting errno; on EINTR the same
    // absolute due time is waited for again.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &due, nullptr) == EINTR) {
    }
  };
  return clock;
}

// Every timing in the class reads Clock.Now and waits through Clock.SleepUntil, so the clock
// passed here decides all pacing.
TZelSystem::TZelSystem(TSystemClock clock)
    : Clock(std::move(clock)), Config(std::make_unique<TConfigSettings>()) {}

TZelSystem::~TZelSystem() {
  // The hooks go first, while the threads they were installed for still exist.
  RemoveHooks();
  ConfigDialog.reset();
  // Sound output stops before anything is freed.
  if (Sound) Sound->SetEnabled(false);
  if (Holder) {
    // The holder is not owned here and may outlive this object, so its change callbacks are
    // cleared.
    Holder->OnBeforeChange = nullptr;
    Holder->OnAfterChange = nullptr;
  }
  // The screens were built on the game thread and go before it.
  Menu.reset();
  Log.reset();
  FileSelect.reset();
  GameThread.reset();
  SystemThread.reset();
  // Every library object went with the threads, before the libraries are finalised.
  ObjectLibraries.reset();
  // The remaining libraries go after the threads, which were handed raw pointers to them in
  // TSetupParts.
  Flash.reset();
  ReadLog.reset();
  ValueLogData.reset();
  MoviePlayer.reset();
  LogData.reset();
  Sound.reset();
  Input.reset();
}

// ---- Set-up

bool TZelSystem::InitSystem(TDirectXPack* holder) {
  // A null holder leaves display_ null, and every drawing and size query below then does nothing.
  Holder = holder;
  display_ = holder ? holder->Display() : nullptr;
  // Messages from the image code show as a dialog with the application title and one OK button.
  ImageMessageHandler = [](const std::string& text) {
    ShowMessageDialog(ApplicationTitle(), text, "OK", nullptr);
  };
  // Finding and opening the system fonts takes some milliseconds: pay them here, not in the
  // first frame that draws text.
  PrepareFaces(IsChineseEdition());
  // A missing or short table is filled from the generator.
  auto randomTable = OpenGameFile("system\\etc\\RandomTable.dat");
  if (!LoadRandomTable(randomTable.get())) InitRandomTable();
  // Voice and font lists load only when their files open; otherwise CurrentSystemData keeps what
  // it had.
  if (auto stream = OpenGameFile("system\\voice\\voicedata.dat"))
    LoadVoiceActors(CurrentSystemData, stream.get());
  if (auto stream = OpenGameFile("system\\font\\fontdata.dat"))
    LoadFontLists(CurrentSystemData, stream.get());

  Flash = std::make_unique<TZelFlashLib>();
  Flash->Player.SoundOutput = SoundDevice;
  // With no display, w and h are left as the caller set them.
  Flash->RenderTargetSize = [this](int32_t& w, int32_t& h) {
    if (display_) {
      w = display_->Width();
      h = display_->Height();
    }
  };
  // Commands from the film become script event labels through FlashCommand.
  Flash->OnFSCommand = [this](const std::string& command, const std::string& arguments) {
    FlashCommand(command, arguments);
  };
  ObjectLibraries = std::make_unique<TZelDLLCustomObject>(CurrentSystemData);
  Input = std::make_unique<TInput>(InputWindow, Clock.Now);
  Sound = std::make_unique<TSound>(SoundDevice, CurrentSystemData.Slot(ssStreamLength));
  LogData = std::make_unique<TZelLogData>();
  ReadLog = std::make_unique<TLabelLog>();
  ValueLogData = std::make_unique<TLabelLog>();
  // Both threads get the same set of raw pointers, so they share the backlog, read logs, sound,
  // input, libraries, film and movie player owned here.
  TZelScript::TSetupParts parts;
  parts.ReadLog = ReadLog.get();
  parts.ValueLogData = ValueLogData.get();
  parts.Backlog = LogData.get();
  parts.Sound = Sound.get();
  parts.Input = Input.get();
  parts.Libraries = ObjectLibraries.get();
  parts.DialogOwner = MainForm;
  // Only a changed colour reaches OnFormColour; with no handler set, the colour is not remembered
  // either, so the first colour sent after a handler is set always goes through.
  parts.ColourForm = [this](uint32_t colour) {
    if (colour == formColour_ || !OnFormColour) return;
    formColour_ = colour;
    OnFormColour(colour);
  };
  parts.Flash = Flash.get();
  // The font key is taken before the dialog, so pages redraw only when the dialog actually changed
  // a font setting.
  parts.FontDialog = [this](const TFontDialogCall& call) {
    const std::string fonts = FontSettingsKey();
    const bool confirmed = RunScriptFontDialog(MainForm, call);
    RedrawPagesIfFontsChanged(fonts);
    return confirmed;
  };
  TMovieOwner movieOwner;
  movieOwner.MakeWindow = MakeVideoWindow;
  movieOwner.Sound = SoundDevice;
  // Unlike the film's size query, this one also needs the display to be initialised.
  movieOwner.RenderTargetSize = [this](int32_t& width, int32_t& height) {
    if (display_ && display_->Initialized()) {
      width = display_->Width();
      height = display_->Height();
    }
  };
  MoviePlayer = std::make_unique<TZelDirectShowPlayer>(std::move(movieOwner));
  parts.MoviePlayer = MoviePlayer.get();

  GameThread = std::make_unique<TZelScript>("GameThread");
  // The game thread is set up with no second thread and the system thread with the game thread; a
  // failed set-up returns false with the object half built, and the destructor frees whatever was
  // made.
  if (!GameThread->SetupScript(parts, nullptr)) return false;
  GameThread->ApplyConfigHook = [this] { ApplyConfig(); };
  SystemThread = std::make_unique<TZelScript>("SystemThread");
  if (!SystemThread->SetupScript(parts, GameThread.get())) return false;
  SystemThread->ApplyConfigHook = [this] { ApplyConfig(); };

  // The config binds to the game thread, the holder and sound, so it must come after all three
  // exist.
  Config->Bind(GameThread.get(), holder, Sound.get());
  // The display mode waits for the start of the game, when the window shows.
  Config->ApplySettingsWithoutScreen();
  // All three built-in screens work on the game thread.
  Menu = std::make_unique<TZelMenu>(GameThread.get());
  Log = std::make_unique<TZelLog>(GameThread.get());
  FileSelect = std::make_unique<TZelFileselect>(GameThread.get());
  // The virtual files capture the threads: their hooks come once both exist.
  InstallHooks();

  // The system idles until StartGame; Running is set only when everything above succeeded.
  SetMode(smIdle, 0);
  Active = true;
  CaptionTimer = 0;
  BusyTime = 0;
  Running = true;
  return true;
}

void TZelSystem::StartGame() {
  // The full settings, display mode included, apply now that the window shows.
  Config->ApplySettings();
  if (Input) Input->SetCursorHideTime(0);
  // ResetGame sends the game thread to @@reset in startup.s; the jump after it then sends it to
  // @@top in StartUp.s.
  ResetGame("", "");
  if (GameThread) GameThread->GoToLabel("@@top", "StartUp.s");
}

void TZelSystem::ApplyConfig() { Config->ApplySettings(); }

// ---- Modes

void TZelSystem::SetMode(uint8_t mode, int32_t argument) {
  // Every mode change zeroes FrameCounter and ModeFrame, so the new mode's first-frame work runs
  // again; ScreenFrame opens its screen when ModeFrame is 1.
  FrameCounter = 0;
  SystemMode = mode;
  ModeFrame = 0;
  ModeArgument = argument;
}

TZelScript* TZelSystem::CurrentScript() const {
  // Only smSystem uses the system thread; every other mode, built-in screens included, reports the
  // game thread.
  return SystemMode == smSystem ? SystemThread.get() : GameThread.get();
}

void TZelSystem::SetActive(bool active) {
  // Sound is switched only on a real change of state.
  if (active != Active && Sound) Sound->SetEnabled(active);
  Active = active;
}

void TZelSystem::ResetGame() { ResetGame("", ""); }

void TZelSystem::ResetGame(const std::string& label, const std::string& file) {
  // Order matters: the system is reactivated and errors cleared, both threads and all libraries
  // reset, settings reapplied, game mode set and a full frame presented before the game thread
  // jumps.
  SetActive(true);
  ClearErrorLog();
  if (SystemThread) SystemThread->ResetScript();
  if (GameThread) GameThread->ResetScript();
  if (LogData) LogData->Clear();
  if (Sound) Sound->Clear();
  if (Menu) Menu->Reset();
  if (Log) Log->Reset();
  if (FileSelect) FileSelect->Reset();
  if (Flash) Flash->Reset();
  if (MoviePlayer) MoviePlayer->Close();
  Config->ApplySettings();
  TConfigSettings::FlushCaches();
  SetMode(smGame, 0);
  Present(true);
  if (GameThread) {
    // The label and file come from script data: jumped to directly, never spliced into a
    // command text.
    if (!label.empty() && !file.empty())
      GameThread->GoToLabel(label, file);
    else
      GameThread->GoToLabel("@@reset", "startup.s");
  }
  // Clearing DebugState lifts a script-error halt, so RunGameThread and DrawUnderDialog run again.
  DebugState = 0;
}

void TZelSystem::RunExitConfirmMode() {
  if (Input) Input->SetCursorHideTime(0);
  Present(true);
  // The answer stays 0 unless the dialog sets it; only 1 counts as yes.
  int answer = 0;
  // RunModal keeps the scene moving under the dialog while it waits.
  RunModal([&] {
    answer = AskYesNo("", MessageText("EXIT_Text"), MessageText("EXIT_Yes"), MessageText("EXIT_no"),
                      MainForm);
  });
  if (answer == 1)
    SetMode(smExit);
  else
    SetMode(smGame);
}

void TZelSystem::RunExitMode() {
  // The play mode is cancelled with argument 1, as TogglePlayMode does when it turns a mode off.
  if (GameThread) GameThread->CancelPlayMode(1);
  // SystemTick reports the mode after dispatch, so its caller sees smIdle after this.
  SetMode(smIdle);
}

void TZelSystem::RunResetConfirmMode() {
  if (Input) Input->SetCursorHideTime(0);
  Present(true);
  int answer = 0;
  RunModal([&] {
    answer = AskYesNo("", MessageText("RESET_Text"), MessageText("RESET_Yes"),
                      MessageText("RESET_no"), MainForm);
  });
  // Yes resets the game; either answer then leaves the system in game mode.
  if (answer == 1)
    ResetGame("", "");
  SetMode(smGame);
}

IConfigDialog* TZelSystem::ConfigurationDialog() {
  // The dialog is made once, lazily, and only when a factory is set and the game thread exists;
  // otherwise whatever exists, possibly null, is returned.
  if (ConfigDialog || !MakeConfigDialog || !GameThread) return ConfigDialog.get();
  ConfigDialog = MakeConfigDialog(*this);
  // The dialog takes the screen cursor back to the arrow, also while the game hides it.
  if (ConfigDialog)
    ConfigDialog->OnActivate = [this] {
      if (Input) Input->ShowDefaultCursor();
    };
  return ConfigDialog.get();
}

void TZelSystem::RedrawPagesIfFontsChanged(const std::string& fontsBefore) {
  // An unchanged key redraws nothing.
  if (FontSettingsKey() == fontsBefore) return;
  for (TZelScript* thread : {GameThread.get(), SystemThread.get()}) {
    if (!thread || !thread->ObjectManager) continue;
    // Every object of every kind in both threads is visited, and only message objects redraw their
    // page.
    thread->ObjectManager->ForEachOfKinds(kAllKinds, [](TZelObjectDataCustom& object) {
      if (auto* text = dynamic_cast<TZelObjectDataMessage*>(&object)) text->Message.RedrawPage();
    });
  }
}

void TZelSystem::RunConfigMode() {
  if (Input) Input->SetCursorHideTime(0);
  // Play modes such as auto or skip stop while the dialog is open.
  if (GameThread) GameThread->CancelPlayMode(0);
  if (IConfigDialog* dialog = ConfigurationDialog()) {
    // ModeArgument chooses the page: -1 from the menu and request 10, 1 and 2 from requests 18 and
    // 19.
    dialog->SelectPage(ModeArgument);
    const std::string fonts = FontSettingsKey();
    RunModal([dialog] { dialog->ShowModal(); });
    RedrawPagesIfFontsChanged(fonts);
  }
  // Once the dialog closes, game mode resumes with a full present.
  SetMode(smGame);
  Present(true);
}

// A precise Qt timer at the frame period calls DrawUnderDialog while show runs a modal dialog,
// whose event loop fires the timer; the timer stops as soon as show returns.
void TZelSystem::RunModal(const std::function<void()>& show) {
  QTimer frames;
  frames.setTimerType(Qt::PreciseTimer);
  frames.setInterval(FramePeriod());
  QObject::connect(&frames, &QTimer::timeout, [this] { DrawUnderDialog(); });
  // The time before the dialog opened does not count toward the first frame drawn under it.
  LastFrameTime = Clock.Now();
  frames.start();
  show();
  frames.stop();
}

void TZelSystem::DrawUnderDialog() {
  // A built-in screen keeps its picture; a stopped game draws nothing new.
  if (SystemMode >= smMenu && SystemMode <= smLoad) return;
  TZelScript* thread = CurrentScript();
  if (!thread || DebugState != 0 || !Active) return;
  const int64_t now = Clock.Now();
  // The gap is clamped to 0..5000 ms: a read 7000 ms after the last frame gives 5000, a clock that
  // stepped back gives 0.
  const int32_t elapsed = static_cast<int32_t>(std::clamp<int64_t>(now - LastFrameTime, 0, kMaxElapsed));
  LastFrameTime = now;
  // Objects move and the scene redraws, but the script does not step, so no commands run under the
  // dialog.
  thread->AdvanceObjects(elapsed);
  RedrawScene(*thread);
  Present(false);
}

template <class Screen>
bool TZelSystem::ScreenFrame(Screen* screen, const char* label) {
  if (Input) Input->SetCursorHideTime(0);
  UpdateInput();
  if (!screen || !screen->LayoutExists()) {
    RunSystemLabel(label);
    return false;
  }
  // ModeFrame is 1 on the first tick dispatched in a new mode: SetMode zeroes it and SystemTick
  // raises it after that tick's dispatch.
  if (ModeFrame == 1) {
    if (GameThread) GameThread->CancelPlayMode(0);
    screen->Open();
    // Opening time does not count as elapsed time.
    LastFrameTime = Clock.Now();
  }
  return true;
}

void TZelSystem::RunMenuMode(int32_t elapsed) {
  if (!ScreenFrame(Menu.get(), "@@MENU")) return;
  TZelScript& game = *GameThread;
  // maNone means the menu stays open; every other code acts and usually leaves menu mode.
  const uint8_t result = Menu->Update(elapsed);
  switch (result) {
    case TZelMenu::maNone:
      Menu->Draw();
      Present(false);
      break;
    case TZelMenu::maCancel: SetMode(smGame); break;
    case TZelMenu::maLoad: SetMode(smLoad); break;
    case TZelMenu::maSave: SetMode(smSave); break;
    case TZelMenu::maLog: SetMode(smLog); break;
    case TZelMenu::maView:
      if (game.CanView()) game.Status.PlayMode = pmView;
      SetMode(smGame);
      break;
    case TZelMenu::maSkip:
      if (game.CanSkip()) game.Status.PlayMode = pmSkip;
      SetMode(smGame);
      break;
    case TZelMenu::maAuto:
      if (game.CanAuto()) game.Status.PlayMode = pmAuto;
      SetMode(smGame);
      break;
    case TZelMenu::maLogSkip:
      if (game.CanReadSkip()) game.Status.PlayMode = pmReadSkip;
      SetMode(smGame);
      break;
    case TZelMenu::maScreen:
      if (Holder) Holder->ToggleFullScreen();
      SetMode(smGame);
      break;
    // -1 is the page the config dialog is told to show when opened from the menu.
    case TZelMenu::maConfig: SetMode(smConfig, -1); break;
    case TZelMenu::maExit: SetMode(smExitConfirm); break;
    case TZelMenu::maReset: SetMode(smResetConfirm); break;
    // Quick save and load set game mode themselves, or hand over to a system label when there is
    // no layout.
    case TZelMenu::maQuickSave: QuickSave(); break;
    case TZelMenu::maQuickLoad: QuickLoad(); break;
    case TZelMenu::maSelectLoad:
      SelectLoad();
      SetMode(smGame);
      break;
    case TZelMenu::maSceneReturn:
      SceneReturn();
      SetMode(smGame);
      break;
    // Unknown codes return to the game, and the game thread discards its frame time.
    default:
      SetMode(smGame);
      game.DiscardFrameTime();
      break;
  }
  // Any code that left menu mode, including a hand-over to a system label, closes the menu.
  if (SystemMode != smMenu) Menu->Close();
}

void TZelSystem::RunLogMode(int32_t elapsed) {
  if (!ScreenFrame(Log.get(), "@@LOG")) return;
  // -1 means the log screen was closed; anything else keeps it open and drawn.
  if (Log->Update(elapsed) == -1) {
    SetMode(smGame);
    Present(true);
    Log->Close();
    GameThread->DiscardFrameTime();
  } else {
    Log->Draw();
    Present(false);
  }
}

namespace {

// The save and load screen as the shared screen frame takes a screen.
struct TFileScreen {
  // Binds the loading flag to the two calls ScreenFrame makes on a screen.
  TZelFileselect* screen;
  bool forLoading;
  bool LayoutExists() const { return screen && screen->LayoutExists(forLoading); }
  void Open() { screen->Open(forLoading); }
};

}  // namespace

void TZelSystem::RunFileMode(bool forLoading, int32_t elapsed) {
  TFileScreen adapter{FileSelect.get(), forLoading};
  if (!ScreenFrame(&adapter, forLoading ? "@@LOAD" : "@@SAVE")) return;
  TZelFileselect& screen = *FileSelect;
  // -1 means the screen was closed, 0 still open and 1 a file chosen; other values do nothing this
  // frame.
  switch (screen.Update(elapsed)) {
    case -1:
      SetMode(smGame);
      Present(true);
      screen.Close();
      GameThread->DiscardFrameTime();
      break;
    case 0:
      screen.Draw();
      Present(false);
      break;
    case 1: {
      // The motion says what the chosen file is for: the save screen's quick load loads and
      // the load screen's quick save saves.
      const std::string& motion = screen.ChosenMotion;
      // Save motions save; any other motion loads, and only when the chosen file exists.
      if (motion == "*OnSave" || motion == "*OnQuickSave") {
        // A failed save makes the screen forget its newest save entry.
        if (!SaveGameWithMotion(screen.ChosenFile, motion.c_str())) screen.ForgetNewestSave();
      } else if (GameThread->SaveFileExists(screen.ChosenFile)) {
        LoadGameWithMotion(screen.ChosenFile, motion.c_str());
      }
      SetMode(smGame);
      GameThread->DiscardFrameTime();
      break;
    }
    default: break;
  }
}

// ---- Script frames and requests

void TZelSystem::RedrawScene(TZelScript& thread) {
  // The interlace flag is on only when the slot holds exactly 1; the film is drawn through the
  // callback into the same compositor.
  thread.Redraw(CurrentSystemData.Slot(ssInterlace) == 1, true, 0xFFFF,
                [this](TARGB8888CellDraw& compositor) { DrawFlash(compositor); });
}

void TZelSystem::DrawFlash(TARGB8888CellDraw& compositor) {
  if (!Flash) return;
  TARGB8888* picture = Flash->Player.Picture();
  if (!picture) return;
  // The control is a child of the window: above every layer of the scene.
  compositor.AddImage(picture, 0, Flash->Record.X, Flash->Record.Y, 0, 0, picture->GetWidth(),
                      picture->GetHeight(), 65534, 0, 255, 0, 0xFFFFFF, 1);
}

void TZelSystem::FlashPointer() {
  if (!Input) return;
  // The film gets input only while it is visible and has a control.
  const bool shows = Flash && Flash->Player.Visible && Flash->Player.Control;
  // Coordinates are relative to the film, and -1 while it does not show: mouse at (300, 200) with
  // the film at (100, 50) gives (200, 150), which is over it if 200 < Width and 150 < Height.
  const int32_t x = shows ? Input->MouseX - Flash->Record.X : -1;
  const int32_t y = shows ? Input->MouseY - Flash->Record.Y : -1;
  const bool over = shows && x >= 0 && y >= 0 && x < Flash->Player.Width && y < Flash->Player.Height;
  // The control hides the cursor over itself when the film asks it to.
  Input->SetChildCursorHidden(over && Flash->Player.PointerHidden());
  if (!shows) return;
  // The film follows the pointer everywhere (a press may end outside it) ...
  Flash->Player.Pointer(x, y, (Input->Modifiers & 8) != 0);
  // ... and clicks on the film are the film's.
  if (over) Input->TakeMouseButtons();
  // The control has the focus while it shows: it hears the keys (the game still sees them,
  // as it reads the keyboard's state), and the wheel turned over it.
  std::array<bool, 256> keys{};
  // A 256-entry table where codes 8 to 183, except 160 to 165, copy KeyHeld; every other entry
  // stays false.
  for (int32_t k = 8; k <= 183; ++k)
    if (k < 160 || k > 165) keys[static_cast<size_t>(k)] = Input->KeyHeld(k);
  Flash->Player.Keyboard(keys);
  if (over && Input->WheelDelta != 0) Flash->Player.Wheel(Input->WheelDelta);
}

void TZelSystem::FlashCommand(const std::string& command, const std::string& arguments) {
  TZelScript* thread = CurrentScript();
  if (!thread) return;
  // Command "next" passes "@@!next" and "@@next" with the arguments to the current thread.
  thread->RunEventLabel("@@!" + command, "@@" + command, arguments);
}

void TZelSystem::RunGameThread(int32_t elapsed) {
  TZelScript* thread = CurrentScript();
  if (DebugState != 0 || !thread) return;
  // With a skip of 2 the divisor is min(3, 10) = 3: frames 0, 3, 6 step fully, the others step
  // without reading input; nothing is skipped while SkipMode is set.
  const int32_t skip = CurrentSystemData.Slot(ssScriptFrameSkip);
  const bool skipped = skip > 0 &&
                       FrameCounter % static_cast<uint32_t>(std::min(skip + 1, 10)) > 0 &&
                       CurrentSystemData.SkipMode == 0;
  if (skipped) {
    thread->StepFrame(elapsed, 1, 0);
  } else {
    UpdateInput();
    thread->StepFrame(elapsed, 1, 1);
  }
  // The film's time, and its commands delivered from here, never inside a script command.
  if (Flash) Flash->Player.Tick(elapsed);
  // The counter wraps before reaching 0xFFFFFF.
  FrameCounter = (FrameCounter + 1) % 0xFFFFFF;
  RedrawScene(*thread);
  // Zero means the script asked for nothing, and the frame is just presented.
  const uint8_t request = thread->SystemRequest;
  if (request == 0) {
    Present(false);
    return;
  }
  // A non-empty RequestText makes most requests jump to that system label instead of doing their
  // built-in action; requests 7, 21 and 22 use it differently.
  const bool byLabel = !thread->RequestText.empty();
  auto labelOr = [&](auto action) {
    if (byLabel)
      RunSystemLabel(thread->RequestText);
    else
      action();
  };
  switch (request) {
    case 1: labelOr([&] { SetMode(smExit); }); break;
    case 2: labelOr([&] { SetMode(smExitConfirm); }); break;
    case 3: labelOr([&] { SetMode(smMenu); }); break;
    case 4: labelOr([&] { SetMode(smLog); }); break;
    case 5: labelOr([&] { if (Holder) Holder->ToggleFullScreen(); }); break;
    case 6: labelOr([&] { SetMode(smResetConfirm); }); break;
    case 7: {
      // "@@ending,end.s" splits into two fields and resets to label @@ending in end.s; any other
      // field count does the default reset.
      const TStringList fields = SplitFields(",", thread->RequestText, false, 0, false);
      if (fields.Count() == 2)
        ResetGame(fields[0], fields[1]);
      else
        ResetGame("", "");
      break;
    }
    case 8: labelOr([&] { SetMode(smSave); }); break;
    case 9: labelOr([&] { SetMode(smLoad); }); break;
    case 10: labelOr([&] { SetMode(smConfig, -1); }); break;
    case 11: case 12: case 13: case 14:
      // Requests 11 to 14 toggle play mode codes 1 to 4.
      labelOr([&] { TogglePlayMode(static_cast<uint8_t>(request - 10)); });
      break;
    case 15: labelOr([&] { QuickSave(); }); break;
    case 16: labelOr([&] { QuickLoad(); }); break;
    case 17: labelOr([&] { SelectLoad(); }); break;
    case 18: labelOr([&] { SetMode(smConfig, 1); }); break;
    case 19: labelOr([&] { SetMode(smConfig, 2); }); break;
    case 20: labelOr([&] { SceneReturn(); }); break;
    case 21: RunSystemLabel(thread->RequestText); break;
    case 22: EndSystemThread(); break;
    case 23: labelOr([&] { Minimize(); }); break;
    default: break;
  }
  // Checked again, as the request may have switched threads; that thread's compositor is wholly
  // invalidated.
  if (TZelScript* current = CurrentScript(); current && current->Compositor)
    current->Compositor->InvalidateAll();
}

void TZelSystem::TogglePlayMode(uint8_t code) {
  SetMode(smGame);
  if (!GameThread) return;
  // Asking for the mode already active turns it off.
  if (GameThread->Status.PlayMode == code)
    GameThread->CancelPlayMode(1);
  else
    GameThread->Status.PlayMode = code;
}

bool TZelSystem::SaveGameWithMotion(const std::string& name, const char* motion) {
  // The cursor motion is stored only after a successful save, for the game thread to use later.
  if (GameThread && GameThread->SaveGameState(name, true)) {
    GameThread->PendingCursorMotion = motion;
    return true;
  }
  // A missing text shows nothing; the game goes on either way.
  ShowMessageDialog("%%%app", MessageText("WriteSaveFileError"), MessageText("OK"), MainForm);
  return false;
}

bool TZelSystem::LoadGameWithMotion(const std::string& name, const char* motion) {
  // A damaged file is reported by the load itself.
  if (!GameThread || !GameThread->LoadGameState(name)) return false;
  GameThread->PendingCursorMotion = motion;
  return true;
}

void TZelSystem::QuickSave() {
  // Without the quick-save layout file, the script's @@QUICKSAVE label takes over and the mode is
  // left as that label set it.
  if (ResolveGameFile(kQuickSaveLayout).empty()) {
    RunSystemLabel("@@QUICKSAVE");
    return;
  }
  // A failed save shows the error dialog from SaveGameWithMotion; game mode resumes either way.
  SaveGameWithMotion(ChooseQuickSaveFile(), "*OnQuickSave");
  SetMode(smGame);
  if (GameThread) GameThread->DiscardFrameTime();
}

void TZelSystem::QuickLoad() {
  if (ResolveGameFile(kQuickSaveLayout).empty()) {
    RunSystemLabel("@@QUICKLOAD");
    return;
  }
  std::string chosen;
  {
    TQuickLoadForm form(MainForm);
    RunModal([&form] { form.exec(); });
    chosen = form.ChosenFile;
  }
  // An empty choice, such as a cancelled form, loads nothing.
  if (!chosen.empty()) LoadGameWithMotion(chosen, "*OnQuickLoad");
  SetMode(smGame);
  if (GameThread) GameThread->DiscardFrameTime();
}

void TZelSystem::Minimize() {
  // Full screen goes back to a window first, so the desktop is left as it was.
  if (Holder && Holder->AppliedFullScreen == 1) Holder->ToggleFullScreen();
  if (MainForm) MainForm->window()->showMinimized();
}

void TZelSystem::SelectLoad() {
  const char* const kName = "SelectSaveData.svd";
  // Nothing happens without the game thread, without the file, or unless the answer is 1.
  if (!GameThread || !GameThread->SaveFileExists(kName) ||
      AskYesNo("", MessageText("SelectLoad_Text"), MessageText("SelectLoad_Yes"),
               MessageText("SelectLoad_no"), MainForm) != 1)
    return;
  LoadGameWithMotion(kName, "*OnSelectLoad");
  SetMode(smGame);
  GameThread->DiscardFrameTime();
}

void TZelSystem::SceneReturn() {
  // Only when the game thread allows a scene return.
  if (!GameThread || !GameThread->CanSceneReturn()) return;
  GameThread->SceneReturn();
  SetMode(smGame);
  GameThread->DiscardFrameTime();
  GameThread->PendingCursorMotion = "*OnSceneReturn";
}

// Switches to the system thread: play mode is cancelled, the game thread gets its stop event only
// if it was current, then the system thread is reset and sent to the label in SysStartUp.s, fully
// redrawn and given its resume event.
void TZelSystem::RunSystemLabel(const std::string& label) {
  if (!GameThread || !SystemThread) return;
  FrameCounter = 0;
  TZelScript* current = CurrentScript();
  current->CancelPlayMode(0);
  if (current == GameThread.get())
    GameThread->RunEventLabel("@@!OnThreadStopEvent", "@@OnThreadStopEvent", "");
  SetMode(smSystem);
  SystemThread->ResetScript();
  SystemThread->GoToLabel(label, "SysStartUp.s");
  if (SystemThread->Compositor) SystemThread->Compositor->InvalidateAll();
  SystemThread->RunEventLabel("@@!OnThreadResumeEvent", "@@OnThreadResumeEvent", "");
}

// The reverse of RunSystemLabel: the system thread is reset and stopped, game mode set, and the
// game thread fully redrawn and resumed.
void TZelSystem::EndSystemThread() {
  if (!GameThread || !SystemThread) return;
  FrameCounter = 0;
  SystemThread->ResetScript();
  SystemThread->RunEventLabel("@@!OnThreadStopEvent", "@@OnThreadStopEvent", "");
  SetMode(smGame);
  if (GameThread->Compositor) GameThread->Compositor->InvalidateAll();
  GameThread->RunEventLabel("@@!OnThreadResumeEvent", "@@OnThreadResumeEvent", "");
}

// ---- The tick

int32_t TZelSystem::FramePeriod() const {
  // Milliseconds per frame: a limit of 60 gives 16, 5 gives 100 and 144 gives 10; a halted script
  // gives 100 and skip mode 10.
  if (DebugState != 0) return 100;
  if (CurrentSystemData.SkipMode) return 10;
  const int32_t limit = CurrentSystemData.Slot(ssFPSLimit);
  if (limit < 10) return 100;
  if (limit > 100) return 10;
  return 1000 / limit;
}

int64_t TZelSystem::PaceFrame(int64_t period) {
  // Waits until the frame is due, as a bulk sleep followed by 1 ms polls would, but with one
  // wake-up: the first wait is still capped near a second, and the wait goes on to the due time
  // only while that lies at most 5 s ahead (a clock that stepped back).
  const int64_t due = period + LastFrameTime;
  int64_t now = Clock.Now();
  const int64_t remaining = due - now;
  if (remaining > 0) {
    // Last frame at 1000 with period 16 and now 1005: due is 1016, so one wait until 1016; a due
    // time 3000 ms ahead waits until now + 997, then on to due.
    Clock.SleepUntil(remaining <= 1000 ? due : now + 997);
    now = Clock.Now();
    if (due - now > 0 && due - now <= kMaxElapsed) {
      Clock.SleepUntil(due);
      now = Clock.Now();
    }
  }
  // Waking at 1017 gives 17; the result is at least 1 and at most 5000.
  const int64_t elapsed = std::clamp<int64_t>(now - LastFrameTime, 1, kMaxElapsed);
  LastFrameTime = now;
  return elapsed;
}

int TZelSystem::SystemTick() {
  const int32_t period = FramePeriod();
  const int32_t elapsed = static_cast<int32_t>(PaceFrame(period));
  // PaceFrame just set LastFrameTime to now, so the work measured below covers only this tick's
  // processing.
  const int64_t start = LastFrameTime;
  // A raised error flag turns into the script-error halt before dispatch.
  if (ErrorFlag == 1) DebugState = kScriptError;
  // The tick returns 0 without doing anything when config or a halt runs while the form is not
  // active, or when the system is inactive; interlace parity is not toggled then.
  if (((SystemMode == smConfig || DebugState != 0) && !FormActive()) || !Active) return 0;
  ToggleInterlaceParity();

  switch (SystemMode) {
    case smExitConfirm: RunExitConfirmMode(); break;
    case smExit: RunExitMode(); break;
    case smResetConfirm: RunResetConfirmMode(); break;
    case smGame:
    case smSystem: RunGameThread(elapsed); break;
    case smMenu: RunMenuMode(elapsed); break;
    case smLog: RunLogMode(elapsed); break;
    case smSave: RunFileMode(false, elapsed); break;
    case smLoad: RunFileMode(true, elapsed); break;
    case smConfig: RunConfigMode(); break;
    default: break;
  }
  if (DebugState == kScriptError) ErrorScreen();

  // The mode after dispatch is returned, so a mode set during the tick is what the caller sees.
  const int result = SystemMode;
  ++ModeFrame;

  const int64_t work = std::clamp<int64_t>(Clock.Now() - start, 0, UINT32_MAX);
  // A running average: a previous 8 ms and this tick's 4 ms give 6.
  BusyTime = static_cast<uint32_t>((int64_t{BusyTime} + work) / 2);
  CaptionTimer += static_cast<uint32_t>(elapsed);
  // About once a second the caption updates, and the average restarts from this tick's work.
  if (CaptionTimer > 1000) {
    if (OnCaption)
      OnCaption(FormatCaption(CurrentSystemData.FormCaption, elapsed,
                              CurrentSystemData.Slot(ssFPSLimit), BusyTime, period));
    CaptionTimer = 0;
    BusyTime = static_cast<uint32_t>(work);
  }
  return result;
}

std::string TZelSystem::FormatCaption(const std::string& pattern, int32_t elapsed,
                                      int32_t fpsLimit, uint32_t busyTime, int32_t period) {
  // Elapsed 20 with a limit of 60 gives min(60, 50) = 50; busy 8 ms with a limit of 60 gives a
  // frame time of 16 and a cpu value of 50.
  const int32_t fps = std::min(fpsLimit, 1000 / std::max(elapsed, 1));
  // A limit outside 1..1000 gives no positive frame time: the paced period stands in.
  int32_t frameTime = (fpsLimit >= 1 && fpsLimit <= 1000) ? 1000 / fpsLimit : period;
  frameTime = std::max(frameTime, 1);
  const int64_t cpu = std::min<int64_t>(int64_t{busyTime} * 100 / frameTime, 100);
  std::string text = ReplaceNoCase(pattern, "%%%fps", std::to_string(fps));
  text = ReplaceNoCase(text, "%%%limit", std::to_string(fpsLimit));
  return ReplaceNoCase(text, "%%%cpu", std::to_string(cpu));
}

// ---- Presenting

void TZelSystem::Offsets(int32_t& x, int32_t& y) const {
  x = y = 0;
  if (!display_) return;
  // The game screen is centred: a display 1280 wide with a screen of 800 gives x = 240; a smaller
  // display gives a negative offset.
  x = (display_->Width() - CurrentSystemData.ScreenWidth) / 2;
  y = (display_->Height() - CurrentSystemData.ScreenHeight) / 2;
}

void TZelSystem::Present(bool full) {
  TZelScript* thread = CurrentScript();
  if (!display_ || !display_->Initialized() || !thread || !thread->Screen) return;
  const bool interlace = CurrentSystemData.Slot(ssInterlace) == 1;
  int32_t x = 0, y = 0;
  Offsets(x, y);
  // A built-in screen draws straight into the thread's compositor.
  if (SystemMode >= smMenu && SystemMode <= smLoad && thread->Compositor)
    thread->Compositor->PresentBands(display_, x, y, full, interlace && !full);
  else
    thread->Screen->Present(display_, x, y, full, interlace && !full);
}

void TZelSystem::Repaint() { Present(true); }

void TZelSystem::UpdateInput() {
  if (!Input) return;
  int32_t x = 0, y = 0;
  Offsets(x, y);
  // The mouse is shifted by the negative offset at scale 1 and clipped to the game rectangle: with
  // x = 240, a mouse at 240 reads as 0.
  Input->SetMouseMapping(-x, -y, 1.0f);
  Input->SetClipRect(x, y, x + CurrentSystemData.ScreenWidth, y + CurrentSystemData.ScreenHeight);
  Input->Update();
  // The film's input follows the input update, so it sees this frame's mouse and keys.
  FlashPointer();
}

void TZelSystem::ResetInput() {
  if (Input) Input->Reset();
}

int TZelSystem::MoviePlayerState() const { return MoviePlayer ? MoviePlayer->GetState() : 0; }

void TZelSystem::SaveMediaState() {
  // Old states are dropped first; a missing player leaves no state, and RestoreMediaState then
  // skips it.
  MovieStateStream.reset();
  FlashStateStream.reset();
  if (MoviePlayer) {
    MovieStateStream = std::make_unique<TMemoryStream>();
    MoviePlayer->SaveState(MovieStateStream.get());
    // Each player stops once its state is saved.
    MoviePlayer->Close();
  }
  if (Flash) {
    FlashStateStream = std::make_unique<TMemoryStream>();
    Flash->SaveState(*FlashStateStream);
    Flash->Reset();
  }
}

void TZelSystem::RestoreMediaState() {
  if (MovieStateStream && MoviePlayer) {
    // Streams are rewound, as saving left them at their end.
    MovieStateStream->Seek(0);
    MoviePlayer->Close();
    MoviePlayer->LoadState(MovieStateStream.get());
  }
  if (FlashStateStream && Flash) {
    FlashStateStream->Seek(0);
    Flash->Reset();
    Flash->LoadState(*FlashStateStream);
  }
  // The streams are dropped after a restore, so a second restore does nothing.
  MovieStateStream.reset();
  FlashStateStream.reset();
}

void TZelSystem::DeleteBackupSave() {
  const std::filesystem::path path = ResolveDiskName("SaveData\\BackUpSaveData.svd");
  std::error_code ec;
  // Errors, such as a missing file, are ignored through the error code.
  if (!path.empty()) std::filesystem::remove(path, ec);
}

// ---- Script-error screen

void TZelSystem::DrawErrorScreen(TARGB8888& target, const std::vector<std::string>& lines,
                                 const TCanvasText& drawText) {
  const size_t shown = std::min(lines.size(), kErrorLinesShown);
  // Five lines give bottom = 150 + 60 + 8 = 218.
  const int32_t bottom = 150 + 12 * static_cast<int32_t>(shown) + 8;
  // A target 800 wide gives a right edge of 788; the minimum of 13 keeps the right edge past the
  // left one.
  const int32_t right = std::max(target.GetWidth() - 12, 13);
  // A framed dark box, so the halted state shows whatever the fonts can draw.
  target.FillRect(12, 92, right, bottom, kErrorTextColour);
  // A black inner box inside a one-pixel frame in the text colour.
  target.FillRect(13, 93, right - 1, bottom - 1, 0xFF000000);
  drawText(20, 100, BuiltInText(kScriptErrorHeading));
  for (size_t i = 0; i < shown; ++i) drawText(20, 150 + 12 * static_cast<int32_t>(i), lines[i]);
}

void TZelSystem::ErrorScreen() {
  TZelScript* thread = CurrentScript();
  UpdateInput();
  // The time spent halted does not count toward the next frame.
  LastFrameTime = Clock.Now();
  if (thread) RedrawScene(*thread);
  Present(false);
  // The flag is cleared, but DebugState keeps the halt until ResetGame clears it.
  ErrorFlag = 0;
  if (!thread || !thread->Compositor || !thread->Compositor->ScreenImage) return;
  // ErrorImage is made once and kept, then refilled from the compositor's screen image on every
  // error frame.
  if (!ErrorImage) ErrorImage = std::make_unique<TARGB8888>();
  ErrorImage->Assign(thread->Compositor->ScreenImage.get());
  // Written like text on the window itself, in the game's default face through the system fonts.
  TARGB8888Font canvasFont;
  canvasFont.SetSystemFont(CurrentSystemData.DefaultFont, 0, 2);
  TBitmap& canvas = *ErrorImage->Bitmap();
  DrawErrorScreen(*ErrorImage, ErrorLines(), [&](int32_t x, int32_t y, const std::string& t) {
    canvasFont.DrawChars(canvas, x, y, t, kErrorTextColour, 12, 12, false);
  });
  ErrorImage->NewSerial();
  if (display_ && display_->Initialized()) {
    int32_t x = 0, y = 0;
    // The same centring offsets as Present.
    Offsets(x, y);
    // Presented whole: the scene's changed bands, presented just before (a Flash film or an
    // animation that goes on moving), must not stay over the error box.
    if (ErrorImage->CopyToSurface(display_, x, y, 0, 0, ErrorImage->GetWidth(),
                                  ErrorImage->GetHeight()))
      display_->PresentRects({TFrameRect{x, y, ErrorImage->GetWidth(), ErrorImage->GetHeight()}});
  }
}

}  // namespace zel
