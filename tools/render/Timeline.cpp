/*
 * Turns a list of trace events into a picture of which stems sounded when and how loud.
 * buildTimeline gathers the events of each voice into a bar, gives each stem a row, sorts the rows
 * by family and works out every bar's volume curve. writeTimelineSvg then only does geometry and
 * text: it takes that data, chooses a scale, and writes the layers from back to front. Times are
 * in seconds from the events up to the last step, where they become pixels; fade lengths arrive in
 * ticks and are converted on the way. The events have to be in time order, since a voice's later
 * events are matched to its Start.
 */
#include "tools/render/Timeline.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>

namespace c3 {

namespace {

// Divides fade lengths given in ticks: 45 ticks are 1.5 s.
constexpr double kTicksPerSecond = 30.0;
constexpr int kRowHeight = 16;
constexpr int kLabelWidth = 200;
constexpr int kLaneHeight = 14;
constexpr int kMargin = 12;

// A fade as it was asked for, with times in seconds. envelopeOf works out the level it really
// starts from.
struct Ramp {
    double t0, level0, t1, level1;
};

// A voice while its events are gathered.
struct VoiceBar {
    std::string stem;
    double start = 0;
    // Stays negative while no End event has come; envelopeOf then lets the bar run to the end of
    // the run.
    double end = -1;
    bool loop = false;
    int volume = 0;
    // In ticks, unlike start and end, which are in seconds.
    int fadeIn = 0;
    std::vector<Ramp> fades; // requested fades, in order
    std::vector<double> wraps;
};

// Control characters other than tab are dropped, as XML 1.0 does not allow most of them. The cast
// to unsigned keeps the bytes of UTF-8 characters, which would be negative, and so be dropped,
// where char is signed.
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

// Rounds to whole seconds before splitting, so 59.6 gives 1:00 and not 0:60.
std::string clock(double seconds) {
    const long s = std::lround(seconds);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%ld:%02ld", s / 60, s % 60);
    return buf;
}

// "MA_THEME_mldyB3" and "MA_THEME_mldyB1" are one family, "MA_M2_mldy1_4" belongs to "MA_M2_mldy1".
std::string familyOf(const std::string& stem) {
    std::string f = stem;
    // Strips digits and underscores from the end only: "MA_M2_mldy1_4" and "MA_M2_mldy1" both come
    // down to "MA_M2_mldy", while the 2 in the middle stays.
    while (!f.empty() && (std::isdigit(static_cast<unsigned char>(f.back())) || f.back() == '_'))
        f.pop_back();
    // A name made only of digits and underscores would leave nothing, so it is its own family.
    return f.empty() ? stem : f;
}

// Looks for words anywhere in the lower-cased name, and the first group that matches decides. The
// order of the tests therefore matters: "ghost_loop" gets the colour of ghost, and "bass_hit" that
// of hit.
const char* colourOf(const std::string& stem) {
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
std::vector<std::pair<double, double>> envelopeOf(const VoiceBar& v, double runEnd) {
    const double end = v.end >= 0 ? v.end : runEnd;
    const double vol = v.volume;
    std::vector<std::pair<double, double>> pts;
    // Only a loop fades in; other voices start at full volume. A loop started at 10 s with 60
    // ticks reaches its volume at 12 s.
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
    // A voice that ends during its fade-in gets only the part it reached: volume 80 over 2 s,
    // ended after 1 s, stops at 40.
    if (inEnd > v.start)
        pts.emplace_back(std::min(inEnd, end),
                         vol * std::min(1.0, (end - v.start) / (inEnd - v.start)));
    for (const Ramp& f : v.fades) {
        // Fades are stored in event order, so once one starts at or after the end, the later ones
        // do too.
        if (f.t0 >= end) break;
        // Has to be read before points are removed below, because levelAt interpolates between the
        // last two. With points (0 s, 0) and (2 s, 80), a fade at 1 s starts from 40; then the
        // point at 2 s is dropped and (1 s, 40) takes its place.
        const double level = levelAt(f.t0);
        if (f.t0 < pts.back().first) { // a fade that cuts a ramp short
            while (pts.size() > 1 && pts.back().first > f.t0) pts.pop_back();
        }
        pts.emplace_back(f.t0, level);
        const double t1 = std::min(f.t1, end);
        // When the voice ends before the fade does, the level is taken part of the way: from 80 to
        // 0 between 10 s and 12 s, an end at 11 s gives 40. A fade of no length jumps straight to
        // its target, which also avoids dividing by zero.
        const double reached =
            f.t1 > f.t0 ? level + (f.level1 - level) * (t1 - f.t0) / (f.t1 - f.t0) : f.level1;
        pts.emplace_back(t1, reached);
    }
    if (pts.back().first < end) pts.emplace_back(end, pts.back().second);
    return pts;
}

// Picks the smallest step that cuts the time into at most 16 parts: for 200 s, 10 would give 20
// parts, so 15 is used. Runs longer than 16 hours get 7200.
double niceStep(double seconds) {
    static constexpr double kSteps[] = {1, 2, 5, 10, 15, 30, 60, 120, 300, 600, 900, 1800, 3600};
    for (double s : kSteps)
        if (seconds / s <= 16) return s;
    return 7200;
}

} // namespace

// A negative runEnd means the run ends at the latest event. Fade, Wrap and End events whose voice
// is not live are ignored.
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
            // The index is taken before push_back, so it is the place the new bar gets. If the id
            // was still live, later events go to the new bar and the old one stays without an end.
            live[e.voice] = bars.size();
            bars.push_back(std::move(v));
            break;
        }
        case TraceKind::Fade:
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
                // Once erased, the id can be used again by a later Start without touching this
                // bar.
                live.erase(it);
            }
            break;
        // Makes a row even for a stem that never plays, so the gap can be seen in the picture.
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
    data.runEnd = runEnd >= 0 ? runEnd : lastEvent;
    // Pointers into bars are taken only now that the vector has stopped growing; adding a bar
    // after this could leave them dangling.
    for (const VoiceBar& v : bars) rowFor(v.stem, v.start).bars.push_back(&v);

    // --- Order rows: families by their first member, members within a family ---
    std::map<std::string, std::size_t> tableIndex;
    // try_emplace keeps the first index when a stem is listed twice.
    for (std::size_t i = 0; i < options.stemOrder.size(); ++i)
        tableIndex.try_emplace(options.stemOrder[i], i);
    // Pairs compare by their first member, so a listed stem at index 7, (0, 7), comes before an
    // unlisted one first seen at 2.5 s, (1, 2.5).
    auto rank = [&](const Row& r) {
        const auto it = tableIndex.find(r.row.stem);
        // Known stems in table order first, the rest after them in order of first appearance.
        return it != tableIndex.end() ? std::pair{0, static_cast<double>(it->second)}
                                      : std::pair{1, r.firstSeen};
    };
    // A family takes the rank of its best member and pulls the others along: with members at 4 and
    // 9 it stands wholly before a family whose best is 6.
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
        // Two families can share a rank when unlisted stems first appear at the same moment.
        // Comparing names keeps their rows from mixing, which would break up the bands in the
        // picture.
        if (a->row.family != b->row.family) return a->row.family < b->row.family;
        return rank(*a) < rank(*b);
    });

    // --- Bars with their envelopes, in start order ---
    data.bars.reserve(bars.size());
    for (const VoiceBar& v : bars) {
        TimelineBar b;
        b.stem = v.stem;
        b.start = v.start;
        b.end = v.end;
        b.loop = v.loop;
        b.volume = v.volume;
        b.colour = colourOf(v.stem);
        // Needs data.runEnd, settled above, for voices that never ended. Their b.end stays
        // negative, which the drawing code uses to add an arrow.
        b.envelope = envelopeOf(v, data.runEnd);
        b.wraps = v.wraps;
        data.bars.push_back(std::move(b));
    }
    for (const Row* r : order) {
        TimelineRow row = r->row;
        // data.bars was filled in the order of bars, so a pointer's offset from the first element
        // is the index of the same bar there.
        for (const VoiceBar* v : r->bars)
            row.bars.push_back(static_cast<std::size_t>(v - bars.data()));
        data.rows.push_back(std::move(row));
    }
    // The lane search in writeTimelineSvg goes from left to right and relies on rising times.
    std::sort(markers.begin(), markers.end(),
              [](const TimelineMarker& a, const TimelineMarker& b) { return a.t < b.t; });
    return data;
}

