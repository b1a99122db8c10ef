/*
 * Works out how far a job is from its units done and its wall time, words it, and keeps it on one
 * terminal line. update() stores the newest numbers on every call but draws them only when the
 * redraw interval allows; finish() draws once more from the stored numbers and ends the line.
 */
#include "render/Progress.h"

#include "engine/TimeUnits.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace c3 {

namespace {

constexpr auto kRedrawInterval = std::chrono::milliseconds(200);
// Too early for a speed or a time left worth showing.
constexpr double kMinWallSeconds = 0.5;

} // namespace

ProgressEstimate estimateProgress(double done, double total, double mediaSeconds,
                                  double wallSeconds) {
    ProgressEstimate e;
    if (total > 0) e.fraction = std::clamp(done / total, 0.0, 1.0);
    // Before this, speed stays 0 and secondsLeft -1, which progressText takes as unknown and
    // leaves out.
    if (wallSeconds >= kMinWallSeconds) {
        e.speed = std::max(0.0, mediaSeconds) / wallSeconds;
        // The rest is taken to go at the pace so far: 10 s spent on a fraction of 0.25 leave 10 *
        // 0.75 / 0.25 = 30 s. A fraction of 0 stays unknown, as it would divide by zero.
        if (e.fraction >= 1.0)
            e.secondsLeft = 0;
        else if (e.fraction > 0)
            e.secondsLeft = wallSeconds * (1.0 - e.fraction) / e.fraction;
    }
    return e;
}

std::string progressText(const ProgressEstimate& e) {
    char buf[96];
    // Rounded down, so 99.9 % shows as 99% and 100% appears only when all is done.
    std::snprintf(buf, sizeof buf, "%3d%%", static_cast<int>(std::floor(e.fraction * 100.0)));
    std::string text = buf;
    if (e.speed > 0) {
        std::snprintf(buf, sizeof buf, e.speed < 10 ? "  %.1fx real time" : "  %.0fx real time",
                      e.speed);
        text += buf;
    }
    if (e.secondsLeft >= 0) text += "  " + clockText(e.secondsLeft) + " left";
    return text;
}

ProgressLine::ProgressLine(std::ostream* out, std::string label)
    : out_(out), label_(std::move(label)), start_(std::chrono::steady_clock::now()) {}

ProgressLine::~ProgressLine() {
    finish();
}

void ProgressLine::update(double done, double total, double mediaSeconds) {
    done_ = done;
    total_ = total;
    media_ = mediaSeconds;
    if (!out_) return;
    const auto now = std::chrono::steady_clock::now();
    if (drawn_ && now - lastDraw_ < kRedrawInterval) return;
    lastDraw_ = now;
    draw(estimateProgress(done, total, mediaSeconds,
                          std::chrono::duration<double>(now - start_).count()));
}

void ProgressLine::draw(const ProgressEstimate& estimate) {
    std::string line =
        label_.empty() ? progressText(estimate) : label_ + " " + progressText(estimate);
    // Blank out what a longer earlier line left behind.
    const std::size_t width = line.size();
    if (width < drawnWidth_) line.append(drawnWidth_ - width, ' ');
    // The width without the blanks: after 30 characters, a line of 25 gets 5 blanks, and the next
    // has only 25 to cover.
    drawnWidth_ = width;
    *out_ << '\r' << line << std::flush;
    drawn_ = true;
}

void ProgressLine::finish() {
    if (!out_ || !drawn_) return;
    // The last state, whatever the redraw interval skipped.
    draw(estimateProgress(
        done_, total_, media_,
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count()));
    *out_ << '\n' << std::flush;
    drawn_ = false;
    // With no stream left, a second finish(), such as the destructor's, and any later update()
    // draw nothing.
    out_ = nullptr;
}

} // namespace c3
