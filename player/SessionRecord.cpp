#include "player/SessionRecord.h"

namespace c3 {

void SessionRecord::setSeed(std::uint64_t seed) {
    const std::lock_guard lock(mutex_);
    seed_ = seed;
}

void SessionRecord::add(const SessionAction& action) {
    const std::lock_guard lock(mutex_);
    if (action.kind == SessionActionKind::Volume && !actions_.empty() &&
        actions_.back().kind == SessionActionKind::Volume &&
        actions_.back().frame == action.frame) {
        actions_.back() = action;
        return;
    }
    if (actions_.size() >= kMaxSessionActions) {
        complete_ = false;
        return;
    }
    actions_.push_back(action);
}

SessionSnapshot SessionRecord::snapshot(const std::string& dataFolder,
                                        std::int64_t endFrame) const {
    const std::lock_guard lock(mutex_);
    return SessionSnapshot{seed_, dataFolder, actions_, endFrame, complete_};
}

} // namespace c3
