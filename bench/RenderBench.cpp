// The offline renderer on the demo data: one simulated hour of MA_M2, with audio written to a wav
// file and with --no-audio. x_realtime is simulated seconds per second of wall time.
// Goals: >= 300x with audio, >= 5000x without.

#include "tools/demodata/DemoDataSet.h"
#include "tools/demodata/StemList.h"
#include "tools/render/Renderer.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sstream>

namespace {

constexpr double kSimulatedSeconds = 3600.0;

// Made once and kept between runs; the demo data set skips the work when it is complete.
const std::string& demoData() {
    static const std::string folder = [] {
        const char* env = std::getenv("C3_BENCH_DEMO_DIR");
        const std::filesystem::path dir =
            env ? std::filesystem::path(env)
                : std::filesystem::temp_directory_path() / "c3-bench-demo";
        const auto result = c3::demo::makeDemoData(dir, c3::demo::scriptStemNames());
        if (!result.ok) return std::string();
        return c3::demo::dataFolderPrefix(dir);
    }();
    return folder;
}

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
