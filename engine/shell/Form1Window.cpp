#include "engine/shell/Form1Window.h"

#include <QCloseEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include "platform/QtInputWindow.h"

namespace zel {

TForm1Window::TForm1Window()
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                           Qt::WindowCloseButtonHint),
      view_(new TFrameView(this)) {
  setObjectName("Form1");
  setWindowTitle("MainWindow");
  setAttribute(Qt::WA_OpaquePaintEvent);
  setFocusPolicy(Qt::StrongFocus);
  SetClientSize(320, 240);
  if (auto* screen = QGuiApplication::primaryScreen()) {
    QRect desk = screen->availableGeometry();
    move(desk.x() + (desk.width() - width()) / 2, desk.y() + (desk.height() - height()) / 2);
  }
}

TForm1Window::~TForm1Window() { display_.Finalize(); }

void TForm1Window::CloseWindow() { close(); }

void TForm1Window::ShowWindow() {
  show();
  raise();
  activateWindow();
}

void TForm1Window::SetClientSize(int width, int height) {
  if (width <= 0 || height <= 0) return;
  setFixedSize(width, height);
  view_->setGeometry(0, 0, width, height);
}

void TForm1Window::MoveWindow(int left, int top) { move(left, top); }

namespace {

// Ends a wait once the window system has put the window on screen.
class TExposeWatch : public QObject {
 public:
  TExposeWatch(QWindow* window, QEventLoop* loop) : window_(window), loop_(loop) {
    window_->installEventFilter(this);
  }
  ~TExposeWatch() override { window_->removeEventFilter(this); }
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Expose && window_->isExposed()) loop_->quit();
    return false;
  }

 private:
  QWindow* window_;
  QEventLoop* loop_;
};

constexpr int kExposeWaitMs = 500;

}  // namespace

void TForm1Window::RepaintWindow() {
  // A window just shown paints only once the window system has exposed it, and the start-up
  // repaints it before its long steps so that the player sees it at once: wait for that, a
  // bounded while (input stays queued; a minimised or hidden window is not waited for).
  QWindow* handle = windowHandle();
  if (isVisible() && !isMinimized() && handle && !handle->isExposed()) {
    QEventLoop loop;
    TExposeWatch watch(handle, &loop);
    QTimer::singleShot(kExposeWaitMs, &loop, &QEventLoop::quit);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
  }
  repaint();
}

void TForm1Window::DesktopSize(int& width, int& height) const {
  QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
  QRect desk = screen ? screen->geometry() : QRect(0, 0, 640, 480);
  width = desk.width();
  height = desk.height();
}

int TForm1Window::VirtualKeyOf(int qtKey) { return VirtualKeyFromQt(qtKey, false); }

void TForm1Window::closeEvent(QCloseEvent* event) {
  if (!form_ || form_->FormClose())
    event->accept();
  else
    event->ignore();
}

void TForm1Window::keyPressEvent(QKeyEvent* event) {
  // Game input reads the keyboard itself; these never reach the window's own key handling.
  if (TForm1::IsSwallowedKey(VirtualKeyOf(event->key()))) {
    event->accept();
    return;
  }
  QWidget::keyPressEvent(event);
}

void TForm1Window::keyReleaseEvent(QKeyEvent* event) {
  if (TForm1::IsSwallowedKey(VirtualKeyOf(event->key()))) {
    event->accept();
    return;
  }
  QWidget::keyReleaseEvent(event);
}

void TForm1Window::resizeEvent(QResizeEvent*) { view_->setGeometry(rect()); }

}  // namespace zel
