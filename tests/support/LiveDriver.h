#pragma once
// Drives a live audio layer the way the program does: from start() to stop() every call to the
// layer is made on its render-ahead thread. A small producer mixes there, 441 frames at a time,
// running the caller's pass first (an engine's timer pass); the test thread hands its calls over
// with run(), which the command hook runs, and itself reads only what any thread may read.
// Header only: the users link the audio layer themselves.

#include "engine/audio/AudioLayer.h"

#include <cstddef>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace c3::test {

class LiveDriver {
  public:
    static constexpr std::size_t kChunkFrames = 441;

    // pass (may be empty) runs on the render-ahead thread before each chunk is mixed. The
    // producer mixes while the layer sounds, or always with alwaysMix (as the program does while
    // it does not rest, so an engine's passes go on with nothing playing).
    explicit LiveDriver(audio::AudioLayer& layer, std::function<void()> pass = {},
                        bool alwaysMix = false)
        : layer_(layer), pass_(std::move(pass)), alwaysMix_(alwaysMix) {}
    ~LiveDriver() { stop(); }
    LiveDriver(const LiveDriver&) = delete;
    LiveDriver& operator=(const LiveDriver&) = delete;

    // Installs the hook and the producer and starts the output (AudioLayer::init).
    void start() {
        layer_.setCommandHook([this] { runHanded(); });
        layer_.setProducer([this](float* out, std::size_t maxFrames) -> std::size_t {
            if (maxFrames < kChunkFrames || (!alwaysMix_ && !layer_.sounding())) return 0;
            if (pass_) pass_();
            layer_.render(out, kChunkFrames);
            return kChunkFrames;
        });
        layer_.init();
        running_ = true;
    }

    // Runs f() on the render-ahead thread and returns what it returns; before start() and after
    // stop(), at once on the calling thread.
    template <typename F> auto run(F f) -> decltype(f()) {
        if (!running_) return f();
        // Shared: the render-ahead thread may still be inside the task as this one wakes.
        auto task = std::make_shared<std::packaged_task<decltype(f())()>>(std::move(f));
        auto result = task->get_future();
        {
            const std::lock_guard lock(mutex_);
            handed_.emplace_back([task] { (*task)(); });
        }
        layer_.wakeRenderThread();
        return result.get();
    }

    // Ends the render-ahead thread (AudioLayer::release).
    void stop() {
        if (!running_) return;
        layer_.release();
        running_ = false;
    }

  private:
    void runHanded() {
        std::vector<std::function<void()>> now;
        {
            const std::lock_guard lock(mutex_);
            now.swap(handed_);
        }
        for (auto& call : now) call();
    }

    audio::AudioLayer& layer_;
    std::function<void()> pass_;
    const bool alwaysMix_;
    bool running_ = false; // the test thread's own
    std::mutex mutex_;
    std::vector<std::function<void()>> handed_;
};

} // namespace c3::test
