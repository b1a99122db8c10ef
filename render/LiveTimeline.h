#pragma once
// The timeline picture's content without the drawing (rows in order, voice envelopes, labelled
// lines, colours) for a short stretch of events held in memory, so the voices view's live timeline
// draws what the renderer's picture (Timeline.h) shows. The renderer's picture itself is gathered
// with bounded memory by Timeline; this one is for the last few minutes only.
//
// Self-contained: needs only engine/Trace.h and the options of Timeline.h.

#include "engine/Trace.h"
#include "render/Timeline.h"

#include <string>
#include <utility>
#include <vector>

namespace c3 {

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

} // namespace c3
