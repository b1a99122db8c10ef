#pragma once
// What the player remembers in config.ini: the track list's display names (section [Tracks]), the
// settings (section [Settings]: volume, "Auto advance", output device, the window's place) and the
// data folder, and which of them are not saved yet. A save writes in one go what changed since the
// file was read or saved last and nothing else, so a value edited in the file meanwhile stays.
// The file's sections and keys are gamedata's (TrackNames, PlayerSettings, DataFolder,
// ConfigIni); this says what to write and when it counts as saved.
// Threads: the thread that runs the player, except write(), which runs on any thread. The user's
// changes reach it through the player (renaming, the volume, "Auto advance", the output device),
// which tells its views.

#include "gamedata/PlayerSettings.h"
#include "gamedata/TrackNames.h"

#include <optional>
#include <string>

namespace c3 {

class PlayerConfig {
  public:
    PlayerConfig();

    const TrackNames& names() const { return names_; }
    // As read, with the volume, "Auto advance" and the output device as they are now; the
    // window's place as read (the view takes it from here and gives its own to each save).
    const PlayerSettings& settings() const { return now_; }

    // One save's content: everything not saved yet, against what was read or saved last.
    struct Changes {
        TrackNames names;
        PlayerSettings now;
        PlayerSettings before;
        std::optional<std::string> dataFolder; // only when it changed
    };
    // What changed since the file was read or saved last; none when nothing did. windowPlace:
    // where the view's window stands (none: at its built-in place and size).
    std::optional<Changes> changes(std::optional<WindowPlace> windowPlace) const;
    // Writes changes into iniPath in one go. Any thread. Returns an empty string, or the message
    // of the failed write.
    static std::string write(const std::string& iniPath, const Changes& changes);
    // changes reached the file: from now on they count as saved.
    void saved(const Changes& changes);
    // changes(), write() and saved() at once, on this thread. Written even when nothing changed:
    // a file that could not be read is then said to be unwritable. After a failure the next save
    // tries again.
    std::string save(const std::string& iniPath,
                     std::optional<WindowPlace> windowPlace = std::nullopt);
    // The data folder that saves remember (the program's; empty: none).
    void rememberDataFolder(std::string folder) { rememberedFolder_ = std::move(folder); }

  private:
    friend class Player;
    void loadNames(const std::string& iniPath);
    void loadSettings(const std::string& iniPath);
    Changes allChanges(std::optional<WindowPlace> windowPlace) const;

    TrackNames names_;
    PlayerSettings now_;
    PlayerSettings savedSettings_; // as read or saved last
    std::string rememberedFolder_;
    std::string savedFolder_; // the data folder as saved last; empty: not yet
};

} // namespace c3
