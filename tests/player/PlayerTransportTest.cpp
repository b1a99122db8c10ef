// Transport of the player model on a real engine and offline audio: keyboard, track selection,
// pause, stop, volume and the automatic advance.

#include "tests/player/PlayerFixture.h"
#include "tests/support/Eventually.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <thread>

namespace c3::test {
namespace {

// Stands in for the window's list and notes which entries it is asked to scroll to. The general
// change notice is ignored, as the tests read the player's state directly.
class RecordingView final : public PlayerView {
  public:
    void playerChanged() override {}
    void keepItemVisible(int i) override { kept.push_back(i); }
    std::vector<int> kept;
};

enum class State { Idle, Playing, Paused };

struct KeyCase {
    const char* name;
    State state;
    int current; // entry playing or paused; ignored when Idle
    // Set apart from the playing entry because the keys differ in which one they go by. Left and
    // Right step from the playing entry: with 5 playing and 9 selected, Right starts 6. Up, Down
    // and letters move from the selection and start nothing.
    int selection;
    // A letter looks for the next name that begins with it, starting after the selection and
    // wrapping at the end. 'M' from 0 finds 7 and not 0 again; from 11 it wraps round to 0.
    int key;
    // What FormKeyDown returns. Enter gives false even where it starts, resumes or switches an
    // entry, so the return value does not tell whether the key had an effect.
    bool consumed;
    int selectionAfter;
    int currentAfter;
    // True in the idle rows as well, because no time runs before the key is pressed: the player
    // turns its timer off only in a pass that finds nothing left to do. False is expected only
    // where the player ends up paused.
    bool timerAfter;
    int selectsAfter; // track selections the key caused
};

class KeyboardTest : public PlayerFixture, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(KeyboardTest, ActsAsTheTableSays) {
    const KeyCase& c = GetParam();
    RecordingView view;
    player().addView(&view);
    if (c.state != State::Idle) {
        s().select(c.current);
        // Lets the one-second wait of the selection run out, so the key meets an entry that has
        // really started.
        s().runSeconds(1.5);
        if (c.state == State::Paused) player().btnPauseClick();
    }
    player().setSelection(c.selection);
    // Starting the entry has already logged a selection, so only the difference from here on
    // belongs to the key.
    const std::size_t selectsBefore = count(TraceKind::Select);
    // Drops the requests made while the state was set up; what is left afterwards was caused by
    // the key.
    view.kept.clear();

