#pragma once
// A picture of one run as SVG: time across, one row per stem that sounded or was missing, rows
// grouped by stem family (in the scripts' table order when given, else in order of first start).
// Each voice is a bar whose height follows its volume, so fade-ins and fade-outs show as ramps;
// loop restarts are ticks on the bar, missing stems a red cross; selections, phase changes,
// now-playing changes, advances and stops are labelled vertical lines over a time axis.
//
// buildTimeline() is the picture's content without the drawing (rows in order, voice envelopes,
// labelled lines, colours), so the window's live timeline draws the same picture as the SVG.
//
// Self-contained: needs only engine/Trace.h. Built as the library c3_timeline
// (tools/demodata/CMakeLists.txt).

#include "engine/Trace.h"

#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace c3 {

struct TimelineOptions {
    std::vector<std::string> stemOrder; // table order of the stems (ScriptSet::AllStemNames())
    std::string title;
};

struct TimelineBar {
    std::string stem;
    double start = 0;
    double end = -1; // < 0: still sounding when the run ended
    bool loop = false;
    int volume = 0;
    const char* colour = "";
    // (seconds, volume 0-100) at each change, from start to end or the run's end.
    std::vector<std::pair<double, double>> envelope;
    std::vector<double> wraps;
};

struct TimelineRow {
    std::string stem;
    std::string family;
    std::vector<std::size_t> bars; // into TimelineData::bars
    std::vector<double> missing;
};

struct TimelineMarker {
    double t;
    std::string label;
    const char* colour;
    const char* dash; // stroke-dasharray, or ""
};

struct TimelineData {
    std::vector<TimelineBar> bars;
    std::vector<TimelineRow> rows;       // in drawing order, top to bottom
    std::vector<TimelineMarker> markers; // in time order
    double runEnd = 0;
};

// runEnd < 0: the time of the last event.
TimelineData buildTimeline(const std::vector<TraceEvent>& events, const TimelineOptions& options,
                           double runEnd = -1);

void writeTimelineSvg(const std::vector<TraceEvent>& events, std::ostream& out);
void writeTimelineSvg(const std::vector<TraceEvent>& events, std::ostream& out,
                      const TimelineOptions& options);

} // namespace c3
