#pragma once
// The player model: the list's selection, the now-playing text, the transport (track selection,
// Pause, Stop), the keyboard, automatic advance, the handlers that rename and change settings,
// and the life of playback: starting the audio, the timer passes and closing. What config.ini
// remembers is PlayerConfig's, the session's record SessionRecorder's; the player owns both and
// is the way the user's changes reach them. Qt-free. The Qt main window is a thin view over it:
// it forwards every event to the handler of the same name here and shows the state it reads
// back. Anything else that drives or watches playback goes through this model too, as one more
// view. TimerPass and the scripts reach it through the engine's window link (MainWindowLink).

#include "engine/MainWindowLink.h"
#include "engine/audio/ThreadCheck.h"
#include "player/PlayerConfig.h"
#include "player/SessionRecorder.h"
#include "player/TraceFanOut.h"
#include "player/TrackStems.h"
#include "player/VoicesWatch.h"

#include <optional>
#include <string>
#include <vector>

namespace c3 {

class Engine;
class ScriptSet;

// What the model tells whoever shows or watches it; each overrides what it needs. All calls come
// on the thread that runs the player, to every view in the order they were added. One event (a
// handler, a timer pass) gives at most one playerChanged, after the event has done all it does.
class PlayerView {
  public:
    virtual ~PlayerView() = default;
    // Something visible changed (names, selection, now-playing text, enabled states, playback
    // state, volume, auto advance).
    virtual void playerChanged() {}
    // Scroll the list so entry i is fully shown, where the list allows it.
    virtual void keepItemVisible(int /*i*/) {}
};

// Stopped: nothing chosen since start or the last Stop. Paused: no timer pass runs.
enum class PlaybackState { Stopped, Playing, Paused };

// The global stream volume's range: 0 (silent) to MaxVolume (full), unscaled; the audio layer's.
inline constexpr int MaxVolume = 10000;

// Key codes of the keyboard table.
enum PlayerKey : int {
    KeyEnter = 13,
    KeySpace = 32,
    KeyLeft = 37,
    KeyUp = 38,
    KeyRight = 39,
    KeyDown = 40,
    KeyA = 65,
    KeyZ = 90,
};

// What the views show of the transport, read back in one go.
struct TransportState {
    int selection = -1;    // the list's selected entry; -1: none
    int currentTrack = -1; // the entry that plays; -1: none
    bool advancePending = false;
    std::string nowPlaying;
    bool pauseEnabled = false;
    bool stopEnabled = false;
    // The tick timer must run (TimerPass every 10 ms): false while paused and while resting
    // (stopped, with no voice and nothing pending).
    bool timerEnabled = false;
    bool resting = false;
    PlaybackState playback = PlaybackState::Stopped;
    int volume = MaxVolume; // 0..MaxVolume, as last set
    bool autoAdvance = false;
};

// Threads: every public method runs on the thread that runs the player, and debug builds assert
// it at the entry: live the player thread (render/LivePlayer) from start() until that thread has
// ended and releaseThread() was called; before and after, and in the renderer and the tests, the
// caller's. The engine's window link (MainWindowLink) is called on that thread too.
class Player final : public MainWindowLink {
  public:
    // Becomes the engine's window link, and its trace observer that hands the trace on
    // (traceObservers).
    Player(Engine& engine, ScriptSet& scripts);
    ~Player() override;
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;

    // Views are not owned; one is removed before it goes. Adding one twice adds it once.
    void addView(PlayerView* view);
    void removeView(PlayerView* view);
    // Everything the engine reports goes to each of these too. Not owned.
    TraceFanOut& traceObservers();
    // The voices, the phase and the recent trace, for the voices view.
    VoicesWatch& voices();
    // The user's actions and the output's events, kept for "Save what played".
    SessionRecorder& session();
    // The names and settings config.ini remembers, and their saving. The user's changes come
    // through the handlers below, which tell the views.
    PlayerConfig& config();
    const PlayerConfig& config() const;

