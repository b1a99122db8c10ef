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
#include <functional>
#include <memory>
#include <vector>

namespace c3::render {

// A session's output events in order, one per call, false after the last: from a session in
// memory (outputOf), or read from its log as the replay reaches them (SessionLogStream).
using OutputSource = std::function<bool(audio::OutputEvent&)>;
OutputSource outputOf(std::shared_ptr<const SessionSnapshot> session);

class ReplayGain {
  public:
    explicit ReplayGain(OutputSource events) : events_(std::move(events)) { take(); }

    // Frames [first, first + count) of the music, in order (a later first passes over the frames
    // between, which are not heard). What the output played of them goes to sink, if any.
    void play(std::int64_t first, const float* frames, std::size_t count, const AudioSink& sink);

  private:
    void applyDue(std::int64_t frame);
    // Runs frames [from, to) through the gain; heard ones are appended to buffer_ unless in is
    // null (in: the samples of frame inFirst on).
    void run(std::int64_t from, std::int64_t to, const float* in, std::int64_t inFirst);

    void take() { pending_ = events_(next_); }
    OutputSource events_;
    audio::OutputEvent next_; // the next output event, while pending_
    bool pending_ = false;
    audio::OutputGain gain_;
    std::int64_t frame_ = 0; // the next frame of the music
    std::int64_t skipTo_ = 0;
    std::vector<float> buffer_;
};

} // namespace c3::render
