#pragma once
// Turns a StemSource into 44100 Hz stereo float of an exact length, resampling with libsoxr in
// chunks when the file's rate differs. The length is fixed before any sample is decoded, so a
// stream ends and loops at the same frame whether or not its samples are decoded. A resampled
// stem is resampled as the circle a loop plays it as: its end is heard before its start and its
// start after its end, so a loop joins without a step at any rate.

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
    static std::int64_t readStereo(StemSource& source, std::vector<float>& block, float* out,
                                   std::int64_t count);
    void prepareCircle(const std::string& path);
    std::size_t nextInput();
    std::int64_t resample(float* out, std::int64_t room);

    std::unique_ptr<StemSource> source_;
    soxr* resampler_ = nullptr;
    std::int64_t outputFrames_ = 0;
    std::int64_t emitted_ = 0;
    std::vector<float> sourceBlock_;
    std::vector<float> input_; // stereo frames waiting for the resampler
    std::size_t inputPos_ = 0;
    std::size_t inputLen_ = 0;
    bool sourceDone_ = false;
    bool inputDone_ = false; // the source and the circle's context fed
    bool drained_ = false;
    // The circle: the source's last frames fed before its first, its first frames after its last;
    // the output of the lead-in is dropped.
    std::vector<float> leadIn_;
    std::vector<float> head_;
    std::size_t contextFrames_ = 0;
    bool leadInFed_ = false;
    bool tailFed_ = false;
    std::int64_t dropLeft_ = 0;
    std::vector<float> dropped_;
};

} // namespace c3::audio
