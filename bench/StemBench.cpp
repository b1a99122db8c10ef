// Stems on the live path and in memory.
//
// BM_TimerPassWhileThemesPlay: MA_THEME then EN_THEME play for 30 s each on the output device
// (SDL's dummy driver), wired as the program wires them (so the player fetches each track's stems
// ahead at selection, within the idle budget), from mp3 stems of game-like length (44.1 kHz
// stereo, up to three minutes, encoded with LAME into $TMPDIR/c3-bench-mp3-stems once, or
// $C3_BENCH_MP3_DIR). Counters: the 99th percentile and the longest timer pass in ms, the same in
// the player thread's CPU time (apart from waiting for a core on a loaded machine), and the ms
// streams waited for their stem. Goals: p99 under 1 ms, longest under 3 ms.
//
// BM_ThirtyMinuteMonoStem: one 30-minute mono stem decoded and played; peak_rss_mb is the
// process's peak resident memory. Run it alone (--benchmark_filter) so the peak is its own.
// Goal: under 200 MB.

#include "demodata/StemList.h"
#include "engine/Clock.h"
#include "gamedata/TrackNames.h"
#include "player/PlayerGraph.h"
#include "tests/support/LiveDriver.h"
#include "tests/support/StemFiles.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr double kSecondsPerTrack = 30.0;
const char* const kTracks[] = {"MA_THEME", "EN_THEME"};

fs::path benchFolder(const char* env, const char* name) {
    const char* dir = std::getenv(env);
    return dir ? fs::path(dir) : fs::temp_directory_path() / name;
}

bool themeStem(const std::string& name) {
    return name.rfind("MA_THEME", 0) == 0 || name.rfind("EN_THEME", 0) == 0;
}

double stemSeconds(const std::string& name) {
    if (name.find("full") != std::string::npos || name.find("Full") != std::string::npos)
        return 180.0;
    if (name.find("pad") != std::string::npos) return 90.0;
    return 30.0;
}

// The theme tracks' stems as mp3, made once; a marker file says the set is complete.
const std::string& mp3Data() {
    static const std::string prefix = [] {
        const fs::path dir = benchFolder("C3_BENCH_MP3_DIR", "c3-bench-mp3-stems");
        const fs::path done = dir / ".complete";
        if (!fs::exists(done)) {
            int n = 0;
            for (const auto& name : c3::demo::scriptStemNames()) {
                if (!themeStem(name)) continue;
                const auto frames = static_cast<std::int64_t>(stemSeconds(name) * 44100);
                c3::test::writeMp3(dir / name.substr(0, 4) / (name + ".mp3"), frames, 44100, 2,
                                   c3::test::tone(220.0 + 20.0 * (n++ % 12), 44100, 0.3f));
            }
            std::ofstream(done) << "ok\n";
        }
        return dir.string() + "/";
    }();
    return prefix;
}

double threadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

void BM_TimerPassWhileThemesPlay(benchmark::State& state) {
    const std::string& data = mp3Data();
    std::vector<double> passMs;
    std::vector<double> passCpuMs; // the player thread's own CPU time: apart from waits for a core
    double starvedMs = 0.0;
    for (auto _ : state) {
        c3::SteadyClock clock;
        c3::PlayerGraph graph({c3::audio::AudioOptions{}, 1, data}, clock);
        c3::audio::AudioLayer& audio = graph.audio;
        c3::Engine& engine = graph.engine;
        c3::Player& player = graph.player;
        // The passes run on the render-ahead thread before each 441 frames, as in the program.
        c3::test::LiveDriver live(
            audio,
            [&] {
                if (!player.transport().timerEnabled) return;
                const auto t0 = Clock::now();
                const double cpu0 = threadCpuMs();
                engine.TimerPass();
                passCpuMs.push_back(threadCpuMs() - cpu0);
                passMs.push_back(
                    std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
            },
            true);
        engine.BaseClock();
        live.start();
        for (const char* track : kTracks) {
            live.run([&] {
                player.setSelection(c3::findTrack(track, c3::DefaultTrackNames, 0));
                player.lstTracksDblClick();
            });
            std::this_thread::sleep_for(std::chrono::duration<double>(kSecondsPerTrack));
        }
        starvedMs = static_cast<double>(audio.stats().starvedFrames) * 1000.0 / 44100.0;
        live.run([&] { engine.StopAll(); });
        live.stop();
    }
    if (passMs.empty()) {
        state.SkipWithError("no timer pass ran");
        return;
    }
    std::sort(passMs.begin(), passMs.end());
    std::sort(passCpuMs.begin(), passCpuMs.end());
    state.counters["p99_cpu_ms"] = passCpuMs[passCpuMs.size() * 99 / 100];
    state.counters["max_cpu_ms"] = passCpuMs.back();
    state.counters["passes"] = static_cast<double>(passMs.size());
    state.counters["p99_ms"] = passMs[passMs.size() * 99 / 100];
    state.counters["max_ms"] = passMs.back();
    state.counters["starved_stream_ms"] = starvedMs;
}
BENCHMARK(BM_TimerPassWhileThemesPlay)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

double peakResidentMb() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    return 0.0;
}

void BM_ThirtyMinuteMonoStem(benchmark::State& state) {
    const fs::path dir = benchFolder("C3_BENCH_LONG_DIR", "c3-bench-long-stem");
    const fs::path wav = dir / "thirty-minutes.wav";
    if (!fs::exists(wav))
        c3::test::writeWav(wav, c3::audio::kMaxStemFrames, 44100, 1, c3::test::WavFormat::Pcm16,
                           c3::test::tone(330.0, 44100, 0.3f));
    for (auto _ : state) {
        c3::audio::AudioLayer audio(
            c3::audio::AudioOptions{.mode = c3::audio::OutputMode::Offline});
        const auto id = audio.createStream(wav.string());
        if (id == c3::audio::kNoStream) {
            state.SkipWithError("the stem was refused");
            return;
        }
        audio.play(id, true);
        std::vector<float> out(2 * 4410);
        for (int i = 0; i < 100; ++i) audio.render(out.data(), 4410);
        state.counters["stem_mb"] =
            static_cast<double>(audio.lengthFrames(id)) * 2.0 / (1024.0 * 1024.0);
    }
    state.counters["peak_rss_mb"] = peakResidentMb();
}
BENCHMARK(BM_ThirtyMinuteMonoStem)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

} // namespace
