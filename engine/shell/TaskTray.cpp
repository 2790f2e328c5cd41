/*
 * TTaskTray keeps the notification-area icon and the main window's visibility in step with a tray
 * mode and with the window's minimised state. It reaches the desktop only through a TTaskTrayHost,
 * by default one over QSystemTrayIcon and the owner window, and the host reports icon clicks back
 * through Deliver into WndProc. An optional 500 ms timer runs TimerTick, which notices the tray
 * appearing or vanishing and then calls CheckMinimized to compare the host's minimised flag with
 * the last one seen. The iconShown_ and applicationHidden_ flags let AddIcon, RemoveIcon and
 * ShowApplication skip host calls that would change nothing.
 */
#include "engine/shell/TaskTray.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWidget>

#include "platform/Dialogs.h"

namespace zel {

namespace {

// The default host. With a null window every window call does nothing and ApplicationIconic is
// false; the icon is created on its first show.
class TQtTaskTrayHost : public TTaskTrayHost {
 public:
  explicit TQtTaskTrayHost(QWidget* window) : window_(window) {}

  bool TrayAvailable() const override { return QSystemTrayIcon::isSystemTrayAvailable(); }
  // A window we withdrew counts as minimised until it is shown again, whatever the window
  // manager reports for a withdrawn window.
  bool ApplicationIconic() const override {
    return window_ && (hidden_ || window_->isMinimized());
  }

  void ShowTrayIcon() override {
    // Without a tray the icon waits; the tray's arrival adds it (TaskbarCreated).
    if (!TrayAvailable()) return;
    if (!icon_) {
      // Created once and connected once; the lambda reports a plain click as IconLeftButtonUp and
      // a context request as IconRightButtonUp.
      icon_ = std::make_unique<QSystemTrayIcon>();
      QObject::connect(icon_.get(), &QSystemTrayIcon::activated, icon_.get(),
                       [this](QSystemTrayIcon::ActivationReason reason) {
                         // Deliver is cleared by the tray's destructor, so a late activation
                         // reaches nothing.
                         if (!Deliver) return;
                         if (reason == QSystemTrayIcon::Trigger)
                           Deliver(TTrayMessage::IconLeftButtonUp);
                         else if (reason == QSystemTrayIcon::Context)
                           Deliver(TTrayMessage::IconRightButtonUp);
                       });
    }
    // The application icon first, the window's own icon when the application has none.
    QIcon icon = QApplication::windowIcon();
    if (icon.isNull() && window_) icon = window_->windowIcon();
    icon_->setIcon(icon);
    icon_->setToolTip(ApplicationTitleText().left(63));
    icon_->show();
  }
  void HideTrayIcon() override {
    if (icon_) icon_->hide();
  }
  void HideApplicationWindow() override {
    if (!window_) return;
    hidden_ = true;
    window_->hide();
  }
  void ShowApplicationWindow() override {
    if (!window_) return;
    hidden_ = false;
    window_->show();  // keeps the minimised state
  }
  void RestoreApplication() override {
    if (!window_) return;
    hidden_ = false;
    window_->showNormal();
    window_->raise();
    window_->activateWindow();
  }
  void PopupMenuAtCursor(QMenu* menu) override {
    if (menu) menu->popup(QCursor::pos());
  }

