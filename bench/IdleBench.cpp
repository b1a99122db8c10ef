// The player at rest: the real main window on the offscreen platform over the live player (its
// thread, the output stage and the engine; run with SDL_AUDIODRIVER=dummy), as the program wires
// it. Goals: idle under 0.05 % of a core over 30 s; the first pass after a selection within a
// few milliseconds of the click, its clock seeing one pass at most.

#include "render/LivePlayer.h"
#include "tests/support/LivePlayerInside.h"
#include "tests/support/TempDir.h"
#include "ui/MainWindow.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>

namespace {

using namespace c3;

QApplication& app() {
    static int argc = 1;
    static char name[] = "c3_bench_idle";
    static char* argv[] = {name, nullptr};
    static QApplication* a = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return new QApplication(argc, argv);
    }();
    return *a;
}

double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

void runEvents(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

double nowSeconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// The program's object graph, as app/Startup.cpp wires it.
struct Session {
    Session() {
        app();
        // Each pass's frames pass here on the player thread: it counts them and notes the first.
        live.setTap([this](const float*, std::size_t) {
            passes.fetch_add(1);
            if (firstPassAt.load() < 0) {
                firstPassTicks.store(c3::test::insideOf(live).engine.elapsedTicks());
                firstPassAt.store(nowSeconds());
            }
        });
        window = std::make_unique<TfrmMain>(live, (dir.path() / "config.ini").string());
        window->show();
    }
    ~Session() { window->close(); }

    test::TempDir dir;
    render::LivePlayer live{{audio::AudioOptions{}, 1, {}}};
    std::unique_ptr<TfrmMain> window;
    std::atomic<long> passes{0};
    std::atomic<double> firstPassAt{0};
    std::atomic<int> firstPassTicks{0};
};

// Arg 1: the player rests while stopped (the program); 0: its timer runs on as before.
void BM_IdleCpu(benchmark::State& state) {
    Session s;
    const bool rest = state.range(0) != 0;
    s.live.post([rest](Player& p) { p.setRestWhenIdle(rest); });
    runEvents(500); // the first pass finds nothing to do
    for (auto _ : state) {
        const long passesBefore = s.passes.load();
        const double cpu0 = cpuSeconds();
        QElapsedTimer wall;
        wall.start();
        runEvents(30000);
        const double cpu = cpuSeconds() - cpu0;
        const double seconds = double(wall.nsecsElapsed()) / 1e9;
        state.SetIterationTime(seconds);
        state.counters["cpu_percent"] = 100.0 * cpu / seconds;
        state.counters["passes"] = double(s.passes.load() - passesBefore);
    }
}
BENCHMARK(BM_IdleCpu)->Arg(1)->Arg(0)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// From a rest, a selection (track 0) to its first pass: wall time, and the ticks that pass saw.
void BM_FirstPassAfterSelection(benchmark::State& state) {
    Session s;
    runEvents(200);
    double worstMs = 0, totalMs = 0;
    int worstTicks = 0, rounds = 0;
    for (auto _ : state) {
        runEvents(300);
        if (!s.window->shown().resting) {
            state.SkipWithError("the player did not rest");
            return;
        }
        s.firstPassAt.store(-1);
        const double selectedAt = nowSeconds();
        s.live.post([](Player& p) {
            p.setSelection(0);
            p.btnPlayClick();
        });
        while (s.firstPassAt.load() < 0) QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        const double ms = (s.firstPassAt.load() - selectedAt) * 1000.0;
        state.SetIterationTime(ms / 1000.0);
        worstMs = std::max(worstMs, ms);
        totalMs += ms;
        worstTicks = std::max(worstTicks, s.firstPassTicks.load());
        ++rounds;
        s.live.post([](Player& p) { p.btnStopClick(); });
        runEvents(200); // the passes after Stop let it rest again
    }
    state.counters["mean_ms"] = totalMs / rounds;
    state.counters["worst_ms"] = worstMs;
    state.counters["worst_ticks"] = worstTicks;
}
BENCHMARK(BM_FirstPassAfterSelection)
    ->Iterations(20)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace
