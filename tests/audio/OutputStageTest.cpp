// The output stage without its threads: the two rings on their own, and the output's block
// (DeviceOutput::Core::take) driven block by block over a ring the test fills: the cut of what was
// mixed ahead, a cut made while silent, and a late device's start-up skip.

#include "engine/audio/FrameRing.h"
#include "engine/audio/OutputCore.h"
#include "engine/audio/SpscQueue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace c3::audio {
namespace {

// Each frame says where it is in the music (both channels alike), so a frame out of place shows.
float marker(std::uint64_t frame) {
    return static_cast<float>(frame % 8000 + 1) / 16000.0f;
}

std::vector<float> frames(std::uint64_t from, std::size_t count) {
    std::vector<float> out(2 * count);
    for (std::size_t i = 0; i < count; ++i) out[2 * i] = out[2 * i + 1] = marker(from + i);
    return out;
}

TEST(FrameRing, KeepsOrderAcrossItsEndAndTakesOnlyWhatFits) {
    FrameRing ring(8);
    EXPECT_EQ(ring.write(frames(0, 5).data(), 5), 5u);
    std::vector<float> out(2 * 8);
    EXPECT_EQ(ring.read(out.data(), 3), 3u);
    EXPECT_EQ(std::vector<float>(out.begin(), out.begin() + 6), frames(0, 3));
    // Room for six: the write wraps past the end and the rest does not fit.
    EXPECT_EQ(ring.write(frames(5, 7).data(), 7), 6u);
    EXPECT_EQ(ring.size(), 8u);
    EXPECT_EQ(ring.read(nullptr, 2), 2u); // passed over
    EXPECT_EQ(ring.read(out.data(), 8), 6u);
    EXPECT_EQ(std::vector<float>(out.begin(), out.begin() + 12), frames(5, 6));
    EXPECT_EQ(ring.size(), 0u);
    EXPECT_EQ(ring.read(out.data(), 1), 0u);
    // The counters run on: the output's place in the music.
    EXPECT_EQ(ring.framesRead(), 11u);
    EXPECT_EQ(ring.framesWritten(), 11u);
}

TEST(SpscQueue, HoldsItsRoundedCapacityInOrderAndRefusesWhenFull) {
    SpscQueue<int> queue(3); // four slots
    int value = 0;
    EXPECT_FALSE(queue.pop(value));
    for (int round = 0; round < 3; ++round) { // across the slots' end
        for (int i = 0; i < 4; ++i) EXPECT_TRUE(queue.push(10 * round + i));
        EXPECT_FALSE(queue.push(99));
        for (int i = 0; i < 4; ++i) {
            ASSERT_TRUE(queue.pop(value));
            EXPECT_EQ(value, 10 * round + i);
        }
        EXPECT_FALSE(queue.pop(value));
    }
}

// The output's side of a running stage, with no thread: the test writes the ring and calls take().
class OutputBlocks : public ::testing::Test {
  protected:
    static constexpr std::size_t kBlock = DeviceOutput::kBlockFrames;
    static constexpr std::size_t kFade = OutputGain::kFadeFrames;

    OutputBlocks() {
        core.gain.reset(kMaxGlobalVolume);
        core.producerIdle.store(false);
    }
    void mix(std::size_t count) {
        const auto from = core.ring.framesWritten();
        ASSERT_EQ(core.ring.write(frames(from, count).data(), count), count);
    }
    std::vector<float> take(bool device = false) {
        std::vector<float> out(2 * kBlock);
        core.take(out.data(), kBlock, device);
        return out;
    }
    std::vector<OutputEvent> events() {
        std::vector<OutputEvent> all;
        for (OutputEvent e; core.events.pop(e);) all.push_back(e);
        return all;
    }
    // What OutputGain makes of these ring frames: the rule itself is OutputGainTest's.
    static std::vector<float> gained(OutputGain& gain, std::uint64_t from, std::size_t count) {
        auto out = frames(from, count);
        gain.apply(out.data(), count);
        return out;
    }

