#pragma once
// Waiting for a condition instead of for time: a test on a loaded machine waits as long as the
// condition needs, up to a bound, and a failure says what never happened.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>

namespace c3::test {

using namespace std::chrono_literals;

// Tries done() until it holds or limit has passed, pausing `every` between tries and then running
// meanwhile (a test that drives a loop itself, such as timer passes, keeps it going here). On
// failure the message names what was awaited and for how long.
::testing::AssertionResult eventually(const std::string& what, const std::function<bool()>& done,
                                      std::chrono::duration<double> limit,
                                      const std::function<void()>& meanwhile = {},
                                      std::chrono::duration<double> every = 10ms);

} // namespace c3::test
