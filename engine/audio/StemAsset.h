#pragma once
// A decoded stem, shared by every stream playing the same file. Separate from the playing stream
// so a stem started again and again is decoded once. Kept compact: 16-bit at its own channel
// count (one or two), at the output rate; the mixer converts as it mixes.
//
// Threads: created on the layer's owner thread (the render-ahead thread live); filled by the
// decode worker, which publishes it by setting
// state to Ready or Refused (release). frames, channels and samples are written only before that
// and never after, so whoever reads state as Ready (acquire) may read them without a lock.

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace c3::audio {

// What tells one file's contents from another's without reading them. Size and modification
// time alone miss a stem replaced by one of the same size and time (cp -p, rsync -a, a restore):
// a replacement by rename has another inode, a rewrite in place a newer change time.
struct FileIdentity {
    std::uintmax_t size = 0;
    std::int64_t modifiedNs = 0; // modification time
    std::uintmax_t device = 0;
    std::uintmax_t inode = 0;
    std::int64_t changedNs = 0; // change time: set by every write and by setting the times
    bool operator==(const FileIdentity&) const = default;
};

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

    std::string path;
    FileIdentity identity;
    std::int64_t frames = 0; // at 44100 Hz, exact
    int channels = 0;        // 1 or 2
    // Interleaved at channels; frame f is in blocks[f / kBlockFrames]. Empty without decoding.
    std::vector<std::unique_ptr<std::int16_t[]>> blocks;
    std::atomic<StemState> state{StemState::Decoding};
    std::atomic<bool> awaited{false}; // a stream waits for it: decoded before stems fetched ahead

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
