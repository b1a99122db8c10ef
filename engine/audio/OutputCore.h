#pragma once
// The state of the live output stage that every one of its threads shares, and the code the
// outputs and the render-ahead thread run on it. Internal to DeviceOutput; see DeviceOutput.h for
// who runs what.

#include "engine/audio/DeviceOutput.h"
#include "engine/audio/FrameRing.h"
#include "engine/audio/OutputGain.h"
#include "engine/audio/SpscQueue.h"
#include "engine/audio/Wakeup.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace c3::audio {
namespace output {

using Clock = std::chrono::steady_clock;

// A newly opened device takes over once it has asked for this many blocks: a sound server may
// take a second or two to start its sink, and the first blocks may come irregularly. Until then
// its blocks are silent.
inline constexpr int kTakeOverAfterCalls = 3;
// After the device takes over, a window in which the output is kept up with the clock.
inline constexpr std::int64_t kStartupFrames = 2 * kOutputRate;
// Room for what is mixed ahead and for what the sound server's client handed over but may take
// back (about 400 ms).
inline constexpr std::size_t kRingFrames = 65536;
// The render-ahead thread fills the ring at most this far ahead of the output, also while a late
// device catches up.
inline constexpr std::size_t kFillLimitFrames = 16384 - DeviceOutput::kChunkFrames;
// Output events waiting for the render-ahead thread, which takes them each time it wakes (after
// every block): a few at most.
inline constexpr std::size_t kEventSlots = 64;
static_assert(kFillLimitFrames >= 2 * DeviceOutput::kAheadFrames);

// Who takes from the ring (Core::owner): at most one output at a time.
enum RingReader : int { kNoReader = -1, kSink = 0, kDevice = 1 };

inline std::int64_t nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
        .count();
}

// SDL's audio callback: userdata is the Core.
void takeFromRing(void* userdata, std::uint8_t* stream, int bytes);
// A thread that keeps the music going (the render-ahead thread, the sound server client's
// threads): its priority raised where allowed.
void raiseRenderPriority();

} // namespace output

struct DeviceOutput::Core {
    // The owner's volume, pause and cut, as an output applies them.
    struct Controls {
        int level = kMaxGlobalVolume;
        bool paused = false;
        std::uint64_t cutTo = 0;
    };

    Core();
    ~Core();
    Core(const Core&) = delete;
    Core& operator=(const Core&) = delete;

    FrameRing ring;
    DeviceOutput::Producer producer;
    std::function<void()> commandHook; // run each time the render-ahead thread wakes
    DeviceOutput::Tap tap;             // tests: what leaves the output stage

    // --- Who takes from the ring: owner says who may, busy is held for one block. ---
    std::atomic<int> owner{output::kSink};
    std::atomic<bool> busy{false};
    std::atomic<std::int64_t> lastTakenNs{0};    // end of the last block any output took
    std::atomic<std::int64_t> lastCallbackNs{0}; // the device callback's last call, owning or not

    // --- Set by the layer's owner (the render-ahead thread while it runs), read by the output. ---
    std::atomic<int> volumeLevel{kMaxGlobalVolume};
    std::atomic<bool> paused{false};
    // A user's Stop or selection took effect at this frame: what was mixed ahead is not heard.
    std::atomic<std::uint64_t> cutTo{0};
    // Counts the owner's volume, pause and cut; each also makes actionFd (an eventfd) readable,
    // so an output that queued ahead can take it back at once.
    std::atomic<std::uint64_t> actions{0};
    int actionFd = -1;

    // --- The output's own (device callback or sink, whichever holds busy). ---
    OutputGain gain;
    std::uint64_t eventsNoted = 0; // output events noted so far
    // Device only; set by the supervisor while the device is paused (SDL's device lock orders it).
    std::int64_t deviceBaseNs = 0;
    std::int64_t deviceFrames = 0;
    std::int64_t startupLeft = 0;
    int fadeLeft = 0;

    // --- Published by the output and the render-ahead thread. ---
    std::atomic<bool> silentHeld{false};          // paused and faded out
    std::atomic<bool> producerIdle{true};         // the producer had nothing to give
    std::atomic<bool> sinkHolds{false};           // the music waits for a device that is starting
    std::atomic<int> deviceCalls{0};              // blocks a device asked for before it took over
    std::atomic<std::uint64_t> underrun{0};       // frames of silence: the ring ran dry
    std::atomic<std::uint64_t> underrunBlocks{0}; // blocks it ran dry in
    std::atomic<std::size_t> catchUp{0}; // frames a device starting late still has to pass over
    // Where the output changed its gain or passed frames over, for the render-ahead thread. The
    // outputs push one at a time (the gate orders them); lost is set when it was full.
    SpscQueue<OutputEvent> events{output::kEventSlots};
    std::atomic<bool> eventsLost{false};

    Wakeup producerWake;
    Wakeup sinkWake;
    Wakeup supervisorWake;
    std::atomic<std::thread::id> renderThread{};

    // --- Control and status; mutex never held across an SDL call. ---
    mutable std::mutex mutex;
    std::condition_variable supervisorDone;
    bool finished = false;
    std::atomic<bool> stopping{false};
    std::string preferred;
    bool preferredChanged = false;
    std::string mediaName;           // what the stream is called, the track heard
    std::uint64_t mediaNameFrom = 0; // from this ring frame on
    OutputStatus published;
    // The user moved our stream to this output in the desktop's mixer: kept as their choice.
    std::string mixerChoice;
    std::atomic<bool> mixerChose{false};

    // Nothing to play: paused and faded out, or the producer idle and the ring drained.
    bool shouldRest() const {
        return (paused.load() && silentHeld.load()) || (producerIdle.load() && ring.size() == 0);
    }
    // Enough in the ring to start an output without running dry at once.
    bool readyToPlay() const {
        return !shouldRest() &&
               (ring.size() >= std::size_t(kBlockFrames) || producerIdle.load() || paused.load());
    }
    void wakeOutputs() {
        supervisorWake.post();
        sinkWake.post();
    }

    bool enter(int reader);
    void leave();
    // One block with the owner's controls as they are now (SDL's callback, the sink).
    void take(float* out, std::size_t frames, bool device) {
        take(out, frames, device, controlsNow());
    }
    // One block with the controls the output looked at last: the server's client looks at them
    // only where it rewrites, so a piece it queues far ahead as an action comes in never carries
    // it (the action's change would be noted there, past where the rewrite may go back to).
    // atNs: the time of the block for a starting device (tests); 0 reads the clock.
    void take(float* out, std::size_t frames, bool device, const Controls& controls,
              std::int64_t atNs = 0);
    Controls controlsNow() const;
    // Up to frames frames from the ring into out, as the gain allows, the gain applied.
    std::size_t takeGained(float* out, std::size_t frames, bool pausing, bool idle);
    // Passes over up to frames frames of the ring, noted as a Skip. Returns how many.
    std::size_t skip(std::size_t frames);
    void note(const OutputEvent& event) {
        ++eventsNoted;
        if (!events.push(event)) eventsLost.store(true, std::memory_order_relaxed);
    }
    // Owner: a volume, pause or cut was set.
    void signalAction();

    void runProducer();
    void runSink();
};

} // namespace c3::audio
