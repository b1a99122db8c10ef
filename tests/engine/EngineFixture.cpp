/*
 * Steps an engine through simulated time, starting at 1000 s. A pass renders the audio first, then
 * moves the clock, then runs the timer pass, so the engine meets voices that have already played
 * that step. Longer runs repeat this in 10 ms steps, and trace events gather for the tests to
 * filter by kind.
 */
#include "tests/engine/EngineFixture.h"

#include "tests/support/StemFiles.h"

#include <cmath>

namespace c3::test {

EngineTest::EngineTest() {
    clock.set(1000.0);
    audio.init();
    engine.setDataFolder(dir.prefix());
    engine.setMainWindow(&window);
    engine.setTraceObserver(this);
    engine.BaseClock();
}

EngineTest::~EngineTest() {
    engine.StopAll();
    audio.release();
}

void EngineTest::writeStem(const std::string& name, double seconds) {
    const auto frames = static_cast<std::int64_t>(std::llround(seconds * audio::kOutputRate));
    // The first four letters name the folder: LOOP_a goes to LOOP/LOOP_a.wav.
    writeWav(dir.path() / name.substr(0, 4) / (name + ".wav"), frames, audio::kOutputRate, 2,
             WavFormat::Pcm16, tone(440.0, audio::kOutputRate, 0.25f));
}

void EngineTest::pass(double dt) {
    pendingFrames_ += dt * audio::kOutputRate;
    // The small addition keeps a product just under 441 from being cut to 440. A part of a frame
    // is carried to the next pass.
    const auto frames = static_cast<std::size_t>(std::floor(pendingFrames_ + 1e-6));
    pendingFrames_ -= static_cast<double>(frames);
    buffer_.resize(frames * audio::kOutputChannels);
    if (frames > 0) audio.render(buffer_.data(), frames);
    clock.advance(dt);
    engine.TimerPass();
}

void EngineTest::runFor(double seconds) {
    const auto passes = std::lround(seconds * 100.0);
    for (long i = 0; i < passes; ++i) pass(0.01);
}

std::vector<TraceEvent> EngineTest::eventsOf(TraceKind kind) const {
    std::vector<TraceEvent> out;
    for (const auto& e : events) {
        if (e.kind == kind) out.push_back(e);
    }
    return out;
}

} // namespace c3::test
