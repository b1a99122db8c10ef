#include "engine/audio/StemDecoder.h"

#include "engine/audio/AudioLayer.h"

#include <soxr.h>

#include <algorithm>
#include <cstring>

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
    if (decoder->outputFrames_ <= 0) return nullptr;
    if (decoder->source_->rate() != kOutputRate) {
        soxr_error_t error = nullptr;
        const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
        const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
        decoder->resampler_ = soxr_create(decoder->source_->rate(), kOutputRate, kOutputChannels,
                                          &error, &io, &quality, nullptr);
        if (error || !decoder->resampler_) return nullptr;
        decoder->input_.resize(static_cast<std::size_t>(kChunkFrames * kOutputChannels));
    }
    return decoder;
}

StemDecoder::StemDecoder(std::unique_ptr<StemSource> source) : source_(std::move(source)) {
    outputFrames_ = outputLength(source_->frames(), source_->rate());
    sourceBlock_.resize(static_cast<std::size_t>(kChunkFrames * source_->channels()));
}

StemDecoder::~StemDecoder() {
    if (resampler_) soxr_delete(resampler_);
}

std::int64_t StemDecoder::readStereo(float* out, std::int64_t count) {
    count = std::min(count, kChunkFrames);
    const std::int64_t n = source_->read(sourceBlock_.data(), count);
    const int channels = source_->channels();
    for (std::int64_t i = 0; i < n; ++i) {
        const float* frame = sourceBlock_.data() + i * channels;
        out[2 * i] = frame[0];
        out[2 * i + 1] = channels > 1 ? frame[1] : frame[0];
    }
    return n;
}

std::int64_t StemDecoder::decode(float* out, std::int64_t count) {
    const std::int64_t want = std::min(count, outputFrames_ - emitted_);
    std::int64_t produced = 0;
    while (produced < want) {
        float* dst = out + 2 * produced;
        const std::int64_t room = want - produced;
        std::int64_t made = 0;
        if (!resampler_) {
            made = sourceDone_ ? 0 : readStereo(dst, room);
            sourceDone_ = sourceDone_ || made == 0;
        } else {
            if (inputPos_ == inputLen_ && !sourceDone_) {
                inputLen_ = static_cast<std::size_t>(readStereo(input_.data(), kChunkFrames));
                inputPos_ = 0;
                sourceDone_ = inputLen_ == 0;
            }
            std::size_t used = 0;
            std::size_t done = 0;
            if (inputPos_ < inputLen_) {
                soxr_process(resampler_, input_.data() + 2 * inputPos_, inputLen_ - inputPos_,
                             &used, dst, static_cast<std::size_t>(room), &done);
                inputPos_ += used;
            } else {
                // End of input: drain what the filter still holds.
                soxr_process(resampler_, nullptr, 0, nullptr, dst, static_cast<std::size_t>(room),
                             &done);
            }
            made = static_cast<std::int64_t>(done);
            if (made == 0 && !(inputPos_ < inputLen_) && !sourceDone_) continue;
        }
        if (made == 0 && sourceDone_ && !(inputPos_ < inputLen_)) {
            // The file gave less than its header said: the rest is silence, so the length holds.
            std::memset(dst, 0, static_cast<std::size_t>(room) * 2 * sizeof(float));
            made = room;
        }
        produced += made;
    }
    emitted_ += produced;
    return produced;
}

} // namespace c3::audio
