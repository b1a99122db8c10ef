// The live path on a real sound server: a PulseAudio daemon of the test's own (its own runtime
// folder, a null sink, never the user's server), SDL's pulseaudio driver (or no driver forced, as
// a desktop starts the program), and the sink's monitor recorded with parecord. The engine runs
// timer passes on the steady clock throughout, as the program does, while the server is stopped,
// started again, hung, missing at the start, or the machine is loaded.

#include "tests/support/SoundServer.h"
#include "engine/Clock.h"
#include "engine/Engine.h"
#include "engine/RandomSource.h"
#include "engine/SoundManager.h"
#include "engine/Trace.h"
#include "engine/audio/AudioLayer.h"
#include "tests/support/Child.h"
#include "tests/support/Eventually.h"
#include "tests/support/LiveDriver.h"
#include "tests/support/StemFiles.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#if defined(__SANITIZE_THREAD__)
// libpulse is not built for the thread sanitizer: its own threads hand packets over in ways the
// sanitizer cannot see. Our code is not covered by this.
extern "C" const char* __tsan_default_suppressions() {
    return "called_from_lib:libpulsecommon-16.1.so\n"
           "called_from_lib:libpulse.so.0\n"
           "race:libpulsecommon\n"
           "race:libpulse.so\n";
}
#endif

namespace c3::test {
namespace {

using Clock = std::chrono::steady_clock;
using Seconds = std::chrono::duration<double>;

constexpr double kToneAmplitude = 0.5;
constexpr int kLoopVolume = 50; // percent
// A sine's RMS is its amplitude / sqrt(2); the loop plays at kLoopVolume, global volume full.
const double kMixLevelDb = 20.0 * std::log10(kToneAmplitude * kLoopVolume / 100.0 / std::sqrt(2.0));
constexpr double kHeardBelowMixDb = 6.0; // "heard": the last 50 ms within this of the mix level
constexpr auto kHeardAgainWithin = std::chrono::seconds(3);

// RMS in dBFS of the interleaved 16-bit frames [from, to) of a raw recording.
double levelDb(const std::string& raw, std::size_t from, std::size_t to) {
    const auto* samples = reinterpret_cast<const std::int16_t*>(raw.data());
    double sum = 0.0;
    for (std::size_t i = 2 * from; i < 2 * to; ++i) sum += double(samples[i]) * samples[i];
    const double rms = std::sqrt(sum / std::max<double>(1.0, 2.0 * double(to - from))) / 32768.0;
    return 20.0 * std::log10(std::max(rms, 1e-9));
}

// Runs of digital silence of at least 2 ms between the first and the last sounding frame of a raw
// recording: gaps inside continuous music. Returns each gap's length in ms.
std::vector<double> dropouts(const std::string& raw) {
    const auto* samples = reinterpret_cast<const std::int16_t*>(raw.data());
    const std::size_t frames = raw.size() / 4;
    const auto silent = [&](std::size_t f) {
        return samples[2 * f] == 0 && samples[2 * f + 1] == 0;
    };
    std::size_t first = 0;
    while (first < frames && silent(first)) ++first;
    std::size_t last = frames;
    while (last > first && silent(last - 1)) --last;
    std::vector<double> gaps;
    for (std::size_t f = first; f < last;) {
        std::size_t end = f;
        while (end < last && silent(end)) ++end;
        if (end - f >= 88) gaps.push_back(double(end - f) * 1000.0 / audio::kOutputRate);
        f = end == f ? f + 1 : end;
    }
    return gaps;
}

// This process's stderr goes to a file while it lives: what the program says to the terminal.
class StderrToFile {
  public:
    explicit StderrToFile(const std::filesystem::path& path) {
        std::fflush(stderr);
        saved_ = ::dup(STDERR_FILENO);
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ::dup2(fd, STDERR_FILENO);
        ::close(fd);
    }
    ~StderrToFile() {
        std::fflush(stderr);
        ::dup2(saved_, STDERR_FILENO);
        ::close(saved_);
    }
    StderrToFile(const StderrToFile&) = delete;
    StderrToFile& operator=(const StderrToFile&) = delete;

