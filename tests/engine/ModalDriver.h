#pragma once

// Drives modal dialogs from zero-delay timers: a step runs once the wanted modal widget is up.

#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

#include <gtest/gtest.h>

namespace zel::test {

// Runs step(widget) once the active modal widget satisfies wanted; gives up (closing whatever
// is modal, so the test cannot hang) after many empty turns of the event loop. A step that may
// never be needed carries a flag; once the flag is false the step is dropped silently.
inline void WhenModal(std::function<bool(QWidget*)> wanted, std::function<void(QWidget*)> step,
                      std::shared_ptr<const bool> wanting = nullptr, int turnsLeft = 10000) {
  QTimer::singleShot(0, [wanted, step, wanting, turnsLeft] {
    if (wanting && !*wanting) return;
    QWidget* w = QApplication::activeModalWidget();
    if (w && wanted(w)) {
      step(w);
    } else if (turnsLeft > 0) {
      WhenModal(wanted, step, wanting, turnsLeft - 1);
    } else if (wanting) {
      return;
    } else {
      ADD_FAILURE() << "the expected modal dialog never came up";
      if (w) w->close();
    }
  });
}

inline bool IsMessageBox(QWidget* w) { return qobject_cast<QMessageBox*>(w) != nullptr; }
inline bool IsForm(QWidget* w) { return !IsMessageBox(w); }

inline void WhenForm(std::function<void(QWidget*)> step) { WhenModal(IsForm, step); }
inline void WhenMessageBox(std::function<void(QWidget*)> step,
                           std::shared_ptr<const bool> wanting = nullptr) {
  WhenModal(IsMessageBox, step, std::move(wanting));
}

}  // namespace zel::test
