// Damaged and strange stem files, each in place of one stem of a playing track, run through the
// engine on simulated time while a good pad plays beside it. Each case is decided at once, the
// file is read once however often the stem is asked for, memory stays bounded, the mix stays a
// valid signal and the pad goes on.

#include "engine/Clock.h"
#include "engine/Engine.h"
#include "engine/SoundManager.h"
#include "engine/Trace.h"
#include "engine/audio/AudioLayer.h"
#include "tests/engine/EngineFixture.h"
#include "tests/support/StemFiles.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace c3::test {
namespace {

namespace fs = std::filesystem;
using audio::kOutputRate;

constexpr int kPasses = 150;                   // 1.5 s of simulated time
// Passed to the audio layer as maxStemFrames. Two seconds keep the file of the over-long case
// small.
constexpr std::int64_t kCap = 2 * kOutputRate; // a shorter cap than the program's, same rule
// In kB, like VmRSS, so 200 MiB. Reserving the 2^29 frames that one header claims, at 4 bytes a
// frame, would take 2 GiB and break this bound.
constexpr long kMemoryBoundKb = 200 * 1024;

// Resident memory from Linux's /proc. The label "VmRSS:" is 6 characters long; stol skips the
// blanks after it and stops at the unit. Gives 0 if the line is not found.
long residentKb() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return 0;
}

// Repeatable noise: the same seed gives the same bytes in each run. The state wraps modulo 2^32,
// and the top byte is used because the low bits of such a generator repeat after short periods.
std::vector<unsigned char> noise(std::size_t n, std::uint32_t seed) {
    std::vector<unsigned char> bytes(n);
    for (auto& b : bytes) {
        seed = seed * 1664525u + 1013904223u;
        b = static_cast<unsigned char>(seed >> 24);
    }
    return bytes;
}

// Little-endian, as wav headers need: 0x80000000 becomes 00 00 00 80. The caller makes sure that
// four bytes exist from the given offset.
void putU32(std::vector<unsigned char>& bytes, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<unsigned char>(v >> (8 * i));
}
void putU16(std::vector<unsigned char>& bytes, std::size_t at, std::uint16_t v) {
    bytes[at] = static_cast<unsigned char>(v);
    bytes[at + 1] = static_cast<unsigned char>(v >> 8);
}

// Plays means no Missing event and a busy slot at the end; Missing means one such event in each
// pass. Either leaves the choice open, and just the common checks apply.
enum class Outcome { Plays, Missing, Either };

struct Case {
    const char* name;
    Outcome outcome;
    // Makes the stem's file(s) below the folder BAD_; returns nothing.
    std::function<void(const fs::path& folder)> make;
    // A negative value skips the length check.
    std::int64_t expectedLength = -1; // frames, when the case pins it
};

// A plain 16-bit stereo wav of a quiet tone, as bytes: the base the damaged cases start from.
std::vector<unsigned char> goodWav(const fs::path& scratch, std::int64_t frames) {
    writeWav(scratch, frames, kOutputRate, 2, WavFormat::Pcm16, tone(330.0, kOutputRate, 0.2f));
    return readBytes(scratch);
}

