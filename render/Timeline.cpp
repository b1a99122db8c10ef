#include "render/Timeline.h"
#include "render/TimelineShape.h"

#include "engine/TimeUnits.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <deque>
#include <map>
#include <string>
#include <unordered_map>

namespace c3 {

namespace {

using namespace timeline;

constexpr int kRowHeight = 16;
constexpr int kLabelWidth = 200;
constexpr int kLaneHeight = 14;
constexpr int kMargin = 12;

// The budget of detail. A run of normal stems stays far inside it (a ten-minute track draws a few
// hundred bars); a one-frame loop or a stem missing on every pass meets it within seconds.
constexpr std::size_t kMaxBars = 20000;         // voices drawn one by one, all rows together
constexpr std::size_t kMaxWraps = 200000;       // loop restarts drawn one by one, all bars
constexpr std::size_t kMaxWrapsPerBar = 1000;   // the rest of a bar's restarts: one band
constexpr std::size_t kMaxFadesPerBar = 16;     // a voice is asked to fade a few times at most
constexpr std::size_t kMaxMissingPerRow = 1000; // the rest: merged into red lines
constexpr std::size_t kMaxMarkers = 20000;
constexpr std::size_t kMaxSpans = 256; // merged spans per row; more widen the merging gap

struct Row;

struct VoiceBar {
    const Row* row = nullptr;
    double start = 0;
    double end = -1; // < 0: still sounding when the run ended
    bool loop = false;
    int volume = 0;
    int fadeIn = 0;
    std::vector<Ramp> fades; // requested fades, in order
    std::vector<double> wraps;
    std::uint64_t denseWraps = 0; // restarts past the bar's share of wraps, from denseFrom on
    double denseFrom = 0;
    double denseTo = 0;
};

// Time spans of many voices (or misses) of one row, merged where they touch or nearly do.
struct Span {
    double t0, t1;
    int level;
    std::uint64_t count;
};

class SpanSet {
  public:
    explicit SpanSet(double gap) : gap_(gap) {}

    void add(double t0, double t1, int level) {
        if (!spans_.empty() && t0 <= spans_.back().t1 + gap_) {
            Span& s = spans_.back();
            s.t0 = std::min(s.t0, t0);
            s.t1 = std::max(s.t1, t1);
            s.level = std::max(s.level, level);
            ++s.count;
        } else {
            spans_.push_back({t0, t1, level, 1});
        }
        while (spans_.size() > kMaxSpans) coarsen();
    }
    const std::vector<Span>& spans() const { return spans_; }
    bool empty() const { return spans_.empty(); }

  private:
    void coarsen() {
        gap_ = std::max(1.0, gap_ * 2);
        std::vector<Span> merged;
        for (const Span& s : spans_) {
            if (!merged.empty() && s.t0 <= merged.back().t1 + gap_) {
                Span& m = merged.back();
                m.t1 = std::max(m.t1, s.t1);
                m.level = std::max(m.level, s.level);
                m.count += s.count;
            } else {
                merged.push_back(s);
            }
        }
        spans_ = std::move(merged);
    }

    std::vector<Span> spans_;
    double gap_;
};

struct Row {
    std::string stem;
    std::string family;
    bool hasVoices = false;
    std::vector<double> missing;
    SpanSet moreMissing{1.0}; // misses past kMaxMissingPerRow
    SpanSet moreVoices{0.0};  // voices past kMaxBars
    double firstStart = -1;
    double firstMissing = -1;
    // A row first seen through a miss keeps that moment, whenever its voices start.
    double firstSeen() const { return firstMissing >= 0 ? firstMissing : firstStart; }
};

struct LiveVoice {
    Row* row;
    VoiceBar* bar; // null: drawn as part of its row's merged spans
    double start;
    int volume;
};

struct Marker {
    double t;
    std::string label;
    const char* colour;
    const char* dash; // stroke-dasharray, or ""
};

std::string escape(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default:
            if (static_cast<unsigned char>(c) >= 0x20 || c == '\t') out += c;
        }
    }
    return out;
}

std::string num(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f", v);
    return buf;
}

double niceStep(double seconds) {
    static constexpr double kSteps[] = {1, 2, 5, 10, 15, 30, 60, 120, 300, 600, 900, 1800, 3600};
    for (double s : kSteps)
        if (seconds / s <= 16) return s;
    return 7200;
}

} // namespace

struct Timeline::State {
    std::unordered_map<std::uint64_t, LiveVoice> live;
    std::deque<VoiceBar> bars; // in start order; deque, so live voices may point into it
    std::map<std::string, Row> rows;
    std::vector<Marker> markers;
    std::uint64_t droppedMarkers = 0;
    std::size_t wraps = 0;
    double runEnd = 0;

