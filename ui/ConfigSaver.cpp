#include "ui/ConfigSaver.h"

namespace c3 {

ConfigSaver::ConfigSaver(Done done) : done_(std::move(done)), thread_([this] { run(); }) {}

ConfigSaver::~ConfigSaver() {
    finish();
}

void ConfigSaver::write(std::string iniPath, Player::ConfigChanges changes) {
    {
        const std::lock_guard lock(mutex_);
        if (finishing_) return;
        waiting_ = Job{std::move(iniPath), std::move(changes)};
    }
    wake_.notify_one();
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
        const std::string failure = Player::writeConfigChanges(job->iniPath, job->changes);
        done_(job->changes, failure);
    }
}

} // namespace c3
