#include "engine/audio/StemDecoder.h"

#include "engine/audio/AudioLayer.h"

#include <soxr.h>

#include <algorithm>

namespace c3::audio {
namespace {
constexpr std::int64_t kChunkFrames = 4096;
}

std::int64_t outputLength(std::int64_t frames, int rate) {
    if (rate == kOutputRate) return frames;
    // Rounded to the nearest frame in integers: no drift from floating point on long files.
    return (frames * 2 * kOutputRate + rate) / (2 * static_cast<std::int64_t>(rate));
}

std::unique_ptr<StemDecoder> StemDecoder::open(const std::string& path) {
    auto source = openStemSource(path);
    if (!source) return nullptr;
    std::unique_ptr<StemDecoder> decoder(new StemDecoder(std::move(source)));
    if (decoder->source_->rate() != kOutputRate) {
        soxr_error_t error = nullptr;
        const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
        const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
        decoder->resampler_ = soxr_create(decoder->source_->rate(), kOutputRate, decoder->channels_,
                                          &error, &io, &quality, nullptr);
        if (error || !decoder->resampler_) return nullptr;
        decoder->input_.resize(static_cast<std::size_t>(kChunkFrames * decoder->channels_));
    }
    return decoder;
}

StemDecoder::StemDecoder(std::unique_ptr<StemSource> source)
    : source_(std::move(source)), channels_(std::min(source_->channels(), 2)) {
    sourceBlock_.resize(static_cast<std::size_t>(kChunkFrames * source_->channels()));
}

StemDecoder::~StemDecoder() {
    if (resampler_) soxr_delete(resampler_);
}

std::int64_t StemDecoder::outputFrames() const {
    return outputLength(sourceFrames_, source_->rate());
}

std::int64_t StemDecoder::readSource(float* out, std::int64_t count) {
    count = std::min(count, kChunkFrames);
    const int channels = source_->channels();
    if (channels == channels_) {
        const std::int64_t n = source_->read(out, count);
        sourceFrames_ += n;
        return n;
    }
    const std::int64_t n = source_->read(sourceBlock_.data(), count);
    for (std::int64_t i = 0; i < n; ++i) {
        const float* frame = sourceBlock_.data() + i * channels;
        for (int c = 0; c < channels_; ++c) out[i * channels_ + c] = frame[c];
    }
    sourceFrames_ += n;
    return n;
}

std::int64_t StemDecoder::decode(float* out, std::int64_t count) {
    if (finished_ || count <= 0) return 0;
    if (!resampler_) {
        const std::int64_t n = readSource(out, count);
        finished_ = n == 0;
        return n;
    }
    for (;;) {
        if (inputPos_ == inputLen_ && !sourceDone_) {
            inputLen_ = static_cast<std::size_t>(readSource(input_.data(), kChunkFrames));
            inputPos_ = 0;
            sourceDone_ = inputLen_ == 0;
        }
        std::size_t used = 0;
        std::size_t done = 0;
        if (inputPos_ < inputLen_) {
            soxr_process(resampler_,
                         input_.data() + static_cast<std::size_t>(channels_) * inputPos_,
                         inputLen_ - inputPos_, &used, out, static_cast<std::size_t>(count), &done);
            inputPos_ += used;
            if (done == 0 && used == 0) inputPos_ = inputLen_; // never spin on input it refuses
            if (done == 0) continue;                           // the filter is still filling
        } else {
            // End of input: drain what the filter still holds.
            soxr_process(resampler_, nullptr, 0, nullptr, out, static_cast<std::size_t>(count),
                         &done);
            finished_ = done == 0;
        }
        // The filter can overshoot a little; clean what it gives like what goes in.
        cleanSamples(out, done * static_cast<std::size_t>(channels_));
        return static_cast<std::int64_t>(done);
    }
}

} // namespace c3::audio