    EXPECT_EQ(player().FormKeyDown(c.key), c.consumed);
    EXPECT_EQ(player().transport().selection, c.selectionAfter);
    EXPECT_EQ(player().transport().currentTrack, c.currentAfter);
    EXPECT_EQ(player().transport().timerEnabled, c.timerAfter);
    EXPECT_EQ(count(TraceKind::Select) - selectsBefore, static_cast<std::size_t>(c.selectsAfter));
    // A consumed key has to bring the selected entry into view even when the selection did not
    // move, as with Up on entry 0. For keys left to the list nothing is required here.
    if (c.consumed) {
        ASSERT_FALSE(view.kept.empty());
        EXPECT_EQ(view.kept.back(), c.selectionAfter);
    }
    player().removeView(&view);
}

constexpr int F1 = 112;
constexpr auto Idle = State::Idle, Playing = State::Playing, Paused = State::Paused;

// name, state, current, selection, key, consumed, selection after, current after, timer, selects
// clang-format off
INSTANTIATE_TEST_SUITE_P(Keys, KeyboardTest, ::testing::Values(
    KeyCase{"IdleEnterWithoutSelection", Idle, -1, -1, KeyEnter, false, -1, -1, true, 0},
    KeyCase{"IdleEnterStartsSelection", Idle, -1, 3, KeyEnter, false, 3, 3, true, 1},
    KeyCase{"IdleSpaceWithoutSelectionStartsMenu", Idle, -1, -1, KeySpace, true, 0, 0, true, 1},
    KeyCase{"IdleSpaceStartsSelection", Idle, -1, 4, KeySpace, true, 4, 4, true, 1},
    KeyCase{"IdleLeftDoesNothing", Idle, -1, 3, KeyLeft, true, 3, -1, true, 0},
    KeyCase{"IdleRightDoesNothing", Idle, -1, 3, KeyRight, true, 3, -1, true, 0},
    KeyCase{"IdleUpMovesSelection", Idle, -1, 3, KeyUp, true, 2, -1, true, 0},
    KeyCase{"IdleUpStopsAtTop", Idle, -1, 0, KeyUp, true, 0, -1, true, 0},
    KeyCase{"IdleDownMovesSelection", Idle, -1, 3, KeyDown, true, 4, -1, true, 0},
    KeyCase{"IdleDownStopsAtBottom", Idle, -1, 26, KeyDown, true, 26, -1, true, 0},
    KeyCase{"IdleDownFromNoSelection", Idle, -1, -1, KeyDown, true, 0, -1, true, 0},
    KeyCase{"OtherKeyIsLeftToTheList", Idle, -1, 3, F1, false, 3, -1, true, 0},
    KeyCase{"PlayingEnterOnCurrentDoesNothing", Playing, 5, 5, KeyEnter, false, 5, 5, true, 0},
    KeyCase{"PlayingEnterOnOtherSelects", Playing, 5, 7, KeyEnter, false, 7, 7, true, 1},
    KeyCase{"PlayingSpacePauses", Playing, 5, 5, KeySpace, true, 5, 5, false, 0},
    KeyCase{"PlayingLeftSelectsPrevious", Playing, 5, 5, KeyLeft, true, 4, 4, true, 1},
    KeyCase{"PlayingRightSelectsNextOfCurrent", Playing, 5, 9, KeyRight, true, 6, 6, true, 1},
    KeyCase{"PlayingLeftOnFirstDoesNothing", Playing, 0, 0, KeyLeft, true, 0, 0, true, 0},
    KeyCase{"PlayingRightOnLastDoesNothing", Playing, 26, 26, KeyRight, true, 26, 26, true, 0},
    KeyCase{"PlayingUpOnlyMovesSelection", Playing, 5, 5, KeyUp, true, 4, 5, true, 0},
    KeyCase{"PlayingDownOnlyMovesSelection", Playing, 5, 5, KeyDown, true, 6, 5, true, 0},
    KeyCase{"PlayingLetterOnlyMovesSelection", Playing, 5, 5, 'M', true, 7, 5, true, 0},
    KeyCase{"PausedEnterOnCurrentResumes", Paused, 5, 5, KeyEnter, false, 5, 5, true, 0},
    KeyCase{"PausedSpaceResumes", Paused, 5, 5, KeySpace, true, 5, 5, true, 0},
    KeyCase{"PausedEnterOnOtherStopsAndSelects", Paused, 5, 7, KeyEnter, false, 7, 7, true, 1},
    KeyCase{"PausedLeftSelectsPrevious", Paused, 5, 5, KeyLeft, true, 4, 4, true, 1},
    KeyCase{"PausedRightSelectsNext", Paused, 5, 5, KeyRight, true, 6, 6, true, 1},
    KeyCase{"PausedUpStaysPaused", Paused, 5, 5, KeyUp, true, 4, 5, false, 0},
    KeyCase{"LetterFindsNextEntry", Idle, -1, 0, 'M', true, 7, -1, true, 0},
    KeyCase{"LetterWrapsToTop", Idle, -1, 11, 'M', true, 0, -1, true, 0},
    KeyCase{"LetterWithoutSelectionSearchesFromTop", Idle, -1, -1, 'E', true, 19, -1, true, 0},
    KeyCase{"LetterWrapsPastSelection", Idle, -1, 26, 'L', true, 1, -1, true, 0},
    KeyCase{"LetterWithoutMatchKeepsSelection", Idle, -1, 3, 'Z', true, 3, -1, true, 0}),
    [](const auto& tp) { return std::string(tp.param.name); });
// clang-format on

TEST_F(PlayerFixture, LetterSearchFoldsCaseAndSkipsEmptyNames) {
    player().setSelection(0);
    player().renameSelected("");
    player().setSelection(3);
    player().renameSelected("menu theme");
    // The search from the last entry wraps to 0, which would match as MENU but now has an empty
    // name. Entries 1 and 2 begin with another letter, so "menu theme" at 3 is the first match,
    // found although the key is a capital M.
    player().setSelection(26);
    EXPECT_TRUE(player().FormKeyDown('M'));
    EXPECT_EQ(player().transport().selection, 3); // entry 0 has no name any more
}

// What a selection does to what plays: the wait, and a fade or an immediate stop.
struct SelectionCase {
    const char* name;
    State state;
    bool doubleClickCurrent; // otherwise double click on entry 6
    // Seconds before the new entry starts: 2 when a playing entry is being faded out, which gives
    // the 60-tick fade time to end, and 1 when nothing sounds or a paused entry has been stopped.
    int wait;
    bool fadeOf60;
    bool voiceEndsAtOnce;
};

class SelectionTest : public PlayerFixture, public ::testing::WithParamInterface<SelectionCase> {};

TEST_P(SelectionTest, EndsWhatPlaysAndWaits) {
    const SelectionCase& c = GetParam();
    if (c.state != State::Idle) {
        s().select(5);
        s().runSeconds(1.5);
        startTestLoop();
        s().runSeconds(0.5);
        if (c.state == State::Paused) player().btnPauseClick();
    }
    // The voice number of the test loop, taken from its start event, so that a later fade can be
    // matched to this voice. It stays 0 in the idle case, which expects no fade.
    std::uint64_t loopVoice = 0;
    for (const auto& start : sim::eventsOf(s().events, TraceKind::Start))
        if (start.stem == kLoopStem) loopVoice = start.voice;
    // Everything logged before this index belongs to the setup and is left out of the checks.
    const std::size_t mark = s().events.size();

    s().select(c.doubleClickCurrent ? 5 : 6);

    EXPECT_EQ(engine().WaitSeconds, c.wait);
    EXPECT_EQ(engine().PhaseFlag, 1);
    EXPECT_TRUE(engine().TrackJustSelected);
    EXPECT_TRUE(player().transport().timerEnabled);
    EXPECT_TRUE(player().transport().pauseEnabled);
    EXPECT_TRUE(player().transport().stopEnabled);
    EXPECT_EQ(player().transport().currentTrack, c.doubleClickCurrent ? 5 : 6);
    // A copy of the events up to this moment, taken before more time runs below. The end of the
    // faded voice therefore never shows up in it, and the check on ends counts only voices cut off
    // by the selection itself.
    const std::vector<TraceEvent> after(s().events.begin() + static_cast<long>(mark),
                                        s().events.end());
    const auto fades = sim::eventsOf(after, TraceKind::Fade);
    const auto ends = sim::eventsOf(after, TraceKind::End);
    ASSERT_EQ(fades.size(), c.fadeOf60 ? 1u : 0u);
    if (c.fadeOf60) {
        EXPECT_EQ(fades[0].voice, loopVoice);
        EXPECT_EQ(fades[0].ticks, 60);
        EXPECT_FALSE(fades[0].automatic);
        // The fade has only been requested; the voice lives on until its 60 ticks have passed.
        EXPECT_TRUE(loopSlot.hasVoice());
        s().runSeconds(2.5);
        EXPECT_FALSE(loopSlot.hasVoice()) << "the fade of 2 seconds has ended the voice";
    }
    EXPECT_EQ(ends.size(), c.voiceEndsAtOnce ? 1u : 0u);
    // A selection during a pause stops the paused entry first and then selects, even if it is the
    // same entry. While playing, the change goes through the fade and logs no stop.
    EXPECT_EQ(sim::eventsOf(after, TraceKind::Stop).size(), c.state == State::Paused ? 1u : 0u);
    ASSERT_FALSE(sim::eventsOf(after, TraceKind::Select).empty());
    EXPECT_EQ(sim::eventsOf(after, TraceKind::Select).back().name,
              DefaultTrackNames[c.doubleClickCurrent ? 5 : 6]);
}

INSTANTIATE_TEST_SUITE_P(
    Selection, SelectionTest,
    ::testing::Values(
        SelectionCase{"NothingPlaying", State::Idle, false, 1, false, false},
        SelectionCase{"WhilePlaying", State::Playing, false, 2, true, false},
        SelectionCase{"DoubleClickRestartsCurrent", State::Playing, true, 2, true, false},
        SelectionCase{"WhilePaused", State::Paused, false, 1, false, true},
        SelectionCase{"DoubleClickWhilePausedRestarts", State::Paused, true, 1, false, true}),
    [](const auto& tp) { return std::string(tp.param.name); });

TEST_F(PlayerFixture, PlayWithoutSelectionDoesNothingAlsoWhilePaused) {
    player().btnPlayClick();
    EXPECT_EQ(player().transport().currentTrack, -1);
    s().select(2);
    player().btnPauseClick();
    player().setSelection(-1);
    // Without a selection Play does not even resume: the timer stays off, and the one selection
    // counted is that of entry 2 above.
    player().btnPlayClick();
    EXPECT_FALSE(player().transport().timerEnabled);
    EXPECT_EQ(count(TraceKind::Select), 1u);
}

// A suite switch and the script's announcement both write the entry in one pass.
TEST_F(PlayerFixture, EachNowPlayingChangeIsReportedOnce) {
    s().select(7);
    static_cast<MainWindowLink&>(player()).SetCurrentTrack(8);
    static_cast<MainWindowLink&>(player()).SetNowPlayingText("MA_THEME");
    static_cast<MainWindowLink&>(player()).SetNowPlayingText("MA_THEME");
    static_cast<MainWindowLink&>(player()).SetCurrentTrack(
        9); // same text, another entry: still a change
    static_cast<MainWindowLink&>(player()).SetNowPlayingText("MA_THEME");
    const auto shown = sim::eventsOf(s().events, TraceKind::NowPlaying);
    // Five calls give two reports. The repeated text for entry 8 is dropped, since both entry and
    // text are unchanged; for entry 9 the text is the same, but the entry is new.
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].track, 8);
    EXPECT_EQ(shown[1].track, 9);
    EXPECT_EQ(player().transport().nowPlaying, "MA_THEME");
}

