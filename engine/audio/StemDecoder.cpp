#include "engine/audio/StemDecoder.h"

#include "engine/audio/AudioLayer.h"

#include <soxr.h>

#include <algorithm>
#include <numeric>

namespace c3::audio {
namespace {
constexpr std::int64_t kChunkFrames = 4096;
// Source frames of context on each side of the circle: well beyond the resampling filter's reach.
constexpr std::int64_t kMinContextFrames = 1024;
// Chunks read per step of the read through the file for its end: about as much work as a step
// of decoding.
constexpr int kPrepareChunks = 4;

// The context length in source frames: at least kMinContextFrames, and a whole number of output
// frames long, so dropping its output keeps the first frame exactly in place. 0 when no such
// length fits a chunk (an odd rate): then the ends see silence.
std::int64_t contextFrames(int rate) {
    const std::int64_t step = rate / std::gcd(rate, kOutputRate);
    const std::int64_t frames = (kMinContextFrames + step - 1) / step * step;
    return frames <= kChunkFrames ? frames : 0;
}
} // namespace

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
        decoder->startCircle(path);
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

void StemDecoder::startCircle(const std::string& path) {
    if (contextFrames(source_->rate()) == 0) return;
    // The end comes first: it is read through a second opening of the file, keeping its last
    // frames, one step at a time (prepare()).
    tail_ = openStemSource(path);
    if (!tail_) return;
    if (tail_->rate() != source_->rate() || tail_->channels() != source_->channels()) {
        tail_.reset();
        return;
    }
    last_.resize(static_cast<std::size_t>(contextFrames(source_->rate()) * channels_));
    tailBlock_.resize(static_cast<std::size_t>(kChunkFrames * tail_->channels()));
}

void StemDecoder::prepare() {
    if (!tail_) return;
    const std::int64_t context = contextFrames(source_->rate());
    const auto ring = static_cast<std::size_t>(context);
    const auto channels = static_cast<std::size_t>(channels_);
    const auto fileChannels = static_cast<std::size_t>(tail_->channels());
    // A file past the longest stem is refused anyway, so its end is not looked for.
    const std::int64_t limit = kMaxStemFrames * source_->rate() / kOutputRate + 1;
    for (int chunk = 0; chunk < kPrepareChunks; ++chunk) {
        const std::int64_t n =
            tailFrames_ <= limit ? tail_->read(tailBlock_.data(), kChunkFrames) : 0;
        if (n == 0) {
            finishCircle();
            return;
        }
        for (std::int64_t i = 0; i < n; ++i, ++tailFrames_) {
            const std::size_t at = static_cast<std::size_t>(tailFrames_) % ring;
            for (std::size_t c = 0; c < channels; ++c)
                last_[at * channels + c] =
                    tailBlock_[static_cast<std::size_t>(i) * fileChannels + c];
        }
    }
}

void StemDecoder::finishCircle() {
    tail_.reset();
    tailBlock_ = {};
    std::vector<float> last = std::move(last_);
    const std::int64_t total = tailFrames_;
    const std::int64_t limit = kMaxStemFrames * source_->rate() / kOutputRate + 1;
    if (total <= 0 || total > limit) return;
    const std::int64_t context = contextFrames(source_->rate());
    const auto ring = static_cast<std::size_t>(context);
    const auto channels = static_cast<std::size_t>(channels_);
    // Frame i of the lead-in is the circle's frame total - context + i; a loop shorter than the
    // context goes round more than once.
    leadIn_.resize(ring * channels);
    for (std::size_t i = 0; i < ring; ++i) {
        const std::int64_t frame =
            ((total - context + static_cast<std::int64_t>(i)) % total + total) % total;
        const std::size_t at = static_cast<std::size_t>(frame) % ring;
        for (std::size_t c = 0; c < channels; ++c)
            leadIn_[i * channels + c] = last[at * channels + c];
    }
    contextFrames_ = ring;
    dropLeft_ = context * kOutputRate / source_->rate();
    dropped_.resize(static_cast<std::size_t>(kChunkFrames) * channels);
}

// The resampler's input, chunk by chunk: lead-in, the source, then its start again. 0 at the end.
std::size_t StemDecoder::nextInput() {
    const auto channels = static_cast<std::size_t>(channels_);
    if (contextFrames_ > 0 && !leadInFed_) {
        leadInFed_ = true;
        std::copy(leadIn_.begin(), leadIn_.end(), input_.begin());
        return contextFrames_;
    }
    if (!sourceDone_) {
        const auto n = static_cast<std::size_t>(readSource(input_.data(), kChunkFrames));
        if (contextFrames_ > 0 && head_.size() < contextFrames_ * channels) {
            const std::size_t keep = std::min(n, contextFrames_ - head_.size() / channels);
            head_.insert(head_.end(), input_.begin(),
                         input_.begin() + static_cast<std::ptrdiff_t>(keep * channels));
        }
        if (n > 0) return n;
        sourceDone_ = true;
    }
    if (contextFrames_ > 0 && !tailFed_ && !head_.empty()) {
        tailFed_ = true;
        const std::size_t period = head_.size() / channels;
        for (std::size_t i = 0; i < contextFrames_; ++i)
            for (std::size_t c = 0; c < channels; ++c)
                input_[i * channels + c] = head_[(i % period) * channels + c];
        return contextFrames_;
    }
    return 0;
}

std::int64_t StemDecoder::decode(float* out, std::int64_t count) {
    if (finished_ || count <= 0) return 0;
    while (!prepared()) prepare();
    if (!resampler_) {
        const std::int64_t n = readSource(out, count);
        finished_ = n == 0;
        return n;
    }
    for (;;) {
        if (inputPos_ == inputLen_ && !inputDone_) {
            inputLen_ = nextInput();
            inputPos_ = 0;
            inputDone_ = inputLen_ == 0;
        }
        // The lead-in's output goes nowhere.
        float* target = out;
        auto space = static_cast<std::size_t>(count);
        if (dropLeft_ > 0) {
            target = dropped_.data();
            space = static_cast<std::size_t>(std::min(dropLeft_, kChunkFrames));
        }
        std::size_t used = 0;
        std::size_t done = 0;
        if (inputPos_ < inputLen_) {
            soxr_process(resampler_,
                         input_.data() + static_cast<std::size_t>(channels_) * inputPos_,
                         inputLen_ - inputPos_, &used, target, space, &done);
            inputPos_ += used;
            if (done == 0 && used == 0) inputPos_ = inputLen_; // never spin on input it refuses
        } else {
            // End of input: drain what the filter still holds.
            soxr_process(resampler_, nullptr, 0, nullptr, target, space, &done);
            if (done == 0) {
                finished_ = true;
                return 0;
            }
        }
        if (target != out) {
            dropLeft_ -= static_cast<std::int64_t>(done);
            continue;
        }
        if (done == 0) continue; // the filter is still filling
        // The filter can overshoot a little; clean what it gives like what goes in.
        cleanSamples(out, done * static_cast<std::size_t>(channels_));
        return static_cast<std::int64_t>(done);
    }
}

} // namespace c3::audio