  private:
    int saved_ = -1;
};

int countLines(const std::string& text, const std::string& containing) {
    int n = 0;
    for (std::size_t at = text.find(containing); at != std::string::npos;
         at = text.find(containing, at + 1))
        ++n;
    return n;
}

// The test's own server, reached by the audio layer in this process. The driver: the one SDL is
// told to use, or empty for none forced.
class SoundServerTest : public ::testing::Test {
  protected:
    explicit SoundServerTest(const char* driver = "pulseaudio",
                             ServerKind server = ServerKind::PulseAudio)
        : server_(dir_.path(), {.kind = server, .sinkFormat = {}, .extraArgs = {}}) {
        server_.useInThisProcess({{"SDL_AUDIODRIVER", driver}});
        writeWav(dir_.path() / "data" / "LOOP" / "LOOP_tone.wav", audio::kOutputRate,
                 audio::kOutputRate, 2, WavFormat::Float32,
                 tone(441.0, audio::kOutputRate, static_cast<float>(kToneAmplitude)));
        engine_.setTraceObserver(&trace_);
        engine_.setDataFolder((dir_.path() / "data").string() + "/");
        slot_.requestStart();
        engine_.CurrentScriptTick = [this] {
            engine_.StartLoop("LOOP_tone", slot_, kLoopVolume, 0, TESoundManager::HoldUntilFaded,
                              0);
        };
    }
    ~SoundServerTest() override {
        server_.stop();
        live_.stop();
    }

    // Waits until what is awaited holds or the time is up, while the timer passes run on the
    // render-ahead thread.
    ::testing::AssertionResult passUntil(const std::string& what, const std::function<bool()>& done,
                                         Seconds limit) {
        return eventually(what, done, limit);
    }
    // The timer passes run meanwhile on the render-ahead thread, as the program runs them.
    void passFor(Seconds time) { std::this_thread::sleep_for(time); }
    // On the render-ahead thread, before each 441 frames mixed, as the program runs its passes.
    void pass() {
        engine_.TimerPass();
        ticks_ += engine_.elapsedTicks();
    }

    void startServer() { server_.start(); }
    // The server started (again) while the player plays: its music is heard there soon.
    void startServerAndHearTheMusicSoon() {
        startServer();
        ASSERT_TRUE(serverAnswers()) << logs();
        startRecording();
        const auto heardAfter = untilHeard(Seconds(10));
        ASSERT_TRUE(heardAfter) << logs();
        EXPECT_LT(*heardAfter, kHeardAgainWithin);
    }
    void stopServer() { server_.stop(); }
    // The timer passes run meanwhile on the render-ahead thread.
    ::testing::AssertionResult serverAnswers() { return server_.ready(); }
    void startRecording(int latencyMs = 100) {
        recording_ = dir_.path() / ("monitor" + std::to_string(++recordings_) + ".raw");
        server_.startRecording(recording_, "s16le", latencyMs);
    }
    std::string recorded() const { return readText(recording_); }
    std::size_t recordedFrames() const { return recorded().size() / 4; }

    // Time from now until the last 50 ms of the recording carry the music, or nothing.
    std::optional<Seconds> untilHeard(Seconds limit) {
        const auto begin = Clock::now();
        const bool heard = static_cast<bool>(passUntil(
            "the music in the recording",
            [&] {
                const std::string raw = recorded();
                const std::size_t frames = raw.size() / 4;
                return frames >= 2205 &&
                       levelDb(raw, frames - 2205, frames) > kMixLevelDb - kHeardBelowMixDb;
            },
            limit));
        if (!heard) return std::nullopt;
        const Seconds after = Clock::now() - begin;
        std::printf("heard %.2f s after the recording started\n", after.count());
        return after;
    }

    // The level of the latest second of the recording, after a second more of music.
    double latestLevelDb() {
        const std::size_t from = recordedFrames();
        (void)passUntil(
            "a second more recorded", [&] { return recordedFrames() >= from + audio::kOutputRate; },
            Seconds(5));
        const std::string raw = recorded();
        const std::size_t frames = raw.size() / 4;
        // Of ten 100 ms windows the 3rd loudest: a buffer played late on a loaded machine leaves a
        // gap in a few windows, a wrong gain shows in all of them.
        std::vector<double> levels;
        for (std::size_t end = frames; end >= 4410 && levels.size() < 10; end -= 4410)
            levels.push_back(levelDb(raw, end - 4410, end));
        if (levels.empty()) return -200.0;
        std::sort(levels.begin(), levels.end());
        const double level = levels[levels.size() * 7 / 10];
        std::printf("level %.2f dB (the mix: %.2f dB)\n", level, kMixLevelDb);
        return level;
    }

