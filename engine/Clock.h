#pragma once
// Where the tick clock gets its time. The program uses a monotonic clock (time of day jumps at
// daylight-saving changes and at midnight); the renderer and the tests use a simulated one.

#include <chrono>

namespace c3 {

class Clock {
  public:
    virtual ~Clock() = default;
    // Seconds since an arbitrary fixed origin; never goes backwards.
    virtual double nowSeconds() const = 0;
};

class SteadyClock final : public Clock {
  public:
    double nowSeconds() const override {
        using namespace std::chrono;
        return duration<double>(steady_clock::now().time_since_epoch()).count();
    }
};

class SimulatedClock final : public Clock {
  public:
    double nowSeconds() const override { return now_; }
    void advance(double seconds) { now_ += seconds; }
    void set(double seconds) { now_ = seconds; }

  private:
    double now_ = 0.0;
};

} // namespace c3
