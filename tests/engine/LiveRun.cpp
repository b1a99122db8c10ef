// A soak run of the live path as the program runs it: the audio layer on the output device (SDL's
// dummy driver when there is no card), a timer pass before every 441 frames mixed on the
// render-ahead thread, on the music's clock, and groups of looping and ending stems started
// through the primitives. Meant for the thread sanitizer:
//   SDL_AUDIODRIVER=dummy c3_engine_live [seconds]
// Exits non-zero when no loop restarted or no voice ended.

#include "engine/Clock.h"
#include "engine/Engine.h"
#include "engine/RandomSource.h"
#include "engine/Trace.h"
#include "engine/audio/AudioLayer.h"
#include "tests/support/LiveDriver.h"
#include "tests/support/StemFiles.h"
#include "tests/support/TempDir.h"

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

class Counter final : public c3::TraceObserver {
  public:
    void onTrace(const c3::TraceEvent& e) override { ++counts[static_cast<int>(e.kind)]; }
    int of(c3::TraceKind k) const { return counts[static_cast<int>(k)]; }
    std::array<int, 16> counts{};
};

} // namespace

int main(int argc, char** argv) {
    using namespace c3;
    const double seconds = argc > 1 ? std::atof(argv[1]) : 60.0;

    test::TempDir dir;
    const char* stems[] = {"LOOP_a", "LOOP_b", "SHOT_a", "SHOT_b", "SHOT_c"};
    const double lengths[] = {0.4, 0.15, 0.3, 0.05, 0.8};
    for (int i = 0; i < 5; ++i) {
        const auto frames = static_cast<std::int64_t>(lengths[i] * audio::kOutputRate);
        test::writeWav(dir.path() / std::string(stems[i]).substr(0, 4) /
                           (std::string(stems[i]) + ".wav"),
                       frames, audio::kOutputRate, 2, test::WavFormat::Pcm16,
                       test::tone(220.0 * (i + 1), audio::kOutputRate, 0.1f));
    }

    SimulatedClock clock;
    RandomSource random(static_cast<std::uint64_t>(SteadyClock().nowSeconds() * 1000));
    audio::AudioLayer layer;
    Engine engine(layer, clock, random);
    Counter counter;
    engine.setTraceObserver(&counter);
    engine.setDataFolder(dir.prefix());

    std::array<StemSlot, 5> slots{};
    std::array<ScheduleState, 3> states{};
    engine.CurrentScriptTick = [&] {
        engine.ScheduleAtRandom(states[0], &slots[0], 2, 0, 60);
        engine.StartLoop(stems[0], slots[0], 60, 15, 90, 15);
        engine.StartLoop(stems[1], slots[1], 60, 0, 45, 5);
        engine.ScheduleInOrderOnCue(states[1], &slots[2], 2, 0, 30, slots[0].code(), 2);
        engine.StartOneShot(stems[2], slots[2], 70);
        engine.StartOneShot(stems[3], slots[3], 70);
        engine.ScheduleAtRandom(states[2], &slots[4], 1, 0, 20);
        engine.StartOneShot(stems[4], slots[4], 50);
    };

    engine.BaseClock();
    int pauses = 0;
    int pausedPasses = 0; // passes left in a pause
    test::LiveDriver live(
        layer,
        [&] {
            if (pausedPasses > 0 && --pausedPasses == 0) {
                engine.RebaseClock();
                engine.ResumeAll();
            } else if (pausedPasses == 0) {
                engine.TimerPass();
                // Now and then a short pause, as the transport does.
                if (random.next(500) == 0) {
                    engine.PauseAll();
                    pausedPasses = 20;
                    ++pauses;
                }
            }
            clock.advance(0.01);
        },
        true);
    live.start();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    live.run([&] { engine.StopAll(); });
    const auto stats = layer.stats();
    const bool device = stats.deviceOpen;
    live.stop();

    std::printf(
        "device %s, starts %d, wraps %d, ends %d, missing %d, pauses %d, starved frames %llu\n",
        device ? "open" : "silent sink", counter.of(TraceKind::Start), counter.of(TraceKind::Wrap),
        counter.of(TraceKind::End), counter.of(TraceKind::Missing), pauses,
        static_cast<unsigned long long>(stats.starvedFrames));
    return counter.of(TraceKind::Wrap) > 0 && counter.of(TraceKind::End) > 0 ? 0 : 1;
}
