#pragma once
// A sound server of the test's own, never the user's: PulseAudio with a null sink, or PipeWire as
// a desktop runs it (the daemon, its session manager wireplumber and its PulseAudio server
// pipewire-pulse, on a session bus of its own; with no sound card the session manager offers a
// sink of its own, auto_null; its graph runs at 44100 Hz). Both are reached through the PulseAudio
// protocol, at one socket in the server's folder. Also the recorder of the sink's monitor
// (parecord).

#include "tests/support/Child.h"
#include "tests/support/SessionBus.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace c3::test {

enum class ServerKind { PulseAudio, PipeWire };

// Whether the server's programs are on PATH (dev/install-deps.sh installs both).
bool installed(ServerKind kind);

class SoundServer {
  public:
    struct Options {
        ServerKind kind = ServerKind::PulseAudio;
        // PulseAudio: the null sink's sample format, such as float32le (its default when empty).
        std::string sinkFormat;
        // PulseAudio: the null sink's rate (a desktop's card often runs at 48000).
        int sinkRate = 44100;
        // PulseAudio: what its command line adds (more sinks, a log level).
        std::vector<std::string> extraArgs;
    };

    // The server's runtime folder, config and logs are in folder (which must exist). Nothing
    // runs until start().
    SoundServer(std::filesystem::path folder, Options options);
    ~SoundServer();
    SoundServer(const SoundServer&) = delete;
    SoundServer& operator=(const SoundServer&) = delete;

    // What a client needs to reach this server and nothing of the user's session: for the
    // children a test starts, with entries of its own added.
    const std::map<std::string, std::string>& env() const { return env_; }
    // env() and more (an empty value unsets) in this process's environment, for the audio layer
    // the test runs in itself. Call it before any thread starts, and only once: the environment
    // stays so, since SDL's threads (its hot-plug watch, a call left waiting on a hung server) may
    // read it until the process ends, and no write may meet those reads.
    void useInThisProcess(const std::map<std::string, std::string>& more = {});

    void start();
    // Ends the recorder and the server (the last started first).
    void stop();
    // Kills the server's processes at once (SIGKILL), as a crash would, mid-write; then stop().
    void kill();
    // Waits until the server answers and offers its sink's monitor (a player that starts before
    // PipeWire's session manager made the sink finds no sink and settles on another output).
    // meanwhile runs between the tries, as with eventually().
    ::testing::AssertionResult ready(const std::function<void()>& meanwhile = {});

    // The daemon itself, for a test that stops it (SIGSTOP) to play a server that hangs.
    Child& daemon() { return *processes_.front(); }
    ServerKind kind() const { return options_.kind; }
    // What the next start() uses.
    Options& options() { return options_; }
    // The source that records what the sink plays.
    std::string monitor() const;
    // What the server's processes said.
    std::string logs() const;
    // What the daemon itself said (with a PulseAudio log level, its client log lines).
    std::string daemonLog() const;

    // Records the monitor into file, raw, stereo at 44100 Hz in format (s16le, float32le). The
    // recorder asks for latencyMs: a monitor read every 20 ms pulls the null sink down to that
    // latency, and on a loaded machine the server itself then plays gaps into what it mixes.
    void startRecording(const std::filesystem::path& file, const std::string& format = "s16le",
                        int latencyMs = 100);
    // Ends the recorder, which closes its file cleanly.
    void stopRecording();

  private:
    std::filesystem::path folder_;
    Options options_;
    std::unique_ptr<SessionBus> bus_;
    std::map<std::string, std::string> env_;
    std::vector<std::unique_ptr<Child>> processes_;
    std::unique_ptr<Child> recorder_;
};

} // namespace c3::test
