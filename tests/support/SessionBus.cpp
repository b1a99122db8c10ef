/*
 * Runs a private dbus-daemon as a Child and questions it, or any bus given by address, through
 * dbus-send processes whose printed reply is the result.
 */
#include "tests/support/SessionBus.h"

#include <stdexcept>

namespace c3::test {

// daemon_ is declared before address_, so it is already running when its first line is read. A
// daemon that fails to start closes the pipe, which ends the read with an empty line.
SessionBus::SessionBus()
    : daemon_({"dbus-daemon", "--session", "--print-address=1", "--nofork"}, {},
              Child::outputPiped()),
      // The daemon writes its address as one line once it listens.
      address_(daemon_.readLine()) {
    if (address_.empty()) throw std::runtime_error("dbus-daemon gave no address (package dbus)");
}

std::string busCall(const std::string& address, const std::vector<std::string>& call) {
    std::vector<std::string> argv{"dbus-send", "--bus=" + address, "--print-reply"};
    argv.insert(argv.end(), call.begin(), call.end());
    return Child::run(argv, {}, std::chrono::seconds(10)).output;
}

// The quotes make the match exact: org.example.Player is not found in "org.example.Player2". A
// failed call prints no reply, so it gives false.
bool onBus(const std::string& address, const std::string& name) {
    // Each name stands in double quotes.
    return busCall(address, {"--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                             "org.freedesktop.DBus.ListNames"})
               .find('"' + name + '"') != std::string::npos;
}

std::string propertyOf(const std::string& address, const std::string& destination,
                       const std::string& path, const std::string& interface,
                       const std::string& property) {
    return busCall(address, {"--dest=" + destination, path, "org.freedesktop.DBus.Properties.Get",
                             "string:" + interface, "string:" + property});
}

} // namespace c3::test
