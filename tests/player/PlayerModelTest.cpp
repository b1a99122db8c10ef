// The player as the one model: several views watch it, each event reaches them once, and it is
// driven and closed without a window.

#include "gamedata/ConfigIni.h"
#include "tests/player/PlayerFixture.h"

#include <functional>

namespace c3::test {
namespace {

// Counts the notifications, so a test can tell one call per event from several.
class CountingView final : public PlayerView {
  public:
    void playerChanged() override { ++changes; }
    int changes = 0;
};

TEST_F(PlayerFixture, EachEventReachesEveryViewOnceAfterItIsDone) {
    CountingView first, second;
    player().addView(&first);
    player().addView(&second);
    player().addView(&first); // once is enough
    PlaybackState stateSeen = PlaybackState::Stopped;
    // Reads the player from inside the notification and so records the state the views find at
    // that moment. A call made before the event was over would show the old state.
    struct Probe final : PlayerView {
        Probe(Player& player, PlaybackState& seen) : player_(player), seen_(seen) {}
        void playerChanged() override { seen_ = player_.transport().playback; }
        Player& player_;
        PlaybackState& seen_;
    } probe(player(), stateSeen);
    player().addView(&probe);

    // The rows build on each other: each starts from the state the one before left, so their order
    // matters.
    const struct {
        const char* name;
        std::function<void()> act;
        PlaybackState after;
    } events[] = {
        {"a click on an entry", [&] { player().lstTracksMouseDown(3); }, PlaybackState::Stopped},
        {"Play", [&] { player().btnPlayClick(); }, PlaybackState::Playing},
        {"the pass that names the entry",
         [&] {
             // Moves the clock 1.5 seconds first and then runs a single pass, so exactly one
             // notification is due.
             s().clock.advance(1.5);
             player().TimerPass();
         },
         PlaybackState::Playing},
        {"Right: select the next entry, then play it", [&] { player().FormKeyDown(KeyRight); },
         PlaybackState::Playing},
        {"Space pauses", [&] { player().FormKeyDown(KeySpace); }, PlaybackState::Paused},
        {"Left while paused: stop, select the entry before, play it",
         [&] { player().FormKeyDown(KeyLeft); }, PlaybackState::Playing},
        {"Stop", [&] { player().btnStopClick(); }, PlaybackState::Stopped},
        {"the auto advance menu item", [&] { player().mnuAutoAdvanceClick(true); },
         PlaybackState::Stopped},
    };
    for (const auto& e : events) {
        SCOPED_TRACE(e.name);
        first.changes = second.changes = 0;
        e.act();
        // Rows such as Right do several things, select and then play, yet the views may be told
        // just once.
        EXPECT_EQ(first.changes, 1);
        EXPECT_EQ(second.changes, 1);
        EXPECT_EQ(stateSeen, e.after) << "the views are told once the event is over";
    }
    EXPECT_EQ(player().transport().nowPlaying, "") << "Stop emptied what the pass had named";

    // After this the second view still counts, which shows that removing one view leaves the
    // others registered.
    player().removeView(&first);
    first.changes = second.changes = 0;
    player().setSelection(4);
    EXPECT_EQ(first.changes, 0);
    EXPECT_EQ(second.changes, 1);
    // The views are locals while the player belongs to the fixture and outlives them, so they are
    // taken out before they go.
    player().removeView(&second);
    player().removeView(&probe);
}

TEST_F(PlayerFixture, ReadsBackStateVolumeAndAutoAdvance) {
    CountingView view;
    player().addView(&view);
    EXPECT_EQ(player().transport().playback, PlaybackState::Stopped);
    EXPECT_EQ(player().transport().volume, MaxVolume);
    EXPECT_FALSE(player().transport().autoAdvance);

    // Selecting an entry through the simulation also starts it, without a separate Play.
    s().select(3);
    EXPECT_EQ(player().transport().playback, PlaybackState::Playing);
    player().btnPauseClick();
    EXPECT_EQ(player().transport().playback, PlaybackState::Paused);
    // The same button pauses and resumes.
    player().btnPauseClick();
    EXPECT_EQ(player().transport().playback, PlaybackState::Playing);
    s().setAutoAdvance(true);
    EXPECT_TRUE(player().transport().autoAdvance);

    // The rows run in order. 2500 is set and then repeated, which changes nothing and tells
    // nobody. -40 becomes 0 and 20000 becomes MaxVolume, each with one notification.
    const struct {
        int position, volume, changes;
    } volumes[] = {{2500, 2500, 1}, {2500, 2500, 0}, {-40, 0, 1}, {20000, MaxVolume, 1}};
    for (const auto& v : volumes) {
        view.changes = 0;
        player().trkVolumeChange(v.position);
        EXPECT_EQ(player().transport().volume, v.volume) << v.position;
        EXPECT_EQ(view.changes, v.changes) << v.position;
    }
    player().btnStopClick();
    EXPECT_EQ(player().transport().playback, PlaybackState::Stopped);
    player().removeView(&view);
}

// Closing needs no window: the voices stop at once, the names are stored, the audio is let go and
// the timer must not run again; a failed write is returned for whoever shows it.
class CloseTest : public PlayerFixture, public ::testing::WithParamInterface<bool> {};

TEST_P(CloseTest, StopsStoresReleasesWithoutAWindow) {
    const bool writable = GetParam();
    CountingView view;
    player().addView(&view);
    s().select(5);
    s().runSeconds(1.5);
    // The data folder has none of the scripts' stems, so this loop provides the live voice that
    // close has to end.
    startTestLoop();
    player().renameSelected("Harbour");
    // The folder "no" does not exist, so the write there fails.
    const auto ini = writable ? dir.path() / "config.ini" : dir.path() / "no" / "config.ini";

    const std::string failure = player().close(ini.string());

    // A message comes back exactly when the names could not be written. The checks after it hold
    // in both cases, so a failed write must not keep the voices or the timer going.
    EXPECT_EQ(failure.empty(), writable);
    EXPECT_FALSE(loopSlot.hasVoice()) << "no fade: every voice ends at once";
    EXPECT_EQ(engine().SoundCount(), 0u);
    EXPECT_EQ(player().transport().playback, PlaybackState::Stopped);
    EXPECT_FALSE(player().transport().timerEnabled);
    if (writable) {
        // The new name of entry 5 is stored in the [Tracks] section under its key LEIS_MUSIC.
        EXPECT_EQ(ConfigIni(ini.string()).find("Tracks", "LEIS_MUSIC").value_or(""), "Harbour");
    }
    player().removeView(&view);
}

// Runs the test with false and with true, and names the two runs after the outcome of the write.
INSTANTIATE_TEST_SUITE_P(Names, CloseTest, ::testing::Bool(), [](const auto& tp) {
    return std::string(tp.param ? "Stored" : "WriteFails");
});

} // namespace
} // namespace c3::test
