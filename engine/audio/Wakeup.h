#pragma once
// Wakes one sleeping thread. post() takes no lock and makes one system call at most, so the
// device callback may call it; the sleeper waits with or without a deadline. A post while nobody
// sleeps is kept: the next wait returns at once (the waiter checks its state again anyway).

#include <semaphore.h>

#include <cerrno>
#include <chrono>
#include <ctime>

namespace c3::audio {

class Wakeup {
  public:
    Wakeup() { ::sem_init(&sem_, 0, 0); }
    ~Wakeup() { ::sem_destroy(&sem_); }
    Wakeup(const Wakeup&) = delete;
    Wakeup& operator=(const Wakeup&) = delete;

    void post() {
        int value = 0;
        // One pending post is enough; more would only cost the sleeper extra turns.
        if (::sem_getvalue(&sem_, &value) == 0 && value > 0) return;
        ::sem_post(&sem_);
    }

    void wait() {
        while (::sem_wait(&sem_) != 0 && errno == EINTR) {
        }
        drain();
    }

    // Returns at the deadline (steady clock) or when posted, whichever comes first.
    void waitUntil(std::chrono::steady_clock::time_point deadline) {
        const auto ns =
            std::chrono::duration_cast<std::chrono::nanoseconds>(deadline.time_since_epoch())
                .count();
        timespec ts{};
        ts.tv_sec = static_cast<time_t>(ns / 1000000000);
        ts.tv_nsec = static_cast<long>(ns % 1000000000);
        while (::sem_clockwait(&sem_, CLOCK_MONOTONIC, &ts) != 0 && errno == EINTR) {
        }
        drain();
    }

  private:
    void drain() {
        while (::sem_trywait(&sem_) == 0) {
        }
    }

    sem_t sem_{};
};

} // namespace c3::audio
