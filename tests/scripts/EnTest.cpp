// The EN suite and its ghost track LEET, run on simulated time over a small data folder of tones.

#include "scripts/En.h"
#include "gamedata/DataFolder.h"
#include "render/Simulation.h"
#include "sim/TraceQueries.h"
#include "tests/scripts/ScriptRun.h"
#include "tests/support/StemFiles.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace c3 {
namespace {

using test::VoiceLife;

// One script pass in simulated seconds. The bounds below allow a few of these, because a script
// can react to an ended voice or a passed time only in a later pass.
constexpr double Pass = 0.01;

// Names a run of consecutive entries in the stem table. The counts are written out at each call,
// so adding or moving an entry in the table changes which stems a test looks at.
std::vector<std::string> range(std::size_t first, std::size_t count) {
    return test::Names(EnScript::Stems, first, count);
}

// Every EN stem 2 s long, the pads 6 s (so their loops restart often), the opening 60 s.
class EnTest : public ::testing::Test {
  protected:
    void SetUp() override {
        test::writeToneWav(dir.path() / ProbeFile, 0.1);
        for (const std::string& stem : EnScript::StemNames()) write(stem, lengthOf(stem));
        for (const char* stem : SharedProcedures::HologramStems) write(stem, 3.0);
    }

    // The exact name is tested before the pattern. The opening's 60 s are far less than the 190 or
    // 200 s its part lasts, so a part that ended with its file would be noticed.
    static double lengthOf(const std::string& stem) {
        if (stem == "EN_THEME_full") return 60.0;
        if (stem.find("_pad") != std::string::npos) return 6.0;
        return 2.0;
    }

    // The subfolder is the first four characters of the stem, so "EN_M2_pad1" goes to "EN_M" and
    // "EN_THEME_full" to "EN_T".
    void write(const std::string& stem, double seconds) {
        test::writeToneWav(dir.path() / stem.substr(0, 4) / (stem + ".wav"), seconds, 330.0, 0.2,
                           22050, 1);
    }

    // Each call replaces the simulation, so a reference returned by an earlier call must not be
    // used afterwards. The fixed seed makes the random choices repeat from run to run.
    render::Simulation& start(int track, bool autoAdvance = false, std::uint64_t seed = 3) {
        sim_ = std::make_unique<render::Simulation>(
            render::SimOptions{.dataFolder = dir.prefix(), .seed = seed, .decodeSamples = false});
        sim_->setAutoAdvance(autoAdvance);
        sim_->select(track);
        return *sim_;
    }