TEST_F(PlayerFixture, AnEntryNamedEmptyShowsAnEmptyNowPlayingTextWhenItStarts) {
    s().select(0);
    // A text has to be showing first; otherwise the empty one expected at the end could simply be
    // the initial state.
    s().runSeconds(1.5);
    ASSERT_EQ(player().transport().nowPlaying, "MENU");
    player().setSelection(3);
    player().renameSelected("");
    s().select(3);
    // Entry 0 is still playing, so this selection waits 2 seconds instead of 1, and 1.5 seconds
    // would be too short.
    s().runSeconds(2.5);
    EXPECT_EQ(player().transport().currentTrack, 3);
    EXPECT_EQ(player().transport().nowPlaying, "");
}

double peak(const std::vector<float>& samples) {
    // The largest absolute sample value; an empty buffer gives 0, the same as silence.
    double p = 0.0;
    for (float x : samples) p = std::max(p, std::abs(static_cast<double>(x)));
    return p;
}

// Audio of the next seconds of the run, with passes as the player's timer allows them.
std::vector<float> renderSeconds(render::Simulation& s, double seconds) {
    std::vector<float> out;
    s.runSeconds(seconds, [&](const float* x, std::size_t frames) {
        // Samples are interleaved stereo, so a block holds two floats for each frame.
        out.insert(out.end(), x, x + 2 * frames);
    });
    return out;
}

