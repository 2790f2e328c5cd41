#pragma once

// The game-pad settings: which pad button drives which mouse action, the pad cursor's speed and
// dead zone, kept in "GameData\System\config_pad.txt" beside the engine.

#include <QDialog>

#include <array>
#include <cstdint>
#include <functional>
#include <string>

class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QSlider;

namespace zel {

class TStringList;

inline constexpr char kPadConfigFileName[] = "GameData\\System\\config_pad.txt";

class TPadMenu : public QDialog {
 public:
  explicit TPadMenu(QWidget* owner);

  // Every other list that shows the changed list's button goes back to "なし".
  void KeepButtonsUnique(QComboBox* changed);

  // The questions and messages (replaced in tests).
  std::function<bool(const QString& text)> Confirm;
  std::function<void(const QString& text)> ShowError;

  std::array<QComboBox*, 12> ComboBox{};  // 1..11
  QSlider* TrackBar1 = nullptr;
  QSlider* TrackBar2 = nullptr;
  QLabel* Label11 = nullptr;
  QLabel* Label19 = nullptr;
  QPushButton* Button1 = nullptr;
  QPushButton* Button2 = nullptr;
  QPushButton* Button3 = nullptr;
  QGroupBox* ShortcutGroup = nullptr;

 private:
  // The file's lines; false (after showing the error) when it exists but cannot be read.
  bool ReadFile(TStringList& list);
  void Button1Click();
  void Button3Click();
};

}  // namespace zel
