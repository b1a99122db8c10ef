// A session played on a real sound server is what its session log plays again offline. The
// program runs as a user starts it (no audio driver forced, so through its own client of the
// server) on a PulseAudio daemon of the test's own (a null sink in float at 44100 Hz, recorded
// from its monitor with parecord), or on PipeWire (its graph at 44100 Hz), and a session bus of
// its own, and is driven by its own remote commands; then corvane3-render --replay renders
// its session log, and the recording must be that render, sample for sample within one 16-bit
// step, apart from the silence the server adds (before the music, and while the output is paused
// or waits). The demo data set's music, played so, has no dropout.

#include "app/Mpris.h"
#include "demodata/DemoDataSet.h"
#include "engine/audio/DeviceOutput.h"
#include "engine/audio/OutputCore.h"
#include "engine/audio/Pcm16.h"
#include "gamedata/DataFolder.h"
#include "scripts/Ma.h"
#include "scripts/SharedProcedures.h"
#include "tests/support/Child.h"
#include "tests/support/Eventually.h"
#include "tests/support/SessionBus.h"
#include "tests/support/SoundServer.h"
#include "tests/support/StemFiles.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace c3::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int kRate = audio::kOutputRate;

// The first frames of the music heard that the comparison leaves out: a device that starts may
// pass over up to a second of the music while its first two seconds play (when the server starts
// its sink late), and fades in over what follows a pass-over. The device opens at the selection
// and the music begins a second later (the selection's wait), so this covers its start.
constexpr std::int64_t kExcludedAtStart =
    audio::output::kStartupFrames + audio::DeviceOutput::kFadeInFrames;
// How far past that the recording's music may begin in the replay's: the pass-over, and what
// the silent sink played (heard nowhere) while a slow server opened the device.
constexpr std::int64_t kStartSlack = 3 * std::int64_t{kRate};
// The last frames of music heard before the close that the comparison leaves out (100 ms).
constexpr std::int64_t kClosingFrames = kRate / 10;
// Frames that must agree where the recording's music is placed against the replay's.
constexpr std::int64_t kAnchorFrames = 4410;
constexpr std::int64_t kAtLeastCompared = 60 * std::int64_t{kRate};

