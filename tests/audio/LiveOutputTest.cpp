// The live path: SDL's dummy driver (real-time paced) and the silent sink when no device opens.

#include "engine/audio/AudioLayer.h"
#include "tests/support/Eventually.h"
#include "tests/support/StemFiles.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace c3::audio {
namespace {

// Waits for notifications the way the engine does: drained on this (GUI) thread between passes.
std::vector<StreamId> waitForNotifications(AudioLayer& layer, std::size_t count) {
    std::vector<StreamId> ids;
    (void)test::eventually(
        std::to_string(count) + " notifications",
        [&] {
            layer.drainNotifications([&](StreamId id, Notice) { ids.push_back(id); });
            return ids.size() >= count;
        },
        std::chrono::seconds(20));
    return ids;
}

::testing::AssertionResult deviceOpens(const AudioLayer& layer) {
    return test::eventually(
        "the device open", [&] { return layer.stats().deviceOpen; }, std::chrono::seconds(20));
}

class ScopedDriver {
  public:
    explicit ScopedDriver(const char* driver) {
        if (const char* old = std::getenv("SDL_AUDIODRIVER")) old_ = old;
        setenv("SDL_AUDIODRIVER", driver, 1);
    }
    ~ScopedDriver() {
        if (old_.empty())
            unsetenv("SDL_AUDIODRIVER");
        else
            setenv("SDL_AUDIODRIVER", old_.c_str(), 1);
    }
    ScopedDriver(const ScopedDriver&) = delete;
    ScopedDriver& operator=(const ScopedDriver&) = delete;

  private:
    std::string old_;
};

struct OutputCase {
    const char* driver;
    bool deviceOpen;
};

TEST(LiveOutput, StreamsEndAndLoopOnDeviceAndOnSilentSink) {
    const OutputCase cases[] = {{"dummy", true}, {"no-such-driver", false}};
    test::TempDir dir;
    const auto shortWav = dir.path() / "short.wav";
    const auto loopMp3 = dir.path() / "loop.mp3";
    test::writeWav(shortWav, 2205, 44100, 2, test::WavFormat::Pcm16, test::tone(440.0, 44100));
    test::writeMp3(loopMp3, 4410, 22050, 1, test::tone(440.0, 22050));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.driver);
        ScopedDriver driver(c.driver);
        AudioLayer layer;
        layer.setGlobalVolume(3000); // before init, as the window does
        layer.init(); // plays into the sink at once; the device takes over when it opens
        const StreamId once = layer.createStream(shortWav.string());
        const StreamId looped = layer.createStream(loopMp3.string());
        ASSERT_NE(once, kNoStream);
        ASSERT_NE(looped, kNoStream);
        layer.notifyOnEnd(once);
        layer.notifyOnEnd(looped);
        layer.setLooping(looped, true);
        layer.setVolume(looped, 0.0f);
        layer.slideVolume(looped, 1.0f, 50);
        EXPECT_TRUE(layer.isSliding(looped));
        layer.play(once, true);
        layer.play(looped, true);
        if (c.deviceOpen) {
            EXPECT_TRUE(deviceOpens(layer));
        }
        const auto ids = waitForNotifications(layer, 4);
        ASSERT_GE(ids.size(), 4u);
        EXPECT_EQ(layer.stats().deviceOpen, c.deviceOpen);
        EXPECT_EQ(std::count(ids.begin(), ids.end(), once), 1);
        EXPECT_GE(std::count(ids.begin(), ids.end(), looped), 3);
        EXPECT_FALSE(layer.isSliding(looped));
        EXPECT_EQ(layer.volume(looped), 1.0f);
        layer.freeStream(looped);
        layer.freeStream(once);
        layer.release();
        EXPECT_FALSE(layer.stats().deviceOpen);
    }
}

// Waits up to 5 s for cond, checking every 5 ms.
template <typename Cond> bool within5s(Cond cond) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!cond() && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return cond();
}

