#pragma once
// A picture of one run as SVG: time across, one row per stem that sounded or was missing, rows
// grouped by stem family (in the scripts' table order when given, else in order of first start).
// Each voice is a bar whose height follows its volume, so fade-ins and fade-outs show as ramps;
// loop restarts are ticks on the bar, missing stems a red cross; selections, phase changes,
// now-playing changes, advances and stops are labelled vertical lines over a time axis.
//
// What it keeps is bounded, however long the run and however often a stem restarts: past a budget
// of detail, later voices of a row are drawn as merged spans, dense loop restarts as one band and
// repeated misses as one red line.
//
// Self-contained: needs only engine/Trace.h.

#include "engine/Trace.h"

#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace c3 {

struct TimelineOptions {
    std::vector<std::string> stemOrder; // table order of the stems (ScriptSet::AllStemNames())
    std::string title;
};

// Gathers the picture while the run goes on, one event at a time, in time order.
class Timeline {
  public:
    Timeline();
    ~Timeline();
    Timeline(const Timeline&) = delete;
    Timeline& operator=(const Timeline&) = delete;

    void add(const TraceEvent& event);
    void write(std::ostream& out, const TimelineOptions& options) const;

  private:
    struct State;
    std::unique_ptr<State> state_;
};

void writeTimelineSvg(const std::vector<TraceEvent>& events, std::ostream& out);
void writeTimelineSvg(const std::vector<TraceEvent>& events, std::ostream& out,
                      const TimelineOptions& options);

} // namespace c3
