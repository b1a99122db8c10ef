#pragma once
// What the voices view shows, read from the engine, its trace and the audio layer's level
// meters: the track, the phase and how long the script still waits, a pending selection, each
// live voice (stem, one-shot or loop, what it does now, volume, level, age, loop restarts), and
// the trace of the last two minutes for the timeline. Qt-free; the player owns one.
//
// Cost: unwatched it only keeps the trace events that come (a few a minute); the level meters
// are measured by the mixer only while someone watches (watch() / unwatch()).
// Threads: the thread that runs the player (live the player thread; the window reads the
// snapshots it publishes).

#include "engine/TimeUnits.h" // clockText, for what shows these times
#include "engine/Trace.h"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace c3 {

class Engine;
class Player;
class ScriptSet;

enum class VoiceActivity { FadingIn, Sounding, Holding, FadingOut };

// "fading in", "sounding", "holding", "fading out".
const char* activityText(VoiceActivity activity);

struct VoiceRow {
    std::uint64_t id = 0;
    std::string stem;
    bool loop = false;
    VoiceActivity activity = VoiceActivity::Sounding;
    int volume = 0;     // 0-100, the volume the script gave it
    float level = 0.0f; // 0..1, the stream's volume now (along its fades)
    float peak = 0.0f;  // 0..1, the level meter: peak of the last block mixed
    double age = 0;     // seconds since it started
    int restarts = 0;   // loop restarts
};

struct VoicesSnapshot {
    double now = 0;       // seconds on the engine's clock, the trace's time base
    std::string track;    // the now-playing text
    bool playing = false; // a track is chosen (also while paused)
    bool paused = false;
    int phase = 0;                // 0 play, 1 rest
    std::string phaseText;        // "Rest: music resumes in 2:41"; empty when nothing plays
    std::string pending;          // "Starting MA_M2..." while a selection waits; else empty
    std::vector<VoiceRow> voices; // in the engine's order: oldest first
};

class VoicesWatch final : public TraceObserver {
  public:
    static constexpr double kTimelineSeconds = 120;

    VoicesWatch(const Player& player, Engine& engine, const ScriptSet& scripts);

    // Nested: metering stays on until the last watcher has gone.
    void watch();
    void unwatch();
    bool watched() const { return watchers_ > 0; }

    VoicesSnapshot snapshot() const;
    // The trace of the last two minutes, with every event of a voice that sounded in them.
    const std::vector<TraceEvent>& recent() const { return recent_; }
    // The scripts' stems in table order, the timeline's row order.
    const std::vector<std::string>& stemOrder() const { return stemOrder_; }

    void onTrace(const TraceEvent& event) override;

  private:
    struct VoiceLife {
        double start = 0;
        double end = -1; // < 0: alive
        int restarts = 0;
    };
    void prune(double now);

    const Player& player_;
    Engine& engine_;
    std::vector<std::string> stemOrder_;
    int watchers_ = 0;
    std::vector<TraceEvent> recent_;
    void keep(const TraceEvent& event);
    std::unordered_map<std::uint64_t, VoiceLife> lives_;
    double lastPrune_ = 0;
};

} // namespace c3
