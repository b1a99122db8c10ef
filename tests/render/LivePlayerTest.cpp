// The live player runs the renderer's loop on its own thread: on SDL's dummy driver (real-time
// paced) a session played live gives, sample for sample, what the renderer makes of the same seed
// and the same actions at the same passes; and a caller thread that blocks for a second stops
// neither the music nor the scripts.
#include "render/LivePlayer.h"
#include "render/Simulation.h"
#include "tests/support/ScriptStems.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

namespace c3::test {
namespace {

using namespace std::chrono_literals;
using render::LivePlayer;
using render::Simulation;

constexpr std::uint64_t kSeed = 4242;

struct Action {
    std::int64_t pass = 0; // the pass before which it took effect live
    std::function<void(Player&)> apply;
};

// A live player on the output device, capturing what its thread mixes and its trace.
struct LiveRig : TraceObserver {
    LiveRig() : live({audio::AudioOptions{}, kSeed, shortScriptStems().path().string()}) {
        live.setTap([this](const float* samples, std::size_t frames) {
            const std::lock_guard lock(mutex);
            mixed.insert(mixed.end(), samples, samples + 2 * frames);
        });
        live.player().addTraceObserver(this);
        live.start();
    }
    ~LiveRig() override {
        live.close((dir.path() / "config.ini").string(), std::nullopt);
        live.player().removeTraceObserver(this);
    }
    void onTrace(const TraceEvent& event) override { events.push_back(event); } // player thread

    // Posts a user's action and records the pass at which it took effect.
    void act(std::function<void(Player&)> apply) {
        live.post([this, apply](Player& player) {
            actions.push_back({live.passes(), apply});
            apply(player);
        });
    }
    // Runs f on the player thread and waits for it.
    void onPlayer(const std::function<void()>& f) {
        std::mutex m;
        std::condition_variable cv;
        bool done = false;
        live.post([&](Player&) {
            f();
            const std::lock_guard lock(m);
            done = true;
            cv.notify_all();
        });
        std::unique_lock lock(m);
        cv.wait_for(lock, 5s, [&] { return done; });
    }
    std::int64_t passes() {
        std::int64_t n = 0;
        onPlayer([&] { n = live.passes(); });
        return n;
    }
    audio::AudioStats stats() {
        audio::AudioStats s;
        onPlayer([&] { s = live.audio().stats(); });
        return s;
    }
    std::size_t eventCount() {
        std::size_t n = 0;
        onPlayer([&] { n = events.size(); });
        return n;
    }

    TempDir dir;
    LivePlayer live;
    std::mutex mutex;
    std::vector<float> mixed;
    std::vector<Action> actions;    // player thread, read after close
    std::vector<TraceEvent> events; // player thread, read after close
};

void selectTrack(Player& player, int track) {
    player.setSelection(track);
    player.lstTracksDblClick();
}

TEST(LivePlayer, PlaysWhatTheRendererMakesOfTheSameActionsAtTheSamePasses) {
    const int first = 8; // MA_THEME
    std::vector<float> live;
    std::vector<Action> actions;
    std::vector<TraceEvent> events;
    std::uint64_t starved = 0;
    {
        LiveRig rig;
        rig.act([&](Player& p) { selectTrack(p, first); });
        std::this_thread::sleep_for(3500ms);
        rig.act([](Player& p) { p.btnPauseClick(); });
        std::this_thread::sleep_for(300ms);
        rig.act([](Player& p) { p.btnPauseClick(); });
        std::this_thread::sleep_for(700ms);
        // The output volume acts on what leaves the ring: what the thread mixes is unchanged.
        rig.act([](Player& p) { p.trkVolumeChange(4000); });
        std::this_thread::sleep_for(500ms);
        rig.act([](Player& p) { p.FormKeyDown(KeyRight); }); // the next track, by the keyboard
        std::this_thread::sleep_for(3000ms);
        starved = rig.stats().starvedFrames;
        rig.live.close((rig.dir.path() / "config.ini").string(), std::nullopt);
        const std::lock_guard lock(rig.mutex);
        live = rig.mixed;
        actions = rig.actions;
        events = rig.events;
    }
    ASSERT_EQ(starved, 0u) << "a stem was not decoded in time: the comparison would not hold";
    ASSERT_EQ(actions.size(), 5u);
    // The session had loop restarts, whose notifications the next pass handles, live as offline.
    EXPECT_TRUE(std::any_of(events.begin(), events.end(),
                            [](const TraceEvent& e) { return e.kind == TraceKind::Wrap; }));

    Simulation sim(render::SimOptions{shortScriptStems().path().string(), kSeed});
    std::vector<float> offline;
    const auto sink = [&](const float* samples, std::size_t frames) {
        offline.insert(offline.end(), samples, samples + 2 * frames);
    };
    const std::int64_t livePasses =
        static_cast<std::int64_t>(live.size() / (2 * render::kFramesPerPass));
    std::int64_t pass = 0;
    for (const Action& action : actions) {
        sim.runSeconds(static_cast<double>(action.pass - pass) / render::kPassesPerSecond, sink);
        pass = action.pass;
        // Live the volume is the output's; offline it would scale the mix itself.
        if (&action != &actions[3]) action.apply(sim.player);
    }
    sim.runSeconds(static_cast<double>(livePasses - pass) / render::kPassesPerSecond, sink);

    ASSERT_EQ(offline.size(), live.size());
    std::size_t firstDiff = live.size();
    for (std::size_t i = 0; i < live.size() && firstDiff == live.size(); ++i)
        if (live[i] != offline[i]) firstDiff = i;
    EXPECT_EQ(firstDiff, live.size())
        << "first difference at frame " << firstDiff / 2 << " of " << live.size() / 2;
    float peak = 0;
    for (float v : live) peak = std::max(peak, std::abs(v));
    EXPECT_GT(peak, 0.01f); // music, not silence
}

TEST(LivePlayer, ACallerThatBlocksForASecondStopsNeitherTheMusicNorTheScripts) {
    LiveRig rig;
    rig.act([](Player& p) { selectTrack(p, 8); });
    const std::int64_t before = rig.passes(); // the selection has taken effect
    const std::size_t eventsBefore = rig.eventCount();
    // The "GUI" is busy for over a second: it posts and reads nothing. The script's first voice
    // is due one second after the selection.
    std::this_thread::sleep_for(1500ms);
    const std::int64_t after = rig.passes();
    const std::size_t eventsAfter = rig.eventCount();
    const audio::AudioStats stats = rig.stats();
    EXPECT_GE(after - before, 140);       // about a second and a half of passes ran
    EXPECT_GT(eventsAfter, eventsBefore); // the script started its voices meanwhile
    EXPECT_EQ(stats.underrunFrames, 0u);
}

} // namespace
} // namespace c3::test
