#include "engine/audio/Mixer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace c3::audio {
namespace {

// Far more than the owner can fall behind between two timer passes; a voice whose notification
// does not fit keeps it and retries at the next render.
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

// Kept apart so the compiler vectorises the constant-gain paths.
void addScaledStereo(float* __restrict out, const std::int16_t* __restrict src, std::int64_t frames,
                     float gain) {
    for (std::int64_t i = 0; i < 2 * frames; ++i) out[i] += fromStored(src[i]) * gain;
}
void addScaledMono(float* __restrict out, const std::int16_t* __restrict src, std::int64_t frames,
                   float gain) {
    for (std::int64_t i = 0; i < frames; ++i) {
        const float v = fromStored(src[i]) * gain;
        out[2 * i] += v;
        out[2 * i + 1] += v;
    }
}

// However many voices add up, what leaves the mixer is a valid sample.
void limit(float* __restrict out, std::size_t samples) {
    for (std::size_t i = 0; i < samples; ++i) out[i] = std::clamp(out[i], -1.0f, 1.0f);
}

} // namespace

Mixer::Mixer(bool decodeSamples)
    : decodeSamples_(decodeSamples), notifications_(kNotificationCapacity) {}

bool Mixer::sounding() const {
    if (anyUnsent_) return true;
    for (const Voice* voice = head_; voice; voice = voice->next)
        if (voice->state == PlayState::Playing) return true;
    return false;
}

void Mixer::render(float* out, std::size_t frames) {
    if (anyUnsent_) flushUnsent();
    if (out) std::memset(out, 0, frames * kOutputChannels * sizeof(float));
    float* target = decodeSamples_ ? out : nullptr;
    const bool metering = metering_;
    for (Voice* voice = head_; voice; voice = voice->next) {
        const bool playing = voice->state == PlayState::Playing && bind(*voice, frames);
        const std::int64_t from = voice->position;
        const float volumeBefore = voice->volume;
        if (playing) mixVoice(*voice, target, frames);
        if (metering) meter(*voice, playing, from, frames, volumeBefore);
    }
    if (target) limit(target, frames * kOutputChannels);
    framesRendered_.fetch_add(frames, std::memory_order_relaxed);
    starvedFrames_.store(starvedLocal_, std::memory_order_relaxed);
}

// True once the voice has its stem's data. A refused stem never plays; one still decoding holds
// the voice where it is (its slide too) and counts as starved.
bool Mixer::bind(Voice& voice, std::size_t frames) {
    if (voice.bound) return true;
    const StemAsset& asset = *voice.asset;
    switch (asset.state.load(std::memory_order_acquire)) {
    case StemState::Ready:
        voice.length = asset.frames;
        voice.blocks = asset.blocks.empty() ? nullptr : asset.blocks.data();
        voice.channels = asset.channels;
        voice.bound = true;
        return true;
    case StemState::Refused: voice.state = PlayState::Ended; return false;
    case StemState::Decoding: starvedLocal_ += frames; return false;
    }
    return false;
}

void Mixer::mixVoice(Voice& voice, float* out, std::size_t frames) {
    if (voice.length <= 0) { // an empty source would never advance
        voice.state = PlayState::Ended;
        return;
    }
    auto remaining = static_cast<std::int64_t>(frames);
    std::int64_t offset = 0;
    while (remaining > 0) {
        const std::int64_t n = std::min(remaining, voice.length - voice.position);
        mixSpan(voice, out ? out + 2 * offset : nullptr, n);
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

void Mixer::mixSpan(Voice& voice, float* out, std::int64_t count) {
    if (!out || !voice.blocks) {
        advanceVolume(voice, count);
        return;
    }
    const int channels = voice.channels;
    std::int64_t position = voice.position;
    while (count > 0) {
        // One piece within a block at a time.
        constexpr std::int64_t kBlock = StemAsset::kBlockFrames;
        const std::int64_t inBlock = position % kBlock;
        const std::int64_t n = std::min(count, kBlock - inBlock);
        const std::int16_t* src = voice.blocks[position / kBlock].get() + inBlock * channels;
        std::int64_t i = 0;
        if (voice.slideLeft > 0) {
            const std::int64_t ramp = std::min(n, voice.slideLeft);
            for (; i < ramp; ++i) {
                rampOneFrame(voice);
                const float gain = voice.volume;
                const float left = fromStored(src[channels * i]);
                const float right = channels == 2 ? fromStored(src[2 * i + 1]) : left;
                out[2 * i] += left * gain;
                out[2 * i + 1] += right * gain;
            }
        }
        const float gain = voice.volume;
        if (gain != 0.0f && n > i) {
            if (channels == 2)
                addScaledStereo(out + 2 * i, src + 2 * i, n - i, gain);
            else
                addScaledMono(out + 2 * i, src + i, n - i, gain);
        }
        out += 2 * n;
        position += n;
        count -= n;
    }
}

// Frames that are not mixed move the slide exactly as mixed ones do.
void Mixer::advanceVolume(Voice& voice, std::int64_t count) {
    const std::int64_t n = std::min(count, voice.slideLeft);
    for (std::int64_t i = 0; i < n; ++i) rampOneFrame(voice);
}

// The peak of what the voice added to the block: its loudest sample in the frames it played, at
// the louder end of any ramp. Frames not decoded yet were silence.
void Mixer::meter(Voice& voice, bool played, std::int64_t from, std::size_t frames,
                  float volumeBefore) const {
    float peak = 0.0f;
    if (played && voice.blocks && voice.length > 0) {
        constexpr std::int64_t kBlock = StemAsset::kBlockFrames;
        const int channels = voice.channels;
        int loudest = 0;
        auto left = static_cast<std::int64_t>(frames);
        std::int64_t at = from;
        while (left > 0) {
            const std::int64_t n = std::min(left, voice.length - at);
            for (std::int64_t p = at; p < at + n;) {
                const std::int64_t inBlock = p % kBlock;
                const std::int64_t m = std::min(at + n - p, kBlock - inBlock);
                const std::int16_t* src = voice.blocks[p / kBlock].get() + inBlock * channels;
                for (std::int64_t i = 0; i < m * channels; ++i)
                    loudest = std::max(loudest, std::abs(static_cast<int>(src[i])));
                p += m;
            }
            left -= n;
            if (!voice.loop) break;
            at = 0;
        }
        peak = std::fabs(fromStored(static_cast<std::int16_t>(std::min(loudest, 32767)))) *
               std::max(volumeBefore, voice.volume);
    }
    voice.peak = peak;
}

void Mixer::notifyEnd(Voice& voice) {
    // The engine only needs to know that it happened since it last looked.
    if (!voice.notify || voice.notificationQueued) return;
    voice.notificationQueued = true;
    if (!notifications_.push(voice.id)) {
        voice.unsent = true;
        anyUnsent_ = true;
    }
}

void Mixer::flushUnsent() {
    anyUnsent_ = false;
    for (Voice* voice = head_; voice; voice = voice->next) {
        if (voice->unsent && notifications_.push(voice->id)) voice->unsent = false;
        anyUnsent_ = anyUnsent_ || voice->unsent;
    }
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
}

void Mixer::reset() {
    StreamId id = 0;
    while (notifications_.pop(id)) {
    }
    head_ = tail_ = nullptr;
    anyUnsent_ = false;
}

} // namespace c3::audio