std::vector<Case> cases() {
    const auto wav = [](const fs::path& f) { return f / "BAD_stem.wav"; };
    // Lies beside BAD_, not in it, so the helper file cannot be taken for the stem. The cases
    // capture both lambdas by copy because they run after cases() has returned.
    const auto scratch = [](const fs::path& f) { return f.parent_path() / "scratch.wav"; };
    // clang-format off
    return {
        {"header cut short", Outcome::Missing, [=](const fs::path& f) {
             // 30 bytes end inside the format chunk, before the data chunk begins.
             auto b = goodWav(scratch(f), 4410); b.resize(30); writeBytes(wav(f), b); }},
        {"data cut short", Outcome::Plays, [=](const fs::path& f) {
             // Keeps the 44-byte header and 1000 frames of 4 bytes, 4044 bytes in all, while the
             // header still announces 4410 frames. The length must follow the bytes that are
             // there.
             auto b = goodWav(scratch(f), 4410); b.resize(44 + 4 * 1000); writeBytes(wav(f), b); },
         1000},
        {"header claims 2^29 frames", Outcome::Plays, [=](const fs::path& f) {
             auto b = goodWav(scratch(f), 1000);
             // Offset 4 holds the RIFF size and offset 40 the data size. 0x80000000 bytes at 4 a
             // frame are 2^29 frames, but 1000 are present.
             putU32(b, 4, 0xFFFFFFF0u); putU32(b, 40, 0x80000000u); writeBytes(wav(f), b); },
         1000},
        {"zero channels", Outcome::Missing, [=](const fs::path& f) {
             // Offset 22 holds the channel count, a likely divisor when bytes are turned into
             // frames.
             auto b = goodWav(scratch(f), 4410); putU16(b, 22, 0); writeBytes(wav(f), b); }},
        {"zero rate", Outcome::Missing, [=](const fs::path& f) {
             // The sample rate at 24 and the byte rate at 28 are cleared together, so that the two
             // agree.
             auto b = goodWav(scratch(f), 4410); putU32(b, 24, 0); putU32(b, 28, 0);
             writeBytes(wav(f), b); }},
        {"garbage", Outcome::Missing, [=](const fs::path& f) {
             writeBytes(wav(f), noise(200000, 1)); }},
        {"random bytes behind a RIFF header", Outcome::Missing, [=](const fs::path& f) {
             // Bytes 4 to 7 and whatever follows "WAVE" stay noise, so the chunk names and sizes
             // are random.
             auto b = noise(200000, 2); std::memcpy(b.data(), "RIFF", 4);
             std::memcpy(b.data() + 8, "WAVE", 4); writeBytes(wav(f), b); }},
        {"random bytes behind an mp3 frame sync", Outcome::Either, [=](const fs::path& f) {
             // FF FB looks like the start of an MPEG-1 Layer III frame. Whether noise behind it
             // yields frames is up to the decoder, so the outcome is left open.
             auto b = noise(200000, 3); b[0] = 0xFF; b[1] = 0xFB;
             writeBytes(f / "BAD_stem.mp3", b); }},
        {"text named mp3", Outcome::Missing, [=](const fs::path& f) {
             const std::string t = "not audio at all, a note saved under the wrong name\n";
             writeBytes(f / "BAD_stem.mp3", {t.begin(), t.end()}); }},
        {"another format named wav", Outcome::Missing, [=](const fs::path& f) {
             auto b = noise(200000, 4); std::memcpy(b.data(), "fLaC", 4); writeBytes(wav(f), b); }},
        {"mp3 named wav", Outcome::Plays, [=](const fs::path& f) {
             // The content has to decide, not the extension. No length is pinned, as mp3 encoding
             // adds padding.
             writeMp3(wav(f), 22050, kOutputRate, 2, tone(440.0, kOutputRate)); }},
        {"wav named mp3", Outcome::Plays, [=](const fs::path& f) {
             writeBytes(f / "BAD_stem.mp3", goodWav(scratch(f), 4410)); }, 4410},
        {"NaN, infinities and 1e30 among the samples", Outcome::Plays, [=](const fs::path& f) {
             writeWav(wav(f), 44100, kOutputRate, 2, WavFormat::Float32,
                      [](std::int64_t i, int) {
                          // The order matters where the steps coincide: frame 5000 is a multiple
                          // of both 1000 and 2500 and becomes NaN, while 2500 becomes 1e30. That
                          // value is finite, so a test for NaN and infinity alone would let it
                          // through to the mix.
                          if (i % 1000 == 0) return std::numeric_limits<float>::quiet_NaN();
                          if (i % 1777 == 0) return std::numeric_limits<float>::infinity();
                          if (i % 2500 == 0) return 1e30f;
                          return 0.1f; }); }},
        {"FIFO", Outcome::Missing, [=](const fs::path& f) {
             // Opening a FIFO for reading normally blocks until a writer comes, and none does
             // here. ASSERT_EQ leaves just this lambda, not the test.
             ASSERT_EQ(::mkfifo(wav(f).c_str(), 0600), 0); }},
        {"folder named like the stem beside the good file", Outcome::Plays, [=](const fs::path& f) {
             // Folders take the stem's name with and without an extension; the search must pass
             // over them and find the wav.
             fs::create_directories(f / "BAD_stem.mp3");
             fs::create_directories(f / "BAD_stem");
             writeBytes(wav(f), goodWav(scratch(f), 4410)); }, 4410},
        {"link to /dev/zero", Outcome::Missing, [=](const fs::path& f) {
             // The device has no end, so reading until end of file would not finish.
             fs::create_symlink("/dev/zero", wav(f)); }},
        {"link to /dev/urandom named mp3", Outcome::Missing, [=](const fs::path& f) {
             fs::create_symlink("/dev/urandom", f / "BAD_stem.mp3"); }},
        {"link to a good file", Outcome::Plays, [=](const fs::path& f) {
             writeBytes(scratch(f), goodWav(f / "other.wav", 4410));
             fs::create_symlink(scratch(f), wav(f)); }, 4410},
        {"one-frame loop", Outcome::Plays, [=](const fs::path& f) {
             // One block of 441 frames runs through this loop 441 times, the hardest case for the
             // limit on Wrap events.
             writeBytes(wav(f), goodWav(scratch(f), 1)); }, 1},
        {"ten-frame loop", Outcome::Plays, [=](const fs::path& f) {
             writeBytes(wav(f), goodWav(scratch(f), 10)); }, 10},
        {"longer than the longest stem", Outcome::Missing, [=](const fs::path& f) {
             // Above the cap by 4410 frames even before conversion from 22050 Hz.
             writeWav(wav(f), kCap + 4410, 22050, 1, WavFormat::Pcm16, tone(200.0, 22050)); }},
    };
    // clang-format on
}

