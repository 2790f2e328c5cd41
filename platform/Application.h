#pragma once

#include <QObject>
#include <QTimer>

#include <functional>

namespace zel {

// The application's idle loop. The idle handler runs whenever the event queue has nothing left
// for it: a zero-interval single-shot timer is re-armed at once while the handler leaves Done
// false, and re-armed by the next incoming event when Done stays true (so a waiting engine uses
// no processor time). Nested event loops of modal dialogs fire it too.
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

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void RunIdle();

  Handler handler_;
  QTimer timer_;
  bool waiting_ = false;  // Done stayed true: the next event re-arms
};

}  // namespace zel
