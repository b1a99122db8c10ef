// The player rests while nothing plays: once stopped with no voice left, the timer is disabled
// and no pass runs; the next selection enables it again with the clock brought up to date, so
// the run is the same as one whose timer never stopped.
#include "tests/player/PlayerFixture.h"
#include "tests/scripts/ScriptRun.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace c3::test {
namespace {

using PlayerRest = PlayerFixture;

TEST_F(PlayerRest, RestsWhenStoppedAndWakesOnTheNextSelection) {
    ASSERT_TRUE(player().transport().timerEnabled);
    s().runSeconds(0.01);
    EXPECT_TRUE(player().resting()) << "nothing chosen since start";
    EXPECT_FALSE(player().transport().timerEnabled);

    // Nothing but a selection starts anything: these leave the player resting.
    player().setSelection(3);
    player().trkVolumeChange(5000);
    player().mnuAutoAdvanceClick(true);
    player().mnuAutoAdvanceClick(false);
    player().btnPauseClick();
    player().btnStopClick();
    EXPECT_TRUE(player().resting());
    EXPECT_FALSE(player().transport().timerEnabled);

    s().runSeconds(5.5); // no pass runs
    s().select(3);
    EXPECT_FALSE(player().resting());
    EXPECT_TRUE(player().transport().timerEnabled);
    ASSERT_EQ(engine().WaitSeconds, 1);
    s().runSeconds(0.01);
    // The first pass sees the time since the selection, not the rest: the idle seconds neither
    // end the selection's wait nor come as a burst of ticks.
    EXPECT_EQ(engine().WaitSeconds, 1);
    EXPECT_LE(engine().elapsedTicks(), 2);
    const double selectedAt = sim::eventsOf(s().events, TraceKind::Select).back().t;
    s().runSeconds(1.5);
    const auto shown = sim::eventsOf(s().events, TraceKind::NowPlaying);
    ASSERT_FALSE(shown.empty());
    EXPECT_GT(shown.front().t, selectedAt);
    EXPECT_LE(shown.front().t, selectedAt + 1.0);

    // Paused is not resting: the timer is off, and Pause brings it back.
    player().btnPauseClick();
    EXPECT_FALSE(player().transport().timerEnabled);
    EXPECT_FALSE(player().resting());
    player().btnPauseClick();
    EXPECT_TRUE(player().transport().timerEnabled);

    player().btnStopClick();
    EXPECT_TRUE(player().transport().timerEnabled) << "the pass after Stop finds nothing left";
    s().runSeconds(0.01);
    EXPECT_TRUE(player().resting());
    EXPECT_FALSE(player().transport().timerEnabled);
}

std::string describe(const TraceEvent& e) {
    std::ostringstream out;
    out.precision(17);
    out << static_cast<int>(e.kind) << " t=" << e.t << " voice=" << e.voice << " stem=" << e.stem
        << " loop=" << e.loop << " vol=" << e.volume << " fade=" << e.fadeIn << '/' << e.hold << '/'
        << e.fadeOut << " ticks=" << e.ticks << " auto=" << e.automatic << " track=" << e.track
        << " name=" << e.name << " text=" << e.text << " phase=" << e.phase << " wait=" << e.wait
        << " from=" << e.from << " to=" << e.to;
    return out.str();
}

// Selections after rests of various lengths (a single pass, one that ends on a whole second, a
// long one), after a Stop and after the credits stop by themselves: resting or not, every
// event comes at the same moment.
TEST(PlayerRestTrace, SameAsATimerThatNeverStops) {
    struct Run {
        ScriptRun run;
        bool rested = false;
    };
    Run resting, running;
    for (Run* r : {&resting, &running}) {
        render::Simulation& s = r->run.start(3);
        r->run.stems(s.scripts.AllStemNames(), 4.0);
        s.player.setRestWhenIdle(r == &resting);
        auto rest = [&](double seconds) {
            s.runSeconds(seconds);
            r->rested = r->rested || s.player.resting();
            EXPECT_EQ(s.player.resting(), r == &resting);
        };
        rest(0.37);
        for (const double idle : {0.01, 0.63, 4.2, 100.0}) {
            s.select(7);
            s.runSeconds(25.0);
            s.player.btnStopClick();
            rest(idle);
            s.select(0);
            s.runSeconds(6.0);
            s.player.btnStopClick();
            rest(1.0);
        }
        s.select(25);
        s.runSeconds(400.0);
        EXPECT_FALSE(sim::eventsOf(s.events, TraceKind::Stop).empty());
        EXPECT_EQ(s.player.resting(), r == &resting) << "the credits stopped by themselves";
        s.select(12);
        s.runSeconds(30.0);
    }
    EXPECT_TRUE(resting.rested);
    const auto& a = resting.run.events();
    const auto& b = running.run.events();
    ASSERT_GT(a.size(), 50u);
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i)
        ASSERT_EQ(describe(a[i]), describe(b[i])) << "event " << i;
}

} // namespace
} // namespace c3::test
