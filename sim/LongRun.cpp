/*
 * Drives a simulation in chunks that end at a whole hour or when the player stops, and selects the
 * track again after a stop. A callback after each pass updates the figures and judges each minute
 * as it completes.
 */
#include "sim/LongRun.h"

#include <algorithm>

namespace c3::sim {

namespace {

constexpr std::int64_t kPassesPerMinute = 60 * render::kPassesPerSecond;
constexpr std::int64_t kPassesPerHour = 3600 * render::kPassesPerSecond;
constexpr std::size_t kStallsListed = 10;

} // namespace

LongRun::LongRun(const render::SimOptions& options, int track) : sim_(options), track_(track) {
    // Set before the first select, so that selection can be counted too. The handler captures
    // this, so the object must not move.
    sim_.onEvent = [this](const TraceEvent& e) {
        if (e.kind == TraceKind::Select) ++figures_.selections;
    };
    sim_.setAutoAdvance(true);
    sim_.select(track_);
}

void LongRun::run(double seconds, const std::function<void(int hour)>& afterHour) {
    std::int64_t left = std::llround(seconds * render::kPassesPerSecond);
    // passes_ carries over between calls: after a run of 1800 s the next chunk is at most 1800 s.
    while (left > 0) {
        // Up to the next whole hour, or to a stop.
        const std::int64_t toHour = kPassesPerHour - passes_ % kPassesPerHour;
        const std::int64_t chunk = std::min(left, toHour);
        const double ran =
            sim_.runSeconds(static_cast<double>(chunk) / render::kPassesPerSecond, {}, [&] {
                afterPass();
                return sim_.stoppedByItself();
            });
        // A stop ends the chunk early, so only the time really run is taken off.
        left -= std::llround(ran * render::kPassesPerSecond);
        if (sim_.stoppedByItself()) {
            ++figures_.restarts;
            sim_.select(track_);
        }
        if (passes_ % kPassesPerHour == 0 && afterHour)
            afterHour(static_cast<int>(passes_ / kPassesPerHour));
    }
}

void LongRun::afterPass() {
    ++passes_;
    const bool sounding = sim_.engine.SoundCount() > 0;
    figures_.maxVoices = std::max(figures_.maxVoices, sim_.engine.SoundCount());
    // TogglePhase sets WaitSeconds to 720 along with a pending advance, so the wait alone would
    // hide an advance that never comes.
    const bool waiting = sim_.engine.WaitSeconds > 0 && !sim_.player.transport().advancePending;
    if (sounding || waiting) minuteAlive_ = true;
    if (sounding) minuteSilent_ = false;

    silentPasses_ = sounding ? 0 : silentPasses_ + 1;
    figures_.longestSilence = std::max(figures_.longestSilence, static_cast<double>(silentPasses_) /
                                                                    render::kPassesPerSecond);

    // An unfinished last minute is not judged. At 180 s the minute that began at 120 s is closed.
    if (passes_ % kPassesPerMinute == 0) {
        ++figures_.minutes;
        if (!minuteAlive_) {
            ++figures_.stalls;
            // Only the list is capped; stalls goes on counting.
            if (figures_.stallStarts.size() < kStallsListed)
                figures_.stallStarts.push_back(static_cast<double>(passes_ - kPassesPerMinute) /
                                               render::kPassesPerSecond);
        }
        if (minuteSilent_) ++figures_.silentMinutes;
        minuteAlive_ = false;
        minuteSilent_ = true;
    }
}

} // namespace c3::sim
