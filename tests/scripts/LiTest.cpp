// The LI suite and its ghost track LELT, run on simulated time over a small data folder of tones.

#include "scripts/Li.h"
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

constexpr double Pass = 0.01;

// Every LI stem 4 s long, the pads 8 s (so their loops restart often), the opening 210 s.
class LiTest : public ::testing::Test {
  protected:
    void SetUp() override {
        test::writeToneWav(dir.path() / ProbeFile, 0.1);
        for (const std::string& stem : LiScript::StemNames()) write(stem, lengthOf(stem));
        for (const char* stem : SharedProcedures::HologramStems) write(stem, 3.0);
    }

    static double lengthOf(const std::string& stem) {
        if (stem == "LI_THEME_C") return 210.0;
        if (stem.find("_pad") != std::string::npos) return 8.0;
        return 4.0;
    }

    void write(const std::string& stem, double seconds) {
        test::writeToneWav(dir.path() / stem.substr(0, 4) / (stem + ".wav"), seconds, 220.0, 0.2,
                           22050, 1);
    }

    render::Simulation& start(int track, bool autoAdvance = false) {
        sim_ = std::make_unique<render::Simulation>(
            render::SimOptions{.dataFolder = dir.prefix(), .seed = 7, .decodeSamples = false});
        sim_->setAutoAdvance(autoAdvance);
        sim_->select(track);
        return *sim_;
    }

    test::TempDir dir;
    std::unique_ptr<render::Simulation> sim_;
};

std::vector<std::string> range(std::size_t first, std::size_t count) {
    return test::Names(LiScript::Stems, first, count);
}

TEST_F(LiTest, Track13PlaysTheOpeningAloneThenAnnouncesEntry14) {
    auto& s = start(13);
    s.runSeconds(1.0 + 202.0 + 720.0 + 200.0 + 5.0);

    const auto theme = sim::startsOf(s.events, "LI_THEME_C");
    ASSERT_EQ(theme.size(), 1u);
    EXPECT_EQ(theme[0].volume, 65);
    const double t0 = theme[0].t;

    const auto spans = test::LivesIn(s.events);
    for (const VoiceLife& v : spans)
        if (v.stem != "LI_THEME_C") {
            EXPECT_GE(v.start, t0 + 202.0 - Pass) << v.stem;
        }

    // The announcement repeated at the end of a rest writes what is already shown, so the trace
    // reports entry 14 once; the suite still names it after the rest.
    std::vector<double> announced;
    for (const TraceEvent& e : sim::eventsOf(s.events, TraceKind::NowPlaying))
        if (e.track == 14) announced.push_back(e.t);
    ASSERT_EQ(announced.size(), 1u);
    EXPECT_NEAR(announced[0], t0 + 202.0, 1.0);
    EXPECT_EQ(s.player.transport().nowPlaying, "LI_THEME");
    EXPECT_EQ(s.player.transport().currentTrack, 14);

    // The opening is not cut when section 1 begins.
    const auto themeSpan = test::LivesIn(s.events, {"LI_THEME_C"});
    EXPECT_NEAR(themeSpan[0].end, t0 + 210.0, 0.05);
}

TEST_F(LiTest, Section1MelodyPassesAlternateWithTheWailGroupAndNeverSoundTogether) {
    auto& s = start(14);
    s.runSeconds(720.0);

    const auto melodies = test::LivesIn(s.events, range(LiScript::MelodyA, 11));
    const auto wails = test::LivesIn(s.events, range(LiScript::Wail, 8));
    const auto wailsAndPipes = test::LivesIn(s.events, range(LiScript::Wail, 10));
    ASSERT_GE(melodies.size(), 11u);

    for (const VoiceLife& m : melodies)
        EXPECT_FALSE(test::AnySounds(wailsAndPipes, m.start)) << m.stem << " at " << m.start;
    for (const VoiceLife& w : wails)
        EXPECT_FALSE(test::AnySounds(melodies, w.start)) << w.stem << " at " << w.start;

    // Set A first, then 6 to 12 wail-group stems, then set B.
    for (std::size_t i = 0; i < 7; ++i)
        EXPECT_EQ(melodies[i].stem, LiScript::Stems[LiScript::MelodyA + i].name);
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_EQ(melodies[7 + i].stem, LiScript::Stems[LiScript::MelodyB + i].name);
    const double endOfA = melodies[6].start, startOfB = melodies[7].start;
    const auto between = std::count_if(wails.begin(), wails.end(), [&](const VoiceLife& w) {
        return w.start > endOfA && w.start < startOfB;
    });
    EXPECT_GE(between, 6);
    EXPECT_LE(between, 12);
}

