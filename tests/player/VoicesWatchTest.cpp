// The voices watch over a whole simulated run: the voices it lists are the ones the trace says
// are alive, with their ages and loop restarts; the pending selection, the phase and the rest
// countdown; level meters only while watched; two minutes of trace kept for the timeline.

#include "player/VoicesWatch.h"
#include "gamedata/TrackNames.h"
#include "render/EventJson.h"
#include "render/Simulation.h"
#include "sim/TraceQueries.h"
#include "tests/support/ScriptStems.h"

#include <gtest/gtest.h>

#include <map>

namespace c3::test {
namespace {

// The fixture calls shortScriptStems() once before the first test. data() then gives each
// simulation the prefix of the same stems.
class VoicesWatchTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { shortScriptStems(); }
    static std::string data() { return shortScriptStems().prefix(); }
};

// What the trace alone says of one voice. start is the time of its Start event, on the same clock
// as the snapshot's now.
struct Life {
    std::string stem;
    bool loop = false;
    double start = 0;
    int restarts = 0;
};

// The voices alive at the end of the trace, by the trace alone.
std::map<std::uint64_t, Life> aliveByTrace(const std::vector<TraceEvent>& events) {
    std::map<std::uint64_t, Life> alive;
    for (const TraceEvent& e : events) {
        if (e.kind == TraceKind::Start) alive[e.voice] = {e.stem, e.loop, e.t, 0};
        // A restart counted for a voice that has no entry would add one with an empty stem, and
        // the comparison of sizes in the test would be off by it.
        if (e.kind == TraceKind::Wrap) ++alive[e.voice].restarts;
        if (e.kind == TraceKind::End) alive.erase(e.voice);
    }
    return alive;
}

TEST_F(VoicesWatchTest, ListsExactlyTheVoicesTheTraceSaysAreAlive) {
    render::Simulation sim(render::SimOptions{data(), 3, false});
    VoicesWatch& watch = sim.player.voices();
    sim.select(findTrack("MA_THEME", DefaultTrackNames, 0));
    std::size_t most = 0;
    // Sixty steps of 7.3 s make 438 s. The snapshots fall near 7.3, 14.6, 21.9 s and so on, at
    // varying fractions of a second.
    for (int step = 0; step < 60; ++step) {
        sim.runSeconds(7.3);
        const VoicesSnapshot s = watch.snapshot();
        const auto alive = aliveByTrace(sim.events);
        // Each row's id is looked up below, so equal sizes are what rules out a living voice that
        // the watch leaves out.
        ASSERT_EQ(s.voices.size(), alive.size()) << "at " << sim.now();
        for (const VoiceRow& row : s.voices) {
            const auto it = alive.find(row.id);
            ASSERT_NE(it, alive.end()) << row.stem << " at " << sim.now();
            EXPECT_EQ(row.stem, it->second.stem);
            EXPECT_EQ(row.loop, it->second.loop);
            // The age is taken against the snapshot's own now, so the check also ties the two
            // fields of one snapshot together.
            EXPECT_DOUBLE_EQ(row.age, s.now - it->second.start);
            EXPECT_EQ(row.restarts, it->second.restarts);
            // This rules out one state for each sort of voice: a loop may not be Sounding and a
            // voice without a loop may not be Holding. Other states pass.
            EXPECT_NE(row.activity, row.loop ? VoiceActivity::Sounding : VoiceActivity::Holding);
        }
        most = std::max(most, s.voices.size());
    }
    EXPECT_GE(most, 3u) << "the run had several voices at once";
    // Without a Wrap in the run, the comparison of restarts would only ever have compared zeros.
    EXPECT_GT(sim::eventsOf(sim.events, TraceKind::Wrap).size(), 0u) << "and loops restarted";
}

TEST_F(VoicesWatchTest, PendingSelectionThenPhaseThenRestCountdown) {
    render::Simulation sim(render::SimOptions{data(), 5, false});
    VoicesWatch& watch = sim.player.voices();
    EXPECT_EQ(watch.snapshot().phaseText, "");
    EXPECT_FALSE(watch.snapshot().playing);

    sim.select(findTrack("MA_M2", DefaultTrackNames, 0));
    // No time has been simulated since the selection, so it is still pending and the track stays
    // empty until the run below.
    EXPECT_EQ(watch.snapshot().pending, "Starting MA_M2...");
    EXPECT_EQ(watch.snapshot().track, "");
    sim.runSeconds(1.5);
    VoicesSnapshot s = watch.snapshot();
    EXPECT_EQ(s.pending, "");
    EXPECT_EQ(s.track, "MA_M2");
    EXPECT_EQ(s.phase, 0);
    EXPECT_EQ(s.phaseText, "Play: next change in 12:00"); // the play phase has just begun

    // Into the rest, past the 20 s in which the voices fade.
    const double rest = [&] {
        // Runs a second at a time and searches the whole trace after each. The event's own time is
        // returned, as sim.now() can already be up to a second past it; -1 means that no such rest
        // came within 900 s.
        while (sim.now() < 900) {
            sim.runSeconds(1);
            for (const TraceEvent& e : sim::eventsOf(sim.events, TraceKind::Phase))
                if (e.phase == 1 && e.wait == 200) return e.t;
        }
        return -1.0;
    }();
    ASSERT_GT(rest, 0) << "a rest began";
    // rest lies at most about a second back, so this still runs some 40 s forward and ends 41 s
    // into the rest.
    sim.runSeconds(rest + 41 - sim.now());
    s = watch.snapshot();
    EXPECT_EQ(s.phase, 1);
    // The message is built only if the assertion fails, that is with a voice in the list, so
    // front() is not called on an empty one.
    ASSERT_TRUE(s.voices.empty()) << s.voices.front().stem;
    EXPECT_EQ(s.phaseText, "Rest: music resumes in 2:40");

    sim.player.btnPauseClick();
    EXPECT_TRUE(watch.snapshot().paused);
    // Stop comes while the player is paused, and the phase text must be empty at once, with no
    // further run.
    sim.player.btnStopClick();
    EXPECT_EQ(watch.snapshot().phaseText, "");
}

TEST_F(VoicesWatchTest, RestWithAutoAdvanceWaitsForTheVoices) {
    render::Simulation sim(render::SimOptions{data(), 5, false});
    sim.setAutoAdvance(true);
    sim.select(findTrack("LEOF_SAAV", DefaultTrackNames, 0));
    while (sim.now() < 900 && !sim.player.transport().advancePending) sim.runSeconds(0.5);
    // The loop above also ends at 900 s, so this tells a pending advance from a run that merely
    // timed out.
    ASSERT_TRUE(sim.player.transport().advancePending);
    EXPECT_EQ(sim.player.voices().snapshot().phaseText,
              "Rest: the next track starts once the voices have faded");
}

TEST_F(VoicesWatchTest, MetersOnlyWhileWatched) {
    // Unlike the other tests, this one sets the third option and hands a sink to each run. The
    // samples are thrown away; only the meters count.
    render::Simulation sim(render::SimOptions{data(), 3, true});
    VoicesWatch& watch = sim.player.voices();
    sim.select(findTrack("MA_THEME", DefaultTrackNames, 0));
    const render::AudioSink discard = [](const float*, std::size_t) {};
    // Takes a new snapshot at each call and gives 0 when no voice is listed.
    auto loudest = [&] {
        float peak = 0;
        for (const VoiceRow& row : watch.snapshot().voices) peak = std::max(peak, row.peak);
        return peak;
    };
    sim.runSeconds(30, discard);
    // An empty list would also give a loudest of 0, so voices must be there for the next check to
    // say something about the meters.
    ASSERT_FALSE(watch.snapshot().voices.empty());
    EXPECT_EQ(loudest(), 0.0f);
    watch.watch();
    watch.watch();
    watch.unwatch(); // one watcher is still there
    float seen = 0;
    // Fifty runs of 0.2 s cover 10 s. The highest peak is kept over all of them, since a single
    // snapshot may fall on a quiet moment.
    for (int i = 0; i < 50; ++i) {
        sim.runSeconds(0.2, discard);
        seen = std::max(seen, loudest());
        for (const VoiceRow& row : watch.snapshot().voices) {
            EXPECT_LE(row.peak, 1.0f);
            EXPECT_LE(row.level, 1.0f);
        }
    }
    EXPECT_GT(seen, 0.0f);
    // The second unwatch matches the second watch, so nobody is watching now and the peaks must be
    // back at 0 after the next run.
    watch.unwatch();
    sim.runSeconds(0.2, discard);
    EXPECT_EQ(loudest(), 0.0f);
}

TEST_F(VoicesWatchTest, KeepsTwoMinutesOfTraceAndTheVoicesSoundingInThem) {
    render::Simulation sim(render::SimOptions{data(), 3, false});
    sim.select(findTrack("MA_THEME", DefaultTrackNames, 0));
    sim.runSeconds(600);
    const VoicesWatch& watch = sim.player.voices();
    // With a timeline of 120 s and now at 600, cutoff is 470. Events from 480 on must all be kept,
    // those from 470 to 480 may be, and older ones need a voice that lasts to 470 or beyond.
    const double cutoff = sim.now() - VoicesWatch::kTimelineSeconds - 10; // pruned every 10 s
    // A voice still alive at the end of the run has no entry here, and its old events are
    // therefore allowed below.
    std::map<std::uint64_t, double> ends;
    for (const TraceEvent& e : sim.events)
        if (e.kind == TraceKind::End) ends[e.voice] = e.t;
    std::size_t inWindow = 0;
    for (const TraceEvent& e : sim.events) inWindow += e.t >= cutoff + 10 ? 1 : 0;
    EXPECT_GE(watch.recent().size(), inWindow);
    EXPECT_LT(watch.recent().size(), sim.events.size()) << "older events were let go";
    for (const TraceEvent& e : watch.recent()) {
        if (e.t >= cutoff) continue;
        const auto end = ends.find(e.voice);
        EXPECT_TRUE(end == ends.end() || end->second >= cutoff)
            << render::kindName(e.kind) << " " << e.stem << " at " << e.t;
    }
}

TEST_F(VoicesWatchTest, ABurstOfSelectionsIsKeptAsItsLastOne) {
    render::Simulation sim(render::SimOptions{data(), 3, false});
    const int theme = findTrack("MA_THEME", DefaultTrackNames, 0);
    // A remote control held down: thousands of selections between two passes.
    for (int i = 0; i < 5000; ++i) sim.select(i % 2 == 0 ? (theme + 1) % TrackCount : theme);
    sim.runSeconds(2);
    std::size_t selections = 0;
    // -1 is no track, so a trace without a Select event cannot pass the last check.
    int last = -1;
    for (const TraceEvent& e : sim.player.voices().recent()) {
        if (e.kind != TraceKind::Select) continue;
        ++selections;
        last = e.track;
    }
    EXPECT_EQ(selections, 1u);
    // The last selection has i = 4999, which is odd and so picks the theme; the even ones picked
    // the track after it.
    EXPECT_EQ(last, theme);
}

} // namespace
} // namespace c3::test
