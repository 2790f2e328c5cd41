// Loaded into a program with LD_PRELOAD by the start-up benchmark: when the program's
// QApplication is made, an event filter goes onto it that writes the moment of the first paint
// of any widget (CLOCK_MONOTONIC nanoseconds, the clock the benchmark started the program by)
// to the descriptor named by ZEL_PROBE_FD, as "paint NS". The program itself is not changed.
#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QWidget>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

class TPaintProbe : public QObject {
 public:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (!painted_ && event->type() == QEvent::Paint && watched->isWidgetType()) {
      painted_ = true;
      timespec now{};
      clock_gettime(CLOCK_MONOTONIC, &now);
      const char* fd = std::getenv("ZEL_PROBE_FD");
      if (fd) {
        char line[64];
        const int n = std::snprintf(line, sizeof line, "paint %lld\n",
                                    static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
        if (n > 0) (void)!::write(std::atoi(fd), line, static_cast<size_t>(n));
      }
    }
    return false;
  }

 private:
  bool painted_ = false;
};

void InstallProbe() {
  if (!std::getenv("ZEL_PROBE_FD")) return;
  QCoreApplication::instance()->installEventFilter(new TPaintProbe);
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(InstallProbe)
