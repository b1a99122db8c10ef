// The program as a process under the offscreen platform, ended the way a session ends it.
#include "app/CommandLine.h"
#include "app/ConfigClaim.h"
#include "app/Mpris.h"
#include "gamedata/ConfigIni.h"
#include "gamedata/DataFolder.h"
#include "tests/support/Child.h"
#include "tests/support/Eventually.h"
#include "tests/support/SessionBus.h"
#include "tests/support/TempDir.h"
#include "tests/support/VirtualDisplay.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace c3 {
namespace {

using test::Child;
using test::eventually;
using test::readText;

struct Launch {
    std::vector<std::string> args;          // after the program name
    std::map<std::string, std::string> env; // over this process's; an empty value unsets
};

// Starts the player in folder with sig blocked, so a signal sent at once waits until the program
// has its handler in place, whatever the machine's speed. Standard output and error go to
// stdout.txt and stderr.txt in folder, written afresh.
std::unique_ptr<Child> startPlayer(const std::filesystem::path& folder, int sig,
                                   const Launch& launch = {}) {
    std::map<std::string, std::string> env{{"QT_QPA_PLATFORM", "offscreen"},
                                           {"SDL_AUDIODRIVER", "dummy"}};
    for (const auto& [key, value] : launch.env) env[key] = value;
    std::vector<std::string> argv{C3_PLAYER_EXE};
    argv.insert(argv.end(), launch.args.begin(), launch.args.end());
    std::filesystem::remove(folder / "stdout.txt");
    std::filesystem::remove(folder / "stderr.txt");
    Child::Setup setup;
    setup.log = folder / "stdout.txt";
    setup.errorLog = folder / "stderr.txt";
    setup.folder = folder;
    setup.blockedSignal = sig;
    return std::make_unique<Child>(argv, env, setup);
}

// Waits for the exit: its status, or nothing for a program that hung (which the test's end
// kills, so the test fails instead of hanging).
std::optional<int> exitOf(Child& child) {
    return child.waitFor(std::chrono::minutes(2));
}

// A remembered window place that lies on no screen.
const std::string kPlaceOffScreen =
    "[Settings]\nWindowX=900000\nWindowY=0\nWindowWidth=300\nWindowHeight=300\n";

TEST(Program, SignalClosesTheWindowLikeTheWindowManagerAndStoresEverything) {
    for (const int sig : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(strsignal(sig));
        test::TempDir dir;
        dir.writeFile(std::string("C3Data/") + ProbeFile, "RIFF");
        const std::string dataFolder = dir.prefix() + "C3Data/";
        // A window place off every screen is not used, and the player stores the place it
        // shows instead (the built-in one: no keys). MENU=MENU is no custom name, but the user
        // did not change it, so it stays as written. The folder written back is the one read,
        // so its line stays as it was.
        dir.writeFile("config.ini", "; mine\n[Config]\nSource = " + dataFolder +
                                        "\n[Tracks]\nMENU=MENU\nLEIS_SAAV1=Harbour\n" +
                                        kPlaceOffScreen);

        const auto player =
            startPlayer(dir.path(), sig, {{}, {{"DBUS_SESSION_BUS_ADDRESS", "disabled:"}}});
        player->signal(sig);
        const auto status = exitOf(*player);

        ASSERT_TRUE(status) << "the player did not end";
        EXPECT_EQ(*status, 0) << "128 and more: ended by a signal";
        EXPECT_EQ(readText(dir.path() / "config.ini"),
                  "; mine\n[Config]\nSource = " + dataFolder +
                      "\n[Tracks]\nMENU=MENU\nLEIS_SAAV1=Harbour\n[Settings]\n");
        EXPECT_EQ(readText(dir.path() / "stdout.txt"), "");
        // Without a session bus the player runs as before and says so once (Qt may add lines
        // of its own).
        const std::string err = readText(dir.path() / "stderr.txt");
        EXPECT_NE(err.find("corvane3-player: no session bus; media keys and MPRIS are off\n"),
                  std::string::npos)
            << err;
        EXPECT_EQ(err.find("corvane3-player:"), err.rfind("corvane3-player:")) << err;
    }
}

// A session bus that is there but does not answer (its daemon stopped) holds the start for about
// a second, not for the bus library's timeout of about 25 s: the player says so in one line, runs
// without the bus and closes as usual.
TEST(Program, ASessionBusThatDoesNotAnswerHoldsTheStartBriefly) {
    test::SessionBus bus;
    test::TempDir dir;
    dir.writeFile(std::string("C3Data/") + ProbeFile, "RIFF");
    const std::string dataFolder = dir.prefix() + "C3Data/";
    dir.writeFile("config.ini", "[Config]\nSource=" + dataFolder + "\n" + kPlaceOffScreen);
    bus.daemon().signal(SIGSTOP);

    const auto started = std::chrono::steady_clock::now();
    const auto player =
        startPlayer(dir.path(), SIGTERM, {{}, {{"DBUS_SESSION_BUS_ADDRESS", bus.address()}}});
    player->signal(SIGTERM);
    const auto status = exitOf(*player);
    const auto took = std::chrono::steady_clock::now() - started;

    EXPECT_EQ(status, 0);
    // Well under the bus library's own timeout, however slow the machine.
    EXPECT_LT(took, std::chrono::seconds(15));
    // The window stood and stored its place: the one off every screen was not used, so the
    // built-in place (no keys) is what was written.
    EXPECT_EQ(readText(dir.path() / "config.ini"),
              "[Config]\nSource=" + dataFolder + "\n[Settings]\n");
    const std::string err = readText(dir.path() / "stderr.txt");
    EXPECT_NE(err.find("corvane3-player: the session bus does not answer; started without the "
                       "one-player check, media keys and MPRIS are off\n"),
              std::string::npos)
        << err;
    EXPECT_EQ(err.find("corvane3-player:"), err.rfind("corvane3-player:")) << err;
}

// Waits until name is on the bus; fails at once when the player ended.
::testing::AssertionResult nameOnTheBus(const std::string& address, const std::string& name,
                                        Child& player) {
    return eventually(
        name + " on the bus", [&] { return player.finished() || test::onBus(address, name); },
        std::chrono::minutes(2), {}, std::chrono::milliseconds(50));
}

// One player per config file: a second start on the same file raises the first and ends without
// touching the file; a player on another file runs beside it under a name of its own.
TEST(Program, OnePlayerPerConfigFile) {
    test::SessionBus bus;
    test::TempDir dir;
    dir.writeFile(std::string("C3Data/") + ProbeFile, "RIFF");
    const std::string dataFolder = dir.prefix() + "C3Data/";
    const std::string config = "[config]\nsource=" + dataFolder + "\n";
    dir.writeFile("a/config.ini", config);
    dir.writeFile("b/config.ini", config);
    const std::map<std::string, std::string> env{{"DBUS_SESSION_BUS_ADDRESS", bus.address()}};

    const auto first = startPlayer(dir.path() / "a", SIGTERM, {{}, env});
    // The claim comes first, the MPRIS name once the window stands.
    ASSERT_TRUE(nameOnTheBus(
        bus.address(), configClaimName((dir.path() / "a" / "config.ini").string()).toStdString(),
        *first));
    ASSERT_TRUE(nameOnTheBus(bus.address(), MprisBusName, *first));

    // The same file by another path: a relative --config from a sibling folder.
    const auto second =
        startPlayer(dir.path() / "b", SIGTERM, {{"--config", "../a/config.ini"}, env});
    EXPECT_EQ(exitOf(*second), 0);
    const std::string err = readText(dir.path() / "b" / "stderr.txt");
    EXPECT_NE(
        err.find(
            "corvane3-player: a player with ../a/config.ini runs already; asked it to show its "
            "window\n"),
        std::string::npos)
        << err;
    EXPECT_FALSE(first->finished()) << "the first player ended";

    const auto third = startPlayer(dir.path() / "b", SIGTERM, {{}, env});
    EXPECT_TRUE(nameOnTheBus(bus.address(),
                             std::string(MprisBusName) + ".instance" + std::to_string(third->pid()),
                             *third));

    for (Child* player : {first.get(), third.get()}) {
        player->signal(SIGTERM);
        EXPECT_EQ(exitOf(*player), 0);
    }
    EXPECT_EQ(readText(dir.path() / "a" / "config.ini"), config);
}

// --help, --version and a usage error answer before the toolkit starts: no display is needed,
// and nothing is written.
TEST(Program, AnswersTheCommandLineWithoutADisplay) {
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string out;
        std::string err;
    };
    const Case cases[] = {
        {{"--help"}, 0, c3::playerUsage(), ""},
        {{"--version"}, 0, "corvane3-player " C3_VERSION "\n", ""},
        {{"--config", "x.ini", "--loud"},
         2,
         "",
         "corvane3-player: unknown option --loud (see --help)\n"},
        {{"--user-config", "--config", "x.ini"},
         2,
         "",
         "corvane3-player: --config and --user-config cannot be combined (see --help)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        test::TempDir dir;
        const auto player = startPlayer(
            dir.path(), SIGTERM,
            {c.args, {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"QT_QPA_PLATFORM", ""}}});
        EXPECT_EQ(exitOf(*player), c.status);
        EXPECT_EQ(readText(dir.path() / "stdout.txt"), c.out);
        EXPECT_EQ(readText(dir.path() / "stderr.txt"), c.err);
        EXPECT_FALSE(std::filesystem::exists(dir.path() / "config.ini"));
    }
}

