/*
 * Turns the renderer's arguments into RenderOptions and fits the span of a session to whole passes
 * of 441 frames. One option table serves both the help text and the parsing: its handlers check a
 * value by itself and store it, then parseRenderArgs checks how the options go together. A replay
 * needs a further step, as its length is known only from its log: once session is set,
 * fitReplaySpan settles from, seconds and cutAtEnd. whatPlayedOptions goes without arguments and
 * builds the options straight from a session.
 */
#include "render/RenderOptions.h"

#include "cli/Options.h"
#include "gamedata/TrackNames.h"
#include "render/SessionLog.h"
#include "render/Simulation.h"
#include "scripts/ScriptSet.h"

#include <charconv>
#include <cmath>

namespace c3::render {

namespace {

// A week: a file of 100 GB with audio, beyond any use of the picture or the file.
constexpr double kMaxSeconds = 604'800.0;

// The whole text must be the number: "12x" fails because ptr stops at the x, though value may have
// changed by then. An unsigned T takes no minus sign, so a seed of "-1" fails. For a double, "inf"
// and "nan" do parse, so callers check for them.
template <typename T> bool parseNumber(const std::string& text, T& value) {
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    return !text.empty() && ec == std::errc() && ptr == end;
}

// The renderer's option table; the handlers write into r.
cli::OptionTable renderOptions(ParseResult& r, bool& haveTrack, bool& seedGiven) {
    // The handlers keep references to these options and to the two flags, so r, haveTrack and
    // seedGiven must outlive the returned table.
    RenderOptions& o = r.options;
    auto set = [](bool& into) {
        return [&into](const std::string&, const std::string&) -> cli::Error {
            into = true;
            return {};
        };
    };
    auto file = [](std::string& into) {
        return [&into](const std::string& v, const std::string& name) -> cli::Error {
            // An empty name is refused here because an empty string in the options means that the
            // option was not given: "--out=" would otherwise run without writing a mix.
            if (v.empty()) return name + " needs a file name";
            into = v;
            return {};
        };
    };
    cli::OptionTable table(std::string(kUsage) + "\n");
    table
        .add(cli::valued("--data", "DIR",
                         "the game's data folder, the one that holds COMM/COMM_SqueeChirp.wav;\n"
                         "without it, the source named in ./config.ini",
                         [&o](const std::string& v, const std::string&) -> cli::Error {
                             if (v.empty()) return "--data needs a folder";
                             o.data = v;
                             return {};
                         }))
        .add(cli::valued("--track", "TRACK", "the track to play: 0-26 or a built-in name",
                         [&o, &haveTrack](const std::string& v, const std::string&) -> cli::Error {
                             o.track = findTrack(v, DefaultTrackNames, 0);
                             if (o.track < 0)
                                 return "unknown track: " + v + " (give 0-26 or a built-in name)";
                             // Set only once the track is found; parseRenderArgs reads it both to
                             // demand a track and to refuse one beside --replay.
                             haveTrack = true;
                             return {};
                         }))
        .add(cli::flag("--auto-advance", "move on to the next track when one has run its course",
                       set(o.autoAdvance)))
        .add(cli::valued("--seconds", "S",
                         "simulated seconds to play (default 600, at most 604800;\n"
                         "with --replay: to the end of the session)",
                         [&o](const std::string& v, const std::string&) -> cli::Error {
                             // isfinite is needed for NaN, which is neither <= 0 nor above the
                             // maximum and would pass the comparisons.
                             if (!parseNumber(v, o.seconds) || !std::isfinite(o.seconds) ||
                                 o.seconds <= 0.0)
                                 return "--seconds needs a positive number of seconds: " + v;
                             if (o.seconds > kMaxSeconds)
                                 return "--seconds is at most 604800 (7 days): " + v;
                             // Less than a pass would run nothing and write an empty file.
                             if (o.seconds * kPassesPerSecond < 1.0)
                                 return "--seconds is at least 0.01 (one pass): " + v;
                             // Tells a typed 600 from the default 600: fitReplaySpan replaces only
                             // the default by the rest of the session.
                             o.secondsGiven = true;
                             return {};
                         }))
        .add(cli::valued("--seed", "N",
                         "the random seed (default 1); the same seed gives the same music",
                         [&o, &seedGiven](const std::string& v, const std::string&) -> cli::Error {
                             if (!parseNumber(v, o.seed))
                                 return "--seed needs a whole number from 0: " + v;
                             // Needed because "--seed 1" leaves the same value as the default, yet
                             // must be refused with --replay.
                             seedGiven = true;
                             return {};
                         }))
        .add(cli::valued("--replay", "FILE",
                         "play again the session that corvane3-player --session-log FILE\n"
                         "wrote, as it was heard (its seed, its data folder unless --data)",
                         file(o.replay)))
        .add(cli::valued("--from", "S",
                         "with --replay: start writing S seconds into the session (the music\n"
                         "before is still played, not written)",
                         [&o](const std::string& v, const std::string&) -> cli::Error {
                             if (!parseNumber(v, o.from) || !std::isfinite(o.from) || o.from < 0.0)
                                 return "--from needs a number of seconds from 0: " + v;
                             // The limit is a frame number, so the seconds are turned into frames
                             // first: 10 s is frame 441000.
                             if (o.from * audio::kOutputRate > kMaxSessionFrame)
                                 return "--from is beyond any session: " + v;
                             return {};
                         }))
        .add(cli::valued("--out", "FILE",
                         "write the mix: WAV, or FLAC for a name ending in .flac\n"
                         "(- for standard output)",
                         file(o.out)))
        .add(cli::valued("--events", "FILE",
                         "write the course of the track as JSON lines (- for standard output)",
                         file(o.events)))
        .add(cli::valued("--timeline", "FILE",
                         "write the timeline picture (SVG; - for standard output)",
                         file(o.timeline)))
        .add(cli::flag("--no-audio", "mix nothing: only the events and the timeline",
                       set(o.noAudio)))
        .add(cli::flag("--quiet", "no progress line, even on a terminal", set(o.quiet)))
        .add(cli::flag("--list-tracks", "list the built-in track names, one a line, and end",
                       set(o.listTracks)))
        .add(cli::flag("--help", "show this text", set(o.help)).also("-h"))
        .add(cli::flag("--version", "show the version", set(o.version)))
        .onUnknown([](const cli::Unknown& u) -> cli::Error { return "unknown argument: " + u.arg; })
        .onOperand([](const std::string& arg) -> cli::Error { return "unknown argument: " + arg; });
    return table;
}

} // namespace

std::string renderHelp() {
    // Nothing is parsed here; r and the flags only give the handlers something to refer to while
    // the table words its help.
    ParseResult r;
    bool haveTrack = false, seedGiven = false;
    return renderOptions(r, haveTrack, seedGiven).help();
}

ParseResult parseRenderArgs(const std::vector<std::string>& args) {
    ParseResult r;
    bool haveTrack = false;
    bool seedGiven = false;
    r.error = renderOptions(r, haveTrack, seedGiven).parse(args);
    if (!r.error.empty()) return r;
    RenderOptions& o = r.options;
    // These three end without a run, so they need no track and skip the checks on combinations.
    if (o.help || o.version || o.listTracks) return r;
    // A replay returns from this branch, so the demand for --track below does not reach it.
    // Whether --from and --seconds fit the session is left to fitReplaySpan.
    if (!o.replay.empty()) {
        if (haveTrack || seedGiven || o.autoAdvance)
            r.error = "--replay takes the track, the seed and Auto advance from the session: "
                      "give none of --track, --seed, --auto-advance";
        else if (o.noAudio && !o.out.empty())
            r.error = "--out cannot be combined with --no-audio (nothing is mixed)";
        return r;
    }
    // Compares the value, not whether the option was given, so "--from 0" without --replay passes
    // as the default.
    if (o.from != 0.0) {
        r.error = "--from needs --replay";
    } else if (!haveTrack) {
        r.error = "--track is required";
    } else if (o.noAudio && !o.out.empty()) {
        r.error = "--out cannot be combined with --no-audio (nothing is mixed)";
    }
    return r;
}

} // namespace c3::render

