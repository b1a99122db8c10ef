// Decoding real files the test writes: lengths at the output rate, sample values, mp3 lengths,
// content sniffing, and files that exist but cannot be played.

#include "engine/audio/AudioLayer.h"
#include "engine/audio/DecodeWorker.h"
#include "engine/audio/StemAsset.h"
#include "engine/audio/StemDecoder.h"
#include "engine/audio/StemSource.h"
#include "tests/audio/Decoded.h"
#include "tests/support/StemFiles.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <thread>
#include <utility>
#include <vector>

namespace c3::audio {
namespace {

using test::WavFormat;

// Drops the state, so a failed decode shows up as an empty vector: decodeFile fills stereo only
// for a Ready stem. Callers that index the result check its size first.
std::vector<float> decodeEverything(const std::string& path) {
    return test::decodeFile(path).stereo;
}

// frames counts sample frames at the file's own rate, not at the output rate. One frame holds a
// sample for each channel.
struct WavCase {
    WavFormat format;
    int channels;
    int rate;
    std::int64_t frames;
};

TEST(Decode, WavLengthsAtTheOutputRateAreExact) {
    const WavCase cases[] = {
        {WavFormat::Pcm8, 1, 44100, 4410},   {WavFormat::Pcm16, 2, 44100, 12345},
        {WavFormat::Pcm24, 2, 48000, 48001}, {WavFormat::Float32, 1, 22050, 22051},
        {WavFormat::Pcm16, 1, 11025, 1},     {WavFormat::Pcm16, 2, 32000, 99999},
    };
    test::TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.channels << "ch " << c.rate << "Hz " << c.frames);
        const auto path = dir.path() / "stem.wav";
        test::writeWav(path, c.frames, c.rate, c.channels, c.format, test::tone(440.0, c.rate));
        // Rounds to the nearest frame: 48001 frames at 48000 Hz give 44100.92, so 44101, and a
        // single frame at 11025 Hz gives 4.
        const auto expected = std::llround(static_cast<double>(c.frames) * 44100.0 / c.rate);
        const auto decoded = test::decodeFile(path.string());
        // Stops here on failure, since frames and channels say nothing useful about a stem that is
        // not Ready.
        ASSERT_EQ(decoded.state, StemState::Ready);
        EXPECT_EQ(decoded.frames, expected);
        EXPECT_EQ(decoded.channels, c.channels);
    }
}

// The files are already at 44100 Hz, so no resampling filter touches the samples and exact float
// comparison is justified.
TEST(Decode, SixteenBitStereoAtOutputRateIsBitExactAndMonoFillsBothChannels) {
    test::TempDir dir;
    const std::int64_t frames = 5000;
    const auto gen = test::ramp(frames);
    test::writeWav(dir.path() / "s.wav", frames, 44100, 2, WavFormat::Pcm16, gen);
    EXPECT_EQ(decodeEverything((dir.path() / "s.wav").string()),
              test::pcm16Samples(frames, 2, gen));

    test::writeWav(dir.path() / "m.wav", frames, 44100, 1, WavFormat::Pcm16, gen);
    const auto mono = decodeEverything((dir.path() / "m.wav").string());
    const auto expected = test::pcm16Samples(frames, 1, gen);
    // The loop below reads two interleaved floats for each mono sample, so a short result must end
    // the test before it is indexed.
    ASSERT_EQ(mono.size(), 2 * expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        ASSERT_EQ(mono[2 * i], expected[i]) << i;
        ASSERT_EQ(mono[2 * i + 1], expected[i]) << i;
    }
}

TEST(Decode, StoredSamplesRoundToNearestTiesToEvenAndClip) {
    constexpr float lsb = 1.0f / 32768.0f;
    const std::pair<float, std::int16_t> cases[] = {
        {0.5f * lsb, 0}, {1.5f * lsb, 2}, {-0.5f * lsb, 0}, {-2.5f * lsb, -2}, {0.6f * lsb, 1},
        {1.0f, 32767},   {-1.0f, -32768}, {1e30f, 32767},   {-1e30f, -32768},  {std::nanf(""), 0},
    };
    for (const auto& [in, stored] : cases) EXPECT_EQ(toStored(in), stored) << in;
}