    // Declared before the simulation, so it is destroyed after it and the folder outlives its
    // user.
    test::TempDir dir;
    std::unique_ptr<render::Simulation> sim_;
};

TEST_F(EnTest, Track19OpensWithTheFullThemeFor200sOr190sThenAnnouncesEntry20) {
    for (const bool autoAdvance : {false, true}) {
        SCOPED_TRACE(autoAdvance ? "auto advance on" : "auto advance off");
        auto& s = start(19, autoAdvance);
        s.runSeconds(220.0);
        const auto theme = sim::startsOf(s.events, "EN_THEME_full");
        ASSERT_EQ(theme.size(), 1u);
        const double length = autoAdvance ? 190.0 : 200.0;

        // Keeps the first announcement of entry 20 only. If there is none, -1 remains and the
        // comparison below fails.
        double announced = -1;
        for (const TraceEvent& e : sim::eventsOf(s.events, TraceKind::NowPlaying))
            if (e.track == 20 && announced < 0) announced = e.t;
        EXPECT_NEAR(announced, theme[0].t + length, 1.0);
        // Without auto advance the announcement leaves the selection on 19; with it, the selection
        // follows to 20.
        EXPECT_EQ(s.player.transport().selection, autoAdvance ? 20 : 19);
        for (const VoiceLife& v : test::LivesIn(s.events))
            if (v.stem != "EN_THEME_full") {
                EXPECT_GE(v.start, theme[0].t + length - Pass) << v.stem;
            }
    }
}

TEST_F(EnTest, Section1PlaysThreePassesOfSetAThen4Or8Or12OfSetBAndNoStingerOverAMelody) {
    auto& s = start(20);
    s.runSeconds(4000.0);
    const auto melodies = test::LivesIn(s.events, range(EnScript::MelodyA, 7));
    // A melody may be requested in the pass of a stinger's start, after it; never before it.
    for (const VoiceLife& st : test::LivesIn(s.events, range(EnScript::Stinger, 2))) {
        // Both comparisons are strict, so a melody starting at the same instant as the stinger
        // passes. With a stinger at 100.00, a melody sounding from 99.99 to 101.99 fails and one
        // starting at 100.00 does not.
        for (const VoiceLife& m : melodies)
            EXPECT_FALSE(m.start < st.start && st.start < m.end) << st.stem << " at " << st.start;
    }

    // Runs of set A and set B members in start order.
    std::vector<std::pair<char, int>> runs;
    // Collapses the melodies into counted runs: A, A, B gives {A,2}, {B,1}. Any name without
    // "mldyB" counts as set A.
    for (const VoiceLife& m : melodies) {
        const char set = m.stem.find("mldyB") != std::string::npos ? 'B' : 'A';
        if (runs.empty() || runs.back().first != set) runs.push_back({set, 0});
        ++runs.back().second;
    }
    // The third run is needed for more than its own check: only its start proves that the run of
    // set B is complete and not cut off by the end of the simulation.
    ASSERT_GE(runs.size(), 3u) << "A, B and A again";
    // Set A has three stems and set B four, so three passes of A give 9, and 4, 8 or 12 passes of
    // B give 16, 32 or 48.
    EXPECT_EQ(runs[0], std::make_pair('A', 9));
    EXPECT_EQ(runs[1].first, 'B');
    EXPECT_TRUE(runs[1].second == 16 || runs[1].second == 32 || runs[1].second == 48)
        << runs[1].second << " stems of set B";
    EXPECT_EQ(runs[2].first, 'A');
}

TEST_F(EnTest, Section2KeepsMelodiesAndMandolinsApartAndRepeatsItsStinger) {
    auto& s = start(21);
    s.runSeconds(720.0);
    const auto melodies = test::LivesIn(s.events, range(EnScript::M1Melody, 8));
    const auto mandolins = test::LivesIn(s.events, range(EnScript::M1Mandolin, 3));
    ASSERT_FALSE(melodies.empty());
    ASSERT_FALSE(mandolins.empty());
    // Checking the starts of both groups covers every overlap, since two voices begin to overlap
    // at the later of their starts.
    for (const VoiceLife& m : melodies) EXPECT_FALSE(test::AnySounds(mandolins, m.start));
    for (const VoiceLife& m : mandolins) EXPECT_FALSE(test::AnySounds(melodies, m.start));

    const auto stingers = test::LivesIn(s.events, {"EN_M2_stinger2"});
    ASSERT_GE(stingers.size(), 5u);
    // The gap runs from the end of one stinger to the start of the next. Even with the longest
    // gaps a round takes about 92 s, so 720 s has room for the five required above.
    for (std::size_t i = 1; i < stingers.size(); ++i) {
        const double gap = stingers[i].start - stingers[i - 1].end;
        EXPECT_GE(gap, 45.0 - Pass);
        EXPECT_LE(gap, 90.0 + 3 * Pass);
    }
}

TEST_F(EnTest, Section3CuesThudsToThePadKeepsStingersOffMelodiesAndPausesBeforeSetA) {
    auto& s = start(22);
    s.runSeconds(3000.0);

    // The pad gives a cue when it starts and each time its loop wraps.
    std::vector<double> cues;
    for (const TraceEvent& e : s.events)
        if ((e.kind == TraceKind::Start || e.kind == TraceKind::Wrap) && e.stem == "EN_M2_pad1")
            cues.push_back(e.t);
    const auto thuds = test::LivesIn(s.events, range(EnScript::M2Thud, 4));
    ASSERT_GT(thuds.size(), 3u);
    for (const VoiceLife& t : thuds) {
        // A thud may start from the cue up to two passes later: a cue at 60.00 allows 60.00 to
        // 60.02. The 1e-9 only absorbs rounding.
        EXPECT_TRUE(std::any_of(
            cues.begin(), cues.end(),
            [&](double c) { return t.start >= c - 1e-9 && t.start <= c + 2 * Pass + 1e-9; }))
            << t.stem << " at " << t.start;
    }

    const auto melodies = test::LivesIn(s.events, range(EnScript::M2SetA, 12));
    const auto stingers = test::LivesIn(s.events, range(EnScript::M2Stinger, 7));
    for (const VoiceLife& st : stingers) EXPECT_FALSE(test::AnySounds(melodies, st.start));
    for (const VoiceLife& m : melodies) EXPECT_FALSE(test::AnySounds(stingers, m.start));

    // After set C and its stingers, 2700-5400 ticks before "EN_M2_mldy1" (timed only where no rest
    // interrupted the wait).
    const auto phases = sim::eventsOf(s.events, TraceKind::Phase);
    int measured = 0;
    for (std::size_t i = 1; i < melodies.size(); ++i) {
        if (melodies[i].stem != "EN_M2_mldy1" || melodies[i - 1].stem != "EN_M2_mldyC2") continue;
        // The pause counts from the latest stinger end between the two melodies, not from the end
        // of set C.
        double lastStingerEnd = -1;
        for (const VoiceLife& st : stingers)
            if (st.start > melodies[i - 1].start && st.end <= melodies[i].start)
                lastStingerEnd = std::max(lastStingerEnd, st.end);
        ASSERT_GT(lastStingerEnd, 0) << "stingers come between set C and set A";
        const bool restBetween =
            std::any_of(phases.begin(), phases.end(), [&](const TraceEvent& p) {
                return p.t > lastStingerEnd && p.t < melodies[i].start;
            });
        if (restBetween) continue;
        const double pause = melodies[i].start - lastStingerEnd;
        // At 30 ticks per second this is 90 to 180 s.
        EXPECT_GE(pause, 2700.0 / 30.0 - Pass);
        EXPECT_LE(pause, 5400.0 / 30.0 + 3 * Pass);
        ++measured;
    }
    // Without this the test would pass even if every candidate had been skipped.
    EXPECT_GE(measured, 1);
}

TEST_F(EnTest, Section4SilencesHarpsAndHitsUnderTheLoopAndTakesTurnsWithTheMelody) {
    auto& s = start(23);
    s.runSeconds(1500.0);
    const auto loops = test::LivesIn(s.events, {"EN_M3_loop"});
    auto harpsAndHits = test::LivesIn(s.events, range(EnScript::M3Harp, 4));
    for (const VoiceLife& h : test::LivesIn(s.events, range(EnScript::M3Hits, 3)))
        harpsAndHits.push_back(h);
    const auto group = test::LivesIn(s.events, range(EnScript::M3Harp, 15));
    const auto melodies = test::LivesIn(s.events, range(EnScript::M3Melody, 5));
    ASSERT_FALSE(loops.empty());
    ASSERT_FALSE(melodies.empty());
    ASSERT_FALSE(harpsAndHits.empty());

    // Checked in one direction only, because the loop may start while a harp or hit still sounds.
    for (const VoiceLife& h : harpsAndHits)
        EXPECT_FALSE(test::AnySounds(loops, h.start)) << h.stem << " at " << h.start;
    for (const VoiceLife& g : group)
        EXPECT_FALSE(test::AnySounds(melodies, g.start)) << g.stem << " at " << g.start;
    // A melody may start over a harp or hit only when the loop has silenced its slot since.
    for (const VoiceLife& m : melodies) {
        for (const VoiceLife& g : group) {
            if (!g.sounds(m.start)) continue;
            // A harp from 100.0 to 102.0 and a loop starting at 100.5 allow a melody at 101.0;
            // without that loop start the same overlap fails.
            const bool orphaned = std::any_of(loops.begin(), loops.end(), [&](const VoiceLife& l) {
                return l.start >= g.start && l.start <= m.start;
            });
            EXPECT_TRUE(orphaned) << m.stem << " over " << g.stem << " at " << m.start;
        }
    }
}

TEST_F(EnTest, LeetPlaysItsGhostsInOrderAndAdvancesAfterTheSixth) {
    auto& s = start(18);
    s.runSeconds(200.0);
    const auto ghosts = test::LivesIn(s.events, NamesOf(EnScript::GhostStems));
    ASSERT_GE(ghosts.size(), 8u);
    for (std::size_t i = 0; i < ghosts.size(); ++i) {
        // The order wraps after six, so the seventh ghost is the first stem again.
        EXPECT_EQ(ghosts[i].stem, EnScript::GhostStems[i % 6].name);
        EXPECT_EQ(ghosts[i].volume, 15);
        if (i == 0) continue;
        const double gap = ghosts[i].start - ghosts[i - 1].end;
        EXPECT_GE(gap, 150.0 / 30.0 - Pass);
        EXPECT_LE(gap, 450.0 / 30.0 + 3 * Pass);
    }

    // This destroys the simulation behind s; the ghosts checked above were taken from it
    // beforehand.
    auto& a = start(18, /*autoAdvance=*/true);
    a.runSeconds(200.0);
    const auto advances = sim::eventsOf(a.events, TraceKind::Advance);
    ASSERT_EQ(advances.size(), 1u);
    EXPECT_EQ(advances[0].to, 19);
    const auto sixth = test::LivesIn(a.events, {"EN_THEME_ghost6"});
    ASSERT_EQ(sixth.size(), 1u);
    EXPECT_GE(advances[0].t, sixth[0].end);
    // The advance follows the sixth ghost's end directly, without waiting out another gap of 5 to
    // 15 s.
    EXPECT_LE(advances[0].t, sixth[0].end + 2 * Pass);
}

} // namespace
} // namespace c3