    // --- Life of playback (the main window's creation and close handlers call these) ---
    // Bases the tick clock and starts the audio layer (without a device it plays into a silent
    // sink; nothing to report). Live, the audio layer's render-ahead thread runs the player
    // from here on.
    void start();
    // One timer pass, every 10 ms while the timer is enabled. A pass that leaves nothing to do
    // (stopped, no voice, no wait, no advance) lets the player rest: the timer is disabled until
    // the next track selection, which brings the clock up to date.
    void TimerPass();
    // false: the timer runs on while nothing plays, as it did before resting existed (the
    // simulation compares both). Default true.
    void setRestWhenIdle(bool rest);
    // Stops every voice at once, saves config.ini at iniPath (PlayerConfig::save) and releases
    // the audio; no timer pass may run afterwards. windowPlace is where the view's window stands
    // (none: at its built-in place and size). Returns an empty string, or the message of a
    // failed write to show: everything else is done either way.
    std::string close(const std::string& iniPath,
                      std::optional<WindowPlace> windowPlace = std::nullopt);
    // The thread that ran the player has ended (or gives it up): the next caller owns it.
    // Unchecked, since that thread may be gone.
    void releaseThread();

    // --- What the views show ---
    TransportState transport() const;
    bool resting() const; // as transport().resting, without the copy (asked every pass)

    // --- Handlers (the view forwards its events here) ---
    void btnPlayClick(); // track selection of the selected entry
    void btnPauseClick();
    void btnStopClick();
    // Returns true when the key is consumed (the view then sets it to 0).
    bool FormKeyDown(int key);
    void lstTracksDblClick();
    // index: the entry under the pointer, -1 below the last entry.
    void lstTracksMouseDown(int index);
    // position 0..MaxVolume, the global stream volume, unscaled; clamped to that range.
    void trkVolumeChange(int position);
    // checked: the menu item's new check mark.
    void mnuAutoAdvanceClick(bool checked);
    // Rename the selected entry to text, the input box's result (Cancel passes the old name, so
    // nothing changes). The view shows the input box; nothing happens without a selection.
    void renameSelected(const std::string& text);
    void mnuRestoreNameClick();
    void setSelection(int index); // list selection by the user or a script; starts nothing
    // The user's choice of output, empty for the system default; remembered in config.ini. A
    // chosen device that is gone plays on the default until it comes back.
    void setOutputDevice(const std::string& name);

    // --- config.ini (PlayerConfig) ---
    // The track names, section Tracks.
    void LoadTrackNames(const std::string& iniPath);
    // The remembered settings, section Settings: takes over the volume, "Auto advance" and the
    // chosen output device (before start(), so the audio opens that output at once); the view
    // takes the window's place from config().settings().
    void LoadSettings(const std::string& iniPath);

  private:
    // --- MainWindowLink: the engine and the scripts call these, on the player's thread ---
    int CurrentTrack() const override;
    void SetCurrentTrack(int index) override;
    bool AdvancePending() const override;
    void SetAdvancePending(bool pending) override;
    std::string EntryText(int index) const override;
    std::string NowPlayingText() const override;
    void SetNowPlayingText(const std::string& text) override;
    void SelectEntry(int index) override;
    void Repaint() override;
    void StopCommand() override;
    void AdvanceToNextTrack() override;

    class OneReport;
    class NotTheUser;
    // The user's action, recorded, and for a selection or Stop what was mixed ahead is cut.
    void userAction(SessionActionKind kind, int value = 0);
    void stopTransport();
    template <typename Call> void tellViews(Call call);
    void changed();
    void reportChange();
    bool nothingToDo() const;
    void keepItemVisible(int i);
    void letterSearch(char letter);

    audio::OwnerThread owner_;
    Engine& engine_;
    ScriptSet& scripts_;
    TraceFanOut trace_;
    VoicesWatch voices_;
    SessionRecorder session_;
    PlayerConfig config_;
    TrackStems trackStems_;
    std::vector<PlayerView*> views_;
    int reportDepth_ = 0; // handlers and passes under way; they report changes once, at the end
    bool changePending_ = false;
    int selection_ = -1;
    std::string nowPlaying_;
    int reportedTrack_ = -1; // CurrentTrack of the last reported now-playing change
    int currentTrack_ = -1;
    bool advancePending_ = false;
    bool pauseEnabled_ = false;
    bool stopEnabled_ = false;
    bool timerEnabled_ = true; // false while paused
    bool resting_ = false;     // stopped with nothing left to do: no pass needed
    bool restWhenIdle_ = true;
    // Above 0 while a pass, a script's Stop or advance, or the close runs: what changes then is
    // not the user's doing and is not recorded.
    int notTheUser_ = 0;
};

} // namespace c3
