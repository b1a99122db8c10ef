#pragma once
// The start-up and shutdown sequence of the program, as one function, so a test can run it with a
// scripted folder chooser and message box while main() passes the Qt ones.

#include "engine/audio/AudioLayer.h"
#include "gamedata/DataFolder.h"

#include <iosfwd>
#include <string>
#include <vector>

namespace c3 {

class Application;

inline constexpr const char* ApplicationTitle = "Corvane III - music player";

struct StartupSeams {
    FolderChooser& chooser;
    UserMessages& messages;
    std::ostream& chosenOut; // the chosen folder, one line
    std::vector<std::string> candidates = DefaultDataFolders();
    std::string configPath = DefaultConfigPath;
    audio::OutputMode audioMode = audio::OutputMode::Device;
};

// The config file's claim on the session bus (a second player on it raises the first and ends
// here); discovery; with a data folder: the object graph, the main window, the hidden about window
// and the event loop; at the end the data folder is remembered. Returns the exit status: 0, or 1
// when the session log cannot be written.
// playTrack: a track to play once the window is up (corvane3-player --play TRACK); empty: none.
// sessionLog: the file to write the session to (--session-log FILE); empty: none.
int RunPlayer(Application& app, StartupSeams seams, const std::string& playTrack = {},
              const std::string& sessionLog = {});

} // namespace c3
