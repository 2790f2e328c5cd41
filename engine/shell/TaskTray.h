#pragma once

// The notification-area icon and the minimise watcher of the main window.

#include <cstdint>
#include <functional>
#include <memory>

class QAction;
class QMenu;
class QString;
class QTimer;
class QWidget;

namespace zel {

enum class TTrayMessage { IconLeftButtonUp, IconRightButtonUp, TaskbarCreated };

// What the tray needs from the desktop. The Qt one (QSystemTrayIcon and the owner window) is the
// default; tests pass a fake.
class TTaskTrayHost {
 public:
  virtual ~TTaskTrayHost() = default;
  virtual bool TrayAvailable() const = 0;
  virtual bool ApplicationIconic() const = 0;
  virtual void ShowTrayIcon() = 0;
  virtual void HideTrayIcon() = 0;
  virtual void HideApplicationWindow() = 0;  // takes the taskbar button away
  virtual void ShowApplicationWindow() = 0;  // brings it back, still minimised if it was
  virtual void RestoreApplication() = 0;
  virtual void PopupMenuAtCursor(QMenu* menu) = 0;

  // Set by the tray: where the icon's clicks and the tray's reappearance are reported.
  std::function<void(TTrayMessage)> Deliver;
};

// Modes 2 and 3 hide the window while minimised, which only the icon can undo; without a tray
// they become 1 and 0.
int32_t EffectiveTrayMode(int32_t mode, bool trayAvailable);

class TTaskTray {
 public:
  static constexpr int kWatchIntervalMs = 500;

  // withTimer: watch the minimised state every 500 ms. No host: the Qt one over owner.
  TTaskTray(QWidget* owner, bool withTimer, std::unique_ptr<TTaskTrayHost> host = nullptr);
  ~TTaskTray();
  TTaskTray(const TTaskTray&) = delete;
  TTaskTray& operator=(const TTaskTray&) = delete;

  // 0 no icon; 1 icon; 2 icon, taskbar button hidden while minimised; 3 icon and hidden button
  // only while minimised; other values change nothing.
  void SetMode(int32_t mode);
  void AddIcon();
  void RemoveIcon();
  void HideApplication();
  void ShowApplication();
  void TimerTick();
  void CheckMinimized();
  void WndProc(TTrayMessage message);

  void SetPopupMenu(QMenu* menu) { popupMenu_ = menu; }
  // Adds the menu's "Show1" item, which restores the window as a click on the icon does.
  QAction* AddShowItem(QMenu& menu, const QString& caption);
  // Called with 1 when the application became minimised, 0 when it was restored.
  std::function<void(int32_t)> OnMinimizeChange;

  int32_t Mode() const { return mode_; }
  bool IconShown() const { return iconShown_; }
  bool ApplicationHidden() const { return applicationHidden_; }

 private:
  std::unique_ptr<TTaskTrayHost> host_;
  bool lastMinimized_ = true;
  bool iconShown_ = false;
  bool applicationHidden_ = false;
  bool inTimer_ = false;
  bool trayWasAvailable_ = false;
  QMenu* popupMenu_ = nullptr;
  int32_t mode_ = 0;
  std::unique_ptr<QTimer> timer_;
};

}  // namespace zel
