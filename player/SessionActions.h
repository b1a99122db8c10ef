#pragma once
// What the user did to the sound, as a session log records it: a track selection, Pause, resume,
// Stop and "Auto advance", each with the frame of the music at which it took effect (the first
// frame of the pass it came before; paused spans have no frames). Only the user's actions: what
// the scripts do by themselves (their Stop, an advance) follows from these when the session is
// played again with the same seed. Renaming and moving the list's selection change no sound and
// are not among them. Beside them, the output's events (audio::OutputEvent): where the output
// stage started the volume's ramp, the pause's fade-out and the resume, and passed frames over.

#include "engine/audio/OutputGain.h"

#include <cstdint>

namespace c3 {

enum class SessionActionKind {
    Select,      // value: the entry that started from its beginning
    Pause,       // value unused
    Resume,      // value unused
    Stop,        // value unused
    AutoAdvance, // value: 1 on, 0 off
};

struct SessionAction {
    std::int64_t frame = 0;
    SessionActionKind kind = SessionActionKind::Stop;
    int value = 0;

    bool operator==(const SessionAction&) const = default;
};

// Told of each user action as the player takes it, on the thread the player runs on.
class SessionActions {
  public:
    virtual ~SessionActions() = default;
    virtual void sessionAction(const SessionAction& action) = 0;
    virtual void outputEvent(const audio::OutputEvent& event) = 0;
};

} // namespace c3