    std::string logs() {
        const std::string raw = recorded();
        const std::size_t frames = raw.size() / 4;
        return "device open " + std::to_string(layer_.stats().deviceOpen) + ", voices " +
               std::to_string(live_.run([this] { return engine_.SoundCount(); })) +
               ", recorded frames " + std::to_string(frames) + ", level of the last second " +
               std::to_string(levelDb(raw, frames - std::min<std::size_t>(frames, 44100), frames)) +
               " dB\n" + server_.logs() + "the player said:\n" +
               readText(dir_.path() / "stderr.txt");
    }

    // The output's place in time against the clock since init.
    double playedLagSeconds() const {
        const double played = double(layer_.stats().framesPlayed) / audio::kOutputRate;
        return Seconds(Clock::now() - started_).count() - played;
    }

    // The mix's place in time against the clock since init: it neither stalls nor bursts ahead.
    double mixLagSeconds() const {
        const double mixed = double(layer_.stats().framesRendered) / audio::kOutputRate;
        return Seconds(Clock::now() - started_).count() - mixed;
    }

    void startPlayer() {
        started_ = Clock::now();
        engine_.BaseClock();
        ticks_ = 0;
        ticking_ = Clock::now();
        live_.start(); // the first pass starts the loop
    }
    int expectedTicks() const { return int(Seconds(Clock::now() - ticking_).count() * 30.0); }

    int count(TraceKind kind) {
        return live_.run([&] {
            return int(std::count_if(trace_.events.begin(), trace_.events.end(),
                                     [kind](const TraceEvent& e) { return e.kind == kind; }));
        });
    }

    struct Recorder final : TraceObserver {
        void onTrace(const TraceEvent& e) override { events.push_back(e); }
        std::vector<TraceEvent> events;
    };

    TempDir dir_;
    SoundServer server_;
    SteadyClock clock_;
    RandomSource random_{1};
    audio::AudioLayer layer_;
    Engine engine_{layer_, clock_, random_};
    LiveDriver live_{layer_, [this] { pass(); }, true};
    Recorder trace_;
    StemSlot slot_{};
    std::filesystem::path recording_;
    int recordings_ = 0;
    Clock::time_point started_;
    Clock::time_point ticking_;
    std::atomic<long> ticks_{0}; // counted on the render-ahead thread
};

// The restart, with SDL told to use the server, and with no driver forced: then SDL finds another
// driver while the server is away (ALSA), and the server must still be found when it is back.
struct RestartCase {
    const char* name;
    const char* driver;
    ServerKind server;
    bool killed = false; // killed mid-write, not ended
};

class SoundServerRestartTest : public ::testing::WithParamInterface<RestartCase>,
                               public SoundServerTest {
  protected:
    SoundServerRestartTest() : SoundServerTest(GetParam().driver, GetParam().server) {}
};

TEST_P(SoundServerRestartTest, MusicComesBackAfterTheServerRestartsAndKeepsItsTime) {
    if (!installed(server_.kind()))
        GTEST_SKIP() << "pipewire, pipewire-pulse and wireplumber (dev/install-deps.sh)";
    const auto said = dir_.path() / "stderr.txt";
    auto terminal = std::make_unique<StderrToFile>(said);
    startServer();
    ASSERT_TRUE(serverAnswers()) << logs();
    startPlayer();
    startRecording();
    ASSERT_TRUE(untilHeard(Seconds(10))) << logs();
    EXPECT_NEAR(latestLevelDb(), kMixLevelDb, 1.0);
    EXPECT_TRUE(layer_.stats().deviceOpen);

    if (GetParam().killed)
        server_.kill();
    else
        stopServer();
    EXPECT_TRUE(passUntil(
        "the device closed", [&] { return !layer_.stats().deviceOpen; }, Seconds(5)));
    passFor(Seconds(1.5)); // the silent sink carries the mix

    ASSERT_NO_FATAL_FAILURE(startServerAndHearTheMusicSoon());
    EXPECT_TRUE(layer_.stats().deviceOpen);
    EXPECT_NEAR(latestLevelDb(), kMixLevelDb, 1.0);

    // The loop was never restarted, the ticks went on with the clock, and the mix kept its place
    // in time through the outage: no stall, no burst of the missed frames.
    EXPECT_EQ(count(TraceKind::Start), 1);
    EXPECT_EQ(live_.run([this] { return engine_.SoundCount(); }), 1u);
    EXPECT_NEAR(double(ticks_), expectedTicks(), 3.0 + 0.1 * expectedTicks());
    EXPECT_NEAR(mixLagSeconds(), 0.0, 0.5);
    const double played = Seconds(Clock::now() - ticking_).count();
    EXPECT_NEAR(count(TraceKind::Wrap), played, 2.0); // a one-second loop

    // One line when the output went, one when it came back; nothing of the libraries below.
    terminal.reset();
    const std::string text = readText(said);
    std::printf("said:\n%s", text.c_str());
    EXPECT_EQ(countLines(text, "No sound output"), 1) << text;
    EXPECT_EQ(countLines(text, "Sound output is back"), 1) << text;
    EXPECT_EQ(countLines(text, "ALSA"), 0) << text;
}

INSTANTIATE_TEST_SUITE_P(
    Driver, SoundServerRestartTest,
    ::testing::Values(RestartCase{"PulseAudioForced", "pulseaudio", ServerKind::PulseAudio},
                      RestartCase{"PulseAudio", "", ServerKind::PulseAudio},
                      RestartCase{"PipeWire", "", ServerKind::PipeWire},
                      RestartCase{"PipeWireForced", "pipewire", ServerKind::PipeWire},
                      RestartCase{"PulseAudioKilled", "", ServerKind::PulseAudio, true}),
    [](const auto& restart) { return std::string(restart.param.name); });

TEST_F(SoundServerTest, MusicComesWhenTheServerStartsAfterThePlayer) {
    startPlayer();
    passFor(Seconds(2));
    EXPECT_FALSE(layer_.stats().deviceOpen);
    EXPECT_NEAR(mixLagSeconds(), 0.0, 0.5); // the sink plays in real time meanwhile

    ASSERT_NO_FATAL_FAILURE(startServerAndHearTheMusicSoon());
    EXPECT_NEAR(latestLevelDb(), kMixLevelDb, 1.0);
    EXPECT_EQ(count(TraceKind::Start), 1);
    EXPECT_NEAR(double(ticks_), expectedTicks(), 3.0 + 0.1 * expectedTicks());
    EXPECT_NEAR(mixLagSeconds(), 0.0, 0.5);
}

} // namespace
} // namespace c3::test

