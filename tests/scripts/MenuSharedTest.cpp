// The MENU track and the procedures the scripts share: the phase switch, the hologram voices.

#include "tests/scripts/ScriptRun.h"

#include <gtest/gtest.h>

namespace c3::test {
namespace {

using sim::startsOf;

// Auto advance is left at its default here, so the end of the 5 s stem must lead nowhere: the
// Advance check at the end covers both selections.
TEST(Menu, PlaysItsStemOnceAndAgainWhenSelectedAgain) {
    ScriptRun r;
    r.stem("TOHO_MUSIC2", 5.0);
    auto& s = r.start();
    s.select(0);
    s.runSeconds(30);
    auto starts = startsOf(r.events(), "TOHO_MUSIC2");
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].volume, 55);
    EXPECT_FALSE(starts[0].loop);
    // The stem has long ended by 30 s, so the engine must hold no sound, and the second selection
    // starts with nothing left to fade.
    EXPECT_EQ(s.engine.SoundCount(), 0u);

    s.select(0);
    s.runSeconds(30);
    EXPECT_EQ(startsOf(r.events(), "TOHO_MUSIC2").size(), 2u);
    EXPECT_TRUE(r.of(TraceKind::Advance).empty());
}

// The next entry's stem is written as well, so its start can be compared with the end of the menu
// stem.
TEST(Menu, WithAutoAdvanceItsEndStartsTheNextEntry) {
    ScriptRun r;
    r.stem("TOHO_MUSIC2", 5.0);
    r.stem("LEIS_SAAV1", 60.0);
    auto& s = r.start();
    s.setAutoAdvance(true);
    s.select(0);
    s.runSeconds(20);

    const double ended = sim::firstTime(r.events(), TraceKind::End, "TOHO_MUSIC2");
    ASSERT_GT(ended, 0.0);
    const auto advances = r.of(TraceKind::Advance);
    ASSERT_EQ(advances.size(), 1u);
    EXPECT_EQ(advances[0].to, 1);
    EXPECT_NEAR(advances[0].t, ended, 0.05);
    EXPECT_GT(sim::firstTime(r.events(), TraceKind::Start, "LEIS_SAAV1"), ended);
}

TEST(Menu, SelectedAgainWhileItsStemFadesWaitsForTheSlot) {
    ScriptRun r;
    r.stem("TOHO_MUSIC2", 60.0);
    auto& s = r.start();
    s.select(0);
    s.runSeconds(5);
    // Taken before the selection, because the fade of the old voice is timed from that moment: 60
    // ticks at 30 per second is 2 s.
    const double reselected = s.now();
    s.select(0);
    s.runSeconds(10);

    const auto lives = r.lives({"TOHO_MUSIC2"});
    ASSERT_EQ(lives.size(), 2u);
    // The first voice fades for 60 ticks; only then is the slot free for the new start.
    EXPECT_NEAR(lives[0].end, reselected + 2.0, 0.1);
    EXPECT_GE(lives[1].start, lives[0].end);
}

// LEOF_SAAV has a plain play/rest cycle and offers no hologram voice.
TEST(TogglePhase, PlaysFor720SecondsThenRestsFor200WithEverythingFaded) {
    ScriptRun r;
    r.stem("LEOF_SAAV_pad", 10.0);
    r.stems(test::Names(LeofScript::Stems, LeofScript::SaavDrums, 8), 4.0);
    auto& s = r.start();
    bool holoStates = true;
    // The hologram state is sampled inside each Phase event, since a look after the run would show
    // only the last state.
    s.onEvent = [&](const TraceEvent& ev) {
        if (ev.kind == TraceKind::Phase)
            holoStates = holoStates && s.engine.HologramGroup == 0 && s.engine.HologramDone;
    };
    s.select(3);
    // Play and rest take 720 + 200 = 920 s, so 1000 s reaches the second play phase but not its
    // end at about 1640 s, which gives exactly three Phase events.
    s.runSeconds(1000);

    const auto phases = r.of(TraceKind::Phase);
    ASSERT_EQ(phases.size(), 3u);
    EXPECT_EQ(phases[0].phase, 0);
    EXPECT_EQ(phases[0].wait, 720);
    EXPECT_EQ(phases[1].phase, 1);
    EXPECT_EQ(phases[1].wait, 200);
    EXPECT_EQ(phases[2].phase, 0);
    EXPECT_NEAR(phases[1].t - phases[0].t, 720.0, 1.0);
    EXPECT_NEAR(phases[2].t - phases[1].t, 200.0, 1.0);
    EXPECT_TRUE(holoStates);

    // Every voice alive when the rest begins fades over 600 ticks; nothing starts in the rest.
    const double rest = phases[1].t;
    std::size_t alive = 0;
    for (const auto& l : r.lives(LeofScript::StemNames())) {
        // Both comparisons are strict, so a voice requested at the very time the rest begins
        // counts as alive, not as a start within the rest.
        EXPECT_FALSE(l.start > rest && l.start < phases[2].t) << l.stem;
        if (l.start <= rest && l.end > rest) {
            ++alive;
            EXPECT_LE(l.end, rest + 20.05) << l.stem;
            // The drums last 4 s and may end before the 600 ticks (20 s) are over. The 10 s pad
            // has to loop to be heard until the fade ends, so it alone is held to the full length.
            if (l.stem == "LEOF_SAAV_pad") {
                EXPECT_NEAR(l.end, rest + 20.0, 0.05);
            }
        }
    }
    EXPECT_GE(alive, 1u);
    for (const auto& f : r.of(TraceKind::Fade)) {
        if (f.automatic) continue;
        EXPECT_EQ(f.ticks, 600);
        EXPECT_NEAR(f.t, rest, 0.001);
    }
}

