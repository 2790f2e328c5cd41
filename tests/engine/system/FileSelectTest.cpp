// The built-in save and load screen, quick save and quick load through the real controller: a
// pack written by the project's writer holds the layouts and pictures, the keys are bound by the
// game's script, and every save on the way is a real save file of the game's state.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "base/Stream.h"
#include "engine/input/InputDevice.h"
#include "engine/scene/ZelButtonLib.h"
#include "engine/scene/ZelImageLib.h"
#include "engine/script/ZelReaderLib.h"
#include "engine/script/ZelSaveData.h"
#include "engine/script/ZelScriptLib.h"
#include "engine/script/ZelSystemKey.h"
#include "engine/shell/ErrorLog.h"
#include "engine/shell/MessageTable.h"
#include "engine/shell/SystemData.h"
#include "engine/system/QuickLoadForm.h"
#include "engine/system/SaveSlots.h"
#include "engine/system/ZelFileselect.h"
#include "engine/system/ZelSystem.h"
#include "platform/DiskNames.h"
#include "support/ScriptProbe.h"
#include "tests/engine/anim/AnimationFixtures.h"
#include "tests/engine/input/FakeInputWindow.h"

#include "ControllerTestSupport.h"

namespace zel::test {
namespace {

namespace fs = std::filesystem;

// S save screen, L load screen, Q quick save, W quick load, P select load; O select load with a
// label of its own.
const char kStartUp[] =
    "@@top\r\n"
    "\\gvar,int,Flag\r\n"
    "\\cal,Flag=5\r\n"
    "\\scp,skey\r\n"
    "\\a,65619,\"save\",\"\",0\r\n"
    "\\a,65612,\"load\",\"\",0\r\n"
    "\\a,65617,\"quicksave\",\"\",0\r\n"
    "\\a,65623,\"quickload\",\"\",0\r\n"
    "\\a,65616,\"selectload\",\"\",0\r\n"
    "\\a,65615,\"selectload\",\"@@OWNSELECT\",0\r\n"
    "@@idle\r\n"
    "\\wait,100\r\n"
    "\\jmp,@@idle\r\n"
    "@@reset\r\n"
    "\\jmp,@@top\r\n";
const char kSysStartUp[] =
    "@@SAVE\r\n\\wait,1000\r\n"
    "@@LOAD\r\n\\wait,1000\r\n"
    "@@QUICKSAVE\r\n\\wait,1000\r\n"
    "@@QUICKLOAD\r\n\\wait,1000\r\n"
    "@@OWNSELECT\r\n\\wait,1000\r\n";

// Keys are pressed as their upper-case character codes. The comment above kStartUp gives the
// action each one triggers through the script's skey bindings.
constexpr int kKeySave = 'S', kKeyLoad = 'L', kKeyQuickSave = 'Q', kKeyQuickLoad = 'W',
              kKeySelectLoad = 'P', kKeyOwnSelect = 'O';

// Buttons: four slots in a column, the rest in a second column; 100 x 20 each.
struct TPlace {
  // The layout action word. It is also how IndexOf finds a button, so each word must be unique in
  // kButtons.
  const char* action;
  // Top-left corner in screen pixels. Layout derives the button's hit box from it by adding 100 to
  // x and 20 to y.
  int x, y;
};
// The order here is the btn[i] order that Layout writes. FileSelect::Button(i) is indexed the same
// way. The data0–data3 rows are 30 apart, so the newest-save marker's y is the slot's row y: 30
// for data1, 60 for data2. data20 names a slot word that the screen does not take as a slot.
// Nothing sits at or beyond x 250 / y 200, so a cursor parked at 300,230 hovers over no button.
const TPlace kButtons[] = {
    {"data0", 0, 0},       {"data1", 0, 30},        {"data2", 0, 60},     {"data3", 0, 90},
    {"page0", 150, 0},     {"page1", 150, 30},      {"open", 150, 60},    {"delete", 150, 90},
    {"cancel", 150, 120},  {"selectcancel", 150, 150}, {"quicksave", 150, 180},
    {"quickload", 0, 180}, {"select", 0, 120},      {"data20", 0, 150}};
// Slot pictures sit to the right of the button columns at x 260. All of them load thumb.bmp from
// the fake pack.
const TPlace kImages[] = {{"data0", 260, 0}, {"data1", 260, 30}, {"data2", 260, 60},
                          {"data3", 260, 90}, {"select", 260, 150}};

// Writes the layout in key=value lines joined by CRLF. The same text is mounted as both
// SaveLayout.dat and LoadLayout.dat. PageDataCount=4 puts slots 0–3 on the first page and 4–7 on
// the next. FileExistsText builds a slot caption from its one-based number, four-digit year and
// header title. For example, slot 1 saved this year reads "2|<year>|...".
std::string Layout(int mode) {
  std::string t = "mode=" + std::to_string(mode) +
                  "\r\nPageDataCount=4\r\nBlendColor=$40000000\r\n"
                  "ButtonCount=" + std::to_string(std::size(kButtons)) +
                  "\r\nImageCount=" + std::to_string(std::size(kImages)) +
                  "\r\nFileExistsText=%%%no|%%%4y|%%%name0\r\n"
                  "FileEmptyExistsText=%%%no|empty\r\n"
                  "FileSelectText=selected %%%no\r\n"
                  "FileEmptySelectText=selected %%%no, empty\r\n"
                  "NoData=nodata.bmp\r\n"
                  "newimg.filename=new.bmp\r\n";
  // Each button gets Action, Position, HitSize and TextSize in that order. ButtonCount is taken
  // from std::size above, so the count always matches the entries written.
  for (size_t i = 0; i < std::size(kButtons); ++i) {
    const TPlace& p = kButtons[i];
    const std::string b = "btn[" + std::to_string(i) + "]";
    const std::string x = std::to_string(p.x), y = std::to_string(p.y);
    t += b + ".Action=" + p.action + "\r\n";
    t += b + ".Position=" + x + "," + y + ",10\r\n";
    // The hit box is given as its corners. For data1 at (0,30) this writes HitSize=0,30,100,50,
    // which is why Click aims at (5,35).
    t += b + ".HitSize=" + x + "," + y + "," + std::to_string(p.x + 100) + "," +
         std::to_string(p.y + 20) + "\r\n";
    t += b + ".TextSize=0,0,100,20\r\n";
  }
  // Images are numbered separately from the buttons, starting again at img[0].
  for (size_t i = 0; i < std::size(kImages); ++i) {
    const TPlace& p = kImages[i];
    const std::string m = "img[" + std::to_string(i) + "]";
    t += m + ".Action=" + p.action + "\r\n" + m + ".Filename=thumb.bmp\r\n" + m +
         ".Position=" + std::to_string(p.x) + "," + std::to_string(p.y) + ",20\r\n";
  }
  return t;
}

// Copies byte for byte, so binary BMP data can be stored in the string map that Mount takes.
std::string Text(const Bytes& b) { return std::string(b.begin(), b.end()); }

// Loads message lines from memory into the global MessageTable. The fixture's TearDown clears it
// again, so entries from one test do not leak into the next.
void Messages(const std::string& lines) {
  TMemoryStream stream(lines.data(), lines.size());
  LoadMessageTable(&stream);
}

// Answers the modal forms that come up, in order, each by a function of its own; records the
// label text of every message form.
class TModalAnswers {
 public:
  // The 1 ms timer keeps polling while a modal form runs its own event loop, so the form can be
  // answered from inside the call that opened it. Each form's Label1 text is recorded before its
  // answer runs. Ticks with no modal widget up do nothing.
  TModalAnswers() {
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      QWidget* w = QApplication::activeModalWidget();
      if (!w) return;
      if (auto* label = w->findChild<QLabel*>("Label1")) Shown.push_back(label->text().toStdString());
      // Answers are used strictly in queue order, one per tick that sees a modal widget. Once the
      // queue is spent, any further QDialog is rejected. A modal widget that is not a QDialog is
      // left open.
      if (next_ < answers_.size()) {
        answers_[next_++](*w);
      } else if (auto* d = qobject_cast<QDialog*>(w)) {
        d->reject();
      }
    });
    timer_.start(1);
  }
  // Must be queued before the action that opens the form, because the timer may fire as soon as
  // that form's loop runs.
  void Then(std::function<void(QWidget&)> answer) { answers_.push_back(std::move(answer)); }
  // Finds the push button by object name and clicks it. If no button has that name, nothing is
  // clicked. The answer still counts as used, so the next tick moves on to the next answer or a
  // reject.
  static std::function<void(QWidget&)> Click(const char* button) {
    return [button](QWidget& w) {
      if (auto* b = w.findChild<QPushButton*>(button)) b->click();
    };
  }
  std::vector<std::string> Shown;

