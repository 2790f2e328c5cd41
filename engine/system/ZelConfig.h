#pragma once

// The in-game configuration dialog: display, volumes, voices, message speeds, the font of slot 0
// and the system report. Its controls write the player settings at once; cancel restores them.

#include <QDialog>

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "engine/shell/SystemData.h"
#include "engine/system/ConfigSettings.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QScrollBar;
class QSlider;
class QTabWidget;
class QTimer;

namespace zel {

class TZelConfig : public QDialog, public IConfigDialog {
 public:
  TZelConfig(QWidget* owner, TConfigSettings& settings);
  ~TZelConfig() override;

  void SelectPage(int32_t index) override;
  void ShowModal() override;
  void LoadControls();
  void DrawFontPreview();
  void BuildSystemReport();
  // One tick of Timer1 (the auto-play preview, the report).
  void TimerTick();

  // The colour chooser: in and out the Windows colour order (red in the low byte); false when
  // cancelled. Tests replace it.
  std::function<bool(uint32_t& colour)> PickColour;
  // The main window the dialog centres on (none: not moved).
  QWidget* MainForm = nullptr;

  QTabWidget* PageControl1 = nullptr;
  QWidget* TabSheet5 = nullptr;
  QWidget* TabSheet1 = nullptr;
  QWidget* TabSheet6 = nullptr;
  QWidget* MessageTabSheet = nullptr;
  QWidget* TabSheet3 = nullptr;
  QWidget* SystemInfoTabSheet = nullptr;
  QComboBox* ComboBox2 = nullptr;
  QComboBox* ComboBox3 = nullptr;
  QComboBox* ComboBox18 = nullptr;
  QComboBox* ComboBox17 = nullptr;
  QComboBox* ComboBox19 = nullptr;
  std::array<QSlider*, 8> TrackBar{};  // 1..7
  std::array<QLabel*, 8> TrackLabel{};  // Label44..Label50 by track bar
  QLabel* Label22 = nullptr;
  QGroupBox* TotalVoiceGroup = nullptr;
  QScrollBar* ScrollBar1 = nullptr;
  QWidget* CharaVoiceBase = nullptr;
  QComboBox* FontNameBox = nullptr;
  QComboBox* FontAABox = nullptr;
  QCheckBox* FontCheckBold = nullptr;
  QCheckBox* FontCheckShadow = nullptr;
  QCheckBox* FontCheckOutline = nullptr;
  QPushButton* Button1 = nullptr;
  QLabel* FontImageStyleColor = nullptr;
  QLabel* FontImageSample = nullptr;
  QPlainTextEdit* SystemInfoMemo = nullptr;
  QPushButton* Button2 = nullptr;
  QPushButton* Button3 = nullptr;
  QPushButton* Button4 = nullptr;
  QPushButton* Button5 = nullptr;
  QPushButton* SysResetButton = nullptr;
  QPushButton* VolResetButton = nullptr;
  QPushButton* CharaResetButton = nullptr;
  QPushButton* MesResetButton = nullptr;
  QPushButton* FontResetButton = nullptr;
  QTimer* Timer1 = nullptr;

  struct TVoiceCharacter {
    uint32_t Colour = 0;
    std::string Name, HiddenName, Picture, HiddenPicture, Condition;
    QGroupBox* Panel = nullptr;
    QSlider* Volume = nullptr;
    QCheckBox* Mute = nullptr;
    QLabel* Param1 = nullptr;
    QLabel* Image = nullptr;
  };
  std::array<TVoiceCharacter, kActorCount> Characters;

  bool Updating = false;
  bool Confirmed = false;
  int32_t PreviewCounter = 0;
  bool VoicePageVisible = false;
  bool FontPageVisible = false;
  int32_t NextPage = 0;
  TSystemData Backup;

 protected:
  bool event(QEvent* e) override;
  void showEvent(QShowEvent* e) override;
  void done(int result) override;

 private:
  void BuildVoicePanels();
  void PlaceVoicePanels(int position);
  void TrackChanged(int bar);
  void FontChanged();
  void SelectFontName();
  void PickStyleColour();
  void UpdateLabels();
  bool AskReset();

  TConfigSettings& settings_;
};

}  // namespace zel
