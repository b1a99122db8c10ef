// Hours on simulated time with "Auto advance" on, through several tracks of short generated stems:
// the live voices stay bounded and the player never stalls; and a player left silent is seen to.

#include "sim/LongRun.h"
#include "tests/support/ScriptStems.h"

#include <gtest/gtest.h>

namespace c3::test {
namespace {

class LongRunTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { shortScriptStems(); }
    static render::SimOptions options(std::uint64_t seed) {
        render::SimOptions o;
        o.dataFolder = shortScriptStems().prefix();
        o.seed = seed;
        o.keepEvents = false;
        return o;
    }
};

std::string listed(const std::vector<double>& times) {
    std::string s;
    for (double t : times) s += std::to_string(t) + " ";
    return s;
}

TEST_F(LongRunTest, HoursThroughTheListNeverStallNorPileUpVoices) {
    // From MENU through the LEIS and LEOF tracks; from the EN suite through the credits and, once
    // they stop the player, from the EN suite again.
    struct Case {
        int track;
        std::uint64_t seed;
        double hours;
    };
    for (const Case c : {Case{0, 1, 1.5}, Case{19, 2, 1.5}}) {
        SCOPED_TRACE("track " + std::to_string(c.track) + " seed " + std::to_string(c.seed));
        sim::LongRun run(options(c.seed), c.track);
        int hours = 0;
        run.run(c.hours * 3600.0, [&](int hour) { hours = hour; });
        const auto& f = run.figures();
        EXPECT_EQ(hours, 1);
        EXPECT_EQ(f.minutes, 90);
        EXPECT_EQ(f.stalls, 0) << "stalls from " << listed(f.stallStarts);
        EXPECT_GT(f.maxVoices, 0u);
        EXPECT_LE(f.maxVoices, 32u);
        EXPECT_GE(f.selections, 4) << "the run goes on from track to track";
    }
}

// MENU without "Auto advance" plays its piece once and then nothing happens: every minute after
// the first is a stall.
TEST_F(LongRunTest, APlayerLeftSilentStalls) {
    sim::LongRun run(options(1), 0);
    run.simulation().setAutoAdvance(false);
    run.run(300.0);
    const auto& f = run.figures();
    EXPECT_EQ(f.stalls, 4);
    EXPECT_EQ(f.stallStarts, (std::vector<double>{60, 120, 180, 240}));
    EXPECT_EQ(f.silentMinutes, 4);
    EXPECT_NEAR(f.longestSilence, 300.0 - 1.5, 0.05); // the piece starts at once
    EXPECT_EQ(f.maxVoices, 1u);
}

} // namespace
} // namespace c3::test
