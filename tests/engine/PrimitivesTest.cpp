// The stem scheduling primitives: arming, gaps, requests, the flags, cues, and the start lines.

#include "tests/engine/EngineFixture.h"

#include <array>
#include <sstream>

namespace c3::test {
namespace {

enum class Kind { InOrder, AtRandom, InOrderOnCue, AtRandomOnCue };

// One call of a primitive: the ticks that pass before it and the code of the slot it takes its cue
// from. The default, a live voice, never lets a cue group go.
struct Call {
    std::uint16_t elapsed;
    std::int32_t cue = StemSlot::CodeLiveVoice;
    bool busy = false; // another member slot holds a request during the call
};

struct PrimitiveCase {
    const char* name;
    Kind kind;
    std::uint16_t count;
    std::uint16_t minGap;
    std::uint16_t maxGap;
    std::vector<Call> calls;
    // Per call: "-" nothing requested, else the member requested, "w" when the order wrapped.
    const char* expected;
    // A cue matches this code or the one after it, so 2 accepts a start request (2) and a loop
    // restart (3). It stands last so that rows can leave it out.
    std::uint8_t cueBase = 2;
};

class PrimitivesTest : public EngineTest {
  protected:
    // The clock on a tick boundary, with no silence speed-up, so each pass gives the ticks asked.
    void baseOnATick() {
        clock.set(1000.0);
        engine.BaseClock();
        // Nothing sounds in these tests, so phase 0 or a finished hologram would double the ticks
        // of each pass.
        engine.PhaseFlag = 1;
        engine.HologramDone = false;
        ticks_ = 0;
    }
    // A timer pass that gives exactly n ticks: half a tick past the boundary n ticks on.
    void passOf(std::uint16_t n) {
        ticks_ += n;
        // The time is worked out from the base and the running total, not added to the last time,
        // so the half tick never adds up. Totals of 1 and then 3 give 1.5 and 3.5 ticks past the
        // base, which the engine must read as 1 and 2. With n = 0 the clock stays where it is.
        clock.set(1000.0 + (static_cast<double>(ticks_) + 0.5) / 30.0);
        engine.TimerPass();
        ASSERT_EQ(engine.elapsedTicks(), n);
    }

    // Runs the calls; a requested member ends at once (its slot is emptied after the call).
    std::string run(const PrimitiveCase& c) {
        baseOnATick();
        std::array<StemSlot, 4> slots{};
        ScheduleState state;
        std::ostringstream out;
        for (const auto& call : c.calls) {
            passOf(call.elapsed);
            // The last member stands in for the busy one. Its request is left out of the search
            // below, since the primitive did not make it.
            if (call.busy) slots[c.count - 1].requestStart();
            // Set before each call so that a primitive that leaves the flag alone is caught: a
            // call without a request must have cleared it.
            engine.SequenceWrapped = true;
            switch (c.kind) {
            case Kind::InOrder:
                engine.ScheduleInOrder(state, slots.data(), c.count, c.minGap, c.maxGap);
                break;
            case Kind::AtRandom:
                engine.ScheduleAtRandom(state, slots.data(), c.count, c.minGap, c.maxGap);
                break;
            case Kind::InOrderOnCue:
                engine.ScheduleInOrderOnCue(state, slots.data(), c.count, c.minGap, c.maxGap,
                                            call.cue, c.cueBase);
                break;
            case Kind::AtRandomOnCue:
                engine.ScheduleAtRandomOnCue(state, slots.data(), c.count, c.minGap, c.maxGap,
                                             call.cue, c.cueBase);
                break;
            }
            int requested = -1;
            for (int i = 0; i < c.count; ++i) {
                if (slots[i].isStartRequested() && !(call.busy && i == c.count - 1)) requested = i;
            }
            EXPECT_EQ(engine.stemStarted(), requested >= 0) << c.name;
            if (requested < 0) {
                out << "- ";
                EXPECT_FALSE(engine.SequenceWrapped) << c.name;
            } else {
                out << requested << (engine.SequenceWrapped ? "w " : " ");
            }
            // A request left standing would keep the group busy, and the later calls would never
            // count their gap.
            for (auto& s : slots) s.clear();
        }
        std::string s = out.str();
        // Drops the space after the last entry, so a row needs at least one call.
        s.pop_back();
        return s;
    }

