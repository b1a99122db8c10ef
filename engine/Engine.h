#pragma once
// The playback engine: the shared engine state, the tick clock's timer pass, the live voices and
// the stem scheduling primitives the track scripts are written in. Qt-free; one object per run, so
// a test or the renderer can create a fresh one.
//
// Threads: everything here runs on the thread that runs the passes: live, the player thread (the
// audio layer's render-ahead thread, render/LivePlayer.h), offline the renderer's or the test's.
// The audio layer's end notifications are drained at the start of each timer pass and handed to
// the voices there.

#include "engine/Clock.h"
#include "engine/MainWindowLink.h"
#include "engine/RandomSource.h"
#include "engine/ScheduleState.h"
#include "engine/StemSlot.h"
#include "engine/Trace.h"
#include "engine/audio/AudioLayer.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace c3 {

class TESoundManager;

class Engine {
  public:
    Engine(audio::AudioLayer& audio, const Clock& clock, RandomSource& random);
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // Wiring, done once by whoever builds the program, the renderer or a test.
    void setMainWindow(MainWindowLink* window) { window_ = window; }
    void setSuiteSwitches(const SuiteSwitches* switches) { switches_ = switches; }
    void setTraceObserver(TraceObserver* observer) { trace_ = observer; }
    // Folder prefix of every stem path, ending in "/".
    void setDataFolder(std::string folder) { DataFolder = std::move(folder); }
    const std::string& dataFolder() const { return DataFolder; }

    // --- Shared engine state (names and widths as the scripts know them) ---
    // Only the engine writes these: the timer pass, and the scheduling primitives.
    std::uint16_t elapsedTicks() const { return ElapsedTicks; }
    bool stemStarted() const { return StemStarted; }
    // Shared with the track selection and the scripts, which write them too.
    std::uint16_t WaitSeconds = 0;
    std::uint16_t PhaseFlag = 0; // 0 play phase, 1 rest phase
    bool TrackJustSelected = false;
    bool SequenceWrapped = false;
    bool HologramDone = false;
    std::uint16_t HologramGroup = 0;
    // The scripts read these; they are written through the setters: the first by the player's
    // menu item, the second by the track selection (ScriptSet) and cleared by StopPlayback.
    bool AutoAdvance = false;
    std::function<void()> CurrentScriptTick; // empty = none
    void setAutoAdvance(bool on) { AutoAdvance = on; }
    void setCurrentScriptTick(std::function<void()> tick) { CurrentScriptTick = std::move(tick); }

    // --- Transitions of the player, each made here as one step ---
    // A track selection: the rest phase, the just-selected flag, and the wait before its script
    // runs: with voices sounding they fade out over fadeTicks and it waits two seconds, otherwise
    // one. The script itself is chosen by the caller (ScriptSet::SelectTrack).
    void BeginSelection(int fadeTicks);
    // Stop: every voice ends at once, no wait, the play phase, and no script runs.
    void StopPlayback();

    // --- Tick clock ---
    // Base the clock: ElapsedTicks, SecondFraction := 0 and the tick position aligned to now.
    void BaseClock();
    // Re-base after a pause so the paused time is not counted (SecondFraction and WaitSeconds
    // kept).
    void RebaseClock();
    // Bring the clock up to now as passes that found nothing to do would have (the timer rested
    // while nothing played): seconds and ticks that ended before now are spent, one ending just
    // now is left to the next pass, and the tick boundaries keep their place. WaitSeconds is not
    // touched.
    void CatchUpClock();
    // One timer pass: time to ticks and seconds, notifications, voices, pending advance, suite
    // switches, then the current script once.
    void TimerPass();

    // --- Live voices (SoundList, creation order; the engine owns them) ---
    std::size_t SoundCount() const;
    const TESoundManager& Sound(std::size_t index) const { return *voices_[index]; }
    void RequestFadeOutAll(int ticks); // last to first
    void PauseAll();                   // last to first
    void ResumeAll();                  // last to first
    void StopAll();                    // last to first; each voice leaves the list

    // --- Stem scheduling primitives ---
    std::uint32_t Random(std::uint32_t n) { return random_.next(n); }
    void ScheduleInOrder(ScheduleState& state, StemSlot* first, std::uint16_t count,
                         std::uint16_t minGap, std::uint16_t maxGap);
    void ScheduleAtRandom(ScheduleState& state, StemSlot* first, std::uint16_t count,
                          std::uint16_t minGap, std::uint16_t maxGap);
    void ScheduleInOrderOnCue(ScheduleState& state, StemSlot* first, std::uint16_t count,
                              std::uint16_t minGap, std::uint16_t maxGap, std::int32_t cueCode,
                              std::uint8_t cueBase);
    void ScheduleAtRandomOnCue(ScheduleState& state, StemSlot* first, std::uint16_t count,
                               std::uint16_t minGap, std::uint16_t maxGap, std::int32_t cueCode,
                               std::uint8_t cueBase);
    void StartOneShot(const std::string& name, StemSlot& slot, std::uint8_t volume);
    void StartLoop(const std::string& name, StemSlot& slot, std::uint8_t volume,
                   std::uint16_t fadeInTicks, std::uint16_t holdTicks, std::uint16_t fadeOutTicks);

    // --- Collaborators, for the voices, the scripts and the player ---
    audio::AudioLayer& audio() { return audio_; }
    MainWindowLink* mainWindow() const { return window_; }
    // Report an event; fills in its time. No-op without an observer.
    void trace(TraceEvent event);
    double secondsSinceStart() const;

  private:
    friend class TESoundManager;
    enum class Order { InOrder, AtRandom };
    // The steps the four scheduling primitives share; cue is null for the plain ones.
    void Schedule(Order order, ScheduleState& st, StemSlot* first, std::uint16_t count,
                  std::uint16_t minGap, std::uint16_t maxGap, const bool* cue);
    TESoundManager& createVoice(const std::string& name, StemSlot& slot);
    // Takes the voice out of SoundList and empties its slot at once; the object itself is kept
    // until collectReleased(), because the voice may still be inside one of its own calls.
    void destroyVoice(TESoundManager* voice);
    void collectReleased();
    void mapStream(audio::StreamId id, TESoundManager* voice);
    void unmapStream(audio::StreamId id);
    void drainNotifications();
    void passSuiteSwitches();
    void callScript();
    long double secondOfDay() const;

    audio::AudioLayer& audio_;
    const Clock& clock_;
    RandomSource& random_;
    MainWindowLink* window_ = nullptr;
    const SuiteSwitches* switches_ = nullptr;
    TraceObserver* trace_ = nullptr;
    double startSeconds_ = 0.0;

    std::string DataFolder;
    std::uint16_t ElapsedTicks = 0;
    bool StemStarted = false;

    // Clock state of the timer pass.
    long double LastSecondOfDay = 0;
    long double SecondFraction = 0;
    long double TickPosition = 0;

    std::vector<std::unique_ptr<TESoundManager>> voices_;   // SoundList: live voices, owned
    std::vector<std::unique_ptr<TESoundManager>> released_; // waiting for collectReleased()
    std::unordered_map<audio::StreamId, TESoundManager*> streams_;
    std::uint64_t nextVoiceId_ = 1;
    bool inPass_ = false;
};

} // namespace c3
