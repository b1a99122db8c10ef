// Audio layer speed: mixing and decoding throughput as a multiple of real time, start latency
// and CPU share of the live path (SDL dummy driver).

#include "engine/audio/AudioLayer.h"
#include "engine/audio/DecodeWorker.h"
#include "engine/audio/DeviceOutput.h"
#include "tests/support/LiveDriver.h"
#include "tests/support/StemFiles.h"
#include "tests/support/TempDir.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <thread>
#include <vector>

namespace {

using namespace c3::audio;
namespace test = c3::test;

constexpr int kFiles = 8;
constexpr std::int64_t kFileFrames = 10 * 44100;

// Fixture stems, written once per run.
struct Stems {
    Stems() {
        for (int i = 0; i < kFiles; ++i) {
            const auto path = dir.path() / ("stem" + std::to_string(i) + ".wav");
            test::writeWav(path, kFileFrames, 44100, 2, test::WavFormat::Pcm16,
                           test::tone(200.0 + 50 * i, 44100));
            wavs.push_back(path.string());
        }
        wav48 = (dir.path() / "r48.wav").string();
        test::writeWav(wav48, 10 * 48000, 48000, 2, test::WavFormat::Pcm16,
                       test::tone(300.0, 48000));
        mp3 = (dir.path() / "s.mp3").string();
        test::writeMp3(mp3, kFileFrames, 44100, 2, test::tone(300.0, 44100), {.vbr = true});
    }
    test::TempDir dir;
    std::vector<std::string> wavs;
    std::string wav48;
    std::string mp3;
};

// The first call writes the files. BM_Mix makes it in startVoices() and the decoding benchmarks
// while passing a path to decodeBench(), each before its timed loop, so the writing is not
// measured.
Stems& stems() {
    static Stems s;
    return s;
}

// Voices beyond kFiles reuse the stems in turn: with 16 voices each of the eight files plays
// twice. Looping keeps the ten-second stems sounding however long the benchmark runs.
void startVoices(AudioLayer& layer, int voices) {
    for (int v = 0; v < voices; ++v) {
        const StreamId id = layer.createStream(stems().wavs[static_cast<std::size_t>(v % kFiles)]);
        layer.setLooping(id, true);
        layer.setVolume(id, 0.5f);
        layer.play(id, true);
    }
}

// Offline mixing of looping wav voices, 1024-frame blocks.
void BM_Mix(benchmark::State& state) {
    AudioLayer layer(AudioOptions{.mode = OutputMode::Offline});
    startVoices(layer, static_cast<int>(state.range(0)));
    constexpr std::size_t kBlock = 1024;
    std::vector<float> out(kBlock * 2);
    for (auto _ : state) {
        layer.render(out.data(), kBlock);
        benchmark::DoNotOptimize(out.data());
    }
    // Seconds of audio mixed, which kIsRate divides by the measured time: ten seconds of audio
    // mixed in 0.1 s reads as 100.
    state.counters["x_realtime"] =
        benchmark::Counter(static_cast<double>(state.iterations() * kBlock) / kOutputRate,
                           benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Mix)->Arg(8)->Arg(16)->Arg(32)->Arg(128)->Unit(benchmark::kMicrosecond);

// Each pass decodes into a new asset, and keepSamples puts the cost of storing the samples in the
// figure. The frames are summed from the asset, not from the file's length, because the quotient
// below takes them at kOutputRate.
void decodeBench(benchmark::State& state, const std::string& path) {
    std::int64_t frames = 0;
    for (auto _ : state) {
        StemAsset asset;
        asset.files = {path};
        decodeStem(asset, DecodeLimits{.keepSamples = true, .maxFrames = kMaxStemFrames});
        frames += asset.frames;
        benchmark::DoNotOptimize(asset.blocks.data());
    }
    state.counters["x_realtime"] =
        benchmark::Counter(static_cast<double>(frames) / kOutputRate, benchmark::Counter::kIsRate);
}
void BM_DecodeWav(benchmark::State& state) {
    decodeBench(state, stems().wavs[0]);
}
void BM_DecodeWavResampled(benchmark::State& state) {
    decodeBench(state, stems().wav48);
}
void BM_DecodeMp3(benchmark::State& state) {
    decodeBench(state, stems().mp3);
}
BENCHMARK(BM_DecodeWav)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeWavResampled)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeMp3)->Unit(benchmark::kMillisecond);