 private:
  // Owned by value. Destroying a TModalAnswers stops the polling, which is why the quick-load
  // checks scope each instance in its own block.
  QTimer timer_;
  std::vector<std::function<void(QWidget&)>> answers_;
  // Index of the next unused answer; it only ever grows.
  size_t next_ = 0;
};

// Runs the real controller over a fake pack built from kStartUp, kSysStartUp, the generated
// layouts and solid-colour pictures.
class FileSelect : public TControllerTest {
 protected:
  // The thumbnail size matches the 32x24 pictures written in Start. QuickSaveCount 3 gives the
  // quick ring three slots, which the quick-load list checks as three rows.
  void SetUp() override {
    TControllerTest::SetUp();
    CurrentSystemData.ThumWidth = 32;
    CurrentSystemData.ThumHeight = 24;
    CurrentSystemData.QuickSaveCount = 3;
  }
  void TearDown() override {
    MessageTable.Clear();
    TControllerTest::TearDown();
  }

  // Can be called several times in one test. Each call rebuilds the file set and the controller,
  // so loops in the tests start every case fresh.
  void Start(bool withLayout, int mode = 0, bool quickLayout = true) {
    const Bytes thumb = SolidBmp(32, 24, 0xFF808080);
    const Bytes noData = SolidBmp(32, 24, 0xFF000080);
    const Bytes marker = SolidBmp(8, 8, 0xFFFF0000);
    std::map<std::string, std::string> files = {
        {"StartUp.s", kStartUp},
        {"SysStartUp.s", kSysStartUp},
        {"System\\FileSelect\\thumb.bmp", Text(thumb)},
        {"System\\FileSelect\\nodata.bmp", Text(noData)},
        {"System\\FileSelect\\new.bmp", Text(marker)},
    };
    // Without layouts, the S and L keys fall through to the system script's @@SAVE and @@LOAD
    // labels.
    if (withLayout) {
      files["System\\FileSelect\\SaveLayout.dat"] = Layout(mode);
      files["System\\FileSelect\\LoadLayout.dat"] = Layout(mode);
    }
    // Without this layout, quick save and quick load run the system script's labels instead of the
    // built-in form.
    if (quickLayout)
      files["System\\QuickSaveLoad\\Layout.dat"] =
          "FormCaption=Quick\r\nOkButton=Load\r\nCancelButton=Back\r\n"
          "FileExistsText=%%%no %%%hh:%%%nn\r\nFileEmptyText=%%%no ---\r\n";
    // Drops any controller from an earlier Start before the files are mounted again. StartUnlocked
    // then makes a new one over the new files.
    system_.reset();
    ASSERT_NO_FATAL_FAILURE(Mount(files));
    // Parks the cursor off every button (see kButtons) so no hover or click lands by accident.
    window_.x = 300;
    window_.y = 230;
    ASSERT_NO_FATAL_FAILURE(StartUnlocked());
  }
  // Opens the save (load) screen with its key; it opens on the mode's first tick.
  void OpenScreen(bool forLoading) {
    // Press uses two ticks. The mode switches during them, but the screen itself only loads on the
    // next tick.
    Press(forLoading ? kKeyLoad : kKeySave);
    ASSERT_EQ(system_->SystemMode, forLoading ? TZelSystem::smLoad : TZelSystem::smSave);
    Ticks(1);
    ASSERT_TRUE(system_->FileSelect->Loaded);
    ASSERT_EQ(system_->FileSelect->ForLoading, forLoading);
  }
  // An unknown action records a failure and falls back to index 0 (data0), so the test can carry
  // on and report more.
  static size_t IndexOf(const char* action) {
    for (size_t i = 0; i < std::size(kButtons); ++i)
      if (std::string(kButtons[i].action) == action) return i;
    ADD_FAILURE() << action;
    return 0;
  }
  // Moves the cursor 5 pixels into the button's hit box, then ticks once so the hover is seen
  // before the left button (1) goes down. Afterwards the cursor is parked again so later presses
  // hit nothing.
  void Click(const char* action) {
    const TPlace& p = kButtons[IndexOf(action)];
    window_.x = p.x + 5;
    window_.y = p.y + 5;
    Ticks(1);
    Press(1);
    window_.x = 300;
    window_.y = 230;
  }
  // Works because kButtons' order is the btn[i] order written by Layout.
  TButtonLib& Button(const char* action) { return system_->FileSelect->Button(IndexOf(action)); }
  // Reads the script global Flag declared by kStartUp. kStartUp sets it to 5 at @@top.
  int32_t Flag() { return QuietValue(*system_->GameThread, "Flag").Number; }
  // Runs a \cal command on the game thread, so the value is part of the state that SaveGameState
  // writes.
  void SetFlag(int32_t v) {
    system_->GameThread->ExecuteCommands("\\cal,Flag=" + std::to_string(v));
  }
  fs::path SavePath(const std::string& name) { return ResolveDiskName("SaveData\\" + name); }
  bool Saved(const std::string& name) { return fs::exists(SavePath(name)); }
  // The game's state saved as it stands, with the flag at the value.
  void SaveAs(const std::string& name, int32_t flag) {
    SetFlag(flag);
    ASSERT_TRUE(system_->GameThread->SaveGameState(name, true));
  }
  // A missing or unreadable file reads as "". The tests treat that as an empty slot.
  std::string Read(const std::string& name) {
    Bytes b;
    return ReadWholeFile(SavePath(name), b) ? Text(b) : std::string();
  }

};

