#pragma once
// The session's user actions and the output's events kept in memory, so that any stretch of what
// played can be rendered again ("Save what played..."): the seed, and each action and event with
// its frame. Bounded: past kMaxSessionActions of either (far more than a week of use) nothing
// more is kept and the record says it is incomplete.
// Threads: add() and addOutput() on the thread the player runs on; snapshot() on any thread.

#include "player/SessionActions.h"

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace c3 {

inline constexpr std::size_t kMaxSessionActions = std::size_t{1} << 20;

// A session as far as it has come: what a replay needs.
struct SessionSnapshot {
    std::uint64_t seed = 1;
    std::string dataFolder;
    std::vector<SessionAction> actions;     // in order, frames never going backwards
    std::vector<audio::OutputEvent> output; // in order, frames never going backwards
    std::int64_t endFrame = 0;              // the frame the music had reached
    bool complete = true;                   // false: actions were left out, no replay is exact
};

class SessionRecord {
  public:
    void setSeed(std::uint64_t seed);
    void add(const SessionAction& action);
    void addOutput(const audio::OutputEvent& event);
    // Some of what the output did is not known (its events were lost): no replay is exact.
    void markIncomplete();
    SessionSnapshot snapshot(const std::string& dataFolder, std::int64_t endFrame) const;

  private:
    mutable std::mutex mutex_;
    std::uint64_t seed_ = 1;
    std::vector<SessionAction> actions_;
    std::vector<audio::OutputEvent> output_;
    bool complete_ = true;
};

} // namespace c3
