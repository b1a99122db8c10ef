#pragma once
// The run command's data folder step: when config.ini names no valid data folder (and there is
// none at the built-in location either), make the demo data set and name it in config.ini, so
// the player starts on it; a valid folder, such as the real game's, is left alone.

#include "demodata/DemoDataSet.h"

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace c3::demo {

enum class RunFolder {
    Configured, // config.ini names a valid data folder that is not the demo set: used as it is
    BuiltIn,    // the probe file lies below the built-in candidate "/": the player finds it
    Demo,       // the demo set (made now, or already there) is named in config.ini
    Failed,
};

struct RunSetupResult {
    RunFolder folder = RunFolder::Failed;
    std::string dataFolder; // the folder the player will use, when known
    std::string message;    // one line for the person running the command
};

RunSetupResult prepareRunFolder(const std::string& configPath, const std::filesystem::path& demoDir,
                                const std::vector<std::string>& names,
                                const std::string& builtInCandidate = "/",
                                const DemoProgressFn& onStem = {});

} // namespace c3::demo
