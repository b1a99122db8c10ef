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
//   c3_bench_live hold-ups --player BIN --data DIR [--hold player|daemon] [--ms 40]
//       On a PulseAudio daemon this program starts (null sink in float32, its monitor recorded):
//       the real program (BIN) plays MA_THEME, and it (or the daemon) is stopped with SIGSTOP for
//       `ms` milliseconds four times, 4 s apart. The runs of 2 ms or more of digital silence in
//       the recorded music, and what the program said: a line saying its ring ran dry tells its
//       gaps from the server's. PULSE_LATENCY_MSEC, when set, is the program's server buffer.

#include "bench/LiveCompare.h"
#include "bench/LiveMeasure.h"
#include "cli/Options.h"
#include "engine/audio/AudioLayer.h"
#include "gamedata/TrackNames.h"
#include "player/Player.h"
#include "render/LivePlayer.h"
#include "tests/support/Child.h"
#include "tests/support/LivePlayerInside.h"
#include "tests/support/SoundServer.h"
#include "tests/support/TempDir.h"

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
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

namespace {

namespace fs = std::filesystem;
using c3::bench::cpuSeconds;
using c3::bench::framesToDrop;
using c3::bench::gaps;
using c3::test::Child;
using c3::test::readText;
using c3::test::SoundServer;
using Clock = std::chrono::steady_clock;
using Seconds = std::chrono::duration<double>;

// The player as the program wires it: the live player, whose thread runs the passes.
struct LivePlayer {
    explicit LivePlayer(const std::string& data) : live({c3::audio::AudioOptions{}, 1, data}) {
        live.start();
        act([](c3::Player& p) {
            p.setSelection(c3::findTrack("MA_THEME", c3::DefaultTrackNames, 0));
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
            s = c3::test::insideOf(live).audio.stats();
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

// A PulseAudio daemon of this program's own (a null sink; this process and its children use it,
// with no driver forced), and its monitor recorded as 16-bit stereo from the start.
struct PrivateServer {
    PrivateServer(const std::string& sinkFormat, int recorderLatencyMs)
        : server(folder.path(), {.kind = c3::test::ServerKind::PulseAudio,
                                 .sinkFormat = sinkFormat,
                                 .extraArgs = {}}),
          recording(folder.path() / "monitor.raw") {
        server.useInThisProcess({{"SDL_AUDIODRIVER", ""}});
        server.start();
        if (const auto ready = server.ready(); !ready) {
            std::fprintf(stderr, "%s\n", ready.message());
            std::exit(1);
        }
        server.startRecording(recording, "s16le", recorderLatencyMs);
    }

    c3::test::TempDir folder;
    SoundServer server;
    fs::path recording;
};

int latency(const std::string& data, int trials) {
    std::vector<double> pauseMs;
    std::vector<double> volumeMs;
    std::vector<double> stopMs;
    {
        PrivateServer pulse("", 10);
        const fs::path& recording = pulse.recording;
        LivePlayer live(data);
        live.runFor(Seconds(8)); // the track's first stems are decoded and playing
        const auto measure = [&](const std::function<void()>& act,
                                 const std::function<void()>& undo, std::vector<double>& out) {
            const std::size_t at = readText(recording).size() / 4;
            act();
            live.runFor(Seconds(1));
            const long frames = framesToDrop(readText(recording), at);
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
                            p.setSelection(c3::findTrack("MA_THEME", c3::DefaultTrackNames, 0));
                            p.lstTracksDblClick();
                        });
                        live.runFor(Seconds(6)); // its voices are back
                    },
                    stopMs);
        }
    }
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

// --- Hold-ups on a server of our own ---

int holdUps(const std::string& player, const std::string& data, const std::string& target, int ms) {
    std::string log;
    std::vector<std::pair<double, double>> found;
    {
        PrivateServer pulse("float32le", 100);
        const fs::path dir = pulse.folder.path();
        std::ofstream(dir / "config.ini") << "[config]\nsource=" << data << "\n";
        const fs::path logFile = dir / "player.log";
        {
            Child program(
                {player, "--config", (dir / "config.ini").string(), "--play", "MA_THEME"},
                {{"QT_QPA_PLATFORM", "offscreen"}, {"DBUS_SESSION_BUS_ADDRESS", "disabled:"}},
                logFile);
            const Child& stopped = target == "daemon" ? pulse.server.daemon() : program;
            for (int wait : {8, 4, 4, 4}) {
                std::this_thread::sleep_for(std::chrono::seconds(wait));
                stopped.signal(SIGSTOP);
                std::this_thread::sleep_for(std::chrono::milliseconds(ms));
                stopped.signal(SIGCONT);
            }
            std::this_thread::sleep_for(std::chrono::seconds(3));
        }
        pulse.server.stopRecording(); // parecord ends its file cleanly
        found = gaps(readText(pulse.recording));
        log = readText(logFile);
    }
    std::printf("%s held up 4 x %d ms: %zu gaps of 2 ms or more", target.c_str(), ms, found.size());
    for (std::size_t i = 0; i < found.size(); ++i)
        std::printf("%s%.1f ms at %.2f s", i == 0 ? ": " : ", ", found[i].first, found[i].second);
    std::printf("\n%s", log.c_str());
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    std::string mode;
    std::string data;
    double seconds = 0.0; // the mode's own when not given
    c3::bench::CompareOptions compare;
    std::string player = "corvane3-player";
    int trials = 8;
    std::string target = "player";
    int ms = 40;
    const auto number = [](auto& into) {
        return [&into](const std::string& value, const std::string& name) -> c3::cli::Error {
            try {
                into = static_cast<std::remove_reference_t<decltype(into)>>(std::stod(value));
            } catch (const std::exception&) {
                return name + " takes a number";
            }
            return {};
        };
    };
    const auto text = [](std::string& into) {
        return [&into](const std::string& value, const std::string&) -> c3::cli::Error {
            into = value;
            return {};
        };
    };
    const auto list = [](std::vector<std::string>& into) {
        return [&into](const std::string& value, const std::string& name) -> c3::cli::Error {
            into.clear();
            std::stringstream items(value);
            for (std::string item; std::getline(items, item, ',');) {
                if (item != "pulseaudio" && item != "pipewire")
                    return name + " takes pulseaudio, pipewire or both";
                into.push_back(item);
            }
            return {};
        };
    };
    c3::cli::OptionTable table(
        "usage: c3_bench_live cpu|idle|latency|hold-ups|compare [options]\n");
    table.add(c3::cli::valued("--data", "DIR", "the data folder (required)", text(data)))
        .add(c3::cli::valued("--seconds", "N",
                             "cpu, idle: the seconds counted (30); compare: of the CPU (20)",
                             number(seconds)))
        .add(c3::cli::valued("--player", "BIN",
                             "idle, hold-ups, compare: the program (corvane3-player)",
                             text(player)))
        .add(c3::cli::valued("--trials", "N", "latency, compare: the trials of each change (8)",
                             number(trials)))
        .add(c3::cli::valued("--servers", "LIST",
                             "compare: pulseaudio, pipewire or both (pulseaudio,pipewire)",
                             list(compare.servers)))
        .add(c3::cli::valued("--load-seconds", "N",
                             "compare: how long the dropouts are counted under load (40)",
                             number(compare.dropoutSeconds)))
        .add(c3::cli::valued("--keep", "DIR",
                             "compare: keep the recordings (raw s16le stereo 44100 Hz) in DIR",
                             text(compare.keep)))
        .add(c3::cli::valued("--hold", "WHAT", "hold-ups: player or daemon (player)", text(target)))
        .add(c3::cli::valued("--ms", "N", "hold-ups: how long each hold-up lasts (40)", number(ms)))
        .onOperand([&](const std::string& operand) -> c3::cli::Error {
            if (!mode.empty()) return "unexpected argument " + operand;
            mode = operand;
            return {};
        });
    const c3::cli::Error error = table.parse(std::vector<std::string>(argv + 1, argv + argc));
    if (!data.empty() && data.back() != '/') data += '/';
    if (error.empty() && !data.empty()) {
        if (mode == "cpu") return liveCpu(data, seconds > 0.0 ? seconds : 30.0);
        if (mode == "idle") return idleCpu(player, data, seconds > 0.0 ? seconds : 30.0);
        if (mode == "compare") {
            compare.player = player;
            compare.data = data;
            compare.trials = trials;
            if (seconds > 0.0) compare.cpuSeconds = seconds;
            return c3::bench::compare(argc, argv, compare);
        }
        if (mode == "latency") return latency(data, trials);
        if (mode == "hold-ups" && (target == "player" || target == "daemon"))
            return holdUps(player, data, target, ms);
    }
    std::fprintf(stderr, "%s%s", error.empty() ? "" : ("c3_bench_live: " + error + "\n").c_str(),
                 table.help().c_str());
    return 2;
}
