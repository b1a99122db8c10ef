#pragma once
// One player per config file: two players writing one config.ini would lose each other's names.
// The file's absolute path claims a bus name of its own on the session bus, before anything else
// starts; a second start with the same file finds it taken, asks the running player to raise its
// window (its MPRIS object lives on the connection that holds the claim) and ends. A bus that is
// there but does not answer holds the start for a bounded wait only.
// Threads: GUI thread, at start-up, before the event loop runs.

#include <QDBusConnection>
#include <QString>
#include <chrono>
#include <string>

namespace c3 {

// The bus name that stands for one config file: ConfigClaimPrefix and a hash of its absolute,
// normalised path.
inline constexpr const char* ConfigClaimPrefix = "invalid.corvane3_player.config_";
QString configClaimName(const std::string& configPath);
// That absolute, normalised path (symbolic links resolved).
std::string claimedPath(const std::string& configPath);

// The config file's claim on the session bus.
class ConfigClaim {
  public:
    enum class Outcome {
        Claimed,      // this process is the one player for the file
        AlreadyOpen,  // another player has it; it was asked to raise its window
        NoSessionBus, // no bus: the player runs without MPRIS
        BusSilent,    // a bus that did not answer within the wait: without the claim and MPRIS
    };
    // Tries to take configClaimName(configPath) on the session bus, once the bus has answered
    // within wait (QDBusConnection::sessionBus() is not touched when it has not).
    static Outcome claim(const std::string& configPath, std::chrono::milliseconds wait);
};

} // namespace c3
