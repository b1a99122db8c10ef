#pragma once
// Turns a StemSource into 44100 Hz float at one or two channels (the first two of the file),
// resampling with libsoxr in chunks when the file's rate differs. The length is what the file
// holds: known once decoding has finished, as the source's frames at the output rate (what the
// resampler gives beyond it is dropped, what it gives short of it is silence). A resampled stem
// is resampled as the circle a loop plays it as: its end is heard before its start and its start
// after its end, so a loop joins without a step at any rate. Its end is found by reading the file
// through once before decoding starts, in steps (prepare()) like decoding itself, so a long stem
// never holds its thread for long.
//
// Threads: the decode worker only.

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

    int channels() const { return channels_; }
    // True once decode() can start: at once for a stem at the output rate, after the read
    // through the file for a resampled one.
    bool prepared() const { return !tail_; }
    // One step of that read: a bounded number of frames.
    void prepare();
    // Writes up to count frames of channels() interleaved samples, each in -1..1, and returns
    // how many; 0 once everything is out. Finishes preparing first when that is not done. May give
    // more frames in all than outputFrames().
    std::int64_t decode(float* out, std::int64_t count);
    // The length at the output rate of what the source has given so far; final once finished.
    std::int64_t outputFrames() const;

  private:
    explicit StemDecoder(std::unique_ptr<StemSource> source);
    std::int64_t readSource(float* out, std::int64_t count);
    void startCircle(const std::string& path);
    void finishCircle();
    std::size_t nextInput();

    std::unique_ptr<StemSource> source_;
    int channels_ = 0;
    soxr* resampler_ = nullptr;
    std::int64_t sourceFrames_ = 0;
    std::vector<float> sourceBlock_;
    std::vector<float> input_; // frames waiting for the resampler
    std::size_t inputPos_ = 0;
    std::size_t inputLen_ = 0;
    bool sourceDone_ = false;
    bool inputDone_ = false; // the source and the circle's context fed
    bool finished_ = false;
    // The circle: the source's last frames fed before its first, its first frames after its last;
    // the output of the lead-in is dropped.
    std::unique_ptr<StemSource> tail_; // the read through the file for the end; null when done
    std::vector<float> last_;          // the last frames read so far, as a ring
    std::vector<float> tailBlock_;
    std::int64_t tailFrames_ = 0;
    std::vector<float> leadIn_;
    std::vector<float> head_;
    std::size_t contextFrames_ = 0;
    bool leadInFed_ = false;
    bool tailFed_ = false;
    std::int64_t dropLeft_ = 0;
    std::vector<float> dropped_;
};

} // namespace c3::audio
