#pragma once

// The font settings of one font slot with a sample picture; changes apply at once, cancel puts
// the slot's four settings back.

#include <QDialog>

#include <cstdint>
#include <functional>
#include <string>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;

namespace zel {

class TZelFontDialog : public QDialog {
 public:
  explicit TZelFontDialog(QWidget* owner);

  // A slot outside 0..7 keeps 0, an empty text the default sample, a side <= 0 keeps 32.
  void Configure(int32_t slot, const std::string& sampleText, int32_t cellWidth,
                 int32_t cellHeight, uint32_t textColour, uint32_t backgroundColour);
  void DrawPreview();
  void EnableControls();
  // 1 after "設定", 2 otherwise.
  int ModalResult() const { return modalResult_; }

  // The colour chooser, in and out in the Windows colour order; false when cancelled.
  std::function<bool(uint32_t& colour)> PickColour;

  QGroupBox* GroupBox1 = nullptr;
  QLabel* FontImageSample = nullptr;
  QGroupBox* GroupBox2 = nullptr;
  QComboBox* FontNameBox = nullptr;
  QComboBox* FontAABox = nullptr;
  QGroupBox* StyleGroup = nullptr;
  QCheckBox* FontCheckBold = nullptr;
  QCheckBox* FontCheckOutline = nullptr;
  QCheckBox* FontCheckShadow = nullptr;
  QComboBox* OutLineBoldList = nullptr;
  QLabel* FontImageStyleColor = nullptr;
  QPushButton* Button1 = nullptr;
  QPushButton* Button4 = nullptr;
  QPushButton* Button5 = nullptr;

  bool Updating = false;
  std::string SampleText;
  int32_t CellWidth = 32;
  int32_t CellHeight = 32;
  uint32_t TextColour = 0x1000000;
  uint32_t BackgroundColour = 0x888888;
  int32_t Slot = 0;

 protected:
  void done(int result) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void FontNameBoxChange();
  void Button1Click();
  void FillFaces();

  int modalResult_ = 2;
  std::string savedName_;
  int32_t savedStyle_ = 0;
  int32_t savedStyleColor_ = 0;
  int32_t savedAA_ = 0;
};

}  // namespace zel
