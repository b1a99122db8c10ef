// The program's windows on a real X display, read the way a user's tools read them: a screen
// reader through AT-SPI, a window list by title.
#include "app/Mpris.h"
#include "gamedata/DataFolder.h"
#include "tests/support/Child.h"
#include "tests/support/Eventually.h"
#include "tests/support/SessionBus.h"
#include "tests/support/TempDir.h"
#include "tests/support/VirtualDisplay.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <set>
#include <sstream>

namespace c3 {
namespace {

namespace fs = std::filesystem;
using std::chrono::seconds;
using Env = std::map<std::string, std::string>;
using test::Child;

// The player on the display, its output in log.
std::unique_ptr<Child> player(const fs::path& config, const std::string& display, Env env,
                              const fs::path& log) {
    env.emplace("QT_QPA_PLATFORM", "xcb");
    env.emplace("DISPLAY", display);
    env.emplace("SDL_AUDIODRIVER", "dummy");
    env.emplace("WAYLAND_DISPLAY", "");
    return std::make_unique<Child>(
        std::vector<std::string>{C3_PLAYER_EXE, "--config", config.string()}, env, log);
}

// Every control a screen reader reaches has a name to read out. The tree is read over the
// accessibility bus of the test's own session (at-spi2-core), with pyatspi (python3-pyatspi).
TEST(ProgramWindows, AScreenReaderNamesEveryControl) {
    test::SessionBus bus;
    test::VirtualDisplay display;
    const Env session{{"DBUS_SESSION_BUS_ADDRESS", bus.address()}, {"DISPLAY", display.name()}};
    Child launcher({"/usr/libexec/at-spi-bus-launcher", "--launch-immediately"}, session);
    if (!test::eventually(
            "the accessibility bus",
            [&] { return test::onBus(bus.address(), "org.a11y.Bus") || launcher.finished(); },
            seconds(20), {}, std::chrono::milliseconds(100)) ||
        launcher.finished())
        GTEST_SKIP() << "the accessibility bus could not start (at-spi-bus-launcher, package "
                        "at-spi2-core)";

    test::TempDir dir;
    dir.writeFile(std::string("C3Data/") + ProbeFile, "RIFF");
    const fs::path config = dir.writeFile("config.ini", "[Config]\nSource=" + dir.prefix() +
                                                            "C3Data/\n[Settings]\nWindowX=0\n"
                                                            "WindowY=0\n");
    Env env = session;
    env.emplace("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
    auto p = player(config, display.name(), env, dir.path() / "out.txt");
    ASSERT_TRUE(test::eventually(
        "the player on the bus",
        [&] { return test::onBus(bus.address(), MprisBusName) || p->finished(); }, seconds(60), {},
        std::chrono::milliseconds(100)))
        << test::readText(dir.path() / "out.txt");

    // The window's controls reach the bus a moment after the window stands.
    Child::Ran tree;
    (void)test::eventually(
        "the window's controls on the accessibility bus",
        [&] {
            tree = Child::run({"/usr/bin/python3", C3_READ_TREE, std::to_string(p->pid())}, session,
                              seconds(30));
            return tree.status == 0 && tree.output.find("push button") != std::string::npos;
        },
        seconds(60), {}, std::chrono::milliseconds(100));
    ASSERT_EQ(tree.status, 0) << "pyatspi (package python3-pyatspi) could not read the tree\n"
                              << tree.output;

    const std::set<std::string> controls{
        "push button", "toggle button", "check box", "radio button", "list",
        "list box",    "text",          "entry",     "slider",       "spin button",
        "combo box",   "table",         "tree",      "tree table",   "page tab"};
    std::set<std::string> named;
    std::istringstream lines(tree.output);
    for (std::string line; std::getline(lines, line);) {
        const auto tab = line.find('\t');
        if (tab == std::string::npos) continue;
        const std::string role =
            line.substr(line.find_first_not_of(' '), tab - line.find_first_not_of(' '));
        const std::string name = line.substr(tab + 1);
        if (!controls.contains(role)) continue;
        EXPECT_FALSE(name.empty()) << "a " << role << " without a name:\n" << tree.output;
        named.insert(name);
    }
    for (const char* name : {"Tracks", "Now playing", "Volume"})
        EXPECT_TRUE(named.contains(name)) << name << " is not read out:\n" << tree.output;
    EXPECT_EQ(p->stop(), 0);
}

// With no game data the player offers to make the demo set before anything else; that window,
// like every other, carries the program's name.
TEST(ProgramWindows, TheDemoSetOfferCarriesTheProgramsName) {
    test::VirtualDisplay display;
    test::TempDir dir;
    const fs::path config = dir.writeFile("config.ini", "");
    auto p = player(config, display.name(),
                    {{"DBUS_SESSION_BUS_ADDRESS", "disabled:"},
                     {"XDG_DATA_HOME", dir.prefix() + "share"},
                     {"HOME", dir.path().string()}},
                    dir.path() / "out.txt");
    const Env onDisplay{{"DISPLAY", display.name()}};
    const bool found = Child::run({"xdotool", "search", "--sync", "--onlyvisible", "--name",
                                   "^Corvane III - music player$"},
                                  onDisplay, seconds(60))
                           .status == 0;
    EXPECT_TRUE(found) << "no window with the program's name (package xdotool)\n"
                       << Child::run({"xdotool", "search", "--onlyvisible", "--name", ".",
                                      "getwindowname", "%@"},
                                     onDisplay, seconds(10))
                              .output;
    EXPECT_FALSE(p->finished());
}

} // namespace
} // namespace c3
