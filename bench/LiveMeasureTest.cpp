// The live benchmark's reading of a recording: a change is found where it is heard, a quiet moment
// of the music is not taken for one, and only runs of 2 ms or more of silence count as gaps.

#include "bench/LiveMeasure.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace c3::bench {
namespace {

// Raw 16-bit stereo: a tone whose samples are never zero, scaled by gain(frame).
template <typename Gain> std::string recording(std::size_t frames, Gain gain) {
    std::vector<std::int16_t> s(2 * frames);
    for (std::size_t f = 0; f < frames; ++f) {
        const double tone = 1000.0 + 500.0 * std::sin(double(f) * 0.0627);
        s[2 * f] = s[2 * f + 1] = static_cast<std::int16_t>(std::lround(tone * gain(f)));
    }
    return {reinterpret_cast<const char*>(s.data()), s.size() * 2};
}

TEST(LiveMeasure, FindsALevelChangeWhereItIsHeldNotAtAQuietMoment) {
    struct Case {
        const char* what;
        std::size_t changeAt; // where the level changes for good (0: never)
        double after;         // the gain from there on
        std::size_t dipAt;    // a 20 ms silence of the music itself before it (0: none)
        bool drop;
        double factor;
    };
    const Case cases[] = {
        {"a Pause", 4410, 0.0, 0, true, 0.5},
        {"a Pause after a quiet moment", 8820, 0.0, 2205, true, 0.5},
        {"a volume change of 13 dB", 4410, 0.216, 0, true, 0.5},
        {"a change of 3 dB is not one", 0, 0.7, 0, true, 0.5},
        {"a resume", 4410, 1.0, 0, false, 0.25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::size_t at = c.changeAt == 0 ? 4410 : c.changeAt;
        const double before = c.drop ? 1.0 : 0.0;
        const std::string raw = recording(44100, [&](std::size_t f) {
            if (c.dipAt != 0 && f >= c.dipAt && f < c.dipAt + 882) return 0.0;
            return f < at ? before : c.after;
        });
        const double level = rms(recording(44100, [](std::size_t) { return 1.0; }), 0, 13230);
        const long found =
            framesToChange(raw, 0, {.level = level, .factor = c.factor, .drop = c.drop});
        if (c.changeAt == 0) {
            EXPECT_EQ(found, -1);
            continue;
        }
        // Within one 5 ms window of the change.
        EXPECT_GE(found, long(c.changeAt) - 220);
        EXPECT_LE(found, long(c.changeAt) + 220);
    }
}

TEST(LiveMeasure, CountsRunsOfTwoMillisecondsOfSilenceBetweenTheFirstAndLastSound) {
    struct Case {
        std::size_t silentFrames;
        std::size_t gapsFound;
    };
    for (const Case c : {Case{80, 0}, Case{88, 1}, Case{441, 1}}) {
        SCOPED_TRACE(c.silentFrames);
        // Silence before the first sound and after the last is not a gap.
        const std::string raw = recording(44100, [&](std::size_t f) {
            const bool gap = f >= 20000 && f < 20000 + c.silentFrames;
            return f < 1000 || f >= 43000 || gap ? 0.0 : 1.0;
        });
        const auto found = gaps(raw);
        ASSERT_EQ(found.size(), c.gapsFound);
        if (!found.empty()) {
            EXPECT_NEAR(found[0].first, double(c.silentFrames) / 44.1, 0.01);
            EXPECT_NEAR(found[0].second, 19000.0 / 44100.0, 1e-6);
        }
    }
}

} // namespace
} // namespace c3::bench
