#pragma once
// The player model: the track list with its display names and selection, the now-playing text,
// the transport (track selection, Pause, Stop), the keyboard, automatic advance and renaming,
// and the life of playback: starting the audio, the timer passes and closing. Qt-free. The Qt
// main window is a thin view over it: it forwards every event to the handler of the same name
// here and shows the state it reads back. Anything else that drives or watches playback goes
// through this model too, as one more view. TimerPass and the scripts reach it through
// MainWindowLink.

#include "engine/MainWindowLink.h"
#include "gamedata/PlayerSettings.h"
#include "gamedata/TrackNames.h"
#include "player/SessionActions.h"
#include "player/SessionRecord.h"
#include "player/TraceFanOut.h"
#include "player/VoicesWatch.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace c3 {

class Engine;
class ScriptSet;

// What the model tells whoever shows or watches it; each overrides what it needs. All calls come
// on the GUI thread, to every view in the order they were added. One event (a handler, a timer
// pass) gives at most one playerChanged, after the event has done all it does.
class PlayerView {
  public:
    virtual ~PlayerView() = default;
    // Something visible changed (names, selection, now-playing text, enabled states, playback
    // state, volume, auto advance).
    virtual void playerChanged() {}
    // Paint the window at once (a suite announced its next entry).
    virtual void repaintNow() {}
    // Scroll the list so entry i is fully shown, where the list allows it.
    virtual void keepItemVisible(int /*i*/) {}
    // The tick timer must run (call Player::TimerPass every 10 ms) only while enabled. It is
    // off while paused, and while the player rests: stopped, with no voice and nothing pending.
    virtual void timerEnabledChanged(bool /*enabled*/) {}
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

class Player final : public MainWindowLink {
  public:
    // Becomes the engine's window link, and its trace observer that hands the trace on
    // (addTraceObserver).
    Player(Engine& engine, ScriptSet& scripts);
    ~Player() override;
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;

    // Views are not owned; one is removed before it goes. Adding one twice adds it once.
    void addView(PlayerView* view);
    void removeView(PlayerView* view);
    // Everything the engine reports goes to each of these too. Not owned.
    void addTraceObserver(TraceObserver* observer) { trace_.add(observer); }
    void removeTraceObserver(TraceObserver* observer) { trace_.remove(observer); }
    // The voices, the phase and the recent trace, for the voices view.
    VoicesWatch& voices() { return voices_; }

    // --- The session: the user's actions, each at the frame where it takes effect ---
    // frameNow: the first frame of the next pass, in the music's own time (paused spans are not
    // in it), given by whoever runs the passes. Without it every action is at frame 0.
    void setSessionClock(std::function<std::int64_t()> frameNow) {
        frameNow_ = std::move(frameNow);
    }
    // The random seed of this graph, which a replay of the session needs.
    void setSessionSeed(std::uint64_t seed) { session_.setSeed(seed); }
    // Told of each action and output event after it is kept (the session log file). Not owned;
    // null: none.
    void setSessionActions(SessionActions* observer) { sessionObserver_ = observer; }
    // Live, on the thread that runs the player: records the output's events that came in (where
    // it ramped the volume, faded for the pause and resume, passed frames over).
    void takeOutputEvents();
    // The session so far, up to the frame of the next pass. Any thread.
    SessionSnapshot sessionSoFar() const;
    // The frame of the next pass, where an action now would take effect.
    std::int64_t sessionFrame() const { return frameNow_ ? frameNow_() : 0; }

    // --- Life of playback (the main window's creation and close handlers call these) ---
    // Bases the tick clock, starts the audio layer (without a device it plays into a silent
    // sink; nothing to report) and asks for the timer.
    void start();
    // One timer pass; the view's 10 ms timer calls it while the timer is enabled. A pass that
    // leaves nothing to do (stopped, no voice, no wait, no advance) lets the player rest: the
    // timer is disabled until the next track selection, which brings the clock up to date.
    void TimerPass();
    // false: the timer runs on while nothing plays, as it did before resting existed (the
    // simulation compares both). Default true.
    void setRestWhenIdle(bool rest) { restWhenIdle_ = rest; }
    bool resting() const { return resting_; }
    // Timer passes run so far (paused and resting spans have none).
    std::int64_t passesRun() const { return passesRun_; }
    // Stops every voice at once, stores the track names, the remembered settings and the data
    // folder in iniPath (one write) and releases the audio; no timer pass may run afterwards.
    // windowPlace is where the view's window stands (none: at its built-in place and size).
    // Returns an empty string, or the message of a failed write to show: everything else is done
    // either way.
    std::string close(const std::string& iniPath,
                      std::optional<WindowPlace> windowPlace = std::nullopt);
    // Stores in iniPath, in one write, what changed since it was read or saved last: the track
    // names the user changed, the remembered settings (windowPlace as for close()) and the data
    // folder. Every other line, a name or setting edited in the file meanwhile too, stays as it
    // is. Returns an empty string, or the message of a failed write to show; after a failure
    // the next save tries again. The view calls it soon after each change, and close() once more.
    std::string save(const std::string& iniPath,
                     std::optional<WindowPlace> windowPlace = std::nullopt);
    // Whether save() has something to write (windowPlace as for save()).
    bool unsaved(std::optional<WindowPlace> windowPlace) const;
    // save() in three steps, so that the file is written on a thread that runs no player: what
    // to write (none when nothing changed), written by writeConfigChanges() on any thread, and,
    // once written, taken as saved.
    struct ConfigChanges {
        TrackNames names;
        PlayerSettings now;
        PlayerSettings before;
        std::optional<std::string> dataFolder; // only when it changed
    };
    std::optional<ConfigChanges> configChanges(std::optional<WindowPlace> windowPlace) const;
    static std::string writeConfigChanges(const std::string& iniPath, const ConfigChanges& changes);
    void configChangesSaved(const ConfigChanges& changes);
    // The data folder that save() remembers in config.ini (the program's; empty: none).
    void rememberDataFolder(std::string folder) { rememberedFolder_ = std::move(folder); }

