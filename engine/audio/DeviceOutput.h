#pragma once
// Feeds the mixer to an SDL2 output device, or, while no device is open, to a silent sink that
// pulls at real-time pace so streams still end and loop on time.
//
// Threads: start(), stop(), setPreferredDevice() and status() on the owner's (GUI) thread; none of
// them calls SDL, so a sound server that does not answer never stalls the owner. A supervisor
// thread makes every SDL call: it opens the device, watches it, and when the device or the server
// goes away hands the mix to the sink and tries to open again about once a second. Exactly one
// renderer (the device's callback or the sink) pulls from the mixer at a time; the hand-over
// between them is lock-free on the device's side.

#include "engine/audio/AudioLayer.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace c3::audio {

class Mixer;

class DeviceOutput {
  public:
    // Frames per device buffer: about 11.6 ms at 44100 Hz.
    static constexpr int kBufferFrames = 512;
    // A device that (re)opens while music plays comes in over this many frames (about 20 ms).
    static constexpr int kFadeInFrames = 882;
    // After a device opens: silent frames first, and a window in which it is kept up with the
    // clock.
    static constexpr int kLeadInFrames = 2048;
    static constexpr int kStartupFrames = 2 * kOutputRate;

    DeviceOutput() = default;
    ~DeviceOutput() { stop(); }
    DeviceOutput(const DeviceOutput&) = delete;
    DeviceOutput& operator=(const DeviceOutput&) = delete;

    // The sink plays at once; the supervisor opens preferredDevice (empty: the system default)
    // in the background. A preferred device that is not there falls back to the default and is
    // taken again when it appears.
    void start(Mixer& mixer, const std::string& preferredDevice);
    // Closes the device and ends both threads. Waits for an SDL call in progress.
    void stop();
    bool running() const { return supervisor_.joinable(); }

    void setPreferredDevice(const std::string& name);
    OutputStatus status() const;

    // SDL's audio thread: one device buffer, silence while the sink owns the mixer.
    void renderDevice(float* out, std::size_t frames);

  private:
    enum Renderer : int { kSink = 0, kDevice = 1 };

    bool enter(int renderer);
    void leave();
    bool renderSink(float* out, std::size_t frames);
    void fadeIn(float* out, std::size_t frames);

    void runSupervisor();
    void runSink();
    // Supervisor thread only.
    void handOver(int renderer);
    bool openDevice(const std::string& name);
    void closeDevice();
    void refreshDevices();
    void publish();

    Mixer* mixer_ = nullptr;

    // Hand-over gate: owner_ says who may render, busy_ is held for the length of one render.
    std::atomic<int> owner_{kSink};
    std::atomic<bool> busy_{false};
    std::atomic<std::int64_t> lastRenderNs_{0}; // steady clock, end of the last render

    // The device callback's own; set by the supervisor only while the device is paused.
    std::int64_t deviceBaseNs_ = 0; // the mix's place in time when the device took over
    std::int64_t deviceFrames_ = 0; // frames the device has pulled (or passed over) since
    std::int64_t startupLeft_ = 0;
    std::int64_t leadInLeft_ = 0;
    int fadeLeft_ = 0;

    // Supervisor state.
    std::uint32_t device_ = 0;
    bool sdlUp_ = false;
    std::string openName_; // device_ was opened by this name; empty: the default
    std::vector<std::string> seen_;

    mutable std::mutex mutex_; // guards what follows; never held across an SDL call
    std::condition_variable wake_;
    bool stopping_ = false;
    std::string preferred_;
    bool preferredChanged_ = false;
    OutputStatus published_;

    std::thread supervisor_;
    std::thread sink_;
};

} // namespace c3::audio
