#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

namespace zel {

class TARGB8888;
class TARGB8888CellDraw;
class TDirectXPack;
class TDisplay;

// The game system controller: one tick per frame. The main window creates it, sets it up,
// ticks it from the idle handler and frees it. Operations are virtual so the shell can be
// tested against a fake controller.
class TZelSystem {
 public:
  TZelSystem();
  virtual ~TZelSystem();
  TZelSystem(const TZelSystem&) = delete;
  TZelSystem& operator=(const TZelSystem&) = delete;

  static constexpr int ModeExit = 2;

  virtual bool InitSystem(TDirectXPack* holder);
  virtual void StartGame();
  // One frame; returns the controller's mode after it (ModeExit ends the program).
  virtual int SystemTick();
  virtual void ResetGame();
  virtual void RunSystemLabel(const std::string& label);
  virtual void SetActive(bool active);
  virtual void Repaint();
  // The input state of the game window is forgotten (after a dialog took the input).
  virtual void ResetInput();
  // The movie player's state (2 = playing).
  virtual int MoviePlayerState() const;
  // Deletes "BackUpSaveData.svd" from the save folder.
  virtual void DeleteBackupSave();

 protected:
  TDisplay* display_ = nullptr;
  // The compositor of the game screen, presented every tick; the title picture of the demo
  // stands in for the scene until scene objects fill the display list.
  std::unique_ptr<TARGB8888CellDraw> cellDraw_;
  std::unique_ptr<TARGB8888> background_;
  bool active_ = true;
  std::chrono::steady_clock::time_point lastFrame_{};
};

}  // namespace zel
