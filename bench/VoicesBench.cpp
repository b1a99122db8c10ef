// The live player with MA_THEME playing on SDL's dummy driver, wired as the program wires it,
// measured in one run with the voices view closed and then open: process CPU time over wall
// time. Also the export from the window (the same job) while the music plays: its speed as a
// multiple of real time and the live frames starved meanwhile, beside the frames starved in a
// control run without the export.
// Goals: the view open costs the live player < 2 % of a core; no starved frame during an export.

#include "demodata/DemoDataSet.h"
#include "demodata/StemList.h"
#include "engine/Clock.h"
#include "render/ExportJob.h"
#include "render/LivePlayer.h"
#include "tests/support/LivePlayerInside.h"
#include "ui/MainWindow.h"
#include "ui/VoicesWindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <atomic>

#include <cstdlib>
#include <ctime>
#include <filesystem>

namespace {

double cpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

std::string demoData() {
    static const std::string folder = [] {
        const char* env = std::getenv("C3_BENCH_DEMO_DIR");
        const std::filesystem::path dir =
            env ? std::filesystem::path(env)
                : std::filesystem::temp_directory_path() / "c3-bench-demo";
        const auto result = c3::demo::makeDemoData(dir, c3::demo::scriptStemNames());
        return result.ok ? c3::demo::dataFolderPrefix(dir) : std::string();
    }();
    return folder;
}

// Runs the event loop, sleeping between events as the program's own loop does, until done()
// holds (checked every 50 ms) or seconds have passed. processEvents() with a time limit polls
// without sleeping, and that polling would be most of what is measured.
template <typename Done> void runEventLoop(double seconds, Done done) {
    QEventLoop loop;
    QTimer check;
    QElapsedTimer wall;
    wall.start();
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done() || wall.elapsed() >= static_cast<qint64>(seconds * 1000)) loop.quit();
    });
    check.start(50);
    loop.exec();
}

// Runs the event loop for seconds; returns the process's CPU share of one core in percent.
double cpuPercentOver(double seconds) {
    const double cpu0 = cpuSeconds();
    QElapsedTimer wall;
    wall.start();
    runEventLoop(seconds, [] { return false; });
    return 100.0 * (cpuSeconds() - cpu0) / (static_cast<double>(wall.elapsed()) / 1000.0);
}

struct LivePlayer {
    LivePlayer() : live({c3::audio::AudioOptions{}, 1, demoData()}) {
        window = std::make_unique<c3::TfrmMain>(live, configPath());
        live.post([](c3::Player& player) {
            for (int i = 0; i < c3::TrackCount; ++i)
                if (std::string(c3::DefaultTrackNames[i]) == "MA_THEME") player.setSelection(i);
            player.lstTracksDblClick();
        });
    }
    ~LivePlayer() { window->close(); }
    static std::string configPath() {
        return (std::filesystem::temp_directory_path() / "c3-bench-voices.ini").string();
    }
    // Read on the player thread, which owns the mixer's counters.
    std::uint64_t starvedFrames() {
        std::atomic<std::int64_t> starved{-1};
        live.post([&](c3::Player&) {
            starved.store(
                static_cast<std::int64_t>(c3::test::insideOf(live).audio.stats().starvedFrames));
        });
        runEventLoop(5, [&] { return starved.load() >= 0; });
        return static_cast<std::uint64_t>(std::max<std::int64_t>(starved.load(), 0));
    }

    c3::render::LivePlayer live;
    std::unique_ptr<c3::TfrmMain> window;
};

void BM_LiveCpuVoicesView(benchmark::State& state) {
    if (demoData().empty()) {
        state.SkipWithError("the demo data could not be written");
        return;
    }
    for (auto _ : state) {
        LivePlayer live;
        cpuPercentOver(20); // the opening and its decoding
        state.counters["cpu_closed_percent"] = cpuPercentOver(15);
        live.window->mnuVoicesClick(true);
        state.counters["cpu_open_percent"] = cpuPercentOver(15);
        live.window->mnuVoicesClick(false);
        state.counters["cpu_closed_again_percent"] = cpuPercentOver(15);
        state.counters["starved_frames"] = static_cast<double>(live.starvedFrames());
    }
}
BENCHMARK(BM_LiveCpuVoicesView)->Iterations(1)->Unit(benchmark::kSecond);

void BM_ExportWhileLive(benchmark::State& state) {
    if (demoData().empty()) {
        state.SkipWithError("the demo data could not be written");
        return;
    }
    for (auto _ : state) {
        double exportWall = 0.0;
        {
            LivePlayer live;
            cpuPercentOver(10);
            const auto starved0 = live.starvedFrames();
            c3::render::RenderOptions o;
            o.data = demoData();
            o.track = 10; // MA_M2
            o.seconds = 1800;
            o.out = (std::filesystem::temp_directory_path() / "c3-bench-export.flac").string();
            c3::render::ExportJob job;
            job.start(o);
            runEventLoop(3600, [&] { return !job.running(); });
            job.wait();
            const auto p = job.progress();
            exportWall = p.wallSeconds;
            state.counters["export_x_realtime"] = p.secondsDone / p.wallSeconds;
            state.counters["live_starved_frames"] =
                static_cast<double>(live.starvedFrames() - starved0);
            std::filesystem::remove(o.out);
        }
        // The control: the same seeded run from its start, over the same wall time, no export.
        LivePlayer control;
        cpuPercentOver(10);
        const auto controlStarved0 = control.starvedFrames();
        cpuPercentOver(exportWall);
        state.counters["control_starved_frames"] =
            static_cast<double>(control.starvedFrames() - controlStarved0);
    }
}
BENCHMARK(BM_ExportWhileLive)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char** argv) {
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
