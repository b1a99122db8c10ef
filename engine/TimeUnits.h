#pragma once
// The unit the tick clock counts in, and how a length of time is shown to the user: one
// definition for the engine, the player's views, the renderer and the progress line.

#include <string>

namespace c3 {

// Ticks of the tick clock in one second: script waits, fades and holds are counted in ticks.
inline constexpr int TicksPerSecond = 30;

// Seconds rounded to the nearest whole one, as "m:ss", or "h:mm:ss" from an hour on; a negative
// length shows as "0:00".
std::string clockText(double seconds);

} // namespace c3