// Covers the fall-through to system labels, then the layout screen's first state. The tests expect
// LabelName in lower case even though kSysStartUp declares the labels in upper case.
TEST_F(FileSelect, WithoutLayoutsTheSystemLabelsRunAndWithThemTheScreensOpenOnTheFirstTick) {
  const struct {
    int key;
    const char* label;
  } kLabels[] = {{kKeySave, "@@save"}, {kKeyLoad, "@@load"}};
  // Each case restarts so that the previous system label is not still running.
  for (const auto& c : kLabels) {
    SCOPED_TRACE(c.label);
    Start(false);
    Press(c.key);
    Ticks(1);
    EXPECT_EQ(system_->SystemMode, TZelSystem::smSystem);
    EXPECT_EQ(system_->SystemThread->Reader->LabelName(), c.label);
    EXPECT_FALSE(system_->FileSelect->Loaded);
  }
  // No quick-save layout: the quick actions are the system script's.
  Start(true, 0, false);
  Press(kKeyQuickSave);
  EXPECT_EQ(system_->SystemMode, TZelSystem::smSystem);
  EXPECT_EQ(system_->SystemThread->Reader->LabelName(), "@@quicksave");
  Start(true, 0, false);
  Press(kKeyQuickLoad);
  EXPECT_EQ(system_->SystemMode, TZelSystem::smSystem);
  EXPECT_EQ(system_->SystemThread->Reader->LabelName(), "@@quickload");

  Start(true);
  Press(kKeySave);
  EXPECT_EQ(system_->SystemMode, TZelSystem::smSave);
  // SystemMode switches during Press, but the layout is loaded only on the following tick.
  EXPECT_FALSE(system_->FileSelect->Loaded) << "opened on the mode's first tick";
  Ticks(1);
  EXPECT_TRUE(system_->FileSelect->Loaded);
  EXPECT_EQ(system_->FileSelect->ButtonCount(), std::size(kButtons));
  ASSERT_NE(system_->FileSelect->Background, nullptr);
  EXPECT_EQ(system_->FileSelect->Background->GetWidth(), 320);
  // Slot 3 is named from the slot number, so SlotFile(n) is SaveData\SaveDataN.svd.
  EXPECT_EQ(system_->FileSelect->SlotFile(3), "SaveData\\SaveData3.svd");
  EXPECT_TRUE(Button("open").Locked) << "nothing selected";
  // The page that is already shown has its page button locked, and the other page's button is
  // free.
  EXPECT_TRUE(Button("page0").Locked) << "the current page";
  EXPECT_FALSE(Button("page1").Locked);
  Click("data20");
  EXPECT_EQ(system_->FileSelect->SelectedFile, "") << "no slot word past data15";
  // Escape cancels: back to the game.
  Press(27);
  Ticks(1);
  EXPECT_EQ(system_->SystemMode, TZelSystem::smGame);
  EXPECT_EQ(ErrorFlag, 0) << ErrorLines()[0];
}

// In mode 0 a second click on the slot that is already selected saves into it. The load screen
// then brings that state back.
TEST_F(FileSelect, ASlotSavedFromTheSaveScreenLoadsBackFromTheLoadScreen) {
  Start(true);
  SetFlag(42);
  ASSERT_NO_FATAL_FAILURE(OpenScreen(false));
  // The first click only selects the slot and checks its button.
  Click("data1");
  EXPECT_EQ(system_->FileSelect->SelectedFile, "SaveData\\SaveData1.svd");
  EXPECT_TRUE(Button("data1").Checked);
  EXPECT_FALSE(Button("open").Locked) << "saving needs only a selection";
  // The second click on the same empty slot saves with no question. The extra tick lets the mode
  // return to the game.
  Click("data1");
  Ticks(1);
  EXPECT_EQ(system_->SystemMode, TZelSystem::smGame);
  EXPECT_TRUE(Saved("SaveData1.svd"));
  // The game thread is given the save motion to play on its next frame.
  EXPECT_EQ(system_->GameThread->PendingCursorMotion, "*OnSave");

  // Changes the live flag so that Flag()==42 after loading can only come from the file.
  SetFlag(7);
  ASSERT_NO_FATAL_FAILURE(OpenScreen(true));
  // The slot's caption comes from its header; the marker sits on the newest save.
  const std::string caption = Button("data1").PendingText + Button("data1").PageLogText;
  // %%%no is one-based, so slot 1's caption begins "2|" followed by the four-digit year of the
  // save just made.
  EXPECT_NE(caption.find("2|" + std::to_string(DecodeSaveTime(SaveTimeNow()).Year)),
            std::string::npos)
      << caption;
  EXPECT_EQ(system_->FileSelect->GetNewestSave(), "SaveData\\SaveData1.svd");
  EXPECT_TRUE(system_->FileSelect->Marker()->IsEnabled());
  // 30 is data1's row y, so the marker sits on the newest save's row.
  EXPECT_EQ(system_->FileSelect->Marker()->GetY(0), 30);
  Click("data2");
  // Selecting an empty slot on the load screen leaves open locked.
  EXPECT_TRUE(Button("open").Locked) << "loading needs a save in the slot";
  // Button 2 is the right mouse button. It clears the selection without closing the screen.
  Press(2);  // the right button drops the selection only
  EXPECT_EQ(system_->FileSelect->SelectedFile, "");
  EXPECT_EQ(system_->SystemMode, TZelSystem::smLoad);
  Click("data1");
  Click("open");
  Ticks(1);
  EXPECT_EQ(system_->SystemMode, TZelSystem::smGame);
  EXPECT_EQ(Flag(), 42) << "the saved state is back";
  EXPECT_EQ(system_->GameThread->PendingCursorMotion, "*OnLoad");
  EXPECT_EQ(ErrorFlag, 0) << ErrorLines()[0];
}

