/*
 * Builds the graph's members in declaration order, then hands the engine its data folder, ending
 * in "/", and the session the same seed the random source got.
 */
#include "player/PlayerGraph.h"

namespace c3 {
namespace {

std::string withTrailingSlash(std::string folder) {
    if (!folder.empty() && folder.back() != '/') folder += '/';
    return folder;
}

} // namespace

PlayerGraph::PlayerGraph(const PlayerGraphOptions& options, const Clock& clock)
    : audio(options.audio), random(options.seed), engine(audio, clock, random), scripts(engine),
      player(engine, scripts) {
    engine.setDataFolder(withTrailingSlash(options.dataFolder));
    player.session().setSeed(options.seed);
}

} // namespace c3
