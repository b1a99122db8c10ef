#pragma once
// What a timeline shows, whatever draws it: one row per stem that sounded or was missing, rows
// grouped by stem family (in the scripts' table order when given, else in order of first
// appearance); each voice a bar with its volume envelope, so fade-ins and fades show as ramps, and
// its loop restarts; missing stems; and labelled markers (selections, phase changes, now-playing
// changes, advances, stops). TimelineBuilder gathers it from trace events in time order; the
// renderer draws it as SVG (Timeline.h), the voices view with QPainter.
//
// What the builder keeps one by one is bounded by a budget: past it, later voices of a row are
// kept as merged spans, dense loop restarts as one band and repeated misses as merged spans, so a
// run of any length fits in little memory.
//
// Self-contained: needs only engine/Trace.h.

#include "engine/Trace.h"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace c3 {

// How much detail is kept one by one; the rest is merged.
struct TimelineBudget {
    std::size_t bars;          // voices, all rows together
    std::size_t wraps;         // loop restarts, all bars together
    std::size_t wrapsPerBar;   // the rest of a bar's restarts: one band
    std::size_t fadesPerBar;   // later fade requests of a voice are left out
    std::size_t missingPerRow; // the rest: merged spans
    std::size_t markers;       // the rest are only counted
    std::size_t spansPerRow;   // merged spans of a row; more widen the merging gap

    // The renderer's: a run of normal stems stays far inside it (a ten-minute track draws a few
    // hundred bars); a one-frame loop or a stem missing on every pass meets it within seconds.
    static constexpr TimelineBudget bounded() {
        return {20000, 200000, 1000, 16, 1000, 20000, 256};
    }
    // Everything one by one: for a short stretch of events already held in memory.
    static constexpr TimelineBudget unbounded() {
        constexpr std::size_t all = std::numeric_limits<std::size_t>::max();
        return {all, all, all, all, all, all, all};
    }
};

// Many voices (or misses) of one row, merged where they touch or nearly do.
struct TimelineSpan {
    double t0, t1;
    int level; // the loudest volume among them
    std::uint64_t count;
};

struct TimelineBar {
    std::size_t row = 0; // into TimelineData::rows
    double start = 0;
    double end = -1; // < 0: still sounding when the run ended
    bool loop = false;
    int volume = 0;
    // (seconds, volume 0-100) at each change, from start to end or the run's end.
    std::vector<std::pair<double, double>> envelope;
    std::vector<double> wraps;
    std::uint64_t denseWraps = 0; // restarts past the budget, one band from denseFrom to denseTo
    double denseFrom = 0;
    double denseTo = 0;
};

struct TimelineRow {
    std::string stem;
    std::string family;
    const char* colour = "";
    std::vector<std::size_t> bars;           // into TimelineData::bars, in start order
    std::vector<TimelineSpan> mergedVoices;  // voices past the budget
    std::vector<double> missing;             // one by one
    std::vector<TimelineSpan> mergedMissing; // misses past the budget
    bool hasVoices() const { return !bars.empty() || !mergedVoices.empty(); }
};

struct TimelineMarker {
    double t;
    std::string label;
    const char* colour;
    const char* dash; // SVG stroke-dasharray, or "" for a solid line
};

struct TimelineData {
    std::vector<TimelineBar> bars;       // in start order
    std::vector<TimelineRow> rows;       // in drawing order, top to bottom
    std::vector<TimelineMarker> markers; // in time order
    std::uint64_t droppedMarkers = 0;    // past the budget
    double runEnd = 0;
};

class TimelineBuilder {
  public:
    explicit TimelineBuilder(const TimelineBudget& budget = TimelineBudget::bounded());
    ~TimelineBuilder();
    TimelineBuilder(const TimelineBuilder&) = delete;
    TimelineBuilder& operator=(const TimelineBuilder&) = delete;

    // Events in time order.
    void add(const TraceEvent& event);
    // stemOrder: the scripts' table order (ScriptSet::AllStemNames()), may be empty.
    // runEnd < 0: the time of the last event. What still sounds is drawn on to runEnd.
    TimelineData build(const std::vector<std::string>& stemOrder, double runEnd = -1) const;

  private:
    struct State;
    std::unique_ptr<State> state_;
};

TimelineData buildTimeline(const std::vector<TraceEvent>& events,
                           const std::vector<std::string>& stemOrder = {}, double runEnd = -1,
                           const TimelineBudget& budget = TimelineBudget::bounded());

} // namespace c3
