#pragma once
// One complete player run on simulated time: the player's object graph (PlayerGraph: seeded
// random source, offline audio layer, engine, scripts and player model) on a simulated clock,
// with its trace events.
// The renderer and the script tests drive it; nothing here is faked but the clock, the output
// device and the seed.

#include "engine/Clock.h"
#include "engine/Trace.h"
#include "player/PlayerGraph.h"
#include "render/PassLoop.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace c3::render {

struct SimOptions {
    std::string dataFolder; // prefix of every stem path; a missing trailing "/" is added
    std::uint64_t seed = 1;
    bool decodeSamples = true; // false: streams keep their lengths, nothing is decoded or mixed
    bool keepEvents = true;    // false: events only reach onEvent, so a long run stays small
};

// Receives each block of interleaved stereo float samples (2 * frames values).
using AudioSink = std::function<void(const float* samples, std::size_t frames)>;

class Simulation final : private TraceObserver {
  public:
    explicit Simulation(const SimOptions& options);
    ~Simulation() override;
    Simulation(const Simulation&) = delete;
    Simulation& operator=(const Simulation&) = delete;

    // A double click on entry track: selects it, then starts it from its beginning.
    void select(int track);
    void setAutoAdvance(bool on);

    // Runs up to seconds of simulated time: a timer pass every 10 ms while the player's timer is
    // enabled, 441 frames of audio after each pass (to sink when given; not mixed otherwise).
    // stopWhen is asked after every pass. Returns the simulated seconds actually run.
    double runSeconds(double seconds, const AudioSink& sink = {},
                      const std::function<bool()>& stopWhen = {});
    // True when the Stop command ran during the latest runSeconds (the player stopped by itself).
    bool stoppedByItself() const { return stoppedInRun_; }

    // Simulated seconds since the start.
    double now() const;
    // The first frame of the next pass: the frame at which an action taken now takes effect.
    std::int64_t frame() const {
        return loop_.passes() * static_cast<std::int64_t>(kFramesPerPass);
    }

    // Called at the start of every pass of runSeconds with its first frame, before the timer
    // pass: where a session's actions are applied when it is played again.
    std::function<void(std::int64_t frame)> beforePass;

    // Called for every event as it happens, after it is stored in events.
    std::function<void(const TraceEvent&)> onEvent;

    SimulatedClock clock;
    PlayerGraph graph;
    audio::AudioLayer& audio = graph.audio;
    Engine& engine = graph.engine;
    ScriptSet& scripts = graph.scripts;
    Player& player = graph.player;
    std::vector<TraceEvent> events; // every event of the run, unless keepEvents is off

  private:
    void onTrace(const TraceEvent& event) override;

    PassLoop loop_;
    bool keepEvents_;
    bool inRun_ = false;
    bool stoppedInRun_ = false;
    std::vector<float> block_;
};

} // namespace c3::render