// --config and --user-config read and write their file; the current folder gets nothing.
TEST(Program, ConfigFileFromTheCommandLine) {
    test::TempDir dir;
    dir.writeFile(std::string("C3Data/") + ProbeFile, "RIFF");
    const std::string dataFolder = dir.prefix() + "C3Data/";
    // Only a player on this file removes the window place that lies off every screen.
    const std::string before =
        "[Config]\nSource=" + dataFolder + "\n[Tracks]\nLEIS_SAAV1=Harbour\n" + kPlaceOffScreen;
    const std::string after =
        "[Config]\nSource=" + dataFolder + "\n[Tracks]\nLEIS_SAAV1=Harbour\n[Settings]\n";
    struct Case {
        std::vector<std::string> args;
        std::string file; // below dir
    };
    const std::string xdg = dir.prefix() + "xdg";
    const Case cases[] = {
        {{"--config", dir.prefix() + "elsewhere/my.ini"}, "elsewhere/my.ini"},
        {{"--config", "../rel.ini"}, "rel.ini"},
        {{"--user-config"}, "xdg/corvane3-player/config.ini"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        dir.writeFile(c.file, before);
        dir.writeFile("cwd/.keep", "");
        const auto player =
            startPlayer(dir.path() / "cwd", SIGTERM, {c.args, {{"XDG_CONFIG_HOME", xdg}}});
        player->signal(SIGTERM);
        EXPECT_EQ(exitOf(*player), 0);
        EXPECT_EQ(readText(dir.path() / c.file), after);
        EXPECT_FALSE(std::filesystem::exists(dir.path() / "cwd" / "config.ini"));
    }
}

// What the running player's MPRIS object says of one property of its Player interface.
std::string mprisProperty(const std::string& address, const std::string& property) {
    return test::propertyOf(address, MprisBusName, MprisObjectPath, MprisPlayerInterface, property);
}

// Commands from the command line reach the player on the same config file (here by another
// path); without one, --play TRACK starts a player that plays it and the others say so.
TEST(Program, CommandsReachTheRunningPlayer) {
    test::SessionBus bus;
    test::TempDir dir;
    dir.writeFile(std::string("C3Data/") + ProbeFile, "RIFF");
    dir.writeFile("a/config.ini",
                  "[Config]\nSource=" + dir.prefix() + "C3Data/\n[Tracks]\nLEIS_SAAV1=Harbour\n");
    dir.writeFile("b/.keep", "");
    const std::map<std::string, std::string> env{{"DBUS_SESSION_BUS_ADDRESS", bus.address()}};
    auto command = [&](std::vector<std::string> args) {
        args.insert(args.begin(), {"--config", "../a/config.ini"});
        return exitOf(*startPlayer(dir.path() / "b", SIGTERM, {args, env})).value_or(-1);
    };

    EXPECT_EQ(command({"--pause"}), 1);
    EXPECT_EQ(readText(dir.path() / "b" / "stderr.txt"),
              "corvane3-player: no player runs with ../a/config.ini\n");

    const auto player = startPlayer(dir.path() / "a", SIGTERM, {{"--play", "harbour"}, env});
    ASSERT_TRUE(nameOnTheBus(bus.address(), MprisBusName, *player));
    // The bus tells what is heard: a change shows once the output has played up to it.
    auto shownWhenHeard = [&](const std::string& property, const std::string& shows) {
        std::string shown;
        (void)eventually(
            property + " showing " + shows,
            [&] {
                shown = mprisProperty(bus.address(), property);
                return shown.find(shows) != std::string::npos;
            },
            std::chrono::seconds(10), {}, std::chrono::milliseconds(50));
        return shown;
    };
    EXPECT_NE(shownWhenHeard("Metadata", "\"Harbour\"").find("\"Harbour\""), std::string::npos);

    struct Case {
        std::vector<std::string> args;
        int status;
        std::string property;
        std::string shows; // in the property's value
        std::string err = {};
    };
    const Case cases[] = {
        {{"--pause"}, 0, "PlaybackStatus", "\"Paused\""},
        {{"--play-pause"}, 0, "PlaybackStatus", "\"Playing\""},
        {{"--play", "27"}, 0, "Metadata", "\"End Credits\""},
        {{"--previous"}, 0, "Metadata", "\"NA_SCENE12\""},
        {{"--play", "ma_m2"}, 0, "Metadata", "\"MA_M2\""},
        {{"--play", "28"},
         1,
         "Metadata",
         "\"MA_M2\"",
         "corvane3-player: no track is named 28 (give 1-27 or a name)\n"},
        {{"--volume", "40"}, 0, "Volume", "double 0.4"},
        {{"--stop"}, 0, "PlaybackStatus", "\"Stopped\""},
        {{"--play"}, 0, "PlaybackStatus", "\"Playing\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.front() + (c.args.size() > 1 ? " " + c.args.back() : ""));
        EXPECT_EQ(command(c.args), c.status);
        EXPECT_EQ(readText(dir.path() / "b" / "stderr.txt"), c.err);
        const std::string shown = shownWhenHeard(c.property, c.shows);
        EXPECT_NE(shown.find(c.shows), std::string::npos) << shown;
    }

    player->signal(SIGTERM);
    EXPECT_EQ(exitOf(*player), 0);
}

// What the user does is in config.ini about a second later, so a kill loses nothing: a rename
// through the real window on a real X display (right button on the entry, "Rename", the input
// box), then SIGKILL, which no handler sees.
TEST(Program, RenameThroughTheWindowSurvivesAKill) {
    test::VirtualDisplay display;
    test::SessionBus bus;
    test::TempDir dir;
    dir.writeFile(std::string("C3Data/") + ProbeFile, "RIFF");
    // The window at the screen's corner, so the entries stand where the test clicks.
    dir.writeFile("config.ini", "[Config]\nSource=" + dir.prefix() +
                                    "C3Data/\n[Settings]\nWindowX=0\nWindowY=0\n"
                                    "WindowWidth=400\nWindowHeight=500\n");
    const auto player = startPlayer(dir.path(), SIGTERM,
                                    {{},
                                     {{"QT_QPA_PLATFORM", "xcb"},
                                      {"DISPLAY", display.name()},
                                      {"DBUS_SESSION_BUS_ADDRESS", bus.address()},
                                      {"WAYLAND_DISPLAY", ""}}});
    auto xdotool = [&display](const std::string& seconds, std::vector<std::string> steps) {
        steps.insert(steps.begin(), {"timeout", seconds, "xdotool"});
        return Child(steps, {{"DISPLAY", display.name()}}).waitFor(std::chrono::seconds(70));
    };
    const std::vector<std::string> findRename{"search", "--sync", "--onlyvisible", "--name",
                                              "^Rename$"};
    auto rc = xdotool(
        "60", {"search", "--sync", "--onlyvisible", "--name", "^Corvane III - music player$"});
    // Entry 8 (MA_THEME) is the ninth row of the list, 13 pixels each, below the menu bar, the
    // buttons and the now-playing box. "Rename" is the first item of its menu. A window that
    // is not ready for the click yet gets it again.
    for (int attempt = 0; rc == 0 && attempt < 10; ++attempt) {
        rc = xdotool(
            "10", {"mousemove", "40", "195", "click", "3", "sleep", "1", "key", "Down", "Return"});
        if (rc == 0 && xdotool("5", findRename) == 0) break;
    }
    // Keys go to the window under the pointer (there is no window manager). All that follows
    // "type" is typed, so the Return comes in a call of its own.
    if (rc == 0)
        rc = xdotool("10", {"search", "--onlyvisible", "--name", "^Rename$", "mousemove",
                            "--window", "%1", "10", "10", "sleep", "0.5", "key", "ctrl+a", "type",
                            "Survives a kill"});
    if (rc == 0) rc = xdotool("10", {"key", "Return"});
    // The save comes about a second after the change: once it is there, nothing takes it back.
    const auto renamed = [&] {
        return ConfigIni((dir.path() / "config.ini").string()).read("Tracks", "MA_THEME") ==
               "Survives a kill";
    };
    if (rc == 0) {
        EXPECT_TRUE(eventually("the new name in config.ini", renamed, std::chrono::seconds(10)));
    }
    player->signal(SIGKILL);
    player->waitFor(std::chrono::seconds(10));
    ASSERT_EQ(rc, 0) << "xdotool (package xdotool) could not drive the window";
    EXPECT_EQ(ConfigIni((dir.path() / "config.ini").string()).read("Tracks", "MA_THEME"),
              "Survives a kill")
        << readText(dir.path() / "config.ini") << readText(dir.path() / "stderr.txt");
}

} // namespace
} // namespace c3
