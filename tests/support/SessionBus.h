#pragma once
// A private session bus for one test: a dbus-daemon the test starts and ends, so the player
// under test never meets the desktop's own bus.

#include "tests/support/Child.h"

#include <string>
#include <vector>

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

// What dbus-send (package dbus) prints for one call on the bus at address, as any client asks:
// call is what follows --print-reply. Empty when the call fails; given up after ten seconds.
std::string busCall(const std::string& address, const std::vector<std::string>& call);
// Whether name is among the bus's names.
bool onBus(const std::string& address, const std::string& name);
// What the object at destination and path says of one property of interface, as dbus-send
// prints it (such as "double 0.4").
std::string propertyOf(const std::string& address, const std::string& destination,
                       const std::string& path, const std::string& interface,
                       const std::string& property);

} // namespace c3::test
