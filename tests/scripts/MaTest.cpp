// The MA suite and the LEMT ghost track, run on simulated time over a small data folder of short
// wav stems, checked on the trace.

#include "scripts/Ma.h"
#include "render/Simulation.h"
#include "sim/TraceQueries.h"
#include "tests/scripts/ScriptRun.h"
#include "tests/support/StemFiles.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace c3 {
namespace {

using render::Simulation;
using test::LivesIn;
using test::VoiceLife;

constexpr double kTick = 1.0 / 30.0;
constexpr double kPass = 1.0 / render::kPassesPerSecond;

// Stem lengths in seconds; every other stem lasts 3 s. The theme outlasts the opening's 160 s,
// the loops differ so their restarts do not line up.
const std::map<std::string, double> kLengths = {
    {"MA_THEME_full", 200.0}, {"MA_THEME_ghost", 25.0},   {"MA_THEME_pad1", 8.0},
    {"MA_THEME_pad2", 6.0},   {"MA_THEME_ostinato", 4.0}, {"MA_M1_pad", 9.0},
    {"MA_M2_pad", 10.0},      {"MA_M3_pad1", 7.0},        {"MA_M3_pad2", 5.0},
};

// Table names from first to last, both included.
std::vector<std::string> stemRange(std::size_t first, std::size_t last) {
    const auto names = MaScript::StemNames();
    return {names.begin() + static_cast<std::ptrdiff_t>(first),
            names.begin() + static_cast<std::ptrdiff_t>(last) + 1};
}

// Times at which a slot of stem shows a cue: the stem's request (its Start) or a loop restart.
std::vector<double> cueTimes(const std::vector<TraceEvent>& events, const std::string& stem) {
    std::vector<double> times;
    for (const TraceEvent& e : events)
        if ((e.kind == TraceKind::Start || e.kind == TraceKind::Wrap) && e.stem == stem)
            times.push_back(e.t);
    return times;
}

// The loop-restart marker stays in the slot for one pass after the restart is reported.
bool startsOnCue(double t, const std::vector<double>& cues) {
    return std::any_of(cues.begin(), cues.end(),
                       [t](double c) { return t >= c - 1e-9 && t - c <= kPass + 1e-9; });
}

class MaRun : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const auto& stem : MaScript::StemNames()) writeStem(stem);
        writeStem("HOLO_D1");
        writeStem("HOLO_D2");
    }

    void writeStem(const std::string& stem) {
        const auto it = kLengths.find(stem);
        const double seconds = it == kLengths.end() ? 3.0 : it->second;
        test::writeToneWav(dir.path() / stem.substr(0, 4) / (stem + ".wav"), seconds, 440.0, 0.25,
                           8000, 1);
    }

    Simulation& start(std::uint64_t seed, bool autoAdvance = false) {
        render::SimOptions options;
        options.dataFolder = dir.prefix();
        options.seed = seed;
        options.decodeSamples = false;
        run = std::make_unique<Simulation>(options);
        run->setAutoAdvance(autoAdvance);
        return *run;
    }

    MaScript& ma() { return run->scripts.ma; }
    const std::vector<TraceEvent>& events() const { return run->events; }

    // Selects track and runs until its first play phase is over; returns the play phase's window.
    // afterPass runs after every pass of that play phase.
    std::pair<double, double> playOnePhase(int track, const std::function<void()>& afterPass = {}) {
        run->select(track);
        double playFrom = -1.0, restFrom = -1.0;
        std::size_t seen = run->events.size();
        run->runSeconds(800.0, {}, [&] {
            for (; seen < run->events.size(); ++seen) {
                const TraceEvent& e = run->events[seen];
                if (e.kind != TraceKind::Phase) continue;
                if (e.phase == 0 && playFrom < 0.0) playFrom = e.t;
                if (e.phase == 1 && playFrom >= 0.0) restFrom = e.t;
            }
            if (afterPass && playFrom >= 0.0 && restFrom < 0.0) afterPass();
            return restFrom >= 0.0;
        });
        EXPECT_GE(playFrom, 0.0) << "no play phase began";
        EXPECT_GE(restFrom, 0.0) << "the play phase did not end";
        return {playFrom, restFrom};
    }

    // Every stem started in [from, to) is one of allowed.
    void expectOnlyStems(const std::vector<std::string>& allowed, double from, double to) {
        const std::set<std::string> ok(allowed.begin(), allowed.end());
        for (const TraceEvent& e : sim::eventsOf(events(), TraceKind::Start))
            if (e.t >= from && e.t < to) {
                EXPECT_TRUE(ok.count(e.stem)) << e.stem << " at " << e.t;
            }
    }

    test::TempDir dir;
    std::unique_ptr<Simulation> run;
};

