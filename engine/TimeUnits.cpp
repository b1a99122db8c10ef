/*
 * Turns a length in seconds into clock text, rounding before it splits, so 59.6 becomes 60 and
 * reads 1:00.
 */
#include "engine/TimeUnits.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace c3 {

std::string clockText(double seconds) {
    const long s = std::max(0L, std::lround(seconds));
    char buf[32];
    if (s >= 3600)
        std::snprintf(buf, sizeof buf, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
    else
        std::snprintf(buf, sizeof buf, "%ld:%02ld", s / 60, s % 60);
    return buf;
}

} // namespace c3
