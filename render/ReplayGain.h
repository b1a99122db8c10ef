#pragma once
// A session's output stage played again: the renderer's frames go through the live output's gain
// rule (audio::OutputGain) with the session's output events applied at their frames, mid-pass
// too, and the frames the output never took (past a pause's fade-out until the resume, or passed
// over) are left out. So a replay gives what the output played, sample for sample.
// Threads: the renderer's.

#include "engine/audio/OutputGain.h"
#include "player/SessionRecord.h"
#include "render/Simulation.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace c3::render {

class ReplayGain {
  public:
    explicit ReplayGain(std::shared_ptr<const SessionSnapshot> session)
        : session_(std::move(session)) {}

    // Frames [first, first + count) of the music, in order (a later first passes over the frames
    // between, which are not heard). What the output played of them goes to sink, if any.
    void play(std::int64_t first, const float* frames, std::size_t count, const AudioSink& sink);

  private:
    void applyDue(std::int64_t frame);
    // Runs frames [from, to) through the gain; heard ones are appended to buffer_ unless in is
    // null (in: the samples of frame inFirst on).
    void run(std::int64_t from, std::int64_t to, const float* in, std::int64_t inFirst);

    std::shared_ptr<const SessionSnapshot> session_;
    audio::OutputGain gain_;
    std::size_t next_ = 0;   // the next output event
    std::int64_t frame_ = 0; // the next frame of the music
    std::int64_t skipTo_ = 0;
    std::vector<float> buffer_;
};

} // namespace c3::render
