/*
 * Decides which data folder a run uses, trying the remembered one, then the built-in candidate,
 * then the demo set, which is made if needed. The result starts as Failed, so an early return on
 * an error needs to set only the message.
 */
#include "demodata/RunSetup.h"

#include "demodata/DemoDataSet.h"
#include "demodata/StemPlan.h"
#include "gamedata/DataFolder.h"

namespace c3::demo {

RunSetupResult prepareRunFolder(const std::string& configPath, const std::filesystem::path& demoDir,
                                const std::vector<std::string>& names,
                                const std::string& builtInCandidate, const DemoProgressFn& onStem) {
    RunSetupResult r;
    const std::string source = RememberedDataFolder(configPath);
    const std::string demo = dataFolderPrefix(demoDir);

    // A remembered demo folder skips this check and the next, even though it may hold valid data,
    // so that makeDemoData can bring it up to date.
    if (source != demo && HoldsGameData(source)) {
        r.folder = RunFolder::Configured;
        r.dataFolder = source;
        r.message = "playing the data folder named in " + configPath + ": " + source;
        return r;
    }
    // An invalid remembered folder gives way to the built-in one, as in the player itself.
    if (source != demo && HoldsGameData(builtInCandidate)) {
        r.folder = RunFolder::BuiltIn;
        r.dataFolder = builtInCandidate;
        r.message = "playing the data folder found at " + builtInCandidate;
        return r;
    }

    // Made again only when the scripts' stem list changed or a file is missing.
    const DemoDataResult made = makeDemoData(demoDir, names, nullptr, onStem);
    if (!made.ok) {
        r.message = "cannot make the demo data set: " + made.error;
        return r;
    }
    // The configuration is changed only once the set is complete, and only if it names another
    // folder, so a failed build leaves it as it was.
    if (source != demo) {
        if (const std::string error = RememberDataFolderIn(configPath, demo); !error.empty()) {
            r.message = error;
            return r;
        }
    }
    r.folder = RunFolder::Demo;
    r.dataFolder = demo;
    // The opening part appears only when a remembered folder was replaced, not when none was set.
    r.message =
        std::string(source.empty() || source == demo ? ""
                                                     : "the data folder " + source + " in " +
                                                           configPath + " holds no game data; ") +
        "playing the demo data set " + demo +
        (made.upToDate ? "" : " (made now: " + std::to_string(made.written) + " stems)");
    return r;
}

} // namespace c3::demo
