/*
 * Tests TApplicationIdle, whose Exec runs the Qt event loop and calls the handler repeatedly
 * between events. Each call receives a bool flag: the handler sets it to false to be called again
 * at once, or leaves it true to wait until another event arrives. Posted events are handled
 * between two calls, and the loop ends on a quit or when the last window closes. Every handler
 * also quits at kCap, so a loop that never stops fails its count instead of hanging.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QWidget>

#include <string>
#include <vector>

#include "platform/Application.h"

namespace zel {
namespace {

// Records, in order, the idle calls and the events it receives.
class TRecorder : public QObject {
 public:
  // Handler calls and handled events append here, so their interleaving can be compared as one
  // sequence.
  std::vector<std::string> log;
  // Runs inside event handling, so a test can open a nested loop from an event rather than from
  // the handler.
  std::function<void()> onEvent;

 protected:
  bool event(QEvent* e) override {
    // Only the test's User event is recorded; all other events go to QObject so the object keeps
    // its normal handling.
    if (e->type() != QEvent::User) return QObject::event(e);
    log.push_back("event");
    if (onEvent) onEvent();
    return true;
  }
};

void Post(TRecorder& r) { QCoreApplication::postEvent(&r, new QEvent(QEvent::User)); }

constexpr int kCap = 1000;  // a handler that is never told to stop ends the test here

TEST(ApplicationIdle, CallsFollowEachOtherAndEveryEventIsHandledBetweenTwo) {
  TRecorder rec;
  TApplicationIdle idle;
  int calls = 0;
  idle.SetHandler([&](bool& done) {
    ++calls;
    rec.log.push_back("call " + std::to_string(calls));
    // The want list shows each event posted in call 3 and call 6 handled right after that call and
    // before the next one.
    if (calls == 3 || calls == 6) Post(rec);
    if (calls == 8 || calls == kCap) QCoreApplication::quit();
    done = false;
  });
  idle.Exec();
  EXPECT_EQ(calls, 8);
  const std::vector<std::string> want = {"call 1", "call 2", "call 3", "event", "call 4", "call 5",
                                         "call 6", "event", "call 7", "call 8"};
  EXPECT_EQ(rec.log, want);
}

TEST(ApplicationIdle, AQuitArrivingBetweenTwoCallsEndsTheLoop) {
  TApplicationIdle idle;
  int calls = 0;
  idle.SetHandler([&](bool& done) {
    ++calls;
    // The quit is queued, so it arrives as an event; exactly 5 calls shows no further call runs
    // once that event is processed.
    if (calls == 5) QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
    if (calls == kCap) QCoreApplication::quit();
    done = false;
  });
  idle.Exec();
  EXPECT_EQ(calls, 5);
}

TEST(ApplicationIdle, ClosingTheLastWindowEndsTheLoop) {
  QWidget window;
  window.show();
  TApplicationIdle idle;
  int calls = 0;
  idle.SetHandler([&](bool& done) {
    ++calls;
    if (calls == 3) window.close();
    if (calls == kCap) QCoreApplication::quit();
    done = false;
  });
  idle.Exec();
  EXPECT_FALSE(window.isVisible());
  // One more call may run before the close takes effect, hence at most 4.
  EXPECT_LE(calls, 4);
}

TEST(ApplicationIdle, ADoneHandlerIsCalledAgainOnlyAfterTheNextEvent) {
  TRecorder rec;
  TApplicationIdle idle;
  int calls = 0;
  rec.onEvent = [&] { rec.log.push_back("after " + std::to_string(calls) + " calls"); };
  idle.SetHandler([&](bool& done) {
    ++calls;
    if (calls == 2) {
      Post(rec);
      // The handler returns without setting the flag, which arrives true. The log shows the event
      // handled with 2 calls made, so call 3 waited for it.
      return;  // Done stays true: wait
    }
    if (calls == 3 || calls == kCap) QCoreApplication::quit();
    done = false;
  });
  idle.Exec();
  EXPECT_EQ(calls, 3);
  const std::vector<std::string> want = {"event", "after 2 calls"};
  EXPECT_EQ(rec.log, want);
}

// A dialog opened by an event (not by the handler) runs its own loop, in which the idle calls go
// on; when one of them ends that loop, the dialog returns.
TEST(ApplicationIdle, ALoopOpenedByAnEventEndsWhenACallEndsIt) {
  TRecorder rec;
  QEventLoop dialog;
  bool inDialog = false;
  int dialogCalls = 0;
  bool dialogReturned = false;
  rec.onEvent = [&] {
    inDialog = true;
    dialog.exec();
    inDialog = false;
    dialogReturned = true;
  };
  TApplicationIdle idle;
  int calls = 0;
  idle.SetHandler([&](bool& done) {
    ++calls;
    if (calls == 2) Post(rec);
    // Counts only calls made while the nested loop runs; the third one ends that loop.
    if (inDialog && ++dialogCalls == 3) dialog.quit();
    // Ten calls lets the outer loop run past the point where the dialog returned before quitting.
    if ((dialogReturned && calls >= 10) || calls == kCap) QCoreApplication::quit();
    done = false;
  });
  idle.Exec();
  EXPECT_TRUE(dialogReturned);
  EXPECT_EQ(dialogCalls, 3);
  EXPECT_LT(calls, kCap);
}

}  // namespace
}  // namespace zel
