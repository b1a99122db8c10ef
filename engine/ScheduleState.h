#pragma once
#include <cstdint>

namespace c3 {

// Progress of one scheduled group of stem slots. Starts zeroed; selecting a track never resets it.
struct ScheduleState {
    std::int32_t Countdown = 0; // gap ticks left before the next request
    std::uint16_t Stage = 0;    // 0 never armed, 1 gap running, 2 requested, waiting for silence
    std::uint16_t Index = 0;    // member to request next
};

} // namespace c3
