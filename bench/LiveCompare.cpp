/*
 * Plays music through three players in turn on a live sound server and compares how fast each
 * obeys commands, which gaps it leaves and how much CPU it takes. For each server, compare()
 * builds one Bench and runs the phases through a wrapper that repeats a phase if the daemon died
 * in it. A phase starts a Contender, lets it settle and fills a Figures; all but the CPU phase
 * take their results from positions and levels in a recording of the server's output. The player
 * must end before the recording stops, and done() comes last because it removes the file. print()
 * then writes one table per server.
 */
#include "bench/LiveCompare.h"

#include "bench/LiveMeasure.h"
#include "tests/support/Child.h"
#include "tests/support/SessionBus.h"
#include "tests/support/SoundServer.h"
#include "tests/support/TempDir.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>

#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace c3::bench {
namespace {

namespace fs = std::filesystem;
using c3::test::Child;
using c3::test::ServerKind;
using c3::test::SoundServer;
using Seconds = std::chrono::duration<double>;

// At 44100 frames a second, 13230 / 44100 = 0.3 s. The recording must already hold this many
// frames before a level can be taken, which is why callers compare their position with it first.
constexpr std::size_t kBefore = 13230; // 300 ms: the level a change is measured against
// Each length is a key in Figures::holdUpGapMs and a row of the table, so the lengths must differ:
// two equal ones would share one sum.
constexpr int kHoldUpsMs[] = {50, 100, 150, 200};

void sleepFor(double seconds) {
    std::this_thread::sleep_for(Seconds(seconds));
}

// mpv's JSON IPC: one command a line, answered by a line with "error" (events come between).
class MpvIpc {
  public:
    ~MpvIpc() {
        if (fd_ >= 0) ::close(fd_);
    }
    // The socket exists only once mpv has got far enough in its start, so this tries 100 times, a
    // tenth of a second apart, for about ten seconds in all. Each try takes a new socket; after
    // the last failure fd_ is -1, which makes command() return false and leaves the destructor
    // nothing to close.
    bool connect(const fs::path& socketPath) {
        for (int tries = 0; tries < 100; ++tries, sleepFor(0.1)) {
            fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            // Zeroed first, and the copy below stops one byte short of the array, so the path
            // always ends in a zero byte. A path that does not fit is cut, so the folder it lies
            // in has to be short.
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            std::strncpy(address.sun_path, socketPath.c_str(), sizeof(address.sun_path) - 1);
            if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0) {
                // Without this limit a silent mpv would block command() for good; with it, recv
                // fails after five seconds without data and the command counts as failed.
                timeval limit{5, 0};
                ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
                return true;
            }
            ::close(fd_);
            fd_ = -1;
        }
        return false;
    }
    // Sends one line and waits for its answer. Lines without "error" are events and are dropped;
    // the first line that has it decides the result. No request numbers are used, so commands go
    // out one at a time, each waiting here before the next.
    bool command(const std::string& json) {
        const std::string line = json + "\n";
        if (fd_ < 0 || ::send(fd_, line.data(), line.size(), MSG_NOSIGNAL) < 0) return false;
        for (;;) {
            const auto end = buffer_.find('\n');
            if (end != std::string::npos) {
                const std::string answer = buffer_.substr(0, end);
                buffer_.erase(0, end + 1);
                if (answer.find("\"error\"") != std::string::npos)
                    return answer.find("\"success\"") != std::string::npos;
                continue;
            }
            // A stream keeps no line borders: one read may bring half a line or several. The bytes
            // are gathered in buffer_ and the loop looks for a full line again.
            char chunk[4096];
            const ssize_t got = ::recv(fd_, chunk, sizeof(chunk), 0);
            if (got <= 0) return false;
            buffer_.append(chunk, static_cast<std::size_t>(got));
        }
    }

  private:
    int fd_ = -1;
    // Bytes received but not yet used. What follows an answer stays here for the next command().
    std::string buffer_;
};

// One player on the server: its process and the commands it takes (empty where it has none).
struct Contender {
    std::string name;
    // Members are destroyed in reverse order, so the commands go first, then the IPC socket, then
    // the process they talk to.
    std::unique_ptr<Child> process;
    std::unique_ptr<MpvIpc> ipc;
    fs::path log;
    double settle = 3.0; // seconds from its start until its music plays steadily
    // Calling an empty one throws std::bad_function_call, so a caller tests it first or leaves out
    // the players that have none. True means the player accepted the command, not that a change
    // was heard.
    std::function<bool()> pause, resume, volumeDown, volumeUp, stop, restart, change, changeBack;
};

