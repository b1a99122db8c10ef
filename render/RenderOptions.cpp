#include "render/RenderOptions.h"

#include "scripts/ScriptSet.h"

#include <charconv>
#include <cmath>

namespace c3::render {

namespace {

// A week: a file of 100 GB with audio, beyond any use of the picture or the file.
constexpr double kMaxSeconds = 604'800.0;

bool equalsIgnoringCase(const std::string& a, const char* b) {
    std::size_t i = 0;
    for (; i < a.size() && b[i] != '\0'; ++i) {
        auto fold = [](char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; };
        if (fold(a[i]) != fold(b[i])) return false;
    }
    return i == a.size() && b[i] == '\0';
}

template <typename T> bool parseNumber(const std::string& text, T& value) {
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    return !text.empty() && ec == std::errc() && ptr == end;
}

} // namespace

int parseTrack(const std::string& text) {
    int index = -1;
    if (parseNumber(text, index)) return (index >= 0 && index < TrackCount) ? index : -1;
    for (int i = 0; i < TrackCount; ++i)
        if (equalsIgnoringCase(text, DefaultTrackNames[i])) return i;
    return -1;
}

ParseResult parseRenderArgs(const std::vector<std::string>& args) {
    ParseResult r;
    RenderOptions& o = r.options;
    bool haveTrack = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string name = args[i];
        std::optional<std::string> inlineValue;
        if (const auto eq = name.find('='); name.starts_with("--") && eq != std::string::npos) {
            inlineValue = name.substr(eq + 1);
            name.resize(eq);
        }
        auto value = [&](std::string& into) {
            if (inlineValue) {
                into = *inlineValue;
                return true;
            }
            if (i + 1 >= args.size()) {
                r.error = name + " needs a value";
                return false;
            }
            into = args[++i];
            return true;
        };
        auto flag = [&](bool& into) {
            if (inlineValue) {
                r.error = name + " takes no value";
                return false;
            }
            into = true;
            return true;
        };

        std::string v;
        if (name == "--help" || name == "-h") {
            if (!flag(o.help)) return r;
        } else if (name == "--version") {
            if (!flag(o.version)) return r;
        } else if (name == "--auto-advance") {
            if (!flag(o.autoAdvance)) return r;
        } else if (name == "--no-audio") {
            if (!flag(o.noAudio)) return r;
        } else if (name == "--quiet") {
            if (!flag(o.quiet)) return r;
        } else if (name == "--data") {
            if (!value(v)) return r;
            if (v.empty()) {
                r.error = "--data needs a folder";
                return r;
            }
            o.data = v;
        } else if (name == "--track") {
            if (!value(v)) return r;
            o.track = parseTrack(v);
            if (o.track < 0) {
                r.error = "unknown track: " + v + " (give 0-26 or a built-in name)";
                return r;
            }
            haveTrack = true;
        } else if (name == "--seconds") {
            if (!value(v)) return r;
            if (!parseNumber(v, o.seconds) || !std::isfinite(o.seconds) || o.seconds <= 0.0) {
                r.error = "--seconds needs a positive number of seconds: " + v;
                return r;
            }
            if (o.seconds > kMaxSeconds) {
                r.error = "--seconds is at most 604800 (7 days): " + v;
                return r;
            }
        } else if (name == "--seed") {
            if (!value(v)) return r;
            if (!parseNumber(v, o.seed)) {
                r.error = "--seed needs a whole number from 0: " + v;
                return r;
            }
        } else if (name == "--out" || name == "--events" || name == "--timeline") {
            if (!value(v)) return r;
            if (v.empty()) {
                r.error = name + " needs a file name";
                return r;
            }
            (name == "--out" ? o.out : name == "--events" ? o.events : o.timeline) = v;
        } else {
            r.error = "unknown argument: " + args[i];
            return r;
        }
    }
    if (o.help || o.version) return r;
    if (!haveTrack) {
        r.error = "--track is required";
    } else if (o.noAudio && !o.out.empty()) {
        r.error = "--out cannot be combined with --no-audio (nothing is mixed)";
    }
    return r;
}

} // namespace c3::render
