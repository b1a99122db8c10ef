/*
 * Turns a list of trace events into the rows, bars and markers of a timeline picture. One pass
 * over the events opens a bar at each Start and finds it again by voice id for the fades, wraps
 * and end that follow, while selections, phases and the like become markers. Then the rows are
 * ranked, the bars get their colours and envelopes, and each row refers to its bars by index.
 */
#include "render/LiveTimeline.h"
#include "render/TimelineShape.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>

namespace c3 {

namespace {

using namespace timeline;

// A voice while its events are gathered.
struct VoiceBar {
    std::string stem;
    double start = 0;
    double end = -1;
    bool loop = false;
    int volume = 0;
    int fadeIn = 0;
    std::vector<Ramp> fades; // requested fades, in order
    std::vector<double> wraps;
};

} // namespace

TimelineData buildTimeline(const std::vector<TraceEvent>& events, const TimelineOptions& options,
                           double runEnd) {
    // --- Gather voices, rows and markers ---
    struct Row {
        TimelineRow row;
        std::vector<const VoiceBar*> bars;
        double firstSeen = 0;
    };
    std::map<std::uint64_t, std::size_t> live; // voice id -> index in bars
    std::vector<VoiceBar> bars;
    std::map<std::string, Row> rows;
    TimelineData data;
    std::vector<TimelineMarker>& markers = data.markers;
    double lastEvent = 0;
    bars.reserve(events.size());
    auto rowFor = [&](const std::string& stem, double t) -> Row& {
        auto [it, inserted] = rows.try_emplace(stem);
        if (inserted) {
            it->second.row.stem = stem;
            it->second.row.family = familyOf(stem);
            it->second.firstSeen = t;
        }
        return it->second;
    };
    for (const TraceEvent& e : events) {
        lastEvent = std::max(lastEvent, e.t);
        switch (e.kind) {
        case TraceKind::Start: {
            VoiceBar v;
            v.stem = e.stem;
            v.start = e.t;
            v.loop = e.loop;
            v.volume = e.volume;
            v.fadeIn = e.fadeIn;
            // A reused voice id points to its newest bar from here on. The index is taken before
            // the push, so the first bar gets 0.
            live[e.voice] = bars.size();
            bars.push_back(std::move(v));
            break;
        }
        case TraceKind::Fade:
            // A voice whose Start is not among the events has no entry in live, so its fades are
            // dropped; wraps and ends likewise.
            if (auto it = live.find(e.voice); it != live.end())
                bars[it->second].fades.push_back({e.t, 0, e.t + e.ticks / kTicksPerSecond, 0});
            break;
        case TraceKind::Wrap:
            if (auto it = live.find(e.voice); it != live.end())
                bars[it->second].wraps.push_back(e.t);
            break;
        case TraceKind::End:
            if (auto it = live.find(e.voice); it != live.end()) {
                bars[it->second].end = e.t;
                // Forgotten once ended, so a later event with the same id cannot alter the
                // finished bar.
                live.erase(it);
            }
            break;
        case TraceKind::Missing: rowFor(e.stem, e.t).row.missing.push_back(e.t); break;
        case TraceKind::Select:
            markers.push_back(
                {e.t, "select " + (e.name.empty() ? std::to_string(e.track) : e.name), "#222", ""});
            break;
        case TraceKind::NowPlaying:
            markers.push_back({e.t, "\u25B6 " + e.text, "#1f5fa8", ""});
            break;
        case TraceKind::Phase:
            markers.push_back({e.t, e.phase == 0 ? "play" : "rest " + std::to_string(e.wait) + " s",
                               "#888", "4 3"});
            break;
        case TraceKind::Advance:
            markers.push_back({e.t, "advance \u2192 " + std::to_string(e.to), "#2e8b57", "2 2"});
            break;
        case TraceKind::Stop: markers.push_back({e.t, "stop", "#b22222", ""}); break;
        }
    }
    // A runEnd of 0 counts as given; a negative one falls back to the last event, which is 0 for
    // an empty list.
    data.runEnd = runEnd >= 0 ? runEnd : lastEvent;
    // The rows keep pointers into bars, so bars must not grow or be reordered from here on.
    for (const VoiceBar& v : bars) rowFor(v.stem, v.start).bars.push_back(&v);

    // --- Order rows: families by their first member, members within a family ---
    std::map<std::string, std::size_t> tableIndex;
    // A name listed twice keeps its first place.
    for (std::size_t i = 0; i < options.stemOrder.size(); ++i)
        tableIndex.try_emplace(options.stemOrder[i], i);
    // Pairs compare by their first part, so a stem third in the table, {0, 2}, comes before an
    // unlisted one first seen at 1.5 s, {1, 1.5}.
    auto rank = [&](const Row& r) {
        const auto it = tableIndex.find(r.row.stem);
        // Known stems in table order first, the rest after them in order of first appearance.
        return it != tableIndex.end() ? std::pair{0, static_cast<double>(it->second)}
                                      : std::pair{1, r.firstSeen};
    };
    // A family ranks as its best member: with members at {0, 4} and {1, 3} it stands at {0, 4},
    // and the unlisted member moves up with it.
    std::map<std::string, std::pair<int, double>> familyRank;
    for (const auto& [stem, r] : rows) {
        const auto k = rank(r);
        auto [it, inserted] = familyRank.try_emplace(r.row.family, k);
        if (!inserted) it->second = std::min(it->second, k);
    }
    std::vector<const Row*> order;
    for (const auto& [stem, r] : rows) order.push_back(&r);
    std::sort(order.begin(), order.end(), [&](const Row* a, const Row* b) {
        const auto fa = familyRank[a->row.family];
        const auto fb = familyRank[b->row.family];
        if (fa != fb) return fa < fb;
        // Two families can tie, for example when unlisted stems are first seen at the same time;
        // comparing names then keeps each family's rows together.
        if (a->row.family != b->row.family) return a->row.family < b->row.family;
        return rank(*a) < rank(*b);
    });

    // --- Bars with their envelopes, in start order ---
    data.bars.reserve(bars.size());
    // Pushed in the order of the gathered bars, so one index serves both lists; the rows below
    // rely on it.
    for (const VoiceBar& v : bars) {
        TimelineBar b;
        b.stem = v.stem;
        b.start = v.start;
        b.end = v.end;
        b.loop = v.loop;
        b.volume = v.volume;
        b.colour = colourOf(v.stem);
        b.envelope = envelopeOf(v, data.runEnd);
        b.wraps = v.wraps;
        data.bars.push_back(std::move(b));
    }
    for (const Row* r : order) {
        TimelineRow row = r->row;
        for (const VoiceBar* v : r->bars)
            row.bars.push_back(static_cast<std::size_t>(v - bars.data()));
        data.rows.push_back(std::move(row));
    }
    std::sort(markers.begin(), markers.end(),
              [](const TimelineMarker& a, const TimelineMarker& b) { return a.t < b.t; });
    return data;
}

} // namespace c3
