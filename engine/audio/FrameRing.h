#pragma once
// Single-producer single-consumer ring of interleaved stereo float frames: the render-ahead
// thread writes finished audio, the output (device callback or silent sink) reads it. Neither
// side blocks, locks or allocates after construction. Counters run on forever; their difference
// is the fill, so "how far ahead" is one subtraction. An output that may go back (the sound
// server's client takes back what it queued) holds frames it has read until it lets them go.

#include "engine/audio/AudioLayer.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

namespace c3::audio {

class FrameRing {
  public:
    // capacity in frames, a power of two.
    explicit FrameRing(std::size_t capacity)
        : capacity_(capacity), samples_(new float[capacity * kOutputChannels]) {}

    std::size_t capacity() const { return capacity_; }
    // Frames waiting to be read; either side may ask.
    std::size_t size() const {
        return static_cast<std::size_t>(written_.load(std::memory_order_acquire) -
                                        read_.load(std::memory_order_acquire));
    }
    // Frames read since construction: the output's place in the music.
    std::uint64_t framesRead() const { return read_.load(std::memory_order_acquire); }
    std::uint64_t framesWritten() const { return written_.load(std::memory_order_acquire); }

    // Frames the producer may write now: what is neither waiting nor held.
    std::size_t space() const {
        return capacity_ - static_cast<std::size_t>(written_.load(std::memory_order_acquire) -
                                                    held_.load(std::memory_order_acquire));
    }

    // Producer only. Copies up to frames frames; returns how many fitted.
    std::size_t write(const float* in, std::size_t frames) {
        const std::uint64_t at = written_.load(std::memory_order_relaxed);
        const std::size_t n = std::min(frames, space());
        copy(n, at, [&](std::size_t ringAt, std::size_t from, std::size_t count) {
            std::memcpy(samples_.get() + ringAt * kOutputChannels, in + from * kOutputChannels,
                        count * kOutputChannels * sizeof(float));
        });
        written_.store(at + n, std::memory_order_release);
        return n;
    }

    // Consumer only. Copies up to frames frames into out (null: drops them); returns how many.
    std::size_t read(float* out, std::size_t frames) {
        const std::uint64_t at = read_.load(std::memory_order_relaxed);
        const auto available =
            static_cast<std::size_t>(written_.load(std::memory_order_acquire) - at);
        const std::size_t n = std::min(frames, available);
        if (out)
            copy(n, at, [&](std::size_t ringAt, std::size_t to, std::size_t count) {
                std::memcpy(out + to * kOutputChannels, samples_.get() + ringAt * kOutputChannels,
                            count * kOutputChannels * sizeof(float));
            });
        read_.store(at + n, std::memory_order_release);
        if (!holding_) held_.store(at + n, std::memory_order_release);
        return n;
    }

    // Consumer only. From now on frames read stay until let go (hold(false) lets all go).
    void hold(bool on) {
        holding_ = on;
        if (!on) held_.store(read_.load(std::memory_order_relaxed), std::memory_order_release);
    }
    // Consumer only, while holding: frames before frame may be overwritten.
    void letGo(std::uint64_t frame) {
        held_.store(std::clamp(frame, held_.load(std::memory_order_relaxed),
                               read_.load(std::memory_order_relaxed)),
                    std::memory_order_release);
    }
    // Consumer only, while holding: reads again from frame, which must not be let go.
    void rewind(std::uint64_t frame) {
        read_.store(std::clamp(frame, held_.load(std::memory_order_relaxed),
                               read_.load(std::memory_order_relaxed)),
                    std::memory_order_release);
    }

  private:
    // Calls piece(ring frame, caller frame, count) for the at most two pieces around the end.
    template <typename Piece> void copy(std::size_t n, std::uint64_t at, Piece piece) const {
        const auto start = static_cast<std::size_t>(at & (capacity_ - 1));
        const std::size_t first = std::min(n, capacity_ - start);
        if (first > 0) piece(start, 0, first);
        if (n > first) piece(0, first, n - first);
    }

    const std::size_t capacity_;
    std::unique_ptr<float[]> samples_;
    alignas(64) std::atomic<std::uint64_t> written_{0};
    alignas(64) std::atomic<std::uint64_t> read_{0};
    std::atomic<std::uint64_t> held_{0}; // frames before it may be overwritten
    bool holding_ = false;               // the consumer's own
};

} // namespace c3::audio
