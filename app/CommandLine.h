#pragma once
// The player's command line, read before the toolkit starts (so --help, --version and the
// commands for a running player answer without a display). Qt's own options (-platform, -style,
// ...) pass through to QApplication; everything else is ours or a usage error.

#include <string>
#include <vector>

namespace c3 {

// The --help text: the options of the command-line table, then Qt's.
std::string playerUsage();

// A command for a running player (see RemoteControl.h for which one).
enum class RemoteAction { None, Play, Pause, PlayPause, Stop, Next, Previous, Volume, ListTracks };

struct CommandLine {
    enum class Action { Run, Help, Version, UsageError };
    Action action = Action::Run;
    bool userConfig = false;
    std::string configPath; // from --config; empty: the default or the user's
    std::string sessionLog; // from --session-log; empty: none
    std::string error;      // with UsageError: what was wrong, one line
    RemoteAction remote = RemoteAction::None;
    std::string track; // with Play: the track to play (a number 1-27 or a name); may be empty
    int volume = 0;    // with Volume: 0-100
    // argv[0] and Qt's options with their values, in their order, for QApplication.
    std::vector<std::string> toolkitArgs;
};

// args: the whole argv, program name first.
CommandLine parseCommandLine(const std::vector<std::string>& args);

// The --user-config file from the two variables' values (nullptr: unset). A relative or empty
// XDG_CONFIG_HOME is ignored, as the base directory rules say. Empty when neither gives a folder.
std::string userConfigPath(const char* xdgConfigHome, const char* home);

// Creates the folder of a config file with its parents (mode 0700 for new ones, as the user's
// configuration folders are). Returns an empty string on success, otherwise what failed.
std::string createConfigFolder(const std::string& configPath);

// "corvane3-player <version>"
std::string versionLine();

} // namespace c3