// Each case starts from slots 1 and 3 holding flags 1 and 3, then clicks in order. Mode 0 swaps
// two slots on a click of a second slot. Mode 1 only moves the selection. For example, "swap two
// saves" leaves slot 1 holding "3" and slot 3 holding "1".
TEST_F(FileSelect, SelectionsFollowTheLayoutMode) {
  // Slots 1 and 3 hold saves "A" and "B" of flags 1 and 3.
  const struct {
    const char* what;
    int mode;
    bool forLoading;
    std::vector<const char*> clicks;
    std::string selected;  // afterwards
    // Compared as a raw number with SystemMode.
    int result;            // the controller's mode afterwards (9/10 still open, 5 game)
    // "1" or "3" is matched by the file's bytes against the two saves made at the start of the
    // case.
    std::string slot1, slot2, slot3;  // the flag each slot's save holds ("" empty)
  } kCases[] = {
      {"select, then swap with an empty slot", 0, false, {"data1", "data2"}, "", 9, "", "1", "3"},
      {"select, then swap two saves", 0, false, {"data1", "data3"}, "", 9, "3", "", "1"},
      {"mode 1 moves the selection", 1, false, {"data1", "data3"}, "SaveData\\SaveData3.svd", 9,
       "1", "", "3"},
      {"page change keeps the selection", 0, false, {"data1", "page1"}, "SaveData\\SaveData1.svd",
       9, "1", "", "3"},
      {"page change drops it in mode 1", 1, false, {"data1", "page1"}, "", 9, "1", "", "3"},
      {"selectcancel", 0, true, {"data3", "selectcancel"}, "", 10, "1", "", "3"},
      {"open with nothing selected is locked", 0, true, {"open"}, "", 10, "1", "", "3"},
      {"a missing slot does not load", 0, true, {"data2", "data2"}, "", 10, "1", "", "3"},
      {"delete", 0, true, {"data3", "delete"}, "", 10, "1", "", ""},
      {"cancel", 0, true, {"data3", "cancel"}, "", 5, "1", "", "3"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    Start(true, c.mode);
    // Removes saves left by earlier cases. Start does not clear the save folder.
    for (const auto& e : fs::directory_iterator(SavePath("")))
      if (e.path().extension() == ".svd") fs::remove(e.path());
    SaveAs("SaveData1.svd", 1);
    // The last SaveAs leaves the live flag at 3. The check at the end of the case therefore proves
    // that no click loaded a save.
    SaveAs("SaveData3.svd", 3);
    const std::string a = Read("SaveData1.svd"), b = Read("SaveData3.svd");
    ASSERT_NO_FATAL_FAILURE(OpenScreen(c.forLoading));
    for (const char* click : c.clicks) Click(click);
    Ticks(1);
    EXPECT_EQ(system_->SystemMode, c.result);
    // Once the game has resumed, the screen's selection is no longer checked.
    if (c.result != 5) {
      EXPECT_EQ(system_->FileSelect->SelectedFile, c.selected);
    }
    // Which save each slot holds now.
    auto holds = [&](int n) {
      const std::string bytes = Read("SaveData" + std::to_string(n) + ".svd");
      // Any content other than the two saves reads as "?", so a merged or damaged file fails the
      // comparison.
      return bytes.empty() ? "" : bytes == a ? "1" : bytes == b ? "3" : "?";
    };
    EXPECT_EQ(holds(1), c.slot1);
    EXPECT_EQ(holds(2), c.slot2);
    EXPECT_EQ(holds(3), c.slot3);
    EXPECT_EQ(Flag(), 3) << "nothing loaded";
  }
}

// The three answers follow the click order. A second click on data0 asks to overwrite and gets no.
// Delete asks and gets no. Open asks to overwrite and gets yes. Shown records the questions in
// that same order.
TEST_F(FileSelect, TheOverwriteAndDeleteQuestionsAreAsked) {
  Start(true);
  Messages("OVERSAVE_Text=over?\r\nOVERSAVE_Yes=y\r\nOVERSAVE_No=n\r\nDELETE_Text=del?\r\n"
           "DELETE_Yes=y\r\nDELETE_No=n\r\n");
  SaveAs("SaveData0.svd", 1);
  const std::string before = Read("SaveData0.svd");
  TModalAnswers answers;
  answers.Then(TModalAnswers::Click("Button2"));  // no, keep the old save
  answers.Then(TModalAnswers::Click("Button2"));  // no, do not delete
  answers.Then(TModalAnswers::Click("Button1"));  // yes, overwrite
  ASSERT_NO_FATAL_FAILURE(OpenScreen(false));
  Click("data0");
  Click("data0");
  // Answering no also drops the selection, so the next click only selects again.
  EXPECT_EQ(system_->FileSelect->SelectedFile, "") << "no: the selection is dropped";
  EXPECT_TRUE(Read("SaveData0.svd") == before);
  Click("data0");
  Click("delete");
  EXPECT_TRUE(Saved("SaveData0.svd"));
  Click("data0");
  Click("open");
  Ticks(1);
  EXPECT_EQ(system_->SystemMode, TZelSystem::smGame);
  EXPECT_FALSE(Read("SaveData0.svd") == before);
  // The question texts come from the message lines loaded above, not from the layout.
  EXPECT_EQ(answers.Shown, (std::vector<std::string>{"over?", "del?", "over?"}));
}

// Exchange is refused, so the screen falls back to renames. The second of three renames fails, and
// both saves must come back unchanged.
TEST_F(FileSelect, ASwapThatFailsKeepsBothSavesAndSaysSo) {
  Start(true);
  Messages("SwapSaveFileError=swap failed\r\n");
  SaveAs("SaveData0.svd", 1);
  SaveAs("SaveData1.svd", 2);
  const std::string a = Read("SaveData0.svd"), b = Read("SaveData1.svd");
  ASSERT_NO_FATAL_FAILURE(OpenScreen(false));
  // The file system refuses the exchange, and the second of the three renames fails.
  int renames = 0;
  // Kept so that every rename except the second goes to the real file system.
  TRenameOps real = SystemRenameOps();
  system_->FileSelect->RenameOps.Exchange = [](const fs::path&, const fs::path&) { return EINVAL; };
  // The counter is captured by reference and counts every rename the screen makes, including any
  // that restore files.
  system_->FileSelect->RenameOps.Rename = [&](const fs::path& x, const fs::path& y) {
    return ++renames == 2 ? EIO : real.Rename(x, y);
  };
  TModalAnswers answers;
  Click("data0");
  Click("data1");
  // Only the error message form comes up. No answers are queued, so it is rejected.
  EXPECT_EQ(answers.Shown, std::vector<std::string>{"swap failed"});
  EXPECT_TRUE(Read("SaveData0.svd") == a);
  EXPECT_TRUE(Read("SaveData1.svd") == b);
  EXPECT_EQ(system_->FileSelect->SelectedFile, "") << "the selection is dropped";
  EXPECT_EQ(system_->SystemMode, TZelSystem::smSave) << "the screen stays open";
}

// A tie in save times goes to the higher slot number. The marker shows only when that slot is on
// the page being shown.
TEST_F(FileSelect, TheNewestSaveMarkerTakesTheHigherSlotOnATieAndFollowsChanges) {
  Start(true);
  SaveAs("SaveData0.svd", 1);
  // Byte-equal copies: equal save times.
  fs::copy_file(SavePath("SaveData0.svd"), SavePath("SaveData2.svd"));
  fs::copy_file(SavePath("SaveData0.svd"), SavePath("SaveData9.svd"));
  ASSERT_NO_FATAL_FAILURE(OpenScreen(true));
  EXPECT_EQ(system_->FileSelect->GetNewestSave(), "SaveData\\SaveData9.svd");
  // With four slots per page, slot 9 is on a later page, so the first page shows no marker.
  EXPECT_FALSE(system_->FileSelect->Marker()->IsEnabled()) << "slot 9 is on page 2";
  // Without slot 9 (a new screen looks again), the tie of 0 and 2 goes to 2; deleting it
  // looks again.
  fs::remove(SavePath("SaveData9.svd"));
  // A new controller and screen search the folder again, now without slot 9.
  Start(true);
  ASSERT_NO_FATAL_FAILURE(OpenScreen(true));
  EXPECT_EQ(system_->FileSelect->GetNewestSave(), "SaveData\\SaveData2.svd");
  EXPECT_TRUE(system_->FileSelect->Marker()->IsEnabled());
  EXPECT_EQ(system_->FileSelect->Marker()->GetY(0), 60);
  Click("data2");
  // Deleting the newest save makes the screen search again at once. Slot 0 is then the only save
  // left, so the marker moves to y 0.
  Click("delete");
  EXPECT_FALSE(Saved("SaveData2.svd"));
  EXPECT_EQ(system_->FileSelect->GetNewestSave(), "SaveData\\SaveData0.svd");
  EXPECT_TRUE(system_->FileSelect->Marker()->IsEnabled());
  EXPECT_EQ(system_->FileSelect->Marker()->GetY(0), 0);
  Press(27);
  Ticks(1);
  ASSERT_EQ(system_->SystemMode, TZelSystem::smGame);
  // A save over slot 1 that fails (a folder stands in its place): no motion, the game goes on,
  // and the marker is looked for again instead of naming the slot that was never written.
  fs::create_directory(SavePath("SaveData1.svd"));
  ASSERT_NO_FATAL_FAILURE(OpenScreen(false));
  Click("data1");
  Click("data1");
  Ticks(1);
  EXPECT_EQ(system_->SystemMode, TZelSystem::smGame) << "a failed save never halts the game";
  EXPECT_EQ(system_->GameThread->PendingCursorMotion, "") << "no motion for a failed save";
  EXPECT_EQ(system_->FileSelect->GetNewestSave(), "SaveData\\SaveData0.svd");
}

// The quick buttons always quick save or quick load, whichever screen holds them. Each sends the
// game thread its own motion.
TEST_F(FileSelect, TheQuickButtonsActByTheirMotionNotByTheScreen) {
  Start(true);
  // Slot 0 of the quick ring is taken, so the next quick save goes to QuickSaveData1, the first
  // free slot.
  SaveAs("QuickSaveData0.svd", 11);
  SetFlag(3);
  // The load screen's quick save saves the game, into the next quick slot; nothing loads.
  ASSERT_NO_FATAL_FAILURE(OpenScreen(true));
  Click("quicksave");
  Ticks(1);
  EXPECT_EQ(system_->SystemMode, TZelSystem::smGame);
  EXPECT_TRUE(Saved("QuickSaveData1.svd"));
  EXPECT_EQ(Flag(), 3);
  EXPECT_EQ(system_->GameThread->PendingCursorMotion, "*OnQuickSave");
  // Lets the quick-save motion play and clear before the next screen opens.
  Ticks(2);

  // The save screen's quick load loads the quick save the player picks, and writes nothing.
  TModalAnswers answers;
  std::vector<std::string> rows;
  // The list is ordered by save time, not slot number, so the row for QuickSaveData0 is found
  // through Entries, which lines up row for row with the list.
  answers.Then([&rows](QWidget& w) {
    auto* form = dynamic_cast<TQuickLoadForm*>(&w);
    ASSERT_NE(form, nullptr);
    for (int i = 0; i < form->FileListBox->count(); ++i)
      rows.push_back(form->FileListBox->item(i)->text().toStdString());
    // The first quick save, wherever its row is.
    for (size_t i = 0; i < form->Entries.size(); ++i)
      if (form->Entries[i].File == "QuickSaveData0.svd")
        form->FileListBox->setCurrentRow(static_cast<int>(i));
    form->OkButton->click();
  });
  const std::string quick = Read("QuickSaveData0.svd");
  ASSERT_NO_FATAL_FAILURE(OpenScreen(false));
  Click("quickload");
  Ticks(1);
  EXPECT_EQ(system_->SystemMode, TZelSystem::smGame);
  // Three rows because QuickSaveCount is 3. Slot 3 holds nothing, so its row uses FileEmptyText:
  // "3 ---".
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[2], "3 ---");
  EXPECT_TRUE(Read("QuickSaveData0.svd") == quick) << "the chosen quick save is not written over";
  EXPECT_EQ(Flag(), 11);
  EXPECT_EQ(system_->GameThread->PendingCursorMotion, "*OnQuickLoad");
}

