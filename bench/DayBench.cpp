// A day on simulated time: each track started with "Auto advance" on and left playing for 24
// simulated hours (started again whenever the end credits stop the player), for several seeds, on
// the demo data with every stem decoded (nothing is mixed, so a day takes seconds to minutes).
// Each run has a process of its own; printed per run: its highest resident memory in every
// simulated hour (sampled each simulated minute), the most voices live at once, stalls (defined in
// sim/LongRun.h), minutes without any live voice and the longest silence. Goals: memory flat
// after the first hours (the highest of hours 13-24 within 32 MB of the highest of hours 1-12), no
// stall, live voices bounded (at most 32).
//
//   c3_bench_day [--data DIR] [--seeds 1,2,3] [--tracks 0-26] [--hours 24]
//
// Without --data the set is made into $C3_BENCH_DEMO_DIR or $TMPDIR/c3-bench-demo.

#include "bench/BenchDemoData.h"
#include "cli/Options.h"
#include "scripts/ScriptSet.h"
#include "sim/LongRun.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kVoiceGoal = 32;
constexpr long kGrowthGoalKb = 32 * 1024;

long residentKb() {
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// "1,3,5-7" as a list of numbers; empty when the text is not one.
std::vector<long> parseList(const std::string& text) {
    std::vector<long> out;
    std::istringstream in(text);
    for (std::string part; std::getline(in, part, ',');) {
        long a = 0, b = 0;
        char dash = 0;
        std::istringstream p(part);
        if (!(p >> a)) return {};
        if (p >> dash) {
            if (dash != '-' || !(p >> b) || b < a) return {};
        } else {
            b = a;
        }
        for (long v = a; v <= b; ++v) out.push_back(v);
    }
    return out;
}

struct Outcome {
    std::size_t maxVoices;
    std::int64_t stalls;
    long peakKb;
    long growthKb;
    double seconds;
};

// One day in this (forked) process; prints its line and returns its figures.
Outcome runDay(const std::string& data, int track, std::uint64_t seed, int hours) {
    const auto t0 = std::chrono::steady_clock::now();
    c3::render::SimOptions options;
    options.dataFolder = data;
    options.seed = seed;
    options.keepEvents = false;
    c3::sim::LongRun run(options, track);
    // Sampled every simulated minute; what counts is each hour's highest, since the resident
    // size at one moment depends on the stems that happen to be held then.
    std::vector<long> rss;
    for (int minute = 0; minute < hours * 60; ++minute) {
        run.run(60.0);
        if (minute % 60 == 0) rss.push_back(0);
        rss.back() = std::max(rss.back(), residentKb());
    }
    const auto& f = run.figures();

    // The highest of the second half of the hours against the highest of the first half.
    const auto half = rss.begin() + static_cast<long>(rss.size() / 2);
    const long early = half == rss.begin() ? 0 : *std::max_element(rss.begin(), half);
    const long late = half == rss.begin() ? 0 : *std::max_element(half, rss.end());
    Outcome o{f.maxVoices, f.stalls, rss.empty() ? 0 : *std::max_element(rss.begin(), rss.end()),
              late - early,
              std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count()};

    std::printf("%-20s seed %-3llu highest RSS MB per hour:", c3::DefaultTrackNames[track],
                static_cast<unsigned long long>(seed));
    for (long kb : rss) std::printf(" %ld", kb / 1024);
    std::printf("\n    max voices %zu, stalls %lld, silent minutes %lld, longest silence %.1f s, "
                "tracks started %lld, started again after a stop %lld, %.0f s wall\n",
                f.maxVoices, static_cast<long long>(f.stalls),
                static_cast<long long>(f.silentMinutes), f.longestSilence,
                static_cast<long long>(f.selections), static_cast<long long>(f.restarts),
                o.seconds);
    for (double s : f.stallStarts) std::printf("    stall from %.0f s\n", s);
    std::fflush(stdout);
    return o;
}

} // namespace