 private:
  QWidget* window_;
  bool hidden_ = false;
  std::unique_ptr<QSystemTrayIcon> icon_;
};

}  // namespace

// Without a tray, 2 becomes 1 and 3 becomes 0; with a tray, and for any other value, the mode
// passes through unchanged.
int32_t EffectiveTrayMode(int32_t mode, bool trayAvailable) {
  if (trayAvailable) return mode;
  if (mode == 2) return 1;
  if (mode == 3) return 0;
  return mode;
}

TTaskTray::TTaskTray(QWidget* owner, bool withTimer, std::unique_ptr<TTaskTrayHost> host)
    : host_(host ? std::move(host) : std::make_unique<TQtTaskTrayHost>(owner)) {
  host_->Deliver = [this](TTrayMessage m) { WndProc(m); };
  // Seeded now so a tray already present does not count as a new arrival on the first tick.
  trayWasAvailable_ = host_->TrayAvailable();
  if (withTimer) {
    timer_ = std::make_unique<QTimer>();
    timer_->setInterval(kWatchIntervalMs);
    QObject::connect(timer_.get(), &QTimer::timeout, timer_.get(), [this] { TimerTick(); });
    timer_->start();
  }
}

TTaskTray::~TTaskTray() {
  // The timer goes first so no tick runs on a half-destroyed tray.
  timer_.reset();
  RemoveIcon();
  host_->Deliver = nullptr;
}

void TTaskTray::AddIcon() {
  if (iconShown_) return;
  host_->ShowTrayIcon();
  // Set even when the host had no tray and showed nothing; TaskbarCreated later finds the flag and
  // shows the icon for real.
  iconShown_ = true;
}

void TTaskTray::RemoveIcon() {
  if (!iconShown_) return;
  host_->HideTrayIcon();
  iconShown_ = false;
}

void TTaskTray::HideApplication() {
  host_->HideApplicationWindow();
  applicationHidden_ = true;
}

void TTaskTray::ShowApplication() {
  if (!applicationHidden_) return;
  applicationHidden_ = false;
  host_->ShowApplicationWindow();
}

QAction* TTaskTray::AddShowItem(QMenu& menu, const QString& caption) {
  QAction* show = menu.addAction(caption);
  show->setObjectName("Show1");
  QObject::connect(show, &QAction::triggered, show,
                   [this] { WndProc(TTrayMessage::IconLeftButtonUp); });
  return show;
}

void TTaskTray::SetMode(int32_t mode) {
  // mode_ keeps the raw value; the effective mode is worked out again on every use, since the tray
  // can come and go.
  if (mode == mode_) return;
  mode_ = mode;
  // Example: SetMode(3) with a tray shows the window and removes the icon, which CheckMinimized
  // adds back only once the window is minimised.
  switch (EffectiveTrayMode(mode, host_->TrayAvailable())) {
    case 1:
    case 2:
      ShowApplication();
      AddIcon();
      break;
    case 0:
    case 3:
      ShowApplication();
      RemoveIcon();
      break;
    default:
      break;
  }
}

void TTaskTray::TimerTick() {
  // Keeps a tick from running inside another one.
  if (inTimer_) return;
  inTimer_ = true;
  // The tray coming back stands for the shell's "TaskbarCreated"; a tray going away must not
  // leave the window hidden behind an icon nobody can click.
  const bool available = host_->TrayAvailable();
  if (available && !trayWasAvailable_) WndProc(TTrayMessage::TaskbarCreated);
  if (!available && applicationHidden_) ShowApplication();
  trayWasAvailable_ = available;
  CheckMinimized();
  inTimer_ = false;
}

void TTaskTray::CheckMinimized() {
  // lastMinimized_ starts true, so a window that is not minimised at the first check is handled as
  // a restore: mode 1 or 2 adds the icon, 0 or 3 removes it.
  const bool minimized = host_->ApplicationIconic();
  if (minimized != lastMinimized_) {
    const int32_t mode = EffectiveTrayMode(mode_, host_->TrayAvailable());
    if (minimized) {
      // The callback hears of the change before the icon or window is touched.
      if (OnMinimizeChange) OnMinimizeChange(1);
      switch (mode) {
        case 0: RemoveIcon(); break;
        case 1: AddIcon(); break;
        case 2:
        case 3:
          AddIcon();
          // From here only a click on the icon, or the tray disappearing, brings the window back.
          HideApplication();
          break;
        default: break;
      }
    } else {
      if (OnMinimizeChange) OnMinimizeChange(0);
      switch (mode) {
        case 0:
        case 3:
          ShowApplication();
          RemoveIcon();
          break;
        case 1:
        case 2:
          ShowApplication();
          AddIcon();
          break;
        default: break;
      }
    }
  }
  lastMinimized_ = minimized;
}

void TTaskTray::WndProc(TTrayMessage message) {
  switch (message) {
    case TTrayMessage::IconLeftButtonUp:
      ShowApplication();
      // ShowApplication acts only when the tray hid the window; the host then un-minimises and
      // raises it, and the next CheckMinimized applies the restore case.
      host_->RestoreApplication();
      break;
    case TTrayMessage::IconRightButtonUp:
      // popupMenu_ may be null; the Qt host then shows nothing.
      host_->PopupMenuAtCursor(popupMenu_);
      break;
    case TTrayMessage::TaskbarCreated:
      // Only an icon that was there is put back.
      if (iconShown_) {
        // Cleared so AddIcon's guard lets the icon be shown again.
        iconShown_ = false;
        AddIcon();
      }
      break;
  }
}

}  // namespace zel