TEST(Decode, ResampledToneKeepsItsLevelAndPitch) {
    test::TempDir dir;
    const auto path = dir.path() / "t.wav";
    test::writeWav(path, 48000, 48000, 1, WavFormat::Float32, test::tone(1000.0, 48000, 0.5f));
    const auto out = decodeEverything(path.string());
    // One second in gives one second out: 44100 frames of two floats, although the source is mono.
    ASSERT_EQ(out.size(), 2u * 44100);
    // Away from the filter's edges the samples follow the same sine at the output rate.
    double worst = 0.0;
    for (std::size_t i = 2000; i < 42000; ++i) {
        // The phase uses the output index over 44100, so a wrong conversion ratio drifts away from
        // this sine and a wrong gain misses its 0.5 peak. Either one exceeds the tolerance.
        const double want =
            0.5 * std::sin(2.0 * std::numbers::pi * 1000.0 * static_cast<double>(i) / 44100.0);
        worst = std::max(worst, std::abs(out[2 * i] - want));
    }
    EXPECT_LT(worst, 1e-3);
}

struct Mp3Case {
    const char* name;
    int rate;
    int channels;
    std::int64_t frames;
    test::Mp3Options options;
};

// An mp3 stores whole frames of 1152 samples, or 576 at 22050 Hz, and none of these lengths fills
// its last one: 30011 / 1152 is about 26.05. An exact length therefore requires the encoder's
// padding to be trimmed, not just the frames counted.
TEST(Decode, Mp3LengthIsExactAndMatchesTheDecodedData) {
    const Mp3Case cases[] = {
        {"cbr stereo", 44100, 2, 44100, {}},
        {"vbr mono", 44100, 1, 30011, {.vbr = true}},
        {"cbr 22050", 22050, 2, 22050, {.kbps = 64}},
        {"vbr 48000", 48000, 2, 47999, {.vbr = true}},
    };
    test::TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = dir.path() / "stem.mp3";
        test::writeMp3(path, c.frames, c.rate, c.channels, test::tone(330.0, c.rate), c.options);
        EXPECT_EQ(test::decodeFile(path.string()).frames, outputLength(c.frames, c.rate));
    }
}

// Without the tag nothing in the file tells how much padding to trim, so the decoded length may
// exceed the 40000 frames written. What must hold is that the reported length equals what the
// source really delivers.
TEST(Decode, Mp3WithoutInfoFrameReportsTheLengthItDecodes) {
    test::TempDir dir;
    const auto path = dir.path() / "stem.mp3";
    test::writeMp3(path, 40000, 44100, 2, test::tone(330.0, 44100),
                   {.vbr = true, .lameTag = false});
    auto source = openStemSource(path.string());
    ASSERT_TRUE(source);
    // Room for 4096 frames of two channels; read is asked for frames, not floats.
    std::vector<float> block(4096 * 2);
    std::int64_t decoded = 0;
    for (std::int64_t n; (n = source->read(block.data(), 4096)) > 0;) decoded += n;
    EXPECT_EQ(test::decodeFile(path.string()).frames, decoded);
    EXPECT_GE(decoded, 40000);
}

