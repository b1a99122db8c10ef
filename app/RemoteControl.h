#pragma once
// Commands from the command line for the player that runs with the same config file
// (corvane3-player --pause, --next, --play 5, ...). They go over the session bus to the
// connection that holds the file's claim, where the player's MPRIS object lives.

#include "app/CommandLine.h"

#include <QDBusConnection>
#include <string>
#include <vector>

namespace c3 {

class Player;

// Our own interface beside MPRIS on the player's object, for what MPRIS cannot say.
inline constexpr const char* ControlInterface = "invalid.corvane3_player.Control";

// Whether a player holds the claim on configPath.
bool playerRuns(QDBusConnection connection, const std::string& configPath);

struct Delivery {
    bool delivered = false;
    std::string message; // when not delivered: one line saying why
};

// Sends the command of line (remote != None) to the player on configPath.
Delivery sendToPlayer(QDBusConnection connection, const std::string& configPath,
                      const CommandLine& line);

} // namespace c3
