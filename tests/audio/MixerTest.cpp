// The mixer on its own: a voice whose stem is still being decoded waits at its first frame, a
// refused stem never sounds, and the output stays a valid sample however the voices add up.

#include "engine/audio/Mixer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace c3::audio {
namespace {

std::shared_ptr<StemAsset> readyAsset(std::int64_t frames, int channels, std::int16_t value) {
    auto asset = std::make_shared<StemAsset>();
    asset->frames = frames;
    asset->channels = channels;
    // Two blocks at least when long enough, so a piece crosses from one to the next.
    for (std::int64_t first = 0; first < frames; first += StemAsset::kBlockFrames) {
        const std::int64_t n = std::min(StemAsset::kBlockFrames, frames - first) * channels;
        auto& block = asset->blocks.emplace_back(new std::int16_t[static_cast<std::size_t>(n)]);
        for (std::int64_t i = 0; i < n; ++i)
            block[static_cast<std::size_t>(i)] =
                value != 0 ? value : static_cast<std::int16_t>((first * channels + i) % 32000 + 1);
    }
    asset->state.store(StemState::Ready);
    return asset;
}

void start(Mixer& mixer, Voice& voice) {
    for (auto kind : {Command::Kind::Add, Command::Kind::Play})
        mixer.apply(Command{.kind = kind, .voice = &voice, .amount = 1});
}

TEST(Mixer, AVoiceWaitsForItsStemAndThenStartsAtItsFirstFrame) {
    auto asset = std::make_shared<StemAsset>();
    Voice voice(7, asset);
    auto refusedAsset = std::make_shared<StemAsset>();
    Voice refused(8, refusedAsset);
    Mixer mixer(true);
    start(mixer, voice);
    start(mixer, refused);
    std::vector<float> out(2 * 300);
    mixer.render(out.data(), 300);
    for (float v : out) ASSERT_EQ(v, 0.0f);
    EXPECT_EQ(mixer.starvedFrames(), 600u);
    EXPECT_EQ(voice.position, 0);

    // Published whole, as the worker does: data first, then the state.
    const auto full = readyAsset(StemAsset::kBlockFrames + 100, 1, 0);
    asset->frames = full->frames;
    asset->channels = 1;
    asset->blocks = std::move(full->blocks);
    asset->state.store(StemState::Ready);
    refusedAsset->state.store(StemState::Refused);
    mixer.render(out.data(), 10);
    EXPECT_EQ(out[0], fromStored(1));
    EXPECT_EQ(out[1], fromStored(1)); // mono on both sides
    EXPECT_EQ(out[18], fromStored(10));
    EXPECT_EQ(voice.position, 10);
    EXPECT_EQ(refused.position, 0);
    EXPECT_EQ(mixer.starvedFrames(), 600u);

    // Across the seam between two blocks.
    const std::int64_t before = StemAsset::kBlockFrames - 10 - 3;
    std::vector<float> skip(2 * static_cast<std::size_t>(before));
    mixer.render(skip.data(), static_cast<std::size_t>(before));
    mixer.render(out.data(), 6);
    for (std::int64_t i = 0; i < 6; ++i)
        ASSERT_EQ(out[2 * i], fromStored(asset->sample(StemAsset::kBlockFrames - 3 + i, 0))) << i;
}

TEST(Mixer, OutputIsWithinFullScaleHoweverTheVoicesAddUp) {
    std::vector<std::unique_ptr<Voice>> voices;
    Mixer mixer(true);
    for (int value : {32767, 32767, 32767, 32767, -32768}) {
        voices.push_back(
            std::make_unique<Voice>(1, readyAsset(100, 2, static_cast<std::int16_t>(value))));
        start(mixer, *voices.back());
    }
    std::vector<float> out(2 * 100);
    mixer.render(out.data(), 100);
    for (float v : out) ASSERT_TRUE(std::isfinite(v) && v >= -1.0f && v <= 1.0f) << v;
    EXPECT_EQ(out[0], 1.0f);
}

} // namespace
} // namespace c3::audio
