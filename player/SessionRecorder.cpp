/*
 * Stamps each user action with the next pass's frame and drains the audio layer's event queue,
 * passing both first to the record and then to the observer.
 */
#include "player/SessionRecorder.h"

#include "engine/Engine.h"

namespace c3 {

void SessionRecorder::record(SessionActionKind kind, int value) {
    // The clock is read once, so the record and the observer get the same frame.
    const SessionAction action{frame(), kind, value};
    record_.add(action);
    if (observer_) observer_->sessionAction(action);
}

void SessionRecorder::takeOutputEvents() {
    audio::AudioLayer& audio = engine_.audio();
    for (audio::OutputEvent event; audio.popOutputEvent(event);) {
        record_.addOutput(event);
        if (observer_) observer_->outputEvent(event);
    }
    if (audio.outputEventsLost()) record_.markIncomplete();
}

SessionSnapshot SessionRecorder::soFar() const {
    return record_.snapshot(engine_.dataFolder(), frame());
}

} // namespace c3
