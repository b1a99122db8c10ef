/*
 * Runs a one-slot mailbox between callers and a writer thread. write() fills waiting_, run()
 * empties it and puts successful changes in written_, and handBack() collects them. mutex_ guards
 * all three, but is released during disk work and callbacks.
 */
#include "ui/ConfigSaver.h"

#include <iostream>

namespace c3 {

// thread_ is declared last, so the members run() uses exist before it starts.
ConfigSaver::ConfigSaver()
    : sayFailure_([](const std::string& line) { std::cerr << line << '\n'; }),
      thread_([this] { run(); }) {}

ConfigSaver::~ConfigSaver() {
    finish();
}

void ConfigSaver::write(std::string iniPath, PlayerConfig::Changes changes) {
    {
        const std::lock_guard lock(mutex_);
        if (finishing_) return;
        waiting_ = Job{std::move(iniPath), std::move(changes)};
    }
    wake_.notify_one();
}

void ConfigSaver::handBack(PlayerConfig& config) {
    std::vector<PlayerConfig::Changes> written;
    {
        const std::lock_guard lock(mutex_);
        // Swapping empties the list under the lock, so each change is handed back once.
        written.swap(written_);
    }
    for (const PlayerConfig::Changes& changes : written) config.saved(changes);
}

void ConfigSaver::setFailureLine(FailureLine say) {
    const std::lock_guard lock(mutex_);
    sayFailure_ = std::move(say);
}

void ConfigSaver::finish() {
    {
        const std::lock_guard lock(mutex_);
        finishing_ = true;
        waiting_.reset();
    }
    wake_.notify_one();
    // A second call, such as the destructor's after an explicit finish(), finds nothing to join.
    if (thread_.joinable()) thread_.join();
}

void ConfigSaver::run() {
    for (;;) {
        std::optional<Job> job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return finishing_ || waiting_.has_value(); });
            if (finishing_) return;
            job.swap(waiting_);
        }
        const std::string failure = PlayerConfig::write(job->iniPath, job->changes);
        FailureLine say;
        {
            const std::lock_guard lock(mutex_);
            if (failure.empty())
                written_.push_back(std::move(job->changes));
            else if (!failing_)
                say = sayFailure_;
        }
        // say stays empty after a success or a repeated failure.
        if (say) say("corvane3-player: " + failure);
        failing_ = !failure.empty();
    }
}

} // namespace c3
