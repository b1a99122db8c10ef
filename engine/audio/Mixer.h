#pragma once
// Mixes every playing voice into a caller-supplied buffer. The same code runs behind the output
// device, the silent sink and offline rendering.
//
// Threads: every method on the layer's owner thread (the render-ahead thread live, the caller's
// offline), except framesRendered() and starvedFrames() (any thread). Commands are applied at
// once; render() never blocks, allocates or touches disk. The output is always finite and within
// -1..1.

#include "engine/audio/SpscQueue.h"
#include "engine/audio/Voice.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace c3::audio {

// NaN becomes silence: one bad value must not poison the whole mix.
inline float clampVolume(float v) {
    return v >= 0.0f ? (v > 1.0f ? 1.0f : v) : 0.0f;
}
// Length of a slide in output frames, rounded to the nearest frame; 0 means the volume is set at
// once.
inline std::int64_t slideFrames(std::uint32_t ms) {
    return (static_cast<std::int64_t>(ms) * kOutputRate + 500) / 1000;
}

struct Command {
    enum class Kind : std::uint8_t {
        Add,
        Remove,
        SetLoop,
        SetNotify,
        SetVolume,
        Slide,
        Play,
        Pause,
        Stop
    };
    Kind kind = Kind::Add;
    Voice* voice = nullptr;
    float value = 0.0f;       // volume or slide target
    std::uint32_t amount = 0; // slide ms, or a flag (loop, notify, restart)
};

class Mixer {
  public:
    explicit Mixer(bool decodeSamples);

    // Takes effect at once, before the next frame mixed. After Remove the voice is no longer
    // touched and may be deleted.
    void apply(const Command& command);
    // The caller clears the voice's notificationQueued once it has taken the notification.
    bool popNotification(StreamId& id) { return notifications_.pop(id); }
    // Off, the mixer measures nothing: a level meter costs only while someone looks at it.
    void setMetering(bool on) { metering_ = on; }

    // out may be null: positions, volumes and notifications advance without mixing.
    void render(float* out, std::size_t frames);
    // True while any voice plays (or waits for its stem) or a notification waits to leave.
    bool sounding() const;

    std::uint64_t framesRendered() const { return framesRendered_.load(std::memory_order_relaxed); }
    // Frames a playing stream waited because its stem was not decoded yet.
    std::uint64_t starvedFrames() const { return starvedFrames_.load(std::memory_order_relaxed); }

    // Forget every voice.
    void reset();

  private:
    void mixVoice(Voice& voice, float* out, std::size_t frames);
    void mixSpan(Voice& voice, float* out, std::int64_t count);
    static void advanceVolume(Voice& voice, std::int64_t count);
    void notifyEnd(Voice& voice);
    void meter(Voice& voice, bool played, std::int64_t from, std::size_t frames,
               float volumeBefore) const;
    void flushUnsent();
    bool bind(Voice& voice, std::size_t frames);

    const bool decodeSamples_;
    SpscQueue<StreamId> notifications_; // pushed and popped on the one thread: a bounded queue
    bool metering_ = false;
    Voice* head_ = nullptr;
    Voice* tail_ = nullptr;
    bool anyUnsent_ = false;
    std::uint64_t starvedLocal_ = 0;
    // stats() reads these from any thread.
    std::atomic<std::uint64_t> framesRendered_{0};
    std::atomic<std::uint64_t> starvedFrames_{0};
};

static_assert(std::atomic<std::uint64_t>::is_always_lock_free);

} // namespace c3::audio