  private:
    long ticks_ = 0;
};

// The call that finds no gap arms one, and its own ticks do not count. With a gap of 3, calls of
// 1, 1, 1 and 1 tick request on the fourth; then 2 arms, 2 is too few, and 2 more makes 4, which
// is enough. Cue codes are compared whole, so 258 is not taken for 2, but the code after the base
// wraps in eight bits, so base 255 accepts 0.
TEST_F(PrimitivesTest, TableOfCalls) {
    // clang-format off
    const PrimitiveCase cases[] = {
        {"one-member in-order group wraps on every request", Kind::InOrder, 1, 0, 0,
         {{1}, {1}, {1}, {1}, {0}, {0}}, "- 0w - 0w - 0w"},
        {"in-order group goes round and continues", Kind::InOrder, 3, 0, 0,
         {{1}, {1}, {1}, {1}, {1}, {1}, {1}, {1}}, "- 0 - 1 - 2w - 0"},
        {"gap counts elapsed ticks from the call after arming", Kind::InOrder, 1, 3, 3,
         {{1}, {1}, {1}, {1}, {2}, {2}, {2}}, "- - - 0w - - 0w"},
        {"gap stands still while the group is busy; busy calls clear the flags", Kind::InOrder, 2,
         2, 2, {{1}, {1, -1, true}, {1, -1, true}, {1}, {1}}, "- - - - 0"},
        {"a busy call clears the flags of a request before it", Kind::InOrder, 2, 0, 0,
         {{1}, {1}, {1, -1, true}}, "- 0 -"},
        {"cue group requests at once on a restart at gap expiry", Kind::InOrderOnCue, 1, 1, 1,
         {{1}, {1, 3}}, "- 0w"},
        {"cue group waits on a live voice, then takes a start request", Kind::InOrderOnCue, 1, 1,
         1, {{1}, {1}, {0}, {5}, {0, 2}}, "- - - - 0w"},
        {"cue codes outside 0-255 never match", Kind::AtRandomOnCue, 1, 0, 0,
         {{1}, {1, 258}, {1, 259}, {1, -254}, {1, 3}}, "- - - - 0"},
        {"cue base 255 also matches code 0", Kind::InOrderOnCue, 1, 0, 0,
         {{1}, {1, 1}, {1, 0}}, "- - 0w", 255},
        {"one-member random group requests its only member", Kind::AtRandom, 1, 0, 0,
         {{1}, {1}, {1}, {1}}, "- 0 - 0"},
    };
    // clang-format on
    for (const auto& c : cases) EXPECT_EQ(run(c), c.expected) << c.name;
}

TEST_F(PrimitivesTest, TwoMemberRandomGroupAlternatesStrictly) {
    std::array<StemSlot, 2> slots{};
    ScheduleState state;
    int previous = -1;
    int requests = 0;
    baseOnATick();
    for (int call = 0; call < 200; ++call) {
        passOf(1);
        engine.ScheduleAtRandom(state, slots.data(), 2, 0, 3);
        for (int i = 0; i < 2; ++i) {
            if (!slots[i].isStartRequested()) continue;
            EXPECT_NE(i, previous);
            previous = i;
            ++requests;
            slots[i].clear();
        }
    }
    // A request takes an arming call and then one to three more, so 200 calls give at least 50
    // requests. The bound only makes sure that the check on alternation was really exercised.
    EXPECT_GT(requests, 30);
}

TEST_F(PrimitivesTest, GapsRunDoubleInSilenceExceptInARestAwaitingAHologram) {
    const struct {
        const char* name;
        std::uint16_t phase;
        bool hologramDone;
        double seconds;
    } cases[] = {
        {"silent play phase", 0, false, 1.0},
        {"silent rest awaiting a hologram", 1, false, 2.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::array<StemSlot, 1> slots{};
        ScheduleState state;
        double requestedAt = -1;
        int passes = 0;
        engine.PhaseFlag = c.phase;
        engine.HologramDone = c.hologramDone;
        // The script only requests the slot and starts no voice, so the engine stays silent
        // throughout. The gap of 60 ticks then takes one second at the doubled rate and two at the
        // plain one.
        engine.CurrentScriptTick = [&] {
            ++passes;
            engine.ScheduleInOrder(state, slots.data(), 1, 60, 60);
            // Only the first request is timed. Passes are 10 ms apart, so their number over 100 is
            // seconds; the tolerance takes in the arming call.
            if (engine.stemStarted() && requestedAt < 0) requestedAt = passes / 100.0;
        };
        runFor(3.0);
        EXPECT_NEAR(requestedAt, c.seconds, 0.05);
    }
}

TEST_F(PrimitivesTest, StartLinesActOnlyOnAStartRequest) {
    writeStem("LOOP_a", 1.0);
    // The fixture's slot is used for the voice because it outlives the engine. The local slots
    // below never receive one.
    StemSlot& live = slot;
    live.requestStart();
    engine.StartOneShot("LOOP_a", live, 50);
    TESoundManager* voice = voiceIn(live);
    ASSERT_NE(voice, nullptr);

    StemSlot empty;
    StemSlot restarted;
    restarted.markLoopRestarted();
    // None of the three holds a start request: one is empty, one has its voice, and one is marked
    // as restarted. All six calls must leave slot, voice and trace as they were.
    for (StemSlot* target : {&empty, &live, &restarted}) {
        engine.StartLoop("LOOP_a", *target, 50, 0, 65535, 0);
        engine.StartOneShot("LOOP_a", *target, 50);
    }
    EXPECT_EQ(engine.SoundCount(), 1u);
    EXPECT_TRUE(empty.isEmpty());
    EXPECT_EQ(live.voice(), voice);
    EXPECT_TRUE(restarted.isLoopRestarted());
    EXPECT_EQ(eventsOf(TraceKind::Start).size(), 1u);
}

} // namespace
} // namespace c3::test