// Quick save, quick load and select load are triggered by keys bound by the script while in the
// game, without any screen.
TEST_F(FileSelect, QuickSaveQuickLoadAndSelectLoadFromTheirRequests) {
  Start(true);
  SetFlag(21);
  // The ring is empty, so the first quick save takes slot 0.
  Press(kKeyQuickSave);
  EXPECT_EQ(system_->SystemMode, TZelSystem::smGame);
  EXPECT_TRUE(Saved("QuickSaveData0.svd"));
  EXPECT_EQ(system_->GameThread->PendingCursorMotion, "*OnQuickSave");
  // The motion is cleared once the game thread has played it.
  Ticks(3);
  EXPECT_EQ(system_->GameThread->PendingCursorMotion, "") << "played on the thread's next frame";

  // The list cancelled: nothing loads.
  SetFlag(22);
  {
    // This answers object lives only for this block, so its timer cannot answer the next form.
    TModalAnswers answers;
    answers.Then(TModalAnswers::Click("CancelButton"));
    Press(kKeyQuickLoad);
  }
  EXPECT_EQ(Flag(), 22);
  EXPECT_EQ(system_->GameThread->PendingCursorMotion, "");
  {
    TModalAnswers answers;
    answers.Then([](QWidget& w) {
      auto& form = dynamic_cast<TQuickLoadForm&>(w);
      EXPECT_FALSE(form.OkButton->isEnabled()) << "nothing chosen yet";
      // The only save is QuickSaveData0, so it is listed first as the newest.
      form.FileListBox->setCurrentRow(0);
      EXPECT_TRUE(form.OkButton->isEnabled());
      form.OkButton->click();
    });
    Press(kKeyQuickLoad);
  }
  // 21 is the flag written by the quick save, replacing the 22 set before.
  EXPECT_EQ(Flag(), 21);
  EXPECT_EQ(system_->GameThread->PendingCursorMotion, "*OnQuickLoad");

  // Select load: nothing without the file; with it, the state it holds. (The input rests a
  // moment after a load.)
  Ticks(20);
  // Select load with no SelectSaveData.svd does nothing: no motion and the flag is untouched.
  Press(kKeySelectLoad);
  EXPECT_EQ(system_->SystemMode, TZelSystem::smGame);
  EXPECT_EQ(system_->GameThread->PendingCursorMotion, "");
  SaveAs("SelectSaveData.svd", 31);
  SetFlag(32);
  Press(kKeySelectLoad);
  EXPECT_EQ(Flag(), 31);
  EXPECT_EQ(system_->GameThread->PendingCursorMotion, "*OnSelectLoad");
  // A request text: its label runs instead.
  Ticks(20);
  // The second selectload binding names @@OWNSELECT. That label runs on the system thread instead
  // of the load.
  Press(kKeyOwnSelect);
  EXPECT_EQ(system_->SystemMode, TZelSystem::smSystem);
  EXPECT_EQ(system_->SystemThread->Reader->LabelName(), "@@ownselect");
  EXPECT_EQ(ErrorFlag, 0) << ErrorLines()[0];
}

// The first binding has an empty label and minimises MainForm. The second names @@OWNSELECT, so
// that label runs and the window stays as it is.
TEST_F(FileSelect, TheMinimiseRequestMinimisesTheMainWindowUnlessItNamesALabel) {
  Start(true);
  QWidget form;
  system_->MainForm = &form;
  // Adds the two bindings after start-up, so the later Press calls reach them.
  system_->GameThread->ExecuteCommands("\\scp,skey\r\n\\a,65613,\"minimize\",\"\",0\r\n"
                                       "\\a,65614,\"minimize\",\"@@OWNSELECT\",0");
  Press('M');
  EXPECT_TRUE(form.isMinimized());
  EXPECT_EQ(system_->SystemMode, TZelSystem::smGame);
  // Restores the window so that the next check proves the second key does not minimise.
  form.showNormal();
  Press('N');
  EXPECT_FALSE(form.isMinimized());
  EXPECT_EQ(system_->SystemMode, TZelSystem::smSystem);
  EXPECT_EQ(system_->SystemThread->Reader->LabelName(), "@@ownselect");
  // Cleared before the local form is destroyed, since the controller lives on until TearDown.
  system_->MainForm = nullptr;
}

