#include "tests/support/VirtualDisplay.h"

#include <stdexcept>

namespace c3::test {

VirtualDisplay::VirtualDisplay()
    : server_({"Xvfb", "-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten", "tcp"}, {},
              Child::outputPiped()) {
    // The server writes its display number as one line once it takes clients.
    const std::string number = server_.readLine();
    if (number.empty()) throw std::runtime_error("Xvfb gave no display number (package xvfb)");
    name_ = ":" + number;
}

} // namespace c3::test