namespace c3::test {
namespace {

// A server that stops answering without going away (SIGSTOP): within about half a second the
// silent sink carries the music on time; when the server answers again the device is reopened;
// and closing while it hangs does not wait for it. Through SDL, and through our own client.
class HungServerTest : public ::testing::WithParamInterface<const char*>, public SoundServerTest {
  protected:
    HungServerTest() : SoundServerTest(GetParam()) {}
};

TEST_P(HungServerTest, AHungServerIsReplacedByTheSinkAndDoesNotHoldTheClose) {
    startServer();
    ASSERT_TRUE(serverAnswers()) << logs();
    startPlayer();
    startRecording();
    ASSERT_TRUE(untilHeard(Seconds(10))) << logs();

    // Its place in time before the hang: the start may have waited for the device.
    const double lagBefore = playedLagSeconds();
    server_.daemon().signal(SIGSTOP);
    const auto hung = Clock::now();
    EXPECT_TRUE(passUntil(
        "the device closed", [&] { return !layer_.stats().deviceOpen; }, Seconds(3)));
    const double handedOverAfter = Seconds(Clock::now() - hung).count();
    std::printf("the sink took over %.2f s after the server hung\n", handedOverAfter);
    EXPECT_LT(handedOverAfter, 1.5);
    passFor(Seconds(2));
    // The output kept its time meanwhile. Our own client had handed the server about 350 ms
    // more than it played (the frames played count what was handed over); the sink plays on
    // from the frame last heard.
    const double givenBack = *GetParam() ? 0.0 : 0.35;
    EXPECT_NEAR(playedLagSeconds(), lagBefore + givenBack, 0.3);

    server_.daemon().signal(SIGCONT);
    startRecording();
    const auto heardAfter = untilHeard(Seconds(10));
    ASSERT_TRUE(heardAfter) << logs();
    EXPECT_LT(*heardAfter, kHeardAgainWithin);
    // What the server still held of the old device's may be heard first; the new one opens as
    // the old one is closed, and then plays the music.
    EXPECT_TRUE(passUntil(
        "the device open", [&] { return layer_.stats().deviceOpen; }, Seconds(3)))
        << logs();
    passFor(Seconds(1));
    EXPECT_NEAR(latestLevelDb(), kMixLevelDb, 1.0);
    EXPECT_EQ(count(TraceKind::Start), 1);
    EXPECT_NEAR(double(ticks_), expectedTicks(), 3.0 + 0.1 * expectedTicks());
    EXPECT_NEAR(playedLagSeconds(), lagBefore, 0.3);

    server_.daemon().signal(SIGSTOP);
    EXPECT_TRUE(passUntil(
        "the device closed", [&] { return !layer_.stats().deviceOpen; }, Seconds(3)));
    const auto closing = Clock::now();
    live_.stop();
    const double closedAfter = Seconds(Clock::now() - closing).count();
    std::printf("closed in %.2f s while the server hung\n", closedAfter);
    EXPECT_LT(closedAfter, 1.5);
    server_.daemon().signal(SIGCONT);
}

INSTANTIATE_TEST_SUITE_P(Driver, HungServerTest, ::testing::Values("pulseaudio", ""),
                         [](const auto& driver) {
                             return std::string(*driver.param ? "SdlPulseAudio" : "OwnClient");
                         });

// Frames from `at` to the first 5 ms of the recording 6 dB or more under the 300 ms before it;
// -1 when there is none.
long framesUntilQuieter(const std::string& raw, std::size_t at) {
    const std::size_t frames = raw.size() / 4;
    if (at < 13230 || at >= frames) return -1;
    const double before = levelDb(raw, at - 13230, at);
    for (std::size_t f = at; f + 220 <= frames; f += 220)
        if (levelDb(raw, f, f + 220) < before - 6.0) return long(f - at);
    return -1;
}

// Our own client holds 300 ms in the server and takes it back: a pause and a volume change are
// heard at once. Timed as the live benchmark times them, from the recording's length when the
// output is told (a recorder asking for 10 ms keeps that length current).
class OwnClientTest : public ::testing::WithParamInterface<ServerKind>, public SoundServerTest {
  protected:
    OwnClientTest() : SoundServerTest("", GetParam()) {}

