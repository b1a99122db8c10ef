/*
 * Draws the timeline model as one SVG text, written to the stream from top to bottom. Sizes are
 * settled first, because the header's height depends on how many lanes the marker labels need and
 * the root element states the full width and height. Later elements cover earlier ones in SVG, so
 * the order is background, family bands, grid, voices, merged voices, misses, then event lines.
 * Times become pixels through one scale, rows through their index times the row height.
 */
#include "render/Timeline.h"
#include "render/TimelineShape.h"

#include "engine/TimeUnits.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace c3 {

namespace {

using namespace timeline;

// In pixels. The insets of a bar, 2 above and 1 below, are fixed numbers further down, so a
// smaller row height squeezes the bar alone.
constexpr int kRowHeight = 16;
constexpr int kLabelWidth = 200;
constexpr int kLaneHeight = 14;
constexpr int kMargin = 12;

// Makes text fit for XML content and attribute values. Control characters other than tab are
// dropped, since XML 1.0 forbids most of them; the cast keeps UTF-8 bytes from 0x80 up, which are
// negative where char is signed.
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

// Picks the first step that gives at most 16 intervals: 200 s divided by 10 is 20, too many, by 15
// about 13, so the grid is every 15 s. Past 16 hours the step stays at two hours.
double niceStep(double seconds) {
    static constexpr double kSteps[] = {1, 2, 5, 10, 15, 30, 60, 120, 300, 600, 900, 1800, 3600};
    for (double s : kSteps)
        if (seconds / s <= 16) return s;
    return 7200;
}

} // namespace