TEST(Decode, Mp3MatchesItsSourceOnceAligned) {
    // A gapless decode starts with the first input sample: no encoder delay in front.
    test::TempDir dir;
    const auto path = dir.path() / "a.mp3";
    const auto gen = test::tone(440.0, 44100, 0.5f);
    test::writeMp3(path, 44100, 44100, 2, gen, {.kbps = 256});
    const auto out = decodeEverything(path.string());
    ASSERT_EQ(out.size(), 2u * 44100);
    double error = 0.0;
    // Leaves out the edges, where lossy coding has no signal on one side. The 0.05 limit also
    // checks alignment: at 440 Hz and level 0.5 the sine moves by up to 0.031 per sample, so a
    // shift of two samples already gives about 0.063 and fails.
    for (std::size_t i = 1000; i < 43000; ++i)
        error =
            std::max<double>(error, std::abs(out[2 * i] - gen(static_cast<std::int64_t>(i), 0)));
    EXPECT_LT(error, 0.05);
}

// Bytes read so far, as the kernel counts them (the page cache included), by the whole process or
// by the calling thread.
std::uint64_t bytesRead(const char* who) {
    std::ifstream io(std::string("/proc/") + who + "/io");
    std::string name;
    std::uint64_t value = 0;
    // The file consists of lines such as "rchar: 1234", so each pass takes one label and its
    // number.
    while (io >> name >> value)
        if (name == "rchar:") return value;
    return 0;
}
std::uint64_t bytesReadHere() {
    return bytesRead("thread-self");
}
// By the other threads, ended ones included, give or take the bytes of one look at the counts.
std::int64_t bytesReadElsewhere() {
    const auto all = static_cast<std::int64_t>(bytesRead("self"));
    return all - static_cast<std::int64_t>(bytesReadHere());
}

// A 16-bit stereo wav at 48000 Hz of frames silent frames, its data a hole in the file: quick to
// make, and read through like any other.
void writeSilentWav(const std::filesystem::path& path, std::uint32_t frames) {
    // Two channels of two bytes each. The sizes are 32-bit, so frames must stay below about 1.07
    // billion.
    const std::uint32_t dataBytes = frames * 4;
    std::string header;
    const auto text = [&](const char* t) { header += t; };
    // Appends the low byte first, as wav requires: 48000 is 0xBB80 and becomes 80 BB 00 00.
    const auto le = [&](std::uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) header += static_cast<char>(v >> (8 * i));
    };
    text("RIFF");
    // The RIFF size leaves out its own first 8 bytes: 44 header bytes less 8 is 36, plus the data.
    le(36 + dataBytes, 4);
    text("WAVE");
    text("fmt ");
    le(16, 4);
    le(1, 2); // PCM
    le(2, 2);
    le(48000, 4);
    le(48000 * 4, 4);
    le(4, 2);
    le(16, 2);
    text("data");
    le(dataBytes, 4);
    test::writeBytes(path, {header.begin(), header.end()});
    // Growing the file fills it with zero bytes, which are silence in 16-bit PCM.
    std::filesystem::resize_file(path, header.size() + dataBytes);
}

TEST(Decode, AResampledStemIsReadInStepsSoWaitedForStemsAndClosingComeFirst) {
    test::TempDir dir;
    const auto longStem = dir.path() / "long.wav";
    // Twenty minutes make 230,400,000 data bytes, enough that reading half of it is far beyond one
    // step. The 48000 Hz rate forces resampling.
    writeSilentWav(longStem, 20 * 60 * 48000);
    const auto size = std::filesystem::file_size(longStem);
    const auto shortStem = dir.path() / "short.wav";
    test::writeWav(shortStem, 4410, 44100, 2, WavFormat::Pcm16, test::tone(440.0, 44100));

    // Opening reads the start of the file, not all of it.
    const std::uint64_t before = bytesReadHere();
    EXPECT_TRUE(StemDecoder::open(longStem.string()));
    EXPECT_LT(bytesReadHere() - before, size / 16);

    // A stem a stream waits for is decoded after at most a step of the long one, and the worker
    // ends without reading the long one through.
    const std::int64_t elsewhere = bytesReadElsewhere();
    auto worker = std::make_unique<DecodeWorker>(
        DecodeLimits{.keepSamples = true, .maxFrames = kMaxStemFrames});
    auto ahead = std::make_shared<StemAsset>();
    ahead->files = {longStem.string()};
    worker->submit(ahead);
    // Without this wait the short stem could be taken first simply because the worker was still
    // idle, and the test would prove nothing. The 4096 bytes lie above the noise of reading the
    // counters.
    while (bytesReadElsewhere() < elsewhere + 4096) // it has started on the long one
        std::this_thread::yield();
    auto waited = std::make_shared<StemAsset>();
    waited->files = {shortStem.string()};
    waited->awaited = true;
    worker->submit(waited);
    worker->wait(*waited);
    EXPECT_TRUE(waited->ready());
    const auto half = static_cast<std::int64_t>(size / 2);
    EXPECT_LT(bytesReadElsewhere() - elsewhere, half);
    // Destroying the worker here, before the last checks, makes its shutdown part of what is
    // measured. The long stem must be left unfinished, with its reads still under half the file.
    worker.reset();
    EXPECT_FALSE(ahead->ready());
    EXPECT_LT(bytesReadElsewhere() - elsewhere, half);
}