    // What pactl printed first (a module's index, a stream's); nothing if it failed.
    std::optional<std::string> pactl(const std::vector<std::string>& args) {
        std::vector<std::string> argv{"pactl"};
        argv.insert(argv.end(), args.begin(), args.end());
        const auto out = dir_.path() / ("pactl" + std::to_string(++pactlRuns_) + ".txt");
        Child child(argv, server_.env(), out);
        if (child.waitFor(std::chrono::seconds(10)).value_or(-1) != 0) {
            std::printf("pactl said: %s\n", readText(out).c_str());
            return std::optional<std::string>();
        }
        const std::string text = readText(out);
        return std::optional(text.substr(0, text.find_first_of(" \t\n")));
    }
    bool listed(const std::string& name) {
        const auto devices = layer_.outputStatus().devices;
        return std::find(devices.begin(), devices.end(), name) != devices.end();
    }
    // What the owner of the player takes as the user's choice made in the desktop's mixer.
    std::optional<std::string> chosenInMixer() {
        return live_.run([this] {
            std::string name;
            return layer_.takeOutputChosenInMixer(name) ? std::optional(name) : std::nullopt;
        });
    }
    int pactlRuns_ = 0;
};

TEST_P(OwnClientTest, APauseAndAVolumeChangeAreHeardAtOnce) {
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "a sanitizer's slowness says nothing about the program's timing";
#endif
    if (!installed(server_.kind()))
        GTEST_SKIP() << "pipewire, pipewire-pulse and wireplumber (dev/install-deps.sh)";
    startServer();
    ASSERT_TRUE(serverAnswers()) << logs();
    startPlayer();
    startRecording(10);
    ASSERT_TRUE(untilHeard(Seconds(10))) << logs();
    passFor(Seconds(1));
    struct Action {
        const char* what;
        std::function<void()> act;
        std::function<void()> undo;
    };
    const std::vector<Action> actions{
        {"pause", [&] { layer_.pauseOutput(true); }, [&] { layer_.pauseOutput(false); }},
        {"volume to a tenth", [&] { layer_.setGlobalVolume(1000); },
         [&] { layer_.setGlobalVolume(10000); }},
    };
    for (const Action& action : actions) {
        std::vector<double> ms;
        for (int trial = 0; trial < 5; ++trial) {
            const std::size_t at = recordedFrames();
            live_.run(action.act);
            passFor(Seconds(0.5));
            const long frames = framesUntilQuieter(recorded(), at);
            ASSERT_GE(frames, 0) << action.what << " not heard\n" << logs();
            ms.push_back(double(frames) * 1000.0 / audio::kOutputRate);
            live_.run(action.undo);
            passFor(Seconds(1));
        }
        std::sort(ms.begin(), ms.end());
        std::printf("%s heard after %.1f ms (median), %.1f ms (longest)\n", action.what,
                    ms[ms.size() / 2], ms.back());
        // PipeWire plays what it read a graph cycle later: there the median is 25-30 ms on
        // this loaded machine, and only the longest is held to the goal.
        if (GetParam() == ServerKind::PulseAudio) {
            EXPECT_LE(ms[ms.size() / 2], 25.0) << action.what;
        }
        EXPECT_LE(ms.back(), 50.0) << action.what;
    }
}

// The server tells our own client what changes: an output added is listed at once (the Output
// device menu is current), and an output removed leaves the list.
TEST_P(OwnClientTest, OutputsAddedAndRemovedAreListed) {
    if (GetParam() != ServerKind::PulseAudio) GTEST_SKIP() << "a null sink is loaded by pactl";
    startServer();
    ASSERT_TRUE(serverAnswers()) << logs();
    startPlayer();
    startRecording();
    ASSERT_TRUE(untilHeard(Seconds(10))) << logs();
    const auto module = pactl({"load-module", "module-null-sink", "sink_name=c3extra",
                               "sink_properties=device.description=Extra"});
    ASSERT_TRUE(module);
    EXPECT_TRUE(passUntil(
        "the new output listed", [&] { return listed("Extra"); }, Seconds(2)));

    ASSERT_TRUE(pactl({"unload-module", *module}));
    EXPECT_TRUE(passUntil(
        "the output gone from the list", [&] { return !listed("Extra"); }, Seconds(3)));
}

// The user moves our stream to another output in the desktop's mixer: it plays on there, shown
// there, and the move is handed to the player once, to keep like a choice from the menu. When
// that output goes away the server takes the stream back to the default: not the user's doing.
TEST_P(OwnClientTest, AMoveInTheDesktopsMixerIsKeptAsTheUsersChoice) {
    if (GetParam() != ServerKind::PulseAudio) GTEST_SKIP() << "a null sink is loaded by pactl";
    startServer();
    ASSERT_TRUE(serverAnswers()) << logs();
    const auto module = pactl({"load-module", "module-null-sink", "sink_name=c3extra",
                               "sink_properties=device.description=Extra"});
    ASSERT_TRUE(module);
    startPlayer();
    startRecording();
    ASSERT_TRUE(untilHeard(Seconds(10))) << logs();
    ASSERT_TRUE(passUntil(
        "the other output listed", [&] { return listed("Extra"); }, Seconds(3)));
    EXPECT_EQ(chosenInMixer(), std::nullopt); // opening on the default is no choice

    const auto stream = pactl({"list", "short", "sink-inputs"});
    ASSERT_TRUE(stream && !stream->empty()) << logs();
    ASSERT_TRUE(pactl({"move-sink-input", *stream, "c3extra"}));
    std::optional<std::string> chosen;
    EXPECT_TRUE(passUntil(
        "the move handed over as a choice", [&] { return (chosen = chosenInMixer()).has_value(); },
        Seconds(3)));
    EXPECT_EQ(chosen.value_or(""), "Extra");
    EXPECT_EQ(layer_.outputStatus().device, "Extra");
    live_.run([this] { layer_.setOutputDevice("Extra"); }); // as the player keeps it
    passFor(Seconds(1));
    EXPECT_EQ(layer_.outputStatus().device, "Extra") << "it must stay where the user put it";
    EXPECT_EQ(chosenInMixer(), std::nullopt) << "one move, one choice";

    ASSERT_TRUE(pactl({"unload-module", *module}));
    EXPECT_TRUE(passUntil(
        "the stream back on the default", [&] { return layer_.outputStatus().device.empty(); },
        Seconds(3)));
    EXPECT_TRUE(untilHeard(Seconds(3))) << logs();
    passFor(Seconds(1));
    EXPECT_EQ(chosenInMixer(), std::nullopt) << "the server's rescue is not the user's choice";
}

// The output is suspended under the playing stream (the user, or another program taking the
// device): the music's time goes on in the silent sink, said once, and it is heard again soon
// after the output is resumed.
TEST_P(OwnClientTest, ASuspendedOutputLeavesTheMusicGoingAndIsPlayedWhenResumed) {
    if (GetParam() != ServerKind::PulseAudio) GTEST_SKIP() << "suspended by pactl";
    auto terminal = std::make_unique<StderrToFile>(dir_.path() / "stderr.txt");
    startServer();
    ASSERT_TRUE(serverAnswers()) << logs();
    startPlayer();
    startRecording();
    ASSERT_TRUE(untilHeard(Seconds(10))) << logs();

    ASSERT_TRUE(pactl({"suspend-sink", "c3null", "1"}));
    passFor(Seconds(1));
    const double lagBefore = playedLagSeconds();
    passFor(Seconds(3));
    EXPECT_NEAR(playedLagSeconds(), lagBefore, 0.3) << "the music's time stood still";

    ASSERT_TRUE(pactl({"suspend-sink", "c3null", "0"}));
    const auto resumed = Clock::now();
    const auto said = [&] { return readText(dir_.path() / "stderr.txt"); };
    EXPECT_TRUE(passUntil(
        "the stream back", [&] { return countLines(said(), "Sound output is back") > 0; },
        Seconds(10)))
        << said();
    EXPECT_LT(Seconds(Clock::now() - resumed), kHeardAgainWithin);
    // The monitor kept what it took before the suspend: the music must be in a second more.
    EXPECT_GT(latestLevelDb(), kMixLevelDb - kHeardBelowMixDb) << logs();
    terminal.reset();
    const std::string text = readText(dir_.path() / "stderr.txt");
    EXPECT_EQ(countLines(text, "No sound output (the output is suspended)"), 1) << text;
    EXPECT_EQ(countLines(text, "Sound output is back"), 1) << text;
}

// An output at 48 kHz: the server converts our 44.1 kHz stream, and the music keeps its speed
// and its pitch (the 441 Hz tone, counted by its rising zero crossings in what the monitor
// gives back at 44.1 kHz).
TEST_P(OwnClientTest, AnOutputAt48kHzPlaysTheMusicAtItsSpeedAndPitch) {
    if (GetParam() != ServerKind::PulseAudio) GTEST_SKIP() << "the null sink's rate";
    server_.options().sinkRate = 48000;
    startServer();
    ASSERT_TRUE(serverAnswers()) << logs();
    startPlayer();
    startRecording();
    ASSERT_TRUE(untilHeard(Seconds(10))) << logs();
    EXPECT_GT(latestLevelDb(), kMixLevelDb - 1.0);

    const std::string raw = recorded();
    const std::size_t frames = raw.size() / 4;
    ASSERT_GT(frames, std::size_t(audio::kOutputRate));
    int crossings = 0;
    std::int16_t last = 0;
    for (std::size_t i = frames - audio::kOutputRate; i < frames; ++i) {
        std::int16_t left = 0;
        std::memcpy(&left, raw.data() + 4 * i, sizeof left);
        if (last < 0 && left >= 0) ++crossings;
        last = left;
    }
    EXPECT_NEAR(crossings, 441, 2) << "the tone's pitch in the last second recorded";
}

// The only output refuses our stream (it takes compressed passthrough audio alone): the music
// goes on in the silent sink, said once, and the output is tried again at a growing interval,
// not in a flood.
TEST_P(OwnClientTest, AnOutputThatRefusesTheStreamIsSaidOnceAndTriedAgainSlowly) {
    if (GetParam() != ServerKind::PulseAudio) GTEST_SKIP() << "a refusing null sink";
    server_.options().extraArgs = {"--log-level=info", "--log-time=1", "-L",
                                   "module-null-sink sink_name=c3refusing formats=ac3-iec61937 "
                                   "sink_properties=device.description=Refusing"};
    auto terminal = std::make_unique<StderrToFile>(dir_.path() / "stderr.txt");
    startServer();
    ASSERT_TRUE(serverAnswers()) << logs();
    ASSERT_TRUE(pactl({"set-default-sink", "c3refusing"}));
    startPlayer();
    passFor(Seconds(8));
    const double lag = playedLagSeconds();
    live_.stop();
    terminal.reset();
    EXPECT_LT(std::abs(lag), 0.3) << "the music's time goes on in the sink";
    const std::string text = readText(dir_.path() / "stderr.txt");
    EXPECT_EQ(countLines(text, "No sound output"), 1) << text;
    // Tried at about 0 (twice: the first end is tried again at once), 1, 3 and 7 s: five at
    // most, where every pass would be dozens.
    const int tries = countLines(server_.daemonLog(), "Sink does not support any requested format");
    EXPECT_GE(tries, 2) << server_.daemonLog();
    EXPECT_LE(tries, 6) << server_.daemonLog();
}

INSTANTIATE_TEST_SUITE_P(Server, OwnClientTest,
                         ::testing::Values(ServerKind::PulseAudio, ServerKind::PipeWire),
                         [](const auto& kind) {
                             return kind.param == ServerKind::PulseAudio ? "PulseAudio"
                                                                         : "PipeWire";
                         });

// The chosen output is listed but will not open, as when another program holds it: the music
// plays on the default sink without a gap, and the chosen one is tried again after a growing
// interval, not every second. The server's second sink takes only compressed passthrough audio,
// so it refuses every stream of ours; the server logs each refusal, which counts the tries.
TEST_F(SoundServerTest, AChosenDeviceThatRefusesLeavesTheDefaultPlayingWithoutGaps) {
    const std::string refusing = "Refusing";
    server_.options().extraArgs = {"--log-level=info", "--log-time=1", "-L",
                                   "module-null-sink sink_name=c3refusing formats=ac3-iec61937 "
                                   "sink_properties=device.description=" +
                                       refusing};
    startServer();
    ASSERT_TRUE(serverAnswers()) << logs();
    layer_.setOutputDevice(refusing); // as config.ini names it at the start
    startPlayer();
    startRecording();
    ASSERT_TRUE(untilHeard(Seconds(10))) << logs();
    // Until 11 s after the start: the chosen device is due at about 0, 2 and 6 s (14 next); tried
    // every second it would be eleven times.
    const auto until = started_ + std::chrono::seconds(11);
    passFor(until - Clock::now());
    server_.stopRecording(); // parecord ends its file cleanly
    const double ranFor = Seconds(Clock::now() - started_).count();

    const audio::OutputStatus status = layer_.outputStatus();
    ASSERT_NE(std::find(status.devices.begin(), status.devices.end(), refusing),
              status.devices.end())
        << "the refusing sink must be listed for the choice to count\n"
        << logs();
    EXPECT_TRUE(status.deviceOpen);
    EXPECT_EQ(status.device, ""); // the system default

    const std::vector<double> gaps = dropouts(recorded());
    std::string list;
    for (double ms : gaps) list += std::to_string(ms) + " ms ";
    EXPECT_GT(recordedFrames(), std::size_t(7 * audio::kOutputRate));
    EXPECT_TRUE(gaps.empty()) << list;

    const std::string serverLog = server_.daemonLog();
    const std::string refusal = "Sink does not support any requested format";
    std::printf("%.1f s played, %zu dropouts %s, the chosen device tried %d times:\n", ranFor,
                gaps.size(), list.c_str(), countLines(serverLog, refusal));
    for (std::size_t at = serverLog.find(refusal); at != std::string::npos;
         at = serverLog.find(refusal, at + 1)) {
        const std::size_t line = serverLog.rfind('\n', at) + 1;
        std::printf("  %s\n", serverLog.substr(line, serverLog.find('\n', at) - line).c_str());
    }
    EXPECT_GE(countLines(serverLog, refusal), 2);
    EXPECT_LE(countLines(serverLog, refusal), 3);
}

// A minute's worth of the case, kept short: continuous music through the server while
// three busy processes load the cores has no run of 2 ms or more of digital silence.
TEST_F(SoundServerTest, NoDropoutsWhileTheMachineIsLoaded) {
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "a sanitizer's slowness says nothing about the program's timing";
#endif
    startServer();
    ASSERT_TRUE(serverAnswers()) << logs();
    std::vector<std::unique_ptr<Child>> busy;
    for (int i = 0; i < 3; ++i)
        busy.push_back(std::make_unique<Child>(
            std::vector<std::string>{"sh", "-c", "while :; do :; done"},
            std::map<std::string, std::string>{}, dir_.path() / "busy.log"));
    startPlayer();
    startRecording();
    ASSERT_TRUE(untilHeard(Seconds(10))) << logs();
    passFor(Seconds(20));
    server_.stopRecording(); // parecord ends its file cleanly
    const std::vector<double> gaps = dropouts(recorded());
    std::string list;
    for (double ms : gaps) list += std::to_string(ms) + " ms ";
    std::printf("%.1f s recorded, %zu dropouts %s, %llu frames the output found no music for\n",
                double(recorded().size()) / 4 / audio::kOutputRate, gaps.size(), list.c_str(),
                static_cast<unsigned long long>(layer_.stats().underrunFrames));
    EXPECT_GT(recorded().size() / 4, std::size_t(15 * audio::kOutputRate));
    EXPECT_TRUE(gaps.empty()) << list;
}

} // namespace
} // namespace c3::test