namespace c3::render {

namespace {
// Signed, so that dividing a signed frame number by it stays signed; kFramesPerPass itself is a
// size_t.
constexpr std::int64_t kPassFrames = static_cast<std::int64_t>(kFramesPerPass);
}

// Needs o.session to be set. Everything is compared in whole passes, so that rounding in the
// seconds cannot shift the end.
std::string fitReplaySpan(RenderOptions& o) {
    // A last pass that is not full is dropped: an endFrame of 441220 gives 1000 passes, and the
    // 220 frames over are left out.
    const std::int64_t endPass = o.session->endFrame / kPassFrames;
    const std::int64_t fromPass = std::llround(o.from * kPassesPerSecond);
    // Written back as the start of the nearest pass: 12.346 s is pass 1235, so from becomes 12.35.
    o.from = static_cast<double>(fromPass) / kPassesPerSecond;
    // Also refuses a session shorter than one pass, where both numbers are 0.
    if (fromPass >= endPass)
        return "--from " + std::to_string(o.from) + " is not before the end of the session (" +
               std::to_string(static_cast<double>(endPass) / kPassesPerSecond) + " s)";
    const double rest = static_cast<double>(endPass - fromPass) / kPassesPerSecond;
    if (o.secondsGiven) {
        // Past its end the session has no music: the replay stops there.
        const std::int64_t passes = std::llround(o.seconds * kPassesPerSecond);
        // With 1000 passes in the session and --from 4, 600 are left: --seconds 8 asks for 800, so
        // it is cut to 6 s and marked. Exactly 6 s is not a cut.
        o.cutAtEnd = passes > endPass - fromPass;
        if (o.cutAtEnd) o.seconds = rest;
        return {};
    }
    o.seconds = rest;
    // Checked only on this way out, as a given --seconds was held to the maximum when it was
    // parsed.
    if (o.seconds > kMaxSeconds)
        return "the session runs longer than 7 days after --from: give --seconds";
    return {};
}

// Counts back from the end of the session, in whole passes. session must not be null.
RenderOptions whatPlayedOptions(std::shared_ptr<const SessionSnapshot> session,
                                double lastSeconds) {
    RenderOptions o;
    // Read before session is moved into the options below, which leaves it null.
    const std::int64_t endPass = session->endFrame / kPassFrames;
    const double span = lastSeconds > 0.0 ? std::min(lastSeconds, kMaxSeconds) : kMaxSeconds;
    const std::int64_t spanPasses = std::llround(span * kPassesPerSecond);
    // A session shorter than the span starts at 0: 1000 passes with 30 s asked for would give
    // -2000, so from is 0 and seconds 10.
    const std::int64_t fromPass = std::max<std::int64_t>(0, endPass - spanPasses);
    o.from = static_cast<double>(fromPass) / kPassesPerSecond;
    o.seconds = static_cast<double>(endPass - fromPass) / kPassesPerSecond;
    // Marks the span as chosen, so that fitReplaySpan would keep it and not take it for the
    // default length.
    o.secondsGiven = true;
    o.session = std::move(session);
    return o;
}

} // namespace c3::render
