#pragma once
// Synthesises one demo stem from its plan. A pad or loop comes back circular: its length is a
// whole number of bars and everything that rings past the end continues at the start, so it
// repeats without a seam. Any other stem starts from silence and fades to exact silence.

#include "demodata/StemPlan.h"
#include "demodata/Synth.h"

namespace c3::demo {

Buffer renderStem(const StemPlan& plan);

} // namespace c3::demo
