// The mixer on a stem whose decoding is still running: it plays what is ready, counts the rest as
// starved silence, and keeps time.

#include "engine/audio/Mixer.h"

#include <gtest/gtest.h>

#include <vector>

namespace c3::audio {
namespace {

TEST(Mixer, PlaysSilenceWhereDataIsNotReadyAndKeepsTime) {
    auto asset = std::make_shared<StemAsset>();
    asset->frames = 1000;
    asset->samples.reset(new float[2000]);
    for (int i = 0; i < 2000; ++i)
        asset->samples[static_cast<std::size_t>(i)] = static_cast<float>(i + 1) / 4096.0f;
    asset->framesReady.store(100);

    Voice voice(7, asset);
    Mixer mixer(true);
    std::uint32_t sequence = 0;
    for (auto kind : {Command::Kind::Add, Command::Kind::Play})
        mixer.post(Command{.kind = kind, .voice = &voice, .sequence = ++sequence, .amount = 1});

    std::vector<float> out(2 * 300);
    mixer.render(out.data(), 300);
    for (std::size_t i = 0; i < 600; ++i)
        ASSERT_EQ(out[i], i < 200 ? asset->samples[i] : 0.0f) << i;
    EXPECT_EQ(mixer.starvedFrames(), 200u);

    // Decoding caught up: playback goes on at frame 300, not where the data stopped.
    asset->framesReady.store(1000);
    mixer.render(out.data(), 10);
    EXPECT_EQ(out[0], asset->samples[600]);
    EXPECT_EQ(mixer.starvedFrames(), 200u);
    EXPECT_EQ(voice.publishedPosition.load(), 310);
}

} // namespace
} // namespace c3::audio
