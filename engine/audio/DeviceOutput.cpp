#include "engine/audio/DeviceOutput.h"

#include "engine/audio/Mixer.h"

#include <SDL2/SDL.h>

#include <chrono>

namespace c3::audio {
namespace {

// SDL's audio thread.
void pullFromMixer(void* userdata, Uint8* stream, int bytes) {
    auto* mixer = static_cast<Mixer*>(userdata);
    const auto frames = static_cast<std::size_t>(bytes) / (kOutputChannels * sizeof(float));
    mixer->render(reinterpret_cast<float*>(stream), frames);
}

} // namespace

bool DeviceOutput::start(Mixer& mixer) {
    stop();
    mixer_ = &mixer;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) {
        sdlAudioUp_ = true;
        SDL_AudioSpec want{};
        want.freq = kOutputRate;
        want.format = AUDIO_F32SYS;
        want.channels = kOutputChannels;
        want.samples = kBufferFrames;
        want.callback = pullFromMixer;
        want.userdata = &mixer;
        SDL_AudioSpec have{};
        // No allowed changes: SDL converts to whatever the device wants, the mixer stays fixed.
        device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
        if (device_ != 0) {
            SDL_PauseAudioDevice(device_, 0);
            return true;
        }
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        sdlAudioUp_ = false;
    }
    sinkStopping_ = false;
    sink_ = std::thread([this] { runSink(); });
    return false;
}

void DeviceOutput::stop() {
    if (device_ != 0) {
        SDL_CloseAudioDevice(device_);
        device_ = 0;
    }
    if (sdlAudioUp_) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        sdlAudioUp_ = false;
    }
    if (sink_.joinable()) {
        {
            std::lock_guard lock(sinkMutex_);
            sinkStopping_ = true;
        }
        sinkWake_.notify_all();
        sink_.join();
    }
}

void DeviceOutput::runSink() {
    using Clock = std::chrono::steady_clock;
    std::vector<float> buffer(static_cast<std::size_t>(kBufferFrames) * kOutputChannels);
    const auto begin = Clock::now();
    std::int64_t rendered = 0;
    std::unique_lock lock(sinkMutex_);
    while (!sinkStopping_) {
        const auto elapsed =
            std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - begin).count();
        const std::int64_t due = elapsed * kOutputRate / 1000000;
        // After a stall (a suspended machine) time jumps ahead instead of mixing minutes at once.
        if (due - rendered > kOutputRate) rendered = due - kBufferFrames;
        while (due - rendered >= kBufferFrames) {
            mixer_->render(buffer.data(), kBufferFrames);
            rendered += kBufferFrames;
        }
        sinkWake_.wait_for(lock, std::chrono::milliseconds(5), [this] { return sinkStopping_; });
    }
}

} // namespace c3::audio
