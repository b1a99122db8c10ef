// The live player from outside: what it costs while it plays and while it rests, and how soon a
// Pause or a volume change is heard. A program of its own that prints figures.
//
//   c3_bench_live cpu --data DIR [--seconds 30]
//       MA_THEME played by the live player in this process (wired as the program wires it: its
//       thread runs the passes) on the output SDL finds, and at the same time
//       `ffplay -nodisp -autoexit -loop 0` on MA_THEME_full.mp3 of the same folder, through the
//       same output. After 5 s that are not counted, the CPU time of each over the same seconds.
//   c3_bench_live idle --player BIN --data DIR [--seconds 30]
//       The real program (BIN) started with its window on the offscreen platform and the data
//       folder in a config of its own, left alone: its whole process's CPU over the seconds after
//       10 s that are not counted.
//   c3_bench_live latency --data DIR [--trials 8]
//       On a PulseAudio daemon this program starts (null sink, its monitor recorded with
//       parecord): MA_THEME plays; Pause, a volume change from full to a tenth and Stop, each
//       `trials` times; the time from the click (the command posted) to the first 5 ms of the
//       recording whose level is 6 dB or more under the level before (positions in one
//       continuous recording, so the recorder's own delay cancels out). A selection and a track
//       change take effect as Stop does, at the next pass.

#include "engine/audio/AudioLayer.h"
#include "player/Player.h"
#include "render/LivePlayer.h"
#include "tests/support/Child.h"

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using c3::test::Child;
using Clock = std::chrono::steady_clock;
using Seconds = std::chrono::duration<double>;

