// The program as a user meets it when things around it go wrong: a pipe whose reader left, a
// session bus that stops answering, several players on one desktop.
#include "app/ConfigClaim.h"
#include "app/Mpris.h"
#include "gamedata/DataFolder.h"
#include "tests/support/Child.h"
#include "tests/support/Eventually.h"
#include "tests/support/SessionBus.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace c3 {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using std::chrono::seconds;
using Env = std::map<std::string, std::string>;
using test::eventually;
using test::onBus;
using test::readText;

std::size_t count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// The player started in folder (through sh, which changes there and gives way to it), headless,
// with env over this process's environment; its output goes to log.
std::unique_ptr<test::Child> player(const fs::path& folder, const std::vector<std::string>& args,
                                    Env env, const fs::path& log,
                                    const std::string& redirect = {}) {
    env.emplace("QT_QPA_PLATFORM", "offscreen");
    env.emplace("SDL_AUDIODRIVER", "dummy");
    std::vector<std::string> argv{"sh", "-c", "cd \"$0\" && exec \"$@\" " + redirect,
                                  folder.string(), C3_PLAYER_EXE};
    argv.insert(argv.end(), args.begin(), args.end());
    return std::make_unique<test::Child>(argv, env, log);
}

// The MPRIS volume of the player on configPath, as dbus-send prints it ("double 0.4").
std::string volumeOf(const std::string& address, const fs::path& configPath) {
    return test::propertyOf(address, configClaimName(configPath.string()).toStdString(),
                            MprisObjectPath, MprisPlayerInterface, "Volume");
}

// Whether the MPRIS volume of the player on configPath comes to show heard ("double 0.4"); it
// shows what the output played, a moment after the command.
::testing::AssertionResult volumeShows(const std::string& address, const fs::path& configPath,
                                       const std::string& heard) {
    return eventually(
        "the volume showing " + heard,
        [&] { return volumeOf(address, configPath).find(heard) != std::string::npos; }, seconds(10),
        {}, milliseconds(50));
}

// A data folder the player takes (its probe file) and a config file naming it.
struct Data {
    test::TempDir dir;
    Data() { dir.writeFile(std::string("C3Data/") + ProbeFile, "RIFF"); }
    fs::path config(const std::string& relative) const {
        return dir.writeFile(relative, "[Config]\nSource=" + dir.prefix() + "C3Data/\n");
    }
};

// A closed pipe never ends the player. Its standard error is a pipe whose reader is gone before
// it starts (as `corvane3-player 2>&1 >/dev/null | true`), and it writes there at once (no
// session bus); it plays on and closes as usual.
TEST(ProgramHardship, AClosedStandardErrorDoesNotEndThePlayer) {
    Data data;
    data.config("config.ini");
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ::close(fds[0]);
    const std::string log = data.dir.prefix() + "session.jsonl";
    auto p =
        player(data.dir.path(), {"--session-log", log}, {{"DBUS_SESSION_BUS_ADDRESS", "disabled:"}},
               data.dir.path() / "out.txt", "2>&" + std::to_string(fds[1]));
    ::close(fds[1]);
    // The first line is written once the signals close the window rather than end the program.
    EXPECT_TRUE(eventually(
        "the session log's first line", [&] { return !readText(log).empty() || p->finished(); },
        seconds(60), {}, milliseconds(50)));
    EXPECT_FALSE(p->waitFor(milliseconds(500))) << "the player ended";
    EXPECT_EQ(p->stop(), 0);
    EXPECT_NE(readText(log).find("\"action\":\"end\""), std::string::npos) << readText(log);
}

// A session log FIFO: with no reader yet the player starts anyway (the window and MPRIS are
// there); a reader that takes the first line and leaves ends the log, told once, not the player.
TEST(ProgramHardship, ASessionLogFifoWhoseReaderLeaves) {
    test::SessionBus bus;
    Data data;
    const fs::path config = data.config("config.ini");
    const fs::path fifo = data.dir.path() / "log.fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const Env env{{"DBUS_SESSION_BUS_ADDRESS", bus.address()}};
    const fs::path out = data.dir.path() / "out.txt";
    auto p = player(data.dir.path(), {"--session-log", fifo.string()}, env, out);
    ASSERT_TRUE(eventually(
        "the player on the bus",
        [&] { return onBus(bus.address(), MprisBusName) || p->finished(); }, seconds(60), {},
        milliseconds(50)))
        << "no window without a reader of the log";

    std::string first;
    {
        std::ifstream reader(fifo);
        ASSERT_TRUE(std::getline(reader, first));
    }
    EXPECT_NE(first.find("\"seed\""), std::string::npos) << first;
    // Each command makes a line to write; the first that meets the closed pipe fails.
    for (const char* volume : {"10", "20", "30"}) {
        auto command = player(data.dir.path(), {"--volume", volume}, env, out);
        EXPECT_EQ(command->waitFor(seconds(30)), 0) << readText(out);
    }
    EXPECT_TRUE(volumeShows(bus.address(), config, "double 0.3"));
    EXPECT_FALSE(p->finished()) << readText(out);
    EXPECT_EQ(p->stop(), 0) << readText(out);
    EXPECT_EQ(count(readText(out), "writing the session log " + fifo.string() + " failed"), 1u)
        << readText(out);
}