const std::vector<std::string> kNames{"ours", "mpv", "ffplay"};

SoundServer::Options serverOptions(ServerKind kind) {
    SoundServer::Options options;
    options.kind = kind;
    return options;
}

// What a run shares: the server, the bus our program is commanded over, the files.
class Bench {
  public:
    // Members are built in the order they are declared, and this relies on it: the server needs
    // the folder's path and the connection needs the bus address. config.ini is written here,
    // before start() can hand its path to our program.
    Bench(const CompareOptions& options, ServerKind kind)
        : options_(options), server_(folder_.path(), serverOptions(kind)), bus_(),
          connection_(QDBusConnection::connectToBus(QString::fromStdString(bus_.address()),
                                                    QStringLiteral("c3-bench-compare"))) {
        std::ofstream(folder_.path() / "config.ini") << "[config]\nsource=" << options.data << "\n";
        server_.start();
    }
    // Qt keeps connections by name. Unless the name is given up here, the Bench for the next
    // server would be handed the connection to this one's bus.
    ~Bench() { QDBusConnection::disconnectFromBus(QStringLiteral("c3-bench-compare")); }

    bool ready() {
        const auto result = server_.ready();
        if (!result) std::fprintf(stderr, "%s\n", result.message());
        return bool(result);
    }
    // The daemon still runs (here it was seen ended with no word in its log, as if killed).
    bool alive() { return !server_.daemon().finished().has_value(); }
    // Only the sound server is renewed; the folder, the session bus and the count of started
    // players carry on, so file names from before are not used again.
    bool restart() {
        std::fprintf(stderr, "the sound server ended; started again. It said:\n%s\n",
                     server_.daemonLog().c_str());
        server_.stop();
        server_.start();
        return ready();
    }
    SoundServer& server() { return server_; }
    // A recording is kept in options.keep, when given, for a look at what was measured.
    void done(const fs::path& recording) {
        if (options_.keep.empty()) {
            fs::remove(recording);
            return;
        }
        const std::string server =
            server_.kind() == ServerKind::PipeWire ? "pipewire" : "pulseaudio";
        fs::create_directories(options_.keep);
        // The server's name goes in front because each server's run uses the same file names:
        // mpv-latency.raw is kept as pipewire-mpv-latency.raw or pulseaudio-mpv-latency.raw. A
        // file kept from an earlier run is overwritten.
        fs::copy_file(recording,
                      fs::path(options_.keep) / (server + "-" + recording.filename().string()),
                      fs::copy_options::overwrite_existing);
        fs::remove(recording);
    }
    const fs::path& folder() const { return folder_.path(); }

