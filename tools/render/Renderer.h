#pragma once
// corvane3-render: select one track as a double click would, run it on simulated time and write
// its audio, its events and its timeline.

#include <ostream>
#include <string>
#include <vector>

namespace c3::render {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

// args without the program name. out receives "--events -"; err the messages and, when progress
// is set, the progress line. Returns the exit status.
int runRenderer(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                bool progress);

} // namespace c3::render
