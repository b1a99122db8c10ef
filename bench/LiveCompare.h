#pragma once
// The live player beside other players on the same sound server: how soon each one's Pause,
// resume, Stop, track change and volume change are heard, the dropouts of each under load, the
// gaps each hold-up leaves, and each one's CPU. See LiveBench.cpp for the command.

#include <string>
#include <vector>

namespace c3::bench {

struct CompareOptions {
    std::string player; // our program
    std::string data;   // the data folder, with a trailing "/"
    int trials = 8;
    std::vector<std::string> servers{"pulseaudio", "pipewire"};
    double dropoutSeconds = 40.0;
    double cpuSeconds = 20.0;
    std::string keep; // a folder to keep the recordings in; none kept when empty
};

// Runs everything on each server in turn and prints the figures; the exit status.
int compare(int argc, char** argv, const CompareOptions& options);

} // namespace c3::bench