// ---- Captions and the quick-save ring, from save files written with chosen times.

// Days since 1899-12-30 of 2008-03-05 14:07:09.
constexpr double kMarch5 = 39512 + (14 * 3600 + 7 * 60 + 9) / 86400.0;

// Calls the slot helpers directly with no controller, using save files whose times are set by
// hand.
class SaveSlots : public TEngineFolderTest {
 protected:
  void SetUp() override {
    TEngineFolderTest::SetUp();
    fs::create_directories(dir_ / "SaveData");
    CurrentSystemData.QuickSaveCount = 3;
  }
  // The title becomes %%%name0, t1–t3 follow it, and "last words" is what %%%text shows. The
  // payload is one byte, enough for a readable save.
  void Write(const std::string& name, double days, const std::string& title = "") {
    TZelSaveData save(CurrentSystemData.CodeKey);
    save.FillSaveHeader(title, "t1", "t2", "t3", "last words");
    save.SetSaveTime(days);
    TMemoryStream payload;
    payload.WriteBytes(reinterpret_cast<const uint8_t*>("x"), 1);
    save.SetPayload(&payload);
    ASSERT_TRUE(save.SaveToFile(dir_ / "SaveData" / name, true, true));
  }
};

// Traces against kMarch5 for slot number 0: %%%no is "1" and %%%yy is "08". Without save info the
// date fields stay as written, so 11 gives "12|%%%4y". Number -1 leaves %%%no unchanged. In
// "100%%%%no" only the last "%%%no" is replaced, giving "100%1". A title containing %%%no is not
// expanded again.
TEST_F(SaveSlots, CaptionsTakeTheirFieldsFromTheHeader) {
  Write("SaveData0.svd", kMarch5, "%%%no stays");
  const std::optional<TSaveSlotInfo> info = ReadSaveSlot("SaveData0.svd");
  ASSERT_TRUE(info);
  const struct {
    const char* text;
    int32_t number;
    bool withInfo;
    const char* want;
  } kCases[] = {
      {"%%%no %%%4y/%%%mm/%%%dd %%%yy", 0, true, "1 2008/03/05 08"},
      {"%%%HH:%%%Nn:%%%ss", 0, true, "14:07:09"},
      {"[%%%name0][%%%name3][%%%text]", 4, true, "[%%%no stays][t3][last words]"},
      {"%%%no|%%%4y", 11, false, "12|%%%4y"},
      {"%%%no", -1, true, "%%%no"},
      {"100%%%%no", 0, false, "100%1"},
  };
  for (const auto& c : kCases)
    EXPECT_EQ(FormatSaveCaption(c.text, c.number, c.withInfo ? &*info : nullptr), c.want)
        << c.text;
  // A missing file and one that does not read as a save both give no slot info.
  EXPECT_FALSE(ReadSaveSlot("SaveData1.svd")) << "missing";
  std::ofstream(dir_ / "SaveData" / "SaveData2.svd") << "not a save";
  EXPECT_FALSE(ReadSaveSlot("SaveData2.svd")) << "unreadable";
}

// The first free slot is chosen if there is one. Otherwise the oldest readable save is chosen,
// with ties going to the lowest number. A damaged file is never picked, and when nothing can be
// picked the result is "".
TEST_F(SaveSlots, TheNextQuickSaveTakesTheFirstFreeElseTheOldestSlot) {
  constexpr double kNine = 39512 + 9 / 24.0, kTen = 39512 + 10 / 24.0, kEleven = 39512 + 11 / 24.0;
  const struct {
    const char* what;
    int32_t count;
    std::vector<std::pair<int, double>> saves;  // number, time (< 0: an unreadable file)
    const char* want;
  } kCases[] = {
      {"files 0 and 2", 3, {{0, kTen}, {2, kNine}}, "QuickSaveData1.svd"},
      {"all three: the oldest", 3, {{0, kTen}, {1, kNine}, {2, kEleven}}, "QuickSaveData1.svd"},
      {"equal times: the lowest", 3, {{0, kTen}, {1, kTen}, {2, kTen}}, "QuickSaveData0.svd"},
      {"unreadable is never chosen", 2, {{0, -1}, {1, kEleven}}, "QuickSaveData1.svd"},
      {"nothing readable", 1, {{0, -1}}, ""},
      {"no ring", 0, {}, ""},
      {"a ring past 1000 is held to it", 5000, {}, "QuickSaveData0.svd"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir_ / "SaveData");
    fs::create_directories(dir_ / "SaveData");
    CurrentSystemData.QuickSaveCount = c.count;
    // A negative time stands for a damaged file, written as plain text.
    for (const auto& [n, t] : c.saves) {
      if (t < 0)
        std::ofstream(dir_ / "SaveData" / QuickSaveName(n)) << "damaged";
      else
        Write(QuickSaveName(n), t);
    }
    EXPECT_EQ(ChooseQuickSaveFile(), c.want);
  }
  // The last case set the count to 5000, and the count reads back as 1000.
  EXPECT_EQ(QuickSaveCount(), 1000);
}

// Order traced: 11:00 (slot 2), 10:00 (slot 0), 9:00 (slot 1), then slot 3, which is empty, and
// slot 4, which is damaged. Both of the last two use the empty caption. %%%no numbers the rows,
// not the slots, and %%%hh pads to two digits.
TEST_F(SaveSlots, TheQuickLoadListShowsTheNewestFirstAndEmptySlotsLast) {
  Write(QuickSaveName(0), 39512 + 10 / 24.0);
  Write(QuickSaveName(1), 39512 + 9 / 24.0);
  Write(QuickSaveName(2), 39512 + 11 / 24.0);
  std::ofstream(dir_ / "SaveData" / QuickSaveName(4)) << "damaged";
  const std::vector<TQuickLoadEntry> rows = QuickLoadEntries("%%%no %%%hh", "%%%no -", 5);
  ASSERT_EQ(rows.size(), 5u);
  const char* const files[] = {"QuickSaveData2.svd", "QuickSaveData0.svd", "QuickSaveData1.svd",
                               "", ""};
  const char* const captions[] = {"1 11", "2 10", "3 09", "4 -", "5 -"};
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].File, files[i]) << i;
    EXPECT_EQ(rows[i].Caption, captions[i]) << i;
  }
}

