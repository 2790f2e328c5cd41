#pragma once

// The start-up settings: display, sound buffer, game pad, options and the system report, shown
// before the display starts unless the game skips it. "起動" confirms; any other close ends.

#include <QDialog>

#include <cstdint>
#include <functional>
#include <memory>

class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QTimer;

namespace zel {

class TAnimationBMP;
class TARGB8888CellDraw;

class TStartupMenu : public QDialog {
 public:
  explicit TStartupMenu(QWidget* owner);
  ~TStartupMenu() override;

  bool Confirmed() const { return confirmed_; }
  // One step of Timer1: the animation, the frame-rate interval, the report.
  void TimerTick();
  // The game-pad dialog opened by "ボタン設定" (replaced in tests).
  std::function<void()> OpenPadMenu;
  std::function<int64_t()> Now;

  QLabel* Image1 = nullptr;
  QPushButton* Button1 = nullptr;
  QPushButton* Button2 = nullptr;
  QPushButton* Button3 = nullptr;
  QPushButton* Button4 = nullptr;
  QTabWidget* PageControl1 = nullptr;
  QWidget* TabSheet1 = nullptr;
  QWidget* SoundTab = nullptr;
  QWidget* GamePadTab = nullptr;
  QWidget* OptionTab = nullptr;
  QWidget* SystemInfoTab = nullptr;
  QComboBox* ComboBox1 = nullptr;
  QComboBox* ComboBox2 = nullptr;
  QComboBox* ComboBox3 = nullptr;
  QComboBox* ComboBox4 = nullptr;
  QComboBox* ComboBox5 = nullptr;
  QComboBox* ComboBox6 = nullptr;
  QComboBox* ComboBox7 = nullptr;
  QComboBox* ComboBox8 = nullptr;
  QComboBox* ComboBox9 = nullptr;
  QPushButton* GraphicResetButton = nullptr;
  QPushButton* SoundResetButton = nullptr;
  QPushButton* OptionResetButton = nullptr;
  QPlainTextEdit* SystemInfoMemo = nullptr;
  QTimer* Timer1 = nullptr;
  std::unique_ptr<TAnimationBMP> Animation;

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  void Button1Click();
  bool AskReset();

  bool confirmed_ = false;
  int64_t last_ = 0;
  std::unique_ptr<TARGB8888CellDraw> compositor_;
};

}  // namespace zel