// TogglePhase is called directly, without running time, so many draws cost nothing and the fixed
// seed keeps the counts repeatable.
TEST(TogglePhase, MakesAHologramDueOnlyForATrackThatOffersOne) {
    ScriptRun r;
    auto& s = r.start(7);
    auto& e = s.engine;
    for (int group = 0; group <= 3; ++group) {
        int due = 0;
        for (int i = 0; i < 200; ++i) {
            // Flag 0 makes the next toggle begin a rest. The second toggle in the loop relies on
            // the flag left by this one and begins a play phase.
            e.PhaseFlag = 0;
            e.HologramGroup = static_cast<std::uint16_t>(group);
            s.scripts.shared.TogglePhase();
            if (!e.HologramDone) ++due;
            EXPECT_EQ(e.HologramGroup, 0);
            EXPECT_EQ(e.WaitSeconds, 200);
            // The group is offered again because the first toggle cleared it; the play phase must
            // clear it too and leave no hologram due.
            e.HologramGroup = static_cast<std::uint16_t>(group);
            s.scripts.shared.TogglePhase();
            EXPECT_TRUE(e.HologramDone);
            EXPECT_EQ(e.HologramGroup, 0);
            EXPECT_EQ(e.WaitSeconds, 720);
        }
        if (group == 0) {
            EXPECT_EQ(due, 0);
        } else {
            // At a 30% chance, 200 rests give about 60 due holograms; the bounds leave 25 or so on
            // either side.
            EXPECT_TRUE(due > 35 && due < 85) << "group " << group << ": " << due << " of 200";
        }
    }
    // The 800 rests begun above ran without auto advance, so none may have asked for an advance.
    EXPECT_FALSE(s.player.transport().advancePending);
    s.setAutoAdvance(true);
    e.PhaseFlag = 0;
    s.scripts.shared.TogglePhase();
    EXPECT_TRUE(s.player.transport().advancePending);
}

// The hologram procedure run on its own every pass, as a rest that awaits a hologram runs it.
struct HologramCase {
    std::uint16_t group;
    std::vector<std::string> stems;
};

TEST(ScheduleHolograms, PlaysOnlyTheOfferedGroupNeverRepeatingAMember) {
    const std::vector<HologramCase> cases = {
        {1, {"LEIS_SAAV2_vox1", "LEIS_SAAV2_vox2", "LEIS_SAAV2_vox3", "LEIS_SAAV2_vox4"}},
        {2, {"HOLO_B1", "HOLO_B2", "HOLO_B3"}},
        {3, {"HOLO_D1", "HOLO_D2"}},
    };
    for (const auto& c : cases) {
        ScriptRun r;
        // The stems of every group are written, so a pick from the wrong group would really start
        // and show up in the total count below.
        r.stems({SharedProcedures::HologramStems.begin(), SharedProcedures::HologramStems.end()},
                2.0);
        auto& s = r.start();
        int done = 0;
        // Group and flag are set again before each call, so a new hologram is wanted in every
        // pass. The flag being true after the call marks a pass in which one was dealt with.
        s.engine.CurrentScriptTick = [&] {
            s.engine.HologramGroup = c.group;
            s.engine.HologramDone = false;
            s.scripts.shared.ScheduleHolograms();
            if (s.engine.HologramDone) ++done;
        };
        s.runSeconds(200);

        const auto lives = r.lives(c.stems);
        ASSERT_GE(lives.size(), 8u) << "group " << c.group;
        EXPECT_EQ(r.of(TraceKind::Start).size(), lives.size()) << "only its own members";
        // One completion per start: a pass that only waits for the sounding hologram must leave
        // the flag false.
        EXPECT_EQ(done, static_cast<int>(lives.size()));
        EXPECT_TRUE(OneAtATime(lives));
        // With two members, never repeating is strict alternation.
        for (std::size_t i = 1; i < lives.size(); ++i)
            EXPECT_NE(lives[i].stem, lives[i - 1].stem) << "group " << c.group;
        for (const auto& st : r.of(TraceKind::Start)) EXPECT_EQ(st.volume, 50);
    }
}

// No stem is written, so each request ends as Missing. It must still set the flag, or a rest would
// wait for a hologram that can't come.
TEST(ScheduleHolograms, AMissingHologramStillCountsAsDone) {
    ScriptRun r;
    auto& s = r.start();
    int done = 0;
    s.engine.CurrentScriptTick = [&] {
        s.engine.HologramGroup = 2;
        s.engine.HologramDone = false;
        s.scripts.shared.ScheduleHolograms();
        if (s.engine.HologramDone) ++done;
    };
    s.runSeconds(60);
    EXPECT_TRUE(r.of(TraceKind::Start).empty());
    EXPECT_GE(r.of(TraceKind::Missing).size(), 2u);
    EXPECT_EQ(done, static_cast<int>(r.of(TraceKind::Missing).size()));
}

} // namespace
} // namespace c3::test