    // Starts one player, already playing the same track, and binds its commands to D-Bus calls
    // (ours), IPC lines (mpv) or nothing (ffplay). The commands point into this Bench or into the
    // Contender's MpvIpc, so they must not outlive either. The caller still has to wait out settle
    // before measuring.
    std::unique_ptr<Contender> start(const std::string& name) {
        auto c = std::make_unique<Contender>();
        c->name = name;
        // The running number gives every start its own log, and mpv its own socket, even when a
        // phase is repeated: mpv-2.log, then mpv-5.log.
        c->log = folder() / (name + "-" + std::to_string(++started_) + ".log");
        std::map<std::string, std::string> env = server_.env();
        env["SDL_AUDIODRIVER"] = ""; // as a desktop starts them: each finds the server itself
        const std::string mp3 = options_.data + "MA_T/MA_THEME_full.mp3";
        const std::string otherMp3 = options_.data + "EN_T/EN_THEME_full.mp3";
        if (name == "ours") {
            env["DBUS_SESSION_BUS_ADDRESS"] = bus_.address();
            env["QT_QPA_PLATFORM"] = "offscreen";
            c->process = std::make_unique<Child>(
                std::vector<std::string>{options_.player, "--config",
                                         (folder() / "config.ini").string(), "--play", "MA_THEME"},
                env, c->log);
            c->settle = 8.0; // the track's first stems are decoded and playing
            // Builds a command to be run later. Interface and method are kept as bare pointers,
            // which holds because they are string literals; the arguments are copied. The call
            // blocks for up to 5000 ms, and an error reply or a timeout gives false.
            const auto call = [this](const char* interface, const char* method,
                                     QVariantList args = {}) {
                return [this, interface, method, args] {
                    auto message = QDBusMessage::createMethodCall(
                        QStringLiteral("org.mpris.MediaPlayer2.corvane3_player"),
                        QStringLiteral("/org/mpris/MediaPlayer2"), QString::fromLatin1(interface),
                        QString::fromLatin1(method));
                    message.setArguments(args);
                    return connection_.call(message, QDBus::Block, 5000).type() ==
                           QDBusMessage::ReplyMessage;
                };
            };
            const char* player = "org.mpris.MediaPlayer2.Player";
            const char* control = "invalid.corvane3_player.Control";
            const auto volume = [&](double v) {
                // Properties.Set takes its value as a D-Bus variant, hence the QDBusVariant around
                // the number.
                return call("org.freedesktop.DBus.Properties", "Set",
                            {QString::fromLatin1(player), QStringLiteral("Volume"),
                             QVariant::fromValue(QDBusVariant(v))});
            };
            c->pause = call(player, "Pause");
            c->resume = call(player, "Play");
            // 0.216 is the gain of mpv's volume 60 (its scale is cubic): the same 13 dB heard.
            c->volumeDown = volume(0.216);
            c->volumeUp = volume(1.0);
            c->stop = call(player, "Stop");
            c->restart = call(control, "PlayTrack", {QStringLiteral("MA_THEME")});
            c->change = call(control, "PlayTrack", {QStringLiteral("EN_THEME")});
            c->changeBack = c->restart;
        } else if (name == "mpv") {
            const fs::path socketPath = folder() / ("mpv-" + std::to_string(started_));
            // --idle=yes keeps mpv running after "stop", so that the later loadfile still finds
            // it; --loop-file=inf keeps the music from ending in the middle of a measurement.
            c->process = std::make_unique<Child>(
                std::vector<std::string>{"mpv", "--no-config", "--no-video", "--no-terminal",
                                         "--ao=pulse", "--idle=yes", "--loop-file=inf",
                                         "--input-ipc-server=" + socketPath.string(), mp3},
                env, c->log);
            c->ipc = std::make_unique<MpvIpc>();
            if (!c->ipc->connect(socketPath)) std::fprintf(stderr, "mpv's IPC did not answer\n");
            // The commands hold a reference to the object on the heap, not to the unique_ptr, so
            // it stays valid when the Contender is handed to the caller.
            MpvIpc& ipc = *c->ipc;
            const auto send = [&ipc](std::string json) {
                return [&ipc, json] { return ipc.command(json); };
            };
            const auto load = [&](const std::string& file) {
                return send(R"({"command":["loadfile",")" + file + R"(","replace"]})");
            };
            c->pause = send(R"({"command":["set_property","pause",true]})");
            c->resume = send(R"({"command":["set_property","pause",false]})");
            c->volumeDown = send(R"({"command":["set_property","volume",60]})");
            c->volumeUp = send(R"({"command":["set_property","volume",100]})");
            c->stop = send(R"({"command":["stop"]})");
            c->restart = load(mp3);
            c->change = load(otherMp3);
            c->changeBack = load(mp3);
        } else {
            // ffplay is started without any channel for commands, so all its functions stay empty.
            // -loop 0 repeats the track without end.
            c->process =
                std::make_unique<Child>(std::vector<std::string>{"ffplay", "-nodisp", "-loop", "0",
                                                                 "-loglevel", "quiet", mp3},
                                        env, c->log);
        }
        return c;
    }

  private:
    // A reference: the options must outlive the Bench.
    const CompareOptions& options_;
    c3::test::TempDir folder_;
    SoundServer server_;
    c3::test::SessionBus bus_;
    QDBusConnection connection_;
    int started_ = 0;
};

// --- What each phase finds ---

struct Spread {
    std::vector<double> ms;
    // Counts every trial, also those whose command failed or whose change was not heard; ms holds
    // only the heard ones, and median() shows the difference.
    int tried = 0;
};

