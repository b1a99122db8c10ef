#pragma once
// Every public method of the live path says which thread may call it; a debug build stops at the
// entry of one called on another (free in release builds). A debugger's backtrace names the caller.

#include <cassert>

namespace c3::audio {

inline void assertThread([[maybe_unused]] bool onTheRightThread) {
    assert(onTheRightThread && "called on a thread that may not call it");
}

} // namespace c3::audio
