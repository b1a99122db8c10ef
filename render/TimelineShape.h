#pragma once
// The timeline's small rules: a stem's family and colour and a voice's volume envelope from its
// fade-in and requested fades (used by TimelineBuilder), and the lanes that keep marker labels
// apart (used by both painters, each with its own text widths).

#include "engine/TimeUnits.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace c3::timeline {

inline constexpr double kTicksPerSecond = TicksPerSecond;

struct Ramp {
    double t0, level0, t1, level1;
};

// "MA_THEME_mldyB3" and "MA_THEME_mldyB1" are one family, "MA_M2_mldy1_4" belongs to "MA_M2_mldy1".
inline std::string familyOf(const std::string& stem) {
    std::string f = stem;
    while (!f.empty() && (std::isdigit(static_cast<unsigned char>(f.back())) || f.back() == '_'))
        f.pop_back();
    return f.empty() ? stem : f;
}

inline const char* colourOf(const std::string& stem) {
    std::string s;
    for (char c : stem) s += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    auto has = [&](const char* w) { return s.find(w) != std::string::npos; };
    if (has("ghost") || has("vox") || has("holo") || has("wail") || has("whine") || has("choir"))
        return "#9b59b6";
    if (has("stinger") || has("stng") || has("hit") || has("thud") || has("noise") || has("sfx"))
        return "#d35454";
    if (has("pad")) return "#4a7fc1";
    if (has("loop") || has("rhythm") || has("ostinato") || has("16ths") || has("bass") ||
        has("drum") || has("perc") || has("logs"))
        return "#3f9e5a";
    if (has("mldy") || has("harp") || has("pipe") || has("gtr") || has("pizz") || has("bell") ||
        has("mandolin") || has("zither") || has("chime") || has("strings"))
        return "#e08a2e";
    return "#2a9d9d";
}

// The volume of a bar at its points of change: start (from silence when it fades in), the end of
// the fade-in, each requested fade from the level it had reached, and the end.
template <typename Bar>
std::vector<std::pair<double, double>> envelopeOf(const Bar& v, double runEnd) {
    const double end = v.end >= 0 ? v.end : runEnd;
    const double vol = v.volume;
    std::vector<std::pair<double, double>> pts;
    const double inEnd = v.start + (v.loop ? v.fadeIn / kTicksPerSecond : 0.0);
    pts.emplace_back(v.start, inEnd > v.start ? 0.0 : vol);
    auto levelAt = [&](double t) {
        // Linear between the last two points, held after the last.
        if (pts.size() >= 2) {
            const auto& a = pts[pts.size() - 2];
            const auto& b = pts.back();
            if (t < b.first && b.first > a.first)
                return a.second + (b.second - a.second) * (t - a.first) / (b.first - a.first);
        }
        return pts.back().second;
    };
    if (inEnd > v.start)
        pts.emplace_back(std::min(inEnd, end),
                         vol * std::min(1.0, (end - v.start) / (inEnd - v.start)));
    for (const Ramp& f : v.fades) {
        if (f.t0 >= end) break;
        const double level = levelAt(f.t0);
        if (f.t0 < pts.back().first) { // a fade that cuts a ramp short
            while (pts.size() > 1 && pts.back().first > f.t0) pts.pop_back();
        }
        pts.emplace_back(f.t0, level);
        const double t1 = std::min(f.t1, end);
        const double reached =
            f.t1 > f.t0 ? level + (f.level1 - level) * (t1 - f.t0) / (f.t1 - f.t0) : f.level1;
        pts.emplace_back(t1, reached);
    }
    if (pts.back().first < end) pts.emplace_back(end, pts.back().second);
    return pts;
}

// Marker labels along the top, placed in order of their left edge: each takes the first lane
// whose last label has ended by then, so labels close in time do not print over each other.
class LabelLanes {
  public:
    explicit LabelLanes(std::size_t maxLanes = std::numeric_limits<std::size_t>::max())
        : maxLanes_(maxLanes) {}

    // The lane of a label from left to left + width, or -1 when every lane allowed is taken.
    int place(double left, double width) {
        std::size_t lane = 0;
        while (lane < ends_.size() && ends_[lane] > left) ++lane;
        if (lane == maxLanes_) return -1;
        if (lane == ends_.size()) ends_.push_back(0);
        ends_[lane] = left + width;
        return static_cast<int>(lane);
    }
    std::size_t count() const { return ends_.size(); }

  private:
    std::size_t maxLanes_;
    std::vector<double> ends_;
};

} // namespace c3::timeline
