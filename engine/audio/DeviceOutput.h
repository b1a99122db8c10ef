#pragma once
// The live output stage: a render-ahead thread fills a ring of finished stereo frames a short
// margin ahead of the output; the output is our own client of the sound server, an SDL2 device
// (OutputBackend) or, while neither plays, a silent sink that takes the frames at real-time pace
// so streams still end and loop on time.
//
// Threads (the table is in README.md; each method below says its own):
// - the thread that starts and stops it (the layer's owner before init() and after release()):
//   start(), stop(). Neither calls SDL; stop() waits at most about a second for the sound server.
// - render-ahead thread, the owner while it runs: runs the command hook each time it wakes, then
//   calls the producer for 441-frame chunks while the ring holds less than kAheadFrames, and
//   sleeps otherwise. setVolume(), setPaused(), cutAhead(), setPreferredDevice() and popEvent()
//   are called here (from the hook or the producer). Debug builds check it.
// - device callback (SDL's audio thread) or the sink thread, one at a time: copy from the ring and
//   apply the output volume and the pause fade. No lock, allocation or file access there.
// - supervisor thread: every call to libpulse or SDL (open, pause, watch, close, reopen, switch
//   device); the sound server client's main loop thread is its output.
// With nothing sounding (the producer has nothing to give and the ring is drained, or the output
// is paused and faded out) the device is paused, later closed, and every one of these threads
// sleeps until wake() or setPaused(false).

#include "engine/audio/AudioLayer.h"
#include "engine/audio/OutputGain.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace c3::audio {

class DeviceOutput {
  public:
    // Writes up to maxFrames frames of interleaved stereo float into out and returns how many it
    // wrote; 0 means nothing sounds now (the render-ahead thread then sleeps until wake()).
    using Producer = std::function<std::size_t(float* out, std::size_t maxFrames)>;
    // Receives the frames the output took from the ring, after the volume and the pause fade
    // (before a late device's fade-in), on the output's thread. Tests only.
    using Tap = std::function<void(const float* frames, std::size_t count)>;

    // Frames per device block: about 46 ms at 44100 Hz.
    static constexpr int kBlockFrames = 2048;
    // The producer is asked for this many frames at a time: one timer pass of 10 ms.
    static constexpr int kChunkFrames = 441;
    // The ring is kept filled to this: three device blocks and 20 ms (160 ms). A device that was
    // held up (the process stalled, its thread scheduled late) catches up by asking for blocks
    // back to back, faster than this thread refills: with one block and 20 ms, a stall of 25 ms
    // left a block short now and then, and that silence was heard; with two, one of 60 ms. The
    // 20 ms cover this thread itself being scheduled late on a loaded machine. What it costs: a
    // command that the output does not apply itself is heard this much later, and a Stop or a
    // selection passes over more of what was mixed ahead.
    static constexpr int kAheadFrames = 3 * kBlockFrames + 2 * kChunkFrames;
    // A device that (re)opens while music plays comes in over this many frames (about 20 ms).
    static constexpr int kFadeInFrames = 882;

    DeviceOutput();
    ~DeviceOutput();
    DeviceOutput(const DeviceOutput&) = delete;
    DeviceOutput& operator=(const DeviceOutput&) = delete;

    // Not on the render-ahead thread. The sink plays at once; the supervisor opens preferredDevice
    // (empty: the system default) in the background. A preferred device that is not there, or will
    // not open, leaves the default playing and is tried again when the device list changes.
    // commandHook (may be empty) runs on the render-ahead thread each time it wakes, before it
    // looks at the pause and the ring, also while paused or full: there the owner of the player
    // applies the commands that came in (wake() makes it run at once).
    void start(Producer producer, const std::string& preferredDevice,
               std::function<void()> commandHook = {});
    // Not on the render-ahead thread. Ends every thread. Waits at most about a second for a sound
    // server that does not answer.
    void stop();
    // The thread that starts and stops it, or the render-ahead thread.
    bool running() const;

    // Owner (the render-ahead thread while running).
    void setPreferredDevice(const std::string& name);
    // Owner: the name our stream shows in the sound server (the track), from the frame mixed next
    // on; the output shows it once that frame is heard.
    void setMediaName(const std::string& name);
    OutputStatus status() const; // any thread
    // Owner: the output the user moved our stream to in the desktop's mixer, once for each move;
    // false when there was none since.
    bool takeMixerChoice(std::string& name);

    // Any thread: the producer may have something again; wakes the render-ahead thread if it
    // sleeps, so its command hook runs. One system call at most.
    void wake();
    // Owner. Output volume 0..kMaxGlobalVolume, applied to what leaves the ring (OutputGain:
    // ramped from the frame where the output sees it, heard within one block).
    void setVolume(int level);
    float volume() const; // any thread: the gain of the volume last set
    // Owner. Paused: the output fades out within OutputGain::kFadeFrames and the producer is not
    // called again until resumed; what was rendered ahead waits in the ring and plays on resume.
    // dropAhead (on resume only) discards it instead: for a Stop while paused.
    void setPaused(bool paused, bool dropAhead = false);
    // Owner, between two producer calls: a user's Stop or selection takes effect with the next
    // frame rendered; what was rendered ahead of it is not heard. Nothing while paused.
    //
    // The cut, every part of it (the program's Stop and selection start it here):
    // 1. here: the ring's write position becomes the cut frame (Core::cutTo);
    // 2. the render-ahead thread counts what lies before the cut as not ahead, so it fills a whole
    //    block past it before the output makes the cut (Core::runProducer's fill target);
    // 3. the output makes it in Core::take: sounding, what lies before the cut fades out where the
    //    output is (OutputGain's pause fade), is passed over, and the music fades in from the cut;
    //    silent (paused and faded out) it is passed over at once. It notes Pause, Skip and Resume;
    // 4. a replay applies those events offline (render/ReplayGain), so it cuts the same frames.
    // A resume with dropAhead (a Stop while paused) is a cut made through setPaused().
    void cutAhead();
    // Owner: the next change the output made to its gain (or frames it passed over), at the
    // ring's frame where it started; the first, at frame 0, is its starting volume. False when
    // none waits; after stop(), the thread that stopped it takes those the output noted last.
    bool popEvent(OutputEvent& event);
    // Any thread: some events were dropped (the queue was full).
    bool eventsLost() const;
    // Before start().
    void setTap(Tap tap) { tap_ = std::move(tap); }

    // Any thread: frames the output has taken from the ring, and frames rendered ahead of it (the
    // ring's fill; the device's own buffer comes on top).
    std::uint64_t framesPlayed() const;
    std::uint64_t framesAhead() const;
    // Any thread: frames the output had to fill with silence because the ring ran dry while music
    // played.
    std::uint64_t underrunFrames() const;
    // Any thread: true on the render-ahead thread, the only thread allowed to mix in Device mode.
    bool onRenderThread() const;

    struct Core; // state shared with SDL's threads; it outlives a supervisor stuck in SDL

  private:
    std::shared_ptr<Core> core_;
    std::thread producer_;
    std::thread sink_;
    std::thread supervisor_;
    // Where the owner-only methods may be called: the render-ahead thread, or anywhere while
    // not running.
    bool onOwnerThread() const;

    std::atomic<int> level_{kMaxGlobalVolume};
    Tap tap_;
    std::deque<OutputEvent> left_; // noted by the output before stop(), not taken yet
};

} // namespace c3::audio
