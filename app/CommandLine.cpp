/*
 * Turns the argument list into a CommandLine and finds or creates the places a config file may
 * live in. One option table serves both the parsing and the help text: its handlers write straight
 * into the CommandLine and a few local flags, and return an error text that is empty on success.
 * Options the table does not know are looked up among Qt's and collected for QApplication, or
 * refused. parseCommandLine() then checks what only the whole line can show and settles the
 * action.
 */
#include "app/CommandLine.h"

#include "app/XdgPath.h"
#include "cli/Options.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>

#ifndef C3_VERSION
#error "C3_VERSION must name the program's version"
#endif

namespace c3 {
namespace {

namespace fs = std::filesystem;

// One of Qt's options, its name without dashes. takesValue decides whether the argument after it
// belongs to it; a wrong entry here would make the parser read Qt's value as an option of its own,
// or swallow the next one.
struct ToolkitOption {
    const char* name;
    bool takesValue;
};

// QGuiApplication's and QApplication's documented options, X11's included. Qt takes each with
// one dash or two, and a value either as the next argument or after '='.
// clang-format off
constexpr ToolkitOption kToolkitOptions[] = {
    {"platform", true}, {"platformpluginpath", true}, {"platformtheme", true}, {"plugin", true},
    {"qwindowgeometry", true}, {"qwindowicon", true}, {"qwindowtitle", true}, {"session", true},
    {"display", true}, {"geometry", true}, {"name", true}, {"title", true}, {"visual", true},
    {"style", true}, {"stylesheet", true}, {"qmljsdebugger", true},
    {"reverse", false}, {"widgetcount", false}, {"nograb", false}, {"dograb", false},
    {"sync", false},
};
// clang-format on

const ToolkitOption* toolkitOption(const std::string& bare) {
    // Whole names only: a shortened "plat" finds nothing and ends as an unknown option.
    for (const auto& option : kToolkitOptions)
        if (bare == option.name) return &option;
    return nullptr;
}

// "\"path\"", built by appending: GCC 12 at -O3 reports a false -Wrestrict for
// `const char* + std::string&&` (GCC bug 105329).
std::string quoted(const fs::path& path) {
    std::string text = "\"";
    text += path.string();
    text += '"';
    return text;
}

// The table of our options; the handlers write into c.
cli::OptionTable playerOptions(CommandLine& c, bool& help, bool& version, bool& configGiven) {
    // The handlers added below keep references to c and the three flags, so those must outlive the
    // table; both callers hold them as locals beside it.
    cli::OptionTable table(
        "usage: corvane3-player [--config FILE | --user-config] [--session-log FILE] [Qt options]\n"
        "       corvane3-player [--config FILE | --user-config] --play [TRACK] | --pause |\n"
        "                       --play-pause | --stop | --next | --previous | --volume N |\n"
        "                       --list-tracks\n");
    auto remote = [&c](RemoteAction action) {
        return [&c, action](const std::string& value, const std::string& name) -> cli::Error {
            // The first command changes remote from None, so a second one is refused, even the
            // same one again: "--pause --pause" is an error.
            if (c.remote != RemoteAction::None)
                return name + " cannot be combined with another command";
            c.remote = action;
            if (action == RemoteAction::Play) c.track = value;
            if (action == RemoteAction::Volume) {
                // The number must use up the whole text. "50" gives 50; "50%" stops at the % with
                // ptr before end, "abc" sets ec, and "150" or "-5" parse but fall outside the
                // range, so all four of the latter kind are refused before c.volume is written.
                int volume = -1;
                const char* end = value.data() + value.size();
                const auto [ptr, ec] = std::from_chars(value.data(), end, volume);
                if (value.empty() || ec != std::errc() || ptr != end || volume < 0 || volume > 100)
                    return "--volume needs a whole number from 0 to 100: " + value;
                c.volume = volume;
            }
            return {};
        };
    };
    // into refers to the caller's own bool, and the inner lambda passes that reference on, so the
    // handler stays usable after flag() has returned.
    auto flag = [](bool& into) {
        return [&into](const std::string&, const std::string&) -> cli::Error {
            into = true;
            return {};
        };
    };
    table.splitSingleDash()
        .add(cli::valued("--config", "FILE", "read and write FILE instead of ./config.ini",
                         [&](const std::string& value, const std::string&) -> cli::Error {
                             // configGiven also serves parseCommandLine(), which uses it to refuse
                             // --config together with --user-config.
                             if (configGiven) return "--config is given twice";
                             if (value.empty()) return "--config needs a file name";
                             c.configPath = value;
                             configGiven = true;
                             return {};
                         })
                 .whenMissing("--config needs a file name"))
        .add(cli::valued("--session-log", "FILE",
                         "write what you do as you play (selections, Pause, Stop, volume,\n"
                         "Auto advance) with the seed to FILE, as JSON lines; corvane3-render\n"
                         "--replay FILE plays the session again as it was heard",
                         [&c](const std::string& value, const std::string& name) -> cli::Error {
                             // An empty name is never stored, so a non-empty sessionLog is itself
                             // the mark that the option was given before.
                             if (!c.sessionLog.empty()) return name + " is given twice";
                             if (value.empty()) return name + " needs a file name";
                             c.sessionLog = value;
                             return {};
                         }))
        .add(cli::flag("--user-config",
                       "use $XDG_CONFIG_HOME/corvane3-player/config.ini\n"
                       "(~/.config/corvane3-player/config.ini when XDG_CONFIG_HOME is not set);\n"
                       "the folder is created when missing",
                       flag(c.userConfig)))
        .add(cli::valued("--play", "TRACK",
                         "play in the running player: TRACK (a number 1-27, or a track's\n"
                         "built-in or own name), or resume; with no player running,\n"
                         "--play TRACK starts one that plays it",
                         remote(RemoteAction::Play))
                 .optional())
        .add(cli::flag("--pause", "pause the running player", remote(RemoteAction::Pause)))
        .add(cli::flag("--play-pause", "pause the running player, or resume or start playing",
                       remote(RemoteAction::PlayPause)))
        .add(cli::flag("--stop", "stop the running player", remote(RemoteAction::Stop)))
        .add(cli::flag("--next", "play the next track in the running player",
                       remote(RemoteAction::Next)))
        .add(cli::flag("--previous", "play the previous track in the running player",
                       remote(RemoteAction::Previous)))
        .add(cli::valued("--volume", "N", "set the running player's volume to N percent (0-100)",
                         remote(RemoteAction::Volume)))
        .add(cli::flag("--list-tracks",
                       "list the running player's tracks as it shows them (your own names\n"
                       "among them), one a line",
                       remote(RemoteAction::ListTracks)))
        .add(cli::flag("--help", "show this text", flag(help)).also("-h"))
        .add(cli::flag("--version", "show the version", flag(version)))
        .onUnknown([&c](const cli::Unknown& arg) -> cli::Error {
            // Both "--style" and "-style" become "style", the form the table holds.
            const std::string bare = arg.name.substr(arg.name.starts_with("--") ? 2 : 1);
            const ToolkitOption* option = toolkitOption(bare);
            if (!option) return "unknown option " + arg.arg;
            // Refuses a value on a plain switch, such as "-reverse=1".
            if (!option->takesValue && arg.value) return arg.name + " takes no value";
            c.toolkitArgs.push_back(arg.arg);
            // "-style=fusion" adds one entry to toolkitArgs, "-style fusion" two, the option and
            // then its value, so that Qt meets them side by side. Taking the next argument here
            // also keeps the table from reading "fusion" by itself.
            if (option->takesValue && !arg.value) {
                const auto value = arg.takeNext();
                if (!value) return arg.name + " needs a value";
                c.toolkitArgs.push_back(*value);
            }
            return {};
        });
    return table;
}

constexpr const char* kToolkitFooter =
    "Qt's options such as -platform NAME, -style NAME or -reverse are passed to Qt.\n"
    "A command goes to the running player; of several, to the one with --config FILE\n"
    "or --user-config, else ./config.ini's, else the desktop's. It exits with 0 when it\n"
    "was delivered, and with 1 when no player takes it.\n";

} // namespace

std::string playerUsage() {
    // The table needs something to write into even when only its help text is wanted; these are
    // dropped on return.
    CommandLine c;
    bool help = false, version = false, configGiven = false;
    return playerOptions(c, help, version, configGiven).help(kToolkitFooter);
}

CommandLine parseCommandLine(const std::vector<std::string>& args) {
    CommandLine c;
    // QApplication expects the program name as its first argument, so the list starts with one
    // even when args is empty.
    c.toolkitArgs.push_back(args.empty() ? std::string("corvane3-player") : args.front());
    bool help = false, version = false, configGiven = false;
    // An empty args gives an empty range here, as begin() + 1 would then point past the end.
    const std::vector<std::string> rest(args.empty() ? args.end() : args.begin() + 1, args.end());
    std::string error = playerOptions(c, help, version, configGiven).parse(rest);
    // Tested after parsing because the two options may come in either order. An error from the
    // parser itself is kept and not replaced by this one.
    if (error.empty() && configGiven && c.userConfig)
        error = "--config and --user-config cannot be combined";
    // A usage error wins over --help, and --help over --version. With none of them the action
    // stays Run, also when remote holds a command, so a caller has to look at remote as well.
    if (!error.empty()) {
        c.action = CommandLine::Action::UsageError;
        c.error = std::move(error);
    } else if (help) {
        c.action = CommandLine::Action::Help;
    } else if (version) {
        c.action = CommandLine::Action::Version;
    }
    return c;
}

std::string userConfigPath(const char* xdgConfigHome, const char* home) {
    // With XDG_CONFIG_HOME unset and HOME as "/home/u" the result is
    // "/home/u/.config/corvane3-player/config.ini".
    return xdgPath(xdgConfigHome, home, ".config", "corvane3-player/config.ini");
}

std::string createConfigFolder(const std::string& configPath) {
    const fs::path folder = fs::path(configPath).parent_path();
    // A bare "config.ini" has no parent part: it lies in the current folder, and there is nothing
    // to create.
    if (folder.empty()) return {};
    std::error_code ec;
    if (fs::is_directory(folder, ec)) return {};
    // Each missing level is made with 0700; existing ones are left as they are.
    fs::path partial;
    // For "/a/b" partial grows from "/" to "/a" to "/a/b", so each parent exists before its child
    // is made.
    for (const auto& part : folder) {
        partial /= part;
        if (fs::is_directory(partial, ec)) continue;
        // EEXIST is let through because another process may have made the folder since the test
        // above.
        if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST)
            return std::string("cannot create ")
                .append(quoted(partial))
                .append(": ")
                .append(std::strerror(errno));
    }
    // A plain file in the folder's place also gives EEXIST in the loop, so the end result is
    // tested once more.
    if (!fs::is_directory(folder, ec)) return quoted(folder) + " is not a folder";
    return {};
}

std::string versionLine() {
    return std::string("corvane3-player ") + C3_VERSION;
}

} // namespace c3
