#pragma once
// What the live benchmarks read from outside: a process's CPU time, and the level and the gaps of
// a recording of the sound server's monitor (raw 16-bit stereo at 44100 Hz).

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace c3::bench {

inline constexpr double kRate = 44100.0;

// User and system CPU seconds of a whole process, every thread (or of the one thread whose stat
// file is given).
double cpuSeconds(pid_t pid, const std::filesystem::path& statFile = {});

// Frames recorded so far, and frames [from, to) of the recording (to its end when to is past it).
std::size_t framesIn(const std::filesystem::path& recording);
std::string readFrames(const std::filesystem::path& recording, std::size_t from,
                       std::size_t to = std::string::npos);

// The level (RMS) of frames [from, to).
double rms(const std::string& raw, std::size_t from, std::size_t to);

// Frames from `at` to the first 5 ms window 6 dB under the 300 ms before `at`; -1 if none.
long framesToDrop(const std::string& raw, std::size_t at);

// How a change is heard in the level: from `at` on, the first 5 ms window whose level is under
// (a drop) or over (a rise) `factor` times `level`, and whose next 50 ms are too on the whole (so a
// quiet moment of the music is not taken for a Pause). Frames from `at` to it; -1 if none.
struct LevelChange {
    double level = 0.0;
    double factor = 0.5;
    bool drop = true;
};
long framesToChange(const std::string& raw, std::size_t at, const LevelChange& change);

// The runs of 2 ms or more of digital silence between the recording's first and last sound:
// their lengths in ms and where they start, in s from the first sound.
std::vector<std::pair<double, double>> gaps(const std::string& raw);

} // namespace c3::bench