TEST_F(PlayerFixture, PauseSilencesVoicesAndDoesNotCountThePausedTime) {
    s().select(3);
    startTestLoop();
    EXPECT_GT(peak(renderSeconds(s(), 0.3)), 0.1);

    player().btnPauseClick();
    EXPECT_FALSE(player().transport().timerEnabled);
    EXPECT_EQ(peak(renderSeconds(s(), 5.0)), 0.0);
    // 0.3 of the wait's one second had passed before the pause. Five more seconds would have used
    // it up if they counted.
    EXPECT_EQ(engine().WaitSeconds, 1) << "no pass runs while paused";

    player().btnPauseClick();
    EXPECT_TRUE(player().transport().timerEnabled);
    const auto resumed = renderSeconds(s(), 0.3);
    EXPECT_GT(peak(resumed), 0.1);
    // Only 0.6 seconds have run unpaused by now, still within the one-second wait.
    EXPECT_EQ(engine().WaitSeconds, 1) << "the five paused seconds were counted";
    EXPECT_TRUE(loopSlot.hasVoice());
}

TEST_F(PlayerFixture, SelectingAnotherEntryAfterALongPauseStillWaits) {
    s().select(3);
    s().runSeconds(0.3);
    player().btnPauseClick();
    s().runSeconds(30.0);
    player().setSelection(7);
    player().btnPlayClick(); // stops, then selects
    // The wait starts anew with this selection, so half a second leaves it unfinished. Were the 30
    // paused seconds added, the entry would have started by now.
    s().runSeconds(0.5);
    EXPECT_EQ(engine().WaitSeconds, 1);
    EXPECT_TRUE(engine().TrackJustSelected);
}

