#pragma once
// A real player on simulated time over a data folder that holds one looped test stem and none of
// the scripts' stems (theirs come out as "missing"), so the transport is seen acting on a live
// voice the test starts itself, whatever the scripts do.

#include "engine/SoundManager.h"
#include "render/Simulation.h"
#include "sim/TraceQueries.h"
#include "tests/support/StemFiles.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <memory>

namespace c3::test {

class PlayerFixture : public ::testing::Test {
  protected:
    PlayerFixture() {
        test::writeDataFolder(dir.path(), {kLoopStem}, 0.5);
        render::SimOptions o;
        o.dataFolder = dir.prefix();
        sim_ = std::make_unique<render::Simulation>(o);
    }

    render::Simulation& s() { return *sim_; }
    Player& player() { return sim_->player; }
    Engine& engine() { return sim_->engine; }

    // A loop that sounds until something fades or stops it.
    void startTestLoop() {
        loopSlot.requestStart();
        engine().StartLoop(kLoopStem, loopSlot, 100, 0, 65535, 0);
        ASSERT_TRUE(loopSlot.hasVoice());
    }

    std::size_t count(TraceKind kind) const { return sim::eventsOf(sim_->events, kind).size(); }

    static constexpr const char* kLoopStem = "TEST_loop";
    TempDir dir;
    StemSlot loopSlot; // outlives the simulation: a voice writes into its slot when it ends

  private:
    std::unique_ptr<render::Simulation> sim_;
};

} // namespace c3::test
