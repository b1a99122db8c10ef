#pragma once
// For tests and benchmarks only: the objects a live player's thread owns (the player model, the
// engine, the audio layer). Touch them on the player thread (in a command or a tap), or where no
// player thread runs: offline, before start() and after close().

#include "render/LivePlayer.h"

namespace c3::render {

struct LivePlayerInside {
    static PlayerGraph& graph(LivePlayer& live) { return live.graph_; }
};

} // namespace c3::render

namespace c3::test {

inline PlayerGraph& insideOf(render::LivePlayer& live) {
    return render::LivePlayerInside::graph(live);
}

} // namespace c3::test