void writeTimelineSvg(const std::vector<TraceEvent>& events, std::ostream& out) {
    writeTimelineSvg(events, out, TimelineOptions{});
}

void writeTimelineSvg(const std::vector<TraceEvent>& events, std::ostream& out,
                      const TimelineOptions& options) {
    const TimelineData data = buildTimeline(events, options);
    const std::vector<TimelineRow>& order = data.rows;
    const std::vector<TimelineMarker>& markers = data.markers;
    const double runEnd = data.runEnd;

    // --- Geometry ---
    const double duration = std::max(runEnd, 1.0);
    // Aims at a plot 1400 pixels wide within limits: 70 s get 20 pixels per second, 10 s are held
    // at 40 and so take 400 pixels, and four hours are held at 0.2 and take 2880.
    const double scale = std::clamp(1400.0 / duration, 0.2, 40.0); // pixels per second
    const double plotWidth = duration * scale;
    auto x = [&](double t) { return kLabelWidth + t * scale; };

    // Each label goes into the first lane whose last label ends at or before its left edge;
    // laneEnds holds those right edges. A four-letter label is taken as 30.8 pixels wide, so one
    // starting at 203 fills its lane to 233.8: the next at 223 moves to a new lane, and one at 243
    // fits in the first again.
    std::vector<double> laneEnds;
    std::vector<int> markerLane;
    for (const TimelineMarker& m : markers) {
        const double left = x(m.t) + 3;
        const double width = 6.2 * static_cast<double>(m.label.size()) + 6;
        std::size_t lane = 0;
        while (lane < laneEnds.size() && laneEnds[lane] > left) ++lane;
        if (lane == laneEnds.size()) laneEnds.push_back(0);
        laneEnds[lane] = left + width;
        markerLane.push_back(static_cast<int>(lane));
    }
    const int titleHeight = options.title.empty() ? 0 : 22;
    const int header = kMargin + titleHeight + static_cast<int>(laneEnds.size()) * kLaneHeight + 20;
    const int plotTop = header;
    // At least one row high, so a run without stems still gets a plot area.
    const int plotHeight = std::max<int>(1, static_cast<int>(order.size())) * kRowHeight;
    const int width = static_cast<int>(kLabelWidth + plotWidth + kMargin * 2 + 40);
    const int height = plotTop + plotHeight + 60;

    out << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << width << "\" height=\"" << height
        << "\" viewBox=\"0 0 " << width << " " << height
        << "\" font-family=\"DejaVu Sans, sans-serif\" font-size=\"10\">\n";
    // SVG paints later elements over earlier ones, so the order of writing sets the layers:
    // background, family bands, grid, bars, crosses for missing stems, event lines.
    out << "<rect width=\"100%\" height=\"100%\" fill=\"#fbfbf8\"/>\n";
    if (!options.title.empty())
        out << "<text x=\"" << kMargin << "\" y=\"" << kMargin + 14
            << "\" font-size=\"14\" font-weight=\"bold\">" << escape(options.title) << "</text>\n";

    // Family bands and row labels.
    std::string lastFamily;
    // Flips at each change of family, so neighbouring families differ in background. This needs
    // the rows of a family to stand together, as buildTimeline sorts them.
    bool shade = false;
    for (std::size_t i = 0; i < order.size(); ++i) {
        const TimelineRow& r = order[i];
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
    // The small allowance keeps the last tick when duration falls a hair short of a multiple of
    // step. A run of 60 s has a step of 5 and 13 ticks, both ends included.
    for (double t = 0; t <= duration + 1e-9; t += step) {
        out << "<line x1=\"" << num(x(t)) << "\" x2=\"" << num(x(t)) << "\" y1=\"" << plotTop
            << "\" y2=\"" << num(axisY + 4) << "\" stroke=\"#ddd\" stroke-width=\"0.5\"/>\n";
        out << "<text x=\"" << num(x(t)) << "\" y=\"" << num(axisY + 16)
            << "\" text-anchor=\"middle\">" << clock(t) << "</text>\n";
    }
    out << "<text x=\"" << num(x(duration / 2)) << "\" y=\"" << num(axisY + 32)
        << "\" text-anchor=\"middle\" fill=\"#555\">time (m:ss)</text>\n";

    // Voices: volume envelopes, loop restarts.
    std::map<std::string, std::size_t> rowIndex;
    for (std::size_t i = 0; i < order.size(); ++i) rowIndex[order[i].stem] = i;
    for (const TimelineBar& v : data.bars) {
        // buildTimeline made a row for the stem of every bar, so this lookup finds an entry. Full
        // volume is 12 pixels high in a row of 16, and volume 50 rises 6 above the base.
        const double top = plotTop + static_cast<double>(rowIndex[v.stem]) * kRowHeight + 2;
        const double base = top + kRowHeight - 3;
        const double full = kRowHeight - 4;
        const auto& pts = v.envelope;
        out << "<polygon fill=\"" << v.colour << "\" fill-opacity=\"0.8\" stroke=\"" << v.colour
            << "\" stroke-width=\"0.6\" points=\"";
        // The outline starts and ends on the base line, so the area under the curve is filled.
        // envelopeOf returns at least one point, which front() and back() need.
        out << num(x(pts.front().first)) << "," << num(base);
        for (const auto& [t, level] : pts)
            out << " " << num(x(t)) << ","
                << num(base - full * std::clamp(level, 0.0, 100.0) / 100.0);
        out << " " << num(x(pts.back().first)) << "," << num(base) << "\"><title>" << escape(v.stem)
            << " " << clock(v.start) << (v.loop ? " loop" : " once") << " vol " << v.volume
            << "</title></polygon>\n";
        // The voice was still sounding when the run ended, shown by an arrow just past that point.
        if (v.end < 0)
            out << "<text x=\"" << num(x(runEnd) + 2) << "\" y=\"" << num(base)
                << "\" fill=\"#555\">\u2192</text>\n";
        for (double w : v.wraps)
            out << "<line x1=\"" << num(x(w)) << "\" x2=\"" << num(x(w)) << "\" y1=\""
                << num(top - 1) << "\" y2=\"" << num(base + 1)
                << "\" stroke=\"#111\" stroke-width=\"1\"/>\n";
    }
    for (std::size_t i = 0; i < order.size(); ++i) {
        const double cy = plotTop + static_cast<double>(i) * kRowHeight + kRowHeight / 2.0;
        for (double t : order[i].missing) {
            const double cx = x(t);
            out << "<path d=\"M" << num(cx - 4) << "," << num(cy - 4) << " L" << num(cx + 4) << ","
                << num(cy + 4) << " M" << num(cx - 4) << "," << num(cy + 4) << " L" << num(cx + 4)
                << "," << num(cy - 4) << "\" stroke=\"#d00\" stroke-width=\"2\"><title>missing "
                << escape(order[i].stem) << "</title></path>\n";
        }
        // Written once per row, at the first cross, and only where the row has no bar that the
        // word could cover.
        if (!order[i].missing.empty() && order[i].bars.empty())
            out << "<text x=\"" << num(x(order[i].missing.front()) + 7) << "\" y=\""
                << num(cy + 3.5) << "\" fill=\"#d00\">missing</text>\n";
    }

    // Event lines with their labels in lanes above the rows.
    for (std::size_t i = 0; i < markers.size(); ++i) {
        const TimelineMarker& m = markers[i];
        // Lane 0 is the topmost. Without a title its text sits at 12 + 14 - 3 = 23, and the event
        // line starts 9 pixels above that and runs down to the axis.
        const double labelY = kMargin + titleHeight + (markerLane[i] + 1) * kLaneHeight - 3;
        out << "<line x1=\"" << num(x(m.t)) << "\" x2=\"" << num(x(m.t)) << "\" y1=\""
            << num(labelY - 9) << "\" y2=\"" << num(axisY) << "\" stroke=\"" << m.colour
            << "\" stroke-width=\"1\"";
        // An empty dash gives a solid line. The first character is read directly, so dash must not
        // be null.
        if (*m.dash) out << " stroke-dasharray=\"" << m.dash << "\"";
        out << "/>\n<text x=\"" << num(x(m.t) + 3) << "\" y=\"" << num(labelY) << "\" fill=\""
            << m.colour << "\">" << escape(m.label) << "</text>\n";
    }
    out << "</svg>\n";
}

} // namespace c3
