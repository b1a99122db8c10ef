#pragma once
// How a float sample is stored as a 16-bit integer, in every file the project writes: clipped
// to -1..1, scaled by 32767 (so +1 and -1 are symmetric) and rounded to the nearest integer,
// ties to even. Readers scale back by 1/32768.

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace c3 {

inline std::int16_t toPcm16(float x) {
    return static_cast<std::int16_t>(std::lrint(std::clamp(x, -1.0f, 1.0f) * 32767.0f));
}

} // namespace c3