// The volume is the output stage's, after the mix (a replay applies it where the output did): at
// 0 the stream's meter, which reads what is heard, falls to 0 while the loop plays on and the mix
// goes on as it was; back up, it is heard again.
TEST_F(PlayerFixture, VolumeZeroSilencesWithoutStopping) {
    startTestLoop();
    // Has to be on before audio is rendered, as the checks below read the stream's level from the
    // meter.
    s().audio.setMetering(true);
    const audio::StreamId stream = loopSlot.voice()->channel();
    EXPECT_GT(peak(renderSeconds(s(), 0.2)), 0.1);
    EXPECT_GT(s().audio.peak(stream), 0.1f);
    player().trkVolumeChange(0);
    EXPECT_GT(peak(renderSeconds(s(), 0.3)), 0.1) << "the mix is the same at any volume";
    EXPECT_EQ(s().audio.peak(stream), 0.0f);
    EXPECT_TRUE(loopSlot.hasVoice());
    player().trkVolumeChange(10000);
    // The samples are not needed; rendering gives the meter new audio to read at the raised
    // volume.
    renderSeconds(s(), 0.1);
    EXPECT_GT(s().audio.peak(stream), 0.1f);
}

// A rest phase that waits to advance: Stop cancels it; without Stop the next entry starts.
TEST_F(PlayerFixture, StopDuringARestWithAutoAdvanceStartsNothingAfterwards) {
    // The round without Stop runs first and shows that this setup does lead to an advance. Only
    // then does the missing advance in the second round prove that Stop cancelled it.
    for (const bool stop : {false, true}) {
        SCOPED_TRACE(stop ? "stopped" : "left alone");
        s().setAutoAdvance(true);
        s().select(5);
        s().runSeconds(1.5);
        ASSERT_EQ(player().transport().nowPlaying, "LEIS_MUSIC");
        startTestLoop();
        // Together with the pending advance and the fading loop, this sets up by hand the moment
        // in which the script waits for the last voice to end before it moves on.
        engine().HologramDone = true;
        static_cast<MainWindowLink&>(player()).SetAdvancePending(true);
        // 30 ticks are one second, as 60 are two, so the voice ends well within the 10 seconds run
        // below.
        loopSlot.voice()->RequestFadeOut(30);
        const std::size_t selects = count(TraceKind::Select);

        if (stop) {
            player().btnStopClick();
            // The fade requested above still had its full second to go; Stop does not wait for it.
            EXPECT_FALSE(loopSlot.hasVoice()) << "Stop ends every voice at once";
            EXPECT_EQ(player().transport().currentTrack, -1);
            EXPECT_FALSE(player().transport().advancePending);
            EXPECT_FALSE(player().transport().pauseEnabled);
            EXPECT_FALSE(player().transport().stopEnabled);
            EXPECT_FALSE(engine().CurrentScriptTick);
            EXPECT_EQ(player().transport().nowPlaying, "");
            const auto np = sim::eventsOf(s().events, TraceKind::NowPlaying).back();
            EXPECT_EQ(np.track, -1);
            EXPECT_EQ(np.text, "");
        }
        s().runSeconds(10.0);
        if (stop) {
            EXPECT_EQ(count(TraceKind::Select), selects);
            EXPECT_EQ(player().transport().currentTrack, -1);
        } else {
            // Exactly one more selection: the advance must not fire again in the remaining
            // seconds.
            ASSERT_EQ(count(TraceKind::Select), selects + 1);
            const auto adv = sim::eventsOf(s().events, TraceKind::Advance).back();
            EXPECT_EQ(adv.from, 5);
            EXPECT_EQ(adv.to, 6);
            // Leaves the player idle for the next round, whose selection then waits one second and
            // is playing after 1.5.
            player().btnStopClick();
        }
    }
}

struct AdvanceCase {
    const char* name;
    std::vector<std::pair<int, std::string>> renames;
    int playing; // -1: idle
    // The advance starts from the entry with this name, not from the playing one: with 9 playing
    // and the text LEMT, which is entry 6, it goes to 7. The playing entry decides only when
    // several entries share the name.
    std::string text;
    // -1 means that the text matches no entry, and the advance then goes to entry 0, even while
    // another entry plays.
    std::optional<int> from; // nullopt: no advance
    int to;
};

class AdvanceTest : public PlayerFixture, public ::testing::WithParamInterface<AdvanceCase> {};

