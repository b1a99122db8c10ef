/*
 * Steps a player through simulated time in fixed passes and gathers the trace it emits. The
 * constructor hooks up the observer and the session clock before it starts the player; runSeconds
 * then loops over beforePass, the pass itself, the sink and stopWhen, while onTrace receives
 * events as they arise.
 */
#include "render/Simulation.h"

#include <cmath>

namespace c3::render {

namespace {

PlayerGraphOptions graphOptions(const SimOptions& options) {
    PlayerGraphOptions o;
    o.audio.mode = audio::OutputMode::Offline;
    o.audio.decodeSamples = options.decodeSamples;
    o.seed = options.seed;
    o.dataFolder = options.dataFolder;
    return o;
}

} // namespace

Simulation::Simulation(const SimOptions& options)
    : graph(graphOptions(options), clock), loop_(player, audio, clock),
      keepEvents_(options.keepEvents), block_(kFramesPerPass * audio::kOutputChannels) {
    player.traceObservers().add(this);
    player.session().setClock([this] { return frame(); });
    player.start();
}

Simulation::~Simulation() {
    // The voices reach the engine and the audio layer when they go; end them while both exist.
    player.traceObservers().remove(this);
    // With the observer gone, this object gets no trace of the voices ended here.
    engine.StopAll();
}

void Simulation::select(int track) {
    player.setSelection(track);
    player.lstTracksDblClick();
}

void Simulation::setAutoAdvance(bool on) {
    player.mnuAutoAdvanceClick(on);
}

double Simulation::now() const {
    return loop_.now();
}

double Simulation::runSeconds(double seconds, const AudioSink& sink,
                              const std::function<bool()>& stopWhen) {
    // Rounded to whole passes: at 100 passes a second, 0.126 s becomes 13 and the return value
    // 0.13.
    const std::int64_t total = std::llround(seconds * kPassesPerSecond);
    inRun_ = true;
    stoppedInRun_ = false;
    std::int64_t done = 0;
    while (done < total) {
        if (beforePass) beforePass(frame());
        loop_.runPass(sink ? block_.data() : nullptr);
        if (sink) sink(block_.data(), kFramesPerPass);
        ++done;
        if (stopWhen && stopWhen()) break;
    }
    inRun_ = false;
    return static_cast<double>(done) / kPassesPerSecond;
}

void Simulation::onTrace(const TraceEvent& event) {
    // A Stop between two runs leaves the flag as the last run set it.
    if (event.kind == TraceKind::Stop && inRun_) stoppedInRun_ = true;
    if (!keepEvents_) {
        if (onEvent) onEvent(event);
        return;
    }
    events.push_back(event);
    if (onEvent) onEvent(events.back());
}

} // namespace c3::render
