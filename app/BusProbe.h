#pragma once
// Whether the session bus answers at all, asked with a bound on the wait. Qt's first use of the
// session bus (connecting, then its hello) waits up to the bus library's default timeout, about
// 25 s, for a bus that is there but does not answer (a stopped or hung daemon); the player asks
// here first, on a socket of its own, and only then lets Qt connect.

#include <chrono>
#include <string>

namespace c3 {

enum class BusAnswer {
    Answers,
    Silent,  // a socket is there but nothing came back in time
    Unknown, // no address this probe can reach (none set, not a local socket): Qt decides
};

// Connects to the first local (unix) socket of address, a D-Bus address list, and sends the
// start of the authentication; Answers once any reply arrives within wait.
BusAnswer ProbeBus(const std::string& address, std::chrono::milliseconds wait);

// The session bus's address as the bus library finds it: DBUS_SESSION_BUS_ADDRESS, else the
// socket "bus" in XDG_RUNTIME_DIR when there is one; empty otherwise.
std::string SessionBusAddress();

} // namespace c3