// Live path: time from play() to the first frame mixed, for a stem whose data is ready. The
// calls are made on the render-ahead thread, as the program makes them.
void BM_StartLatency(benchmark::State& state) {
    // The last argument, 0, leaves a driver already set in the environment as it is.
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    AudioLayer layer;
    test::LiveDriver live(layer);
    live.start();
    const std::string path = stems().wavs[1];
    {
        // Decode once and keep it referenced, so every start below finds the data ready.
        live.run([&] { layer.createStream(path); });
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    double totalMs = 0.0;
    double worstMs = 0.0;
    double worstBuffers = 0.0;
    for (auto _ : state) {
        const StreamId id = live.run([&] { return layer.createStream(path); });
        const auto start = std::chrono::steady_clock::now();
        // play() and the frame count share one call on the render-ahead thread, so no rendering on
        // that thread can fall between them.
        const auto renderedAtPlay = live.run([&] {
            layer.play(id, true);
            return static_cast<std::int64_t>(layer.stats().framesRendered);
        });
        std::int64_t position = 0;
        // A position of 0 means no frame of the stream has been mixed yet. The 200 microsecond
        // sleep between looks bounds how finely the start is seen.
        while ((position = live.run([&] { return layer.position(id); })) == 0)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        const auto renderedNow = static_cast<std::int64_t>(layer.stats().framesRendered);
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count();
        // Takes seconds, hence the division. UseManualTime() below makes this the reported time,
        // which leaves out creating and freeing the stream.
        state.SetIterationTime(ms / 1000.0);
        totalMs += ms;
        worstMs = std::max(worstMs, ms);
        // Frames the device pulled after play() before the stream's first frame.
        const auto before = std::max<std::int64_t>(0, renderedNow - renderedAtPlay - position);
        // With 10000 frames rendered at play(), 13072 now and a position of 1024, 2048 frames came
        // before the stream; the division states them in device blocks.
        worstBuffers =
            std::max(worstBuffers, static_cast<double>(before) / DeviceOutput::kBlockFrames);
        // Freed each time, so playing streams do not pile up and add mixing work to later
        // iterations.
        live.run([&] { layer.freeStream(id); });
    }
    state.counters["mean_ms"] = totalMs / static_cast<double>(state.iterations());
    state.counters["worst_ms"] = worstMs;
    state.counters["worst_buffers_before_start"] = worstBuffers;
    live.stop();
}
BENCHMARK(BM_StartLatency)->UseManualTime()->Iterations(50)->Unit(benchmark::kMillisecond);

// Live path: process CPU time over wall time with 16 looping wav voices for 10 s.
void BM_LiveCpu16Voices(benchmark::State& state) {
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    // The process clock adds up the CPU time of all threads, so rendering and decoding count
    // although this thread sleeps, and work on several cores can pass 100 percent.
    auto cpuSeconds = [] {
        timespec ts{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
        return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
    };
    for (auto _ : state) {
        AudioLayer layer;
        test::LiveDriver live(layer);
        live.start();
        live.run([&] { startVoices(layer, 16); });
        std::this_thread::sleep_for(std::chrono::seconds(2)); // decoding ahead finishes
        const double cpu0 = cpuSeconds();
        const auto wall0 = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(10));
        const double cpu = cpuSeconds() - cpu0;
        const double wall =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
        // 0.5 s of CPU over 10 s of wall time gives 5 percent.
        state.counters["cpu_percent"] = 100.0 * cpu / wall;
        // Counted since this iteration's layer was made, so it includes the two seconds of
        // settling that the CPU figure leaves out.
        state.counters["starved_frames"] = static_cast<double>(layer.stats().starvedFrames);
        live.stop();
    }
}
// One iteration takes about twelve seconds, nearly all of it sleep, so the counters carry the
// result, not the reported time.
BENCHMARK(BM_LiveCpu16Voices)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