// User and system CPU seconds of a whole process, every thread (or of the one thread whose stat
// file is given).
double cpuSeconds(pid_t pid, const fs::path& statFile = {}) {
    std::ifstream in(statFile.empty() ? fs::path("/proc/" + std::to_string(pid) + "/stat")
                                      : statFile);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(')');
    if (close == std::string::npos) return 0.0;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    double ticks = 0.0;
    for (int i = 3; i <= 15 && fields >> field; ++i)
        if (i == 14 || i == 15) ticks += std::stod(field);
    return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

int trackIndex(const std::string& name) {
    for (int i = 0; i < c3::TrackCount; ++i)
        if (name == c3::DefaultTrackNames[static_cast<std::size_t>(i)]) return i;
    return -1;
}

// The player as the program wires it: the live player, whose thread runs the passes.
struct LivePlayer {
    explicit LivePlayer(const std::string& data) : live({c3::audio::AudioOptions{}, 1, data}) {
        live.start();
        act([](c3::Player& p) {
            p.setSelection(trackIndex("MA_THEME"));
            p.lstTracksDblClick();
        });
    }
    void runFor(Seconds seconds) { std::this_thread::sleep_for(seconds); }
    // A click: posted to the player thread.
    void act(c3::render::LivePlayer::Command command) { live.post(std::move(command)); }
    // Read on the player thread, which owns the mixer's counters.
    c3::audio::AudioStats stats() {
        std::mutex m;
        std::condition_variable cv;
        bool done = false;
        c3::audio::AudioStats s;
        live.post([&](c3::Player&) {
            const std::lock_guard lock(m);
            s = live.audio().stats();
            done = true;
            cv.notify_all();
        });
        std::unique_lock lock(m);
        cv.wait_for(lock, std::chrono::seconds(5), [&] { return done; });
        return s;
    }

    c3::render::LivePlayer live;
};

int liveCpu(const std::string& data, double seconds) {
    const std::string mp3 = data + "MA_T/MA_THEME_full.mp3";
    LivePlayer live(data);
    Child ffplay({"ffplay", "-nodisp", "-autoexit", "-loop", "0", "-loglevel", "quiet", mp3});
    live.runFor(Seconds(5));
    const double ours0 = cpuSeconds(::getpid());
    const double theirs0 = cpuSeconds(ffplay.pid());
    const auto begin = Clock::now();
    live.runFor(Seconds(seconds));
    const double wall = Seconds(Clock::now() - begin).count();
    const double ours = (cpuSeconds(::getpid()) - ours0) / wall * 100.0;
    const double theirs = (cpuSeconds(ffplay.pid()) - theirs0) / wall * 100.0;
    if (theirs0 == 0.0 && theirs == 0.0) {
        std::fprintf(stderr, "ffplay did not run (Debian package ffmpeg)\n");
        return 1;
    }
    // Where the player's time goes, thread by thread (CPU seconds since the start).
    for (const auto& task : fs::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        const double cpu = cpuSeconds(::getpid(), task.path() / "stat");
        if (cpu > 0.0) std::printf("  thread %-16s %.2f s\n", name.c_str(), cpu);
    }
    const auto stats = live.stats();
    std::printf("live cpu over %.1f s: player %.2f %% of a core, ffplay %.2f %%, ratio %.2f\n",
                wall, ours, theirs, ours / theirs);
    std::printf("starved frames %llu, device open %d\n",
                static_cast<unsigned long long>(stats.starvedFrames), int(stats.deviceOpen));
    return 0;
}

int idleCpu(const std::string& player, const std::string& data, double seconds) {
    const fs::path dir =
        fs::temp_directory_path() / ("c3-bench-idle-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::ofstream(dir / "config.ini") << "[config]\nsource=" << data << "\n";
    int status = 0;
    {
        Child program({player, "--config", (dir / "config.ini").string()},
                      {{"QT_QPA_PLATFORM", "offscreen"}});
        std::this_thread::sleep_for(std::chrono::seconds(10));
        const double cpu0 = cpuSeconds(program.pid());
        const auto begin = Clock::now();
        std::this_thread::sleep_for(Seconds(seconds));
        const double wall = Seconds(Clock::now() - begin).count();
        const double cpu = cpuSeconds(program.pid()) - cpu0;
        if (program.finished()) {
            std::fprintf(stderr, "the player ended early\n");
            status = 1;
        } else {
            std::printf("idle cpu over %.1f s: %.3f %% of a core (%.0f ms)\n", wall,
                        cpu / wall * 100.0, cpu * 1000.0);
        }
    }
    fs::remove_all(dir);
    return status == 0 ? 0 : 1;
}

// --- Latency on a server of our own ---

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

double rms(const std::string& raw, std::size_t from, std::size_t to) {
    const auto* s = reinterpret_cast<const std::int16_t*>(raw.data());
    double sum = 0.0;
    for (std::size_t i = 2 * from; i < 2 * to; ++i) sum += double(s[i]) * s[i];
    return std::sqrt(sum / std::max(1.0, 2.0 * double(to - from)));
}

// Frames from `at` to the first 5 ms window 6 dB under the 300 ms before `at`; -1 if none.
long framesToDrop(const std::string& raw, std::size_t at) {
    const std::size_t frames = raw.size() / 4;
    if (at < 13230 || at >= frames) return -1;
    const double before = rms(raw, at - 13230, at);
    for (std::size_t f = at; f + 220 <= frames; f += 220)
        if (rms(raw, f, f + 220) < before * 0.5) return long(f - at);
    return -1;
}

int latency(const std::string& data, int trials) {
    const fs::path dir =
        fs::temp_directory_path() / ("c3-bench-pulse-" + std::to_string(::getpid()));
    fs::create_directories(dir / "pulse");
    std::ofstream(dir / "client.conf") << "autospawn = no\n";
    const std::string socket = (dir / "pulse" / "native").string();
    const std::map<std::string, std::string> env = {
        {"XDG_RUNTIME_DIR", dir.string()},
        {"HOME", dir.string()},
        {"PULSE_SERVER", "unix:" + socket},
        {"PULSE_CLIENTCONFIG", (dir / "client.conf").string()}};
    for (const auto& [key, value] : env) ::setenv(key.c_str(), value.c_str(), 1);
    ::unsetenv("SDL_AUDIODRIVER");
    std::vector<double> pauseMs;
    std::vector<double> volumeMs;
    std::vector<double> stopMs;
    {
        Child server({"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1",
                      "--use-pid-file=no", "-L", "module-null-sink sink_name=c3null rate=44100",
                      "-L", "module-native-protocol-unix auth-anonymous=1 socket=" + socket},
                     env);
        std::this_thread::sleep_for(std::chrono::seconds(2));
        const fs::path recording = dir / "monitor.raw";
        Child recorder({"parecord", "--device=c3null.monitor", "--raw", "--format=s16le",
                        "--rate=44100", "--channels=2", "--latency-msec=10", recording.string()},
                       env);
        LivePlayer live(data);
        live.runFor(Seconds(8)); // the track's first stems are decoded and playing
        const auto measure = [&](const std::function<void()>& act,
                                 const std::function<void()>& undo, std::vector<double>& out) {
            const std::size_t at = readFile(recording).size() / 4;
            act();
            live.runFor(Seconds(1));
            const long frames = framesToDrop(readFile(recording), at);
            if (frames >= 0) out.push_back(double(frames) * 1000.0 / 44100.0);
            undo();
            live.runFor(Seconds(1.5));
        };
        for (int i = 0; i < trials; ++i) {
            measure([&] { live.act([](c3::Player& p) { p.btnPauseClick(); }); },
                    [&] { live.act([](c3::Player& p) { p.btnPauseClick(); }); }, pauseMs);
            measure([&] { live.act([](c3::Player& p) { p.trkVolumeChange(c3::MaxVolume / 10); }); },
                    [&] { live.act([](c3::Player& p) { p.trkVolumeChange(c3::MaxVolume); }); },
                    volumeMs);
        }
        // Stop takes effect where a selection or a track change does (the next pass), and is
        // heard as silence at once: its click-to-silence is theirs too.
        for (int i = 0; i < trials; ++i) {
            measure([&] { live.act([](c3::Player& p) { p.btnStopClick(); }); },
                    [&] {
                        live.act([](c3::Player& p) {
                            p.setSelection(trackIndex("MA_THEME"));
                            p.lstTracksDblClick();
                        });
                        live.runFor(Seconds(6)); // its voices are back
                    },
                    stopMs);
        }
    }
    fs::remove_all(dir);
    const auto report = [](const char* what, std::vector<double> ms, int tried) {
        std::sort(ms.begin(), ms.end());
        if (ms.empty()) {
            std::printf("%s: no change heard in %d trials\n", what, tried);
            return;
        }
        std::printf("%s: median %.1f ms, longest %.1f ms (%zu of %d trials heard)\n", what,
                    ms[ms.size() / 2], ms.back(), ms.size(), tried);
    };
    report("pause to silence", pauseMs, trials);
    report("volume to a tenth", volumeMs, trials);
    report("stop to silence", stopMs, trials);
    return pauseMs.empty() || volumeMs.empty() || stopMs.empty() ? 1 : 0;
}

std::string option(int argc, char** argv, const std::string& name, const std::string& fallback) {
    for (int i = 2; i + 1 < argc; ++i)
        if (argv[i] == name) return argv[i + 1];
    return fallback;
}

} // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    std::string data = option(argc, argv, "--data", "");
    if (!data.empty() && data.back() != '/') data += '/';
    const double seconds = std::stod(option(argc, argv, "--seconds", "30"));
    if (mode == "cpu" && !data.empty()) return liveCpu(data, seconds);
    if (mode == "idle" && !data.empty())
        return idleCpu(option(argc, argv, "--player", "corvane3-player"), data, seconds);
    if (mode == "latency" && !data.empty())
        return latency(data, std::stoi(option(argc, argv, "--trials", "8")));
    std::fprintf(stderr, "usage: c3_bench_live cpu|idle|latency --data DIR [--seconds N] "
                         "[--player BIN] [--trials N]\n");
    return 2;
}
