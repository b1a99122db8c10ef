#include "ui/ConfigSaver.h"

#include <iostream>

namespace c3 {

ConfigSaver::ConfigSaver() : thread_([this] { run(); }) {}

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
        written.swap(written_);
    }
    for (const PlayerConfig::Changes& changes : written) config.saved(changes);
}

void ConfigSaver::finish() {
    {
        const std::lock_guard lock(mutex_);
        finishing_ = true;
        waiting_.reset();
    }
    wake_.notify_one();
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
        if (failure.empty()) {
            const std::lock_guard lock(mutex_);
            written_.push_back(std::move(job->changes));
        } else if (!failing_) {
            std::cerr << "corvane3-player: " << failure << '\n';
        }
        failing_ = !failure.empty();
    }
}

} // namespace c3
