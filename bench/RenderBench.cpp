// The offline renderer on the demo data: one simulated hour of MA_M2, with audio written to a wav
// file and with --no-audio. x_realtime is simulated seconds per second of wall time.
// Goals: >= 300x with audio, >= 5000x without.

#include "bench/BenchDemoData.h"
#include "render/Renderer.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <sstream>

namespace {

using c3::bench::demoData;

constexpr double kSimulatedSeconds = 3600.0;

void renderHour(benchmark::State& state, bool audio) {
    if (demoData().empty()) {
        state.SkipWithError("the demo data could not be written");
        return;
    }
    const auto wav = std::filesystem::temp_directory_path() / "c3-bench-render.wav";
    std::vector<std::string> args = {
        "--data", demoData(),  "--track",
        "MA_M2",  "--seconds", std::to_string(static_cast<int>(kSimulatedSeconds))};
    if (audio) {
        args.insert(args.end(), {"--out", wav.string()});
    } else {
        args.push_back("--no-audio");
    }
    double wall = 0.0;
    for (auto _ : state) {
        std::ostringstream out, err;
        const auto t0 = std::chrono::steady_clock::now();
        const int status = c3::render::runRenderer(args, out, err, false);
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (status != 0) {
            state.SkipWithError(err.str().c_str());
            break;
        }
    }
    std::filesystem::remove(wav);
    if (wall > 0.0)
        state.counters["x_realtime"] =
            kSimulatedSeconds * static_cast<double>(state.iterations()) / wall;
}

void BM_RenderHourToWav(benchmark::State& state) {
    renderHour(state, true);
}
void BM_RenderHourNoAudio(benchmark::State& state) {
    renderHour(state, false);
}

BENCHMARK(BM_RenderHourToWav)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_RenderHourNoAudio)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

} // namespace
