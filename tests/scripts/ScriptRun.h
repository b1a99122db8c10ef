#pragma once
// A whole player run on simulated time over a small data folder the test writes itself: silent
// wav stems of chosen lengths. Assertions read the recorded trace.

#include "render/Simulation.h"
#include "sim/TraceQueries.h"
#include "tests/support/StemFiles.h"
#include "tests/support/TempDir.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace c3::test {

// One voice's life as the trace shows it; end is infinite while it sounds.
struct VoiceLife {
    std::uint64_t voice = 0;
    std::string stem;
    double start = 0.0;
    double end = std::numeric_limits<double>::infinity();
    int volume = 0;
    // A voice that ends at t no longer sounds at t.
    bool sounds(double t) const { return start <= t && t < end; }
};

// Lives of the voices whose stem is in stems, in start order; every voice when stems is empty.
inline std::vector<VoiceLife> LivesIn(const std::vector<TraceEvent>& events,
                                      const std::vector<std::string>& stems = {}) {
    const std::set<std::string> wanted(stems.begin(), stems.end());
    std::vector<VoiceLife> out;
    std::map<std::uint64_t, std::size_t> at;
    for (const TraceEvent& e : events) {
        if (e.kind == TraceKind::Start && (wanted.empty() || wanted.count(e.stem))) {
            at[e.voice] = out.size();
            out.push_back(
                {e.voice, e.stem, e.t, std::numeric_limits<double>::infinity(), e.volume});
        } else if (e.kind == TraceKind::End) {
            const auto it = at.find(e.voice);
            if (it != at.end()) out[it->second].end = e.t;
        }
    }
    return out;
}

// True when one of lives sounds at t.
inline bool AnySounds(const std::vector<VoiceLife>& lives, double t) {
    return std::any_of(lives.begin(), lives.end(), [t](const VoiceLife& l) { return l.sounds(t); });
}

class ScriptRun {
  public:
    // Silent wav stems at a low rate keep the folder small; the run does not decode them.
    void stem(const std::string& name, double seconds) {
        writeSilentWav(dir.path() / name.substr(0, 4) / (name + ".wav"), seconds, 8000);
    }
    void stems(const std::vector<std::string>& names, double seconds) {
        for (const auto& n : names) stem(n, seconds);
    }

    render::Simulation& start(std::uint64_t seed = 1) {
        render::SimOptions options;
        options.dataFolder = dir.prefix();
        options.seed = seed;
        options.decodeSamples = false;
        run = std::make_unique<render::Simulation>(options);
        return *run;
    }

    render::Simulation& s() { return *run; }
    const std::vector<TraceEvent>& events() const { return run->events; }

    // Runs until an event of kind has been recorded after the call, or seconds have passed.
    double runUntil(TraceKind kind, double seconds) {
        const std::size_t from = run->events.size();
        return run->runSeconds(seconds, {}, [&] {
            for (std::size_t i = from; i < run->events.size(); ++i)
                if (run->events[i].kind == kind) return true;
            return false;
        });
    }

    // Lives of the voices whose stem is in stems, in start order.
    std::vector<VoiceLife> lives(const std::vector<std::string>& stems) const {
        return LivesIn(run->events, stems);
    }

    // Stems started, in order, of those in stems.
    std::vector<std::string> startOrder(const std::vector<std::string>& stems) const {
        std::vector<std::string> out;
        for (const auto& l : lives(stems)) out.push_back(l.stem);
        return out;
    }

    std::vector<TraceEvent> of(TraceKind kind) const { return sim::eventsOf(run->events, kind); }

    // Now-playing changes; the same text reported again for the same entry is not a change.
    std::vector<TraceEvent> nowPlaying() const {
        std::vector<TraceEvent> out;
        for (const auto& e : of(TraceKind::NowPlaying))
            if (out.empty() || out.back().text != e.text || out.back().track != e.track)
                out.push_back(e);
        return out;
    }

    TempDir dir;
    std::unique_ptr<render::Simulation> run;
};

// True when no two of the lives overlap (one ends before or as the next starts).
inline bool OneAtATime(const std::vector<VoiceLife>& lives) {
    for (std::size_t i = 1; i < lives.size(); ++i)
        if (lives[i].start < lives[i - 1].end) return false;
    return true;
}

// The names cycled in order from the first, as many as count.
inline std::vector<std::string> Cycle(const std::vector<std::string>& names, std::size_t first,
                                      std::size_t count) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < count; ++i) out.push_back(names[(first + i) % names.size()]);
    return out;
}

// Names from table rows first .. first + count - 1.
template <typename Table>
std::vector<std::string> Names(const Table& table, std::size_t first, std::size_t count) {
    std::vector<std::string> out;
    for (std::size_t i = first; i < first + count; ++i) out.emplace_back(table[i].name);
    return out;
}

} // namespace c3::test
