#pragma once
// corvane3-render: select one track as a double click would, run it on simulated time and write
// its audio, its events and its timeline.

#include "render/RenderOptions.h"

#include <atomic>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace c3::render {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

// args without the program name. out receives "--events -" and "--timeline -" ("--out -" goes
// to file descriptor 1); err the messages and, when progress is set (and --quiet is not given),
// the progress line. interrupted: set to SIGINT or SIGTERM by the program's handler, the run stops
// at its next chunk, removes what it staged and returns 128 + that signal. Returns the exit
// status.
int runRenderer(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                bool progress, const std::atomic<int>* interrupted = nullptr);

// Both called on the thread that renders, after each chunk of simulated time.
struct RenderHooks {
    std::function<void(double secondsDone, double secondsTotal)> progress;
    std::function<bool()> cancelled; // true: stop, and leave no file behind
};

enum class RenderStatus { Done, Cancelled, Failed };

struct RenderOutcome {
    RenderStatus status = RenderStatus::Failed;
    std::string error;     // Failed: what went wrong
    double secondsRun = 0; // simulated seconds
};

// The renderer's whole run for parsed options: the command line and the window's export both
// come here. Each file is written beside its name and renamed over it at the end, all of them or
// none, so a cancelled or failed run leaves no partial file and the files it would have replaced
// stay as they were. stdOut receives "--events -" and "--timeline -".
RenderOutcome renderFiles(const RenderOptions& options, std::ostream& stdOut,
                          const RenderHooks& hooks = {});

} // namespace c3::render
