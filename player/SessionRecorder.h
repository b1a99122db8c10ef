#pragma once
// Session recording: the user's actions that change the sound (SessionActions.h), each with the
// frame of the next pass from the clock the owner of the passes gives, and the output's events
// (where it ramped the volume, faded for a pause or resume, passed frames over), taken from the
// audio layer with the frame where the output applied them. Both are kept in memory
// (SessionRecord) for "Save what played" and told to one observer (the session log file).
// The player decides what is the user's doing and records it here.
// Threads: the thread that runs the player; soFar() and frame() on any thread once the clock is
// set (before the player starts).

#include "player/SessionActions.h"
#include "player/SessionRecord.h"

#include <cstdint>
#include <functional>

namespace c3 {

class Engine;

class SessionRecorder {
  public:
    // engine: its audio layer gives the output's events; its data folder goes with the session.
    explicit SessionRecorder(Engine& engine) : engine_(engine) {}

    // frameNow: the first frame of the next pass, in the music's own time (paused spans are not
    // in it). Without it every action is at frame 0.
    void setClock(std::function<std::int64_t()> frameNow) { frameNow_ = std::move(frameNow); }
    // The random seed of this graph, which a replay of the session needs.
    void setSeed(std::uint64_t seed) { record_.setSeed(seed); }
    // Told of each action and output event after it is kept. Not owned; null: none.
    void setObserver(SessionActions* observer) { observer_ = observer; }

    // Keeps a user action at the frame of the next pass.
    void record(SessionActionKind kind, int value = 0);
    // Live: keeps the output's events that came in.
    void takeOutputEvents();

    // The session so far, up to the frame of the next pass.
    SessionSnapshot soFar() const;
    // The frame of the next pass, where an action now would take effect.
    std::int64_t frame() const { return frameNow_ ? frameNow_() : 0; }

  private:
    Engine& engine_;
    std::function<std::int64_t()> frameNow_;
    SessionRecord record_;
    SessionActions* observer_ = nullptr;
};

} // namespace c3
