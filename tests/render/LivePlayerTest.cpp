// The live player runs the renderer's loop on its own thread: on SDL's dummy driver (real-time
// paced) a session played live gives, sample for sample, what the renderer makes of the same seed
// and the same actions at the same passes; what the output played (its volume and pause included)
// is what the replay of the session log gives; and a caller thread that blocks for a second stops
// neither the music nor the scripts.
#include "render/LivePlayer.h"
#include "engine/audio/OutputGain.h"
#include "gamedata/TrackNames.h"
#include "render/ReplayGain.h"
#include "render/SessionLog.h"
#include "render/SessionLogFile.h"
#include "render/SessionReplay.h"
#include "render/Simulation.h"
#include "tests/support/Eventually.h"
#include "tests/support/LivePlayerInside.h"
#include "tests/support/ScriptStems.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <memory>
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

// A live player on the output device, capturing what its thread mixes, what its output plays
// and its trace; its session is logged to a file as the program does it.
struct LiveRig : TraceObserver {
    explicit LiveRig(const std::string& data = shortScriptStems().path().string())
        : live({audio::AudioOptions{}, kSeed, data}),
          log(std::make_unique<render::SessionLogFile>(logPath(), kSeed, live.dataFolder())) {
        heard.reserve(2 * 44100 * 20); // no allocation on the output's thread while it plays
        live.setTap([this](const float* samples, std::size_t frames) {
            const std::lock_guard lock(mutex);
            mixed.insert(mixed.end(), samples, samples + 2 * frames);
        });
        live.setOutputTap([this](const float* samples, std::size_t frames) {
            const std::lock_guard lock(mutex);
            heard.insert(heard.end(), samples, samples + 2 * frames);
        });
        live.post([this](Player& p) { // no player thread yet: at once
            p.session().setClock([this] { return static_cast<std::int64_t>(live.frameNow()); });
            p.session().setObserver(log.get());
        });
        insideOf(live).player.traceObservers().add(this);
        live.start();
    }
    std::string logPath() const { return (dir.path() / "session.jsonl").string(); }
    ~LiveRig() override {
        live.close((dir.path() / "config.ini").string(), std::nullopt);
        insideOf(live).player.traceObservers().remove(this);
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
    // Lets the player thread run n passes of music (on a loaded machine they take longer, and
    // the session is still the same in passes).
    void runPasses(std::int64_t n) {
        const std::int64_t until = passes() + n;
        EXPECT_TRUE(eventually(
            std::to_string(n) + " passes", [&] { return passes() >= until; },
            std::chrono::duration<double>(5.0 + 3.0 * double(n) / 100.0)));
    }
    audio::AudioStats stats() {
        audio::AudioStats s;
        onPlayer([&] { s = insideOf(live).audio.stats(); });
        return s;
    }
    std::size_t eventCount() {
        std::size_t n = 0;
        onPlayer([&] { n = events.size(); });
        return n;
    }

    TempDir dir;
    LivePlayer live;
    std::unique_ptr<render::SessionLogFile> log;
    std::mutex mutex;
    std::vector<float> mixed;
    std::vector<float> heard;
    std::vector<Action> actions;    // player thread, read after close
    std::vector<TraceEvent> events; // player thread, read after close
};

// What the user hears: music, not silence, and sample for sample what the renderer makes (made
// may run on). A voice whose stem was not decoded in time waits, and would show here.
::testing::AssertionResult musicAsMade(const std::vector<float>& heard,
                                       const std::vector<float>& made, std::uint64_t starved) {
    for (std::size_t i = 0; i < heard.size(); ++i)
        if (heard[i] != made[i])
            return ::testing::AssertionFailure()
                   << "first difference at frame " << i / 2 << " of " << heard.size() / 2 << "; "
                   << starved << " frames of voices waited for their stems";
    float peak = 0;
    for (float v : heard) peak = std::max(peak, std::abs(v));
    if (peak < 0.01f) return ::testing::AssertionFailure() << "silence: peak " << peak;
    return ::testing::AssertionSuccess();
}

void selectTrack(Player& player, int track) {
    player.setSelection(track);
    player.lstTracksDblClick();
}

// Also with stems missing and damaged: their voices are silent and the music goes on, live as in
// the renderer, from the selection on (the decode worker looks at the files; the player thread
// does not).
class LivePlayerData : public ::testing::TestWithParam<bool> {
  protected:
    static std::string data() {
        return (GetParam() ? scriptStemsWithHoles() : shortScriptStems()).path().string();
    }
};

INSTANTIATE_TEST_SUITE_P(LivePlayer, LivePlayerData, ::testing::Bool(),
                         [](const auto& param) { return param.param ? "WithHoles" : "Whole"; });

TEST_P(LivePlayerData, PlaysWhatTheRendererMakesOfTheSameActionsAtTheSamePasses) {
    const int first = 8; // MA_THEME
    std::vector<float> live;
    std::vector<Action> actions;
    std::vector<TraceEvent> events;
    std::uint64_t starved = 0;
    {
        LiveRig rig(data());
        rig.act([&](Player& p) { selectTrack(p, first); });
        rig.runPasses(350);
        rig.act([](Player& p) { p.btnPauseClick(); });
        std::this_thread::sleep_for(300ms); // paused or stopped: no passes run
        rig.act([](Player& p) { p.btnPauseClick(); });
        rig.runPasses(70);
        // The output volume acts on what leaves the ring: what the thread mixes is unchanged.
        rig.act([](Player& p) { p.trkVolumeChange(4000); });
        rig.runPasses(50);
        rig.act([](Player& p) { p.FormKeyDown(KeyRight); }); // the next track, by the keyboard
        rig.runPasses(300);
        starved = rig.stats().starvedFrames;
        rig.live.close((rig.dir.path() / "config.ini").string(), std::nullopt);
        const std::lock_guard lock(rig.mutex);
        live = rig.mixed;
        actions = rig.actions;
        events = rig.events;
    }
    ASSERT_EQ(actions.size(), 5u);
    // The session had loop restarts, whose notifications the next pass handles, live as offline.
    EXPECT_TRUE(std::any_of(events.begin(), events.end(),
                            [](const TraceEvent& e) { return e.kind == TraceKind::Wrap; }));
    if (GetParam()) {
        EXPECT_TRUE(std::any_of(events.begin(), events.end(),
                                [](const TraceEvent& e) { return e.kind == TraceKind::Missing; }));
    }

    Simulation sim(render::SimOptions{data(), kSeed});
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
    EXPECT_TRUE(musicAsMade(live, offline, starved));
}

// The output applies the volume and the pause where it sees them, at a frame no pass knows in
// advance; it notes each in the session, and the replay applies them there, so what the output
// played (taken after its gain) is what the replay of the log gives, sample for sample: volume
// ramps, a pause and resume, and a Stop while paused whose frames mixed ahead are never heard.
TEST(LivePlayer, TheReplayOfItsSessionLogIsWhatTheOutputPlayed) {
    std::vector<float> heard;
    std::uint64_t starved = 0;
    SessionSnapshot recorded;
    render::SessionLogRead logged;
    {
        LiveRig rig;
        rig.act([](Player& p) { selectTrack(p, 8); });
        rig.runPasses(200);
        rig.act([](Player& p) { p.trkVolumeChange(4000); });
        rig.runPasses(50);
        rig.act([](Player& p) { p.btnPauseClick(); });
        std::this_thread::sleep_for(300ms); // paused or stopped: no passes run
        rig.act([](Player& p) { p.btnPauseClick(); });
        rig.runPasses(50);
        rig.act([](Player& p) { p.trkVolumeChange(9000); });
        rig.runPasses(40);
        rig.act([](Player& p) { p.btnPauseClick(); });
        std::this_thread::sleep_for(300ms);           // paused or stopped: no passes run
        rig.act([](Player& p) { p.btnStopClick(); }); // while paused
        std::this_thread::sleep_for(300ms);           // paused or stopped: no passes run
        rig.act([](Player& p) { selectTrack(p, 9); });
        rig.runPasses(150);
        rig.act([](Player& p) { selectTrack(p, 8); }); // while playing: what was ahead is cut
        rig.runPasses(120);
        rig.act([](Player& p) { p.btnStopClick(); }); // the same
        std::this_thread::sleep_for(300ms);           // paused or stopped: no passes run
        starved = rig.stats().starvedFrames;
        rig.live.close((rig.dir.path() / "config.ini").string(), std::nullopt);
        recorded = rig.live.sessionSoFar();
        rig.log->end(recorded.endFrame);
        rig.log.reset(); // all written
        std::ifstream file(rig.logPath(), std::ios::binary);
        logged = render::readSessionLog(file, "log");
        const std::lock_guard lock(rig.mutex);
        heard = rig.heard;
    }
    ASSERT_TRUE(recorded.complete);
    using K = audio::OutputEvent::Kind;
    for (const K kind : {K::SetVolume, K::Volume, K::Pause, K::Resume, K::Skip})
        EXPECT_TRUE(std::any_of(recorded.output.begin(), recorded.output.end(),
                                [&](const audio::OutputEvent& e) { return e.kind == kind; }))
            << static_cast<int>(kind);
    // Each cut (Stop while paused, the selection and the Stop while playing) is a fade-out, the
    // frames passed over, and a fade-in where the action took effect.
    int cuts = 0;
    for (std::size_t i = 1; i + 1 < recorded.output.size(); ++i) {
        const audio::OutputEvent& fade = recorded.output[i - 1];
        const audio::OutputEvent& skip = recorded.output[i];
        const audio::OutputEvent& back = recorded.output[i + 1];
        cuts += fade.kind == K::Pause && skip.kind == K::Skip && back.kind == K::Resume &&
                skip.frame == fade.frame + audio::OutputGain::kFadeFrames &&
                back.frame == skip.value;
    }
    EXPECT_EQ(cuts, 3);

    // The log file holds what was recorded, version 2 lines and all.
    ASSERT_EQ(logged.error, "");
    EXPECT_EQ(logged.session.actions, recorded.actions);
    EXPECT_EQ(logged.session.output, recorded.output);
    EXPECT_EQ(logged.session.endFrame, recorded.endFrame);

    auto session = std::make_shared<const SessionSnapshot>(recorded);
    render::Simulation sim(render::SimOptions{shortScriptStems().path().string(), kSeed});
    render::SessionReplay replay(render::actionsOf(session));
    sim.beforePass = [&](std::int64_t frame) { replay.applyDue(sim.player, frame); };
    render::ReplayGain output(render::outputOf(session));
    std::vector<float> replayed;
    sim.runSeconds(static_cast<double>(recorded.endFrame) / audio::kOutputRate,
                   [&](const float* samples, std::size_t frames) {
                       output.play(sim.frame() - static_cast<std::int64_t>(frames), samples, frames,
                                   [&](const float* s, std::size_t n) {
                                       replayed.insert(replayed.end(), s, s + 2 * n);
                                   });
                   });

    // The output was behind the player when it closed: what it took is the replay's beginning.
    ASSERT_GT(heard.size(), 2u * 44100 * 3);
    ASSERT_LE(heard.size(), replayed.size());
    EXPECT_TRUE(musicAsMade(heard, replayed, starved));
}

// A script serves several tracks; the selected one's stems are decoded first, during the wait
// after the selection, so none of its voices starts late (which the renderer would not do).
TEST(LivePlayer, ATrackLaterInItsScriptsTableHasItsStemsInTime) {
    const int track = findTrack("MA_M1", DefaultTrackNames, 0);
    ASSERT_GE(track, 0);
    LiveRig rig;
    rig.act([&](Player& p) { selectTrack(p, track); });
    rig.runPasses(300);
    EXPECT_EQ(rig.stats().starvedFrames, 0u);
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
    EXPECT_GE(after - before, 120); // most of a second and a half of passes (a loaded machine)
    EXPECT_GT(eventsAfter, eventsBefore); // the script started its voices meanwhile
    EXPECT_EQ(stats.underrunFrames, 0u);
}

} // namespace
} // namespace c3::test
