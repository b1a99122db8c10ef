#pragma once
// How far a long job is: percent, speed as a multiple of real time, time left. The command-line
// tools draw it as one line rewritten with "\r"; the window's export dialog shows the same text.

#include <chrono>
#include <ostream>
#include <string>

namespace c3 {

struct ProgressEstimate {
    double fraction = 0;     // 0..1
    double speed = 0;        // seconds of audio per second of wall time; 0 while unknown
    double secondsLeft = -1; // < 0 while unknown
};

// done of total units of work after wallSeconds, in which mediaSeconds of audio were made.
ProgressEstimate estimateProgress(double done, double total, double mediaSeconds,
                                  double wallSeconds);

// " 42%  310x real time  0:12 left"; the speed and the time left only once they are known.
std::string progressText(const ProgressEstimate& estimate);

// The line on a terminal. Silent when out is null. Redraws at most a few times a second.
class ProgressLine {
  public:
    explicit ProgressLine(std::ostream* out, std::string label = {});
    ~ProgressLine();
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    void update(double done, double total, double mediaSeconds);
    // Ends the line, so what follows starts on a line of its own. Idempotent.
    void finish();

  private:
    void draw(const ProgressEstimate& estimate);

    std::ostream* out_;
    std::string label_;
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point lastDraw_{};
    std::size_t drawnWidth_ = 0;
    bool drawn_ = false;
    double done_ = 0, total_ = 0, media_ = 0;
};

} // namespace c3
