/*
 * Turns a process's stat file and a raw recording into figures. A frame is four bytes, two 16-bit
 * samples, so byte counts are divided by 4 and sample indexes are twice the frame number. The two
 * level searches step through loaded frames with rms() in windows of 220, while gaps() looks for
 * exact zeros.
 */
#include "bench/LiveMeasure.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <sstream>

namespace c3::bench {

namespace fs = std::filesystem;

double cpuSeconds(pid_t pid, const fs::path& statFile) {
    std::ifstream in(statFile.empty() ? fs::path("/proc/" + std::to_string(pid) + "/stat")
                                      : statFile);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The command name in parentheses may itself hold spaces or ')', so counting starts after the
    // last ')'. The first field there is number 3; 14 and 15 are user and system time in clock
    // ticks.
    const auto close = text.rfind(')');
    if (close == std::string::npos) return 0.0;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    double ticks = 0.0;
    for (int i = 3; i <= 15 && fields >> field; ++i)
        if (i == 14 || i == 15) ticks += std::stod(field);
    return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

std::size_t framesIn(const fs::path& recording) {
    std::error_code error;
    const auto size = fs::file_size(recording, error);
    return error ? 0 : static_cast<std::size_t>(size / 4);
}

std::string readFrames(const fs::path& recording, std::size_t from, std::size_t to) {
    std::ifstream in(recording, std::ios::binary);
    const std::size_t end = std::min(to, framesIn(recording));
    if (!in || from >= end) return {};
    std::string raw((end - from) * 4, '\0');
    in.seekg(static_cast<std::streamoff>(from * 4));
    in.read(raw.data(), static_cast<std::streamsize>(raw.size()));
    raw.resize(static_cast<std::size_t>(in.gcount()) / 4 * 4);
    return raw;
}

double rms(const std::string& raw, std::size_t from, std::size_t to) {
    to = std::min(to, raw.size() / 4);
    if (from >= to) return 0.0;
    const auto* s = reinterpret_cast<const std::int16_t*>(raw.data());
    double sum = 0.0;
    for (std::size_t i = 2 * from; i < 2 * to; ++i) sum += double(s[i]) * s[i];
    return std::sqrt(sum / std::max(1.0, 2.0 * double(to - from)));
}

long framesToDrop(const std::string& raw, std::size_t at) {
    const std::size_t frames = raw.size() / 4;
    // The reference level needs a full 13230 frames (300 ms) before `at`. A silent reference also
    // ends in -1, since no level is below zero.
    if (at < 13230 || at >= frames) return -1;
    const double before = rms(raw, at - 13230, at);
    for (std::size_t f = at; f + 220 <= frames; f += 220)
        if (rms(raw, f, f + 220) < before * 0.5) return long(f - at);
    return -1;
}

long framesToChange(const std::string& raw, std::size_t at, const LevelChange& change) {
    constexpr std::size_t window = 220; // 5 ms
    constexpr std::size_t held = 2205;  // 50 ms
    const std::size_t frames = raw.size() / 4;
    const double threshold = change.level * change.factor;
    const auto past = [&](double level) {
        return change.drop ? level < threshold : level > threshold;
    };
    // The short window finds the place and the long one rejects a dip: 20 ms of silence within 50
    // ms of steady level L still leaves about 0.77 L, above a threshold of 0.5 L.
    for (std::size_t f = at; f + held <= frames; f += window)
        if (past(rms(raw, f, f + window)) && past(rms(raw, f, f + held))) return long(f - at);
    return -1;
}

std::vector<std::pair<double, double>> gaps(const std::string& raw) {
    const auto* s = reinterpret_cast<const std::int16_t*>(raw.data());
    const std::size_t frames = raw.size() / 4;
    const auto silent = [&](std::size_t f) { return s[2 * f] == 0 && s[2 * f + 1] == 0; };
    std::size_t first = 0;
    while (first < frames && silent(first)) ++first;
    std::size_t end = frames;
    while (end > first && silent(end - 1)) --end;
    std::vector<std::pair<double, double>> found;
    for (std::size_t f = first, run = 0; f < end; ++f) {
        if (silent(f)) {
            ++run;
            continue;
        }
        // Only a sounding frame closes a run, and `end` lies just past one, so no run is left
        // open. 88 frames are 1.995 ms, the nearest whole count to 2 ms.
        if (run >= 88) found.emplace_back(double(run) / 44.1, double(f - run - first) / kRate);
        run = 0;
    }
    return found;
}

} // namespace c3::bench
