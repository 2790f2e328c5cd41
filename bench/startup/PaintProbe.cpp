// Loaded into a program with LD_PRELOAD by the start-up benchmark: when the program's
// QApplication is made, an event filter goes onto it that writes to the descriptor named by
// ZEL_PROBE_FD, as "paint NS" and "picture NS" lines (CLOCK_MONOTONIC nanoseconds, the clock
// the benchmark started the program by):
// - paint: the first paint of any widget (for the engine, the black window it shows before it
//   has set anything up);
// - picture: the first paint after which the window shows a picture, that is not one colour
//   all over. The window's content is read back (through the platform's window grab, as a
//   screen shot would) once the paint is flushed, and the moment of that paint is reported.
// With ZEL_PROBE_PLAY set, the probe then plays the program as a player would (see Player()),
// and writes "played" when done. The program itself is not changed.
#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <vector>

namespace {

long long NowNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

void Report(const char* what, long long ns) {
  const char* fd = std::getenv("ZEL_PROBE_FD");
  if (!fd) return;
  char line[64];
  const int n = std::snprintf(line, sizeof line, "%s %lld\n", what, ns);
  if (n > 0) (void)!::write(std::atoi(fd), line, static_cast<size_t>(n));
}

// More than one colour in a grid of samples 4 pixels apart.
bool ShowsPicture(const QImage& shot) {
  if (shot.isNull()) return false;
  const QImage image = shot.convertToFormat(QImage::Format_RGB32);
  const QRgb first = image.pixel(0, 0) & 0xFFFFFF;
  for (int y = 0; y < image.height(); y += 4) {
    const QRgb* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    for (int x = 0; x < image.width(); x += 4)
      if ((row[x] & 0xFFFFFF) != first) return true;
  }
  return false;
}

class TPaintProbe : public QObject {
 public:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::Paint || !watched->isWidgetType() || pictured_) return false;
    const long long now = NowNs();
    if (!painted_) {
      painted_ = true;
      Report("paint", now);
    }
    lastPaint_ = now;
    window_ = static_cast<QWidget*>(watched)->window();
    // The paint and its flush end this pass of the loop: look at the window after them.
    if (!checkPending_) {
      checkPending_ = true;
      QTimer::singleShot(0, this, [this] { Check(); });
    }
    return false;
  }

 private:
  void Check() {
    checkPending_ = false;
    if (pictured_ || !window_ || !window_->windowHandle()) return;
    QScreen* screen = window_->windowHandle()->screen();
    if (!screen) return;
    if (!ShowsPicture(screen->grabWindow(window_->winId()).toImage())) return;
    pictured_ = true;
    Report("picture", lastPaint_);
    if (std::getenv("ZEL_PROBE_PLAY")) Player(window_);
  }

  static void Player(QWidget* window);

  bool painted_ = false;
  bool pictured_ = false;
  bool checkPending_ = false;
  long long lastPaint_ = 0;
  QPointer<QWidget> window_;
};

// The widget under a point of the window, where a player's click would land.
QWidget* Target(QWidget* window, QPoint& at) {
  QWidget* child = window->childAt(at);
  if (!child) return window;
  at = child->mapFrom(window, at);
  return child;
}

void Click(QWidget* window, QPoint at, Qt::MouseButton button) {
  QPoint local = at;
  QWidget* target = Target(window, local);
  QMouseEvent press(QEvent::MouseButtonPress, local, target->mapToGlobal(local), button, button,
                    Qt::NoModifier);
  QCoreApplication::sendEvent(target, &press);
  QPointer<QWidget> guard(target);
  QTimer::singleShot(60, [guard, local, button] {
    if (!guard) return;
    QMouseEvent release(QEvent::MouseButtonRelease, local, guard->mapToGlobal(local), button,
                        Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(guard, &release);
  });
}

void Key(QWidget* window, int key) {
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
  QCoreApplication::sendEvent(window, &press);
  QTimer::singleShot(60, [window = QPointer<QWidget>(window), key] {
    if (!window) return;
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &release);
  });
}

// Closes whatever modal window stands over the game (a settings dialog or a question).
void CloseModal() {
  if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
}

// The demo played: its opening film to the end, the title (its picture and Flash film), the
// story clicked through page by page (the volume scene's "決める", the garden at the choice, the
// save the demo writes before it), the settings dialog opened and closed, a quick save through
// the system menu, round the story again; then "played".
void TPaintProbe::Player(QWidget* window) {
  QPointer<QWidget> w(window);
  auto* timer = new QTimer(qApp);
  auto* step = new int(0);
  const double seconds = std::getenv("ZEL_PROBE_PLAY") ? std::atof(std::getenv("ZEL_PROBE_PLAY")) : 0;
  const int steps = static_cast<int>(seconds / 0.4);
  QObject::connect(timer, &QTimer::timeout, [w, timer, step, steps] {
    if (!w) return timer->stop();
    const int n = (*step)++;
    if (n >= steps) {
      timer->stop();
      Report("played", NowNs());
      return;
    }
    if (QApplication::activeModalWidget()) return CloseModal();
    // The window system gives the focus back after a dialog; the offscreen platform does not.
    if (!w->isActiveWindow()) w->activateWindow();
    if (n < 10) return;  // the opening film plays (4 s)
    if (n % 40 == 20) return Key(w, Qt::Key_C);        // the settings dialog, closed next step
    if (n % 40 == 30) return Click(w, QPoint(400, 300), Qt::RightButton);  // the system menu
    if (n % 40 == 31) return Click(w, QPoint(400, 416), Qt::LeftButton);   // its quick save
    // By turns where the title's "はじめから", "決める" and the garden's choice lie; any other
    // page takes each as its click.
    static const QPoint kAt[] = {{400, 414}, {260, 384}, {280, 218}};
    Click(w, kAt[n % 3], Qt::LeftButton);
  });
  timer->start(400);
}

void InstallProbe() {
  if (!std::getenv("ZEL_PROBE_FD")) return;
  QCoreApplication::instance()->installEventFilter(new TPaintProbe);
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(InstallProbe)