    DeviceOutput::Core core;
};

TEST_F(OutputBlocks, ACutFadesOutWhereTheOutputIsAndGoesOnFromTheCut) {
    mix(4 * kBlock);
    EXPECT_EQ(take(), frames(0, kBlock));
    const std::uint64_t cut = core.ring.framesWritten(); // the Stop or selection took effect here
    core.cutTo.store(cut);

    // Not made until the ring holds a whole block past the cut: this block plays straight on.
    mix(kBlock / 2);
    EXPECT_EQ(take(), frames(kBlock, kBlock));
    EXPECT_TRUE(events().empty());

    mix(kBlock);
    const std::vector<float> out = take();
    OutputGain reference;
    reference.reset(kMaxGlobalVolume);
    reference.setPaused(true);
    std::vector<float> expected = gained(reference, 2 * kBlock, kFade);
    reference.setPaused(false);
    const auto after = gained(reference, cut, kBlock - kFade);
    expected.insert(expected.end(), after.begin(), after.end());
    EXPECT_EQ(out, expected);
    const std::int64_t at = 2 * kBlock;
    const std::vector<OutputEvent> noted{
        {OutputEvent::Kind::Pause, at, 0},
        {OutputEvent::Kind::Skip, at + static_cast<std::int64_t>(kFade),
         static_cast<std::int64_t>(cut)},
        {OutputEvent::Kind::Resume, static_cast<std::int64_t>(cut), 0},
    };
    EXPECT_EQ(events(), noted);
    EXPECT_EQ(core.ring.framesRead(), cut + kBlock - kFade);
    EXPECT_EQ(core.underrun.load(), 0u);

    // A cut the output has passed is done with: the next block plays straight on.
    mix(kBlock);
    EXPECT_EQ(take(), gained(reference, cut + kBlock - kFade, kBlock));
    EXPECT_TRUE(events().empty());
}

TEST_F(OutputBlocks, ACutWhileSilentIsPassedOverAtOnce) {
    mix(3 * kBlock);
    core.paused.store(true);
    take(); // the fade-out; nothing more is taken
    EXPECT_EQ(core.ring.framesRead(), kFade);
    EXPECT_EQ(take(), std::vector<float>(2 * kBlock, 0.0f));
    EXPECT_EQ(core.ring.framesRead(), kFade);

    // A Stop while paused: the resume drops what was mixed ahead (cutTo first, then the resume).
    const std::uint64_t cut = core.ring.framesWritten();
    core.cutTo.store(cut);
    core.paused.store(false);
    mix(kBlock);
    const std::vector<float> out = take();
    OutputGain reference;
    reference.reset(kMaxGlobalVolume);
    reference.setPaused(true);
    gained(reference, 0, kFade);
    reference.setPaused(false);
    EXPECT_EQ(out, gained(reference, cut, kBlock));
    const std::vector<OutputEvent> noted{
        {OutputEvent::Kind::Pause, 0, 0},
        {OutputEvent::Kind::Skip, static_cast<std::int64_t>(kFade), static_cast<std::int64_t>(cut)},
        {OutputEvent::Kind::Resume, static_cast<std::int64_t>(cut), 0},
    };
    EXPECT_EQ(events(), noted);
}

// A device that starts late (its first blocks came, then it waited) passes over what it should
// have played meanwhile, keeping one block, and fades in; what the ring does not hold yet is owed
// to the render-ahead thread as catch-up, and passed over once mixed. The blocks come at times the
// test sets. Table: how much the ring holds.
TEST_F(OutputBlocks, ADeviceStartingLatePassesOverWhatItMissedAndFadesIn) {
    constexpr std::int64_t kBase = 1'000'000'000;
    constexpr std::int64_t kMs = 1'000'000;
    struct Case {
        std::size_t inRing;
        std::int64_t passed; // the first block passes over this much
        std::size_t owed;    // and owes the rest
        std::uint64_t readAt300Ms;
    };
    // It began 200 ms ago and has played nothing since: 8820 frames behind, one block kept.
    const std::int64_t missed = 8820 - static_cast<std::int64_t>(kBlock);
    // Owing, its first block is silent, and the music stays that block behind the clock.
    for (const Case c : {Case{12000, missed, 0, 13230},
                         Case{3000, 3000, std::size_t(missed - 3000), 13230 - kBlock}}) {
        SCOPED_TRACE(c.inRing);
        DeviceOutput::Core fresh;
        fresh.gain.reset(kMaxGlobalVolume);
        fresh.producerIdle.store(false);
        ASSERT_EQ(fresh.ring.write(frames(0, c.inRing).data(), c.inRing), c.inRing);
        fresh.deviceBaseNs = kBase;
        fresh.startupLeft = output::kStartupFrames;
        std::vector<float> out(2 * kBlock);
        fresh.take(out.data(), kBlock, true, fresh.controlsNow(), kBase + 200 * kMs);

        OutputEvent skip;
        ASSERT_TRUE(fresh.events.pop(skip));
        EXPECT_EQ(skip, (OutputEvent{OutputEvent::Kind::Skip, 0, c.passed}));
        EXPECT_EQ(fresh.catchUp.load(), c.owed);
        if (c.owed > 0) {
            EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](float v) { return v == 0.0f; }));
        } else {
            // The block goes on from the skip, fading in from silence.
            const auto from = static_cast<std::uint64_t>(c.passed);
            EXPECT_EQ(out[0], 0.0f);
            const std::size_t in = DeviceOutput::kFadeInFrames;
            EXPECT_EQ(out[2 * in], marker(from + in));
            EXPECT_EQ(out[2 * (kBlock - 1)], marker(from + kBlock - 1));
            EXPECT_GT(out[2 * (in / 2)], 0.0f);
            EXPECT_LT(out[2 * (in / 2)], marker(from + in / 2));
        }
        EXPECT_EQ(fresh.startupLeft, output::kStartupFrames - static_cast<std::int64_t>(kBlock));
        OutputEvent more;
        EXPECT_FALSE(fresh.events.pop(more));

        // The render-ahead thread mixes what is owed and more; 100 ms later the device has caught
        // up and owes nothing.
        const std::uint64_t written = fresh.ring.framesWritten();
        const std::size_t mixed = 12000;
        ASSERT_EQ(fresh.ring.write(frames(written, mixed).data(), mixed), mixed);
        fresh.take(out.data(), kBlock, true, fresh.controlsNow(), kBase + 300 * kMs);
        EXPECT_EQ(fresh.catchUp.load(), 0u);
        EXPECT_EQ(fresh.ring.framesRead(), c.readAt300Ms);
    }
}

} // namespace
} // namespace c3::audio
