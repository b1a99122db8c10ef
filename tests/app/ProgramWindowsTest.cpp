// The program's windows on a real X display, read the way a user's tools read them: a screen
// reader through AT-SPI, a window list by title.
#include "app/Mpris.h"
#include "gamedata/DataFolder.h"
#include "tests/support/Child.h"
#include "tests/support/SessionBus.h"
#include "tests/support/TempDir.h"
#include "tests/support/VirtualDisplay.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <thread>

namespace c3 {
namespace {

namespace fs = std::filesystem;
using std::chrono::seconds;
using Env = std::map<std::string, std::string>;

std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// What command prints on standard output, and whether it exited with 0.
std::pair<bool, std::string> output(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return {false, out};
    char buffer[4096];
    while (const std::size_t n = fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
    return {pclose(pipe) == 0, out};
}

template <class Done> bool waitUntil(Done done, std::chrono::milliseconds limit) {
    const auto giveUp = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > giveUp) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
}

bool onBus(const std::string& address, const std::string& name) {
    return output("timeout 10 dbus-send --bus='" + address +
                  "' --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus "
                  "org.freedesktop.DBus.ListNames")
               .second.find('"' + name + '"') != std::string::npos;
}

// The player on the display, its output in log.
std::unique_ptr<test::Child> player(const fs::path& config, const std::string& display, Env env,
                                    const fs::path& log) {
    env.emplace("QT_QPA_PLATFORM", "xcb");
    env.emplace("DISPLAY", display);
    env.emplace("SDL_AUDIODRIVER", "dummy");
    env.emplace("WAYLAND_DISPLAY", "");
    return std::make_unique<test::Child>(
        std::vector<std::string>{C3_PLAYER_EXE, "--config", config.string()}, env, log);
}

// Every control a screen reader reaches has a name to read out. The tree is read over the
// accessibility bus of the test's own session (at-spi2-core), with pyatspi (python3-pyatspi).
TEST(ProgramWindows, AScreenReaderNamesEveryControl) {
    test::SessionBus bus;
    test::VirtualDisplay display;
    const Env session{{"DBUS_SESSION_BUS_ADDRESS", bus.address()}, {"DISPLAY", display.name()}};
    test::Child launcher({"/usr/libexec/at-spi-bus-launcher", "--launch-immediately"}, session);
    if (!waitUntil([&] { return onBus(bus.address(), "org.a11y.Bus") || launcher.finished(); },
                   seconds(20)) ||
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
    ASSERT_TRUE(
        waitUntil([&] { return onBus(bus.address(), MprisBusName) || p->finished(); }, seconds(60)))
        << slurp(dir.path() / "out.txt");

    // The window's controls reach the bus a moment after the window stands.
    const std::string read = "DBUS_SESSION_BUS_ADDRESS='" + bus.address() + "' DISPLAY='" +
                             display.name() + "' timeout 30 /usr/bin/python3 " C3_READ_TREE " " +
                             std::to_string(p->pid());
    std::pair<bool, std::string> tree;
    waitUntil(
        [&] {
            tree = output(read);
            return tree.first && tree.second.find("push button") != std::string::npos;
        },
        seconds(60));
    ASSERT_TRUE(tree.first) << "pyatspi (package python3-pyatspi) could not read the tree\n"
                            << tree.second;

    const std::set<std::string> controls{
        "push button", "toggle button", "check box", "radio button", "list",
        "list box",    "text",          "entry",     "slider",       "spin button",
        "combo box",   "table",         "tree",      "tree table",   "page tab"};
    std::set<std::string> named;
    std::istringstream lines(tree.second);
    for (std::string line; std::getline(lines, line);) {
        const auto tab = line.find('\t');
        if (tab == std::string::npos) continue;
        const std::string role =
            line.substr(line.find_first_not_of(' '), tab - line.find_first_not_of(' '));
        const std::string name = line.substr(tab + 1);
        if (!controls.contains(role)) continue;
        EXPECT_FALSE(name.empty()) << "a " << role << " without a name:\n" << tree.second;
        named.insert(name);
    }
    for (const char* name : {"Tracks", "Now playing", "Volume"})
        EXPECT_TRUE(named.contains(name)) << name << " is not read out:\n" << tree.second;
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
    const bool found =
        output("DISPLAY=" + display.name() +
               " timeout 60 xdotool search --sync --onlyvisible --name '^Corvane III - music "
               "player$'")
            .first;
    EXPECT_TRUE(found) << "no window with the program's name (package xdotool)\n"
                       << output("DISPLAY=" + display.name() +
                                 " xdotool search --onlyvisible --name . getwindowname %@")
                              .second;
    EXPECT_FALSE(p->finished());
}

} // namespace
} // namespace c3
