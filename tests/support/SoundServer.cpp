/*
 * Runs a PulseAudio or PipeWire server in a folder of its own and records what it plays. The
 * constructor prepares the folder and env_, the one environment that every process here receives,
 * so servers and clients meet at the same socket. start() only launches the processes; ready() is
 * what waits until clients are answered. The servers sit in processes_ and the recorder in
 * recorder_, and dropping a Child ends it.
 */
#include "tests/support/SoundServer.h"

#include "tests/support/Eventually.h"
#include "tests/support/TempDir.h"

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace c3::test {

// Looks for the server's programs and for parecord, which does the recording with either kind.
bool installed(ServerKind kind) {
    const char* path = std::getenv("PATH");
    std::stringstream folders(path ? path : "");
    const auto onPath = [&](const char* program) {
        // The stream is read once per program: the previous search may have left it at its end, so
        // its state is cleared and it is rewound.
        folders.clear();
        folders.seekg(0);
        for (std::string folder; std::getline(folders, folder, ':');)
            if (::access((std::filesystem::path(folder) / program).c_str(), X_OK) == 0) return true;
        return false;
    };
    if (kind == ServerKind::PulseAudio) return onPath("pulseaudio") && onPath("parecord");
    return onPath("pipewire") && onPath("wireplumber") && onPath("pipewire-pulse") &&
           onPath("parecord");
}

SoundServer::SoundServer(std::filesystem::path folder, Options options)
    : folder_(std::move(folder)), options_(std::move(options)) {
    std::filesystem::create_directories(folder_ / "pulse");
    std::filesystem::permissions(folder_, std::filesystem::perms::owner_all); // a runtime folder
    // Keeps client libraries from launching a server of their own when none answers, for instance
    // between stop() and start().
    std::ofstream(folder_ / "client.conf") << "autospawn = no\n";
    env_ = {{"XDG_RUNTIME_DIR", folder_.string()},
            {"HOME", folder_.string()},
            {"XDG_CONFIG_HOME", (folder_ / "config").string()},
            {"XDG_STATE_HOME", (folder_ / "state").string()},
            {"PULSE_SERVER", "unix:" + (folder_ / "pulse" / "native").string()},
            {"PULSE_CLIENTCONFIG", (folder_ / "client.conf").string()}};
    if (options_.kind == ServerKind::PipeWire) {
        // The bus is up before env_ is complete, so each process started later gets its address.
        // stop() leaves it running for the next start().
        bus_ = std::make_unique<SessionBus>();
        env_["DBUS_SESSION_BUS_ADDRESS"] = bus_->address();
    }
}

SoundServer::~SoundServer() {
    stop();
}

void SoundServer::useInThisProcess(const std::map<std::string, std::string>& more) {
    std::map<std::string, std::string> all = more;
    // insert() keeps entries that are already there, so `more` wins over env_: HOME with an empty
    // value in `more` unsets HOME. Changing the environment is not thread-safe, so call this
    // before other threads read it.
    all.insert(env_.begin(), env_.end());
    for (const auto& [key, value] : all) {
        if (value.empty())
            ::unsetenv(key.c_str());
        else
            ::setenv(key.c_str(), value.c_str(), 1);
    }
}

void SoundServer::start() {
    if (options_.kind == ServerKind::PulseAudio) {
        std::string sink =
            "module-null-sink sink_name=c3null rate=" + std::to_string(options_.sinkRate);
        // With rate 48000 and format s16le the argument ends in "rate=48000 format=s16le
        // channels=2"; without a format the server's default applies.
        if (!options_.sinkFormat.empty()) sink += " format=" + options_.sinkFormat + " channels=2";
        std::vector<std::string> argv{"pulseaudio",
                                      "-n",
                                      "--daemonize=no",
                                      "--exit-idle-time=-1",
                                      "--use-pid-file=no",
                                      "--log-target=stderr",
                                      "-L",
                                      sink,
                                      "-L",
                                      "module-native-protocol-unix auth-anonymous=1 socket=" +
                                          (folder_ / "pulse" / "native").string()};
        // Loaded with the rest before the server takes its first client.
        argv.insert(argv.end(), options_.extraArgs.begin(), options_.extraArgs.end());
        processes_.push_back(std::make_unique<Child>(argv, env_, folder_ / "server.log"));
        return;
    }
    // The graph runs at the player's rate, as a desktop whose last stream asked for it does: so
    // what is recorded is what a client played, sample for sample, not a resampled copy.
    const auto conf = folder_ / "config" / "pipewire" / "pipewire.conf.d";
    // This lies under the XDG_CONFIG_HOME that env_ sets, which is where PipeWire looks. The
    // temporary stream below closes at the end of its statement, so the file is complete before
    // the daemon starts.
    std::filesystem::create_directories(conf);
    std::ofstream(conf / "c3-rate.conf") << "context.properties = {\n"
                                            "    default.clock.rate = 44100\n"
                                            "    default.clock.allowed-rates = [ 44100 ]\n"
                                            "}\n";
    // The session manager and the PulseAudio server give up at once when the daemon is not
    // there yet, so each waits for the daemon's socket.
    processes_.push_back(std::make_unique<Child>(std::vector<std::string>{"pipewire"}, env_,
                                                 folder_ / "server.log"));
    (void)eventually(
        "PipeWire's socket", [&] { return std::filesystem::exists(folder_ / "pipewire-0"); }, 10s);
    for (const char* program : {"wireplumber", "pipewire-pulse"})
        processes_.push_back(std::make_unique<Child>(std::vector<std::string>{program}, env_,
                                                     folder_ / (std::string(program) + ".log")));
}

void SoundServer::stop() {
    // The recorder goes first, as it is a client of the servers. They then end one by one in
    // reverse order of starting, the daemon last.
    recorder_.reset();
    while (!processes_.empty()) processes_.pop_back();
    // A daemon that had to be killed leaves its socket behind; the next start waits for its own.
    std::filesystem::remove(folder_ / "pipewire-0");
}

void SoundServer::kill() {
    // Signals every server before reaping the first, so none gets to react to another's end.
    // stop() then only collects them.
    for (const auto& process : processes_) process->signal(SIGKILL);
    stop();
}

::testing::AssertionResult SoundServer::ready(const std::function<void()>& meanwhile) {
    const auto listed = folder_ / "sources.txt";
    auto result = eventually(
        "the sound server to answer and list " + monitor(),
        [&] {
            // Child appends to its log, so without this a list from an earlier try could satisfy
            // the search.
            std::filesystem::remove(listed);
            Child list({"pactl", "list", "short", "sources"}, env_, listed);
            // A pactl that hangs is given up after five seconds and ended with `list`, and the
            // outer loop tries again. `meanwhile` is passed to both loops, so the caller's own
            // work goes on during either wait.
            const bool ended = eventually(
                "pactl", [&] { return list.finished().has_value(); }, 5s, meanwhile);
            return ended && readText(listed).find(monitor()) != std::string::npos;
        },
        20s, meanwhile, 200ms);
    if (!result)
        result << " (pulseaudio, pipewire and their tools: dev/install-deps.sh)\n" << logs();
    return result;
}

// The first name follows from sink_name in start(), so the two must change together.
std::string SoundServer::monitor() const {
    return options_.kind == ServerKind::PulseAudio ? "c3null.monitor" : "auto_null.monitor";
}

// Restarts in the same folder append to this log, so it covers each run of the server so far.
std::string SoundServer::daemonLog() const {
    return readText(folder_ / "server.log");
}

std::string SoundServer::logs() const {
    std::string text = "server:\n" + daemonLog();
    if (options_.kind == ServerKind::PipeWire)
        text += "wireplumber:\n" + readText(folder_ / "wireplumber.log") + "pipewire-pulse:\n" +
                readText(folder_ / "pipewire-pulse.log");
    return text + "parecord:\n" + readText(folder_ / "parecord.log");
}

void SoundServer::startRecording(const std::filesystem::path& file, const std::string& format,
                                 int latencyMs) {
    // The new recorder starts before the assignment ends a previous one. With --raw the file has
    // no header: at s16le a second takes 44100 * 2 * 2 = 176400 bytes.
    recorder_ = std::make_unique<Child>(
        std::vector<std::string>{"parecord", "--device=" + monitor(), "--raw", "--format=" + format,
                                 "--rate=44100", "--channels=2",
                                 "--latency-msec=" + std::to_string(latencyMs), file.string()},
        env_, folder_ / "parecord.log");
}

void SoundServer::stopRecording() {
    // Returns only once parecord has ended, so the file no longer grows and can be read.
    recorder_.reset();
}

} // namespace c3::test
