#include "engine/audio/OutputGain.h"

namespace c3::audio {

void OutputGain::reset(int level) {
    target_ = std::clamp(level, 0, kMaxGlobalVolume);
    volume_ = volumeGain(target_);
    rampLeft_ = 0;
    paused_ = false;
    fade_ = kFadeFrames;
}

void OutputGain::setVolumeNow(int level) {
    target_ = std::clamp(level, 0, kMaxGlobalVolume);
    volume_ = volumeGain(target_);
    rampLeft_ = 0;
}

void OutputGain::rampTo(int level) {
    target_ = std::clamp(level, 0, kMaxGlobalVolume);
    // From wherever a ramp under way has come to.
    step_ = (volumeGain(target_) - volume_) / static_cast<float>(kRampFrames);
    rampLeft_ = kRampFrames;
}

void OutputGain::apply(float* frames, std::size_t count) {
    std::size_t i = 0;
    while (i < count && (rampLeft_ > 0 || paused_ || fade_ < kFadeFrames)) {
        if (rampLeft_ > 0) {
            // The last frame of a ramp is the target itself, whatever the steps added up to.
            volume_ = --rampLeft_ == 0 ? volumeGain(target_) : volume_ + step_;
        }
        if (paused_) {
            if (fade_ > 0) --fade_;
        } else if (fade_ < kFadeFrames) {
            ++fade_;
        }
        const float gain = volume_ * (static_cast<float>(fade_) / kFadeFrames);
        if (frames) {
            frames[2 * i] *= gain;
            frames[2 * i + 1] *= gain;
        }
        ++i;
    }
    // Steady: the volume alone (x * 1.0f is x, so full volume leaves the samples as they are).
    if (!frames || volume_ == 1.0f) return;
    for (std::size_t k = 2 * i; k < 2 * count; ++k) frames[k] *= volume_;
}

} // namespace c3::audio