struct Figures {
    std::map<std::string, Spread> heard; // "pause", "resume", ...
    // A hold-up that left no gap has an entry of 0.0, while a missing entry means it was not
    // tried; the table shows "0.0" and "-".
    std::map<int, double> holdUpGapMs;   // hold-up ms -> the gaps it left, ms in all
    // Length in ms, then the start in seconds counted from the beginning of the loaded stretch,
    // not of the recording.
    std::vector<std::pair<double, double>> dropouts;
    // Percent of one core, so a program busy on several threads can pass 100. Empty means not
    // measured.
    std::optional<double> cpu;
    std::optional<double> idleCpu;
    std::string said; // what the program wrote while measured (ours)
};

// The keys must be the ones latencies() notes its results under, since print() looks them up; the
// order here is the order of the rows.
const std::vector<std::pair<std::string, std::string>> kActions{
    {"pause", "Pause heard"}, {"resume", "resume heard"},       {"volume", "volume change heard"},
    {"stop", "Stop heard"},   {"change", "track change heard"},
};

// The ms from the command to its change in the recording (positions in one continuous
// recording, so the recorder's own delay cancels out); nothing when no change was heard.
// Each trial is written to standard error with its place in the recording, to look at.
std::optional<double> timeToChange(const fs::path& recording, const char* what,
                                   const std::function<bool()>& command,
                                   std::optional<double> level, double factor, bool drop) {
    // The position is taken before the command is sent, so the time the command itself needs is
    // part of the result.
    const std::size_t at = framesIn(recording);
    if (at < kBefore) return std::nullopt;
    // A given level is needed when the music is silent just before the command, as at a resume:
    // the last 300 ms would then give a level near zero to compare with.
    const double before = level ? *level : rms(readFrames(recording, at - kBefore, at), 0, kBefore);
    if (!command()) {
        std::fprintf(stderr, "  %s: the command failed\n", what);
        return std::nullopt;
    }
    // Only about a second of sound after the command is searched, so a slower change counts as not
    // heard. A change 2205 frames in gives 2205 * 1000 / 44100 = 50 ms.
    sleepFor(1.0);
    const long frames = framesToChange(readFrames(recording, at), 0,
                                       {.level = before, .factor = factor, .drop = drop});
    std::fprintf(stderr, "  %s at %.3f s of %s: ", what, double(at) / kRate,
                 recording.filename().c_str());
    if (frames < 0) {
        std::fprintf(stderr, "not heard\n");
        return std::nullopt;
    }
    std::fprintf(stderr, "heard after %.1f ms\n", double(frames) * 1000.0 / kRate);
    return double(frames) * 1000.0 / kRate;
}

// Pause, resume and volume are tried in one loop and stop and track change in another, because the
// second kind needs a longer wait for the music to be steady again. Every command must be set on
// the Contender, so this suits only "ours" and "mpv".
void latencies(Bench& bench, const std::string& name, int trials, Figures& figures) {
    const fs::path recording = bench.folder() / (name + "-latency.raw");
    bench.server().startRecording(recording, "s16le", 10);
    auto c = bench.start(name);
    sleepFor(c->settle);
    const auto note = [&](const char* what, std::optional<double> ms) {
        auto& spread = figures.heard[what];
        ++spread.tried;
        if (ms) spread.ms.push_back(*ms);
    };
    for (int i = 0; i < trials; ++i) {
        const std::size_t at = framesIn(recording);
        if (at < kBefore) break; // nothing recorded: the server went away
        // Measured while the music plays, for the resume below, which comes after a pause and has
        // no music of its own to compare with.
        const double playing = rms(readFrames(recording, at - kBefore, at), 0, kBefore);
        note("pause", timeToChange(recording, "pause", c->pause, std::nullopt, 0.5, true));
        sleepFor(0.5);
        // Heard again: over a quarter of the level the music had before the Pause.
        note("resume", timeToChange(recording, "resume", c->resume, playing, 0.25, false));
        sleepFor(1.0);
        note("volume", timeToChange(recording, "volume", c->volumeDown, std::nullopt, 0.5, true));
        // Back to full volume, with time to settle: the next round's pause takes its level from
        // the 300 ms before it, and must not find the lowered music there.
        c->volumeUp();
        sleepFor(1.5);
    }
    for (int i = 0; i < trials; ++i) {
        note("stop", timeToChange(recording, "stop", c->stop, std::nullopt, 0.5, true));
        c->restart();
        // Three quarters of the settling time: 6 s for ours, 2.25 s for mpv. The process already
        // runs, but the track has to be steady before its level is taken again.
        sleepFor(c->settle * 0.75);
        // A track change is looked for as a fall to half the level, so it marks when the old track
        // goes quiet, not when the new one is first heard.
        note("change", timeToChange(recording, "change", c->change, std::nullopt, 0.5, true));
        c->changeBack();
        sleepFor(c->settle * 0.75);
    }
    c.reset();
    bench.server().stopRecording();
    bench.done(recording);
}