// --- Track 7: the opening ---

TEST_F(MaRun, FullThemeOpensTrack7ThenAnnouncesEntry8WithoutCuttingTheTheme) {
    struct Case {
        bool autoAdvance;
        double openingSeconds;
    };
    for (const Case c : {Case{false, 160.0}, Case{true, 135.0}}) {
        SCOPED_TRACE(c.autoAdvance ? "auto advance on" : "auto advance off");
        Simulation& s = start(1, c.autoAdvance);
        s.select(7);
        s.runSeconds(220.0);

        const auto theme = LivesIn(events(), {"MA_THEME_full"});
        ASSERT_EQ(theme.size(), 1u);
        EXPECT_EQ(sim::startsOf(events(), "MA_THEME_full")[0].volume, 55);
        double announced = -1.0;
        for (const TraceEvent& e : sim::eventsOf(events(), TraceKind::NowPlaying))
            if (e.track == 8 && announced < 0.0) announced = e.t;
        ASSERT_GT(announced, 0.0) << "entry 8 never announced";
        // The first whole second is taken off after what is left of the running one.
        EXPECT_GT(announced - theme[0].start, c.openingSeconds - 1.0);
        EXPECT_LE(announced - theme[0].start, c.openingSeconds + kPass);

        // The theme alone, then section 1 under it; the theme is never faded.
        expectOnlyStems({"MA_THEME_full"}, 0.0, announced);
        EXPECT_NEAR(sim::firstTime(events(), TraceKind::Start, "MA_THEME_pad1", announced),
                    announced, 2 * kPass);
        EXPECT_NEAR(theme[0].end - theme[0].start, 200.0, 0.1);
        for (const TraceEvent& f : sim::eventsOf(events(), TraceKind::Fade))
            EXPECT_NE(f.voice, theme[0].voice);

        EXPECT_EQ(s.player.transport().currentTrack, 8);
        EXPECT_EQ(s.player.transport().nowPlaying, "MA_THEME");
        EXPECT_EQ(s.player.transport().selection, c.autoAdvance ? 8 : 7);
        EXPECT_EQ(ma().MaSection, 1);
    }
}

TEST_F(MaRun, Track7SelectedAgainWaitsForTheFadingThemeThenPlaysTheWholeOpening) {
    Simulation& s = start(2);
    s.select(7);
    s.runSeconds(30.0);
    const double again = s.now();
    s.select(7);
    s.runSeconds(200.0);

    const auto theme = LivesIn(events(), {"MA_THEME_full"});
    ASSERT_EQ(theme.size(), 2u);
    EXPECT_LT(theme[0].end, again + 3.0) << "the old theme fades with the selection";
    EXPECT_GE(theme[1].start, theme[0].end) << "one theme slot, so no overlap";
    expectOnlyStems({"MA_THEME_full"}, again, theme[1].start + 159.0);
    const double announced =
        sim::firstTime(events(), TraceKind::Start, "MA_THEME_pad1", theme[1].start);
    EXPECT_GT(announced - theme[1].start, 159.0);
    EXPECT_LE(announced - theme[1].start, 160.0 + 2 * kPass);
}

// --- Section 1 ---

