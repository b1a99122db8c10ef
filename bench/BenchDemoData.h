#pragma once
// The demo data set the benchmarks play: made once into $C3_BENCH_DEMO_DIR, or
// $TMPDIR/c3-bench-demo, and kept between runs (making it the first time takes a few minutes).

#include <string>

namespace c3::bench {

// The data folder prefix (ending in "/"), or empty when the set could not be written.
const std::string& demoData();

} // namespace c3::bench
