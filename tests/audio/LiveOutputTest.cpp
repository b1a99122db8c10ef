// The live path: SDL's dummy driver (real-time paced) and the silent sink when no device opens.
// Every call to the layer is made on its render-ahead thread, as in the program (LiveDriver).

#include "engine/audio/AudioLayer.h"
#include "tests/support/Eventually.h"
#include "tests/support/LiveDriver.h"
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

using test::LiveDriver;

// Waits for notifications the way the engine does: drained on the render-ahead thread.
std::vector<StreamId> waitForNotifications(AudioLayer& layer, LiveDriver& live, std::size_t count) {
    std::vector<StreamId> ids;
    (void)test::eventually(
        std::to_string(count) + " notifications",
        [&] {
            live.run(
                [&] { layer.drainNotifications([&](StreamId id, Notice) { ids.push_back(id); }); });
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
        LiveDriver live(layer);
        layer.setGlobalVolume(3000); // before init, as the window does
        live.start(); // plays into the sink at once; the device takes over when it opens
        StreamId once = kNoStream;
        StreamId looped = kNoStream;
        bool sliding = false;
        live.run([&] {
            once = layer.createStream(shortWav.string());
            looped = layer.createStream(loopMp3.string());
            layer.notifyOnEnd(once);
            layer.notifyOnEnd(looped);
            layer.setLooping(looped, true);
            layer.setVolume(looped, 0.0f);
            layer.slideVolume(looped, 1.0f, 50);
            sliding = layer.isSliding(looped);
            layer.play(once, true);
            layer.play(looped, true);
        });
        ASSERT_NE(once, kNoStream);
        ASSERT_NE(looped, kNoStream);
        EXPECT_TRUE(sliding);
        if (c.deviceOpen) {
            EXPECT_TRUE(deviceOpens(layer));
        }
        const auto ids = waitForNotifications(layer, live, 4);
        ASSERT_GE(ids.size(), 4u);
        EXPECT_EQ(layer.stats().deviceOpen, c.deviceOpen);
        EXPECT_EQ(std::count(ids.begin(), ids.end(), once), 1);
        EXPECT_GE(std::count(ids.begin(), ids.end(), looped), 3);
        live.run([&] {
            EXPECT_FALSE(layer.isSliding(looped));
            EXPECT_EQ(layer.volume(looped), 1.0f);
            layer.freeStream(looped);
            layer.freeStream(once);
        });
        live.stop();
        EXPECT_FALSE(layer.stats().deviceOpen);
    }
}

// Waits up to 5 s for cond.
template <typename Cond>::testing::AssertionResult within5s(Cond cond) {
    return test::eventually("the condition", cond, std::chrono::seconds(5), {},
                            std::chrono::milliseconds(5));
}

// Holds once value() has kept one value for ten of the output's blocks: what standing still
// looks like from outside, however slowly this machine runs. Fails when it still moves after 5 s.
template <typename Value>::testing::AssertionResult standsStill(Value value) {
    const auto still = std::chrono::milliseconds(460);
    auto last = value();
    auto since = std::chrono::steady_clock::now();
    return test::eventually(
        "a value that stands still for 460 ms",
        [&] {
            const auto now = value();
            if (now != last) {
                last = now;
                since = std::chrono::steady_clock::now();
            }
            return std::chrono::steady_clock::now() - since >= still;
        },
        std::chrono::seconds(5), {}, std::chrono::milliseconds(5));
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
        LiveDriver live(layer);
        live.start();
        const StreamId looped = live.run([&] {
            const StreamId id = layer.createStream(loopWav.string());
            layer.setLooping(id, true);
            layer.play(id, true);
            return id;
        });
        ASSERT_NE(looped, kNoStream);
        if (c.deviceOpen) {
            EXPECT_TRUE(deviceOpens(layer));
        }
        ASSERT_TRUE(within5s([&] { return layer.stats().framesPlayed > 44100; }));

        // Between two producer calls: nothing more is mixed from here.
        const auto mixedAtPause = live.run([&] {
            layer.pauseOutput(true);
            return layer.stats().framesRendered;
        });
        EXPECT_TRUE(standsStill([&] { return layer.stats().framesPlayed; }));
        const auto held = layer.stats();
        EXPECT_EQ(held.framesRendered, mixedAtPause);
        const auto ahead = layer.framesAhead();
        EXPECT_GT(ahead, 0); // what was mixed ahead waits for the resume

        live.run([&] { layer.pauseOutput(false); });
        ASSERT_TRUE(within5s(
            [&] { return layer.stats().framesPlayed > held.framesPlayed + std::uint64_t(ahead); }));

        live.run([&] { layer.stop(looped); });
        ASSERT_TRUE(within5s([&] { return layer.framesAhead() == 0; }));
        EXPECT_TRUE(standsStill([&] {
            const auto now = layer.stats();
            return std::pair(now.framesPlayed, now.framesRendered);
        }));
        const auto rest = layer.stats();

        live.run([&] { layer.play(looped, false); }); // a command wakes it all again
        EXPECT_TRUE(within5s([&] { return layer.stats().framesPlayed > rest.framesPlayed; }));
        live.stop();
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
    LiveDriver live(layer);
    live.start();
    StreamId playable = kNoStream;
    StreamId refused = kNoStream;
    live.run([&] {
        layer.selectStems(std::make_shared<std::vector<StemFiles>>(
            std::vector<StemFiles>{{ahead.string()}, {(dir.path() / "missing.wav").string()}}));
        // Nothing is read here: both streams exist before their files are decoded or refused.
        playable = layer.createStream(good.string());
        refused = layer.createStream(bad.string());
        for (StreamId id : {playable, refused}) {
            layer.notifyOnEnd(id);
            layer.play(id, true);
        }
    });
    ASSERT_NE(playable, kNoStream);
    ASSERT_NE(refused, kNoStream);
    std::vector<std::pair<StreamId, Notice>> notices;
    (void)test::eventually(
        "two notifications",
        [&] {
            live.run([&] {
                layer.drainNotifications(
                    [&](StreamId id, Notice n) { notices.emplace_back(id, n); });
            });
            return notices.size() >= 2;
        },
        std::chrono::seconds(20), {}, std::chrono::milliseconds(5));
    std::sort(notices.begin(), notices.end());
    const std::vector<std::pair<StreamId, Notice>> expected{{playable, Notice::End},
                                                            {refused, Notice::Refused}};
    EXPECT_EQ(notices, expected);
    live.run([&] {
        EXPECT_EQ(layer.lengthFrames(playable), 8820);
        // Known now: refused at once, without reading the file again.
        const auto read = layer.stats().stemsRead;
        EXPECT_EQ(layer.createStream(bad.string()), kNoStream);
        EXPECT_NE(layer.createStream(ahead.string()), kNoStream);
        EXPECT_EQ(layer.stats().stemsRead, read);
    });
    live.stop();
}

TEST(LiveOutput, ManyStreamsCreatedAndFreedWhilePlaying) {
    ScopedDriver driver("dummy");
    test::TempDir dir;
    const auto wav = dir.path() / "s.wav";
    test::writeWav(wav, 441, 44100, 2, test::WavFormat::Pcm16, test::tone(440.0, 44100));
    AudioLayer layer;
    LiveDriver live(layer);
    live.start();
    std::vector<StreamId> playing;
    for (int round = 0; round < 200; ++round) {
        const StreamId id = live.run([&] {
            const StreamId created = layer.createStream(wav.string());
            layer.notifyOnEnd(created);
            layer.setLooping(created, round % 2 == 0);
            layer.play(created, true);
            playing.push_back(created);
            if (playing.size() > 16) {
                layer.freeStream(playing.front());
                playing.erase(playing.begin());
            }
            layer.drainNotifications([&](StreamId ended, Notice) {
                EXPECT_NE(std::find(playing.begin(), playing.end(), ended), playing.end());
            });
            return created;
        });
        ASSERT_NE(id, kNoStream);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    live.stop();
}

} // namespace
} // namespace c3::audio
