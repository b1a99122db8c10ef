#include "engine/audio/DeviceOutput.h"

#include "engine/audio/Mixer.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <utility>

namespace c3::audio {
namespace {

using Clock = std::chrono::steady_clock;

// How often an open device is checked, and how often a missing one is tried again.
constexpr auto kWatchInterval = std::chrono::milliseconds(200);
constexpr auto kRetryInterval = std::chrono::milliseconds(1000);

// SDL's audio subsystem is one per process; two layers alive at once must not init or quit it
// at the same moment. Only supervisor threads take this.
std::mutex& sdlMutex() {
    static std::mutex m;
    return m;
}

std::int64_t nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
        .count();
}

// SDL's audio thread.
void pullFromMixer(void* userdata, Uint8* stream, int bytes) {
    const auto frames = static_cast<std::size_t>(bytes) / (kOutputChannels * sizeof(float));
    static_cast<DeviceOutput*>(userdata)->renderDevice(reinterpret_cast<float*>(stream), frames);
}

} // namespace

bool DeviceOutput::enter(int renderer) {
    // Dekker-style: a renderer marks itself busy and then checks that it still owns the mixer;
    // handOver() changes the owner and then waits for busy to clear. Both sides sequentially
    // consistent, so at most one renderer is inside Mixer::render().
    if (owner_.load() != renderer) return false;
    if (busy_.exchange(true)) return false;
    if (owner_.load() == renderer) return true;
    busy_.store(false);
    return false;
}

void DeviceOutput::leave() {
    lastRenderNs_.store(nowNs(), std::memory_order_relaxed);
    busy_.store(false);
}

bool DeviceOutput::renderSink(float* out, std::size_t frames) {
    if (!enter(kSink)) return false;
    mixer_->render(out, frames);
    leave();
    return true;
}

void DeviceOutput::renderDevice(float* out, std::size_t frames) {
    if (!enter(kDevice)) {
        std::memset(out, 0, frames * kOutputChannels * sizeof(float));
        return;
    }
    const auto count = static_cast<std::int64_t>(frames);
    if (startupLeft_ > 0) {
        // A device may take its first buffers and then wait before it plays on (a sound server
        // starting its sink). The music does not wait with it: what it should have played
        // meanwhile is passed over silently, so the mix stays where the clock says.
        const std::int64_t due = (nowNs() - deviceBaseNs_) / 1000 * kOutputRate / 1000000;
        std::int64_t behind = std::min<std::int64_t>(due - deviceFrames_, kOutputRate);
        if (behind > kBufferFrames) {
            deviceFrames_ += behind;
            for (; behind > 0; behind -= kBufferFrames)
                mixer_->render(nullptr, static_cast<std::size_t>(
                                            std::min<std::int64_t>(behind, kBufferFrames)));
            fadeLeft_ = kFadeInFrames;
        }
        startupLeft_ -= count;
    }
    if (leadInLeft_ > 0) {
        // The first buffers are silent: should the device wait after them, nothing is cut off.
        mixer_->render(nullptr, frames);
        std::memset(out, 0, frames * kOutputChannels * sizeof(float));
        leadInLeft_ -= count;
    } else {
        mixer_->render(out, frames);
        fadeIn(out, frames);
    }
    deviceFrames_ += count;
    leave();
}

void DeviceOutput::fadeIn(float* out, std::size_t frames) {
    for (std::size_t i = 0; i < frames && fadeLeft_ > 0; ++i, --fadeLeft_) {
        const float gain = static_cast<float>(kFadeInFrames - fadeLeft_) / kFadeInFrames;
        out[2 * i] *= gain;
        out[2 * i + 1] *= gain;
    }
}

void DeviceOutput::start(Mixer& mixer, const std::string& preferredDevice) {
    stop();
    mixer_ = &mixer;
    owner_.store(kSink);
    lastRenderNs_.store(nowNs(), std::memory_order_relaxed);
    {
        std::lock_guard lock(mutex_);
        stopping_ = false;
        preferred_ = preferredDevice;
        preferredChanged_ = false;
        published_ = OutputStatus{};
    }
    sink_ = std::thread([this] { runSink(); });
    supervisor_ = std::thread([this] { runSupervisor(); });
}

void DeviceOutput::stop() {
    if (!supervisor_.joinable()) return;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    supervisor_.join(); // closes the device on its way out
    sink_.join();
}

void DeviceOutput::setPreferredDevice(const std::string& name) {
    {
        std::lock_guard lock(mutex_);
        if (preferred_ == name) return;
        preferred_ = name;
        preferredChanged_ = true;
    }
    wake_.notify_all();
}

OutputStatus DeviceOutput::status() const {
    std::lock_guard lock(mutex_);
    return published_;
}

void DeviceOutput::handOver(int renderer) {
    owner_.store(renderer);
    while (busy_.load()) std::this_thread::yield(); // one render: well under a millisecond
    // The sink sleeps while it does not own the mixer; taking the lock orders this wake-up after
    // its last look at the owner.
    { std::lock_guard lock(mutex_); }
    wake_.notify_all();
}

