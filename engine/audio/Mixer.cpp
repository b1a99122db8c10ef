#include "engine/audio/Mixer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace c3::audio {
namespace {

constexpr std::size_t kCommandCapacity = 8192;
// Far more than the GUI thread can fall behind between two timer passes; a voice whose
// notification does not fit keeps it and retries at the next render.
constexpr std::size_t kNotificationCapacity = 16384;

// One frame of a running slide: the only place the ramp moves, whether the frame is mixed or not.
inline void rampOneFrame(Voice& voice) {
    --voice.slideLeft;
    if (voice.slideLeft == 0)
        voice.volume = voice.slideTarget;
    else if (voice.slideStep > 0.0f)
        voice.volume = std::min(voice.volume + voice.slideStep, voice.slideTarget);
    else
        voice.volume = std::max(voice.volume + voice.slideStep, voice.slideTarget);
}

// Kept apart so the compiler vectorises the constant-gain path.
void addScaled(float* __restrict out, const float* __restrict src, std::int64_t samples,
               float gain) {
    for (std::int64_t i = 0; i < samples; ++i) out[i] += src[i] * gain;
}

} // namespace

Mixer::Mixer(bool decodeSamples)
    : decodeSamples_(decodeSamples), commands_(kCommandCapacity),
      notifications_(kNotificationCapacity) {}

void Mixer::render(float* out, std::size_t frames) {
    Command command;
    while (commands_.pop(command)) apply(command);
    if (anyUnsent_) flushUnsent();
    if (out) std::memset(out, 0, frames * kOutputChannels * sizeof(float));
    float* target = decodeSamples_ ? out : nullptr;
    const float global =
        static_cast<float>(globalVolume_.load(std::memory_order_relaxed)) / kMaxGlobalVolume;
    const bool metering = metering_.load(std::memory_order_relaxed);
    for (Voice* voice = head_; voice; voice = voice->next) {
        const bool playing = voice->state == PlayState::Playing;
        const std::int64_t from = voice->position;
        const float volumeBefore = voice->volume;
        if (playing) mixVoice(*voice, target, frames, global);
        if (metering) meter(*voice, playing, from, frames, volumeBefore, global);
        publish(*voice);
    }
    framesRendered_.fetch_add(frames, std::memory_order_relaxed);
    starvedFrames_.store(starvedLocal_, std::memory_order_relaxed);
}

void Mixer::mixVoice(Voice& voice, float* out, std::size_t frames, float global) {
    if (voice.length <= 0) { // an empty source would never advance
        voice.state = PlayState::Ended;
        return;
    }
    auto remaining = static_cast<std::int64_t>(frames);
    std::int64_t offset = 0;
    while (remaining > 0) {
        const std::int64_t n = std::min(remaining, voice.length - voice.position);
        mixSpan(voice, out ? out + 2 * offset : nullptr, n, global);
        voice.position += n;
        offset += n;
        remaining -= n;
        if (voice.position == voice.length) {
            // The wrap happens inside this block, so a loop has no gap; the notification leaves
            // in the same block as the last frame.
            notifyEnd(voice);
            if (!voice.loop) {
                voice.state = PlayState::Ended;
                return;
            }
            voice.position = 0;
        }
    }
}

void Mixer::mixSpan(Voice& voice, float* out, std::int64_t count, float global) {
    std::int64_t available = count;
    if (voice.samples) {
        const std::int64_t ready = voice.asset->framesReady.load(std::memory_order_acquire);
        available = std::clamp<std::int64_t>(ready - voice.position, 0, count);
        // Data not decoded yet plays as silence; time goes on, the mix never waits.
        starvedLocal_ += static_cast<std::uint64_t>(count - available);
    }
    if (!out || !voice.samples) {
        advanceVolume(voice, count);
        return;
    }
    const float* src = voice.samples + 2 * voice.position;
    std::int64_t i = 0;
    if (voice.slideLeft > 0) {
        const std::int64_t ramp = std::min(available, voice.slideLeft);
        for (; i < ramp; ++i) {
            rampOneFrame(voice);
            const float gain = voice.volume * global;
            out[2 * i] += src[2 * i] * gain;
            out[2 * i + 1] += src[2 * i + 1] * gain;
        }
    }
    const float gain = voice.volume * global;
    if (gain != 0.0f && available > i)
        addScaled(out + 2 * i, src + 2 * i, 2 * (available - i), gain);
    advanceVolume(voice, count - available);
}

