#include "tests/support/SessionBus.h"

#include <stdexcept>

namespace c3::test {

SessionBus::SessionBus()
    : daemon_({"dbus-daemon", "--session", "--print-address=1", "--nofork"}, {},
              Child::outputPiped()),
      // The daemon writes its address as one line once it listens.
      address_(daemon_.readLine()) {
    if (address_.empty()) throw std::runtime_error("dbus-daemon gave no address (package dbus)");
}

} // namespace c3::test
