#pragma once
// "The main window" as the tick clock and the track scripts see it. The player model implements
// it, so the engine never reaches up into the player or the widgets.

#include <string>

namespace c3 {

class MainWindowLink {
  public:
    virtual ~MainWindowLink() = default;

    virtual int CurrentTrack() const = 0;
    virtual void SetCurrentTrack(int index) = 0;
    virtual bool AdvancePending() const = 0;
    virtual void SetAdvancePending(bool pending) = 0;

    // Text of list entry index (its display name); empty for an index outside the list.
    virtual std::string EntryText(int index) const = 0;
    virtual std::string NowPlayingText() const = 0;
    virtual void SetNowPlayingText(const std::string& text) = 0;
    // Select list entry index; selecting this way starts nothing.
    virtual void SelectEntry(int index) = 0;
    virtual void Repaint() = 0;

    // The Stop command, as a click on the Stop button would run it.
    virtual void StopCommand() = 0;
    virtual void AdvanceToNextTrack() = 0;
};

// Which entry a suite moves on to without a new selection (the pass's suite switches): the script
// modules own the mode values it depends on. Returns -1 when no switch is due.
class SuiteSwitches {
  public:
    virtual ~SuiteSwitches() = default;
    virtual int SuiteSwitchFor(int currentTrack) const = 0;
};

} // namespace c3
