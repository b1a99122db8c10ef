// The tick clock: time to ticks and whole seconds, the silence speed-up, re-basing after a pause,
// the pending advance and the now-playing text of a pass.

#include "tests/engine/EngineFixture.h"

namespace c3::test {
namespace {

// A one-second stall: the state set before the pass and the ticks that pass must give. In these
// rows a silent second gives 60, except in phase 1 with the hologram not done, and a sounding
// voice keeps it at 30.
struct StallCase {
    const char* name;
    bool sound;
    std::uint16_t phase;
    bool hologramDone;
    double startAt;
    int ticks;
};

TEST_F(EngineTest, OneSecondStallGivesThirtyTicksOrSixtyInSilence) {
    const StallCase cases[] = {
        {"sound playing", true, 0, false, 1000.0, 30},
        {"silent play phase", false, 0, false, 1000.0, 60},
        {"silent rest, hologram done", false, 1, true, 1000.0, 60},
        {"silent rest awaiting a hologram", false, 1, false, 1000.0, 30},
        {"sound, across the day boundary", true, 0, false, 86399.5, 30},
        {"silence, across the day boundary", false, 0, true, 2 * 86400.0 - 0.25, 60},
    };
    writeStem("LOOP_a", 2.0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        engine.StopAll();
        clock.set(c.startAt);
        // Re-basing has to follow the set. The set may step back from 1001 to 1000 or leap ahead
        // to 86399.5, and that move must not count as elapsed time in the pass below.
        engine.BaseClock();
        engine.PhaseFlag = c.phase;
        engine.HologramDone = c.hologramDone;
        engine.WaitSeconds = 5;
        slot.clear();
        if (c.sound) {
            // The slot was just cleared, and StartLoop acts only on a slot with a start request,
            // so without this line the row would run in silence.
            slot.requestStart();
            engine.StartLoop("LOOP_a", slot, 50, 0, 65535, 0);
            ASSERT_TRUE(slot.hasVoice());
        }
        pass(1.0);
        EXPECT_EQ(engine.elapsedTicks(), c.ticks);
        EXPECT_EQ(engine.WaitSeconds, 4) << "whole seconds are never sped up";
        engine.StopAll();
    }
}

// The steps are exact in binary, so no rounding blurs the whole seconds. The first pass leaves
// 0.25 s gathered. The next brings it to 5.25 s: five whole seconds are taken from a wait of 1,
// which stops at 0, and 0.25 s stays.
TEST_F(EngineTest, LongStallEmptiesWaitSecondsAndKeepsOnlyTheFraction) {
    engine.WaitSeconds = 100;
    pass(0.25);
    EXPECT_EQ(engine.WaitSeconds, 100);
    engine.WaitSeconds = 1;
    pass(5.0);
    EXPECT_EQ(engine.WaitSeconds, 0);
    // 0.25 s is still gathered: another 0.5 s is not a whole second yet, 0.25 s more is.
    engine.WaitSeconds = 3;
    pass(0.5);
    EXPECT_EQ(engine.WaitSeconds, 3);
    pass(0.25);
    EXPECT_EQ(engine.WaitSeconds, 2);
}

TEST_F(EngineTest, TenMinutePauseCountsNeitherTicksNorSeconds) {
    writeStem("LOOP_a", 1.0);
    slot.requestStart();
    engine.StartLoop("LOOP_a", slot, 50, 30, 65535, 30);
    // Longer than the 600 s pause, so a pause counted by mistake would show as a wait of about
    // 100.
    engine.WaitSeconds = 700;
    runFor(0.5);
    TESoundManager* voice = voiceIn(slot);
    ASSERT_NE(voice, nullptr);
    const auto countdown = voice->countdown();
    const auto wait = engine.WaitSeconds;

    engine.PauseAll();
    // The clock moves without pass(), so no audio is rendered and no timer pass runs during the
    // pause. The re-basing then has to come before the next timer pass, which would otherwise see
    // all 600 s at once.
    clock.advance(600.0);
    engine.RebaseClock();
    engine.ResumeAll();
    pass(0.01);

    // A step of 0.01 s is 0.3 of a tick, so at most one tick can fall due, depending on the
    // fraction gathered before.
    EXPECT_LE(engine.elapsedTicks(), 1);
    EXPECT_GE(voice->countdown(), countdown - 1);
    EXPECT_GE(engine.WaitSeconds, wait - 1);
}

TEST_F(EngineTest, PendingAdvanceWaitsForTheLastVoiceOnlyWhenNoHologramIsAwaited) {
    writeStem("LOOP_a", 1.0);
    for (const bool hologramDone : {true, false}) {
        SCOPED_TRACE(hologramDone ? "hologram done" : "hologram awaited");
        slot.clear();
        slot.requestStart();
        engine.StartLoop("LOOP_a", slot, 50, 0, 65535, 0);
        int scriptCalls = 0;
        engine.CurrentScriptTick = [&] { ++scriptCalls; };
        engine.HologramDone = hologramDone;
        engine.PhaseFlag = 1;
        window.pending = true;
        window.advances = 0;
        engine.RequestFadeOutAll(30);

        int passes = 0;
        // A fade of 30 ticks at 30 a second is one second, or about 100 passes of 10 ms. The limit
        // of 300 ends the loop if the voice never does.
        while (engine.SoundCount() > 0 && passes < 300) {
            pass();
            ++passes;
            if (engine.SoundCount() > 0) {
                EXPECT_EQ(window.advances, 0);
            }
        }
        ASSERT_EQ(engine.SoundCount(), 0u);
        EXPECT_NEAR(passes, 100, 2) << "the voice fades for 30 ticks";
        // With the hologram done, the script is held back from the first pass of the fade. With
        // one awaited, it runs in every pass, also after the last voice has ended, and the advance
        // stays pending.
        if (hologramDone) {
            EXPECT_EQ(scriptCalls, 0);
            EXPECT_EQ(window.advances, 1) << "advance in the pass the last voice ended";
            EXPECT_FALSE(window.pending);
        } else {
            EXPECT_EQ(scriptCalls, passes);
            runFor(0.5);
            EXPECT_EQ(window.advances, 0);
            EXPECT_EQ(scriptCalls, passes + 50);
            EXPECT_TRUE(window.pending);
        }
        // The script refers to scriptCalls, which ends with this round of the loop, so it must not
        // stay set beyond it.
        engine.CurrentScriptTick = nullptr;
        window.pending = false;
    }
}

class FixedSwitch final : public SuiteSwitches {
  public:
    // Only 7 has a successor. Entry 8 gives -1, so the switch happens once and does not go on from
    // there.
    int SuiteSwitchFor(int currentTrack) const override { return currentTrack == 7 ? 8 : -1; }
};

TEST_F(EngineTest, NowPlayingTextFollowsSelectionWaitAndSuiteSwitch) {
    FixedSwitch switches;
    engine.setSuiteSwitches(&switches);

    // A selection shows its entry once the wait is over.
    window.current = 5;
    engine.TrackJustSelected = true;
    engine.WaitSeconds = 1;
    runFor(0.5);
    EXPECT_EQ(window.nowPlaying, "");
    runFor(0.6);
    EXPECT_EQ(window.nowPlaying, "entry 5");

    // Stop right after a selection: no entry, no text.
    window.nowPlaying.clear();
    // The text was emptied directly on the stub, which adds nothing to its list of shown texts.
    // The count of three below therefore also proves that no text was set while no entry was
    // current.
    window.current = -1;
    runFor(0.1);
    EXPECT_EQ(window.nowPlaying, "");

    // The first entry of a suite moves on to its second once the script has cleared the flag.
    window.current = 7;
    runFor(0.1);
    EXPECT_EQ(window.current, 7);
    engine.TrackJustSelected = false;
    pass();
    EXPECT_EQ(window.current, 8);
    EXPECT_EQ(window.nowPlaying, "entry 8");
    const auto& shown = window.shown;
    ASSERT_EQ(shown.size(), 3u); // entries 5, 7 and 8
    // The stub notes the current track at the moment the text is set, so an 8 here means the
    // engine switched the track before it set the text.
    EXPECT_EQ(shown[2].first, 8);
    EXPECT_EQ(shown[2].second, "entry 8");
}

TEST_F(EngineTest, ScriptMayClearItselfWhileRunning) {
    const std::string longName(200, 'x'); // held on the heap by the function object
    int calls = 0;
    // The assignment inside destroys the stored function while its body still runs. The captured
    // name is read after that, so the engine must keep the callable alive until the call returns.
    // Each run adds 200 / 200 = 1.
    engine.CurrentScriptTick = [this, longName, &calls] {
        engine.CurrentScriptTick = nullptr;
        calls += static_cast<int>(longName.size() / 200);
    };
    pass();
    pass();
    EXPECT_EQ(calls, 1);
}

} // namespace
} // namespace c3::test
