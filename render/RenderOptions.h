#pragma once
// The renderer's command line.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace c3::render {

inline constexpr const char* kUsage =
    "usage: corvane3-render --data DIR --track TRACK [--auto-advance] [--seconds S] [--seed N] "
    "[--out FILE] [--events FILE] [--timeline FILE] [--no-audio] [--quiet] | --list-tracks | "
    "--help | --version";

struct RenderOptions {
    std::optional<std::string> data; // without it: source in ./config.ini
    int track = -1;                  // catalogue index
    bool autoAdvance = false;
    double seconds = 600.0;
    std::uint64_t seed = 1;
    std::string out;      // wav, or flac when it ends in ".flac"; empty: no audio file
    std::string events;   // JSON lines; "-" is standard output; empty: none
    std::string timeline; // svg; empty: none
    bool noAudio = false;
    bool quiet = false; // no progress line, even on a terminal
    bool listTracks = false;
    bool help = false;
    bool version = false;
};

struct ParseResult {
    RenderOptions options;
    std::string error; // empty: the arguments are usable
};

// The --help text: the usage line, then every option.
std::string renderHelp();

// args without the program name. Both "--name value" and "--name=value" are taken.
ParseResult parseRenderArgs(const std::vector<std::string>& args);

// An index 0-26, or a built-in name (ASCII letter case ignored); -1 when it names no entry.
int parseTrack(const std::string& text);

} // namespace c3::render