// The output stage: a pause holds the music where it is (nothing more is mixed or taken, and
// what was mixed ahead is not lost), the resume goes on from there, and with nothing playing the
// output and the mixer stand still instead of pulling silence.
TEST(LiveOutput, PauseHoldsTheMusicAndNothingRunsAtRest) {
    const OutputCase cases[] = {{"dummy", true}, {"no-such-driver", false}};
    test::TempDir dir;
    const auto loopWav = dir.path() / "loop.wav";
    test::writeWav(loopWav, 4410, 44100, 2, test::WavFormat::Pcm16, test::tone(440.0, 44100));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.driver);
        ScopedDriver driver(c.driver);
        AudioLayer layer;
        layer.init();
        const StreamId looped = layer.createStream(loopWav.string());
        ASSERT_NE(looped, kNoStream);
        layer.setLooping(looped, true);
        layer.play(looped, true);
        if (c.deviceOpen) {
            EXPECT_TRUE(deviceOpens(layer));
        }
        ASSERT_TRUE(within5s([&] { return layer.stats().framesPlayed > 44100; }));

        layer.pauseOutput(true);
        const auto mixedAtPause = layer.stats().framesRendered;
        std::this_thread::sleep_for(std::chrono::milliseconds(200)); // the fade and a block
        const auto held = layer.stats();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_EQ(layer.stats().framesPlayed, held.framesPlayed);
        EXPECT_EQ(layer.stats().framesRendered, mixedAtPause);
        const auto ahead = layer.framesAhead();
        EXPECT_GT(ahead, 0); // what was mixed ahead waits for the resume

        layer.pauseOutput(false);
        ASSERT_TRUE(within5s(
            [&] { return layer.stats().framesPlayed > held.framesPlayed + std::uint64_t(ahead); }));

        layer.stop(looped);
        ASSERT_TRUE(within5s([&] { return layer.framesAhead() == 0; }));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const auto rest = layer.stats();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_EQ(layer.stats().framesPlayed, rest.framesPlayed);
        EXPECT_EQ(layer.stats().framesRendered, rest.framesRendered);

        layer.play(looped, false); // a command wakes it all again
        EXPECT_TRUE(within5s([&] { return layer.stats().framesPlayed > rest.framesPlayed; }));
        layer.release();
    }
}

TEST(LiveOutput, StreamsAnswerAtOnceAndLearnTheirVerdictLater) {
    ScopedDriver driver("dummy");
    test::TempDir dir;
    const auto good = dir.path() / "good.mp3";
    test::writeMp3(good, 4410, 22050, 2, test::tone(440.0, 22050));
    const auto bad = dir.path() / "bad.wav";
    test::writeBytes(bad, std::vector<unsigned char>(5000, 0x5a));
    const auto ahead = dir.path() / "ahead.wav";
    test::writeWav(ahead, 441, 44100, 1, test::WavFormat::Pcm16, test::tone(440.0, 44100));
    AudioLayer layer;
    layer.init();
    layer.prefetch({ahead.string(), (dir.path() / "missing.wav").string()});
    // Nothing is read here: both streams exist before their files are decoded or refused.
    const StreamId playable = layer.createStream(good.string());
    const StreamId refused = layer.createStream(bad.string());
    ASSERT_NE(playable, kNoStream);
    ASSERT_NE(refused, kNoStream);
    for (StreamId id : {playable, refused}) {
        layer.notifyOnEnd(id);
        layer.play(id, true);
    }
    std::vector<std::pair<StreamId, Notice>> notices;
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (notices.size() < 2 && std::chrono::steady_clock::now() < giveUp) {
        layer.drainNotifications([&](StreamId id, Notice n) { notices.emplace_back(id, n); });
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::sort(notices.begin(), notices.end());
    const std::vector<std::pair<StreamId, Notice>> expected{{playable, Notice::End},
                                                            {refused, Notice::Refused}};
    EXPECT_EQ(notices, expected);
    EXPECT_EQ(layer.lengthFrames(playable), 8820);
    // Known now: refused at once, without reading the file again.
    const auto read = layer.stats().stemsRead;
    EXPECT_EQ(layer.createStream(bad.string()), kNoStream);
    EXPECT_NE(layer.createStream(ahead.string()), kNoStream);
    EXPECT_EQ(layer.stats().stemsRead, read);
    layer.release();
}

TEST(LiveOutput, ManyStreamsCreatedAndFreedWhilePlaying) {
    ScopedDriver driver("dummy");
    test::TempDir dir;
    const auto wav = dir.path() / "s.wav";
    test::writeWav(wav, 441, 44100, 2, test::WavFormat::Pcm16, test::tone(440.0, 44100));
    AudioLayer layer;
    layer.init();
    std::vector<StreamId> live;
    for (int round = 0; round < 200; ++round) {
        const StreamId id = layer.createStream(wav.string());
        ASSERT_NE(id, kNoStream);
        layer.notifyOnEnd(id);
        layer.setLooping(id, round % 2 == 0);
        layer.play(id, true);
        live.push_back(id);
        if (live.size() > 16) {
            layer.freeStream(live.front());
            live.erase(live.begin());
        }
        layer.drainNotifications([&](StreamId ended, Notice) {
            EXPECT_NE(std::find(live.begin(), live.end(), ended), live.end());
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    layer.release();
}

} // namespace
} // namespace c3::audio
