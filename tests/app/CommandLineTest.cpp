/*
 * Feeds argument lists to parseCommandLine and compares the returned CommandLine with expected
 * values, then checks the functions that work out and create the player's own folders. The first
 * tests run as a table of cases through one parameterised body, covering the player's own options,
 * the options left for the toolkit, and usage errors. Commands for a running player and the
 * session log have tests of their own, since they fill other fields of the result. The path tests
 * pass the base directories in as arguments, so they need no change to the environment; the last
 * test works on real folders inside a temporary directory.
 */
#include "app/CommandLine.h"
#include "app/DemoSetOffer.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

namespace c3 {
namespace {

using Action = CommandLine::Action;

// One row of the table. For a UsageError row only action and error are compared, so its other
// expected values have no effect.
struct LineCase {
    const char* name;
    std::vector<std::string> args; // after the program name
    // The rows fix a precedence: "--version -h" gives Help, and "--help --loud" gives UsageError,
    // so an unknown option after a help request is still reported.
    Action action;
    std::string configPath;
    // Kept apart from configPath: --user-config sets this flag and leaves the path empty, so
    // parsing alone does not work out where the user's file is.
    bool userConfig;
    // What is left in its original order once the player's own options are taken out. A toolkit
    // option keeps its value even when that looks like one of ours: "-qwindowtitle --help" passes
    // both on and does not ask for help.
    std::vector<std::string> toolkitArgs; // after the program name
    // The exact message, or empty when parsing succeeds.
    std::string error;
};

// The case's name in test listings, not its bytes.
void PrintTo(const LineCase& c, std::ostream* os) {
    *os << c.name;
}

class CommandLineTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(CommandLineTest, Parses) {
    const LineCase& c = GetParam();
    // The parser expects the program name first, as in argv.
    std::vector<std::string> args{"player"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const CommandLine line = parseCommandLine(args);
    EXPECT_EQ(line.action, c.action);
    // Compared before the early return, so rows that parse well also prove that no message was
    // left behind.
    EXPECT_EQ(line.error, c.error);
    if (c.action == Action::UsageError) return;
    EXPECT_EQ(line.configPath, c.configPath);
    EXPECT_EQ(line.userConfig, c.userConfig);
    // The program name stays at the front of the toolkit's list too, so it is {"player"} and not
    // empty when nothing is passed on.
    std::vector<std::string> toolkit{"player"};
    toolkit.insert(toolkit.end(), c.toolkitArgs.begin(), c.toolkitArgs.end());
    EXPECT_EQ(line.toolkitArgs, toolkit);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Lines, CommandLineTest, ::testing::Values(
    LineCase{"Nothing", {}, Action::Run, "", false, {}, ""},
    LineCase{"Config", {"--config", "a b.ini"}, Action::Run, "a b.ini", false, {}, ""},
    LineCase{"ConfigInline", {"--config=x=y.ini"}, Action::Run, "x=y.ini", false, {}, ""},
    LineCase{"UserConfig", {"--user-config"}, Action::Run, "", true, {}, ""},
    LineCase{"QtOptionsPassWithTheirValues",
             {"-platform", "offscreen", "--user-config", "-style=fusion", "--reverse"},
             Action::Run, "", true, {"-platform", "offscreen", "-style=fusion", "--reverse"}, ""},
    LineCase{"QtValueThatLooksLikeOurs", {"-qwindowtitle", "--help"}, Action::Run, "", false,
             {"-qwindowtitle", "--help"}, ""},
    LineCase{"Help", {"--help"}, Action::Help, "", false, {}, ""},
    LineCase{"HelpWinsOverVersion", {"--version", "-h"}, Action::Help, "", false, {}, ""},
    LineCase{"Version", {"--config", "c.ini", "--version"}, Action::Version, "c.ini", false, {}, ""},
    LineCase{"Unknown", {"--loud"}, Action::UsageError, "", false, {}, "unknown option --loud"},
    LineCase{"UnknownShort", {"-x"}, Action::UsageError, "", false, {}, "unknown option -x"},
    LineCase{"UnknownAfterHelp", {"--help", "--loud"}, Action::UsageError, "", false, {},
             "unknown option --loud"},
    LineCase{"Stray", {"song.mp3"}, Action::UsageError, "", false, {},
             "unexpected argument song.mp3"},
    LineCase{"ConfigWithoutFile", {"--config"}, Action::UsageError, "", false, {},
             "--config needs a file name"},
    LineCase{"ConfigEmpty", {"--config="}, Action::UsageError, "", false, {},
             "--config needs a file name"},
    LineCase{"ConfigTwice", {"--config", "a", "--config", "b"}, Action::UsageError, "", false, {},
             "--config is given twice"},
    LineCase{"BothPlaces", {"--user-config", "--config", "a"}, Action::UsageError, "", false, {},
             "--config and --user-config cannot be combined"},
    LineCase{"FlagWithValue", {"--user-config=1"}, Action::UsageError, "", false, {},
             "--user-config takes no value"},
    LineCase{"QtOptionWithoutValue", {"-platform"}, Action::UsageError, "", false, {},
             "-platform needs a value"},
    LineCase{"SessionLogEmpty", {"--session-log="}, Action::UsageError, "", false, {},
             "--session-log needs a file name"},
    LineCase{"SessionLogTwice", {"--session-log", "a", "--session-log", "b"}, Action::UsageError,
             "", false, {}, "--session-log is given twice"},
    LineCase{"TwoCommands", {"--pause", "--next"}, Action::UsageError, "", false, {},
             "--next cannot be combined with another command"},
    LineCase{"VolumeOutOfRange", {"--volume=101"}, Action::UsageError, "", false, {},
             "--volume needs a whole number from 0 to 100: 101"},
    LineCase{"VolumeWithoutNumber", {"--volume"}, Action::UsageError, "", false, {},
             "--volume needs a value"}),
    [](const auto& tp) { return std::string(tp.param.name); });
// clang-format on

// A command's value: --play takes the next argument unless it is an option.
TEST(CommandLine, CommandsForTheRunningPlayer) {
    struct Case {
        std::vector<std::string> args;
        RemoteAction remote;
        std::string track;
        // 0 in rows that set no volume, so for "--volume 0" it is remote that shows the command
        // was recognised.
        int volume;
        std::string configPath;
    };
    const Case cases[] = {
        {{"--play"}, RemoteAction::Play, "", 0, ""},
        {{"--play", "End Credits"}, RemoteAction::Play, "End Credits", 0, ""},
        {{"--play", "--config", "c.ini"}, RemoteAction::Play, "", 0, "c.ini"},
        {{"--config=c.ini", "--volume", "0"}, RemoteAction::Volume, "", 0, "c.ini"},
        {{"--volume=100"}, RemoteAction::Volume, "", 100, ""},
        {{"--previous"}, RemoteAction::Previous, "", 0, ""},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{"player"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const CommandLine line = parseCommandLine(args);
        // Labels a failure with the row's last argument, such as "End Credits"; the program name
        // keeps the list from being empty.
        SCOPED_TRACE(args.back());
        // A command is still Action::Run; remote tells which one it is.
        EXPECT_EQ(line.action, Action::Run) << line.error;
        EXPECT_EQ(line.remote, c.remote);
        EXPECT_EQ(line.track, c.track);
        EXPECT_EQ(line.volume, c.volume);
        EXPECT_EQ(line.configPath, c.configPath);
    }
}

// The argument after --session-log is its file name even with a leading dash, unlike the one after
// --play. Neither reaches the toolkit, while "-platform offscreen" does.
TEST(CommandLine, SessionLogIsOneFile) {
    const CommandLine line =
        parseCommandLine({"player", "--session-log", "-s.jsonl", "-platform", "offscreen"});
    EXPECT_EQ(line.action, Action::Run) << line.error;
    EXPECT_EQ(line.sessionLog, "-s.jsonl");
    EXPECT_EQ(line.toolkitArgs, (std::vector<std::string>{"player", "-platform", "offscreen"}));
}

// A null pointer is an unset variable, and an empty string counts the same.
TEST(XdgPath, FollowsTheBaseDirectoryRules) {
    EXPECT_EQ(userConfigPath("/x/conf", "/home/u"), "/x/conf/corvane3-player/config.ini");
    EXPECT_EQ(userConfigPath("/x/conf//", "/home/u"), "/x/conf/corvane3-player/config.ini");
    EXPECT_EQ(userConfigPath(nullptr, "/home/u"), "/home/u/.config/corvane3-player/config.ini");
    EXPECT_EQ(userConfigPath("", "/home/u"), "/home/u/.config/corvane3-player/config.ini");
    // A relative XDG_CONFIG_HOME is ignored: it would depend on the current folder.
    EXPECT_EQ(userConfigPath("conf", "/home/u"), "/home/u/.config/corvane3-player/config.ini");
    // With no usable base and no home the result is empty, not a path relative to the current
    // folder.
    EXPECT_EQ(userConfigPath(nullptr, nullptr), "");
    EXPECT_EQ(userConfigPath("rel", ""), "");
    // The demo set's folder follows the same rules over XDG_DATA_HOME.
    EXPECT_EQ(demoSetFolder("/x/data/", "/home/u"), "/x/data/corvane3-player/demo-data");
    EXPECT_EQ(demoSetFolder("data", "/home/u"), "/home/u/.local/share/corvane3-player/demo-data");
}

// createConfigFolder takes the path of the config file and makes the folders above it, not the
// file. An empty result means success; otherwise it holds a message, whose wording is not checked
// here.
TEST(CreateConfigFolder, MakesMissingLevelsPrivateAndFailsOnAFile) {
    test::TempDir dir;
    const auto config = dir.path() / "a" / "b" / "config.ini";
    EXPECT_EQ(createConfigFolder(config.string()), "");
    ASSERT_TRUE(std::filesystem::is_directory(dir.path() / "a" / "b"));
    struct stat st {};
    // The mode below means something only if stat filled st, hence ASSERT.
    ASSERT_EQ(::stat((dir.path() / "a").c_str(), &st), 0);
    // The mask drops the file type bits. The upper folder "a" is the one checked, as a call that
    // makes several levels may apply its mode to the last alone.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(createConfigFolder(config.string()), ""); // already there

    dir.writeFile("file", "x");
    // A regular file stands where the folder would have to be, so creation cannot succeed.
    EXPECT_NE(createConfigFolder((dir.path() / "file" / "config.ini").string()), "");
}

} // namespace
} // namespace c3
