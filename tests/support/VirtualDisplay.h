#pragma once
// A private X display for one test: an Xvfb server the test starts and ends (package xvfb), so a
// real window can be driven with real input events (xdotool) without the desktop's display.

#include "tests/support/Child.h"

#include <string>

namespace c3::test {

class VirtualDisplay {
  public:
    // Starts the server on a free display number and waits until it takes clients; throws when
    // it cannot be started.
    VirtualDisplay();

    // The value to put in DISPLAY, such as ":5".
    const std::string& name() const { return name_; }

  private:
    Child server_;
    std::string name_;
};

} // namespace c3::test