    Row& rowFor(const std::string& stem) {
        auto [it, inserted] = rows.try_emplace(stem);
        if (inserted) {
            it->second.stem = stem;
            it->second.family = familyOf(stem);
        }
        return it->second;
    }

    void mark(Marker m) {
        if (markers.size() < kMaxMarkers) {
            markers.push_back(std::move(m));
        } else {
            ++droppedMarkers;
        }
    }
};

Timeline::Timeline() : state_(std::make_unique<State>()) {}
Timeline::~Timeline() = default;

void Timeline::add(const TraceEvent& e) {
    State& s = *state_;
    s.runEnd = std::max(s.runEnd, e.t);
    switch (e.kind) {
    case TraceKind::Start: {
        Row& row = s.rowFor(e.stem);
        row.hasVoices = true;
        if (row.firstStart < 0) row.firstStart = e.t;
        VoiceBar* bar = nullptr;
        if (s.bars.size() < kMaxBars) {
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
            if (fades.size() < kMaxFadesPerBar)
                fades.push_back({e.t, 0, e.t + e.ticks / kTicksPerSecond, 0});
        }
        break;
    case TraceKind::Wrap:
        if (auto it = s.live.find(e.voice); it != s.live.end() && it->second.bar) {
            VoiceBar& bar = *it->second.bar;
            if (bar.denseWraps == 0 && bar.wraps.size() < kMaxWrapsPerBar && s.wraps < kMaxWraps) {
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
        if (row.missing.size() < kMaxMissingPerRow) {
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

void writeTimelineSvg(const std::vector<TraceEvent>& events, std::ostream& out) {
    writeTimelineSvg(events, out, TimelineOptions{});
}

void writeTimelineSvg(const std::vector<TraceEvent>& events, std::ostream& out,
                      const TimelineOptions& options) {
    Timeline timeline;
    for (const TraceEvent& e : events) timeline.add(e);
    timeline.write(out, options);
}

void Timeline::write(std::ostream& out, const TimelineOptions& options) const {
    const State& s = *state_;
    const auto& rows = s.rows;
    const auto& bars = s.bars;
    const double runEnd = s.runEnd;
    std::vector<Marker> markers = s.markers;
    // Voices still sounding past the budget of detail: drawn on to the run's end.
    std::map<const Row*, SpanSet> spansOf;
    for (const auto& [stem, r] : rows)
        if (!r.moreVoices.empty()) spansOf.emplace(&r, r.moreVoices);
    std::vector<std::pair<std::uint64_t, const LiveVoice*>> open;
    for (const auto& [id, v] : s.live)
        if (!v.bar) open.emplace_back(id, &v);
    std::sort(open.begin(), open.end());
    for (const auto& [id, v] : open)
        spansOf.try_emplace(v->row, 0.0).first->second.add(v->start, runEnd, v->volume);

    // --- Order rows: families by their first member, members within a family ---
    std::map<std::string, std::size_t> tableIndex;
    for (std::size_t i = 0; i < options.stemOrder.size(); ++i)
        tableIndex.try_emplace(options.stemOrder[i], i);
    auto rank = [&](const Row& r) {
        const auto it = tableIndex.find(r.stem);
        // Known stems in table order first, the rest after them in order of first appearance.
        return it != tableIndex.end() ? std::pair{0, static_cast<double>(it->second)}
                                      : std::pair{1, r.firstSeen()};
    };
    std::map<std::string, std::pair<int, double>> familyRank;
    for (const auto& [stem, r] : rows) {
        const auto k = rank(r);
        auto [it, inserted] = familyRank.try_emplace(r.family, k);
        if (!inserted) it->second = std::min(it->second, k);
    }
    std::vector<const Row*> order;
    for (const auto& [stem, r] : rows) order.push_back(&r);
    std::sort(order.begin(), order.end(), [&](const Row* a, const Row* b) {
        const auto fa = familyRank[a->family];
        const auto fb = familyRank[b->family];
        if (fa != fb) return fa < fb;
        if (a->family != b->family) return a->family < b->family;
        return rank(*a) < rank(*b);
    });

    // --- Geometry ---
    const double duration = std::max(runEnd, 1.0);
    const double scale = std::clamp(1400.0 / duration, 0.2, 40.0); // pixels per second
    const double plotWidth = duration * scale;
    auto x = [&](double t) { return kLabelWidth + t * scale; };

    std::sort(markers.begin(), markers.end(),
              [](const Marker& a, const Marker& b) { return a.t < b.t; });
    timeline::LabelLanes lanes;
    std::vector<int> markerLane;
    for (const Marker& m : markers)
        markerLane.push_back(
            lanes.place(x(m.t) + 3, 6.2 * static_cast<double>(m.label.size()) + 6));
    const int titleHeight = options.title.empty() ? 0 : 22;
    const int header = kMargin + titleHeight + static_cast<int>(lanes.count()) * kLaneHeight + 20;
    const int plotTop = header;
    const int plotHeight = std::max<int>(1, static_cast<int>(order.size())) * kRowHeight;
    const int width = static_cast<int>(kLabelWidth + plotWidth + kMargin * 2 + 40);
    const int height = plotTop + plotHeight + 60;

    out << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << width << "\" height=\"" << height
        << "\" viewBox=\"0 0 " << width << " " << height
        << "\" font-family=\"DejaVu Sans, sans-serif\" font-size=\"10\">\n";
    out << "<rect width=\"100%\" height=\"100%\" fill=\"#fbfbf8\"/>\n";
    if (!options.title.empty())
        out << "<text x=\"" << kMargin << "\" y=\"" << kMargin + 14
            << "\" font-size=\"14\" font-weight=\"bold\">" << escape(options.title) << "</text>\n";

    // Family bands and row labels.
    std::string lastFamily;
    bool shade = false;
    for (std::size_t i = 0; i < order.size(); ++i) {
        const Row& r = *order[i];
        const double y = plotTop + static_cast<double>(i) * kRowHeight;
        if (r.family != lastFamily) {
            shade = !shade;
            lastFamily = r.family;
            out << "<line x1=\"0\" x2=\"" << width << "\" y1=\"" << num(y) << "\" y2=\"" << num(y)
                << "\" stroke=\"#ccc\" stroke-width=\"0.5\"/>\n";
        }
        if (shade)
            out << "<rect x=\"0\" y=\"" << num(y) << "\" width=\"" << width << "\" height=\""
                << kRowHeight << "\" fill=\"#eef0f4\"/>\n";
        out << "<text x=\"" << kLabelWidth - 6 << "\" y=\"" << num(y + kRowHeight - 4)
            << "\" text-anchor=\"end\">" << escape(r.stem) << "</text>\n";
    }

    // Time axis and grid.
    const double step = niceStep(duration);
    const double axisY = plotTop + plotHeight + 4;
    out << "<line x1=\"" << kLabelWidth << "\" x2=\"" << num(x(duration)) << "\" y1=\""
        << num(axisY) << "\" y2=\"" << num(axisY) << "\" stroke=\"#333\"/>\n";
    for (double t = 0; t <= duration + 1e-9; t += step) {
        out << "<line x1=\"" << num(x(t)) << "\" x2=\"" << num(x(t)) << "\" y1=\"" << plotTop
            << "\" y2=\"" << num(axisY + 4) << "\" stroke=\"#ddd\" stroke-width=\"0.5\"/>\n";
        out << "<text x=\"" << num(x(t)) << "\" y=\"" << num(axisY + 16)
            << "\" text-anchor=\"middle\">" << clockText(t) << "</text>\n";
    }
    out << "<text x=\"" << num(x(duration / 2)) << "\" y=\"" << num(axisY + 32)
        << "\" text-anchor=\"middle\" fill=\"#555\">time (m:ss)</text>\n";

    // Voices: volume envelopes, loop restarts.
    std::map<std::string, std::size_t> rowIndex;
    for (std::size_t i = 0; i < order.size(); ++i) rowIndex[order[i]->stem] = i;
    for (const VoiceBar& v : bars) {
        const std::string& stem = v.row->stem;
        const double top = plotTop + static_cast<double>(rowIndex[stem]) * kRowHeight + 2;
        const double base = top + kRowHeight - 3;
        const double full = kRowHeight - 4;
        const auto pts = envelopeOf(v, runEnd);
        out << "<polygon fill=\"" << colourOf(stem) << "\" fill-opacity=\"0.8\" stroke=\""
            << colourOf(stem) << "\" stroke-width=\"0.6\" points=\"";
        out << num(x(pts.front().first)) << "," << num(base);
        for (const auto& [t, level] : pts)
            out << " " << num(x(t)) << ","
                << num(base - full * std::clamp(level, 0.0, 100.0) / 100.0);
        out << " " << num(x(pts.back().first)) << "," << num(base) << "\"><title>" << escape(stem)
            << " " << clockText(v.start) << (v.loop ? " loop" : " once") << " vol " << v.volume
            << "</title></polygon>\n";
        if (v.end < 0)
            out << "<text x=\"" << num(x(runEnd) + 2) << "\" y=\"" << num(base)
                << "\" fill=\"#555\">\u2192</text>\n";
        for (double w : v.wraps)
            out << "<line x1=\"" << num(x(w)) << "\" x2=\"" << num(x(w)) << "\" y1=\""
                << num(top - 1) << "\" y2=\"" << num(base + 1)
                << "\" stroke=\"#111\" stroke-width=\"1\"/>\n";
        if (v.denseWraps > 0)
            out << "<rect x=\"" << num(x(v.denseFrom)) << "\" y=\"" << num(top - 1) << "\" width=\""
                << num(std::max(1.0, (v.denseTo - v.denseFrom) * scale)) << "\" height=\""
                << num(base - top + 2) << "\" fill=\"#111\" fill-opacity=\"0.5\"><title>"
                << escape(stem) << " " << v.denseWraps << " more loop restarts</title></rect>\n";
    }
    // Voices past the budget of detail, merged where they touch: flat at their loudest.
    for (const auto& [row, spans] : spansOf) {
        const double top = plotTop + static_cast<double>(rowIndex[row->stem]) * kRowHeight + 2;
        const double base = top + kRowHeight - 3;
        const double full = kRowHeight - 4;
        for (const Span& sp : spans.spans()) {
            const double h = full * std::clamp(sp.level, 0, 100) / 100.0;
            out << "<rect x=\"" << num(x(sp.t0)) << "\" y=\"" << num(base - h) << "\" width=\""
                << num(std::max(1.0, (sp.t1 - sp.t0) * scale)) << "\" height=\"" << num(h)
                << "\" fill=\"" << colourOf(row->stem) << "\" fill-opacity=\"0.5\"><title>"
                << escape(row->stem) << " " << clockText(sp.t0) << "-" << clockText(sp.t1) << " "
                << sp.count << " voices</title></rect>\n";
        }
    }
    for (std::size_t i = 0; i < order.size(); ++i) {
        const double cy = plotTop + static_cast<double>(i) * kRowHeight + kRowHeight / 2.0;
        for (double t : order[i]->missing) {
            const double cx = x(t);
            out << "<path d=\"M" << num(cx - 4) << "," << num(cy - 4) << " L" << num(cx + 4) << ","
                << num(cy + 4) << " M" << num(cx - 4) << "," << num(cy + 4) << " L" << num(cx + 4)
                << "," << num(cy - 4) << "\" stroke=\"#d00\" stroke-width=\"2\"><title>missing "
                << escape(order[i]->stem) << "</title></path>\n";
        }
        for (const Span& sp : order[i]->moreMissing.spans())
            out << "<line x1=\"" << num(x(sp.t0) - 4) << "\" x2=\"" << num(x(sp.t1) + 4)
                << "\" y1=\"" << num(cy) << "\" y2=\"" << num(cy)
                << "\" stroke=\"#d00\" stroke-width=\"3\"><title>missing " << escape(order[i]->stem)
                << " " << sp.count << " times</title></line>\n";
        if (!order[i]->missing.empty() && !order[i]->hasVoices)
            out << "<text x=\"" << num(x(order[i]->missing.front()) + 7) << "\" y=\""
                << num(cy + 3.5) << "\" fill=\"#d00\">missing</text>\n";
    }

    // Event lines with their labels in lanes above the rows.
    for (std::size_t i = 0; i < markers.size(); ++i) {
        const Marker& m = markers[i];
        const double labelY = kMargin + titleHeight + (markerLane[i] + 1) * kLaneHeight - 3;
        out << "<line x1=\"" << num(x(m.t)) << "\" x2=\"" << num(x(m.t)) << "\" y1=\""
            << num(labelY - 9) << "\" y2=\"" << num(axisY) << "\" stroke=\"" << m.colour
            << "\" stroke-width=\"1\"";
        if (*m.dash) out << " stroke-dasharray=\"" << m.dash << "\"";
        out << "/>\n<text x=\"" << num(x(m.t) + 3) << "\" y=\"" << num(labelY) << "\" fill=\""
            << m.colour << "\">" << escape(m.label) << "</text>\n";
    }
    if (s.droppedMarkers > 0)
        out << "<text x=\"" << kMargin << "\" y=\"" << height - 8 << "\" fill=\"#b22222\">"
            << s.droppedMarkers << " later events not drawn</text>\n";
    out << "</svg>\n";
}

} // namespace c3