// Members cued to a pad start only in the pass of the pad's request or in one of the (at most two)
// passes that show its loop restart.
void expectCuedTo(const std::vector<TraceEvent>& events, const std::string& pad,
                  const std::vector<std::string>& cued) {
    std::vector<double> cues;
    for (const TraceEvent& e : events)
        if ((e.kind == TraceKind::Start || e.kind == TraceKind::Wrap) && e.stem == pad)
            cues.push_back(e.t);
    int starts = 0;
    for (const VoiceLife& v : test::LivesIn(events, cued)) {
        ++starts;
        const bool onCue = std::any_of(cues.begin(), cues.end(), [&](double c) {
            return v.start >= c - 1e-9 && v.start <= c + 2 * Pass + 1e-9;
        });
        EXPECT_TRUE(onCue) << v.stem << " at " << v.start;
    }
    EXPECT_GT(starts, 3) << "too few cued starts to tell";
}

TEST_F(LiTest, Sections2And3StartCuedMembersOnlyOnThePadsRequestOrLoopRestart) {
    auto& m1 = start(15);
    m1.runSeconds(720.0);
    expectCuedTo(m1.events, "LI_M1_pad1", range(LiScript::M1Melody, 4));

    auto& m2 = start(16);
    m2.runSeconds(720.0);
    expectCuedTo(m2.events, "LI_M2_pad", range(LiScript::M2Loop, 3));
}

std::vector<VoiceLife> ghostSpans(const std::vector<TraceEvent>& events) {
    return test::LivesIn(events, NamesOf(LiScript::GhostStems));
}

TEST_F(LiTest, LeltPlaysItsGhostsInOrderQuietlyWithShortGaps) {
    auto& s = start(12);
    s.runSeconds(150.0);
    const auto ghosts = ghostSpans(s.events);
    ASSERT_GE(ghosts.size(), 8u);
    for (std::size_t i = 0; i < ghosts.size(); ++i) {
        EXPECT_EQ(ghosts[i].stem, LiScript::GhostStems[i % 6].name);
        EXPECT_EQ(ghosts[i].volume, 15);
        if (i == 0) continue;
        // 150-300 ticks between the end of one and the start of the next (no voice and no phase
        // speed-up right after program start), plus the pass that arms the gap.
        const double gap = ghosts[i].start - ghosts[i - 1].end;
        EXPECT_GE(gap, 150.0 / 30.0 - Pass);
        EXPECT_LE(gap, 300.0 / 30.0 + 3 * Pass);
    }
}

TEST_F(LiTest, LeltAdvancesAfterTheLastGhostAlsoWhenASecondSelectionContinuesHalfWay) {
    auto& s = start(12, /*autoAdvance=*/true);
    // Stop the first selection while its third ghost sounds.
    s.runSeconds(120.0, {}, [&] { return ghostSpans(s.events).size() == 3; });
    ASSERT_EQ(ghostSpans(s.events).size(), 3u);
    EXPECT_TRUE(sim::eventsOf(s.events, TraceKind::Advance).empty());

    const std::size_t before = s.events.size();
    s.select(12);
    s.runSeconds(120.0);
    const std::vector<TraceEvent> second(s.events.begin() + static_cast<long>(before),
                                         s.events.end());

    const auto ghosts = ghostSpans(second);
    ASSERT_EQ(ghosts.size(), 3u) << "the order continues with ghost4, ghostvox1, ghostvox2";
    EXPECT_EQ(ghosts[0].stem, "LI_THEME_ghost4");
    EXPECT_EQ(ghosts[2].stem, "LI_THEME_ghostvox2");

    const auto advances = sim::eventsOf(second, TraceKind::Advance);
    ASSERT_EQ(advances.size(), 1u);
    EXPECT_EQ(advances[0].from, 12);
    EXPECT_EQ(advances[0].to, 13);
    EXPECT_GE(advances[0].t, ghosts[2].end);
    EXPECT_LE(advances[0].t, ghosts[2].end + 2 * Pass);
}

} // namespace
} // namespace c3
