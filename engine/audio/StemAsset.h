#pragma once
// A decoded stem, shared by every stream playing the same file. Separate from the playing stream
// so a stem started again and again is decoded once. Kept compact: 16-bit at its own channel
// count (one or two), at the output rate; the mixer converts as it mixes.
//
// Threads: created on the layer's owner thread (the render-ahead thread live) with the files it
// may be in; filled by the decode worker, which finds the file and publishes the stem by setting
// state to Ready or Refused (release). path, identity, frames, channels and samples are written
// only before that and never after, so whoever reads state as Ready or Refused (acquire) may read
// them without a lock.

#include "engine/audio/StemFiles.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace c3::audio {

enum class StemState : std::uint8_t { Decoding, Ready, Refused };

// Sample conversions at the edges of the compact store. A 16-bit source value survives the round
// trip exactly: value / 32768 is what the wav reader gives for it, hence 32768 here where the
// files we write scale by 32767. Rounding is theirs: to nearest, ties to even.
inline std::int16_t toStored(float v) {
    const float scaled = v * 32768.0f;
    if (std::isnan(scaled)) return 0; // samples arrive cleaned; this only keeps lrint defined
    return static_cast<std::int16_t>(std::lrint(std::clamp(scaled, -32768.0f, 32767.0f)));
}
inline float fromStored(std::int16_t s) {
    return static_cast<float>(s) * (1.0f / 32768.0f);
}

struct StemAsset {
    // Samples live in blocks of this many frames (the last one as long as it needs): a stem grows
    // as it decodes without ever being copied or held twice.
    static constexpr std::int64_t kBlockFrames = std::int64_t{1} << 16;

    StemFiles files;         // set at creation: where the stem may be
    std::string path;        // the file found; empty when none was
    FileIdentity identity;   // of that file; all zero when none was
    std::int64_t frames = 0; // at 44100 Hz, exact
    int channels = 0;        // 1 or 2
    // Interleaved at channels; frame f is in blocks[f / kBlockFrames]. Empty without decoding.
    std::vector<std::unique_ptr<std::int16_t[]>> blocks;
    std::atomic<StemState> state{StemState::Decoding};
    std::atomic<bool> awaited{false}; // a stream waits for it: decoded before stems fetched ahead

    // The stem's name among the cached ones: the first path it may be at.
    const std::string& key() const { return files.front(); }
    bool ready() const { return state.load(std::memory_order_acquire) == StemState::Ready; }
    bool refused() const { return state.load(std::memory_order_acquire) == StemState::Refused; }
    std::size_t bytes() const {
        return ready() && !blocks.empty()
                   ? static_cast<std::size_t>(frames) * static_cast<std::size_t>(channels) *
                         sizeof(std::int16_t)
                   : 0;
    }
    // The sample of frame f and channel c (Ready only).
    std::int16_t sample(std::int64_t f, int c) const {
        return blocks[static_cast<std::size_t>(f / kBlockFrames)]
                     [(f % kBlockFrames) * channels + c];
    }
};

static_assert(std::atomic<StemState>::is_always_lock_free); // read by the mixer

} // namespace c3::audio
