#pragma once
// One playing stream as the mixer sees it. Created and deleted on the GUI thread; between the
// Add and Remove commands only the mixer writes the plain fields. The atomics are what the mixer
// publishes back for the GUI thread's questions.

#include "engine/audio/AudioLayer.h"
#include "engine/audio/StemAsset.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace c3::audio {

// The audio thread publishes through these; a lock inside one would be a lock on that thread.
static_assert(std::atomic<float>::is_always_lock_free);

enum class PlayState : std::uint8_t { Stopped, Playing, Paused, Ended };

struct Voice {
    Voice(StreamId streamId, std::shared_ptr<const StemAsset> stem)
        : id(streamId), asset(std::move(stem)) {}

    const StreamId id;
    const std::shared_ptr<const StemAsset> asset; // released on the GUI thread with the voice

    // Mixer thread. The stem's data, taken once the asset is Ready; until then a playing voice
    // waits where it is.
    bool bound = false;
    std::int64_t length = 0;
    const std::unique_ptr<std::int16_t[]>* blocks = nullptr; // null without decoding
    int channels = 0;
    std::int64_t position = 0;
    PlayState state = PlayState::Stopped;
    bool loop = false;
    bool notify = false;
    float volume = 1.0f;
    float slideTarget = 1.0f;
    float slideStep = 0.0f;
    std::int64_t slideLeft = 0; // frames
    bool unsent = false;        // a notification waits for room in the queue
    Voice* next = nullptr;

    // Published by the mixer.
    std::atomic<float> publishedVolume{1.0f};
    std::atomic<bool> publishedSliding{false};
    std::atomic<std::int64_t> publishedPosition{0};
    std::atomic<float> publishedPeak{0.0f}; // of the last block, while metering is on
    std::atomic<std::uint32_t> appliedCommands{0};
    std::atomic<bool> retired{false}; // unlinked: the GUI thread may delete it
    // Set by the mixer when it queues an end or restart, cleared by the GUI thread when it takes
    // it: however often a short loop restarts, one notification per voice waits at a time.
    std::atomic<bool> notificationQueued{false};
};

// The mixer publishes through these without a lock.
static_assert(std::atomic<float>::is_always_lock_free);
static_assert(std::atomic<bool>::is_always_lock_free);
static_assert(std::atomic<std::int64_t>::is_always_lock_free);
static_assert(std::atomic<std::uint32_t>::is_always_lock_free);

} // namespace c3::audio
