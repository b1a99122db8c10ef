// The player at rest: the real main window on the offscreen platform over the real player,
// engine and scripts on the real clock, with an offline audio layer so only the window, its
// timer and the passes are measured (the output device's own share is BM_LiveCpu16Voices').
// Goals: idle under 0.1 % of a core over 30 s; the first pass after a selection within one timer
// interval, with the clock seeing no more than that.

#include "engine/Clock.h"
#include "player/PlayerGraph.h"
#include "tests/support/TempDir.h"
#include "ui/MainWindow.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <sys/resource.h>

#include <algorithm>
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

// The program's object graph, as app/Startup.cpp wires it.
struct Session {
    Session() {
        app();
        window = std::make_unique<TfrmMain>(player, (dir.path() / "config.ini").string());
        window->show();
        timer = window->findChild<QTimer*>(QStringLiteral("Timer"));
        QObject::connect(timer, &QTimer::timeout, [this] {
            ++passes;
            if (lastPassAt < 0) {
                lastPassAt = clock.nowSeconds();
                firstPassTicks = engine.elapsedTicks();
            }
        });
    }
    ~Session() { window->close(); }

    test::TempDir dir;
    SteadyClock clock;
    PlayerGraph graph{{audio::AudioOptions{audio::OutputMode::Offline, false}, 1, {}}, clock};
    Engine& engine = graph.engine;
    Player& player = graph.player;
    std::unique_ptr<TfrmMain> window;
    QTimer* timer = nullptr;
    long passes = 0;
    double lastPassAt = -1;
    int firstPassTicks = 0;
};

// Arg 1: the player rests while stopped (the program); 0: its timer runs on as before.
void BM_IdleCpu(benchmark::State& state) {
    Session s;
    s.player.setRestWhenIdle(state.range(0) != 0);
    runEvents(500); // the first pass finds nothing to do
    for (auto _ : state) {
        const long passesBefore = s.passes;
        const double cpu0 = cpuSeconds();
        QElapsedTimer wall;
        wall.start();
        runEvents(30000);
        const double cpu = cpuSeconds() - cpu0;
        const double seconds = double(wall.nsecsElapsed()) / 1e9;
        state.SetIterationTime(seconds);
        state.counters["cpu_percent"] = 100.0 * cpu / seconds;
        state.counters["passes"] = double(s.passes - passesBefore);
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
        if (!s.player.resting()) {
            state.SkipWithError("the player did not rest");
            return;
        }
        runEvents(300);
        s.lastPassAt = -1;
        const double selectedAt = s.clock.nowSeconds();
        s.player.setSelection(0);
        s.player.btnPlayClick();
        while (s.lastPassAt < 0) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        const double ms = (s.lastPassAt - selectedAt) * 1000.0;
        state.SetIterationTime(ms / 1000.0);
        worstMs = std::max(worstMs, ms);
        totalMs += ms;
        worstTicks = std::max(worstTicks, s.firstPassTicks);
        ++rounds;
        s.player.btnStopClick();
        runEvents(50); // the pass after Stop lets it rest again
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
