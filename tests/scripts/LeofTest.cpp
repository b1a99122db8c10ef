// The LEOF script: LEOF_SAAV and LEOF_OS_MUSIC.

#include "tests/scripts/ScriptRun.h"

#include <gtest/gtest.h>

namespace c3::test {
namespace {

using sim::firstTime;
using sim::startsOf;

const std::vector<std::string> Melody = Names(LeofScript::Stems, LeofScript::SaavMelody, 4);
const std::vector<std::string> Fourteen = Names(LeofScript::Stems, LeofScript::OsMusicFourteen, 14);

void WriteLeofStems(ScriptRun& r) {
    r.stems(LeofScript::StemNames(), 4.0);
    r.stem("LEOF_SAAV_pad", 20.0);
    r.stem("LEOF_OS_MUSIC_pad", 20.0);
    r.stem("LEOF_SAAV_rhythm", 10.0);
    r.stems(LeisScript::StemNames(), 4.0);
}

TEST(Leof, LeofSaavMelodyInOrderAfterGapsRhythmLoopAndHeldPad) {
    ScriptRun r;
    WriteLeofStems(r);
    auto& s = r.start();
    s.select(3);
    s.runSeconds(1000);

    // The order starts at mldy1 after program start and wraps after the tonal stem.
    const auto melody = r.lives(Melody);
    ASSERT_GT(melody.size(), 15u);
    EXPECT_EQ(r.startOrder(Melody), Cycle(Melody, 0, melody.size()));
    // Each after a gap of 450-900 ticks from the end of the one before (within one play phase).
    const double rest = r.of(TraceKind::Phase)[1].t;
    for (std::size_t i = 1; i < melody.size(); ++i) {
        if (melody[i].start > rest) break;
        const double gap = melody[i].start - melody[i - 1].end;
        EXPECT_GE(gap, 15.0) << i;
        EXPECT_LE(gap, 30.05) << i;
    }

    // The rhythm loop sounds 60 + 1800 + 450 ticks each time, whatever its file's length.
    const auto rhythm = r.lives({"LEOF_SAAV_rhythm"});
    ASSERT_GE(rhythm.size(), 5u);
    EXPECT_NEAR(rhythm[0].end - rhythm[0].start, 2310.0 / 30.0, 0.05);
    EXPECT_TRUE(OneAtATime(rhythm));
    EXPECT_TRUE(OneAtATime(r.lives(Names(LeofScript::Stems, LeofScript::SaavDrums, 3))));

    // The pad starts with each play phase and ends only by the fade of the rest.
    const auto pads = r.lives({"LEOF_SAAV_pad"});
    ASSERT_EQ(pads.size(), 2u);
    EXPECT_NEAR(pads[0].end, rest + 20.0, 0.05);
    EXPECT_TRUE(startsOf(r.events(), "LEOF_OS_MUSIC_pad").empty());
}

TEST(Leof, FourteenStemGroupPlaysOneMemberAtATime) {
    ScriptRun r;
    WriteLeofStems(r);
    auto& s = r.start();
    s.select(4);
    s.runSeconds(720);

    const auto lives = r.lives(Fourteen);
    ASSERT_GT(lives.size(), 30u);
    EXPECT_TRUE(OneAtATime(lives));
    std::set<std::string> seen;
    for (std::size_t i = 0; i < lives.size(); ++i) {
        seen.insert(lives[i].stem);
        if (i > 0) {
            EXPECT_NE(lives[i].stem, lives[i - 1].stem);
        }
    }
    EXPECT_GE(seen.size(), 10u);
    // The timed loops among them: fade-in + hold + fade-out.
    const std::map<std::string, double> loopSeconds = {{"LEOF_OS_MUSIC_logs", 12.0},
                                                       {"LEOF_OS_MUSIC_drum2", 11.0}};
    for (const auto& l : lives) {
        const auto it = loopSeconds.find(l.stem);
        if (it != loopSeconds.end()) {
            EXPECT_NEAR(l.end - l.start, it->second, 0.05);
        }
    }
    EXPECT_EQ(startsOf(r.events(), "LEOF_OS_MUSIC_pad").size(), 1u);
}

TEST(Leof, AutoAdvanceGoesFromLeofSaavToLeofOsMusicToLeisMusicOnceAllIsSilent) {
    ScriptRun r;
    WriteLeofStems(r);
    auto& s = r.start();
    s.setAutoAdvance(true);
    s.select(3);
    r.runUntil(TraceKind::Advance, 800);
    r.runUntil(TraceKind::Advance, 800);

    const auto advances = r.of(TraceKind::Advance);
    ASSERT_EQ(advances.size(), 2u);
    EXPECT_EQ(std::make_pair(advances[0].from, advances[0].to), std::make_pair(3, 4));
    EXPECT_EQ(std::make_pair(advances[1].from, advances[1].to), std::make_pair(4, 5));

    const auto phases = r.of(TraceKind::Phase);
    for (const auto& a : advances) {
        // The rest began at the end of a 720 s play phase; the advance waits for the last voice.
        double rest = -1;
        for (const auto& p : phases)
            if (p.phase == 1 && p.t <= a.t) rest = p.t;
        ASSERT_GT(rest, 0.0);
        double lastEnd = 0;
        for (const auto& e : r.of(TraceKind::End))
            if (e.t <= a.t) lastEnd = e.t;
        EXPECT_GT(lastEnd, rest);
        EXPECT_NEAR(a.t, lastEnd, 0.011);
        EXPECT_LE(a.t - rest, 20.05);
    }
    EXPECT_NEAR(phases[1].t - phases[0].t, 720.0, 1.0);
    EXPECT_EQ(r.of(TraceKind::Select).back().track, 5);
}

} // namespace
} // namespace c3::test
