#pragma once
// The live player: the renderer's loop (render/PassLoop) run on a player thread of its own, on
// the clock of the music itself, a short margin ahead of the output. The GUI thread is a view:
// what the user does is a command posted here, and what it shows is the state the player thread
// publishes, as of what leaves the speakers.
//
// Threads:
// - the player thread is the audio layer's render-ahead thread. It owns the player model, the
//   engine, the scripts and the mixer. Each time it wakes it applies the commands that came in;
//   then, while the ring has room and the player neither rests nor is paused, it runs a pass and
//   mixes that pass's 441 frames. A command therefore takes effect at the start of the next pass,
//   at a definite frame (frameNow()).
// - the GUI thread (any other thread) posts commands, reads the published state and the output's
//   place, and closes. Before start() and after close() no player thread runs: a command then runs
//   at once on the caller's thread, and so it does with an offline audio layer (tests), where the
//   caller runs the passes itself (runPasses).
// The state is published after a command or pass that changed it (and every few passes while the
// voices are watched), tagged with the frame from which it is heard; shown() is the newest state
// whose frame the output has played.

#include "engine/Clock.h"
#include "player/Player.h"
#include "player/PlayerGraph.h"
#include "player/VoicesWatch.h"
#include "render/PassLoop.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace c3::render {

// What the views show, as the player thread published it.
// The transport's part (selection, now-playing text, enabled states, playback, volume, auto
// advance) is the player's own TransportState.
struct PlayerState : TransportState {
    std::uint64_t frame = 0; // heard from this frame of the output on
    std::int64_t pass = 0;   // the next pass the player thread runs
    std::vector<std::string> names;
    std::vector<bool> custom;          // entry renamed by the user
    std::string outputDevice;          // the user's choice; empty: the system default
    std::optional<WindowPlace> window; // the window's remembered place, as read from config.ini
    // Entry to scroll into view, counted so a repeated request for the same entry is seen.
    int keepVisible = -1;
    std::uint64_t keepVisibleCount = 0;
    // What the voices view shows; filled while the voices are watched.
    bool voicesWatched = false;
    VoicesSnapshot voices;
    // The trace of the last two minutes and the stems' order, for the timeline (shared, since it
    // changes rarely).
    std::shared_ptr<const std::vector<TraceEvent>> recent;
    std::shared_ptr<const std::vector<std::string>> stemOrder;

    int count() const { return static_cast<int>(names.size()); }
    std::string name(int i) const {
        return i >= 0 && i < count() ? names[static_cast<std::size_t>(i)] : std::string();
    }
    bool isCustom(int i) const {
        return i >= 0 && i < count() && custom[static_cast<std::size_t>(i)];
    }
};

class LivePlayer final : private PlayerView, private TraceObserver {
  public:
    using Command = std::function<void(Player&)>;

    // Builds the object graph over the music's clock; Device mode runs the player thread from
    // start() to close().
    explicit LivePlayer(const PlayerGraphOptions& options);
    ~LivePlayer() override;
    LivePlayer(const LivePlayer&) = delete;
    LivePlayer& operator=(const LivePlayer&) = delete;

    // Starts the audio and, live, the player thread.
    void start();
    // Runs command on the player thread at the start of its next pass (at once where no player
    // thread runs). Any thread.
    void post(Command command);
    // Stops the player thread (waiting at most about a second for the sound server), runs what
    // was still posted, then closes the player on the calling thread (Player::close).
    std::string close(const std::string& iniPath, std::optional<WindowPlace> windowPlace);
    bool closed() const { return closed_; }

    // --- GUI thread ---
    // The state as heard now. refreshShown() moves it on to the newest published state the
    // output has played; true when it changed. pendingFrames(): frames until the next published
    // state is heard (0: none waits).
    const PlayerState& shown() const { return shown_; }
    bool refreshShown();
    std::uint64_t pendingFrames() const;
    // After each publication the player thread adds to this eventfd (never blocking); the view
    // watches it, reads it to clear it and calls refreshShown() (at once, and again after
    // pendingFrames()). Where no player thread runs the handler is called instead, at once, on
    // the caller's thread (GUI thread only).
    int publishedFd() const { return publishedFd_; }
    void setPublishedHandler(std::function<void()> handler);
    // The audio layer's output status (thread-safe).
    audio::OutputStatus outputStatus() const { return graph_.audio.outputStatus(); }
    const std::string& dataFolder() const { return dataFolder_; }
    // Meters and the voice list are measured only while someone watches (nested).
    void watchVoices(bool on);

    // --- Player thread (or a command) ---
    // The frame at which a command applied now is heard: the first frame of the next pass.
    std::uint64_t frameNow() const { return framesProduced_; }
    std::int64_t passes() const { return loop_.passes(); }
    // Receives each pass's frames as the player thread mixes them (before the output volume and
    // the pause fade). Install before start().
    void setTap(std::function<void(const float*, std::size_t)> tap) { tap_ = std::move(tap); }
    // Receives the frames the output takes, after its volume and pause fade, on the output's
    // thread: what a replay of the session gives back. Install before start(). Tests only.
    void setOutputTap(std::function<void(const float*, std::size_t)> tap) {
        graph_.audio.setOutputTap(std::move(tap));
    }

    // Offline layer only (tests): runs n passes on the calling thread; the state is heard at once.
    void runPasses(int n);

    // --- Any thread ---
    // The session so far (for "Save what played"), up to the frame of the next pass.
    SessionSnapshot sessionSoFar() const { return session_.soFar(); }

  private:
    // Tests and benchmarks reach the objects the player thread owns through this
    // (tests/support/LivePlayerInside.h); the program only posts commands and reads what is
    // published.
    friend struct LivePlayerInside;

    // PlayerView, on the player thread.
    void playerChanged() override { changed_ = true; }
    void keepItemVisible(int i) override;
    // TraceObserver, on the player thread: the timeline's record changed.
    void onTrace(const TraceEvent& event) override;

    void applyCommands();
    std::size_t produce(float* out, std::size_t maxFrames);
    // mayWait false: gives up when the GUI thread holds the lock (changed_ stays set).
    void publish(bool mayWait);
    bool threaded() const { return threaded_.load(std::memory_order_acquire); }

    SimulatedClock clock_;
    PlayerGraph graph_;
    const SessionRecorder& session_; // soFar() is safe from any thread
    PassLoop loop_;
    const bool live_;
    std::string dataFolder_;
    std::atomic<bool> threaded_{false};
    bool closed_ = false;
    int publishedFd_ = -1;

    // Commands on their way to the player thread.
    std::mutex commandMutex_;
    std::vector<Command> commands_;

    // Player thread's own.
    std::atomic<std::uint64_t> framesProduced_{0}; // the session clock reads it from any thread
    bool changed_ = true;
    int keepVisible_ = -1;
    std::uint64_t keepVisibleCount_ = 0;
    int voicesWatchers_ = 0;
    int passesSinceVoices_ = 0;
    std::uint64_t traceSeen_ = 0;
    std::uint64_t tracePublished_ = ~std::uint64_t{0};
    std::shared_ptr<const std::vector<TraceEvent>> recent_;
    std::shared_ptr<const std::vector<std::string>> stemOrder_;
    std::function<void(const float*, std::size_t)> tap_;

    // Published states not yet heard, oldest first.
    mutable std::mutex publishMutex_;
    std::deque<std::shared_ptr<const PlayerState>> published_;
    std::function<void()> publishedHandler_;

    // GUI thread's own.
    PlayerState shown_;
};

} // namespace c3::render
