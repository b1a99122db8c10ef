// The LEIS script: the LEIS_SAAV1 / LEIS_SAAV2 suite and LEIS_MUSIC.

#include "tests/scripts/ScriptRun.h"

#include <gtest/gtest.h>

namespace c3::test {
namespace {

using sim::firstTime;
using sim::startsOf;

const std::vector<std::string> Vox = Names(LeisScript::Stems, LeisScript::Saav2Vox, 4);
const std::vector<std::string> Rhythm = Names(LeisScript::Stems, LeisScript::MusicRhythm, 3);

// Short stems everywhere; the recorded piece is shorter than its part, the pads loop.
void WriteLeisStems(ScriptRun& r) {
    r.stems(LeisScript::StemNames(), 4.0);
    r.stem("LEIS_SAAV1", 100.0);
    r.stem("LEIS_SAAV2_pad", 20.0);
    r.stem("LEIS_MUSIC_pad2", 20.0);
    r.stem("LEOF_SAAV_pad", 20.0);
}

TEST(Leis, SuiteAlternatesTheRecordedPieceAndTheGenerativePart) {
    ScriptRun r;
    WriteLeisStems(r);
    auto& s = r.start();
    s.select(1);
    s.runSeconds(1300);

    const auto first = startsOf(r.events(), "LEIS_SAAV1");
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[0].volume, 35);
    const double t0 = first[0].t;
    EXPECT_EQ(r.of(TraceKind::Start).front().stem, "LEIS_SAAV1");

    // Nothing else is scheduled while the piece plays; the generative part follows 150 s on.
    const double pad = firstTime(r.events(), TraceKind::Start, "LEIS_SAAV2_pad");
    EXPECT_NEAR(pad - t0, 150.0, 1.0);
    EXPECT_EQ(firstTime(r.events(), TraceKind::Start, "", t0 + 0.01), pad);
    const auto padStart = startsOf(r.events(), "LEIS_SAAV2_pad").front();
    EXPECT_TRUE(padStart.loop);
    EXPECT_EQ(padStart.volume, 50);
    EXPECT_EQ(padStart.fadeIn, 90);
    EXPECT_EQ(padStart.hold, 65535);

    // Then 720 s of it, a 200 s rest, and the recorded piece again.
    EXPECT_NEAR(first[1].t - pad, 920.0, 1.0);

