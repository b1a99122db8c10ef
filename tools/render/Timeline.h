#pragma once
// A picture of one run as SVG: time across, one row per stem that sounded or was missing, rows
// grouped by stem family (in the scripts' table order when given, else in order of first start).
// Each voice is a bar whose height follows its volume, so fade-ins and fade-outs show as ramps;
// loop restarts are ticks on the bar, missing stems a red cross; selections, phase changes,
// now-playing changes, advances and stops are labelled vertical lines over a time axis.
//
// Self-contained: needs only engine/Trace.h. Built as the library c3_timeline
// (tools/demodata/CMakeLists.txt).

#include "engine/Trace.h"

#include <ostream>
#include <string>
#include <vector>

namespace c3 {

struct TimelineOptions {
    std::vector<std::string> stemOrder; // table order of the stems (ScriptSet::AllStemNames())
    std::string title;
};

void writeTimelineSvg(const std::vector<TraceEvent>& events, std::ostream& out);
void writeTimelineSvg(const std::vector<TraceEvent>& events, std::ostream& out,
                      const TimelineOptions& options);

} // namespace c3
