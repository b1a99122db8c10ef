/*
 * Runs DataFolderDiscovery with a scripted chooser, recorded messages and a string stream, so no
 * window is needed. LocateDataFolder takes the folder remembered in config.ini first, then the
 * built-in candidates in order, and opens the chooser when none of them holds the probe file.
 * RememberDataFolder then stores the result in the same config.ini. Every path lies below the
 * fixture's temporary folder except in the last test, which checks the default candidates.
 */
#include "gamedata/DataFolder.h"
#include "gamedata/ConfigIni.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/TempDir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <sstream>

namespace c3 {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

using test::RecordedMessages;
using test::ScriptedChooser;

class DataFolderTest : public ::testing::Test {
  protected:
    // Puts the probe file below prefix (relative to the temporary folder, ending in "/").
    void gameData(const std::string& prefix) const { dir.writeFile(prefix + ProbeFile, "RIFF"); }
    // Joins the text as it is, so the caller decides about the final slash, which makes a
    // difference to the tests below.
    std::string at(const std::string& relative) const { return dir.prefix() + relative; }

    // Each call builds a new object over the same chooser, messages and stream. A test that writes
    // config.ini beforehand sets the remembered folder.
    DataFolderDiscovery discovery(std::vector<std::string> candidates = {}) {
        return DataFolderDiscovery(chooser, messages, out, std::move(candidates),
                                   dir.prefix() + "config.ini");
    }