TEST_F(MaRun, Section1PadAndGhostTakeTurnsAndPad2GivesWayToGhostAndOstinato) {
    int pad2Faded = 0;
    for (std::uint64_t seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(seed);
        start(seed);
        const auto [from, to] = playOnePhase(8);
        expectOnlyStems(stemRange(MaScript::ThemePad1, MaScript::ThemeMelody + 10), from, to);

        const auto pad1 = LivesIn(events(), {"MA_THEME_pad1"});
        const auto ghost = LivesIn(events(), {"MA_THEME_ghost"});
        const auto ostinato = LivesIn(events(), {"MA_THEME_ostinato"});
        ASSERT_GE(ghost.size(), 2u);
        ASSERT_GE(ostinato.size(), 1u);

        for (const VoiceLife& p : pad1)
            for (const VoiceLife& g : ghost)
                EXPECT_TRUE(p.end <= g.start || g.end <= p.start)
                    << "pad 1 at " << p.start << " overlaps the ghost at " << g.start;

        for (const VoiceLife& o : ostinato)
            EXPECT_TRUE(std::any_of(ghost.begin(), ghost.end(),
                                    [&](const VoiceLife& g) { return g.start == o.start; }))
                << "ostinato at " << o.start << " without a ghost";

        // Pad 2 never starts under the ghost or the ostinato; one already sounding when they
        // start fades over 30 ticks (a pass later when its loop has just restarted).
        auto holders = ghost;
        holders.insert(holders.end(), ostinato.begin(), ostinato.end());
        for (const VoiceLife& p : LivesIn(events(), {"MA_THEME_pad2"})) {
            for (const VoiceLife& h : holders) {
                EXPECT_FALSE(h.sounds(p.start)) << "pad 2 started at " << p.start;
                if (!p.sounds(h.start)) continue;
                const auto fades = sim::eventsOf(events(), TraceKind::Fade);
                const bool faded =
                    std::any_of(fades.begin(), fades.end(), [&](const TraceEvent& f) {
                        return f.voice == p.voice && f.ticks == 30 && f.t >= h.start &&
                               f.t <= h.start + 2 * kPass + 1e-9;
                    });
                EXPECT_TRUE(faded) << "pad 2 not faded when a holder started at " << h.start;
                EXPECT_LE(p.end, h.start + 30 * kTick + 3 * kPass);
                ++pad2Faded;
            }
        }

        // Pad 2, bass, harp and melody line run only while pad 1 sounds.
        auto carried = stemRange(MaScript::ThemeMelody, MaScript::ThemeMelody + 10);
        carried.insert(carried.end(), {"MA_THEME_pad2", "MA_THEME_bass", "MA_THEME_harp"});
        const auto carriedLives = LivesIn(events(), carried);
        EXPECT_GE(carriedLives.size(), 10u);
        for (const VoiceLife& c : carriedLives)
            EXPECT_TRUE(std::any_of(pad1.begin(), pad1.end(),
                                    [&](const VoiceLife& p) { return p.sounds(c.start); }))
                << c.stem << " at " << c.start << " without pad 1";

        // The melody line keeps its order from mldy1 to mldyC3, round and round.
        const auto line = stemRange(MaScript::ThemeMelody, MaScript::ThemeMelody + 10);
        const auto melody = LivesIn(events(), line);
        ASSERT_FALSE(melody.empty());
        EXPECT_EQ(melody[0].stem, "MA_THEME_mldy1");
        for (std::size_t i = 1; i < melody.size(); ++i) {
            const auto prev =
                std::find(line.begin(), line.end(), melody[i - 1].stem) - line.begin();
            EXPECT_EQ(melody[i].stem, line[static_cast<std::size_t>(prev + 1) % line.size()]);
        }
    }
    EXPECT_GE(pad2Faded, 1) << "no run had pad 2 sounding when a ghost started";
}

// --- Section 2 ---

TEST_F(MaRun, Section2MelodiesStartOnlyOnThePadsRequestOrLoopRestart) {
    for (std::uint64_t seed : {1u, 2u}) {
        SCOPED_TRACE(seed);
        start(seed);
        const auto [from, to] = playOnePhase(9);
        expectOnlyStems(stemRange(MaScript::M1Pad, MaScript::M1Melody + 2), from, to);

        const auto cues = cueTimes(events(), "MA_M1_pad");
        const auto melody =
            LivesIn(events(), stemRange(MaScript::M1Melody, MaScript::M1Melody + 2));
        ASSERT_GE(melody.size(), 6u);
        for (const VoiceLife& m : melody)
            EXPECT_TRUE(startsOnCue(m.start, cues)) << m.stem << " at " << m.start;
        // The first pass only arms the gap, so the first melody waits for a loop restart.
        EXPECT_GT(melody[0].start, from);
        // Every group plays each of its members.
        for (const auto& stem : stemRange(MaScript::M1Stingers, MaScript::M1Squeals + 2))
            EXPECT_FALSE(sim::startsOf(events(), stem).empty()) << stem;
    }
}