    const auto texts = r.nowPlaying();
    ASSERT_EQ(texts.size(), 4u);
    const std::vector<std::pair<int, std::string>> expected = {
        {1, "LEIS_SAAV1"}, {2, "LEIS_SAAV2"}, {1, "LEIS_SAAV1"}, {2, "LEIS_SAAV2"}};
    for (std::size_t i = 0; i < texts.size(); ++i) {
        EXPECT_EQ(texts[i].track, expected[i].first);
        EXPECT_EQ(texts[i].text, expected[i].second);
    }
    EXPECT_NEAR(texts[1].t, pad, 0.001);
    EXPECT_NEAR(texts[2].t, first[1].t, 0.001);
    EXPECT_NEAR(texts[3].t - texts[2].t, 150.0, 1.0);
    EXPECT_EQ(s.player.transport().currentTrack, 2);
}

TEST(Leis, WithAutoAdvanceThePieceHas135SecondsAndTheSuiteGoesOnWithTrack3) {
    ScriptRun r;
    WriteLeisStems(r);
    auto& s = r.start();
    int selectedAtAnnounce = -1;
    s.onEvent = [&](const TraceEvent& ev) {
        if (ev.kind == TraceKind::Start && ev.stem == "LEIS_SAAV2_pad")
            selectedAtAnnounce = s.player.transport().selection;
    };
    s.setAutoAdvance(true);
    s.select(1);
    r.runUntil(TraceKind::Advance, 1000);

    const double piece = firstTime(r.events(), TraceKind::Start, "LEIS_SAAV1");
    const double pad = firstTime(r.events(), TraceKind::Start, "LEIS_SAAV2_pad");
    EXPECT_NEAR(pad - piece, 135.0, 1.0);
    EXPECT_EQ(selectedAtAnnounce, 2) << "with Auto advance the announced entry is selected";

    const auto advances = r.of(TraceKind::Advance);
    ASSERT_EQ(advances.size(), 1u);
    EXPECT_EQ(advances[0].from, 2);
    EXPECT_EQ(advances[0].to, 3);
    EXPECT_GE(advances[0].t - pad, 720.0);
    EXPECT_LE(advances[0].t - pad, 720.0 + 21.0);
    EXPECT_EQ(s.engine.SoundCount(), 0u);
}

TEST(Leis, VoxComeInOrderAcrossPartsAndSelections) {
    ScriptRun r;
    WriteLeisStems(r);
    auto& s = r.start();
    s.select(2);
    s.runSeconds(400);
    const std::size_t firstSelection = r.startOrder(Vox).size();
    EXPECT_EQ(startsOf(r.events(), "LEIS_SAAV1").size(), 0u) << "LEIS_SAAV2 starts generative";
    s.select(2);
    s.runSeconds(1400); // into the next LEIS_SAAV2 part, after a rest and the recorded piece

    const auto order = r.startOrder(Vox);
    ASSERT_GT(firstSelection, 2u);
    ASSERT_GT(order.size(), firstSelection + 8);
    EXPECT_EQ(order, Cycle(Vox, 0, order.size()));
    EXPECT_EQ(startsOf(r.events(), "LEIS_SAAV1").size(), 1u);
}

TEST(Leis, LeisMusicPadPatternAndOneRhythmLoopAtATime) {
    ScriptRun r;
    WriteLeisStems(r);
    auto& s = r.start();
    s.select(5);
    s.runSeconds(2 * (720 + 200 + 150 + 200) + 60);

    // Play phases: long, short, long, short, long; the pad sounds in the first two and the fifth.
    std::vector<double> plays;
    std::vector<double> lengths;
    const auto phases = r.of(TraceKind::Phase);
    for (std::size_t i = 0; i < phases.size(); ++i) {
        if (phases[i].phase != 0) continue;
        plays.push_back(phases[i].t);
        if (i + 1 < phases.size()) lengths.push_back(phases[i + 1].t - phases[i].t);
    }
    ASSERT_EQ(plays.size(), 5u);
    const std::vector<double> expectedLengths = {720, 150, 720, 150};
    ASSERT_EQ(lengths.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) EXPECT_NEAR(lengths[i], expectedLengths[i], 1.0) << i;

    std::vector<int> padPhases;
    for (const auto& p : startsOf(r.events(), "LEIS_MUSIC_pad2")) {
        int phase = 0;
        while (phase + 1 < static_cast<int>(plays.size()) && plays[phase + 1] <= p.t) ++phase;
        padPhases.push_back(phase);
        EXPECT_NEAR(p.t, plays[phase], 0.001);
    }
    EXPECT_EQ(padPhases, (std::vector<int>{0, 1, 4}));

    const auto rhythm = r.lives(Rhythm);
    ASSERT_GT(rhythm.size(), 5u);
    EXPECT_TRUE(OneAtATime(rhythm));
    // A timed loop lasts fade-in + hold + fade-out, however long its file.
    for (const auto& l : rhythm) {
        if (l.end > plays[4]) continue;
        const double ticks = l.stem == "LEIS_MUSIC_16ths" ? 450 : 540;
        if (l.end - l.start > 19.0) continue; // caught by the 600-tick fade of a rest
        EXPECT_NEAR(l.end - l.start, ticks / 30.0, 0.05) << l.stem;
    }
    EXPECT_TRUE(r.nowPlaying().size() == 1u) << "LEIS_MUSIC announces nothing";
}

TEST(Leis, MissingStemsGiveSilenceAndTheScriptGoesOn) {
    ScriptRun r;
    WriteLeisStems(r);
    for (const char* gone : {"LEIS_SAAV1", "LEIS_SAAV2_pad", "LEIS_SAAV2_vox2"})
        std::filesystem::remove(r.dir.path() / "LEIS" / (std::string(gone) + ".wav"));
    auto& s = r.start();
    s.select(1);
    s.runSeconds(500);

    // A silent LEIS_SAAV1 part of the same length.
    const double missingPiece = firstTime(r.events(), TraceKind::Missing, "LEIS_SAAV1");
    ASSERT_GT(missingPiece, 0.0);
    const auto texts = r.nowPlaying();
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_NEAR(texts[1].t - missingPiece, 150.0, 1.0);

    // The pad is asked for again in every pass of the part.
    std::size_t padAttempts = 0;
    for (const auto& m : r.of(TraceKind::Missing))
        if (m.stem == "LEIS_SAAV2_pad") ++padAttempts;
    EXPECT_GT(padAttempts, 300u * 90u);

    // A missing vox is a silent turn: the order goes on past it.
    const auto order = r.startOrder(Vox);
    ASSERT_GE(order.size(), 4u);
    const std::vector<std::string> without2 = {"LEIS_SAAV2_vox1", "LEIS_SAAV2_vox3",
                                               "LEIS_SAAV2_vox4"};
    EXPECT_EQ(order, Cycle(without2, 0, order.size()));
}

} // namespace
} // namespace c3::test
