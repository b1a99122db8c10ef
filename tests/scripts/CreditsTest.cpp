// The end credits: tracks 25 and 26.

#include "tests/scripts/ScriptRun.h"

#include <gtest/gtest.h>

namespace c3::test {
namespace {

using sim::firstTime;
using sim::startsOf;

void WriteCreditsStems(ScriptRun& r) {
    // Both longer than their time, so the stop is seen to cut them.
    r.stem("NA_SCENE12", 130.0);
    r.stem("TOHB_Endgame_Music", 170.0);
}

struct CreditsCase {
    int track;
    bool autoAdvance;
    std::vector<std::pair<std::string, int>> pieces; // stem, volume
    double stopAfter;                                // seconds from the first piece's start
};

TEST(Credits, PlaysItsPiecesAndStopsThePlayerAfterTheirTime) {
    const std::vector<CreditsCase> cases = {
        {25, false, {{"NA_SCENE12", 90}}, 125.0},
        {25, true, {{"NA_SCENE12", 90}, {"TOHB_Endgame_Music", 75}}, 285.0},
        {26, false, {{"TOHB_Endgame_Music", 75}}, 160.0},
        {26, true, {{"TOHB_Endgame_Music", 75}}, 160.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("track " + std::to_string(c.track) + (c.autoAdvance ? " auto" : ""));
        ScriptRun r;
        WriteCreditsStems(r);
        auto& s = r.start();
        s.setAutoAdvance(c.autoAdvance);
        s.select(c.track);
        r.runUntil(TraceKind::Stop, 400);

        const auto starts = r.of(TraceKind::Start);
        ASSERT_EQ(starts.size(), c.pieces.size());
        for (std::size_t i = 0; i < starts.size(); ++i) {
            EXPECT_EQ(starts[i].stem, c.pieces[i].first);
            EXPECT_EQ(starts[i].volume, c.pieces[i].second);
            EXPECT_FALSE(starts[i].loop);
        }
        const auto stops = r.of(TraceKind::Stop);
        ASSERT_EQ(stops.size(), 1u);
        EXPECT_NEAR(stops[0].t - starts[0].t, c.stopAfter, 1.0);
        // The stop cuts what still sounds and leaves no entry playing.
        EXPECT_NEAR(r.lives({starts.back().stem})[0].end, stops[0].t, 0.001);
        EXPECT_EQ(s.engine.SoundCount(), 0u);
        EXPECT_EQ(s.player.transport().currentTrack, -1);
        EXPECT_EQ(s.player.transport().nowPlaying, "");
        s.runSeconds(200);
        EXPECT_EQ(r.of(TraceKind::Start).size(), c.pieces.size());
    }
}

TEST(Credits, WithAutoAdvanceEntry26IsAnnouncedAndItsPieceStartsInTheNextPass) {
    ScriptRun r;
    WriteCreditsStems(r);
    auto& s = r.start();
    s.player.setSelection(26);
    s.player.renameSelected("Finale");
    s.setAutoAdvance(true);
    int selectedAtStart = -1;
    s.onEvent = [&](const TraceEvent& ev) {
        if (ev.kind == TraceKind::Start && ev.stem == "TOHB_Endgame_Music")
            selectedAtStart = s.player.transport().selection;
    };
    s.select(25);
    s.runSeconds(200);

    const auto texts = r.nowPlaying();
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[1].track, 26);
    EXPECT_EQ(texts[1].text, "Finale");
    const double scene = firstTime(r.events(), TraceKind::Start, "NA_SCENE12");
    EXPECT_NEAR(texts[1].t - scene, 125.0, 1.0);

    const double endgame = firstTime(r.events(), TraceKind::Start, "TOHB_Endgame_Music");
    EXPECT_NEAR(endgame - texts[1].t, 0.01, 0.001);
    EXPECT_EQ(selectedAtStart, 26);
    // The first piece is not stopped by going on.
    EXPECT_GT(r.lives({"NA_SCENE12"})[0].end, endgame + 4.0);
}

TEST(Credits, AMissingPiecePassesItsTimeInSilence) {
    ScriptRun r;
    auto& s = r.start();
    s.select(25);
    r.runUntil(TraceKind::Stop, 300);
    const double missing = firstTime(r.events(), TraceKind::Missing, "NA_SCENE12");
    ASSERT_GT(missing, 0.0);
    ASSERT_EQ(r.of(TraceKind::Stop).size(), 1u);
    EXPECT_NEAR(r.of(TraceKind::Stop)[0].t - missing, 125.0, 1.0);
}

// Selecting the playing entry again restarts it: the new start waits while the old voice fades
// instead of taking the busy slot for a piece that has run its time and stopping at once.
TEST(Credits, SelectedAgainWhileItsPieceFadesStartsItAnew) {
    for (const int track : {25, 26}) {
        SCOPED_TRACE(track);
        ScriptRun r;
        WriteCreditsStems(r);
        auto& s = r.start();
        s.select(track);
        s.runSeconds(10);
        s.select(track);
        s.runSeconds(100);
        const std::string stem = track == 25 ? "NA_SCENE12" : "TOHB_Endgame_Music";
        const auto lives = r.lives({stem});
        ASSERT_EQ(lives.size(), 2u);
        EXPECT_GE(lives[1].start, lives[0].end);
        EXPECT_LE(lives[1].start - lives[0].end, 0.011);
        EXPECT_TRUE(r.of(TraceKind::Stop).empty());
        r.runUntil(TraceKind::Stop, 200);
        ASSERT_EQ(r.of(TraceKind::Stop).size(), 1u);
        EXPECT_NEAR(r.of(TraceKind::Stop)[0].t - lives[1].start, track == 25 ? 125.0 : 160.0, 1.0);
    }
}

} // namespace
} // namespace c3::test
