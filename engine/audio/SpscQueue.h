#pragma once
// Single-producer single-consumer ring of fixed capacity: the output's events to the render-ahead
// thread, and the mixer's end notifications to the layer (both on one thread: a bounded queue that
// never allocates). Neither side blocks or allocates after construction.

#include <atomic>
#include <cstddef>
#include <memory>

namespace c3::audio {

static_assert(std::atomic<std::size_t>::is_always_lock_free);

template <typename T> class SpscQueue {
  public:
    // capacity is rounded up to a power of two.
    explicit SpscQueue(std::size_t capacity) : size_(roundUp(capacity)), slots_(new T[size_]) {}

    // Producer thread only. False when full; nothing is written then.
    bool push(const T& value) {
        const std::size_t tail = tail_.load(std::memory_order_relaxed);
        if (tail - head_.load(std::memory_order_acquire) == size_) return false;
        slots_[tail & (size_ - 1)] = value;
        tail_.store(tail + 1, std::memory_order_release);
        return true;
    }

    // Consumer thread only. False when empty.
    bool pop(T& value) {
        const std::size_t head = head_.load(std::memory_order_relaxed);
        if (head == tail_.load(std::memory_order_acquire)) return false;
        value = slots_[head & (size_ - 1)];
        head_.store(head + 1, std::memory_order_release);
        return true;
    }

  private:
    static std::size_t roundUp(std::size_t n) {
        std::size_t p = 1;
        while (p < n) p <<= 1;
        return p;
    }

    const std::size_t size_;
    std::unique_ptr<T[]> slots_;
    alignas(64) std::atomic<std::size_t> head_{0};
    alignas(64) std::atomic<std::size_t> tail_{0};
};

} // namespace c3::audio
