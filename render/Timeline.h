#pragma once
// A timeline (TimelineModel.h) drawn as SVG: time across, the rows with their stem names, each
// voice a bar whose height follows its volume, loop restarts as ticks on the bar (a band where
// they are dense), missing stems as red crosses (a red line where they repeat), voices merged past
// the budget as flat spans, and the markers as labelled vertical lines over a time axis.
//
// Self-contained: needs only TimelineModel.h.

#include "render/TimelineModel.h"

#include <ostream>
#include <string>

namespace c3 {

void writeTimelineSvg(const TimelineData& picture, std::ostream& out,
                      const std::string& title = {});

} // namespace c3
