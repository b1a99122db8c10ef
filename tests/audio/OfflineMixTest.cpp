// The mixer driven offline on real files: loops, notifications, volume, slides, transport,
// global volume, freeing, the no-decode mode and determinism.

#include "engine/audio/AudioLayer.h"
#include "tests/audio/Decoded.h"
#include "tests/support/StemFiles.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace c3::audio {
namespace {

using test::WavFormat;

class OfflineMix : public testing::Test {
  protected:
    // A stereo 16-bit ramp: every frame differs, so a shifted or repeated frame shows.
    std::string rampWav(const std::string& name, std::int64_t frames) {
        const auto path = dir.path() / name;
        test::writeWav(path, frames, 44100, 2, WavFormat::Pcm16, test::ramp(frames));
        return path.string();
    }
    std::vector<float> rampSamples(std::int64_t frames) {
        return test::pcm16Samples(frames, 2, test::ramp(frames));
    }
    // Constant 0.5 on both channels: the output divided by 0.5 is the gain.
    std::string dcWav(const std::string& name, std::int64_t frames) {
        const auto path = dir.path() / name;
        test::writeWav(path, frames, 44100, 2, WavFormat::Pcm16,
                       [](std::int64_t, int) { return 0.5f; });
        return path.string();
    }

    std::vector<float> render(std::size_t frames) {
        std::vector<float> out(frames * 2);
        layer.render(out.data(), frames);
        return out;
    }
    std::vector<StreamId> drain() {
        std::vector<StreamId> ids;
        layer.drainNotifications([&](StreamId id, Notice) { ids.push_back(id); });
        return ids;
    }

