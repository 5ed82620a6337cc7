#pragma once
// Helpers for the view tests (on top of the GUI harness).
#include <QWidget>
#include <QWindow>

#include "tests/support/gui/guiHarness.h"

namespace viewtest {

// Waits until the widget's window is exposed (GL drawing needs it).
inline bool waitExposed(QWidget* w) {
  return gui::waitUntil(
      [w] { return w->window()->windowHandle() && w->window()->windowHandle()->isExposed(); });
}

}  // namespace viewtest
