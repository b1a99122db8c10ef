#pragma once
// A stem decoded the way the audio layer keeps it, as 44.1 kHz stereo float for comparisons.

#include "engine/audio/AudioLayer.h"
#include "engine/audio/DecodeWorker.h"

#include <string>
#include <vector>

namespace c3::test {

using audio::DecodeLimits;
using audio::StemAsset;
using audio::StemState;

struct Decoded {
    StemState state = StemState::Decoding;
    std::int64_t frames = 0;
    int channels = 0;
    std::vector<float> stereo; // mono stems on both channels
};

inline Decoded decodeFile(const std::string& path, std::int64_t maxFrames = audio::kMaxStemFrames) {
    StemAsset asset;
    asset.files = {path};
    audio::decodeStem(asset, DecodeLimits{.keepSamples = true, .maxFrames = maxFrames});
    Decoded d{asset.state.load(), asset.frames, asset.channels, {}};
    if (d.state != StemState::Ready) return d;
    d.stereo.resize(static_cast<std::size_t>(asset.frames) * 2);
    for (std::int64_t i = 0; i < asset.frames; ++i) {
        d.stereo[2 * i] = audio::fromStored(asset.sample(i, 0));
        d.stereo[2 * i + 1] = audio::fromStored(asset.sample(i, asset.channels - 1));
    }
    return d;
}

} // namespace c3::test
