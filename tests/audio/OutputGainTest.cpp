// The output's gain rule: the live output applies it block by block, a replay pass by pass, so
// however the frames are split the samples must be the same; the volume ramp ends on its target,
// the pause fade takes its 441 frames and no more, and full volume leaves the samples untouched.
#include "engine/audio/OutputGain.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace c3::audio {
namespace {

// A change made before the frame at index `at` of the run.
struct Change {
    std::size_t at;
    enum { Ramp, Pause, Resume } what;
    int level = 0;
};

// Runs `frames` frames of a varying signal through a gain, in calls of the given sizes (cycled),
// applying the changes at their frames. Frames the gain does not allow while paused are left out.
std::vector<float> run(const std::vector<Change>& changes, std::size_t frames,
                       const std::vector<std::size_t>& splits) {
    std::vector<float> in(2 * frames);
    for (std::size_t i = 0; i < in.size(); ++i)
        in[i] = 0.9f * static_cast<float>((i * 37) % 101) / 101.0f - 0.45f;
    OutputGain gain;
    gain.reset(8000);
    std::vector<float> out;
    std::size_t next = 0, split = 0;
    for (std::size_t i = 0; i < frames;) {
        while (next < changes.size() && changes[next].at <= i) {
            const Change& c = changes[next++];
            if (c.what == Change::Ramp)
                gain.rampTo(c.level);
            else
                gain.setPaused(c.what == Change::Pause);
        }
        std::size_t n = std::min(splits[split++ % splits.size()], frames - i);
        if (next < changes.size()) n = std::min(n, changes[next].at - i);
        const std::size_t heard = gain.framesAllowed(n);
        std::vector<float> block(in.begin() + 2 * i, in.begin() + 2 * (i + heard));
        gain.apply(block.data(), heard);
        out.insert(out.end(), block.begin(), block.end());
        i += n;
    }
    return out;
}

TEST(OutputGain, TheSameSamplesHoweverTheFramesAreSplit) {
    // A ramp, a second ramp before the first ends, a pause whose fade is cut short by the
    // resume, a full pause (the frames past its fade are not heard), and a ramp while paused.
    const std::vector<Change> changes = {{100, Change::Ramp, 3000}, {1500, Change::Ramp, 10000},
                                         {5000, Change::Pause},     {5200, Change::Resume},
                                         {7000, Change::Pause},     {7800, Change::Ramp, 0},
                                         {8000, Change::Resume},    {9000, Change::Ramp, 6000}};
    const std::vector<float> whole = run(changes, 12000, {12000});
    for (const std::vector<std::size_t>& splits :
         std::vector<std::vector<std::size_t>>{{1}, {441}, {2048}, {7, 3000, 1, 513}}) {
        const std::vector<float> split = run(changes, 12000, splits);
        ASSERT_EQ(split.size(), whole.size()) << splits[0];
        EXPECT_TRUE(split == whole) << "split starting " << splits[0];
    }
    // 12000 frames less what the full pause left out: from its fade's end (7441) to 8000.
    EXPECT_EQ(whole.size(), 2u * (12000 - (8000 - 7441)));
}

TEST(OutputGain, RampEndsOnItsTargetAndPauseFadesOverItsFrames) {
    OutputGain gain;
    gain.reset(10000);
    std::vector<float> ones(2 * 4096, 1.0f);
    gain.apply(ones.data(), 10);
    EXPECT_EQ(ones[19], 1.0f) << "full volume leaves the samples as they are";

    gain.rampTo(2500);
    std::vector<float> ramp(2 * OutputGain::kRampFrames, 1.0f);
    gain.apply(ramp.data(), OutputGain::kRampFrames);
    EXPECT_LT(ramp[0], 1.0f);
    EXPECT_GT(ramp[0], 0.99f);
    EXPECT_EQ(ramp.back(), 0.25f) << "the ramp's last frame is the target";

    gain.setPaused(true);
    EXPECT_EQ(gain.framesAllowed(10000), std::size_t(OutputGain::kFadeFrames));
    std::vector<float> fade(2 * OutputGain::kFadeFrames, 1.0f);
    gain.apply(fade.data(), OutputGain::kFadeFrames);
    EXPECT_EQ(fade.back(), 0.0f);
    EXPECT_TRUE(gain.silent());
    EXPECT_EQ(gain.framesAllowed(10000), 0u);

    gain.setPaused(false);
    std::vector<float> back(2 * OutputGain::kFadeFrames, 1.0f);
    gain.apply(back.data(), OutputGain::kFadeFrames);
    EXPECT_GT(back[0], 0.0f);
    EXPECT_EQ(back.back(), 0.25f) << "the fade-in ends at the volume";
}

} // namespace
} // namespace c3::audio
