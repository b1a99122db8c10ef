/*
 * Turns a stream of trace events into rows, bars, merged spans and markers, within a budget that
 * limits the detail kept of a long run. add() files events under their stems and voices: a Start
 * opens a live voice, later events find it by its id, and End removes it. What exceeds the budget
 * is merged or counted, or for fades dropped. build() then orders the rows, turns row pointers
 * into indices and extends voices still sounding to the run's end, leaving the builder's state
 * unchanged.
 */
#include "render/TimelineModel.h"
#include "render/TimelineShape.h"

#include <algorithm>
#include <deque>
#include <map>
#include <unordered_map>

namespace c3 {

namespace {

using namespace timeline;

// Spans merged as they come, so memory stays within maxSpans however many are added; count tells
// how many went into a span.
class SpanSet {
  public:
    // maxSpans must be at least 1: coarsen() cannot go below one span, and add() repeats it until
    // the number fits.
    SpanSet(double gap, std::size_t maxSpans) : gap_(gap), maxSpans_(maxSpans) {}

    void add(double t0, double t1, int level) {
        if (!spans_.empty() && t0 <= spans_.back().t1 + gap_) {
            TimelineSpan& s = spans_.back();
            // Voices are added in the order they end, so a long one can start before the last span
            // does.
            s.t0 = std::min(s.t0, t0);
            s.t1 = std::max(s.t1, t1);
            s.level = std::max(s.level, level);
            ++s.count;
        } else {
            spans_.push_back({t0, t1, level, 1});
        }
        while (spans_.size() > maxSpans_) coarsen();
    }
    const std::vector<TimelineSpan>& spans() const { return spans_; }

  private:
    void coarsen() {
        // The gap grows until enough spans join. With a limit of 1 and misses at 0 and 3 s, a gap
        // of 2 joins nothing and the next, of 4, does. The wider gap stays in force for later
        // spans.
        gap_ = std::max(1.0, gap_ * 2);
        std::vector<TimelineSpan> merged;
        for (const TimelineSpan& s : spans_) {
            if (!merged.empty() && s.t0 <= merged.back().t1 + gap_) {
                TimelineSpan& m = merged.back();
                m.t1 = std::max(m.t1, s.t1);
                m.level = std::max(m.level, s.level);
                m.count += s.count;
            } else {
                merged.push_back(s);
            }
        }
        spans_ = std::move(merged);
    }

    std::vector<TimelineSpan> spans_;
    double gap_;
    std::size_t maxSpans_;
};

struct Row {
    // Misses up to a second apart join from the start; voices join only where they overlap or
    // touch, until coarsening widens the gap.
    Row(const std::string& name, std::size_t maxSpans)
        : stem(name), family(familyOf(name)), moreMissing(1.0, maxSpans),
          moreVoices(0.0, maxSpans) {}
    std::string stem;
    std::string family;
    std::vector<double> missing;
    SpanSet moreMissing; // misses past the row's share
    SpanSet moreVoices;  // voices past the budget that have ended
    double firstStart = -1;
    double firstMissing = -1;
    // A row first seen through a miss keeps that moment, whenever its voices start.
    double firstSeen() const { return firstMissing >= 0 ? firstMissing : firstStart; }
};

// A voice while its events come in.
struct VoiceBar {
    const Row* row = nullptr;
    double start = 0;
    // Stays -1 for a voice that no End event closed.
    double end = -1;
    bool loop = false;
    int volume = 0;
    int fadeIn = 0;
    std::vector<Ramp> fades; // requested fades, in order
    std::vector<double> wraps;
    std::uint64_t denseWraps = 0;
    double denseFrom = 0;
    double denseTo = 0;
};

// Keeps start and volume itself, because a voice without a bar has no other place for them until
// it ends.
struct LiveVoice {
    Row* row;
    VoiceBar* bar; // null: past the budget, kept in its row's merged spans
    double start;
    int volume;
};

} // namespace

struct TimelineBuilder::State {
    explicit State(const TimelineBudget& b) : budget(b) {}

    TimelineBudget budget;
    std::unordered_map<std::uint64_t, LiveVoice> live;
    std::deque<VoiceBar> bars; // in start order; deque, so live voices may point into it
    // Map nodes do not move on insertion, so voices and bars can hold pointers to rows.
    std::map<std::string, Row> rows;
    std::vector<TimelineMarker> markers;
    std::uint64_t droppedMarkers = 0;
    std::size_t wraps = 0;
    double lastEvent = 0;

