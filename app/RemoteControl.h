#pragma once
// Commands from the command line for a running player (corvane3-player --pause, --next,
// --play 5, ...). They go over the session bus to the connection that holds the player's config
// file claim, where its MPRIS object lives: the player on the file given with --config or
// --user-config, or with neither, the one that runs, whatever its file.

#include "app/CommandLine.h"

#include <QDBusConnection>
#include <string>
#include <vector>

namespace c3 {

class Player;

// Our own interface beside MPRIS on the player's object, for what MPRIS cannot say.
inline constexpr const char* ControlInterface = "invalid.corvane3_player.Control";

// Which player a command goes to.
struct CommandTarget {
    // The file given with --config or --user-config; empty when neither was given. Then the one
    // running player takes it; of several, the one on defaultConfig (./config.ini), else the one
    // on userConfig (the desktop's).
    std::string configPath;
    std::string defaultConfig;
    std::string userConfig;
};

struct Delivery {
    bool delivered = false;
    bool noPlayer = false; // no player runs that could take it
    std::string message;   // when not delivered: why (one line, or the players to choose from)
    std::string output;    // what the player answered, for standard output (--list-tracks)
};

// Sends the command of line (remote != None) to the player that target names.
Delivery sendToPlayer(QDBusConnection connection, const CommandTarget& target,
                      const CommandLine& line);

} // namespace c3
