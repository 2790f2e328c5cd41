#pragma once

#include <QObject>
#include <QTimer>

#include <cstdint>
#include <functional>

namespace zel {

// The application's idle loop. The idle handler runs whenever the event queue has nothing left
// for it: a zero-interval single-shot timer is re-armed at once while the handler leaves Done
// false, and re-armed by the next incoming event when Done stays true (so a waiting engine uses
// no processor time). Nested event loops of modal dialogs fire it too.
//
// Inside the application's own loop (`Exec`), while the handler leaves Done false and no event
// reaches the application, the calls follow each other with only a look at the event queue in
// between, as a message loop that finds nothing to handle would: the pass through the loop's
// timer costs more than a frame of a waiting page. Any event sends the next call back through
// the timer, so the loop sees everything it would have seen (a request to quit among them).
class TApplicationIdle : public QObject {
  Q_OBJECT
 public:
  using Handler = std::function<void(bool& done)>;

  explicit TApplicationIdle(QObject* parent = nullptr);
  ~TApplicationIdle() override;

  void SetHandler(Handler handler);
  // Asks for an idle call once the event queue is empty.
  void Arm();
  bool IsArmed() const { return timer_.isActive(); }
  // Runs the application's event loop (QApplication::exec) until it quits.
  int Exec();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void RunIdle();
  bool CallHandler();  // true when the handler left Done false

  Handler handler_;
  QTimer timer_;
  bool waiting_ = false;          // Done stayed true: the next event re-arms
  bool applicationLoop_ = false;  // inside Exec
  bool inHandler_ = false;
  bool looking_ = false;          // between two direct calls, handling what has arrived
  uint64_t events_ = 0;           // events that reached the application
};

}  // namespace zel
