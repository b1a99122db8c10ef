/*
 * Answers questions about a recorded trace by scanning it from the front, without changing it.
 * Results keep the order of the events.
 */
#include "sim/TraceQueries.h"

#include <algorithm>

namespace c3::sim {

std::vector<TraceEvent> eventsOf(const std::vector<TraceEvent>& events, TraceKind kind) {
    std::vector<TraceEvent> out;
    std::copy_if(events.begin(), events.end(), std::back_inserter(out),
                 [kind](const TraceEvent& e) { return e.kind == kind; });
    return out;
}

std::vector<TraceEvent> startsOf(const std::vector<TraceEvent>& events, const std::string& stem) {
    std::vector<TraceEvent> out;
    std::copy_if(events.begin(), events.end(), std::back_inserter(out),
                 [&](const TraceEvent& e) { return e.kind == TraceKind::Start && e.stem == stem; });
    return out;
}

std::vector<std::string> stemsSoundingAt(const std::vector<TraceEvent>& events, double t) {
    // Keyed by voice, so two voices of one stem are listed twice and an End removes only its own.
    std::vector<std::pair<std::uint64_t, std::string>> live;
    for (const TraceEvent& e : events) {
        // Relies on events being in time order. An event exactly at t still counts, so a voice
        // ending at t is no longer sounding.
        if (e.t > t) break;
        if (e.kind == TraceKind::Start) {
            live.emplace_back(e.voice, e.stem);
        } else if (e.kind == TraceKind::End) {
            std::erase_if(live, [&](const auto& v) { return v.first == e.voice; });
        }
    }
    std::vector<std::string> out;
    for (auto& v : live) out.push_back(std::move(v.second));
    return out;
}

double firstTime(const std::vector<TraceEvent>& events, TraceKind kind, const std::string& stem,
                 double from) {
    // An empty stem matches every event of the kind; -1.0 means none was found at or after from.
    for (const TraceEvent& e : events)
        if (e.kind == kind && e.t >= from && (stem.empty() || e.stem == stem)) return e.t;
    return -1.0;
}

} // namespace c3::sim
