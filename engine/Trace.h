#pragma once
// What the engine, the player and the scripts report of a run: the renderer writes it as JSON
// lines, the tests assert on it. The observer is optional and called on the thread that runs the
// passes (live, the player thread).

#include <cstdint>
#include <string>

namespace c3 {

enum class TraceKind {
    Select,     // track, name
    Start,      // voice, stem, loop, volume; for a loop also fadeIn, hold, fadeOut
    Missing,    // voice, stem: no file found, or not decodable
    Fade,       // voice, stem, ticks, automatic
    Wrap,       // voice, stem: a loop restarted
    End,        // voice, stem: the voice was released, for whatever reason
    NowPlaying, // track (CurrentTrack after the change), text
    Phase,      // phase (0 play, 1 rest), wait (WaitSeconds right after the change)
    Advance,    // from (index found from the now-playing text, or -1), to
    Stop,
};

struct TraceEvent {
    TraceKind kind = TraceKind::Stop;
    double t = 0.0; // seconds since the engine was created, filled in by the engine
    std::uint64_t voice = 0;
    std::string stem{};
    bool loop = false;
    int volume = 0;
    int fadeIn = 0;
    int hold = 0;
    int fadeOut = 0;
    int ticks = 0;
    bool automatic = false;
    int track = -1;
    std::string name{}; // built-in track name (Select)
    std::string text{}; // now-playing text
    int phase = 0;
    int wait = 0;
    int from = -1;
    int to = -1;
};

class TraceObserver {
  public:
    virtual ~TraceObserver() = default;
    virtual void onTrace(const TraceEvent& event) = 0;
};

} // namespace c3
