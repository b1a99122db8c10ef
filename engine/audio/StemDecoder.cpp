#include "engine/audio/StemDecoder.h"

#include "engine/audio/AudioLayer.h"

#include <soxr.h>

#include <algorithm>
#include <cstring>
#include <numeric>

namespace c3::audio {
namespace {
constexpr std::int64_t kChunkFrames = 4096;
// Source frames of context on each side of the circle: well beyond the resampling filter's reach.
constexpr std::int64_t kMinContextFrames = 1024;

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
    if (decoder->outputFrames_ <= 0) return nullptr;
    if (decoder->source_->rate() != kOutputRate) {
        soxr_error_t error = nullptr;
        const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
        const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
        decoder->resampler_ = soxr_create(decoder->source_->rate(), kOutputRate, kOutputChannels,
                                          &error, &io, &quality, nullptr);
        if (error || !decoder->resampler_) return nullptr;
        decoder->input_.resize(static_cast<std::size_t>(kChunkFrames * kOutputChannels));
        decoder->prepareCircle(path);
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

std::int64_t StemDecoder::readStereo(StemSource& source, std::vector<float>& block, float* out,
                                     std::int64_t count) {
    count = std::min(count, kChunkFrames);
    const std::int64_t n = source.read(block.data(), count);
    const int channels = source.channels();
    for (std::int64_t i = 0; i < n; ++i) {
        const float* frame = block.data() + i * channels;
        out[2 * i] = frame[0];
        out[2 * i + 1] = channels > 1 ? frame[1] : frame[0];
    }
    return n;
}

void StemDecoder::prepareCircle(const std::string& path) {
    const std::int64_t context = contextFrames(source_->rate());
    if (context == 0) return;
    // The end comes first: read once through a second opening of the file, keeping its last
    // frames. Only a file that holds all the frames its header promised is a circle; a short one
    // is padded with silence and its ends see silence as before.
    auto tailSource = openStemSource(path);
    if (!tailSource) return;
    const auto ring = static_cast<std::size_t>(context);
    std::vector<float> last(ring * 2);
    std::vector<float> chunk(static_cast<std::size_t>(kChunkFrames) * 2);
    std::vector<float> block(static_cast<std::size_t>(kChunkFrames * tailSource->channels()));
    std::int64_t total = 0;
    for (std::int64_t n; (n = readStereo(*tailSource, block, chunk.data(), kChunkFrames)) > 0;) {
        for (std::int64_t i = 0; i < n; ++i, ++total) {
            const std::size_t at = static_cast<std::size_t>(total) % ring;
            last[2 * at] = chunk[2 * i];
            last[2 * at + 1] = chunk[2 * i + 1];
        }
    }
    if (total != source_->frames() || total <= 0) return;
    // Frame i of the lead-in is the circle's frame total - context + i; a loop shorter than the
    // context goes round more than once.
    leadIn_.resize(ring * 2);
    for (std::size_t i = 0; i < ring; ++i) {
        const std::int64_t frame =
            ((total - context + static_cast<std::int64_t>(i)) % total + total) % total;
        const std::size_t at = static_cast<std::size_t>(frame) % ring;
        leadIn_[2 * i] = last[2 * at];
        leadIn_[2 * i + 1] = last[2 * at + 1];
    }
    contextFrames_ = ring;
    dropLeft_ = context * kOutputRate / source_->rate();
    dropped_.resize(static_cast<std::size_t>(kChunkFrames) * 2);
}

// The resampler's input, chunk by chunk: lead-in, the source, then the start again. 0 at the end.
std::size_t StemDecoder::nextInput() {
    if (contextFrames_ > 0 && !leadInFed_) {
        leadInFed_ = true;
        std::copy(leadIn_.begin(), leadIn_.end(), input_.begin());
        return contextFrames_;
    }
    if (!sourceDone_) {
        const auto n = static_cast<std::size_t>(
            readStereo(*source_, sourceBlock_, input_.data(), kChunkFrames));
        if (contextFrames_ > 0 && head_.size() < contextFrames_ * 2) {
            const std::size_t keep = std::min(n, contextFrames_ - head_.size() / 2);
            head_.insert(head_.end(), input_.begin(),
                         input_.begin() + static_cast<std::ptrdiff_t>(keep * 2));
        }
        if (n > 0) return n;
        sourceDone_ = true;
    }
    if (contextFrames_ > 0 && !tailFed_ && !head_.empty()) {
        tailFed_ = true;
        const std::size_t period = head_.size() / 2;
        for (std::size_t i = 0; i < contextFrames_; ++i) {
            input_[2 * i] = head_[2 * (i % period)];
            input_[2 * i + 1] = head_[2 * (i % period) + 1];
        }
        return contextFrames_;
    }
    return 0;
}

std::int64_t StemDecoder::resample(float* out, std::int64_t room) {
    if (inputPos_ == inputLen_ && !inputDone_) {
        inputLen_ = nextInput();
        inputPos_ = 0;
        inputDone_ = inputLen_ == 0;
    }
    // The lead-in's output goes nowhere.
    float* target = out;
    auto space = static_cast<std::size_t>(room);
    if (dropLeft_ > 0) {
        target = dropped_.data();
        space = static_cast<std::size_t>(std::min(dropLeft_, kChunkFrames));
    }
    std::size_t done = 0;
    if (inputPos_ < inputLen_) {
        std::size_t used = 0;
        soxr_process(resampler_, input_.data() + 2 * inputPos_, inputLen_ - inputPos_, &used,
                     target, space, &done);
        inputPos_ += used;
    } else {
        // End of input: drain what the filter still holds.
        soxr_process(resampler_, nullptr, 0, nullptr, target, space, &done);
        drained_ = done == 0;
    }
    if (dropLeft_ > 0) {
        dropLeft_ -= static_cast<std::int64_t>(done);
        return 0;
    }
    return static_cast<std::int64_t>(done);
}

std::int64_t StemDecoder::decode(float* out, std::int64_t count) {
    const std::int64_t want = std::min(count, outputFrames_ - emitted_);
    std::int64_t produced = 0;
    while (produced < want) {
        float* dst = out + 2 * produced;
        const std::int64_t room = want - produced;
        std::int64_t made = 0;
        bool exhausted = false;
        if (!resampler_) {
            made = sourceDone_ ? 0 : readStereo(*source_, sourceBlock_, dst, room);
            sourceDone_ = sourceDone_ || made == 0;
            exhausted = sourceDone_;
        } else {
            made = resample(dst, room);
            exhausted = inputDone_ && drained_;
        }
        if (made == 0 && exhausted) {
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
