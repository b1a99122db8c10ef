#pragma once
// The renderer's run on a worker thread of its own, for the window's export: progress reports,
// cancel, and the same files the command line writes for the same options.
//
// Threads: start(), cancel(), wait() and the readers on the owner's thread; the callbacks on the
// worker thread. The worker runs at a lower scheduling priority than the rest of the program, so
// the live music keeps its share of the processor.

#include "render/Renderer.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

namespace c3::render {

struct ExportProgress {
    double secondsDone = 0;  // simulated
    double secondsTotal = 0; // simulated
    double wallSeconds = 0;  // since the start
};

class ExportJob {
  public:
    using ProgressFn = std::function<void(const ExportProgress&)>;
    using FinishedFn = std::function<void(const RenderOutcome&)>;

    ExportJob() = default;
    // Cancels a run still going and waits for it.
    ~ExportJob();
    ExportJob(const ExportJob&) = delete;
    ExportJob& operator=(const ExportJob&) = delete;

    // Starts a run; false while one is going. options.events and options.timeline may not be "-".
    bool start(const RenderOptions& options, ProgressFn progress = {}, FinishedFn finished = {});
    // The run stops after its current chunk and removes what it wrote.
    void cancel() { cancel_.store(true, std::memory_order_relaxed); }
    void wait();

    bool running() const { return running_.load(std::memory_order_acquire); }
    ExportProgress progress() const;
    // Set once the run has ended.
    std::optional<RenderOutcome> outcome() const;

  private:
    void run(RenderOptions options, ProgressFn progress, FinishedFn finished);

    std::thread thread_;
    std::atomic<bool> cancel_{false};
    std::atomic<bool> running_{false};
    mutable std::mutex mutex_; // guards progress_ and outcome_; never held by a callback
    ExportProgress progress_;
    std::optional<RenderOutcome> outcome_;
};

} // namespace c3::render
