#pragma once
// Feeds the mixer to the default output device through SDL2, or, when no device can be opened,
// to a silent sink that pulls at real-time pace so streams still end and loop on time.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace c3::audio {

class Mixer;

class DeviceOutput {
  public:
    // Frames per device buffer: about 11.6 ms at 44100 Hz.
    static constexpr int kBufferFrames = 512;

    DeviceOutput() = default;
    ~DeviceOutput() { stop(); }
    DeviceOutput(const DeviceOutput&) = delete;
    DeviceOutput& operator=(const DeviceOutput&) = delete;

    // True when a device was opened; false when the silent sink runs instead.
    bool start(Mixer& mixer);
    void stop();
    bool running() const { return device_ != 0 || sink_.joinable(); }

  private:
    void runSink();

    Mixer* mixer_ = nullptr;
    std::uint32_t device_ = 0;
    bool sdlAudioUp_ = false;
    std::thread sink_;
    std::mutex sinkMutex_;
    std::condition_variable sinkWake_;
    bool sinkStopping_ = false;
};

} // namespace c3::audio