TEST_P(AdvanceTest, StartsTheEntryAfterTheOneNamed) {
    const AdvanceCase& c = GetParam();
    // Renaming works on the selection, so this has to be done before the entry is started and its
    // text set.
    for (const auto& [entry, name] : c.renames) {
        player().setSelection(entry);
        player().renameSelected(name);
    }
    if (c.playing >= 0) s().select(c.playing);
    // Replaces whatever text the selection left, so that each case decides alone which name the
    // advance looks up.
    static_cast<MainWindowLink&>(player()).SetNowPlayingText(c.text);

    static_cast<MainWindowLink&>(player()).AdvanceToNextTrack();

    const auto advances = sim::eventsOf(s().events, TraceKind::Advance);
    // After the last entry nothing is started and the player stays on it; the list does not wrap
    // to the top.
    if (!c.from) {
        EXPECT_TRUE(advances.empty());
        EXPECT_EQ(player().transport().currentTrack, c.playing);
        return;
    }
    ASSERT_EQ(advances.size(), 1u);
    EXPECT_EQ(advances[0].from, *c.from);
    EXPECT_EQ(advances[0].to, c.to);
    EXPECT_EQ(player().transport().currentTrack, c.to);
    EXPECT_EQ(player().transport().selection, c.to);
    // The advance goes through an ordinary selection, so the list's selection and the log follow
    // it.
    EXPECT_EQ(sim::eventsOf(s().events, TraceKind::Select).back().track, c.to);
}

INSTANTIATE_TEST_SUITE_P(
    Advance, AdvanceTest,
    ::testing::Values(
        AdvanceCase{"FromTheNamedEntry", {}, 9, "MA_M1", 9, 10},
        AdvanceCase{"NameComparedWithoutCase", {}, -1, "ma_m1", 9, 10},
        AdvanceCase{"TextOfAnotherEntry", {}, 9, "LEMT", 6, 7},
        AdvanceCase{
            "DuplicateNameAdvancesFromCurrent", {{3, "Same"}, {9, "Same"}}, 9, "Same", 9, 10},
        AdvanceCase{"DuplicateNameIdleTakesFirst", {{3, "Same"}, {9, "Same"}}, -1, "same", 3, 4},
        AdvanceCase{"EmptyNameOfCurrentEntry", {{5, ""}}, 5, "", 5, 6},
        AdvanceCase{"EmptyTextStartsFirstEntry", {}, -1, "", -1, 0},
        AdvanceCase{"UnknownTextStartsFirstEntry", {}, 4, "no such entry", -1, 0},
        AdvanceCase{"NothingAfterTheLastEntry", {}, 26, "End Credits", std::nullopt, 0}),
    [](const auto& tp) { return std::string(tp.param.name); });

} // namespace
} // namespace c3::test

namespace c3::test {

// A selection hands the track's stems to the decoder during its wait, before any pass asks for
// them; stems of other tracks and missing files are left alone.
TEST(PlayerPrefetch, SelectionDecodesTheTracksStemsDuringItsWait) {
    // Declared before the simulation and so destroyed after it: the folder is still there while
    // the engine and its decoder shut down.
    TempDir dir;
    // One stem for each of three tracks. Entry 8 may read only MA_THEME_pad1, and its other stems
    // have no file.
    test::writeDataFolder(dir.path(), {"MENU_Music", "MA_THEME_pad1", "LEIS_SAAV2_vox1"}, 0.2);
    render::SimOptions o;
    o.dataFolder = dir.prefix();
    render::Simulation s(o);
    // Taken before the selection, so that only reads caused by it are counted.
    const auto before = s.engine.audio().stats().stemsRead;
    s.player.setSelection(8); // an MA track
    s.player.btnPlayClick();
    // The worker looks at the files, then the stems are fetched from the start of a pass on.
    const auto reads = [&] {
        // Also called on every poll below. No time is run in the simulation, so a read cannot come
        // from a pass that starts a voice.
        s.engine.audio().drainNotifications([](audio::StreamId, audio::Notice) {});
        return s.engine.audio().stats().stemsRead - before;
    };
    EXPECT_TRUE(eventually(
        "a stem read", [&] { return reads() >= 1; }, std::chrono::seconds(10)));
    // Time for a wrong second read to show up; without it the count could be checked just after
    // the first one and pass too early.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(reads(), 1u) << "only the MA stem that exists is read, without a voice";
}

} // namespace c3::test
