/*
 * Replays a session's output events over rendered stereo frames. A pull source hands over one
 * event at a time, and play walks the music in spans that end where the next event falls, so each
 * event takes effect at its exact frame. Gain, pause and skip state carry over between calls, so
 * frames have to come in rising order.
 */
#include "render/ReplayGain.h"

#include <algorithm>

namespace c3::render {

using Kind = audio::OutputEvent::Kind;

OutputSource outputOf(std::shared_ptr<const SessionSnapshot> session) {
    return [session = std::move(session), next = std::size_t{0}](audio::OutputEvent& e) mutable {
        if (next >= session->output.size()) return false;
        e = session->output[next++];
        return true;
    };
}

void ReplayGain::applyDue(std::int64_t frame) {
    for (; pending_ && next_.frame <= frame; take()) {
        const audio::OutputEvent& e = next_;
        switch (e.kind) {
        case Kind::SetVolume: gain_.setVolumeNow(static_cast<int>(e.value)); break;
        case Kind::Volume: gain_.rampTo(static_cast<int>(e.value)); break;
        case Kind::Pause: gain_.setPaused(true); break;
        case Kind::Resume: gain_.setPaused(false); break;
        case Kind::Skip: skipTo_ = std::max(skipTo_, e.value); break;
        }
    }
}

void ReplayGain::run(std::int64_t from, std::int64_t to, const float* in, std::int64_t inFirst) {
    for (std::int64_t m = from; m < to;) {
        applyDue(m);
        // applyDue has used up what is due at m, so a pending event lies past m and the span is
        // never empty. With m 0, to 441 and an event at 100, the spans are 0 to 100 and 100 to
        // 441.
        const std::int64_t until = pending_ ? std::min(to, next_.frame) : to;
        if (m < skipTo_) {
            m = std::min(until, skipTo_);
            continue;
        }
        // Paused, the output takes the fade's frames; past them nothing is heard until the
        // resume (or a skip) comes.
        const auto span = static_cast<std::size_t>(until - m);
        const std::size_t heard = gain_.framesAllowed(span);
        if (in) {
            const std::size_t at = buffer_.size();
            const float* src = in + 2 * (m - inFirst);
            buffer_.insert(buffer_.end(), src, src + 2 * heard);
            gain_.apply(buffer_.data() + at, heard);
        } else {
            gain_.apply(nullptr, heard);
        }
        m = until;
    }
}

void ReplayGain::play(std::int64_t first, const float* frames, std::size_t count,
                      const AudioSink& sink) {
    // Without samples the gap still moves fades and events on, so the gain is right at first.
    if (first > frame_) run(frame_, first, nullptr, 0);
    buffer_.clear();
    const std::int64_t end = first + static_cast<std::int64_t>(count);
    run(std::max(first, frame_), end, frames, first);
    frame_ = std::max(frame_, end);
    if (sink && !buffer_.empty()) sink(buffer_.data(), buffer_.size() / 2);
}

} // namespace c3::render