// --- Section 3 ---

TEST_F(MaRun, Section3MelodySetsAlternateAndTheOstinatoWaitsItsGapAndTheCue) {
    start(4);
    const auto [from, to] = playOnePhase(10);
    expectOnlyStems(stemRange(MaScript::M2Pad, MaScript::M2MelodySet1 + 4), from, to);

    // Set 0 first after program start, then set 1, each in order, switching after the fifth.
    const auto order = stemRange(MaScript::M2MelodySet0, MaScript::M2MelodySet1 + 4);
    const auto melody = LivesIn(events(), order);
    ASSERT_GE(melody.size(), 12u);
    for (std::size_t i = 0; i < melody.size(); ++i) EXPECT_EQ(melody[i].stem, order[i % 10]);

    const auto cues = cueTimes(events(), "MA_M2_pad");
    for (const VoiceLife& m : melody)
        if (m.stem.find("mldy1_") == std::string::npos) {
            EXPECT_TRUE(startsOnCue(m.start, cues)) << m.stem << " at " << m.start;
        }

    // The ostinato: 4200 ticks after the play phase began or after its previous end, then the
    // pad's next cue.
    const auto ostinato = LivesIn(events(), {"MA_M2_ostinato"});
    ASSERT_GE(ostinato.size(), 2u);
    double since = from;
    for (const VoiceLife& o : ostinato) {
        EXPECT_GE(o.start - since, 4200 * kTick) << "ostinato at " << o.start;
        EXPECT_LE(o.start - since, 4200 * kTick + 10.0 + 1.0) << "ostinato at " << o.start;
        EXPECT_TRUE(startsOnCue(o.start, cues)) << "ostinato at " << o.start;
        since = o.end;
    }
}

// --- Section 4 ---

TEST_F(MaRun, Section4MelodiesFollowTheSoundingPadWithAGapSetByTheLastMelody) {
    for (std::uint64_t seed : {1u, 5u}) {
        SCOPED_TRACE(seed);
        start(seed);
        // The cue pad names the pad that sounds, checked after every pass of the play phase.
        int wrongCuePad = 0;
        const auto [from, to] = playOnePhase(11, [&] {
            if (ma().stemSlots[MaScript::M3Pad1].hasVoice() && ma().cuePad() != MaScript::M3Pad1)
                ++wrongCuePad;
            if (ma().stemSlots[MaScript::M3Pad2].hasVoice() && ma().cuePad() != MaScript::M3Pad2)
                ++wrongCuePad;
        });
        EXPECT_EQ(wrongCuePad, 0);
        expectOnlyStems(stemRange(MaScript::M3Pad1, MaScript::M3Melody + 2), from, to);

        const auto pads = LivesIn(events(), std::vector<std::string>{"MA_M3_pad1", "MA_M3_pad2"});
        ASSERT_GE(pads.size(), 3u);
        for (std::size_t i = 1; i < pads.size(); ++i) EXPECT_NE(pads[i].stem, pads[i - 1].stem);

        const auto melody =
            LivesIn(events(), stemRange(MaScript::M3Melody, MaScript::M3Melody + 2));
        ASSERT_GE(melody.size(), 7u);
        for (const VoiceLife& m : melody) {
            const auto pad = std::find_if(pads.begin(), pads.end(),
                                          [&](const VoiceLife& p) { return p.sounds(m.start); });
            ASSERT_NE(pad, pads.end()) << m.stem << " at " << m.start << " with no pad";
            EXPECT_TRUE(startsOnCue(m.start, cueTimes(events(), pad->stem)))
                << m.stem << " at " << m.start << " off the cue of " << pad->stem;
        }

        // Gap after a melody's end up to the next start: its drawn gap, then up to one loop of
        // the pad (7 s at most) waiting for the cue.
        for (std::size_t i = 1; i < melody.size(); ++i) {
            const bool afterMldy3 = melody[i - 1].stem == "MA_M3_mldy3";
            const double minGap = afterMldy3 ? 1800 : 300;
            const double maxGap = afterMldy3 ? 5400 : 600;
            const double ticks = (melody[i].start - melody[i - 1].end) / kTick;
            EXPECT_GE(ticks, minGap) << melody[i].stem << " at " << melody[i].start;
            EXPECT_LE(ticks, maxGap + 7.0 / kTick + 3)
                << melody[i].stem << " at " << melody[i].start;
        }
    }
}

