#pragma once
// Turns a StemSource into 44100 Hz stereo float of an exact length, resampling with libsoxr in
// chunks when the file's rate differs. The length is fixed before any sample is decoded, so a
// stream ends and loops at the same frame whether or not its samples are decoded.

#include "engine/audio/StemSource.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct soxr;

namespace c3::audio {

// The length at the output rate of frames at rate.
std::int64_t outputLength(std::int64_t frames, int rate);

class StemDecoder {
  public:
    // Null when the file cannot be played (see openStemSource).
    static std::unique_ptr<StemDecoder> open(const std::string& path);
    ~StemDecoder();
    StemDecoder(const StemDecoder&) = delete;
    StemDecoder& operator=(const StemDecoder&) = delete;

    std::int64_t outputFrames() const { return outputFrames_; }
    std::int64_t framesDecoded() const { return emitted_; }
    bool finished() const { return emitted_ == outputFrames_; }
    // Writes the next min(count, frames left) stereo frames to out and returns how many. A file
    // that yields fewer samples than its header promised is padded with silence.
    std::int64_t decode(float* out, std::int64_t count);

  private:
    explicit StemDecoder(std::unique_ptr<StemSource> source);
    std::int64_t readStereo(float* out, std::int64_t count);

    std::unique_ptr<StemSource> source_;
    soxr* resampler_ = nullptr;
    std::int64_t outputFrames_ = 0;
    std::int64_t emitted_ = 0;
    std::vector<float> sourceBlock_;
    std::vector<float> input_; // stereo frames waiting for the resampler
    std::size_t inputPos_ = 0;
    std::size_t inputLen_ = 0;
    bool sourceDone_ = false;
};

} // namespace c3::audio
