#pragma once
// A listener who leaves the player on for hours: a track started with "Auto advance" on, started
// again whenever the player stops by itself (the end credits are over). Watched pass by pass for
// what a long run must never do: pile up voices, or stall.
//
// A stall is a whole simulated minute (minute k runs from 60k to 60k + 60 s after the start) in
// which, after every timer pass, no voice is live and either no script waits (WaitSeconds is 0)
// or an advance is pending. A script waiting out its phase, a rest or the wait after a selection
// is not a stall; a pending advance waits only for the last voice to fade and for a due hologram
// voice (less than 20 s of silence), so a silent minute with one pending is.

#include "render/Simulation.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace c3::sim {

struct LongRunFigures {
    std::size_t maxVoices = 0;       // most voices live after one pass
    std::int64_t minutes = 0;        // whole simulated minutes judged
    std::int64_t stalls = 0;         // of them, stalls
    std::vector<double> stallStarts; // the first few stalls, seconds from the start
    std::int64_t silentMinutes = 0;  // minutes without any live voice, stalls or not
    double longestSilence = 0.0;     // seconds without a live voice in a row
    std::int64_t selections = 0;     // tracks started, by the listener or by an advance
    std::int64_t restarts = 0;       // times the player stopped by itself and was started again
};

class LongRun {
  public:
    // Starts track with "Auto advance" on.
    LongRun(const render::SimOptions& options, int track);

    // Runs seconds more of simulated time; afterHour, when given, is called at each whole
    // simulated hour since the start with the number of that hour (1, 2, ...).
    void run(double seconds, const std::function<void(int hour)>& afterHour = {});

    const LongRunFigures& figures() const { return figures_; }
    render::Simulation& simulation() { return sim_; }

  private:
    void afterPass();

    render::Simulation sim_;
    int track_;
    LongRunFigures figures_;
    std::int64_t passes_ = 0;
    bool minuteAlive_ = false;
    bool minuteSilent_ = true;
    std::int64_t silentPasses_ = 0;
};

} // namespace c3::sim
