#pragma once
// One player per config file: two players writing one config.ini would lose each other's names.
// The file's absolute path claims a bus name of its own on the session bus, before anything else
// starts; a second start with the same file finds it taken, asks the running player to raise its
// window (its MPRIS object lives on the connection that holds the claim) and ends.
// Threads: GUI thread, at start-up, before the event loop runs.

#include <QDBusConnection>
#include <QString>
#include <string>

namespace c3 {

// The bus name that stands for one config file: a hash of its absolute, normalised path.
QString configClaimName(const std::string& configPath);

// The config file's claim on the session bus.
class ConfigClaim {
  public:
    enum class Outcome {
        Claimed,      // this process is the one player for the file
        AlreadyOpen,  // another player has it; it was asked to raise its window
        NoSessionBus, // no bus: the player runs without MPRIS
    };
    // Tries to take configClaimName(configPath) on connection.
    static Outcome claim(QDBusConnection connection, const std::string& configPath);
};

} // namespace c3