// Freezes the player for 50 to 200 ms at a time and sums the silence each freeze leaves. A player
// with enough sound queued at the server gets through a freeze without a gap.
void holdUps(Bench& bench, const std::string& name, Figures& figures) {
    const fs::path recording = bench.folder() / (name + "-holdups.raw");
    bench.server().startRecording(recording, "s16le", 100);
    auto c = bench.start(name);
    sleepFor(c->settle);
    const std::size_t begin = framesIn(recording);
    std::vector<std::pair<std::size_t, int>> stopsAt;
    for (int ms : kHoldUpsMs) {
        sleepFor(4.0);
        // Noted before SIGSTOP, so that a gap caused by the freeze starts at or after this
        // position. The four seconds between freezes keep their gaps apart.
        stopsAt.emplace_back(framesIn(recording), ms);
        std::fprintf(stderr, "  held up %d ms at %.3f s of %s\n", ms,
                     double(stopsAt.back().first) / kRate, recording.filename().c_str());
        figures.holdUpGapMs[ms] = 0.0;
        c->process->signal(SIGSTOP);
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        c->process->signal(SIGCONT);
    }
    // Gives the last and longest freeze time to show its gap in the recording before the end is
    // taken.
    sleepFor(3.0);
    const std::size_t end = framesIn(recording);
    c.reset();
    bench.server().stopRecording();
    // Each gap to the hold-up before it.
    for (const auto& [ms, startS] : gaps(readFrames(recording, begin, end))) {
        // gaps() counts from the first frame it was given, so begin is added. With begin at 352800
        // (8 s) and a gap at 4.1 s, where is 352800 + 180810 = 533610, or 12.1 s into the file.
        const auto where = begin + static_cast<std::size_t>(startS * kRate);
        std::fprintf(stderr, "  gap of %.1f ms at about %.3f s\n", ms, double(where) / kRate);
        // Searched from the last stop backwards, the first one not after the gap is the nearest
        // before it. A gap ahead of every stop is added to none of them.
        for (auto it = stopsAt.rbegin(); it != stopsAt.rend(); ++it)
            if (it->first <= where) {
                figures.holdUpGapMs[it->second] += ms;
                break;
            }
    }
    bench.done(recording);
}

// Lists the gaps left while the machine and the server are kept busy. Only the stretch between
// begin and end is searched, so silence at the player's start or while the load ends does not
// count.
void dropouts(Bench& bench, const std::string& name, double seconds, Figures& figures) {
    const fs::path recording = bench.folder() / (name + "-dropouts.raw");
    bench.server().startRecording(recording, "s16le", 100);
    auto c = bench.start(name);
    sleepFor(c->settle);
    std::size_t begin = 0;
    std::size_t end = 0;
    {
        // Three shells in endless loops load the processor, and a second recorder with a 20 ms
        // latency gives the server more to do. The block keeps them until end has been read, so
        // the load covers the whole measured stretch.
        std::vector<std::unique_ptr<Child>> load;
        for (int i = 0; i < 3; ++i)
            load.push_back(std::make_unique<Child>(
                std::vector<std::string>{"sh", "-c", "while :; do :; done"}));
        load.push_back(std::make_unique<Child>(
            std::vector<std::string>{"parecord", "--device=" + bench.server().monitor(), "--raw",
                                     "--latency-msec=20", "/dev/null"},
            bench.server().env()));
        sleepFor(0.5);
        begin = framesIn(recording);
        sleepFor(seconds);
        end = framesIn(recording);
    }
    if (name == "ours") figures.said = c3::test::readText(c->log);
    c.reset();
    bench.server().stopRecording();
    figures.dropouts = gaps(readFrames(recording, begin, end));
    std::fprintf(stderr, "  loaded from %.3f s to %.3f s of %s\n", double(begin) / kRate,
                 double(end) / kRate, recording.filename().c_str());
    bench.done(recording);
}

