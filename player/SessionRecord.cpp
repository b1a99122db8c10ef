/*
 * Appends actions and output events to two vectors under one mutex, so a snapshot from another
 * thread copies both lists, the seed and the completeness flag as of one moment.
 */
#include "player/SessionRecord.h"

namespace c3 {

void SessionRecord::setSeed(std::uint64_t seed) {
    const std::lock_guard lock(mutex_);
    seed_ = seed;
}

void SessionRecord::add(const SessionAction& action) {
    const std::lock_guard lock(mutex_);
    // At the limit the new entry is dropped and the earlier ones stay, so what is kept is an
    // unbroken beginning. Nothing sets complete_ back to true.
    if (actions_.size() >= kMaxSessionActions) {
        complete_ = false;
        return;
    }
    actions_.push_back(action);
}

void SessionRecord::addOutput(const audio::OutputEvent& event) {
    const std::lock_guard lock(mutex_);
    if (output_.size() >= kMaxSessionActions) {
        complete_ = false;
        return;
    }
    output_.push_back(event);
}

void SessionRecord::markIncomplete() {
    const std::lock_guard lock(mutex_);
    complete_ = false;
}

SessionSnapshot SessionRecord::snapshot(const std::string& dataFolder,
                                        std::int64_t endFrame) const {
    const std::lock_guard lock(mutex_);
    return SessionSnapshot{seed_, dataFolder, actions_, output_, endFrame, complete_};
}

} // namespace c3