bool DeviceOutput::openDevice(const std::string& name) {
    SDL_AudioSpec want{};
    want.freq = kOutputRate;
    want.format = AUDIO_F32SYS;
    want.channels = kOutputChannels;
    want.samples = kBufferFrames;
    want.callback = pullFromMixer;
    want.userdata = this;
    SDL_AudioSpec have{};
    // No allowed changes: SDL converts to whatever the device wants, the mixer stays fixed.
    // Opened paused: the sink plays on until the device is ready to take over.
    const std::uint32_t device =
        SDL_OpenAudioDevice(name.empty() ? nullptr : name.c_str(), 0, &want, &have, 0);
    if (device == 0) return false;
    device_ = device;
    openName_ = name;
    handOver(kDevice);
    // The callback's own state, set while it cannot run (the device is paused; SDL's device lock
    // orders these writes before its first call).
    deviceBaseNs_ = lastRenderNs_.load(std::memory_order_relaxed);
    deviceFrames_ = 0;
    startupLeft_ = kStartupFrames;
    leadInLeft_ = kLeadInFrames;
    // Music that was playing comes back in instead of starting mid-waveform with a click.
    fadeLeft_ = kFadeInFrames;
    SDL_PauseAudioDevice(device_, 0);
    return true;
}

void DeviceOutput::closeDevice() {
    if (device_ == 0) return;
    handOver(kSink);
    SDL_CloseAudioDevice(device_);
    device_ = 0;
    openName_.clear();
}

void DeviceOutput::refreshDevices() {
    seen_.clear();
    const int count = SDL_GetNumAudioDevices(0);
    for (int i = 0; i < count; ++i) {
        if (const char* name = SDL_GetAudioDeviceName(i, 0)) seen_.emplace_back(name);
    }
}

void DeviceOutput::publish() {
    std::lock_guard lock(mutex_);
    published_.deviceOpen = device_ != 0;
    published_.device = openName_;
    published_.devices = seen_;
}

void DeviceOutput::runSupervisor() {
    auto lastTry = Clock::now() - kRetryInterval;
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        const std::string preferred = preferred_;
        const bool changed = std::exchange(preferredChanged_, false);
        lock.unlock();
        {
            std::lock_guard sdl(sdlMutex());
            if (device_ != 0 && SDL_GetAudioDeviceStatus(device_) == SDL_AUDIO_STOPPED) {
                // The device or the whole server went away. A dead server leaves SDL's backend
                // unusable, so the subsystem is started afresh on the next try.
                closeDevice();
                SDL_QuitSubSystem(SDL_INIT_AUDIO);
                sdlUp_ = false;
                seen_.clear();
                lastTry = Clock::now();
            }
            const bool due = Clock::now() - lastTry >= kRetryInterval;
            if (!sdlUp_ && due) {
                lastTry = Clock::now();
                // SIGINT and SIGTERM belong to the program, not to SDL.
                SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
                sdlUp_ = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
            }
            if (sdlUp_ && (due || changed)) {
                lastTry = Clock::now();
                refreshDevices();
                const bool listed = std::find(seen_.begin(), seen_.end(), preferred) != seen_.end();
                const std::string wanted = !preferred.empty() && listed ? preferred : std::string();
                if (device_ != 0 && openName_ != wanted) closeDevice();
                if (device_ == 0 && !openDevice(wanted) && !wanted.empty()) openDevice({});
            }
        }
        publish();
        lock.lock();
        if (stopping_) break;
        wake_.wait_for(lock, kWatchInterval, [this] { return stopping_ || preferredChanged_; });
    }
    lock.unlock();
    {
        std::lock_guard sdl(sdlMutex());
        closeDevice();
        if (sdlUp_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
        sdlUp_ = false;
        // SDL keeps per-thread state (its error text) for every thread that calls it, and frees
        // it on its own threads only: this one is ours.
        SDL_TLSCleanup();
    }
    seen_.clear();
    publish();
}

void DeviceOutput::runSink() {
    std::vector<float> buffer(static_cast<std::size_t>(kBufferFrames) * kOutputChannels);
    bool owning = false;
    std::int64_t begin = 0;
    std::int64_t rendered = 0;
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        if (owner_.load() != kSink) {
            owning = false;
            wake_.wait(lock, [this] { return stopping_ || owner_.load() == kSink; });
            continue;
        }
        if (!owning) {
            // Go on from where the last renderer stopped: the frames a lost device did not pull
            // are mixed now, so the music keeps its place in time.
            owning = true;
            begin = lastRenderNs_.load(std::memory_order_relaxed);
            rendered = 0;
        }
        lock.unlock();
        const std::int64_t due = (nowNs() - begin) / 1000 * kOutputRate / 1000000;
        // After a stall (a suspended machine) time jumps ahead instead of mixing minutes at once.
        if (due - rendered > kOutputRate) rendered = due - kBufferFrames;
        while (due - rendered >= kBufferFrames && renderSink(buffer.data(), kBufferFrames))
            rendered += kBufferFrames;
        lock.lock();
        wake_.wait_for(lock, std::chrono::milliseconds(5),
                       [this] { return stopping_ || owner_.load() != kSink; });
    }
}

} // namespace c3::audio