// The list's sort by swaps is not stable: among equal times a swap can carry a later slot ahead
// of an earlier one. Rings with ties, gaps, damaged saves and times that are not numbers, each
// against the sort done step by step over the slots.
TEST_F(SaveSlots, TheQuickLoadListOrdersEqualTimesAsTheSortBySwapsDoes) {
  constexpr double kNine = 39512 + 9 / 24.0, kTen = 39512 + 10 / 24.0, kEleven = 39512 + 11 / 24.0;
  // Markers only: slots at these times are either left empty or filled with a damaged file, and
  // they sort at time 0 as empty slots.
  constexpr double kNone = -1e300, kDamaged = -2e300;
  const double kNaN = std::numeric_limits<double>::quiet_NaN();
  const double kInf = std::numeric_limits<double>::infinity();
  std::vector<double> forty;
  std::mt19937 random(43);
  const double kPick[] = {kNone, kDamaged, kNine, kTen, kEleven, kTen};
  // A fixed seed gives the same forty slots on every run.
  for (int n = 0; n < 40; ++n) forty.push_back(kPick[random() % 6]);
  const struct {
    const char* what;
    std::vector<double> times;  // a slot each
    std::vector<int> want;      // the slots of the saves listed, newest first ({} = by the sort)
  } kCases[] = {
      {"a later save swapped ahead", {kTen, kTen, kEleven}, {2, 1, 0}},
      {"equal times among gaps and damage",
       {kTen, kNone, kNine, kTen, kDamaged, kTen, kNone, kNine, kEleven, kTen},
       {8, 3, 5, 0, 9, 2, 7}},
      {"all equal", {kTen, kTen, kTen, kTen, kTen}, {}},
      {"times that are not numbers", {kTen, kNaN, kEleven, kNine, kNaN, kTen, kNone}, {}},
      {"times past any calendar", {-kInf, kTen, kInf, 0.0, -5.0, kInf}, {}},
      {"forty slots", forty, {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir_ / "SaveData");
    fs::create_directories(dir_ / "SaveData");
    const int32_t count = static_cast<int32_t>(c.times.size());
    // The sort as the list describes it, over every slot (empty ones at time 0).
    std::vector<std::pair<int, double>> sorted;
    // Empty and damaged slots go in as -1 at time 0. Real saves get their slot number and time,
    // with the title "slot n" so the caption names the slot.
    for (int32_t n = 0; n < count; ++n) {
      const double t = c.times[static_cast<size_t>(n)];
      if (t == kDamaged) std::ofstream(dir_ / "SaveData" / QuickSaveName(n)) << "damaged";
      if (t != kNone && t != kDamaged) Write(QuickSaveName(n), t, "slot " + std::to_string(n));
      sorted.emplace_back(t == kNone || t == kDamaged ? -1 : n,
                          t == kNone || t == kDamaged ? 0.0 : t);
    }
    // A selection sort that swaps. The strict > keeps the first of equal maximums. For {10,10,11},
    // i=0 picks slot 2 and swaps it with slot 0, giving 2,1,0. NaN is never greater, so it never
    // moves ahead. Times below 0 fall behind the empty slots.
    for (size_t i = 0; i < sorted.size(); ++i) {
      size_t best = i;
      for (size_t j = i + 1; j < sorted.size(); ++j)
        if (sorted[j].second > sorted[best].second) best = j;
      std::swap(sorted[i], sorted[best]);
    }
    if (!c.want.empty()) {
      std::vector<int> listed;
      for (const auto& [n, t] : sorted)
        if (n >= 0) listed.push_back(n);
      ASSERT_EQ(listed, c.want) << "the step-by-step sort";
    }
    // Each row is numbered by position. An empty row reads "n -", and a save row reads "n slot k"
    // from its title.
    const std::vector<TQuickLoadEntry> rows = QuickLoadEntries("%%%no %%%name0", "%%%no -", count);
    ASSERT_EQ(rows.size(), sorted.size());
    for (size_t i = 0; i < rows.size(); ++i) {
      const int n = sorted[i].first;
      EXPECT_EQ(rows[i].File, n < 0 ? "" : QuickSaveName(n)) << i;
      const std::string caption = n < 0 ? " -" : " slot " + std::to_string(n);
      EXPECT_EQ(rows[i].Caption, std::to_string(i + 1) + caption) << i;
    }
  }
}

// Whatever stands under a slot's name takes the slot, found as the save screens find names:
// exactly or without regard to case. What does not read as a save (a folder, a pipe, a damaged
// file) is neither chosen nor listed, and is never waited on; a link to nothing leaves the slot
// free. Slot 1 holds a save of 10:00 throughout.
TEST_F(SaveSlots, ASlotIsTakenByWhateverStandsUnderItsName) {
  const fs::path saves = dir_ / "SaveData";
  const struct {
    const char* what;
    std::function<void()> make;  // slot 0
    const char* choice;
    std::vector<std::string> listed;
  } kCases[] = {
      {"nothing", [] {}, "QuickSaveData0.svd", {"QuickSaveData1.svd", ""}},
      {"an older save in other letters", [&] { Write("QUICKSAVEDATA0.SVD", 39512 + 9 / 24.0); },
       "QuickSaveData0.svd", {"QuickSaveData1.svd", "QuickSaveData0.svd"}},
      {"a newer save in other letters", [&] { Write("quicksavedata0.Svd", 39512 + 11 / 24.0); },
       "QuickSaveData1.svd", {"QuickSaveData0.svd", "QuickSaveData1.svd"}},
      {"a damaged save", [&] { std::ofstream(saves / "QuickSaveData0.svd") << "damaged"; },
       "QuickSaveData1.svd", {"QuickSaveData1.svd", ""}},
      {"a folder", [&] { fs::create_directory(saves / "quicksavedata0.svd"); },
       "QuickSaveData1.svd", {"QuickSaveData1.svd", ""}},
      {"a pipe", [&] { ASSERT_EQ(::mkfifo((saves / "QuickSaveData0.svd").c_str(), 0600), 0); },
       "QuickSaveData1.svd", {"QuickSaveData1.svd", ""}},
      {"a link to nothing",
       [&] { fs::create_symlink(saves / "gone", saves / "QuickSaveData0.svd"); },
       "QuickSaveData0.svd", {"QuickSaveData1.svd", ""}},
  };
  // The ring has two slots. Slot 1 is rewritten at 10:00 for every case.
  CurrentSystemData.QuickSaveCount = 2;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    // Each case starts from an empty save folder.
    fs::remove_all(saves);
    fs::create_directories(saves);
    Write(QuickSaveName(1), 39512 + 10 / 24.0);
    c.make();
    // A save found under a differently cased name counts as that slot. Something that is not a
    // save makes the slot neither free nor chosen. A dangling link leaves the slot free.
    EXPECT_EQ(ChooseQuickSaveFile(), c.choice);
    std::vector<std::string> listed;
    for (const TQuickLoadEntry& row : QuickLoadEntries("%%%no", "%%%no", 2))
      listed.push_back(row.File);
    // Rows give the canonical slot name even when the file on disk is named in other letters.
    EXPECT_EQ(listed, c.listed);
  }
  fs::remove_all(saves);
  // With the folder gone, every slot is free, so slot 0 is chosen and both rows are listed empty.
  EXPECT_EQ(ChooseQuickSaveFile(), "QuickSaveData0.svd") << "no save folder";
  EXPECT_EQ(QuickLoadEntries("%%%no", "%%%no", 2).size(), 2u);
}

