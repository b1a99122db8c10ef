#pragma once
// The voices of a recorded trace as spans of time, for tests that ask what sounded together.

#include "engine/Trace.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <vector>

namespace c3::test {

struct VoiceSpan {
    std::uint64_t voice = 0;
    std::string stem;
    int volume = 0;
    double start = 0.0;
    double end = std::numeric_limits<double>::infinity(); // still sounding at the end of the run
    bool sounds(double t) const { return start <= t && t < end; }
};

// Every started voice in start order.
inline std::vector<VoiceSpan> voiceSpans(const std::vector<TraceEvent>& events) {
    std::vector<VoiceSpan> spans;
    std::map<std::uint64_t, std::size_t> index;
    for (const TraceEvent& e : events) {
        if (e.kind == TraceKind::Start) {
            index[e.voice] = spans.size();
            spans.push_back({e.voice, e.stem, e.volume, e.t});
        } else if (e.kind == TraceKind::End) {
            if (auto it = index.find(e.voice); it != index.end()) spans[it->second].end = e.t;
        }
    }
    return spans;
}

inline bool startsWith(const std::string& s, const std::string& prefix) {
    return s.rfind(prefix, 0) == 0;
}

// Spans whose stem is one of names.
inline std::vector<VoiceSpan> spansOf(const std::vector<VoiceSpan>& spans,
                                      const std::vector<std::string>& names) {
    std::vector<VoiceSpan> out;
    for (const auto& s : spans)
        if (std::find(names.begin(), names.end(), s.stem) != names.end()) out.push_back(s);
    return out;
}

// True when a span of others sounds at t (a span that ends at t does not).
inline bool anySounds(const std::vector<VoiceSpan>& others, double t) {
    return std::any_of(others.begin(), others.end(), [t](const VoiceSpan& s) { return s.sounds(t); });
}

// Stem names from a table of const char*.
template <typename Range> std::vector<std::string> names(const Range& range) {
    return std::vector<std::string>(std::begin(range), std::end(range));
}

} // namespace c3::test
