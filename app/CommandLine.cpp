#include "app/CommandLine.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>

#ifndef C3_VERSION
#error "C3_VERSION must name the program's version"
#endif

namespace c3 {
namespace {

namespace fs = std::filesystem;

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

} // namespace

CommandLine parseCommandLine(const std::vector<std::string>& args) {
    CommandLine c;
    c.toolkitArgs.push_back(args.empty() ? std::string("corvane3-player") : args.front());
    auto fail = [&c](std::string error) {
        c.action = CommandLine::Action::UsageError;
        c.error = std::move(error);
        return c;
    };
    bool help = false, version = false, configGiven = false;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        std::string name = arg;
        std::string inlineValue;
        bool hasInlineValue = false;
        if (const auto eq = arg.find('='); arg.starts_with('-') && eq != std::string::npos) {
            name = arg.substr(0, eq);
            inlineValue = arg.substr(eq + 1);
            hasInlineValue = true;
        }
        auto noValue = [&name] { return name + " takes no value"; };

        if (name == "--help" || name == "-h") {
            if (hasInlineValue) return fail(noValue());
            help = true;
        } else if (name == "--version") {
            if (hasInlineValue) return fail(noValue());
            version = true;
        } else if (name == "--user-config") {
            if (hasInlineValue) return fail(noValue());
            c.userConfig = true;
        } else if (name == "--config") {
            if (configGiven) return fail("--config is given twice");
            std::string value = inlineValue;
            if (!hasInlineValue) {
                if (i + 1 >= args.size()) return fail("--config needs a file name");
                value = args[++i];
            }
            if (value.empty()) return fail("--config needs a file name");
            c.configPath = value;
            configGiven = true;
        } else if (name.size() > 1 && name[0] == '-' && name != "--") {
            const std::string bare = name.substr(name.starts_with("--") ? 2 : 1);
            const ToolkitOption* option = toolkitOption(bare);
            if (!option) return fail("unknown option " + arg);
            if (!option->takesValue && hasInlineValue) return fail(noValue());
            c.toolkitArgs.push_back(arg);
            if (option->takesValue && !hasInlineValue) {
                if (i + 1 >= args.size()) return fail(name + " needs a value");
                c.toolkitArgs.push_back(args[++i]);
            }
        } else {
            return fail("unexpected argument " + arg);
        }
    }
    if (configGiven && c.userConfig) return fail("--config and --user-config cannot be combined");
    if (help)
        c.action = CommandLine::Action::Help;
    else if (version)
        c.action = CommandLine::Action::Version;
    return c;
}

std::string userConfigPath(const char* xdgConfigHome, const char* home) {
    std::string base;
    if (xdgConfigHome && xdgConfigHome[0] == '/')
        base = xdgConfigHome;
    else if (home && home[0] != '\0')
        base = std::string(home) + "/.config";
    else
        return {};
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    if (base == "/") base.clear();
    return base + "/corvane3-player/config.ini";
}

std::string createConfigFolder(const std::string& configPath) {
    const fs::path folder = fs::path(configPath).parent_path();
    if (folder.empty()) return {};
    std::error_code ec;
    if (fs::is_directory(folder, ec)) return {};
    // Each missing level is made with 0700; existing ones are left as they are.
    fs::path partial;
    for (const auto& part : folder) {
        partial /= part;
        if (fs::is_directory(partial, ec)) continue;
        if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST)
            return std::string("cannot create ")
                .append(quoted(partial))
                .append(": ")
                .append(std::strerror(errno));
    }
    if (!fs::is_directory(folder, ec)) return quoted(folder) + " is not a folder";
    return {};
}

std::string versionLine() {
    return std::string("corvane3-player ") + C3_VERSION;
}

} // namespace c3
