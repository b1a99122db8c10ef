/*
 * Runs renderFiles on one worker thread and shares its state with the owner: atomics carry the
 * cancel request and the running flag, a mutex guards progress and outcome. A finished run's
 * thread stays joinable until wait(), the next start() or the destructor joins it.
 */
#include "render/ExportJob.h"

#include <sys/resource.h>
#include <unistd.h>

#include <ostream>

namespace c3::render {

namespace {

// Far enough below the audio and the window that an export never takes their time.
constexpr int kWorkerNice = 10;

void lowerThisThreadsPriority() {
    // On Linux a thread id names the thread alone; failure only leaves the priority as it was.
    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), kWorkerNice);
}

} // namespace

ExportJob::~ExportJob() {
    // The join is needed: destroying a std::thread that is still joinable ends the program.
    cancel();
    wait();
}

bool ExportJob::start(const RenderOptions& options, ProgressFn progress, FinishedFn finished) {
    if (running() || thread_.joinable()) {
        if (running()) return false;
        // The last run has ended but was not joined; assigning a new thread over a joinable one
        // would end the program.
        thread_.join();
    }
    cancel_.store(false, std::memory_order_relaxed);
    {
        std::lock_guard lock(mutex_);
        progress_ = ExportProgress{0, options.seconds, 0};
        outcome_.reset();
    }
    // Set before the thread exists. Set afterwards, it could overwrite the false of a very short
    // run and leave the job running for good.
    running_.store(true, std::memory_order_release);
    thread_ = std::thread(&ExportJob::run, this, options, std::move(progress), std::move(finished));
    return true;
}

void ExportJob::wait() {
    if (thread_.joinable()) thread_.join();
}

ExportProgress ExportJob::progress() const {
    std::lock_guard lock(mutex_);
    return progress_;
}

std::optional<RenderOutcome> ExportJob::outcome() const {
    std::lock_guard lock(mutex_);
    return outcome_;
}

void ExportJob::run(RenderOptions options, ProgressFn progress, FinishedFn finished) {
    lowerThisThreadsPriority();
    const auto start = std::chrono::steady_clock::now();
    std::ostream noStandardOutput(nullptr); // "-" fails here rather than writing anywhere
    RenderHooks hooks;
    hooks.progress = [&](double done, double total) {
        const ExportProgress p{
            done, total,
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count()};
        {
            std::lock_guard lock(mutex_);
            progress_ = p;
        }
        // Called outside the lock, so the callback may itself call progress() or outcome().
        if (progress) progress(p);
    };
    hooks.cancelled = [&] { return cancel_.load(std::memory_order_relaxed); };
    const RenderOutcome outcome = renderFiles(options, noStandardOutput, hooks);
    {
        std::lock_guard lock(mutex_);
        outcome_ = outcome;
    }
    // Cleared after the outcome is stored: an owner that sees running() false finds the outcome
    // set. The finished callback comes later still, and wait() returns only after it.
    running_.store(false, std::memory_order_release);
    if (finished) finished(outcome);
}

} // namespace c3::render