// Frames that are not mixed move the slide exactly as mixed ones do.
void Mixer::advanceVolume(Voice& voice, std::int64_t count) {
    const std::int64_t n = std::min(count, voice.slideLeft);
    for (std::int64_t i = 0; i < n; ++i) rampOneFrame(voice);
}

// The peak of what the voice added to the block: its loudest sample in the frames it played, at
// the louder end of any ramp. Frames not decoded yet were silence.
void Mixer::meter(Voice& voice, bool played, std::int64_t from, std::size_t frames,
                  float volumeBefore, float global) const {
    float peak = 0.0f;
    if (played && voice.samples && voice.length > 0) {
        const std::int64_t ready = voice.asset->framesReady.load(std::memory_order_acquire);
        auto left = static_cast<std::int64_t>(frames);
        std::int64_t at = from;
        while (left > 0) {
            const std::int64_t n = std::min(left, voice.length - at);
            const std::int64_t end = std::min(at + n, ready);
            for (std::int64_t i = 2 * at; i < 2 * end; ++i)
                peak = std::max(peak, std::fabs(voice.samples[i]));
            left -= n;
            if (!voice.loop) break;
            at = 0;
        }
        peak *= std::max(volumeBefore, voice.volume) * global;
    }
    voice.publishedPeak.store(peak, std::memory_order_relaxed);
}

void Mixer::notifyEnd(Voice& voice) {
    if (!voice.notify) return;
    if (voice.unsentNotifications > 0 || !notifications_.push(voice.id)) {
        ++voice.unsentNotifications;
        anyUnsent_ = true;
    }
}

void Mixer::flushUnsent() {
    anyUnsent_ = false;
    for (Voice* voice = head_; voice; voice = voice->next) {
        while (voice->unsentNotifications > 0 && notifications_.push(voice->id))
            --voice->unsentNotifications;
        anyUnsent_ = anyUnsent_ || voice->unsentNotifications > 0;
    }
}

void Mixer::publish(Voice& voice) {
    voice.publishedVolume.store(voice.volume, std::memory_order_relaxed);
    voice.publishedSliding.store(voice.slideLeft > 0, std::memory_order_relaxed);
    voice.publishedPosition.store(voice.position, std::memory_order_relaxed);
}

void Mixer::apply(const Command& command) {
    Voice& voice = *command.voice;
    switch (command.kind) {
    case Command::Kind::Add:
        if (tail_)
            tail_->next = &voice;
        else
            head_ = &voice;
        tail_ = &voice;
        break;
    case Command::Kind::Remove: {
        Voice* previous = nullptr;
        for (Voice* v = head_; v; previous = v, v = v->next) {
            if (v != &voice) continue;
            (previous ? previous->next : head_) = v->next;
            if (tail_ == v) tail_ = previous;
            break;
        }
        // After this store the GUI thread may delete the voice: nothing touches it afterwards.
        voice.retired.store(true, std::memory_order_release);
        return;
    }
    case Command::Kind::SetLoop: voice.loop = command.amount != 0; break;
    case Command::Kind::SetNotify: voice.notify = command.amount != 0; break;
    case Command::Kind::SetVolume:
        voice.volume = clampVolume(command.value);
        voice.slideTarget = voice.volume;
        voice.slideLeft = 0;
        break;
    case Command::Kind::Slide: {
        const float target = clampVolume(command.value);
        const std::int64_t frames = slideFrames(command.amount);
        voice.slideTarget = target;
        if (frames == 0) {
            voice.volume = target;
            voice.slideLeft = 0;
        } else {
            voice.slideLeft = frames;
            voice.slideStep = (target - voice.volume) / static_cast<float>(frames);
        }
        break;
    }
    case Command::Kind::Play:
        if (command.amount != 0 || voice.state == PlayState::Ended) voice.position = 0;
        voice.state = PlayState::Playing;
        break;
    case Command::Kind::Pause:
        if (voice.state == PlayState::Playing) voice.state = PlayState::Paused;
        break;
    case Command::Kind::Stop: voice.state = PlayState::Stopped; break;
    }
    publish(voice);
    voice.appliedCommands.store(command.sequence, std::memory_order_release);
}

void Mixer::reset() {
    Command command;
    while (commands_.pop(command)) {
    }
    StreamId id = 0;
    while (notifications_.pop(id)) {
    }
    head_ = tail_ = nullptr;
    anyUnsent_ = false;
}

} // namespace c3::audio
