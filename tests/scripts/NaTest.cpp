// The NA script (NA_M1).

#include "tests/scripts/ScriptRun.h"

#include <gtest/gtest.h>

namespace c3::test {
namespace {

using sim::firstTime;
using sim::startsOf;

const std::vector<std::string> Hits = Names(NaScript::Stems, NaScript::Hits, 6);
const std::vector<std::string> Orchestra = Names(NaScript::Stems, NaScript::Orchestra, 5);
const std::vector<std::string> Melody = Names(NaScript::Stems, NaScript::Melody, 18);

void WriteNaStems(ScriptRun& r) {
    r.stems(NaScript::StemNames(), 6.0);
    r.stem("NA_M1_pad1", 20.0);
    r.stems(LeofScript::StemNames(), 4.0);
    r.stem("NA_SCENE12", 130.0);
}

// True when no voice of a overlaps a voice of b.
bool Apart(const std::vector<VoiceLife>& a, const std::vector<VoiceLife>& b) {
    for (const auto& x : a)
        for (const auto& y : b)
            if (x.start < y.end && y.start < x.end) return false;
    return true;
}

TEST(Na, PadHoldsWhileOrchestraAndMelodyTakeTurnsThroughBothPhases) {
    ScriptRun r;
    WriteNaStems(r);
    auto& s = r.start();
    s.select(24);
    s.runSeconds(1700);

    // The pad starts once, at once, and is never faded: the phases only keep time.
    const auto pads = r.lives({"NA_M1_pad1"});
    ASSERT_EQ(pads.size(), 1u);
    EXPECT_LE(pads[0].start, 1.01);
    EXPECT_EQ(pads[0].end, std::numeric_limits<double>::infinity());
    for (const auto& f : r.of(TraceKind::Fade)) EXPECT_TRUE(f.automatic) << f.stem;

    const auto phases = r.of(TraceKind::Phase);
    ASSERT_EQ(phases.size(), 4u);
    EXPECT_EQ(std::make_pair(phases[0].phase, phases[0].wait), std::make_pair(0, 720));
    EXPECT_EQ(std::make_pair(phases[1].phase, phases[1].wait), std::make_pair(1, 200));
    EXPECT_EQ(std::make_pair(phases[2].phase, phases[2].wait), std::make_pair(0, 720));
    EXPECT_NEAR(phases[1].t - phases[0].t, 720.0, 1.0);

    // Members keep coming in the rest too.
    const auto melody = r.lives(Melody);
    const auto orchestra = r.lives(Orchestra);
    EXPECT_GT(firstTime(r.events(), TraceKind::Start, "", phases[1].t + 30.0), 0.0);
    EXPECT_LT(firstTime(r.events(), TraceKind::Start, "", phases[1].t + 30.0), phases[2].t);

    ASSERT_GT(melody.size(), 5u);
    ASSERT_GT(orchestra.size(), 5u);
    EXPECT_TRUE(Apart(melody, orchestra));
    EXPECT_EQ(r.startOrder(Melody), Cycle(Melody, 0, melody.size()));
    EXPECT_TRUE(OneAtATime(r.lives(Hits)));
    EXPECT_TRUE(OneAtATime(orchestra));
}

TEST(Na, MelodyOrderCarriesOverToTheNextSelection) {
    ScriptRun r;
    WriteNaStems(r);
    auto& s = r.start();
    s.select(24);
    s.runSeconds(400);
    const std::size_t first = r.startOrder(Melody).size();
    s.select(3);
    s.runSeconds(60);
    s.select(24);
    s.runSeconds(400);

    const auto order = r.startOrder(Melody);
    ASSERT_GT(first, 1u);
    ASSERT_GT(order.size(), first + 1);
    EXPECT_EQ(order, Cycle(Melody, 0, order.size()));
}

TEST(Na, WithAutoAdvanceTheTrackEndsAfter720SecondsAndTheFade) {
    ScriptRun r;
    WriteNaStems(r);
    auto& s = r.start();
    s.setAutoAdvance(true);
    s.select(24);
    r.runUntil(TraceKind::Advance, 900);

    const double pad = firstTime(r.events(), TraceKind::Start, "NA_M1_pad1");
    const auto advances = r.of(TraceKind::Advance);
    ASSERT_EQ(advances.size(), 1u);
    EXPECT_EQ(advances[0].to, 25);
    // Fade of 600 ticks, or a stem requested in the pass that began the rest finishing.
    EXPECT_GE(advances[0].t - pad, 720.0 - 1.0);
    EXPECT_LE(advances[0].t - pad, 720.0 + 20.0 + 6.0 + 0.1);
}

// A hologram group left behind by an MA, LI or EN track, and Auto advance switched on during a
// play phase: the rest that follows must still end the track. A due hologram would come from a
// 30% draw, hence several seeds; the group itself must be gone from the first pass on.
TEST(Na, HologramGroupLeftByAnEarlierTrackDoesNotHoldUpTheAdvance) {
    for (std::uint64_t seed = 1; seed <= 6; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        ScriptRun r;
        WriteNaStems(r);
        auto& s = r.start(seed);
        bool hologramDue = false;
        bool groupOffered = false;
        s.onEvent = [&](const TraceEvent& ev) {
            if (ev.kind == TraceKind::Phase && ev.phase == 1 && !s.engine.HologramDone)
                hologramDue = true;
            if (ev.kind == TraceKind::Start && s.engine.HologramGroup != 0) groupOffered = true;
        };
        s.engine.HologramGroup = 3;
        s.select(24);
        s.runSeconds(100);
        s.setAutoAdvance(true);
        r.runUntil(TraceKind::Advance, 900);

        EXPECT_FALSE(groupOffered);
        EXPECT_FALSE(hologramDue);
        const auto advances = r.of(TraceKind::Advance);
        ASSERT_EQ(advances.size(), 1u);
        EXPECT_EQ(advances[0].to, 25);
        EXPECT_LE(advances[0].t, 1.0 + 720.0 + 26.1);
    }
}

} // namespace
} // namespace c3::test