// A session bus that stops answering while a player runs: a command gives up after about a
// second with one line, and the player closes promptly on SIGTERM (not after the bus library's
// 25 s).
TEST(ProgramHardship, ASessionBusThatStopsAnswering) {
    test::SessionBus bus;
    Data data;
    data.config("config.ini");
    const Env env{{"DBUS_SESSION_BUS_ADDRESS", bus.address()}};
    const fs::path out = data.dir.path() / "out.txt";
    auto p = player(data.dir.path(), {}, env, out);
    ASSERT_TRUE(eventually(
        "the player on the bus",
        [&] { return onBus(bus.address(), MprisBusName) || p->finished(); }, seconds(60), {},
        milliseconds(50)));
    ASSERT_EQ(::kill(bus.daemon().pid(), SIGSTOP), 0);

    const fs::path commandOut = data.dir.path() / "command.txt";
    auto started = std::chrono::steady_clock::now();
    auto command = player(data.dir.path(), {"--pause"}, env, commandOut);
    EXPECT_EQ(command->waitFor(seconds(20)), 1);
    EXPECT_LT(std::chrono::steady_clock::now() - started, seconds(10));
    EXPECT_EQ(readText(commandOut),
              "corvane3-player: the session bus does not answer; the command was not delivered\n");

    started = std::chrono::steady_clock::now();
    p->signal(SIGTERM);
    // The close is bounded to 2 s; the rest is slack for a loaded machine.
    EXPECT_EQ(p->waitFor(seconds(20)), 0) << readText(out);
    EXPECT_LT(std::chrono::steady_clock::now() - started, seconds(4)) << readText(out);
}

// With no config file named, a command goes to the one running player whatever its file; of
// several, to the one on ./config.ini, else the desktop's (--user-config), else it lists them.
TEST(ProgramHardship, ACommandFromAnyTerminal) {
    test::SessionBus bus;
    Data data;
    const fs::path desktopConfig = data.dir.writeFile(
        "xdg/corvane3-player/config.ini",
        "[Config]\nSource=" + data.dir.prefix() + "C3Data/\n[Tracks]\nLEIS_SAAV1=Harbour\n");
    const fs::path otherConfig = data.config("other/config.ini");
    data.dir.writeFile("elsewhere/.keep", "");
    const Env env{{"DBUS_SESSION_BUS_ADDRESS", bus.address()},
                  {"XDG_CONFIG_HOME", data.dir.prefix() + "xdg"}};
    const fs::path out = data.dir.path() / "out.txt";
    const fs::path commandOut = data.dir.path() / "command.txt";
    auto command = [&](const fs::path& folder, const std::vector<std::string>& args,
                       const Env& over) {
        Env all = env;
        for (const auto& [key, value] : over) all[key] = value;
        fs::remove(commandOut);
        auto c = player(folder, args, all, commandOut);
        return c->waitFor(seconds(30)).value_or(-1);
    };
    auto runs = [&](const fs::path& config, test::Child& p) {
        const std::string claim = configClaimName(config.string()).toStdString();
        return static_cast<bool>(eventually(
                   claim + " on the bus",
                   [&] { return onBus(bus.address(), claim) || p.finished(); }, seconds(60), {},
                   milliseconds(50))) &&
               !p.finished();
    };

    // Started from the desktop menu; the command comes from a terminal in another folder.
    auto desktop = player(data.dir.path() / "elsewhere", {"--user-config"}, env, out);
    ASSERT_TRUE(runs(desktopConfig, *desktop)) << readText(out);
    EXPECT_EQ(command(data.dir.path() / "elsewhere", {"--volume", "11"}, {}), 0)
        << readText(commandOut);
    EXPECT_TRUE(volumeShows(bus.address(), desktopConfig, "double 0.11"));
    // Its list as it shows it, its own name among the built-in ones (what completion offers).
    EXPECT_EQ(command(data.dir.path() / "elsewhere", {"--list-tracks"}, {}), 0);
    const std::string listed = readText(commandOut);
    EXPECT_EQ(count(listed, "\n"), 27u) << listed;
    EXPECT_EQ(listed.rfind("MENU\nHarbour\nLEIS_SAAV2\n", 0), 0u) << listed;

    auto other = player(data.dir.path() / "other", {}, env, out);
    ASSERT_TRUE(runs(otherConfig, *other)) << readText(out);
    struct Case {
        const char* what;
        fs::path folder;
        Env over;
        std::string volume;
        int status;
        fs::path reaches; // empty: none
    };
    const Case cases[] = {
        {"./config.ini's player first", data.dir.path() / "other", {}, "22", 0, otherConfig},
        {"else the desktop's", data.dir.path() / "elsewhere", {}, "33", 0, desktopConfig},
        {"else none",
         data.dir.path() / "elsewhere",
         {{"XDG_CONFIG_HOME", data.dir.prefix() + "nowhere"}},
         "44",
         1,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(command(c.folder, {"--volume", c.volume}, c.over), c.status)
            << readText(commandOut);
        const std::string heard = "double 0." + c.volume;
        if (!c.reaches.empty()) {
            EXPECT_TRUE(volumeShows(bus.address(), c.reaches, heard));
        }
        for (const fs::path& config : {desktopConfig, otherConfig}) {
            if (config != c.reaches) {
                EXPECT_EQ(volumeOf(bus.address(), config).find(heard), std::string::npos);
            }
        }
    }
    // The last case listed both players' files for the user to choose.
    const std::string choices = readText(commandOut);
    EXPECT_EQ(choices.rfind("corvane3-player: several players run", 0), 0u) << choices;
    EXPECT_NE(choices.find("\n  " + claimedPath(desktopConfig.string()) + "\n"), std::string::npos)
        << choices;
    EXPECT_NE(choices.find("\n  " + claimedPath(otherConfig.string()) + "\n"), std::string::npos)
        << choices;

    for (auto* p : {desktop.get(), other.get()}) EXPECT_EQ(p->stop(), 0) << readText(out);
    // With none running, it says so.
    EXPECT_EQ(command(data.dir.path() / "elsewhere", {"--volume", "55"}, {}), 1);
    EXPECT_EQ(readText(commandOut), "corvane3-player: no player runs\n");
}

} // namespace
} // namespace c3
