#pragma once
// The player's command line, read before the toolkit starts (so --help and --version answer
// without a display). Qt's own options (-platform, -style, ...) pass through to QApplication;
// everything else is ours or a usage error.

#include <string>
#include <vector>

namespace c3 {

inline constexpr const char* PlayerUsage =
    "usage: corvane3-player [--config FILE | --user-config] [Qt options]\n"
    "  --config FILE   read and write FILE instead of ./config.ini\n"
    "  --user-config   use $XDG_CONFIG_HOME/corvane3-player/config.ini\n"
    "                  (~/.config/corvane3-player/config.ini when XDG_CONFIG_HOME is not set);\n"
    "                  the folder is created when missing\n"
    "  --help          show this text\n"
    "  --version       show the version\n"
    "Qt's options such as -platform NAME, -style NAME or -reverse are passed to Qt.\n";

struct CommandLine {
    enum class Action { Run, Help, Version, UsageError };
    Action action = Action::Run;
    bool userConfig = false;
    std::string configPath; // from --config; empty: the default or the user's
    std::string error;      // with UsageError: what was wrong, one line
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
