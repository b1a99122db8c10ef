// The progress estimate and its one-line display on a terminal.

#include "render/Progress.h"

#include <gtest/gtest.h>

#include <sstream>

namespace c3::test {
namespace {

// The four numbers go to estimateProgress in this order, and text is the whole line expected,
// padding included.
struct EstimateCase {
    const char* name;
    double done, total, media, wall;
    std::string text;
};

// GoogleTest finds this by its name and shows the case's name when a test fails.
void PrintTo(const EstimateCase& c, std::ostream* os) {
    *os << c.name;
}

class EstimateTest : public ::testing::TestWithParam<EstimateCase> {};

TEST_P(EstimateTest, Text) {
    const EstimateCase& c = GetParam();
    EXPECT_EQ(progressText(estimateProgress(c.done, c.total, c.media, c.wall)), c.text);
}

// In SlowSpeedHasADecimal, 10 of 40 in 4 s is 2.5 a second, so the other 30 need 12 s. In Hours,
// one part of 100 took 60 s, so 99 more need 5940 s, or 1:39:00. Past the total, the percentage
// stops at 100 and the time left at 0; with no total, no time left is shown.
INSTANTIATE_TEST_SUITE_P(
    Cases, EstimateTest,
    ::testing::Values(
        EstimateCase{"AtTheStart", 0, 600, 0, 0, "  0%"},
        EstimateCase{"TooEarlyForASpeed", 30, 600, 30, 0.1, "  5%"},
        EstimateCase{"Render", 300, 600, 300, 1.0, " 50%  300x real time  0:01 left"},
        EstimateCase{"SlowSpeedHasADecimal", 10, 40, 10, 4, " 25%  2.5x real time  0:12 left"},
        EstimateCase{"Hours", 1, 100, 60, 60, "  1%  1.0x real time  1:39:00 left"},
        EstimateCase{"Finished", 600, 600, 600, 2, "100%  300x real time  0:00 left"},
        EstimateCase{"CountsPastTheTotal", 700, 600, 700, 2, "100%  350x real time  0:00 left"},
        EstimateCase{"NoTotal", 5, 0, 5, 1, "  0%  5.0x real time"}),
    [](const auto& tp) { return std::string(tp.param.name); });

TEST(ProgressLine, OneLineRewrittenThenEnded) {
    std::ostringstream out;
    {
        ProgressLine line(&out, "MA_M2");
        line.update(0, 10, 0);
        line.update(10, 10, 10); // within the redraw interval: drawn by finish
        line.finish();
        // A second finish must add nothing, or the newline check below would fail.
        line.finish();
    }
    const std::string text = out.str();
    EXPECT_TRUE(text.starts_with("\rMA_M2   0%")) << text;
    EXPECT_NE(text.find("\rMA_M2 100%"), std::string::npos) << text;
    // The first newline found is also the last character, so there is exactly one.
    EXPECT_EQ(text.find('\n'), text.size() - 1) << text;

    // With a null stream each call must do nothing; getting through them is the whole check.
    ProgressLine silent(nullptr, "x");
    silent.update(1, 2, 1);
    silent.finish();
}

} // namespace
} // namespace c3::test
