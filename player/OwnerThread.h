#pragma once
// Debug builds check that one thread at a time uses an object, the one that owns it: the first
// thread to call claims it, and release() lets the next caller claim it. A hand-over is a point
// where the two threads cannot overlap (the player goes to its thread when the audio starts and
// comes back once that thread has ended). Release builds check nothing and pay nothing.

#include <atomic>
#include <cassert>
#include <thread>

namespace c3 {

class OwnerThread {
  public:
    void check() const {
#ifndef NDEBUG
        const std::thread::id self = std::this_thread::get_id();
        std::thread::id owner = owner_.load(std::memory_order_acquire);
        if (owner == std::thread::id() &&
            owner_.compare_exchange_strong(owner, self, std::memory_order_acq_rel))
            return;
        assert(owner == self && "called from a thread that does not own it");
#endif
    }
    void release() {
        owner_.store(std::thread::id(), std::memory_order_release);
    }

  private:
    mutable std::atomic<std::thread::id> owner_{};
};

} // namespace c3