// QuickSaveCount 3 from SetUp gives three rows. Only slot 1 holds a save, and it heads the list.
TEST_F(SaveSlots, TheQuickLoadFormEnablesLoadingOnlyForARowWithASave) {
  Mount({{"System\\QuickSaveLoad\\Layout.dat",
          "FormCaption=Q\r\nOkButton=Go\r\nCancelButton=\r\nFileExistsText=%%%no saved\r\n"
          "FileEmptyText=%%%no empty\r\n"}});
  Write(QuickSaveName(1), kMarch5);
  TQuickLoadForm form(nullptr);
  EXPECT_EQ(form.windowTitle().toStdString(), "Q");
  EXPECT_EQ(form.CancelButton->text().toStdString(), "") << "an empty caption stands";
  ASSERT_EQ(form.FileListBox->count(), 3);
  EXPECT_EQ(form.FileListBox->item(0)->text().toStdString(), "1 saved");
  // Row 2 is an empty slot, so the load button is disabled.
  form.FileListBox->setCurrentRow(2);
  EXPECT_FALSE(form.OkButton->isEnabled());
  form.FileListBox->setCurrentRow(0);
  EXPECT_TRUE(form.OkButton->isEnabled());
  // A press below the last row deselects.
  form.resize(400, 239);
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(10, 190), QPointF(10, 190), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(form.FileListBox->viewport(), &press);
  EXPECT_FALSE(form.OkButton->isEnabled());
  form.FileListBox->setCurrentRow(0);
  form.OkButton->click();
  EXPECT_EQ(form.ChosenFile, "QuickSaveData1.svd");
}

// The demo's list: eight rows, the newest save's with its date and the page's beginning. Every
// row shows whole or ends visibly cut (the whole caption in its hint), and no scroll bar covers
// one.
TEST_F(SaveSlots, TheQuickLoadListShowsItsRowsClearOfScrollBars) {
  // Six %%%text fields make the first caption too wide for the list, so it has to be cut.
  CurrentSystemData.QuickSaveCount = 8;
  Mount({{"System\\QuickSaveLoad\\Layout.dat",
          "FormCaption=Q\r\nOkButton=Go\r\nCancelButton=No\r\n"
          "FileExistsText=%%%no. %%%4y/%%%mm/%%%dd %%%hh:%%%nn:%%%ss  %%%text %%%text %%%text "
          "%%%text %%%text %%%text\r\n"
          "FileEmptyText=%%%no. --\r\n"}});
  Write(QuickSaveName(0), kMarch5);
  TQuickLoadForm form(nullptr);
  // Shown and laid out so that the scroll bars' visibility and the viewport width are real.
  form.show();
  QApplication::processEvents();
  ASSERT_EQ(form.FileListBox->count(), 8);
  EXPECT_FALSE(form.FileListBox->horizontalScrollBar()->isVisible());
  EXPECT_FALSE(form.FileListBox->verticalScrollBar()->isVisible());
  const QFontMetrics metrics(form.FileListBox->font());
  for (int i = 0; i < form.FileListBox->count(); ++i)
    EXPECT_LE(metrics.horizontalAdvance(form.FileListBox->item(i)->text()),
              form.FileListBox->viewport()->width()) << i;
  const QString first = form.FileListBox->item(0)->text();
  EXPECT_TRUE(first.startsWith("1. 2008/03/05 14:07:09  last words")) << first.toStdString();
  // U+2026 is the ellipsis character. It ends a caption that was cut to fit.
  EXPECT_TRUE(first.endsWith(QChar(0x2026))) << "visibly cut: " << first.toStdString();
  // The tooltip keeps the whole caption.
  EXPECT_TRUE(form.FileListBox->item(0)->toolTip().endsWith("last words"));
  EXPECT_EQ(form.FileListBox->item(1)->text().toStdString(), "2. --");
}

// The demo's own save screen (its shipped layout, pictures and message table from the built
// pack; only the start script is the test's): a second click on the selected slot saves, asking
// first over a save, and a click on another slot only moves the selection, never swapping.
class DemoSaveScreen : public FileSelect {
 protected:
  // Uses the demo's shipped pack, taken from ZEL_GAME_DIR, with a test pack holding the start
  // scripts beside it. The demo's message table is loaded from the packs. The screen is 800x600
  // and the cursor is parked in its corner.
  void StartDemo() {
    const char* game = std::getenv("ZEL_GAME_DIR");
    ASSERT_NE(game, nullptr);
    std::error_code ec;
    fs::copy_file(fs::path(game) / "GameData/data0.pack", dir_ / "GameData/data0.pack",
                  fs::copy_options::overwrite_existing, ec);
    ASSERT_FALSE(ec) << ec.message();
    const std::map<std::string, std::string> script = {{"StartUp.s", kStartUp},
                                                       {"SysStartUp.s", kSysStartUp}};
    ASSERT_TRUE(WriteTestPack(dir_ / "GameData/data1.pack", script));
    ASSERT_TRUE(OpenDataPacks("GameData\\"));
    auto table = OpenGameFile("System\\etc\\Message.txt");
    ASSERT_NE(table, nullptr);
    LoadMessageTable(table.get());
    CurrentSystemData.ScreenWidth = 800;
    CurrentSystemData.ScreenHeight = 600;
    window_.x = 790;
    window_.y = 590;
    ASSERT_NO_FATAL_FAILURE(StartUnlocked());
  }
  // A click on the demo's slot `n` (0-3: four rows 110 pixels apart from y 90).
  void ClickSlot(int n) {
    window_.x = 400;
    window_.y = 140 + 110 * n;
    Ticks(1);
    Press(1);
    window_.x = 790;
    window_.y = 590;
  }
};

// Answers follow the clicks: no for the first overwrite of slot 1, yes for the second.
TEST_F(DemoSaveScreen, ASecondClickSavesAfterAskingAndAnotherSlotOnlyMovesTheSelection) {
  ASSERT_NO_FATAL_FAILURE(StartDemo());
  SaveAs("SaveData0.svd", 1);
  SaveAs("SaveData1.svd", 2);
  const std::string a = Read("SaveData0.svd"), b = Read("SaveData1.svd");
  SetFlag(3);
  TModalAnswers answers;
  answers.Then(TModalAnswers::Click("Button2"));  // no: keep the old save
  answers.Then(TModalAnswers::Click("Button1"));  // yes: overwrite it
  ASSERT_NO_FATAL_FAILURE(OpenScreen(false));
  // Clicks during the screen's opening mute are not acted on.
  Ticks(30);  // past the screen's opening mute time
  ClickSlot(0);
  EXPECT_EQ(system_->FileSelect->SelectedFile, "SaveData\\SaveData0.svd");
  // A click on another slot only moves the selection, and both files stay byte-equal.
  ClickSlot(1);
  EXPECT_EQ(system_->FileSelect->SelectedFile, "SaveData\\SaveData1.svd") << "the selection moves";
  EXPECT_TRUE(Read("SaveData0.svd") == a) << "no swap";
  EXPECT_TRUE(Read("SaveData1.svd") == b) << "no swap";
  // A second click on the selected slot asks to overwrite. Answering no drops the selection and
  // keeps the file.
  ClickSlot(1);
  EXPECT_EQ(system_->FileSelect->SelectedFile, "") << "no: the selection is dropped";
  EXPECT_TRUE(Read("SaveData1.svd") == b);
  EXPECT_EQ(system_->SystemMode, TZelSystem::smSave);
  // Select again, then click again; answering yes saves and returns to the game.
  ClickSlot(1);
  ClickSlot(1);
  Ticks(30);
  EXPECT_EQ(system_->SystemMode, TZelSystem::smGame);
  EXPECT_FALSE(Read("SaveData1.svd") == b) << "saved over after yes";
  EXPECT_TRUE(Read("SaveData0.svd") == a);
  // Both recorded questions are the demo table's overwrite text, once for no and once for yes.
  EXPECT_EQ(answers.Shown, (std::vector<std::string>{"このデータに上書きしますか？", "このデータに上書きしますか？"}));
}

}  // namespace
}  // namespace zel::test