// Runs without a recording, so the recorder's work does not disturb the figures. The wait before
// measuring is the same for every player here, not its settle time.
void cpu(Bench& bench, const std::string& name, double seconds, Figures& figures) {
    auto c = bench.start(name);
    sleepFor(5.0);
    const fs::path tasks = "/proc/" + std::to_string(c->process->pid()) + "/task";
    // The process's CPU, and each thread's (by name) to tell where it goes.
    const auto sample = [&] {
        // The empty name holds the total for the process, taken on its own and not summed from the
        // threads. Threads that share a name are added up under it.
        std::map<std::string, double> each{{"", cpuSeconds(c->process->pid())}};
        std::error_code error;
        for (const auto& task : fs::directory_iterator(tasks, error)) {
            std::ifstream comm(task.path() / "comm");
            std::string thread;
            std::getline(comm, thread);
            each[thread] += cpuSeconds(0, task.path() / "stat");
        }
        return each;
    };
    // Takes the difference of two samples over the time that really passed, as a sleep can run
    // long. 0.5 s of CPU in 10 s gives 5 percent. A thread that is new in the second sample counts
    // from zero.
    const auto measure = [&](const char* what) {
        const auto before = sample();
        const auto begin = std::chrono::steady_clock::now();
        sleepFor(seconds);
        const double wall = Seconds(std::chrono::steady_clock::now() - begin).count();
        auto after = sample();
        std::fprintf(stderr, "  %s %s, ms of CPU by thread:", name.c_str(), what);
        for (const auto& [thread, cpu] : after) {
            const auto it = before.find(thread);
            const double ms = (cpu - (it == before.end() ? 0.0 : it->second)) * 1000.0;
            if (!thread.empty() && ms > 0.0) std::fprintf(stderr, " %s %.0f", thread.c_str(), ms);
        }
        std::fprintf(stderr, "\n");
        return (after[""] - before.at("")) / wall * 100.0;
    };
    figures.cpu = measure("playing");
    // ffplay has no stop command, so its idleCpu stays empty and is shown as "-". For the others,
    // five seconds let the work of stopping end before the idle stretch begins.
    if (c->stop) {
        c->stop();
        sleepFor(5.0);
        figures.idleCpu = measure("stopped");
    }
}

// --- The table ---

std::string median(const Spread& s) {
    if (s.tried == 0) return "-";
    if (s.ms.empty()) return "not heard";
    std::vector<double> ms = s.ms;
    std::sort(ms.begin(), ms.end());
    char text[64];
    std::snprintf(text, sizeof(text), "%.0f / %.0f", ms[ms.size() / 2], ms.back());
    std::string out = text;
    if (int(ms.size()) < s.tried)
        out += " (" + std::to_string(ms.size()) + "/" + std::to_string(s.tried) + ")";
    return out;
}

// Prints one cell per player in the order of kNames, with "-" for a player that has no results at
// all. The widths are minimums: a longer text is printed whole and shifts the columns after it.
void row(const std::string& what, const std::map<std::string, Figures>& all,
         const std::function<std::string(const Figures&)>& cell) {
    std::printf("| %-44s", what.c_str());
    for (const auto& name : kNames) {
        const auto it = all.find(name);
        std::printf(" | %-16s", it == all.end() ? "-" : cell(it->second).c_str());
    }
    std::printf(" |\n");
}

// The format must take exactly one double, and its result is cut at 31 characters.
std::string number(std::optional<double> value, const char* format = "%.2f") {
    if (!value) return "-";
    char text[32];
    std::snprintf(text, sizeof(text), format, *value);
    return text;
}

