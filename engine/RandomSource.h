#pragma once
// The program-wide generator of uniform integers. Seeded from the clock in the program and from a
// given seed in the tests and the renderer, so a run can be reproduced.

#include <cstdint>
#include <random>

namespace c3 {

class RandomSource {
  public:
    explicit RandomSource(std::uint64_t seed = 1) : gen_(seed) {}
    // Uniform integer 0 .. n-1; 0 when n is 0. Drawn without std::uniform_int_distribution so the
    // sequence is the same with every standard library.
    std::uint32_t next(std::uint32_t n) {
        if (n <= 1) return 0;
        const std::uint64_t limit = UINT64_MAX - (UINT64_MAX % n);
        std::uint64_t x;
        do {
            x = gen_();
        } while (x >= limit);
        return static_cast<std::uint32_t>(x % n);
    }

  private:
    std::mt19937_64 gen_;
};

} // namespace c3
