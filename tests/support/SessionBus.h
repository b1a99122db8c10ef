#pragma once
// A private session bus for one test: a dbus-daemon the test starts and ends, so the player
// under test never meets the desktop's own bus.

#include "tests/support/Child.h"

#include <string>

namespace c3::test {

class SessionBus {
  public:
    // Starts the daemon and waits for its address; throws when it cannot be started.
    SessionBus();

    // The address to put in DBUS_SESSION_BUS_ADDRESS.
    const std::string& address() const { return address_; }
    // The daemon, for a test that stops it (SIGSTOP) to play a bus that hangs.
    Child& daemon() { return daemon_; }

  private:
    Child daemon_;
    std::string address_;
};

} // namespace c3::test