int main(int argc, char** argv) {
    std::string data;
    std::vector<long> seeds = {1, 2, 3};
    std::vector<long> tracks = parseList("0-26");
    long hours = 24;
    const auto list = [](std::vector<long>& into) {
        return [&into](const std::string& value, const std::string&) -> c3::cli::Error {
            into = parseList(value);
            return {};
        };
    };
    c3::cli::OptionTable table("usage: c3_bench_day [options]\n");
    table
        .add(c3::cli::valued("--data", "DIR", "the data folder (the demo set, written once)",
                             [&](const std::string& value, const std::string&) -> c3::cli::Error {
                                 data = value.back() == '/' ? value : value + "/";
                                 return {};
                             }))
        .add(c3::cli::valued("--seeds", "LIST", "the seeds, such as 1,2,3 or 1-5 (1,2,3)",
                             list(seeds)))
        .add(c3::cli::valued("--tracks", "LIST", "the tracks, 0-26 (all)", list(tracks)))
        .add(c3::cli::valued("--hours", "N", "simulated hours a day (24)",
                             [&](const std::string& value, const std::string&) -> c3::cli::Error {
                                 const auto h = parseList(value);
                                 hours = h.size() == 1 ? h[0] : 0;
                                 return {};
                             }));
    const c3::cli::Error error = table.parse(std::vector<std::string>(argv + 1, argv + argc));
    if (!error.empty() || seeds.empty() || tracks.empty() || hours < 1 ||
        std::any_of(tracks.begin(), tracks.end(), [](long t) { return t < 0 || t >= 27; })) {
        if (!error.empty()) std::fprintf(stderr, "c3_bench_day: %s\n", error.c_str());
        std::fprintf(stderr, "%s", table.help().c_str());
        return 2;
    }
    if (data.empty()) data = c3::bench::demoData();
    if (data.empty()) {
        std::fprintf(stderr, "c3_bench_day: the demo data could not be written\n");
        return 1;
    }

    Outcome worst{0, 0, 0, 0, 0};
    long runs = 0, failed = 0;
    for (long seed : seeds) {
        for (long track : tracks) {
            // A process per day, so each run's memory is its own.
            int pipeFds[2];
            if (pipe(pipeFds) != 0) return 1;
            const pid_t pid = fork();
            if (pid == 0) {
                close(pipeFds[0]);
                const Outcome o = runDay(data, static_cast<int>(track),
                                         static_cast<std::uint64_t>(seed), static_cast<int>(hours));
                const bool sent = write(pipeFds[1], &o, sizeof o) == sizeof o;
                _exit(sent ? 0 : 1);
            }
            close(pipeFds[1]);
            Outcome o{};
            const bool got = pid > 0 && read(pipeFds[0], &o, sizeof o) == sizeof o;
            close(pipeFds[0]);
            int status = 0;
            if (pid > 0) waitpid(pid, &status, 0);
            ++runs;
            if (!got || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
                std::printf("%-20s seed %-3ld FAILED (the run ended abnormally)\n",
                            c3::DefaultTrackNames[track], seed);
                ++failed;
                continue;
            }
            worst.maxVoices = std::max(worst.maxVoices, o.maxVoices);
            worst.stalls += o.stalls;
            worst.peakKb = std::max(worst.peakKb, o.peakKb);
            worst.growthKb = std::max(worst.growthKb, o.growthKb);
            worst.seconds += o.seconds;
        }
    }
    const bool met = failed == 0 && worst.stalls == 0 && worst.maxVoices <= kVoiceGoal &&
                     worst.growthKb <= kGrowthGoalKb;
    std::printf("\n%ld runs of %ld simulated hours (%ld failed), %.0f s wall: max voices %zu "
                "(goal <= %zu), stalls %lld (goal 0), peak RSS %ld MB, most growth after the "
                "first half %ld MB (goal <= %ld): %s\n",
                runs, hours, failed, worst.seconds, worst.maxVoices, kVoiceGoal,
                static_cast<long long>(worst.stalls), worst.peakKb / 1024, worst.growthKb / 1024,
                kGrowthGoalKb / 1024, met ? "goals met" : "GOALS MISSED");
    return met ? 0 : 1;
}
