// The voice: file lookup, one-shot and looped play, fades, loop restarts seen through the slot,
// pause and resume inside a slide, and stems that cannot be played.

#include "tests/engine/EngineFixture.h"
#include "tests/support/StemFiles.h"

#include <cmath>

namespace c3::test {
namespace {

using State = TESoundManager::VoiceState;

// The folder is the stem's first four characters even when these cut a word, so MA_THEME_y is
// looked up in MA_T, and a shorter stem such as AB is its own folder name. Inside the folder the
// bare name wins over .mp3, and .mp3 over .wav.
TEST(StemFileLookup, FolderFromTheFirstFourCharactersAndBareNameFirst) {
    TempDir dir;
    const std::string root = dir.prefix();
    dir.writeFile("AB/AB.wav", "x");
    dir.writeFile("LEIS/LEIS_x", "x");
    dir.writeFile("LEIS/LEIS_x.mp3", "x");
    dir.writeFile("LEIS/LEIS_x.wav", "x");
    dir.writeFile("MA_T/MA_THEME_y.mp3", "x");
    dir.writeFile("MA_T/MA_THEME_y.wav", "x");
    dir.writeFile("HOLO/HOLO_z.wav", "x");
    dir.writeFile("HOLO_z.wav", "x"); // beside the folder, never looked at
    const struct {
        const char* stem;
        std::string expected;
    } cases[] = {
        {"AB", root + "AB/AB.wav"},
        {"LEIS_x", root + "LEIS/LEIS_x"},
        {"MA_THEME_y", root + "MA_T/MA_THEME_y.mp3"},
        {"HOLO_z", root + "HOLO/HOLO_z.wav"},
        {"HOLO_none", ""},
    };
    for (const auto& c : cases) {
        const auto found = audio::findStemFile(StemFilesFor(root, c.stem));
        // A failed lookup is turned into an empty string, so HOLO_none can sit in the same table
        // as the stems that are found.
        EXPECT_EQ(found ? found->path : "", c.expected) << c.stem;
    }
}

// Thirty ticks make a second and the result is cut to whole milliseconds: 1 tick is 33.3 ms and
// gives 33. The 65535 case would overflow if the multiplication by 1000 were done in 16 bits, and
// a negative length counts as no slide.
TEST(SlideLength, TicksToMilliseconds) {
    EXPECT_EQ(SlideMilliseconds(90), 3000u);
    EXPECT_EQ(SlideMilliseconds(1), 33u);
    EXPECT_EQ(SlideMilliseconds(65535), 2184500u);
    EXPECT_EQ(SlideMilliseconds(-5), 0u);
}

TEST_F(EngineTest, OneShotPlaysToItsEndAndEmptiesItsSlot) {
    writeStem("SHOT_a", 0.3);
    slot.requestStart();
    engine.StartOneShot("SHOT_a", slot, 80);
    TESoundManager* voice = voiceIn(slot);
    ASSERT_NE(voice, nullptr);
    EXPECT_EQ(voice->state(), State::Holding);
    EXPECT_EQ(voice->countdown(), TESoundManager::OneShotHold);
    EXPECT_FLOAT_EQ(audio.volume(voice->channel()), 0.8f);
    EXPECT_EQ(engine.SoundCount(), 1u);

    // At 0.28 s the 0.3 s stem is still sounding. The next 0.04 s goes past its end and includes a
    // pass that notices it, after which the voice pointer is only history and is not followed
    // again.
    runFor(0.28);
    EXPECT_EQ(voiceIn(slot), voice);
    runFor(0.04);
    EXPECT_TRUE(slot.isEmpty());
    EXPECT_EQ(engine.SoundCount(), 0u);

    const auto starts = eventsOf(TraceKind::Start);
    const auto ends = eventsOf(TraceKind::End);
    ASSERT_EQ(starts.size(), 1u);
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(starts[0].stem, "SHOT_a");
    EXPECT_FALSE(starts[0].loop);
    EXPECT_EQ(starts[0].volume, 80);
    EXPECT_EQ(ends[0].voice, starts[0].voice);
    EXPECT_NEAR(ends[0].t - starts[0].t, 0.3, 0.015);
}

TEST_F(EngineTest, OneShotThatEndedJustBeforeAPauseStaysSilentOnResume) {
    writeStem("SHOT_a", 0.3);
    slot.requestStart();
    engine.StartOneShot("SHOT_a", slot, 80);
    runFor(0.29);
    // Two floats per frame: 882 frames are 20 ms at 44.1 kHz, which takes the stem from 0.29 s to
    // 0.31 s, past its 0.3 s end.
    std::vector<float> block(2 * 882);
    audio.render(block.data(), 882); // the stream ends; no pass has seen it yet
    engine.PauseAll();
    engine.ResumeAll();
    // Filled with ones so that the zeros below prove that render wrote silence, not that it left
    // the buffer alone.
    std::vector<float> after(2 * 441, 1.0f);
    audio.render(after.data(), 441);
    for (const float sample : after) ASSERT_EQ(sample, 0.0f);
    pass();
    EXPECT_TRUE(slot.isEmpty());
}

TEST_F(EngineTest, LoopHoldsUntilTheFirstFadeRequest) {
    writeStem("LOOP_a", 0.25);
    slot.requestStart();
    // The numbers after the slot are the volume in percent, then the fade-in, hold and automatic
    // fade-out in ticks. A hold of 65535 stands for endless.
    engine.StartLoop("LOOP_a", slot, 60, 0, 65535, 0);
    TESoundManager* voice = voiceIn(slot);
    ASSERT_NE(voice, nullptr);
    pass();
    EXPECT_FLOAT_EQ(audio.volume(voice->channel()), 0.6f) << "fade-in 0: full volume at once";
    runFor(0.05);
    EXPECT_EQ(voice->state(), State::Holding);

    runFor(3.0);
    EXPECT_GE(eventsOf(TraceKind::Wrap).size(), 10u);
    EXPECT_EQ(voiceIn(slot), voice);
    // Three seconds use up about 90 ticks, while one 0.25 s round uses fewer than 8. The countdown
    // can only be this high if a restart has reset it.
    EXPECT_GT(voice->countdown(), 65535 - 10) << "each restart puts the endless hold back";

    voice->RequestFadeOut(30);
    voice->RequestFadeOut(300); // a second request changes nothing
    // 30 ticks are one second, so the voice is still there after 0.9 s and gone after 1.05 s. Had
    // the second request counted, the fade would have lasted ten seconds.
    runFor(0.9);
    EXPECT_EQ(engine.SoundCount(), 1u);
    runFor(0.15);
    EXPECT_EQ(engine.SoundCount(), 0u);
    EXPECT_TRUE(slot.isEmpty());
    const auto fades = eventsOf(TraceKind::Fade);
    ASSERT_EQ(fades.size(), 1u);
    EXPECT_EQ(fades[0].ticks, 30);
    EXPECT_FALSE(fades[0].automatic);
}

TEST_F(EngineTest, RequestDuringTheAutomaticFadeRestartsIt) {
    writeStem("LOOP_a", 0.25);
    slot.requestStart();
    engine.StartLoop("LOOP_a", slot, 60, 0, 30, 60);
    // The hold of 30 ticks ends at 1.0 s, so the automatic two-second fade is about 0.2 s old
    // here. Unlike a fade that was requested, it gives way to a new request.
    runFor(1.2);
    ASSERT_EQ(eventsOf(TraceKind::Fade).size(), 1u);
    EXPECT_TRUE(eventsOf(TraceKind::Fade)[0].automatic);
    EXPECT_EQ(eventsOf(TraceKind::Fade)[0].ticks, 60);

    engine.RequestFadeOutAll(15);
    runFor(0.55);
    EXPECT_EQ(engine.SoundCount(), 0u) << "ended after 15 ticks, not the 60 of the automatic fade";
    ASSERT_EQ(eventsOf(TraceKind::Fade).size(), 2u);
    EXPECT_FALSE(eventsOf(TraceKind::Fade)[1].automatic);
}

// Runs of passes in which a script saw the restart code.
std::vector<int> RestartCodeRuns(const std::vector<std::int32_t>& codes) {
    std::vector<int> runs;
    int run = 0;
    for (const auto c : codes) {
        if (c == StemSlot::CodeLoopRestarted) {
            ++run;
        } else if (run > 0) {
            runs.push_back(run);
            run = 0;
        }
    }
    // A run still open at the last pass has no other code after it to close it, so it is added
    // here.
    if (run > 0) runs.push_back(run);
    return runs;
}

TEST_F(EngineTest, RestartCodeShowsForOneOrTwoPassesThenTheVoiceAgain) {
    writeStem("LOOP_a", 0.25);
    for (const bool fadeOnRestart : {false, true}) {
        SCOPED_TRACE(fadeOnRestart ? "fade requested on the restart" : "plain restarts");
        slot.clear();
        slot.requestStart();
        engine.StartLoop("LOOP_a", slot, 60, 0, 65535, 0);
        TESoundManager* voice = voiceIn(slot);
        std::vector<std::int32_t> codes;
        engine.CurrentScriptTick = [&] {
            codes.push_back(slot.code());
            // 600 ticks are 20 seconds, so the requested fade cannot end the voice within the 1.6
            // s of this round.
            if (fadeOnRestart && slot.isLoopRestarted()) engine.RequestFadeOutAll(600);
            if (slot.hasVoice()) {
                EXPECT_EQ(slot.voice(), voice);
            }
        };
        runFor(1.6);
        const auto runs = RestartCodeRuns(codes);
        EXPECT_GE(runs.size(), 5u);
        for (const int r : runs) EXPECT_TRUE(r == 1 || r == 2) << r;
        // The last restart falls near 1.5 s, so by now the slot must have changed back from the
        // restart code to the voice.
        EXPECT_EQ(slot.voice(), voice);
        // The callback holds references to locals of this round and must be removed before they go
        // out of scope.
        engine.CurrentScriptTick = nullptr;
        engine.StopAll();
    }
}

TEST_F(EngineTest, VoiceStoppedWhileTheRestartCodeShowsLeavesTheSlotEmpty) {
    writeStem("LOOP_a", 0.25);
    slot.requestStart();
    engine.StartLoop("LOOP_a", slot, 60, 0, 65535, 0);
    // The limit of 100 passes makes a loop that never restarts fail the assertion below instead of
    // hanging the test.
    for (int i = 0; i < 100 && !slot.isLoopRestarted(); ++i) pass();
    ASSERT_TRUE(slot.isLoopRestarted());
    engine.StopAll();
    EXPECT_TRUE(slot.isEmpty());
    // After a restart the voice normally returns to the slot a pass or two later. These passes
    // check that a stopped voice does not come back that way.
    runFor(0.05);
    EXPECT_TRUE(slot.isEmpty());
    EXPECT_EQ(eventsOf(TraceKind::End).size(), 1u);
}

TEST_F(EngineTest, SeveralRestartsInOneStalledPassKeepTheHoldRunning) {
    writeStem("LOOP_a", 0.1);
    slot.requestStart();
    engine.StartLoop("LOOP_a", slot, 60, 0, 60, 0);
    pass();
    // With a 0.1 s stem the restarts fall at 0.1, 0.2 and 0.3 s. Only an endless hold is put back
    // by a restart; if this 60-tick hold were too, the voice would still be playing after the two
    // seconds below.
    pass(0.35); // three restarts reach the same pass
    runFor(2.0);
    EXPECT_EQ(engine.SoundCount(), 0u) << "the 60-tick hold ran out and the voice ended";
    EXPECT_TRUE(slot.isEmpty());
}

TEST_F(EngineTest, PauseInsideAFadeInResumesAtTheSameVolumeAndEndsOnTime) {
    writeStem("LOOP_a", 1.0);
    slot.requestStart();
    engine.StartLoop("LOOP_a", slot, 80, 90, 65535, 0);
    TESoundManager* voice = voiceIn(slot);
    ASSERT_NE(voice, nullptr);
    runFor(1.5);
    engine.PauseAll();
    ASSERT_TRUE(voice->pausedInSlide());
    const float paused = voice->pausedVolume();
    // 1.5 s is half of the 90-tick fade-in, so the volume is half of 0.8.
    EXPECT_NEAR(paused, 0.4f, 0.02f);

    // The output keeps running while paused; the tick timer does not.
    std::vector<float> block(2 * 44100);
    audio.render(block.data(), 44100);
    clock.advance(600.0);
    // The clock is rebased before resuming so that the 600 seconds spent paused are not counted as
    // ticks, which would finish the slide at once.
    engine.RebaseClock();
    engine.ResumeAll();
    EXPECT_FLOAT_EQ(audio.volume(voice->channel()), paused);

    // This brings the slide to 2.9 s of its 3 s, at about 0.77. The next 0.15 s completes it,
    // which shows that the pause neither shortened nor lengthened the fade.
    runFor(1.4);
    EXPECT_LT(audio.volume(voice->channel()), 0.79f);
    EXPECT_EQ(voice->state(), State::FadingIn);
    runFor(0.15);
    EXPECT_NEAR(audio.volume(voice->channel()), 0.8f, 1e-4f);
    EXPECT_EQ(voice->state(), State::Holding);
}

TEST_F(EngineTest, StemThatCannotBePlayedEmptiesItsSlotAtOnce) {
    writeBytes(dir.path() / "NULL/NULL_zero.wav", {});
    writeBytes(dir.path() / "JUNK/JUNK_garbage.wav", std::vector<unsigned char>(4000, 0x5a));
    // A RIFF header cut off after ten bytes, stored under the bare name so that the lookup finds
    // it without an extension.
    writeBytes(dir.path() / "TRUN/TRUN_header", {'R', 'I', 'F', 'F', 0x24, 0, 0, 0, 'W', 'A'});
    for (const char* stem : {"NONE_missing", "NULL_zero", "JUNK_garbage", "TRUN_header"}) {
        for (const bool loop : {false, true}) {
            SCOPED_TRACE(std::string(stem) + (loop ? " looped" : " once"));
            // The events are cleared for each round because the counts below are per start.
            events.clear();
            slot.clear();
            slot.requestStart();
            if (loop) {
                engine.StartLoop(stem, slot, 50, 10, 65535, 10);
            } else {
                engine.StartOneShot(stem, slot, 50);
            }
            // Checked before any pass runs: the start call itself must empty the slot, or a script
            // waiting on it would see a sound that never plays.
            EXPECT_TRUE(slot.isEmpty());
            EXPECT_EQ(engine.SoundCount(), 0u);
            // A file that exists but cannot be decoded is reported as Missing too, just like one
            // that is not there.
            ASSERT_EQ(eventsOf(TraceKind::Missing).size(), 1u);
            EXPECT_EQ(eventsOf(TraceKind::Missing)[0].stem, stem);
            EXPECT_TRUE(eventsOf(TraceKind::Start).empty());
            pass();
        }
    }
}

} // namespace
} // namespace c3::test
