#pragma once
// A decoded stem, shared by every stream playing the same file. Separate from the playing stream
// so a stem started again and again is decoded once.
//
// Threads: created and destroyed on the GUI thread; samples written by the decode worker (or the
// owner in Offline mode) below a growing framesReady; read by the mixer only below framesReady.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace c3::audio {

struct FileIdentity {
    std::uintmax_t size = 0;
    std::filesystem::file_time_type modified{};
    bool operator==(const FileIdentity&) const = default;
};

struct StemAsset {
    std::string path;
    FileIdentity identity;
    std::int64_t frames = 0;          // at 44100 Hz, exact
    std::unique_ptr<float[]> samples; // 2 * frames, interleaved stereo; null without decoding
    std::atomic<std::int64_t> framesReady{0};

    std::size_t bytes() const {
        return samples ? static_cast<std::size_t>(frames) * 2 * sizeof(float) : 0;
    }
};

static_assert(std::atomic<std::int64_t>::is_always_lock_free); // read by the mixer

} // namespace c3::audio