    // --- What the views show ---
    int count() const { return names_.count(); }
    const std::string& displayName(int i) const { return names_.name(i); }
    bool hasCustomName(int i) const { return names_.isCustom(i); }
    int selection() const { return selection_; }
    const std::string& nowPlaying() const { return nowPlaying_; }
    bool pauseEnabled() const { return pauseEnabled_; }
    bool stopEnabled() const { return stopEnabled_; }
    bool timerEnabled() const { return timerEnabled_ && !resting_; }
    bool autoAdvance() const;
    PlaybackState playbackState() const;
    int volume() const { return volume_; } // 0..MaxVolume, as last set
    const Engine& engine() const { return engine_; }
    // Prefix of every stem path, ending in "/" (the engine's).
    const std::string& dataFolder() const;
    // The list's popup menu opens on the secondary button only while an entry is selected.
    bool popupEnabled() const { return selection_ >= 0; }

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
    // Hint of the entry under the pointer; returns true when the hint must be prepared anew,
    // with hintText set to the built-in name (empty: no hint for that entry).
    bool lstTracksMouseMove(int index, std::string& hintText);
    // "Restore name" is visible exactly when the selected entry has a custom name.
    bool restoreNameVisible() const;
    // Rename the selected entry to text, the input box's result (Cancel passes the old name, so
    // nothing changes). The view shows the input box; nothing happens without a selection.
    void renameSelected(const std::string& text);
    void mnuRestoreNameClick();
    void setSelection(int index); // list selection by the user or a script; starts nothing

    // --- Output device ---
    // The outputs the audio layer saw last (SDL's names). Read from its last status: never waits
    // for the sound server.
    std::vector<std::string> outputDevices() const;
    // The output in use, one of outputDevices(), or empty for the system default; while no device
    // is open, the one chosen.
    std::string outputDevice() const;
    // The user's choice, empty for the system default; remembered in config.ini. A chosen device
    // that is gone plays on the default until it comes back.
    void setOutputDevice(const std::string& name);

    // --- Track names in config.ini, section Tracks (gamedata/TrackNames) ---
    void LoadTrackNames(const std::string& iniPath);

    // --- Remembered settings in config.ini, section Settings ---
    // Reads them and takes over the volume, "Auto advance" and the chosen output device (before
    // start(), so the audio opens that output at once); the view takes the window's place from
    // settings(). Settings the player does not use are kept as they were read.
    void LoadSettings(const std::string& iniPath);
    // As read by LoadSettings, with the volume, "Auto advance" and the output device as they
    // are now.
    PlayerSettings settings() const;

    // --- MainWindowLink ---
    int CurrentTrack() const override { return currentTrack_; }
    void SetCurrentTrack(int index) override { currentTrack_ = index; }
    bool AdvancePending() const override { return advancePending_; }
    void SetAdvancePending(bool pending) override { advancePending_ = pending; }
    std::string EntryText(int index) const override;
    std::string NowPlayingText() const override { return nowPlaying_; }
    void SetNowPlayingText(const std::string& text) override;
    void SelectEntry(int index) override;
    void Repaint() override;
    void StopCommand() override;
    void AdvanceToNextTrack() override;

  private:
    class OneReport;
    class NotTheUser;
    void record(SessionActionKind kind, int value = 0);
    void stopTransport();
    template <typename Call> void tellViews(Call call);
    void changed();
    void reportChange();
    void setTimerEnabled(bool enabled);
    void setResting(bool resting);
    void tellTimer();
    bool nothingToDo() const;
    void keepItemVisible(int i);
    void letterSearch(char letter);

    Engine& engine_;
    ScriptSet& scripts_;
    TraceFanOut trace_;
    VoicesWatch voices_;
    std::vector<PlayerView*> views_;
    int reportDepth_ = 0; // handlers and passes under way; they report changes once, at the end
    bool changePending_ = false;
    TrackNames names_;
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
    bool timerTold_ = false; // what the views were last told
    int volume_ = MaxVolume;
    PlayerSettings settingsNow(std::optional<WindowPlace> windowPlace) const;
    ConfigChanges allConfigChanges(std::optional<WindowPlace> windowPlace) const;

    PlayerSettings loadedSettings_;
    PlayerSettings savedSettings_; // as read or saved last
    std::string outputDevice_;
    std::string rememberedFolder_;
    std::string savedFolder_; // the data folder as saved last; empty: not yet
    // Above 0 while a pass, a script's Stop or advance, or the close runs: what changes then is
    // not the user's doing and is not recorded.
    int notTheUser_ = 0;
    std::int64_t passesRun_ = 0;
    std::function<std::int64_t()> frameNow_;
    SessionRecord session_;
    SessionActions* sessionObserver_ = nullptr;
};

} // namespace c3
