#pragma once
// The output's gain: the user's volume, ramped, and the pause fade, applied to the frames that
// leave the output stage. One rule for the live output (the device callback or the silent sink)
// and for a session played again offline: the state moves on per frame, with the same float
// operations however the frames are split into calls, so both give the same samples.
// Threads: whoever owns the instance (the output holding the ring, or the renderer).

#include "engine/audio/AudioLayer.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace c3::audio {

// A change the output made, at the frame of the music (the ring's frame) where it started.
struct OutputEvent {
    enum class Kind {
        SetVolume, // the volume is value (0..kMaxGlobalVolume) at once: the output's start
        Volume,    // the volume ramps to value over OutputGain::kRampFrames
        Pause,     // the fade-out starts; past it the output takes no frames until Resume
        Resume,    // the fade-in starts
        Skip,      // frames from frame up to value (exclusive) are passed over, never heard
    };
    Kind kind = Kind::SetVolume;
    std::int64_t frame = 0;
    std::int64_t value = 0;

    bool operator==(const OutputEvent&) const = default;
};

// The gain of a volume level 0..kMaxGlobalVolume.
inline float volumeGain(int level) {
    return static_cast<float>(std::clamp(level, 0, kMaxGlobalVolume)) / kMaxGlobalVolume;
}

class OutputGain {
  public:
    // A volume change is heard over one device block, without zipper noise.
    static constexpr int kRampFrames = 2048;
    // Pause fades out, and resume fades in, over 10 ms.
    static constexpr int kFadeFrames = 441;

    // Full level, unpaused, at this volume.
    void reset(int level);
    // The volume at once (a version-1 session's volume), or ramped from where it is.
    void setVolumeNow(int level);
    void rampTo(int level);
    void setPaused(bool paused) { paused_ = paused; }

    int targetLevel() const { return target_; }
    bool paused() const { return paused_; }
    // Paused and faded out: the output takes no frames.
    bool silent() const { return paused_ && fade_ == 0; }
    // Frames the output may still take: the rest of the fade while paused, any number otherwise.
    std::size_t framesAllowed(std::size_t wanted) const {
        return paused_ ? std::min<std::size_t>(wanted, static_cast<std::size_t>(fade_)) : wanted;
    }

    // Scales frames frames of interleaved stereo in place and moves the state on by them; null:
    // only the state moves on.
    void apply(float* frames, std::size_t count);

  private:
    int target_ = kMaxGlobalVolume;
    float volume_ = 1.0f;
    float step_ = 0.0f;
    int rampLeft_ = 0;
    bool paused_ = false;
    int fade_ = kFadeFrames; // kFadeFrames: full level; 0: silent
};

} // namespace c3::audio
