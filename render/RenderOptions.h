#pragma once
// The renderer's command line.

#include "player/SessionRecord.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace c3::render {

inline constexpr const char* kUsage =
    "usage: corvane3-render --data DIR --track TRACK [--auto-advance] [--seconds S] [--seed N] "
    "[--out FILE] [--events FILE] [--timeline FILE] [--no-audio] [--quiet]\n"
    "       corvane3-render --replay FILE [--data DIR] [--from S] [--seconds S] [--out FILE] "
    "[--events FILE] [--timeline FILE] [--no-audio] [--quiet]\n"
    "       corvane3-render --list-tracks | --help | --version";

struct RenderOptions {
    std::optional<std::string> data; // without it: source in ./config.ini
    int track = -1;                  // catalogue index
    bool autoAdvance = false;
    double seconds = 600.0;
    bool secondsGiven = false;
    std::uint64_t seed = 1;
    std::string out;      // wav, or flac when it ends in ".flac"; empty: no audio file
    std::string events;   // JSON lines; "-" is standard output; empty: none
    std::string timeline; // svg; empty: none
    bool noAudio = false;
    bool quiet = false; // no progress line, even on a terminal
    bool listTracks = false;
    // --replay: the session log to play again (track, seed and "Auto advance" come from it).
    std::string replay;
    // The session to play again, read from replay or handed over by the window; null: a track.
    std::shared_ptr<const SessionSnapshot> session;
    // The session's actions and output are not in session but read again from the replay's log
    // as they are reached (a log in a regular file: nothing of it is held).
    bool streamReplay = false;
    double from = 0;       // with a session: the seconds of music simulated but not written first
    bool cutAtEnd = false; // --seconds went past the session's end and was cut to it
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

// With options.session set: the span of it to render, from options.from, for options.seconds or,
// when not given or past it, to the end of the session (cutAtEnd tells the latter). Returns an
// error line, or empty.
std::string fitReplaySpan(RenderOptions& options);

// The options that render the last lastSeconds of a session (0: all of it, up to its last week).
RenderOptions whatPlayedOptions(std::shared_ptr<const SessionSnapshot> session, double lastSeconds);

} // namespace c3::render