void print(const std::string& server, const std::map<std::string, Figures>& all, int trials,
           double dropoutSeconds, double cpuSeconds) {
    // The heads are written out here and must keep the order of kNames, which row() follows. The
    // dashes are two longer than the columns (46 for 44, 18 for 16) to cover the space on either
    // side.
    std::printf("\n%s\n| %-44s | %-16s | %-16s | %-16s |\n|%s|%s|%s|%s|\n", server.c_str(), "",
                "ours", "mpv", "ffplay", std::string(46, '-').c_str(), std::string(18, '-').c_str(),
                std::string(18, '-').c_str(), std::string(18, '-').c_str());
    for (const auto& [key, label] : kActions)
        row(label + ", median / longest ms (" + std::to_string(trials) + ")", all,
            [&key](const Figures& f) {
                const auto it = f.heard.find(key);
                return it == f.heard.end() ? std::string("-") : median(it->second);
            });
    char label[96];
    std::snprintf(label, sizeof(label), "dropouts in %.0f s, loaded: count, longest ms",
                  dropoutSeconds);
    row(label, all, [](const Figures& f) {
        double longest = 0.0;
        for (const auto& gap : f.dropouts) longest = std::max(longest, gap.first);
        return std::to_string(f.dropouts.size()) + ", " + number(longest, "%.1f");
    });
    for (int ms : kHoldUpsMs)
        row("hold-up " + std::to_string(ms) + " ms: gaps heard, ms", all, [ms](const Figures& f) {
            const auto it = f.holdUpGapMs.find(ms);
            return it == f.holdUpGapMs.end() ? std::string("-") : number(it->second, "%.1f");
        });
    std::snprintf(label, sizeof(label), "live CPU over %.0f s, %% of a core", cpuSeconds);
    row(label, all, [](const Figures& f) { return number(f.cpu); });
    row("idle CPU (stopped), % of a core", all,
        [](const Figures& f) { return number(f.idleCpu, "%.3f"); });
    for (const auto& [name, f] : all)
        for (const auto& [ms, at] : f.dropouts)
            std::printf("  %s: dropout %.1f ms at %.2f s\n", name.c_str(), ms, at);
    if (const auto it = all.find("ours"); it != all.end() && !it->second.said.empty())
        std::printf("  ours said under load:\n%s", it->second.said.c_str());
    // Progress goes to standard error, so the table is flushed to come out before the next
    // server's messages, also when standard output is a file.
    std::fflush(stdout);
}

} // namespace

// Runs the servers one after the other and goes on to the next when one is not installed or does
// not get ready; either makes the result 1, as does a phase during which the server died twice.
int compare(int argc, char** argv, const CompareOptions& options) {
    // Qt's bus connection wants an application object, though no event loop runs.
    QCoreApplication application(argc, argv);
    int status = 0;
    for (const auto& server : options.servers) {
        const ServerKind kind =
            server == "pipewire" ? ServerKind::PipeWire : ServerKind::PulseAudio;
        if (!c3::test::installed(kind)) {
            std::fprintf(stderr, "%s is not installed (dev/install-deps.sh)\n", server.c_str());
            status = 1;
            continue;
        }
        // Made anew for each server, so the daemon, the bus and the folder of one are gone before
        // the next begins.
        Bench bench(options, kind);
        if (!bench.ready()) {
            status = 1;
            continue;
        }
        std::map<std::string, Figures> all;
        // A phase the server did not live through is run again, once.
        const auto phase = [&](const char* what, const std::string& name,
                               const std::function<void(Figures&)>& run) {
            for (int attempt = 0; attempt < 2; ++attempt) {
                std::fprintf(stderr, "%s: %s, %s\n", server.c_str(), what, name.c_str());
                if (!bench.alive() && !bench.restart()) return;
                // The phase works on a copy that already holds the results of earlier phases, and
                // it is stored only if the daemon still runs afterwards. Half-filled results of a
                // failed attempt are dropped, so the second attempt does not add its trials to
                // them.
                Figures figures = all[name];
                run(figures);
                if (bench.alive()) {
                    all[name] = figures;
                    return;
                }
            }
            status = 1;
        };
        // ffplay is left out: latencies() calls the commands without testing them, and it has
        // none.
        for (const std::string name : {"ours", "mpv"})
            phase("latency", name, [&](Figures& f) { latencies(bench, name, options.trials, f); });
        for (const auto& name : kNames)
            phase("hold-ups", name, [&](Figures& f) { holdUps(bench, name, f); });
        for (const auto& name : kNames)
            phase("dropouts", name,
                  [&](Figures& f) { dropouts(bench, name, options.dropoutSeconds, f); });
        for (const auto& name : kNames)
            phase("cpu", name, [&](Figures& f) { cpu(bench, name, options.cpuSeconds, f); });
        print(server == "pipewire" ? "PipeWire" : "PulseAudio", all, options.trials,
              options.dropoutSeconds, options.cpuSeconds);
    }
    return status;
}

} // namespace c3::bench
