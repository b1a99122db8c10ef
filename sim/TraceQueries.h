#pragma once
// Questions the tests ask of a recorded trace.

#include "engine/Trace.h"

#include <string>
#include <vector>

namespace c3::sim {

// Events of one kind, in time order.
std::vector<TraceEvent> eventsOf(const std::vector<TraceEvent>& events, TraceKind kind);

// Start events of one stem, in time order.
std::vector<TraceEvent> startsOf(const std::vector<TraceEvent>& events, const std::string& stem);

// Stems of the voices that were started at or before t and had not ended at t, in start order.
std::vector<std::string> stemsSoundingAt(const std::vector<TraceEvent>& events, double t);

// Time of the first event of kind (and of stem, when not empty) at or after from; -1 when none.
double firstTime(const std::vector<TraceEvent>& events, TraceKind kind,
                 const std::string& stem = {}, double from = 0.0);

} // namespace c3::sim
