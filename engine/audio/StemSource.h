#pragma once
// A decoded file at its own rate and channel count: wav (and the other formats libsndfile reads)
// or mp3 through libmpg123. Format is found from the content, not from the file name.

#include <cstdint>
#include <memory>
#include <string>

namespace c3::audio {

class StemSource {
  public:
    virtual ~StemSource() = default;
    int rate() const { return rate_; }
    int channels() const { return channels_; }
    std::int64_t frames() const { return frames_; }
    // Reads up to count frames, interleaved float in -1..1. Returns 0 at the end or on an error.
    virtual std::int64_t read(float* out, std::int64_t count) = 0;

  protected:
    int rate_ = 0;
    int channels_ = 0;
    std::int64_t frames_ = 0;
};

// Null when the file is missing or holds nothing playable (zero bytes, broken header, garbage,
// no frames).
std::unique_ptr<StemSource> openStemSource(const std::string& path);

} // namespace c3::audio
