#pragma once
// The loop the renderer and the live player both run: a timer pass (while the player's timer is
// enabled), then that pass's 441 frames of audio, then the clock moves on by 10 ms. The clock is
// the music's own (passes x 10 ms), set from the pass count so long runs do not drift, so a given
// seed and the same actions at the same passes give the same music offline and live.
// Threads: the thread that runs the player (the renderer's, or the live player thread).

#include "engine/Clock.h"
#include "engine/audio/AudioLayer.h"
#include "player/Player.h"

#include <cstddef>
#include <cstdint>

namespace c3::render {

inline constexpr int kPassesPerSecond = 100;
inline constexpr std::size_t kFramesPerPass = audio::kOutputRate / kPassesPerSecond; // 441

class PassLoop {
  public:
    PassLoop(Player& player, audio::AudioLayer& audio, SimulatedClock& clock)
        : player_(player), audio_(audio), clock_(clock) {}

    // One pass: the timer pass if the player's timer is enabled, then kFramesPerPass frames of
    // interleaved stereo float into out (null: positions advance, nothing is mixed).
    void runPass(float* out) {
        if (player_.transport().timerEnabled) player_.TimerPass();
        audio_.render(out, kFramesPerPass);
        ++passes_;
        clock_.set(now());
    }

    // Passes run so far; the next pass is this one.
    std::int64_t passes() const { return passes_; }
    // Music time: seconds of the passes run so far.
    double now() const { return static_cast<double>(passes_) / kPassesPerSecond; }

  private:
    Player& player_;
    audio::AudioLayer& audio_;
    SimulatedClock& clock_;
    std::int64_t passes_ = 0;
};

} // namespace c3::render