// A held pad and a stem asked for every pass while its slot is empty, as the scripts do.
class Track : private TraceObserver {
  public:
    Track() {
        clock.set(1000.0);
        audio.init();
        engine.setDataFolder(dir.prefix());
        engine.setMainWindow(&window);
        engine.setTraceObserver(this);
        writeWav(dir.path() / "GOOD" / "GOOD_pad.wav", kOutputRate / 2, kOutputRate, 2,
                 WavFormat::Pcm16, tone(220.0, kOutputRate, 0.25f));
        fs::create_directories(dir.path() / "BAD_");
        engine.BaseClock();
    }
    // Voices are stopped while the audio layer is still up. Trace events sent meanwhile still find
    // the list, since members are destroyed after this body.
    ~Track() override {
        engine.StopAll();
        audio.release();
    }
    // The engine holds a pointer to this object as its observer and works on its members; a copy's
    // engine would still point at the original.
    Track(const Track&) = delete;
    Track& operator=(const Track&) = delete;

    // One step of 0.01 s: ask for the empty slots, render, move the clock, then let the engine
    // look. A refused stem leaves its slot empty and is asked for again in the next pass.
    void pass() {
        for (auto [slot, name] : {std::pair{&pad, "GOOD_pad"}, std::pair{&bad, "BAD_stem"}}) {
            if (!slot->isEmpty()) continue;
            slot->requestStart();
            engine.StartLoop(name, *slot, 80, 0, TESoundManager::HoldUntilFaded, 0);
        }
        // 441 stereo frames, so 882 floats, match the 0.01 s by which the clock moves. Change one
        // and the sound drifts from the simulated time.
        buffer.assign(441 * 2, 0.0f);
        audio.render(buffer.data(), 441);
        clock.advance(0.01);
        engine.TimerPass();
    }
    int count(TraceKind kind, const std::string& stem) const {
        int n = 0;
        for (const auto& e : events) n += e.kind == kind && e.stem == stem;
        return n;
    }

    StemSlot pad;
    StemSlot bad;
    TempDir dir;
    SimulatedClock clock;
    RandomSource random{7};
    audio::AudioLayer audio{audio::AudioOptions{
        .mode = audio::OutputMode::Offline, .decodeSamples = true, .maxStemFrames = kCap}};
    // Declared after the audio layer, clock and random source that it is built from, since members
    // are constructed in this order and destroyed in reverse.
    Engine engine{audio, clock, random};
    StubWindow window;
    std::vector<TraceEvent> events;
    std::vector<float> buffer;

