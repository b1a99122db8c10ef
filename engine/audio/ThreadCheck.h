#pragma once
// Every public method of the live path says which thread may call it; a debug build stops at the
// entry of one called on another (free in release builds). A debugger's backtrace names the caller.

#include <atomic>
#include <cassert>
#include <thread>

namespace c3::audio {

inline void assertThread([[maybe_unused]] bool onTheRightThread) {
    assert(onTheRightThread && "called on a thread that may not call it");
}

// For an object used by one thread at a time, the one that owns it: the first thread to call
// claims it, and release() lets the next caller claim it. A hand-over is a point where the two
// threads cannot overlap (the player goes to its thread when the audio starts and comes back once
// that thread has ended).
class OwnerThread {
  public:
    void check() const {
#ifndef NDEBUG
        const std::thread::id self = std::this_thread::get_id();
        std::thread::id owner = owner_.load(std::memory_order_acquire);
        if (owner == std::thread::id() &&
            owner_.compare_exchange_strong(owner, self, std::memory_order_acq_rel))
            return;
        assertThread(owner == self);
#endif
    }
    void release() {
        owner_.store(std::thread::id(), std::memory_order_release);
    }

  private:
    mutable std::atomic<std::thread::id> owner_{};
};

} // namespace c3::audio
