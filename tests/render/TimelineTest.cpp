// The timeline of a run and its SVG picture: rows in table order grouped by family, fades drawn
// as ramps, loop restarts and missing stems marked, event labels escaped, detail past the budget
// merged.

#include "render/Timeline.h"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>

namespace c3 {
namespace {

TraceEvent ev(TraceKind kind, double t, std::uint64_t voice = 0, const char* stem = "") {
    TraceEvent e;
    e.kind = kind;
    e.t = t;
    e.voice = voice;
    e.stem = stem;
    return e;
}

std::vector<TraceEvent> smallRun() {
    std::vector<TraceEvent> v;
    TraceEvent select = ev(TraceKind::Select, 0);
    select.track = 8;
    select.name = "MA_THEME";
    v.push_back(select);
    TraceEvent now = ev(TraceKind::NowPlaying, 0.1);
    now.text = "A<B & \"C\"";
    v.push_back(now);
    v.push_back(ev(TraceKind::Phase, 0.2));
    TraceEvent pad = ev(TraceKind::Start, 1, 1, "MA_THEME_pad1");
    pad.loop = true;
    pad.volume = 40;
    pad.fadeIn = 30; // one second
    pad.hold = 65535;
    v.push_back(pad);
    TraceEvent melody = ev(TraceKind::Start, 2, 2, "MA_THEME_mldy2");
    melody.volume = 50;
    v.push_back(melody);
    v.push_back(ev(TraceKind::Missing, 3, 0, "MA_THEME_stinger1"));
    v.push_back(ev(TraceKind::Wrap, 4, 1, "MA_THEME_pad1"));
    TraceEvent other = ev(TraceKind::Start, 5, 3, "MA_THEME_mldy1");
    other.volume = 50;
    v.push_back(other);
    v.push_back(ev(TraceKind::End, 6, 2, "MA_THEME_mldy2"));
    v.push_back(ev(TraceKind::End, 7, 3, "MA_THEME_mldy1"));
    v.push_back(ev(TraceKind::Wrap, 8, 1, "MA_THEME_pad1"));
    TraceEvent fade = ev(TraceKind::Fade, 9, 1, "MA_THEME_pad1");
    fade.ticks = 60; // two seconds
    v.push_back(fade);
    v.push_back(ev(TraceKind::End, 11, 1, "MA_THEME_pad1"));
    TraceEvent rest = ev(TraceKind::Phase, 12);
    rest.phase = 1;
    rest.wait = 200;
    v.push_back(rest);
    v.push_back(ev(TraceKind::Stop, 12.5));
    return v;
}

std::string svgOf(const std::vector<TraceEvent>& events,
                  const std::vector<std::string>& stemOrder = {}) {
    std::ostringstream out;
    writeTimelineSvg(buildTimeline(events, stemOrder), out);
    return out.str();
}

std::vector<std::string> rowLabels(const std::string& svg) {
    std::vector<std::string> rows;
    const std::regex label(R"(text-anchor="end">([^<]*)</text>)");
    for (std::sregex_iterator it(svg.begin(), svg.end(), label), end; it != end; ++it)
        rows.push_back((*it)[1]);
    return rows;
}

TEST(Timeline, RowsFollowTheTableGroupedByFamily) {
    // No table: families in order of first appearance, mldy1 beside its family though it starts
    // after the missing stinger.
    EXPECT_EQ(rowLabels(svgOf(smallRun())),
              (std::vector<std::string>{"MA_THEME_pad1", "MA_THEME_mldy2", "MA_THEME_mldy1",
                                        "MA_THEME_stinger1"}));

    EXPECT_EQ(rowLabels(svgOf(smallRun(), {"MA_THEME_pad1", "MA_THEME_mldy1", "MA_THEME_mldy2"})),
              (std::vector<std::string>{"MA_THEME_pad1", "MA_THEME_mldy1", "MA_THEME_mldy2",
                                        "MA_THEME_stinger1"}));
}

TEST(Timeline, DrawsFadesAsRampsAndMarksWrapsMissingStemsAndEvents) {
    const std::string svg = svgOf(smallRun());
    EXPECT_EQ(svg.rfind("<svg", 0), 0u);
    EXPECT_NE(svg.find("</svg>"), std::string::npos);

    // The pad: up from silence over 1 s, held at 40 %, down to silence over the 2 s fade.
    const std::regex padShape(R"(points="([^"]*)\"><title>MA_THEME_pad1 )");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(svg, m, padShape));
    std::vector<std::pair<double, double>> pts;
    std::istringstream points(m[1].str());
    double px = 0, py = 0;
    char comma = 0;
    while (points >> px >> comma >> py) pts.emplace_back(px, py);
    ASSERT_EQ(pts.size(), 6u); // four points of change, closed at the base line on both sides
    const double base = pts[0].second;
    const double top = pts[2].second;
    EXPECT_LT(top, base);
    EXPECT_EQ(pts[1].second, base); // starts from silence
    EXPECT_EQ(pts[3].second, top);  // held
    EXPECT_EQ(pts[4].second, base); // faded out
    EXPECT_NEAR(pts[4].first - pts[3].first, 2 * (pts[2].first - pts[1].first), 0.2);

    const std::regex wrapTick(R"(stroke="#111")");
    EXPECT_EQ(std::distance(std::sregex_iterator(svg.begin(), svg.end(), wrapTick),
                            std::sregex_iterator()),
              2);
    EXPECT_NE(svg.find("<title>missing MA_THEME_stinger1</title>"), std::string::npos);
    for (const char* label :
         {"select MA_THEME", "A&lt;B &amp; &quot;C&quot;", "play", "rest 200 s", "stop"})
        EXPECT_NE(svg.find(label), std::string::npos) << label;
    EXPECT_EQ(svg.find("A<B"), std::string::npos);
}

TEST(Timeline, EmptyRunAndVoiceStillSoundingAtTheEnd) {
    EXPECT_NE(svgOf({}).find("</svg>"), std::string::npos);

    auto run = smallRun();
    run.resize(5); // the pad and the melody never end
    EXPECT_NE(svgOf(run).find("\u2192</text>"), std::string::npos); // drawn on to the run's end

    // The live view's picture: what still sounds reaches the moment given as the run's end.
    const TimelineData live = buildTimeline(run, {}, 30.0, TimelineBudget::unbounded());
    ASSERT_EQ(live.bars.size(), 2u);
    for (const TimelineBar& bar : live.bars) {
        EXPECT_LT(bar.end, 0.0) << live.rows[bar.row].stem;
        EXPECT_EQ(bar.envelope.back().first, 30.0) << live.rows[bar.row].stem;
    }
    EXPECT_EQ(live.bars[0].envelope.back().second, 40.0) << "the pad holds its volume";
    EXPECT_EQ(live.rows.size(), 2u);
}

std::size_t count(const std::string& svg, const std::string& part) {
    std::size_t n = 0;
    for (auto at = svg.find(part); at != std::string::npos; at = svg.find(part, at + 1)) ++n;
    return n;
}

// The sum of N over every "<title>stem ... N suffix</title>" of the picture.
std::uint64_t sumOf(const std::string& svg, const std::string& stem, const std::string& suffix) {
    std::uint64_t sum = 0;
    const std::string end = " " + suffix + "</title>";
    for (auto at = svg.find(end); at != std::string::npos; at = svg.find(end, at + 1)) {
        const auto title = svg.rfind("<title>", at);
        if (svg.compare(title + 7, stem.size() + 1, stem + " ") != 0) continue;
        sum += std::stoull(svg.substr(svg.rfind(' ', at - 1) + 1));
    }
    return sum;
}

// A one-frame loop, a stem missing on every pass and a stem started tens of thousands of times:
// what the picture keeps, and so its size, stays bounded, and every voice is still accounted for.
TEST(DemoDataTimeline, DegenerateRunsStayBounded) {
    TimelineBuilder t;
    TraceEvent loop = ev(TraceKind::Start, 0, 1, "MA_THEME_loop1");
    loop.loop = true;
    loop.volume = 60;
    t.add(loop);
    constexpr int kVoices = 30000;
    constexpr int kPasses = 360000; // an hour of passes
    for (int pass = 0; pass < kPasses; ++pass) {
        const double now = pass / 100.0;
        t.add(ev(TraceKind::Wrap, now, 1, "MA_THEME_loop1"));
        t.add(ev(TraceKind::Missing, now, 0, "MA_THEME_pad1"));
        if (pass % 12 == 0 && pass / 12 < kVoices) {
            const auto id = static_cast<std::uint64_t>(2 + pass / 12);
            TraceEvent hit = ev(TraceKind::Start, now, id, "MA_THEME_hit1");
            hit.volume = 40;
            t.add(hit);
            t.add(ev(TraceKind::End, now + 0.05, id, "MA_THEME_hit1"));
        }
    }
    std::ostringstream out;
    writeTimelineSvg(t.build({}), out);
    const std::string svg = out.str();
    EXPECT_LT(svg.size(), 12'000'000u);
    EXPECT_NE(svg.find("</svg>"), std::string::npos);

    // Restarts one by one up to the bar's share, then one band that counts the rest.
    EXPECT_EQ(count(svg, R"(stroke="#111")"), 1000u);
    EXPECT_NE(svg.find("MA_THEME_loop1 " + std::to_string(kPasses - 1000) + " more loop restarts"),
              std::string::npos);

    // Voices one by one up to the budget, the rest in merged spans that add up to all of them.
    const std::size_t drawn = count(svg, "<title>MA_THEME_hit1 ") - count(svg, " voices</title>");
    const std::uint64_t merged = sumOf(svg, "MA_THEME_hit1", "voices");
    EXPECT_GT(merged, 0u);
    EXPECT_EQ(drawn + merged, static_cast<std::uint64_t>(kVoices));

    // Misses: crosses up to the row's share, then red lines that count the rest.
    EXPECT_EQ(count(svg, "<title>missing MA_THEME_pad1</title>"), 1000u);
    EXPECT_EQ(1000 + sumOf(svg, "missing MA_THEME_pad1", "times"),
              static_cast<std::uint64_t>(kPasses));
}

// The budget is the builder's parameter: the voices view's unbounded one keeps every restart,
// miss and fade one by one where the renderer's merges them.
TEST(Timeline, TheBudgetDecidesWhatIsMerged) {
    std::vector<TraceEvent> run;
    TraceEvent loop = ev(TraceKind::Start, 0, 1, "MA_THEME_loop1");
    loop.loop = true;
    loop.volume = 60;
    run.push_back(loop);
    constexpr int kPasses = 1500;
    for (int pass = 1; pass <= kPasses; ++pass) {
        const double now = pass / 100.0;
        run.push_back(ev(TraceKind::Wrap, now, 1, "MA_THEME_loop1"));
        run.push_back(ev(TraceKind::Missing, now, 0, "MA_THEME_pad1"));
        if (pass % 50 == 25) {
            TraceEvent fade = ev(TraceKind::Fade, now, 1, "MA_THEME_loop1");
            fade.ticks = 3;
            run.push_back(fade);
        }
    }

    const TimelineData all = buildTimeline(run, {}, -1, TimelineBudget::unbounded());
    const TimelineData bounded = buildTimeline(run, {}, -1, TimelineBudget::bounded());
    ASSERT_EQ(all.rows.size(), 2u);
    ASSERT_EQ(bounded.rows.size(), 2u);
    const TimelineRow& missingAll = all.rows[all.rows[0].stem == "MA_THEME_pad1" ? 0 : 1];
    const TimelineRow& missingBounded =
        bounded.rows[bounded.rows[0].stem == "MA_THEME_pad1" ? 0 : 1];

    EXPECT_EQ(all.bars[0].wraps.size(), static_cast<std::size_t>(kPasses));
    EXPECT_EQ(all.bars[0].denseWraps, 0u);
    EXPECT_EQ(missingAll.missing.size(), static_cast<std::size_t>(kPasses));
    EXPECT_TRUE(missingAll.mergedMissing.empty());

    EXPECT_EQ(bounded.bars[0].wraps.size(), 1000u);
    EXPECT_EQ(bounded.bars[0].denseWraps, static_cast<std::uint64_t>(kPasses - 1000));
    EXPECT_EQ(missingBounded.missing.size(), 1000u);
    std::uint64_t merged = 0;
    for (const TimelineSpan& span : missingBounded.mergedMissing) merged += span.count;
    EXPECT_EQ(merged, static_cast<std::uint64_t>(kPasses - 1000));

    // The start, two points for each of the 30 fades (16 kept by the bounded budget), the end.
    EXPECT_EQ(all.bars[0].envelope.size(), 1 + 2 * 30u + 1);
    EXPECT_EQ(bounded.bars[0].envelope.size(), 1 + 2 * 16u + 1);
}

} // namespace
} // namespace c3