    Row& rowFor(const std::string& stem) {
        return rows.try_emplace(stem, stem, budget.spansPerRow).first->second;
    }

    void mark(TimelineMarker m) {
        if (markers.size() < budget.markers) {
            markers.push_back(std::move(m));
        } else {
            ++droppedMarkers;
        }
    }
};

TimelineBuilder::TimelineBuilder(const TimelineBudget& budget)
    : state_(std::make_unique<State>(budget)) {}
TimelineBuilder::~TimelineBuilder() = default;

// Fade, Wrap and End for an id that is not live are ignored.
void TimelineBuilder::add(const TraceEvent& e) {
    State& s = *state_;
    const TimelineBudget& budget = s.budget;
    s.lastEvent = std::max(s.lastEvent, e.t);
    switch (e.kind) {
    case TraceKind::Start: {
        Row& row = s.rowFor(e.stem);
        if (row.firstStart < 0) row.firstStart = e.t;
        VoiceBar* bar = nullptr;
        // Ended bars still count, so bars go to the first voices started and later ones share
        // merged spans.
        if (s.bars.size() < budget.bars) {
            bar = &s.bars.emplace_back();
            bar->row = &row;
            bar->start = e.t;
            bar->loop = e.loop;
            bar->volume = e.volume;
            bar->fadeIn = e.fadeIn;
        }
        s.live[e.voice] = LiveVoice{&row, bar, e.t, e.volume};
        break;
    }
    case TraceKind::Fade:
        if (auto it = s.live.find(e.voice); it != s.live.end() && it->second.bar) {
            auto& fades = it->second.bar->fades;
            if (fades.size() < budget.fadesPerBar)
                fades.push_back({e.t, 0, e.t + e.ticks / kTicksPerSecond, 0});
        }
        break;
    case TraceKind::Wrap:
        if (auto it = s.live.find(e.voice); it != s.live.end() && it->second.bar) {
            VoiceBar& bar = *it->second.bar;
            // Once a wrap has gone into the dense band the later ones follow it there, which keeps
            // ticks and band apart. With a share of 3 and wraps at 1 to 5 s, ticks stand at 1, 2
            // and 3, and the band runs from 4 to 5 with a count of 2.
            if (bar.denseWraps == 0 && bar.wraps.size() < budget.wrapsPerBar &&
                s.wraps < budget.wraps) {
                bar.wraps.push_back(e.t);
                ++s.wraps;
            } else {
                if (bar.denseWraps++ == 0) bar.denseFrom = e.t;
                bar.denseTo = e.t;
            }
        }
        break;
    case TraceKind::End:
        if (auto it = s.live.find(e.voice); it != s.live.end()) {
            const LiveVoice& v = it->second;
            if (v.bar) {
                v.bar->end = e.t;
            } else {
                v.row->moreVoices.add(v.start, e.t, v.volume);
            }
            s.live.erase(it);
        }
        break;
    case TraceKind::Missing: {
        Row& row = s.rowFor(e.stem);
        if (row.firstMissing < 0) row.firstMissing = e.t;
        if (row.missing.size() < budget.missingPerRow) {
            row.missing.push_back(e.t);
        } else {
            row.moreMissing.add(e.t, e.t, 0);
        }
        break;
    }
    case TraceKind::Select:
        s.mark({e.t, "select " + (e.name.empty() ? std::to_string(e.track) : e.name), "#222", ""});
        break;
    case TraceKind::NowPlaying: s.mark({e.t, "\u25B6 " + e.text, "#1f5fa8", ""}); break;
    case TraceKind::Phase:
        s.mark(
            {e.t, e.phase == 0 ? "play" : "rest " + std::to_string(e.wait) + " s", "#888", "4 3"});
        break;
    case TraceKind::Advance:
        s.mark({e.t, "advance \u2192 " + std::to_string(e.to), "#2e8b57", "2 2"});
        break;
    case TraceKind::Stop: s.mark({e.t, "stop", "#b22222", ""}); break;
    }
}

TimelineData TimelineBuilder::build(const std::vector<std::string>& stemOrder,
                                    double runEnd) const {
    const State& s = *state_;
    TimelineData data;
    // A negative runEnd means up to the latest event.
    data.runEnd = runEnd >= 0 ? runEnd : s.lastEvent;

    // --- Order rows: families by their first member, members within a family ---
    std::map<std::string, std::size_t> tableIndex;
    // A stem listed twice keeps its first place.
    for (std::size_t i = 0; i < stemOrder.size(); ++i) tableIndex.try_emplace(stemOrder[i], i);
    auto rank = [&](const Row& r) {
        const auto it = tableIndex.find(r.stem);
        // Known stems in table order first, the rest after them in order of first appearance.
        return it != tableIndex.end() ? std::pair{0, static_cast<double>(it->second)}
                                      : std::pair{1, r.firstSeen()};
    };
    // A family ranks as its best member: for the table a1, b1, a2 with families a and b, the rows
    // come out a1, a2, b1.
    std::map<std::string, std::pair<int, double>> familyRank;
    for (const auto& [stem, r] : s.rows) {
        const auto k = rank(r);
        auto [it, inserted] = familyRank.try_emplace(r.family, k);
        if (!inserted) it->second = std::min(it->second, k);
    }
    std::vector<const Row*> order;
    for (const auto& [stem, r] : s.rows) order.push_back(&r);
    std::sort(order.begin(), order.end(), [&](const Row* a, const Row* b) {
        const auto fa = familyRank[a->family];
        const auto fb = familyRank[b->family];
        if (fa != fb) return fa < fb;
        // Two families can tie when both are outside the table and were first seen at the same
        // time; the name then keeps their rows from mixing.
        if (a->family != b->family) return a->family < b->family;
        return rank(*a) < rank(*b);
    });

    std::map<const Row*, std::size_t> rowIndex;
    // Voices past the budget that still sound: merged spans on to the run's end.
    std::vector<SpanSet> voiceSpans;
    for (const Row* r : order) {
        rowIndex[r] = data.rows.size();
        TimelineRow row;
        row.stem = r->stem;
        row.family = r->family;
        row.colour = colourOf(r->stem);
        row.missing = r->missing;
        row.mergedMissing = r->moreMissing.spans();
        data.rows.push_back(std::move(row));
        // A copy, since the spans of open voices are added to it below and the builder must stay
        // as it was.
        voiceSpans.push_back(r->moreVoices);
    }
    std::vector<std::pair<std::uint64_t, const LiveVoice*>> open;
    for (const auto& [id, v] : s.live)
        if (!v.bar) open.emplace_back(id, &v);
    // The hash map's order is unspecified and merging depends on the order of adding, so sorting
    // by voice id makes the result repeatable.
    std::sort(open.begin(), open.end());
    for (const auto& [id, v] : open)
        voiceSpans[rowIndex[v->row]].add(v->start, data.runEnd, v->volume);
    for (std::size_t i = 0; i < data.rows.size(); ++i)
        data.rows[i].mergedVoices = voiceSpans[i].spans();

    // --- Bars with their envelopes, in start order ---
    data.bars.reserve(s.bars.size());
    for (const VoiceBar& v : s.bars) {
        TimelineBar b;
        b.row = rowIndex[v.row];
        b.start = v.start;
        b.end = v.end;
        b.loop = v.loop;
        b.volume = v.volume;
        b.envelope = envelopeOf(v, data.runEnd);
        b.wraps = v.wraps;
        b.denseWraps = v.denseWraps;
        b.denseFrom = v.denseFrom;
        b.denseTo = v.denseTo;
        // Taken before the push, so it is the index the bar is about to get.
        data.rows[b.row].bars.push_back(data.bars.size());
        data.bars.push_back(std::move(b));
    }

    data.markers = s.markers;
    // The drawing assigns label lanes in this order, from left to right.
    std::sort(data.markers.begin(), data.markers.end(),
              [](const TimelineMarker& a, const TimelineMarker& b) { return a.t < b.t; });
    data.droppedMarkers = s.droppedMarkers;
    return data;
}

// For a run whose events are already held in memory; a builder that lives for this call does the
// work.
TimelineData buildTimeline(const std::vector<TraceEvent>& events,
                           const std::vector<std::string>& stemOrder, double runEnd,
                           const TimelineBudget& budget) {
    TimelineBuilder builder(budget);
    for (const TraceEvent& e : events) builder.add(e);
    return builder.build(stemOrder, runEnd);
}

} // namespace c3
