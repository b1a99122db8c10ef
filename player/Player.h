#pragma once
// The player model: the track list with its display names and selection, the now-playing text,
// the transport (track selection, Pause, Stop), the keyboard, automatic advance and renaming.
// Qt-free. The Qt main window is a thin view over it: it forwards every event to the handler of
// the same name here and shows the state it reads back. TimerPass and the scripts reach it
// through MainWindowLink.

#include "engine/Engine.h"
#include "engine/MainWindowLink.h"
#include "scripts/ScriptSet.h"

#include <array>
#include <cstdint>
#include <string>

namespace c3 {

// What the model asks of whoever shows it. All calls come on the GUI thread.
class PlayerView {
  public:
    virtual ~PlayerView() = default;
    // Something visible changed (names, selection, now-playing text, enabled states).
    virtual void playerChanged() = 0;
    // Paint the window at once (a suite announced its next entry).
    virtual void repaintNow() = 0;
    // Scroll the list so entry i is fully shown, where the list allows it.
    virtual void keepItemVisible(int i) = 0;
    // The tick timer runs only while enabled.
    virtual void timerEnabledChanged(bool enabled) = 0;
};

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
    Player(Engine& engine, ScriptSet& scripts);

    void setView(PlayerView* view) { view_ = view; }

    // --- What the view shows ---
    int count() const { return TrackCount; }
    const std::string& displayName(int i) const;
    bool hasCustomName(int i) const;
    int selection() const { return selection_; }
    const std::string& nowPlaying() const { return nowPlaying_; }
    bool pauseEnabled() const { return pauseEnabled_; }
    bool stopEnabled() const { return stopEnabled_; }
    bool timerEnabled() const { return timerEnabled_; }
    bool autoAdvance() const;
    // The list's popup menu opens on the secondary button only while an entry is selected.
    bool popupEnabled() const { return selection_ >= 0; }
    int LastHintIndex = -1;

    // --- Handlers (the view forwards its events here) ---
    void btnPlayClick(); // track selection of the selected entry
    void btnPauseClick();
    void btnStopClick();
    // Returns true when the key is consumed (the view then sets it to 0).
    bool FormKeyDown(int key);
    void lstTracksDblClick();
    // index: the entry under the pointer, -1 below the last entry.
    void lstTracksMouseDown(int index);
    // position 0..10000, the global stream volume, unscaled.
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

    // --- Track names in config.ini, section Tracks ---
    void LoadTrackNames(const std::string& iniPath);
    // Returns an empty string on success, otherwise the message to show.
    std::string SaveTrackNames(const std::string& iniPath) const;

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
    void StopCommand() override { btnStopClick(); }
    void AdvanceToNextTrack() override;

  private:
    void changed();
    void setTimerEnabled(bool enabled);
    void keepItemVisible(int i);
    void letterSearch(char letter);

    Engine& engine_;
    ScriptSet& scripts_;
    PlayerView* view_ = nullptr;
    std::array<std::string, TrackCount> names_;
    int selection_ = -1;
    std::string nowPlaying_;
    int reportedTrack_ = -1; // CurrentTrack of the last reported now-playing change
    int currentTrack_ = -1;
    bool advancePending_ = false;
    bool pauseEnabled_ = false;
    bool stopEnabled_ = false;
    bool timerEnabled_ = true;
};

} // namespace c3
