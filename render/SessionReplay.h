#pragma once
// A session played again: its actions reach the player, each just before the pass at its frame
// (Simulation::beforePass), through the handler the user's action went through, so the seed and
// the actions give back the music as it was heard.

#include "player/Player.h"
#include "player/SessionRecord.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace c3::render {

// One action, as the user's handler did it when it was recorded.
void applySessionAction(Player& player, const SessionAction& action);

class SessionReplay {
  public:
    explicit SessionReplay(std::shared_ptr<const SessionSnapshot> session)
        : session_(std::move(session)) {}

    // Applies, in order, every action not applied yet whose frame is at most frame.
    void applyDue(Player& player, std::int64_t frame);

  private:
    std::shared_ptr<const SessionSnapshot> session_;
    std::size_t next_ = 0;
};

} // namespace c3::render
