#pragma once
// An engine on simulated time with the real audio layer rendering offline between passes, stems
// written by the test, every trace event kept, and a minimal main window.

#include "engine/Clock.h"
#include "engine/Engine.h"
#include "engine/MainWindowLink.h"
#include "engine/RandomSource.h"
#include "engine/SoundManager.h"
#include "engine/Trace.h"
#include "engine/audio/AudioLayer.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace c3::test {

class StubWindow final : public MainWindowLink {
  public:
    int CurrentTrack() const override { return current; }
    void SetCurrentTrack(int index) override { current = index; }
    bool AdvancePending() const override { return pending; }
    void SetAdvancePending(bool p) override { pending = p; }
    std::string EntryText(int index) const override {
        return index >= 0 && index < 27 ? "entry " + std::to_string(index) : std::string();
    }
    std::string NowPlayingText() const override { return nowPlaying; }
    void SetNowPlayingText(const std::string& text) override {
        nowPlaying = text;
        shown.emplace_back(current, text);
    }
    void SelectEntry(int) override {}
    void Repaint() override {}
    void StopCommand() override {}
    void AdvanceToNextTrack() override { ++advances; }

    int current = -1;
    bool pending = false;
    std::string nowPlaying;
    std::vector<std::pair<int, std::string>> shown; // (CurrentTrack, text) of every change
    int advances = 0;
};

class EngineTest : public ::testing::Test, private TraceObserver {
  protected:
    EngineTest();
    ~EngineTest() override;

    // A wav of a quiet tone at its place below the data folder.
    void writeStem(const std::string& name, double seconds);
    // Renders the audio of dt seconds, moves the clock on by dt, then runs one timer pass.
    void pass(double dt = 0.01);
    // Passes every 10 ms for the given time.
    void runFor(double seconds);
    // The voice a slot holds, or null.
    static TESoundManager* voiceIn(const StemSlot& slot) { return slot.voice(); }
    std::vector<TraceEvent> eventsOf(TraceKind kind) const;

    // Declared before the engine: voices still live at the end are stopped while it exists.
    StemSlot slot;
    TempDir dir;
    SimulatedClock clock;
    RandomSource random{7};
    audio::AudioLayer audio{audio::AudioOptions{audio::OutputMode::Offline, true}};
    Engine engine{audio, clock, random};
    StubWindow window;
    std::vector<TraceEvent> events;

  private:
    void onTrace(const TraceEvent& event) override { events.push_back(event); }
    std::vector<float> buffer_;
    double pendingFrames_ = 0.0;
};

} // namespace c3::test
