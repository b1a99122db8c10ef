#pragma once
// A session played again: its actions reach the player, each just before the pass at its frame
// (Simulation::beforePass), through the handler the user's action went through, so the seed and
// the actions give back the music as it was heard.

#include "player/Player.h"
#include "player/SessionRecord.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

namespace c3::render {

// One action, as the user's handler did it when it was recorded.
void applySessionAction(Player& player, const SessionAction& action);

// A session's actions in order, one per call, false after the last: from a session in memory
// (actionsOf), or read from its log as the replay reaches them (SessionLogStream).
using ActionSource = std::function<bool(SessionAction&)>;
ActionSource actionsOf(std::shared_ptr<const SessionSnapshot> session);

class SessionReplay {
  public:
    explicit SessionReplay(ActionSource actions) : actions_(std::move(actions)) { take(); }

    // Applies, in order, every action not applied yet whose frame is at most frame.
    void applyDue(Player& player, std::int64_t frame);

  private:
    void take() { pending_ = actions_(next_); }
    ActionSource actions_;
    SessionAction next_;
    bool pending_ = false;
};

} // namespace c3::render
