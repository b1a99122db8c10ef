// The run command's data folder step: the demo set is made and named in config.ini only when no
// valid data folder is known; a configured game folder and the other keys are left alone.

#include "demodata/DemoDataSet.h"
#include "demodata/RunSetup.h"
#include "gamedata/ConfigIni.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace c3::demo {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps line endings as they are, so the comparisons below are byte for byte. A file
// that can't be opened reads as an empty string, which is also what `before` holds when there is
// no config.ini.
std::string readText(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(DemoDataRunSetup, MakesAndNamesTheDemoSetOnlyWithoutAValidFolder) {
    enum Source { None, Game, Invalid, Demo };
    struct Case {
        const char* what;
        Source source;
        bool builtInValid;
        RunFolder expected;
    };
    // In the fourth row the config names the demo folder before anything has been made there; the
    // result must still be Demo, with the set built.
    const Case cases[] = {
        {"no config.ini", None, false, RunFolder::Demo},
        {"a valid game folder", Game, false, RunFolder::Configured},
        {"a folder without game data", Invalid, false, RunFolder::Demo},
        {"the demo set itself", Demo, false, RunFolder::Demo},
        {"nothing, but the built-in folder holds the game", None, true, RunFolder::BuiltIn},
        {"a stale folder, and the built-in folder holds the game", Invalid, true,
         RunFolder::BuiltIn},
    };
    const std::vector<std::string> names = {"EN_M2_stinger1"};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir run;
        const fs::path demoDir = run.path() / "demo-data";
        const std::string demo = dataFolderPrefix(demoDir);
        test::TempDir game;
        // The probe sits under C3Data, so the same folder serves two cases: Source ending in
        // "C3Data/" is valid, while the bare prefix is one level too high and counts as a folder
        // without game data. The built-in folder is passed as its own prefix, so its probe goes
        // directly under COMM.
        game.writeFile("C3Data/COMM/COMM_SqueeChirp.wav", "probe");
        test::TempDir builtIn;
        if (c.builtInValid) builtIn.writeFile("COMM/COMM_SqueeChirp.wav", "probe");

        const std::string source = c.source == Game      ? game.prefix() + "C3Data/"
                                   : c.source == Invalid ? game.prefix()
                                   : c.source == Demo    ? demo
                                                         : "";
        const fs::path config = run.path() / "config.ini";
        // Section and key are written capitalised here but read back in lower case below, so the
        // lookup has to ignore case.
        const std::string before =
            c.source == None
                ? ""
                : "; kept\n[Tracks]\nMENU=Title music\n[Config]\nSource=" + source + "\nother=1\n";
        if (!before.empty()) run.writeFile("config.ini", before);

        const RunSetupResult r =
            prepareRunFolder(config.string(), demoDir, names, builtIn.prefix());
        EXPECT_EQ(r.folder, c.expected) << r.message;
        EXPECT_FALSE(r.message.empty());

        const bool demoUsed = c.expected == RunFolder::Demo;
        EXPECT_EQ(fs::exists(demoDir / "C3Data/COMM/COMM_SqueeChirp.wav"), demoUsed);
        // Without the demo set, Source keeps its old value, even a stale one when the built-in
        // folder is used; with no file it reads as empty.
        EXPECT_EQ(ConfigIni(config.string()).read("config", "source"), demoUsed ? demo : source);
        // A config that already names the demo set must not be rewritten, although the set itself
        // is made.
        if (!demoUsed || c.source == Demo) {
            EXPECT_EQ(readText(config), before);
        }
        if (demoUsed && c.source != None) {
            const ConfigIni after(config.string());
            EXPECT_EQ(after.read("Tracks", "MENU"), "Title music");
            EXPECT_EQ(after.read("config", "other"), "1");
            EXPECT_NE(readText(config).find("; kept"), std::string::npos);
        }
        // By now config.ini names a folder that holds the probe, yet the answer must stay Demo and
        // not turn into Configured.
        if (demoUsed) { // a second run finds the set ready and changes nothing
            const std::string text = readText(config);
            const RunSetupResult again =
                prepareRunFolder(config.string(), demoDir, names, builtIn.prefix());
            EXPECT_EQ(again.folder, RunFolder::Demo);
            EXPECT_EQ(readText(config), text);
        }
    }
}

} // namespace
} // namespace c3::demo