// --- Rests ---

TEST_F(MaRun, RestStartsNoSuiteStemAndOffersAtMostOneHologramOfGroup3) {
    int holograms = 0;
    for (std::uint64_t seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(seed);
        Simulation& s = start(seed);
        s.select(9);
        s.runSeconds(3 * 920.0 + 30.0);

        const auto phases = sim::eventsOf(events(), TraceKind::Phase);
        ASSERT_GE(phases.size(), 6u);
        for (std::size_t i = 0; i + 1 < phases.size(); ++i) {
            if (phases[i].phase != 1) continue;
            const double from = phases[i].t, to = phases[i + 1].t;
            int inRest = 0;
            for (const TraceEvent& e : sim::eventsOf(events(), TraceKind::Start)) {
                if (e.t < from || e.t >= to) continue;
                EXPECT_TRUE(e.stem == "HOLO_D1" || e.stem == "HOLO_D2") << e.stem << " at " << e.t;
                ++inRest;
            }
            EXPECT_LE(inRest, 1);
            holograms += inRest;
        }
    }
    EXPECT_GE(holograms, 1) << "no rest had its hologram";
}

// --- Track 6: the ghost track ---

TEST_F(MaRun, GhostTrackRepeatsTheGhostQuietlyWithGapsOf450To1800Ticks) {
    Simulation& s = start(7);
    s.select(6);
    // Nothing else sounds and no hologram is awaited after program start, so gap ticks count at
    // single speed.
    ASSERT_FALSE(s.engine.HologramDone);
    s.runSeconds(900.0);

    const auto ghost = LivesIn(events(), {"MA_THEME_ghost"});
    ASSERT_GE(ghost.size(), 6u);
    for (const TraceEvent& e : sim::startsOf(events(), "MA_THEME_ghost")) {
        EXPECT_EQ(e.volume, 15);
        EXPECT_FALSE(e.loop);
    }
    for (std::size_t i = 1; i < ghost.size(); ++i) {
        const double ticks = (ghost[i].start - ghost[i - 1].end) / kTick;
        EXPECT_GE(ticks, 450) << "ghost at " << ghost[i].start;
        EXPECT_LE(ticks, 1800 + 3) << "ghost at " << ghost[i].start;
    }
    EXPECT_EQ(s.player.transport().currentTrack, 6);
    EXPECT_TRUE(sim::eventsOf(events(), TraceKind::Phase).empty());
}

TEST_F(MaRun, GhostTrackWithAutoAdvanceMovesOnAfterItsFirstGhost) {
    struct Case {
        const char* name;
        bool stemPresent;
    };
    for (const Case c : {Case{"ghost present", true}, Case{"ghost missing", false}}) {
        SCOPED_TRACE(c.name);
        if (!c.stemPresent) std::filesystem::remove(dir.path() / "MA_T" / "MA_THEME_ghost.wav");
        Simulation& s = start(3, true);
        s.select(6);
        s.runSeconds(120.0, {}, [&] { return s.player.transport().currentTrack == 7; });

        ASSERT_EQ(s.player.transport().currentTrack, 7);
        const auto selects = sim::eventsOf(events(), TraceKind::Select);
        ASSERT_EQ(selects.size(), 2u);
        const double advanced = selects[1].t;
        const auto ghost = LivesIn(events(), {"MA_THEME_ghost"});
        if (c.stemPresent) {
            // It moves on in the pass in which the first ghost has ended.
            ASSERT_EQ(ghost.size(), 1u);
            EXPECT_NEAR(advanced, ghost[0].end, kPass + 1e-9);
        } else {
            // A missing ghost moves on in the pass in which it is requested.
            EXPECT_TRUE(ghost.empty());
            EXPECT_EQ(sim::firstTime(events(), TraceKind::Missing, "MA_THEME_ghost"), advanced);
        }
        EXPECT_EQ(ma().GhostPlayed, 0);
    }
}

} // namespace
} // namespace c3