    test::TempDir dir;
    AudioLayer layer{AudioOptions{.mode = OutputMode::Offline}};
};

std::vector<float> decodeEverything(const std::string& path) {
    return test::decodeFile(path).stereo;
}

TEST_F(OfflineMix, LoopRepeatsTheFileWithoutGapOrClick) {
    const std::string files[] = {
        rampWav("ramp.wav", 1000),
        [&] {
            const auto p = dir.path() / "mono22k.wav";
            test::writeWav(p, 700, 22050, 1, WavFormat::Pcm24, test::tone(500.0, 22050));
            return p.string();
        }(),
        [&] {
            const auto p = dir.path() / "loop.mp3";
            test::writeMp3(p, 3000, 44100, 2, test::tone(440.0, 44100));
            return p.string();
        }(),
    };
    for (const auto& path : files) {
        SCOPED_TRACE(path);
        const auto expected = decodeEverything(path);
        const std::size_t length = expected.size() / 2;
        const StreamId id = layer.createStream(path);
        ASSERT_NE(id, kNoStream);
        layer.setLooping(id, true);
        layer.play(id, true);
        // Odd block sizes put the loop point at every offset within a block.
        std::vector<float> out;
        for (std::size_t block : {333u, 1u, 997u, 4096u, 257u}) {
            const auto part = render(block);
            out.insert(out.end(), part.begin(), part.end());
        }
        for (std::size_t i = 0; i < out.size(); ++i)
            ASSERT_EQ(out[i], expected[i % (2 * length)]) << "sample " << i;
        layer.freeStream(id);
    }
}

TEST_F(OfflineMix, ALoopJoinsAsCleanlyAtEveryRate) {
    // One second of a 440 Hz tone: the loop holds a whole number of periods, so played round and
    // round it is one unbroken sine, and the mix should be that sine at 44100 Hz everywhere,
    // across each loop point as well as inside the loop.
    constexpr double kHz = 440.0;
    constexpr float kAmplitude = 0.5f;
    for (const int rate : {22050, 32000, 48000, 44100}) {
        SCOPED_TRACE(rate);
        const auto path = dir.path() / ("loop" + std::to_string(rate) + ".wav");
        test::writeWav(path, rate, rate, 2, WavFormat::Float32, test::tone(kHz, rate, kAmplitude));
        const StreamId id = layer.createStream(path.string());
        ASSERT_NE(id, kNoStream);
        ASSERT_EQ(layer.lengthFrames(id), kOutputRate);
        layer.setLooping(id, true);
        layer.play(id, true);
        const auto out = render(3 * kOutputRate);
        const auto ideal = test::tone(kHz, kOutputRate, kAmplitude);
        auto worstAround = [&](std::int64_t centre) {
            double worst = 0.0;
            for (std::int64_t n = centre - 300; n < centre + 300; ++n) {
                for (int c = 0; c < 2; ++c)
                    worst = std::max(worst, double(std::abs(out[2 * n + c] - ideal(n, c))));
            }
            return worst;
        };
        const double inside = worstAround(kOutputRate / 2);
        EXPECT_LT(inside, 1e-3);
        for (const std::int64_t seam : {kOutputRate, 2 * kOutputRate})
            EXPECT_LT(worstAround(seam), std::max(2.0 * inside, 1e-4)) << "loop point " << seam;
        layer.freeStream(id);
    }
}

TEST_F(OfflineMix, EndAndWrapNotificationsLeaveInTheBlockOfTheLastFrame) {
    const StreamId looped = layer.createStream(rampWav("a.wav", 1000));
    const StreamId once = layer.createStream(rampWav("b.wav", 1500));
    const StreamId silent = layer.createStream(rampWav("c.wav", 500)); // no notification asked
    layer.notifyOnEnd(looped);
    layer.setLooping(looped, true);
    layer.notifyOnEnd(once);
    for (StreamId id : {looped, once, silent}) layer.play(id, true);

    constexpr std::size_t kBlock = 256;
    std::vector<std::pair<std::size_t, StreamId>> seen; // (block index, id)
    for (std::size_t block = 0; block < 20; ++block) {
        render(kBlock);
        for (StreamId id : drain()) seen.emplace_back(block, id);
    }
    // Last frames: 999, 1999, 2999, ... for the loop; 1499 for the one-shot.
    const std::vector<std::pair<std::size_t, StreamId>> expected = {
        {999 / kBlock, looped},  {1499 / kBlock, once},   {1999 / kBlock, looped},
        {2999 / kBlock, looped}, {3999 / kBlock, looped}, {4999 / kBlock, looped},
    };
    EXPECT_EQ(seen, expected);
    // The loop keeps playing; the one-shot ended and stays at its end, silent.
    EXPECT_EQ(layer.position(looped), (20 * kBlock) % 1000);
    EXPECT_EQ(layer.position(once), 1500);
}

TEST_F(OfflineMix, RestartsOfATinyLoopReachTheGuiThreadOncePerDrain) {
    const StreamId tiny = layer.createStream(rampWav("one.wav", 1));
    const StreamId ten = layer.createStream(rampWav("ten.wav", 10));
    for (StreamId id : {tiny, ten}) {
        layer.notifyOnEnd(id);
        layer.setLooping(id, true);
        layer.play(id, true);
    }
    const auto once = rampSamples(1);
    for (int pass = 0; pass < 20; ++pass) {
        const auto out = render(441); // a restart every frame or every ten, all of them heard
        const auto at = static_cast<std::size_t>((441 * pass + 440) % 10);
        ASSERT_FLOAT_EQ(out[2 * 440], once[0] + rampSamples(10)[2 * at]);
        auto ids = drain();
        std::sort(ids.begin(), ids.end());
        ASSERT_EQ(ids, (std::vector<StreamId>{tiny, ten})) << "pass " << pass;
    }
    EXPECT_TRUE(drain().empty()); // nothing left over to arrive late
}

TEST_F(OfflineMix, SlideRampsPerSampleToItsExactTargetThenStops) {
    const StreamId id = layer.createStream(dcWav("dc.wav", 44100));
    layer.setLooping(id, true);
    layer.setVolume(id, 0.0f);
    layer.slideVolume(id, 0.8f, 100); // 4410 frames
    layer.play(id, true);
    EXPECT_TRUE(layer.isSliding(id));
    EXPECT_EQ(layer.volume(id), 0.0f);

    std::vector<float> gains;
    for (int block = 0; block < 10; ++block) {
        for (std::size_t i = 0; const float s : render(512))
            if (i++ % 2 == 0) gains.push_back(s / 0.5f);
        if (block == 4) {
            EXPECT_TRUE(layer.isSliding(id));
            EXPECT_GT(layer.volume(id), 0.3f);
            EXPECT_LT(layer.volume(id), 0.6f);
        }
    }
    EXPECT_GT(gains.front(), 0.0f);
    EXPECT_LT(gains.front(), 0.001f);
    EXPECT_TRUE(std::is_sorted(gains.begin(), gains.end()));
    EXPECT_LT(gains[4408], 0.8f);
    for (std::size_t i = 4409; i < gains.size(); ++i) ASSERT_EQ(gains[i], 0.8f) << i;
    EXPECT_FALSE(layer.isSliding(id));
    EXPECT_EQ(layer.volume(id), 0.8f);

    // Down to silence; a zero-length slide sets the volume at once.
    layer.slideVolume(id, 0.0f, 33);
    std::vector<float> down;
    for (std::size_t i = 0; const float s : render(2048))
        if (i++ % 2 == 0) down.push_back(s);
    EXPECT_TRUE(std::is_sorted(down.rbegin(), down.rend()));
    EXPECT_EQ(down[1454], 0.0f); // 33 ms = 1455 frames
    EXPECT_GT(down[1453], 0.0f);
    layer.slideVolume(id, 0.25f, 0);
    EXPECT_FALSE(layer.isSliding(id));
    EXPECT_EQ(layer.volume(id), 0.25f);
    EXPECT_EQ(render(4)[0], 0.125f);
}

TEST_F(OfflineMix, PausedSlideHoldsAndResumesWhereItWas) {
    const StreamId id = layer.createStream(dcWav("dc.wav", 44100));
    layer.setVolume(id, 0.0f);
    layer.slideVolume(id, 1.0f, 1000);
    layer.play(id, true);
    render(22050);
    layer.pause(id);
    render(1000);
    EXPECT_TRUE(layer.isSliding(id));
    const float paused = layer.volume(id);
    EXPECT_NEAR(paused, 0.5f, 0.001f);
    render(44100);
    EXPECT_EQ(layer.volume(id), paused);
}

TEST_F(OfflineMix, PauseKeepsThePositionAndPlayResumesOrRestarts) {
    const auto samples = rampSamples(2000);
    const StreamId id = layer.createStream(rampWav("r.wav", 2000));
    layer.play(id, true);
    render(300);
    layer.pause(id);
    const auto silence = render(500);
    EXPECT_TRUE(std::all_of(silence.begin(), silence.end(), [](float s) { return s == 0.0f; }));
    EXPECT_EQ(layer.position(id), 300);
    layer.play(id, false);
    EXPECT_EQ(render(200), std::vector<float>(samples.begin() + 600, samples.begin() + 1000));
    layer.play(id, true);
    EXPECT_EQ(render(100), std::vector<float>(samples.begin(), samples.begin() + 200));
    // Resuming a stream that played to its end starts it again.
    render(1900);
    layer.play(id, false);
    EXPECT_EQ(render(10), std::vector<float>(samples.begin(), samples.begin() + 20));
}

TEST_F(OfflineMix, StopSilencesAtOnceWithoutNotification) {
    const StreamId id = layer.createStream(rampWav("r.wav", 2000));
    layer.notifyOnEnd(id);
    layer.play(id, true);
    render(100);
    layer.stop(id);
    const auto after = render(3000);
    EXPECT_TRUE(std::all_of(after.begin(), after.end(), [](float s) { return s == 0.0f; }));
    EXPECT_TRUE(drain().empty());
}

// The global volume is the output stage's (OutputGain, after the ring): the mix itself, which a
// replay renders again whatever the volume was, never changes with it.
TEST_F(OfflineMix, GlobalVolumeLeavesTheMixAsItIs) {
    const StreamId first = layer.createStream(dcWav("dc.wav", 44100));
    layer.play(first, true);
    const StreamId second = layer.createStream(dcWav("dc2.wav", 44100));
    layer.setVolume(second, 0.5f);
    layer.play(second, true);
    for (const int level : {5000, 0, 10000, -5, 20000}) {
        layer.setGlobalVolume(level);
        EXPECT_EQ(render(8)[0], 0.5f + 0.25f) << level;
    }
}

float maxAbs(const std::vector<float>& samples) {
    float m = 0.0f;
    for (float x : samples) m = std::max(m, std::fabs(x));
    return m;
}

// Alone in the mix, a stream's meter reads the loudest sample the mixer put out in the block;
// over a wrap it measures both ends, after its end and while paused nothing.
TEST_F(OfflineMix, MeterIsThePeakOfWhatTheStreamPlayedInTheLastBlock) {
    const StreamId id = layer.createStream(rampWav("ramp.wav", 3000));
    layer.setVolume(id, 0.8f);
    layer.play(id, true);
    EXPECT_GT(maxAbs(render(512)), 0.0f);
    EXPECT_EQ(layer.peak(id), 0.0f) << "off until someone looks";

    layer.setMetering(true);
    for (std::size_t block : {512u, 1000u, 1488u}) { // the last one ends the file mid-block
        const auto out = render(block);
        EXPECT_FLOAT_EQ(layer.peak(id), maxAbs(out)) << block;
    }
    EXPECT_EQ(render(64), std::vector<float>(128, 0.0f));
    EXPECT_EQ(layer.peak(id), 0.0f) << "ended";

    layer.setLooping(id, true);
    layer.play(id, true);
    render(2900);
    const auto across = render(200); // 100 frames before the wrap, 100 after
    EXPECT_FLOAT_EQ(layer.peak(id), maxAbs(across));
    layer.pause(id);
    render(64);
    EXPECT_EQ(layer.peak(id), 0.0f) << "paused";

    layer.play(id, false);
    layer.slideVolume(id, 0.0f, 1000);
    const auto sliding = render(512);
    EXPECT_GE(layer.peak(id), maxAbs(sliding)) << "the louder end of the ramp";
    EXPECT_LE(layer.peak(id), maxAbs(sliding) * 1.05f);
    layer.setMetering(false);
    EXPECT_EQ(layer.peak(id), 0.0f);
    EXPECT_EQ(layer.peak(kNoStream), 0.0f);
}

TEST_F(OfflineMix, FreeDuringPlayLeavesTheOthersAndDropsItsNotifications) {
    const auto samples = rampSamples(1000);
    const StreamId kept = layer.createStream(rampWav("kept.wav", 1000));
    const StreamId freed = layer.createStream(dcWav("dc.wav", 100));
    for (StreamId id : {kept, freed}) {
        layer.notifyOnEnd(id);
        layer.play(id, true);
    }
    render(150); // the freed stream has ended: its notification is queued
    layer.freeStream(freed);
    EXPECT_EQ(render(100), std::vector<float>(samples.begin() + 300, samples.begin() + 500));
    EXPECT_TRUE(drain().empty());

    // A freed handle is inert and never comes back.
    layer.play(freed, true);
    layer.freeStream(freed);
    EXPECT_EQ(layer.volume(freed), 0.0f);
    EXPECT_FALSE(layer.isSliding(freed));
    const StreamId next = layer.createStream(rampWav("kept.wav", 1000));
    EXPECT_NE(next, freed);
    EXPECT_NE(next, kept);
}

TEST_F(OfflineMix, WithoutDecodingStreamsEndAndLoopAtTheSameFrames) {
    const auto wav = dir.path() / "odd.wav";
    test::writeWav(wav, 12347, 48000, 2, WavFormat::Pcm16, test::tone(220.0, 48000));
    const auto mp3 = dir.path() / "odd.mp3";
    test::writeMp3(mp3, 9001, 32000, 1, test::tone(220.0, 32000), {.vbr = true});

    auto notificationFrames = [&](bool decode) {
        AudioLayer l(AudioOptions{.mode = OutputMode::Offline, .decodeSamples = decode});
        const StreamId a = l.createStream(wav.string());
        const StreamId b = l.createStream(mp3.string());
        l.setLooping(a, true);
        for (StreamId id : {a, b}) {
            l.notifyOnEnd(id);
            l.play(id, true);
        }
        std::vector<std::pair<std::int64_t, StreamId>> events;
        std::vector<float> out(2);
        for (std::int64_t frame = 0; frame < 50000; ++frame) {
            l.render(decode ? out.data() : nullptr, 1);
            l.drainNotifications([&](StreamId id, Notice) { events.emplace_back(frame, id); });
        }
        return events;
    };
    const auto decoded = notificationFrames(true);
    EXPECT_EQ(decoded.size(), 5u); // the loop at 4 wraps, the one-shot once
    EXPECT_EQ(notificationFrames(false), decoded);
}

TEST_F(OfflineMix, SameCallsGiveByteIdenticalOutput) {
    const auto a = rampWav("a.wav", 3000);
    const auto b = dir.path() / "b.mp3";
    test::writeMp3(b, 20000, 22050, 2, test::tone(300.0, 22050));
    auto run = [&] {
        AudioLayer l(AudioOptions{.mode = OutputMode::Offline});
        l.setGlobalVolume(7000);
        const StreamId x = l.createStream(a);
        const StreamId y = l.createStream(b.string());
        l.setLooping(x, true);
        l.setVolume(x, 0.0f);
        l.slideVolume(x, 0.7f, 250);
        l.play(x, true);
        l.play(y, true);
        std::vector<float> out(2 * 30000);
        l.render(out.data(), 10000);
        l.pause(y);
        l.render(out.data() + 20000, 5000);
        l.play(y, false);
        l.render(out.data() + 30000, 15000);
        return out;
    };
    const auto first = run();
    const auto second = run();
    ASSERT_EQ(first.size(), second.size());
    EXPECT_EQ(std::memcmp(first.data(), second.data(), first.size() * sizeof(float)), 0);
}

// Gives path the modification time it had in before and waits, if need be, until its change time
// differs from before's: the kernel stamps change times at its clock tick, and a copy made by a
// person never lands in the tick of the original.
void keepModificationTime(const std::string& path, const struct stat& before) {
    const timespec times[2] = {before.st_atim, before.st_mtim};
    for (struct stat now{};;) {
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
        ASSERT_EQ(::stat(path.c_str(), &now), 0);
        if (now.st_ctim.tv_sec != before.st_ctim.tv_sec ||
            now.st_ctim.tv_nsec != before.st_ctim.tv_nsec)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

TEST_F(OfflineMix, AFileReplacedRewrittenOrAddedIsReadAgainAtTheNextSelection) {
    const auto first = [&](const std::string& path) {
        const StreamId id = layer.createStream(path);
        if (id == kNoStream) return std::vector<float>{};
        layer.play(id, true);
        auto out = render(4);
        layer.freeStream(id);
        render(1); // the mixer lets go of it
        return out;
    };
    const auto dc = [](std::int64_t, int) { return 0.5f; };
    const auto expectedDc = test::pcm16Samples(4, 2, dc);
    const auto ramp = test::pcm16Samples(4, 2, test::ramp(1000));
    // Each replacement leaves the size and the modification time as they were, as cp -p,
    // rsync -a and a restore from a backup do; a rewrite with another length is the plain case.
    enum class Before { Playable, Refused, Missing };
    struct Case {
        const char* name;
        Before before; // Refused: the old file held no audio, of the new file's size
        bool byRename; // a new file renamed over the old one (another inode)
        bool keepTime;
    };
    const Case cases[] = {
        {"rewritten longer", Before::Playable, false, false},
        {"rewritten in place", Before::Playable, false, true},
        {"replaced by rename", Before::Playable, true, true},
        {"refused, then rewritten", Before::Refused, false, true},
        {"refused, then replaced", Before::Refused, true, true},
        {"missing, then written", Before::Missing, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = (dir.path() / "stem.wav").string();
        const auto staged = (dir.path() / "staged.wav").string();
        // The player names a track's stems at each selection; the files are looked at then.
        const auto select = [&] {
            layer.selectStems(std::make_shared<std::vector<StemFiles>>(1, StemFiles{path}));
        };
        std::filesystem::remove(path);
        select();
        if (c.before != Before::Missing)
            test::writeWav(path, 1000, 44100, 2, WavFormat::Pcm16, test::ramp(1000));
        if (c.before == Before::Refused) {
            auto bytes = test::readBytes(path);
            std::fill(bytes.begin(), bytes.end(), 0x55);
            test::writeBytes(path, bytes);
        }
        select();
        EXPECT_EQ(first(path), c.before == Before::Playable ? ramp : std::vector<float>{});
        struct stat before {};
        if (c.before != Before::Missing) {
            ASSERT_EQ(::stat(path.c_str(), &before), 0);
        }
        const std::int64_t frames = c.keepTime ? 1000 : 1500;
        const auto target = c.byRename ? staged : path;
        test::writeWav(target, frames, 44100, 2, WavFormat::Pcm16, dc);
        if (c.keepTime) keepModificationTime(target, before);
        if (c.byRename) {
            ASSERT_EQ(::rename(staged.c_str(), path.c_str()), 0);
        }
        select();
        EXPECT_EQ(first(path), expectedDc);
    }
}

TEST_F(OfflineMix, FetchingAheadStaysWithinTheIdleBudgetAndGoesOnAsStreamsClaimStems) {
    // Five stems of 400,000 stored bytes each against a 1,000,000-byte budget.
    AudioLayer ahead{AudioOptions{.mode = OutputMode::Offline, .idleCacheBytes = 1'000'000}};
    std::vector<std::string> stems;
    for (const char* name : {"a.wav", "b.wav", "c.wav", "d.wav", "e.wav"})
        stems.push_back(rampWav(name, 100'000));
    const auto readsSettleAt = [&](std::uint64_t reads) {
        // The worker decodes on its own thread; the fetching goes on from each drain.
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (ahead.stats().stemsRead < reads && std::chrono::steady_clock::now() < giveUp) {
            ahead.drainNotifications([](StreamId, Notice) {});
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        for (int i = 0; i < 100; ++i) { // and no further
            ahead.drainNotifications([](StreamId, Notice) {});
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return ahead.stats().stemsRead;
    };
    std::vector<StemFiles> selection;
    for (const auto& stem : stems) selection.push_back({stem});
    ahead.selectStems(std::make_shared<std::vector<StemFiles>>(selection));
    // a and b fit; c is the one that fills the budget, then fetching waits.
    EXPECT_EQ(readsSettleAt(3), 3u);
    // Nothing fetched ahead was evicted to make room: claiming reads nothing again.
    const StreamId a = ahead.createStream(stems[0]);
    const StreamId b = ahead.createStream(stems[1]);
    EXPECT_EQ(ahead.stats().stemsRead, 3u);
    // Claimed stems leave room for the rest.
    EXPECT_EQ(readsSettleAt(5), 5u);
    // Idle again, the claimed stems go before the unclaimed ones fetched ahead.
    ahead.freeStream(a);
    ahead.freeStream(b);
    std::vector<float> out(2 * 64);
    ahead.render(out.data(), 64); // the mixer lets go of them
    for (std::size_t i = 2; i < stems.size(); ++i)
        EXPECT_NE(ahead.createStream(stems[i]), kNoStream);
    EXPECT_EQ(ahead.stats().stemsRead, 5u);
    EXPECT_NE(ahead.createStream(stems[0]), kNoStream);
    EXPECT_EQ(ahead.stats().stemsRead, 6u);
}

} // namespace
} // namespace c3::audio
