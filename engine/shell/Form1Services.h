/*
 * Declares the shell-services implementation bound to one main window. It owns each device, window
 * helper, tray object and thread it creates and frees them through the matching Free calls or its
 * own destruction.
 */
#pragma once

#include <memory>
#include <thread>
#include <vector>

#include "engine/shell/Form1.h"

class QMenu;

namespace zel {

class IDisplayDevice;
class TForm1Window;
class TPrintScreenLock;
class TTaskTray;
class TQtInputWindow;
class TSoundDevice;

// The engine's own answers to the shell's calls.
class TEngineServices : public TShellServices {
 public:
  // Stores the window pointer only; nothing is created until the matching service call.
  explicit TEngineServices(TForm1Window* window);
  ~TEngineServices() override;

  void ShowMessage(const std::string& text, const std::string& caption) override;
  int AskCloseAction(const std::string& text, const std::string& exitCaption,
                     const std::string& resetCaption, const std::string& cancelCaption) override;
  std::string Message(const std::string& key) override;

  void InstallDamagedEntryHandler(TForm1* form) override;
  void CreateClipboardLock() override;
  void SeedRandom() override;
  bool EnterEngineFolder() override;
  void LoadDiskMessageTable() override;

  bool CpuHasMMX() override;
  bool OpenDataPacks() override;
  void LoadPackMessageTable() override;
  bool LoadGameSetup() override;
  bool LoadSystemInfoDll() override;
  void LoadUserConfigFile() override;
  TShellSettings ReadSettings() override;
  void ForceWindowMode() override;
  bool RunStartupDialog() override;
  void SaveUserConfigFile() override;
  void SetCrcCheck(bool on) override;
  void RecordDesktopSize(int width, int height) override;
  void Sleep(int milliseconds) override;
  void StartPreparation() override;
  void FinishPreparation() override;
  int LoadVorbisDecoder(std::string& errorText) override;
  bool LoadBRegExpDLL() override;
  void LoadScriptReplaceDLL() override;
  void SetSurfaceMemory(int mode) override;
  bool InitializeDisplay(int width, int height, TFrameView* view) override;
  bool InitializeSound() override;
  std::unique_ptr<TDirectXPack> CreateDisplayHolder() override;
  std::unique_ptr<TZelSystem> CreateController() override;
  void CreateTrayIcon(TForm1* form) override;
  void UpdateTrayMode(int mode) override;

  void FreeTrayIcon() override;
  void FreeLibraries() override;
  void CloseDataPacks() override;
  void FreeClipboardLock() override;

 private:
  // Not owned; the window must outlive this object and everything it hands out.
  TForm1Window* window_;
  // Replaced by each CreateDisplayHolder call; display holders keep its raw pointer.
  std::unique_ptr<IDisplayDevice> displayDevice_;
  // The sound output and the window's input outlive the controller (freed after it).
  std::unique_ptr<TSoundDevice> soundDevice_;
  std::unique_ptr<TQtInputWindow> inputWindow_;
  std::unique_ptr<QMenu> popupMenu1_;  // the tray icon's menu: one item, "Show1"
  // Members are destroyed in reverse order, so the tray goes before its menu, the same order
  // FreeTrayIcon uses.
  std::unique_ptr<TTaskTray> tray_;
  std::unique_ptr<TPrintScreenLock> clipboardLock_;
  // Filled by StartPreparation and joined by FinishPreparation and the destructor, but never
  // emptied, which is what keeps preparation to one run.
  std::vector<std::thread> preparation_;
};

}  // namespace zel