int countOf(const std::string& text, const std::string& what) {
    int n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// Noise of its own for each stem, so the music never repeats and a frame's place is unique.
SampleGenerator noise(std::uint64_t stem) {
    return [stem](std::int64_t frame, int channel) {
        std::uint64_t x =
            stem * 0x9E3779B97F4A7C15ull + std::uint64_t(frame) * 2 + unsigned(channel);
        x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
        x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
        x ^= x >> 31;
        return static_cast<float>(double(x >> 40) / double(1 << 24) - 0.5) * 0.5f;
    };
}

// What the MA suite's tracks play: its own stems and the holograms.
std::vector<std::string> maStems() {
    std::vector<std::string> stems = MaScript::StemNames();
    stems.insert(stems.end(), SharedProcedures::HologramStems.begin(),
                 SharedProcedures::HologramStems.end());
    return stems;
}

// Noise for the MA suite's stems: its loops 3.3 s (they restart several times in a play phase,
// and a melody waits for a restart), the rest 1.2 s.
void writeNoiseStems(const fs::path& folder) {
    const std::vector<std::string> stems = maStems();
    writeSilentWav(folder / ProbeFile, 0.1);
    std::uint64_t index = 0;
    for (const std::string& stem : stems) {
        const bool loop = stem.find("pad") != std::string::npos ||
                          stem.find("ostinato") != std::string::npos ||
                          stem.find("bass") != std::string::npos;
        const std::int64_t frames = loop ? kRate * 33 / 10 : kRate * 12 / 10;
        writeWav(folder / stem.substr(0, 4) / (stem + ".wav"), frames, kRate, 2, WavFormat::Pcm16,
                 noise(++index));
    }
}

// Interleaved stereo 16-bit frames.
struct Frames {
    std::vector<std::int16_t> samples;
    std::int64_t count() const { return std::int64_t(samples.size() / 2); }
    std::int16_t left(std::int64_t f) const { return samples[std::size_t(2 * f)]; }
    std::int16_t right(std::int64_t f) const { return samples[std::size_t(2 * f + 1)]; }
    bool silent(std::int64_t f) const { return left(f) == 0 && right(f) == 0; }
    bool nearSilent(std::int64_t f) const {
        return std::abs(left(f)) <= 1 && std::abs(right(f)) <= 1;
    }
    std::int64_t firstSounding() const {
        std::int64_t f = 0;
        while (f < count() && silent(f)) ++f;
        return f;
    }
};

// The raw float recording as the renderer stores samples.
Frames recordedFrames(const fs::path& raw) {
    const std::string bytes = readText(raw);
    std::vector<float> floats(bytes.size() / sizeof(float) / 2 * 2);
    std::memcpy(floats.data(), bytes.data(), floats.size() * sizeof(float));
    Frames frames;
    frames.samples.reserve(floats.size());
    for (float x : floats) frames.samples.push_back(toPcm16(x));
    return frames;
}

// A 16-bit stereo wav at the output rate; empty when it is anything else.
Frames wavFrames(const fs::path& wav) {
    SF_INFO info{};
    SNDFILE* file = sf_open(wav.c_str(), SFM_READ, &info);
    Frames frames;
    if (!file) return frames;
    if (info.channels == 2 && info.samplerate == kRate &&
        (info.format & SF_FORMAT_SUBMASK) == SF_FORMAT_PCM_16) {
        frames.samples.resize(std::size_t(info.frames) * 2);
        frames.samples.resize(
            std::size_t(sf_readf_short(file, frames.samples.data(), info.frames)) * 2);
    }
    sf_close(file);
    return frames;
}

bool agree(const Frames& a, std::int64_t fa, const Frames& b, std::int64_t fb) {
    return std::abs(a.left(fa) - b.left(fb)) <= 1 && std::abs(a.right(fa) - b.right(fb)) <= 1;
}

bool agreeOver(const Frames& a, std::int64_t fa, const Frames& b, std::int64_t fb,
               std::int64_t frames) {
    if (fa + frames > a.count() || fb + frames > b.count()) return false;
    for (std::int64_t i = 0; i < frames; ++i)
        if (!agree(a, fa + i, b, fb + i)) return false;
    return true;
}

std::string at(std::int64_t frame) {
    char text[64];
    std::snprintf(text, sizeof text, "frame %lld (%.3f s)", static_cast<long long>(frame),
                  double(frame) / kRate);
    return text;
}

// How the recording lines up with the replay: the replay's frames in order, with runs of digital
// silence put in (the server's before the music, a pause, a block the output had nothing for).
// A dropout on a loaded machine may also lose some music while the server plays silence: never
// heard, so not compared, but counted (the dropout test is the one that minds dropouts).
struct Comparison {
    std::int64_t replayFrom = 0; // the comparison began here
    std::int64_t replayTo = 0;   // and agreed up to here
    struct Gap {
        std::int64_t replayFrame; // before this frame of the replay
        std::int64_t frames;
    };
    std::vector<Gap> silencePutIn;
    std::vector<Gap> musicLost;
    std::string mismatch; // empty: none

    std::int64_t compared() const {
        std::int64_t lost = 0;
        for (const Gap& gap : musicLost) lost += gap.frames;
        return replayTo - replayFrom - lost;
    }
};

Comparison compare(const Frames& rec, const Frames& rep) {
    Comparison c;
    const std::int64_t recMusic = rec.firstSounding();
    const std::int64_t repMusic = rep.firstSounding();
    if (recMusic == rec.count() || repMusic == rep.count()) {
        c.mismatch = "no music in the recording or in the replay";
        return c;
    }
    // The close: the player's stream leaves the server mid-block, and the server, taking back
    // what it had mixed ahead, may leave a few frames of silence and music in what the monitor
    // heard last. The last frames of music before the recording's final silence are not compared.
    std::int64_t recEnd = rec.count();
    while (recEnd > recMusic && rec.silent(recEnd - 1)) --recEnd;
    recEnd = std::max(recMusic, recEnd - kClosingFrames);
    // Past the device's start, the recording is the replay moved on by whatever it passed over.
    std::int64_t r = recMusic + kExcludedAtStart;
    std::int64_t p = repMusic + kExcludedAtStart;
    const std::int64_t p0 = p;
    while (p <= p0 + kStartSlack && !agreeOver(rec, r, rep, p, kAnchorFrames)) ++p;
    if (p > p0 + kStartSlack) {
        c.mismatch = "the recording's music at " + at(r) + " is nowhere in the replay's from " +
                     at(p0) + " on";
        return c;
    }
    c.replayFrom = p;
    const auto resumesAt = [&](std::int64_t q) {
        return agreeOver(rec, r, rep, q, std::min<std::int64_t>(441, recEnd - r));
    };
    while (r < recEnd && p < rep.count()) {
        if (!rec.silent(r)) {
            if (!agree(rec, r, rep, p)) break;
            ++r;
            ++p;
            continue;
        }
        // A run of silence in the recording stands for at most as many frames of the replay:
        // the replay's own (near-)silence first, then music a dropout lost.
        const std::int64_t runFrom = r;
        while (r < recEnd && rec.silent(r)) ++r;
        if (r == recEnd) break; // the recording ends in silence: the player closed
        const std::int64_t last = std::min(rep.count() - 1, p + (r - runFrom));
        std::int64_t quiet = p; // the replay's frames [p, quiet) are near-silent
        while (quiet < last && rep.nearSilent(quiet)) ++quiet;
        std::int64_t q = quiet;
        while (q >= p && !resumesAt(q)) --q;
        if (q < p) {
            q = quiet + 1;
            while (q <= last && !resumesAt(q)) ++q;
            if (q > last) {
                p = quiet;
                break;
            }
            c.musicLost.push_back({q, q - quiet});
        }
        if (r - runFrom > q - p) c.silencePutIn.push_back({q, r - runFrom - (q - p)});
        p = q;
    }
    c.replayTo = p;
    if (r < recEnd && p < rep.count() && !rec.silent(r))
        c.mismatch = "the recording's " + at(r) + " is " + std::to_string(rec.left(r)) + " " +
                     std::to_string(rec.right(r)) + ", the replay's " + at(p) + " is " +
                     std::to_string(rep.left(p)) + " " + std::to_string(rep.right(p));
    return c;
}

// What the comparison found, for the test's output.
void report(const Comparison& c, const Frames& rec, const Frames& rep) {
    std::printf("recorded %.2f s, replayed %.2f s; compared %.2f s, the replay's %.2f s to "
                "%.2f s (the first %.2f s of music heard left out for the device's start), %.2f "
                "s of it not in the recording at the end\n",
                double(rec.count()) / kRate, double(rep.count()) / kRate,
                double(c.compared()) / kRate, double(c.replayFrom) / kRate,
                double(c.replayTo) / kRate, double(kExcludedAtStart) / kRate,
                double(rep.count() - c.replayTo) / kRate);
    for (const auto& gap : c.silencePutIn)
        std::printf("silence put in before the replay's %s: %.3f s\n", at(gap.replayFrame).c_str(),
                    double(gap.frames) / kRate);
    for (const auto& gap : c.musicLost)
        std::printf("a dropout lost the %.3f s of music before the replay's %s\n",
                    double(gap.frames) / kRate, at(gap.replayFrame).c_str());
}

// The music heard at the end of a raw float recording: the last frames (up to frames of them),
// read without the rest of the file.
Frames recordedTail(const fs::path& raw, std::int64_t frames) {
    std::ifstream in(raw, std::ios::binary | std::ios::ate);
    const std::int64_t bytes = in ? std::int64_t(in.tellg()) / 8 * 8 : 0;
    const std::int64_t take = std::min(bytes, frames * 8);
    std::vector<float> floats(std::size_t(take / 4));
    in.seekg(bytes - take);
    in.read(reinterpret_cast<char*>(floats.data()), take);
    Frames tail;
    for (float x : floats) tail.samples.push_back(toPcm16(x));
    return tail;
}

class SoundServerSession : public ::testing::Test {
  protected:
    explicit SoundServerSession(ServerKind kind = ServerKind::PulseAudio)
        : server_(dir_.path(), {.kind = kind, .sinkFormat = "float32le", .extraArgs = {}}) {
        // Each test writes its stems into C3Data/.
        dir_.writeFile("config.ini", "[Config]\nSource=" + dir_.prefix() + "C3Data/\n");
        // Nothing of the user's session: the server, the bus and every folder are the test's.
        env_ = server_.env();
        env_.insert({{"XDG_DATA_HOME", (dir_.path() / "data").string()},
                     {"XDG_CACHE_HOME", (dir_.path() / "cache").string()},
                     {"QT_QPA_PLATFORM", "offscreen"},
                     {"SDL_AUDIODRIVER", ""}});
        env_["DBUS_SESSION_BUS_ADDRESS"] = bus_.address();
    }
    ~SoundServerSession() override {
        if (HasFailure()) keepFiles();
    }

    fs::path file(const std::string& name) const { return dir_.path() / name; }

    // The server, once it answers, and its monitor recorded from before the player starts: the
    // server's silence, then the music. The recorder asks for 100 ms: a monitor read every 20 ms
    // pulls the null sink down to that latency, which on two loaded cores gave more gaps (6 runs
    // in 16, against none in 12).
    void startServerAndRecording() {
        server_.start();
        ASSERT_TRUE(server_.ready());
        server_.startRecording(file("monitor.raw"), "float32le", 100);
    }

    // The program as a user runs it: on the test's config file, with the session log.
    void startPlayer(const std::vector<std::string>& args = {}) {
        std::vector<std::string> argv{C3_PLAYER_EXE, "--config", file("config.ini").string(),
                                      "--session-log", file("session.jsonl").string()};
        argv.insert(argv.end(), args.begin(), args.end());
        player_ = std::make_unique<Child>(argv, env_, file("player.log"));
    }
    // Whether the last 100 ms recorded hold music, or are all silence.
    bool musicHeard() const {
        const Frames tail = recordedTail(file("monitor.raw"), kRate / 10);
        return tail.firstSounding() < tail.count();
    }
    bool silenceHeard() const {
        const Frames tail = recordedTail(file("monitor.raw"), kRate / 10);
        return tail.count() == kRate / 10 && tail.firstSounding() == tail.count();
    }
    ::testing::AssertionResult awaitMusic() {
        return eventually(
            "music in the recording", [&] { return musicHeard(); }, 30s, {}, 20ms);
    }
    // The player closed as a session ends it (the log gets its end line), and the server has
    // played out what it held.
    void closePlayer() {
        EXPECT_EQ(player_->stop(), 0) << logs();
        EXPECT_TRUE(eventually(
            "silence after the close", [&] { return silenceHeard(); }, 10s));
        server_.stopRecording();
    }
    // The session log played again offline, into replay.wav (and its events into events.jsonl),
    // and the recording lined up with it: into replay_ and heard_.
    void compareWithReplay() {
        Child render({C3_RENDER_EXE, "--replay", file("session.jsonl").string(), "--out",
                      file("replay.wav").string(), "--events", file("events.jsonl").string(),
                      "--quiet"},
                     {}, file("render.log"));
        ASSERT_EQ(render.waitFor(300s), 0) << readText(file("render.log"));
        const Frames rec = recordedFrames(file("monitor.raw"));
        replay_ = wavFrames(file("replay.wav"));
        ASSERT_GT(replay_.count(), 0) << "the replay is no 16-bit stereo wav at the output rate";
        heard_ = compare(rec, replay_);
        report(heard_, rec, replay_);
    }
    // A command from the command line to the running player; its exit status.
    int command(const std::vector<std::string>& args) {
        std::vector<std::string> argv{C3_PLAYER_EXE, "--config", file("config.ini").string()};
        argv.insert(argv.end(), args.begin(), args.end());
        Child sender(argv, env_, file("commands.log"));
        return sender.waitFor(30s).value_or(-1);
    }
    // Waits until the player has its window and is on the bus (a command sent before would
    // start a player of its own).
    ::testing::AssertionResult playerOnTheBus() {
        return eventually(
            "the player on the bus",
            [&] { return player_->finished() || onBus(bus_.address(), MprisBusName); }, 60s, {},
            100ms);
    }
    // Waits until the session log holds n lines of the user's action.
    ::testing::AssertionResult logged(const std::string& action, int n) {
        return eventually(
            std::to_string(n) + " " + action + " in the session log",
            [&] { return countOf(readText(file("session.jsonl")), action) >= n; }, 30s, {}, 50ms);
    }

    // What the server lists of its clients' streams (pactl list sink-inputs).
    std::string sinkInputs() const {
        Child list({"pactl", "list", "sink-inputs"}, env_, file("sink-inputs.txt"));
        (void)list.waitFor(30s);
        return readText(file("sink-inputs.txt"));
    }
    // The server shows our stream as the player's, as music, named after the track heard.
    ::testing::AssertionResult shownAs(const std::string& track) const {
        return eventually(
            "the stream shown as " + track,
            [&] {
                const std::string listed = sinkInputs();
                for (const std::string& property : std::vector<std::string>{
                         "application.name = \"Corvane III music player\"",
                         "application.id = \"corvane3-player\"",
                         "application.icon_name = \"corvane3-player\"", "media.role = \"music\"",
                         "media.name = \"" + track + "\""})
                    if (listed.find(property) == std::string::npos) return false;
                return true;
            },
            10s, {}, 200ms);
    }

    std::string logs() const {
        return "player:\n" + readText(file("player.log")) + "commands:\n" +
               readText(file("commands.log")) + "session log:\n" + readText(file("session.jsonl")) +
               server_.logs().substr(0, 6000);
    }

    // What a failure leaves for a look: the whole folder (stems, config, session log,
    // recording, replay and the logs), moved out of the way of its removal.
    void keepFiles() const {
        const fs::path kept =
            fs::temp_directory_path() / ("corvane3-replay-" + std::to_string(::getpid()));
        std::error_code ec;
        fs::rename(dir_.path(), kept, ec);
        if (ec) return;
        std::printf("kept in %s: monitor.raw (the recording: float32le, 44100 Hz, stereo), "
                    "replay.wav, session.jsonl and the logs; again with\n  %s --replay "
                    "%s/session.jsonl --data %s/C3Data/ --out x.wav\n",
                    kept.c_str(), C3_RENDER_EXE, kept.c_str(), kept.c_str());
    }

    TempDir dir_;
    SessionBus bus_;
    SoundServer server_;
    std::map<std::string, std::string> env_;
    std::unique_ptr<Child> player_;
    Frames replay_;
    Comparison heard_;
};

// A session on a private server of either kind: PulseAudio, or PipeWire through its PulseAudio
// service.
class PrivateServer : public SoundServerSession, public ::testing::WithParamInterface<ServerKind> {
  protected:
    PrivateServer() : SoundServerSession(GetParam()) {}
};

TEST_P(PrivateServer, TheReplayOfItsLogIsWhatTheServerPlayed) {
    if (!installed(GetParam())) GTEST_SKIP() << "the server's programs (dev/install-deps.sh)";
    writeNoiseStems(dir_.path() / "C3Data");
    ASSERT_NO_FATAL_FAILURE(startServerAndRecording());
    startPlayer();

    ASSERT_TRUE(playerOnTheBus()) << logs();
    // MA_THEME, the first section of its table, whose stems are decoded first during the
    // selection's wait; its pads loop every 3.3 s. Between the commands, the music the session
    // needs: its loops restart, a pause is heard as such.
    ASSERT_EQ(command({"--play", "9"}), 0) << logs();
    ASSERT_TRUE(awaitMusic()) << logs();
    EXPECT_TRUE(shownAs("MA_THEME")) << sinkInputs();
    std::this_thread::sleep_for(10s);
    EXPECT_EQ(command({"--pause"}), 0);
    EXPECT_TRUE(eventually(
        "the pause heard", [&] { return silenceHeard(); }, 10s, {}, 20ms));
    std::this_thread::sleep_for(1500ms); // paused: the output rests, the device stays open
    EXPECT_EQ(command({"--play-pause"}), 0);
    ASSERT_TRUE(awaitMusic()) << logs();
    std::this_thread::sleep_for(8s);
    EXPECT_EQ(command({"--volume", "60"}), 0);
    std::this_thread::sleep_for(10s);
    // MA_M1, whose melodies wait for its pad's loop to restart.
    EXPECT_EQ(command({"--next"}), 0);
    ASSERT_TRUE(logged("\"action\":\"select\"", 2)) << logs();
    EXPECT_TRUE(shownAs("MA_M1")) << sinkInputs();
    std::this_thread::sleep_for(38s);
    closePlayer();

    const std::string log = readText(file("session.jsonl"));
    EXPECT_EQ(countOf(log, "\"action\":\"select\""), 2) << log;
    EXPECT_EQ(countOf(log, "\"action\":\"end\""), 1) << log;
    ASSERT_NO_FATAL_FAILURE(compareWithReplay());
    const Comparison& c = heard_;
    EXPECT_EQ(c.mismatch, "");
    EXPECT_GE(c.compared(), kAtLeastCompared);
    // What the recording lacks at the end: the ring and the server's buffer when the player
    // closed (about 160 and 300 ms, taken back at once), and the 100 ms before the close left
    // out.
    EXPECT_LT(replay_.count() - c.replayTo, kRate * 3 / 4);
    // The pause: two seconds of silence in the recording that the replay does not have.
    EXPECT_TRUE(std::any_of(c.silencePutIn.begin(), c.silencePutIn.end(), [](const auto& gap) {
        return gap.frames >= kRate;
    })) << "no pause in the recording";
    // The pads' loops restarted: the output's notice of a restart reaches the scripts at the
    // next pass, live as offline.
    EXPECT_GE(countOf(readText(file("events.jsonl")), "\"ev\":\"wrap\""), 5);
}

// The demo data set as a user first hears it: MA_THEME asked for on the command line, its long
// pieces mp3 decoded while the music plays. A minute without a dropout (a run of 2 ms or more of
// digital silence the music does not have), and what was heard is still the replay of its log.
// Without busy processes: with three on this machine's two cores, the server played a gap of its
// own now and then (12.5 ms in 1 run of 10, the player's ring full throughout; its 50 ms ride
// out hold-ups of 30 ms). The dropout test on a loaded machine is the in-process one.
TEST_F(SoundServerSession, TheDemoSetPlaysAMinuteWithoutADropout) {
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "a sanitizer's slowness says nothing about the program's timing";
#endif
    const demo::DemoDataResult made = demo::makeDemoData(dir_.path(), maStems());
    ASSERT_TRUE(made.ok) << made.error;
    ASSERT_NO_FATAL_FAILURE(startServerAndRecording());
    startPlayer({"--play", "MA_THEME"});
    ASSERT_TRUE(awaitMusic()) << logs();
    // A minute of music compared, and what the comparison leaves out at the start (2 s) and
    // at the close.
    std::this_thread::sleep_for(65s);
    closePlayer();

    ASSERT_NO_FATAL_FAILURE(compareWithReplay());
    const Comparison& c = heard_;
    EXPECT_EQ(c.mismatch, "");
    EXPECT_GE(c.compared(), kAtLeastCompared);
    // The player's own words say whether its ring ran dry; without them, the gap was the server's.
    EXPECT_TRUE(c.musicLost.empty()) << "music lost in a dropout\n" << readText(file("player.log"));
    const auto dropout = [](const Comparison::Gap& gap) { return gap.frames >= kRate / 500; };
    EXPECT_FALSE(std::any_of(c.silencePutIn.begin(), c.silencePutIn.end(), dropout))
        << "silence put into the music\n"
        << readText(file("player.log"));
}

// The private server of either kind records what a client plays: a second of a tone through
// paplay is in the recording of the sink's monitor.

TEST_P(PrivateServer, RecordsWhatAClientPlays) {
    if (!installed(GetParam())) GTEST_SKIP() << "the server's programs (dev/install-deps.sh)";
    writeToneWav(file("tone.wav"), 1.0);
    ASSERT_NO_FATAL_FAILURE(startServerAndRecording());
    // The tone's peak is a quarter of full scale (8192); the server's silence is 0.
    const auto loudest = [&] {
        const Frames heard = recordedFrames(file("monitor.raw"));
        int peak = 0;
        for (const std::int16_t v : heard.samples) peak = std::max(peak, std::abs(int(v)));
        return peak;
    };
    // PipeWire's session manager may still be linking the sink when its monitor is listed (a
    // client is then refused with an I/O error), and a slow recorder may connect after a short
    // tone has ended: as a user would, the tone is played again until it is heard.
    EXPECT_TRUE(eventually(
        "paplay's tone in the recording",
        [&] {
            Child paplay({"paplay", file("tone.wav").string()}, env_, file("paplay.log"));
            return paplay.waitFor(30s) == 0 &&
                   static_cast<bool>(eventually(
                       "the tone", [&] { return loudest() > 6000; }, 3s));
        },
        90s, {}, 500ms))
        << "loudest sample " << loudest() << "\n"
        << readText(file("paplay.log")) << server_.logs();
}

// A player held up for a moment (the process stopped, as a busy or virtual machine may stop it)
// for up to 200 ms: the server plays on from the 300 ms it holds of ours, and the player then
// tops it up from the music already mixed. No gap in what was heard, which is still the replay
// of its log, and the output never found the ring empty.
TEST_P(PrivateServer, APlayerHeldUpLeavesNoGap) {
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "a sanitizer's slowness says nothing about the program's timing";
#endif
    if (!installed(GetParam())) GTEST_SKIP() << "the server's programs (dev/install-deps.sh)";
    writeNoiseStems(dir_.path() / "C3Data");
    ASSERT_NO_FATAL_FAILURE(startServerAndRecording());
    startPlayer({"--play", "MA_THEME"});
    // The output has taken over from the silent sink once its music reaches the server.
    ASSERT_TRUE(awaitMusic()) << logs();
    std::this_thread::sleep_for(3s); // past what the comparison leaves out at the start
    for (const auto holdUp : {50ms, 100ms, 200ms, 200ms}) {
        player_->signal(SIGSTOP);
        std::this_thread::sleep_for(holdUp);
        player_->signal(SIGCONT);
        std::this_thread::sleep_for(1s);
    }
    closePlayer();

    const std::string said = readText(file("player.log"));
    EXPECT_EQ(said.find("No sound output"), std::string::npos) << said;
    EXPECT_EQ(said.find("not ready in time"), std::string::npos) << said;
    ASSERT_NO_FATAL_FAILURE(compareWithReplay());
    const Comparison& c = heard_;
    EXPECT_EQ(c.mismatch, "");
    EXPECT_TRUE(c.musicLost.empty()) << "music lost in a dropout";
    const auto dropout = [](const Comparison::Gap& gap) { return gap.frames >= kRate / 500; };
    EXPECT_FALSE(std::any_of(c.silencePutIn.begin(), c.silencePutIn.end(), dropout))
        << "silence put into the music";
}

INSTANTIATE_TEST_SUITE_P(Kind, PrivateServer,
                         ::testing::Values(ServerKind::PulseAudio, ServerKind::PipeWire),
                         [](const auto& kind) {
                             return kind.param == ServerKind::PulseAudio ? "PulseAudio"
                                                                         : "PipeWire";
                         });

} // namespace
} // namespace c3::test