void writeTimelineSvg(const TimelineData& picture, std::ostream& out, const std::string& title) {
    const auto& rows = picture.rows;
    const auto& bars = picture.bars;
    const auto& markers = picture.markers;
    const double runEnd = picture.runEnd;

    // --- Geometry ---
    const double duration = std::max(runEnd, 1.0);
    // Aims at a plot 1400 pixels wide, within limits: 70 s gets 20 pixels per second, 10 s would
    // get 140 and is held at 40, and 10000 s is raised from 0.14 to 0.2, so long runs grow wider
    // instead.
    const double scale = std::clamp(1400.0 / duration, 0.2, 40.0); // pixels per second
    const double plotWidth = duration * scale;
    auto x = [&](double t) { return kLabelWidth + t * scale; };

    LabelLanes lanes;
    std::vector<int> markerLane;
    // Text width is only estimated, at 6.2 pixels per byte plus 6 of room, as nothing here
    // measures the font. Lane numbers are kept in marker order for the loop that draws the labels.
    for (const TimelineMarker& m : markers)
        markerLane.push_back(
            lanes.place(x(m.t) + 3, 6.2 * static_cast<double>(m.label.size()) + 6));
    const int titleHeight = title.empty() ? 0 : 22;
    // Without a title and with two lanes this is 12 + 0 + 28 + 20 = 60.
    const int header = kMargin + titleHeight + static_cast<int>(lanes.count()) * kLaneHeight + 20;
    const int plotTop = header;
    // A picture without rows still gets the height of one.
    const int plotHeight = std::max<int>(1, static_cast<int>(rows.size())) * kRowHeight;
    const int width = static_cast<int>(kLabelWidth + plotWidth + kMargin * 2 + 40);
    const int height = plotTop + plotHeight + 60;

    out << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << width << "\" height=\"" << height
        << "\" viewBox=\"0 0 " << width << " " << height
        << "\" font-family=\"DejaVu Sans, sans-serif\" font-size=\"10\">\n";
    out << "<rect width=\"100%\" height=\"100%\" fill=\"#fbfbf8\"/>\n";
    if (!title.empty())
        out << "<text x=\"" << kMargin << "\" y=\"" << kMargin + 14
            << "\" font-size=\"14\" font-weight=\"bold\">" << escape(title) << "</text>\n";

    // Family bands and row labels.
    std::string lastFamily;
    bool shade = false;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const TimelineRow& r = rows[i];
        const double y = plotTop + static_cast<double>(i) * kRowHeight;
        // Rows of one family must be adjacent, as TimelineBuilder::build orders them: the shade
        // flips at each change of family, so a split family would get several bands.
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
    // The small tolerance keeps a tick that falls on the end: 60 s at a step of 5 gives 13 labels,
    // 0 to 60.
    for (double t = 0; t <= duration + 1e-9; t += step) {
        out << "<line x1=\"" << num(x(t)) << "\" x2=\"" << num(x(t)) << "\" y1=\"" << plotTop
            << "\" y2=\"" << num(axisY + 4) << "\" stroke=\"#ddd\" stroke-width=\"0.5\"/>\n";
        out << "<text x=\"" << num(x(t)) << "\" y=\"" << num(axisY + 16)
            << "\" text-anchor=\"middle\">" << clockText(t) << "</text>\n";
    }
    out << "<text x=\"" << num(x(duration / 2)) << "\" y=\"" << num(axisY + 32)
        << "\" text-anchor=\"middle\" fill=\"#555\">time (m:ss)</text>\n";

    // Voices: volume envelopes, loop restarts.
    for (const TimelineBar& v : bars) {
        const TimelineRow& row = rows[v.row];
        const std::string& stem = row.stem;
        // Volume 50 rises 6 pixels above base, and 100 rises 12, which ends one pixel below top.
        const double top = plotTop + static_cast<double>(v.row) * kRowHeight + 2;
        const double base = top + kRowHeight - 3;
        const double full = kRowHeight - 4;
        const auto& pts = v.envelope;
        out << "<polygon fill=\"" << row.colour << "\" fill-opacity=\"0.8\" stroke=\"" << row.colour
            << "\" stroke-width=\"0.6\" points=\"";
        // The outline starts and ends on the base line, so the envelope is filled down to it. The
        // envelope must hold at least one point, or front and back are undefined.
        out << num(x(pts.front().first)) << "," << num(base);
        for (const auto& [t, level] : pts)
            out << " " << num(x(t)) << ","
                << num(base - full * std::clamp(level, 0.0, 100.0) / 100.0);
        out << " " << num(x(pts.back().first)) << "," << num(base) << "\"><title>" << escape(stem)
            << " " << clockText(v.start) << (v.loop ? " loop" : " once") << " vol " << v.volume
            << "</title></polygon>\n";
        // A negative end marks a voice still sounding when the run ended.
        if (v.end < 0)
            out << "<text x=\"" << num(x(runEnd) + 2) << "\" y=\"" << num(base)
                << "\" fill=\"#555\">\u2192</text>\n";
        for (double w : v.wraps)
            out << "<line x1=\"" << num(x(w)) << "\" x2=\"" << num(x(w)) << "\" y1=\""
                << num(top - 1) << "\" y2=\"" << num(base + 1)
                << "\" stroke=\"#111\" stroke-width=\"1\"/>\n";
        // At least one pixel wide, so a band whose restarts fall in a single moment still shows.
        if (v.denseWraps > 0)
            out << "<rect x=\"" << num(x(v.denseFrom)) << "\" y=\"" << num(top - 1) << "\" width=\""
                << num(std::max(1.0, (v.denseTo - v.denseFrom) * scale)) << "\" height=\""
                << num(base - top + 2) << "\" fill=\"#111\" fill-opacity=\"0.5\"><title>"
                << escape(stem) << " " << v.denseWraps << " more loop restarts</title></rect>\n";
    }
    // Voices past the budget of detail, merged where they touch: flat at their loudest.
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const TimelineRow& row = rows[i];
        const double top = plotTop + static_cast<double>(i) * kRowHeight + 2;
        const double base = top + kRowHeight - 3;
        const double full = kRowHeight - 4;
        for (const TimelineSpan& sp : row.mergedVoices) {
            const double h = full * std::clamp(sp.level, 0, 100) / 100.0;
            out << "<rect x=\"" << num(x(sp.t0)) << "\" y=\"" << num(base - h) << "\" width=\""
                << num(std::max(1.0, (sp.t1 - sp.t0) * scale)) << "\" height=\"" << num(h)
                << "\" fill=\"" << row.colour << "\" fill-opacity=\"0.5\"><title>"
                << escape(row.stem) << " " << clockText(sp.t0) << "-" << clockText(sp.t1) << " "
                << sp.count << " voices</title></rect>\n";
        }
    }
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const TimelineRow& row = rows[i];
        const double cy = plotTop + static_cast<double>(i) * kRowHeight + kRowHeight / 2.0;
        for (double t : row.missing) {
            const double cx = x(t);
            out << "<path d=\"M" << num(cx - 4) << "," << num(cy - 4) << " L" << num(cx + 4) << ","
                << num(cy + 4) << " M" << num(cx - 4) << "," << num(cy + 4) << " L" << num(cx + 4)
                << "," << num(cy - 4) << "\" stroke=\"#d00\" stroke-width=\"2\"><title>missing "
                << escape(row.stem) << "</title></path>\n";
        }
        // The 4 pixels added at both ends match the arms of a cross, so a span of zero length is
        // still 8 wide.
        for (const TimelineSpan& sp : row.mergedMissing)
            out << "<line x1=\"" << num(x(sp.t0) - 4) << "\" x2=\"" << num(x(sp.t1) + 4)
                << "\" y1=\"" << num(cy) << "\" y2=\"" << num(cy)
                << "\" stroke=\"#d00\" stroke-width=\"3\"><title>missing " << escape(row.stem)
                << " " << sp.count << " times</title></line>\n";
        if (!row.missing.empty() && !row.hasVoices())
            out << "<text x=\"" << num(x(row.missing.front()) + 7) << "\" y=\"" << num(cy + 3.5)
                << "\" fill=\"#d00\">missing</text>\n";
    }

    // Event lines with their labels in lanes above the rows.
    for (std::size_t i = 0; i < markers.size(); ++i) {
        const TimelineMarker& m = markers[i];
        // Without a title, lane 0 has its baseline at 12 + 14 - 3 = 23 and lane 1 at 37.
        const double labelY = kMargin + titleHeight + (markerLane[i] + 1) * kLaneHeight - 3;
        out << "<line x1=\"" << num(x(m.t)) << "\" x2=\"" << num(x(m.t)) << "\" y1=\""
            << num(labelY - 9) << "\" y2=\"" << num(axisY) << "\" stroke=\"" << m.colour
            << "\" stroke-width=\"1\"";
        // An empty dash means a solid line; the pointer itself must not be null.
        if (*m.dash) out << " stroke-dasharray=\"" << m.dash << "\"";
        out << "/>\n<text x=\"" << num(x(m.t) + 3) << "\" y=\"" << num(labelY) << "\" fill=\""
            << m.colour << "\">" << escape(m.label) << "</text>\n";
    }
    if (picture.droppedMarkers > 0)
        out << "<text x=\"" << kMargin << "\" y=\"" << height - 8 << "\" fill=\"#b22222\">"
            << picture.droppedMarkers << " later events not drawn</text>\n";
    out << "</svg>\n";
}

} // namespace c3