TEST(Decode, FilesThatCannotBePlayedFailAtCreationLikeMissingOnes) {
    test::TempDir dir;
    test::writeWav(dir.path() / "good.wav", 4410, 44100, 2, WavFormat::Pcm16,
                   test::tone(440.0, 44100));
    const auto good = test::readBytes(dir.path() / "good.wav");
    test::writeMp3(dir.path() / "good.mp3", 4410, 44100, 2, test::tone(440.0, 44100));
    const auto goodMp3 = test::readBytes(dir.path() / "good.mp3");

    std::vector<unsigned char> garbage(20000);
    std::uint32_t x = 12345;
    for (auto& b : garbage) {
        // Unsigned arithmetic wraps, so the fixed seed yields the same bytes on each run. The top
        // byte is taken because the low bits of such a generator repeat quickly.
        x = x * 1664525u + 1013904223u;
        b = static_cast<unsigned char>(x >> 24);
    }
    const std::string text = "this is not audio, just a note someone saved with the wrong name\n";
    const std::vector<unsigned char> textBytes(text.begin(), text.end());
    // Cuts after 44 bytes, the size of the header writeSilentWav builds, so no sample data
    // follows.
    std::vector<unsigned char> noFrames(good.begin(), good.begin() + 44);

    struct Case {
        const char* name;
        std::vector<unsigned char> bytes;
    };
    const Case cases[] = {
        {"zero.wav", {}},
        {"zero.mp3", {}},
        {"header.wav", std::vector<unsigned char>(good.begin(), good.begin() + 20)},
        {"header.mp3", std::vector<unsigned char>(goodMp3.begin(), goodMp3.begin() + 3)},
        {"noframes.wav", noFrames},
        {"garbage.wav", garbage},
        {"garbage.mp3", garbage},
        {"text.mp3", textBytes},
        {"text.wav", textBytes},
        {"garbage", garbage},
    };
    // Offline mode matters: there a bad file is refused by createStream itself, whereas a live
    // layer hands out an id first and reports the refusal later as a notice.
    AudioLayer layer(AudioOptions{.mode = OutputMode::Offline});
    EXPECT_EQ(layer.createStream((dir.path() / "missing.wav").string()), kNoStream);
    EXPECT_EQ(layer.createStream(dir.path().string()), kNoStream); // a folder
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::writeBytes(dir.path() / c.name, c.bytes);
        EXPECT_EQ(layer.createStream((dir.path() / c.name).string()), kNoStream);
    }
    // The content decides, not the name: a wav without extension and an mp3 named .wav play.
    test::writeBytes(dir.path() / "bare", good);
    test::writeBytes(dir.path() / "really-mp3.wav", goodMp3);
    EXPECT_NE(layer.createStream((dir.path() / "bare").string()), kNoStream);
    EXPECT_NE(layer.createStream((dir.path() / "really-mp3.wav").string()), kNoStream);
}

} // namespace
} // namespace c3::audio
