/*
 * Polls a condition on the calling thread against a steady-clock deadline, and turns the outcome
 * into a gtest result.
 */
#include "tests/support/Eventually.h"

#include <cstdio>
#include <thread>

namespace c3::test {

::testing::AssertionResult eventually(const std::string& what, const std::function<bool()>& done,
                                      std::chrono::duration<double> limit,
                                      const std::function<void()>& meanwhile,
                                      std::chrono::duration<double> every) {
    using Clock = std::chrono::steady_clock;
    const auto giveUp = Clock::now() + std::chrono::duration_cast<Clock::duration>(limit);
    // The condition is tried before the clock is looked at, so a limit of zero still gets one try,
    // and a condition that came true during the last pause counts as success even past the
    // deadline.
    while (!done()) {
        if (Clock::now() >= giveUp) {
            char bound[32];
            std::snprintf(bound, sizeof bound, "%.1f s", limit.count());
            return ::testing::AssertionFailure()
                   << "still waiting for " << what << " after " << bound;
        }
        std::this_thread::sleep_for(every);
        if (meanwhile) meanwhile();
    }
    return ::testing::AssertionSuccess();
}

} // namespace c3::test
