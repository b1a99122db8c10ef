#pragma once
// One playing stream as the mixer sees it. Created, changed, mixed and deleted on the layer's
// owner thread (the render-ahead thread live), so its fields are plain.

#include "engine/audio/AudioLayer.h"
#include "engine/audio/StemAsset.h"

#include <cstdint>
#include <memory>

namespace c3::audio {

enum class PlayState : std::uint8_t { Stopped, Playing, Paused, Ended };

struct Voice {
    Voice(StreamId streamId, std::shared_ptr<const StemAsset> stem)
        : id(streamId), asset(std::move(stem)) {}

    const StreamId id;
    const std::shared_ptr<const StemAsset> asset;

    // The stem's data, taken once the asset is Ready; until then a playing voice waits where it
    // is.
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
    float peak = 0.0f; // of the last block, while metering is on
    // Set when an end or restart is queued, cleared when the layer hands it on: however often a
    // short loop restarts, one notification per voice waits at a time.
    bool notificationQueued = false;
};

} // namespace c3::audio
