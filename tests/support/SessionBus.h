#pragma once
// A private session bus for one test: a dbus-daemon the test starts and ends, so the player
// under test never meets the desktop's own bus.

#include <string>
#include <sys/types.h>

namespace c3::test {

class SessionBus {
  public:
    // Starts the daemon and waits for its address; throws when it cannot be started.
    SessionBus();
    // Ends the daemon.
    ~SessionBus();
    SessionBus(const SessionBus&) = delete;
    SessionBus& operator=(const SessionBus&) = delete;

    // The address to put in DBUS_SESSION_BUS_ADDRESS.
    const std::string& address() const { return address_; }
    // The daemon's process, for a test that stops it (SIGSTOP) to play a bus that hangs.
    pid_t pid() const { return pid_; }

  private:
    pid_t pid_ = -1;
    std::string address_;
};

} // namespace c3::test
