#pragma once
// The player's object graph, built in one place for the program, the simulation, the tests and
// the benchmarks: the audio layer, the random source, the engine, the script set and the player
// model (the engine's window link), over a clock the caller owns and keeps alive. Members are
// destroyed in reverse order: the player before the scripts, the engine and the audio layer.
// Threads: built and destroyed on the caller's thread; used on the thread that runs the player
// (Player.h): live the player thread from the start of the audio until it has ended, otherwise
// the caller's.

#include "engine/Clock.h"
#include "engine/Engine.h"
#include "engine/RandomSource.h"
#include "engine/audio/AudioLayer.h"
#include "player/Player.h"
#include "scripts/ScriptSet.h"

#include <cstdint>
#include <string>

namespace c3 {

struct PlayerGraphOptions {
    audio::AudioOptions audio;
    std::uint64_t seed = 1;
    // Prefix of every stem path; a missing trailing "/" is added. Empty: no data folder.
    std::string dataFolder;
};

class PlayerGraph {
  public:
    PlayerGraph(const PlayerGraphOptions& options, const Clock& clock);
    PlayerGraph(const PlayerGraph&) = delete;
    PlayerGraph& operator=(const PlayerGraph&) = delete;

    audio::AudioLayer audio;
    RandomSource random;
    Engine engine;
    ScriptSet scripts;
    Player player;
};

} // namespace c3