    test::TempDir dir;
    ScriptedChooser chooser;
    RecordedMessages messages;
    std::ostringstream out;
};

TEST_F(DataFolderTest, ChosenFolderLeadsToTheDataFolderItself) {
    struct Case {
        const char* name;
        std::vector<std::string> dataFolders; // all paths below the temporary folder
        std::string chosen;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"game folder", {"game/C3Data/"}, "game", "game/C3Data/"},
        {"game folder with C3DATA only", {"game/C3DATA/"}, "game", "game/C3DATA/"},
        {"data folder itself", {"game/C3Data/"}, "game/C3Data", "game/C3Data/"},
        {"folder beside C3DATA", {"game/C3DATA/"}, "game/Other", "game/C3DATA/"},
        {"bundle",
         {"Corvane.app/Contents/Resources/corvane3/C3Data/"},
         "Corvane.app",
         "Corvane.app/Contents/Resources/corvane3/C3Data/"},
        {"family folder", {"game/C3Data/"}, "game/C3Data/COMM", "game/C3Data/"},
        {"family folder in C3DATA", {"game/C3DATA/"}, "game/C3DATA/MA_M", "game/C3DATA/"},
        {"first row wins", {"game/C3DATA/", "game/C3Data/"}, "game", "game/C3Data/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // All rows share one temporary folder. A game/C3Data left by the first row would win over
        // the C3DATA folder that the second row expects.
        std::filesystem::remove_all(dir.path() / "game");
        std::filesystem::remove_all(dir.path() / "Corvane.app");
        for (const auto& folder : c.dataFolders) gameData(folder);
        // Some rows choose a folder that gameData did not make, such as game/Other. For one that
        // is already there this does nothing.
        std::filesystem::create_directories(at(c.chosen));
        chooser.answers = {at(c.chosen)};
        out.str("");
        auto d = discovery();
        d.LocateDataFolder();
        EXPECT_TRUE(d.DataFolderFound);
        EXPECT_EQ(d.DataFolder, at(c.expected));
        // The output is the folder as it was picked, not the data folder that was derived from it.
        EXPECT_EQ(out.str(), at(c.chosen) + "\n");
        EXPECT_THAT(messages.shown, IsEmpty());
    }
}

TEST_F(DataFolderTest, RememberedFolderWinsOverBuiltInCandidate) {
    gameData("remembered/");
    gameData("builtin/");
    // Written with other case than the lookup uses, and with the final slash that a remembered
    // folder needs.
    dir.writeFile("config.ini", "[Config]\nSOURCE=" + at("remembered/") + "\n");
    auto d = discovery({at("builtin/")});
    d.LocateDataFolder();
    EXPECT_TRUE(d.DataFolderFound);
    EXPECT_EQ(d.DataFolder, at("remembered/"));
    EXPECT_THAT(chooser.titles, IsEmpty());
}

TEST_F(DataFolderTest, RememberedFolderWithoutSlashIsReplacedAtShutdown) {
    gameData("remembered/");
    gameData("builtin/");
    dir.writeFile("config.ini",
                  "[config]\nsource=" + at("remembered") + "\n[Tracks]\nMENU=Title\n");
    // The remembered folder does hold the probe file; the missing final slash alone makes it lose.
    // nothing/ has no probe file and is passed over, so builtin/ is taken.
    auto d = discovery({at("nothing/"), at("builtin/")});
    d.LocateDataFolder();
    EXPECT_EQ(d.DataFolder, at("builtin/"));
    ASSERT_EQ(d.RememberDataFolder(), "");
    const ConfigIni ini(at("config.ini"));
    EXPECT_EQ(ini.read("config", "source"), at("builtin/"));
    // Storing the folder replaces the source line and leaves the player's other settings alone.
    EXPECT_EQ(ini.read("Tracks", "MENU"), "Title");
}

TEST_F(DataFolderTest, CancelTellsTheUserOnceAndWritesNothing) {
    // The chooser has no answers here, which acts as a cancel.
    auto d = discovery({at("nothing/")});
    d.LocateDataFolder();
    EXPECT_FALSE(d.DataFolderFound);
    EXPECT_EQ(d.DataFolder, "");
    EXPECT_THAT(chooser.titles, ElementsAre(ChooserTitle));
    EXPECT_THAT(messages.shown, ElementsAre(GameRequiredMessage));
    EXPECT_EQ(out.str(), "");
    // With no folder found there is nothing to store. That is no failure, and no config.ini is
    // made.
    EXPECT_EQ(d.RememberDataFolder(), "");
    EXPECT_FALSE(std::filesystem::exists(at("config.ini")));
}

TEST_F(DataFolderTest, WrongChoicesOpenTheChooserAgain) {
    gameData("game/C3Data/");
    // The first folder does not exist. The second is the temporary folder itself, whose data lies
    // two levels down in game/C3Data and is not searched for that deep.
    chooser.answers = {at("empty"), at(""), at("game")};
    auto d = discovery();
    d.LocateDataFolder();
    EXPECT_TRUE(d.DataFolderFound);
    EXPECT_EQ(d.DataFolder, at("game/C3Data/"));
    EXPECT_EQ(chooser.titles.size(), 3u);
    EXPECT_THAT(messages.shown, ElementsAre(WrongFolderMessage, WrongFolderMessage));
    EXPECT_EQ(out.str(), at("empty") + "\n" + at("") + "\n" + at("game") + "\n");
    ASSERT_EQ(d.RememberDataFolder(), "");
    EXPECT_EQ(ConfigIni(at("config.ini")).read("config", "source"), at("game/C3Data/"));
}

TEST_F(DataFolderTest, WrongChoiceThenCancelEndsWithoutAFolder) {
    // An empty optional is the cancel. The wrong choice is reported first, and the cancel after it
    // still brings its own message.
    chooser.answers = {at("empty"), std::nullopt};
    auto d = discovery();
    d.LocateDataFolder();
    EXPECT_FALSE(d.DataFolderFound);
    EXPECT_THAT(messages.shown, ElementsAre(WrongFolderMessage, GameRequiredMessage));
}

TEST(DataFolderDefaults, RootIsTheOnlyBuiltInCandidate) {
    EXPECT_THAT(DefaultDataFolders(), ElementsAre("/"));
}

} // namespace
} // namespace c3