  private:
    void onTrace(const TraceEvent& event) override { events.push_back(event); }
};

TEST(DamagedStems, EachIsDecidedOnceAndTheTrackGoesOn) {
    for (const auto& c : cases()) {
        SCOPED_TRACE(c.name);
        // Taken before the track exists, so the difference at the end includes its decoded stems.
        const long before = residentKb();
        Track track;
        // Comes after the constructor, which makes BAD_, and before the first pass, which asks for
        // the stem.
        c.make(track.dir.path() / "BAD_");
        int wrapsBefore = 0;
        for (int i = 0; i < kPasses; ++i) {
            track.pass();
            for (float v : track.buffer)
                ASSERT_TRUE(std::isfinite(v) && v >= -1.0f && v <= 1.0f) << v << " pass " << i;
            float loudest = 0.0f;
            // Steps by 2 through the interleaved samples and so measures the left channel.
            for (std::size_t k = 0; k < track.buffer.size(); k += 2)
                loudest = std::max(loudest, std::abs(track.buffer[k]));
            // One bad sample must not drop the pad out of its block.
            if (i > 0) {
                ASSERT_GT(loudest, 0.05f) << "pass " << i;
            }
            // However short the loop, the engine hears at most one restart per pass.
            const int wraps = track.count(TraceKind::Wrap, "BAD_stem");
            // Compares with the total after the pass before, so the limit holds for each single
            // pass and not just on average.
            ASSERT_LE(wraps - wrapsBefore, 1) << "pass " << i;
            wrapsBefore = wraps;
        }
        EXPECT_EQ(track.count(TraceKind::Start, "GOOD_pad"), 1);
        EXPECT_EQ(track.count(TraceKind::End, "GOOD_pad"), 0);
        EXPECT_LE(track.audio.stats().stemsRead, 2u); // the pad and the stem, each read once
        const int missing = track.count(TraceKind::Missing, "BAD_stem");
        if (c.outcome == Outcome::Plays) {
            EXPECT_EQ(missing, 0);
            EXPECT_TRUE(track.bad.isBusy());
        } else if (c.outcome == Outcome::Missing) {
            EXPECT_EQ(missing, kPasses); // asked for and refused in every pass, at once
        }
        // A refused stem has no voice, so there is no length to ask for.
        if (c.expectedLength >= 0 && track.bad.voice()) {
            EXPECT_EQ(track.audio.lengthFrames(track.bad.voice()->channel()), c.expectedLength);
        }
        EXPECT_LT(residentKb() - before, kMemoryBoundKb);
    }
}

TEST(DamagedStems, AFileThatChangesOnDiskIsTriedAgainFromTheNextSelection) {
    Track track;
    const auto path = track.dir.path() / "BAD_" / "BAD_stem.wav";
    writeBytes(path, noise(1000, 5));
    for (int i = 0; i < 10; ++i) track.pass();
    EXPECT_EQ(track.count(TraceKind::Missing, "BAD_stem"), 10);
    writeWav(path, 4410, kOutputRate, 2, WavFormat::Pcm16, tone(330.0, kOutputRate));
    // Moves the time stamp on by 2 s, so the change shows even if both writes fall within one tick
    // of the file system's clock.
    fs::last_write_time(path, fs::last_write_time(path) + std::chrono::seconds(2));
    // The files are looked at when a track is selected, as the player does.
    track.audio.selectStems(std::make_shared<std::vector<audio::StemFiles>>(
        1, StemFilesFor(track.dir.prefix(), "BAD_stem")));
    for (int i = 0; i < 10; ++i) track.pass();
    // Still the 10 from before the change: the new file was accepted at the first request.
    EXPECT_EQ(track.count(TraceKind::Missing, "BAD_stem"), 10);
    EXPECT_TRUE(track.bad.isBusy());
    // The pad once and the stem twice, first as noise and then as the good file.
    EXPECT_EQ(track.audio.stats().stemsRead, 3u);
}

} // namespace
} // namespace c3::test
