// corvane3-make-demo-data [-v] [--quiet] [--config FILE] DIR
// Writes DIR/C3Data/, a data folder with a synthesised file for every stem the track scripts can
// play, and prints the folder to give the player. With --config, the run command's step: only
// when FILE names no valid data folder is the set made and named in FILE.

#include "cli/Options.h"
#include "demodata/DemoDataSet.h"
#include "demodata/RunSetup.h"
#include "demodata/StemList.h"
#include "render/Progress.h"

#include <unistd.h>

#include <chrono>
#include <iostream>
#include <string>

namespace {

// The handlers made in options() write into this object by reference, so it has to stay in place
// for as long as the option table is used. An empty config or dir counts as not given.
struct Arguments {
    bool verbose = false;
    bool quiet = false;
    bool help = false;
    bool version = false;
    bool progressLines = false;
    std::string config;
    std::string dir;
};

c3::cli::OptionTable options(Arguments& a) {
    // The inner lambda captures the bool that into refers to, not the parameter of set, so the
    // handler stays valid after set has returned. An empty Error means the option was accepted.
    auto set = [](bool& into) {
        return [&into](const std::string&, const std::string&) -> c3::cli::Error {
            into = true;
            return {};
        };
    };
    c3::cli::OptionTable table(
        "usage: corvane3-make-demo-data [-v] [--quiet] [--config FILE] DIR\n"
        "Writes DIR/C3Data/ with a synthesised file for every stem of the track scripts\n"
        "and prints the data folder.\n");
    table.add(c3::cli::flag("-v", "write a line per stem made (no progress line)", set(a.verbose)))
        .add(c3::cli::flag("--quiet", "no progress line, even on a terminal", set(a.quiet)))
        .add(c3::cli::flag("--progress-lines",
                           "after each stem, write \"DONE TOTAL\" as a line on standard\n"
                           "output, for a program that shows the progress",
                           set(a.progressLines)))
        .add(c3::cli::valued("--config", "FILE",
                             "only when FILE (config.ini) names no valid data folder, make the\n"
                             "set and name it in FILE",
                             [&a](const std::string& value, const std::string&) -> c3::cli::Error {
                                 a.config = value;
                                 return {};
                             }))
        .add(c3::cli::flag("--help", "show this text", set(a.help)).also("-h"))
        .add(c3::cli::flag("--version", "show the version", set(a.version)))
        .onOperand([&a](const std::string& arg) -> c3::cli::Error {
            // Only one operand is taken: for "a b" the first call stores a and the second answers
            // "unexpected argument b".
            if (!a.dir.empty()) return "unexpected argument " + arg;
            a.dir = arg;
            return {};
        });
    return table;
}

constexpr const char* kFooter =
    "On a terminal a progress line is shown unless -v or --quiet is given.\n";

} // namespace

int main(int argc, char** argv) {
    Arguments a;
    const c3::cli::OptionTable table = options(a);
    std::string error = table.parse({argv + 1, argv + argc});
    // Help and version are answered only when parsing found no error, and before the check for
    // DIR, so both work without an operand while a bad option next to them still ends with status
    // 2.
    if (a.help && error.empty()) {
        std::cout << table.help(kFooter);
        return 0;
    }
    if (a.version && error.empty()) {
        std::cout << "corvane3-make-demo-data " << C3_VERSION << "\n";
        return 0;
    }
    if (error.empty() && a.dir.empty()) error = "DIR is missing";
    if (!error.empty()) {
        std::cerr << "corvane3-make-demo-data: " << error << "\n" << table.help(kFooter);
        return 2;
    }
    const bool verbose = a.verbose;
    const bool quiet = a.quiet;
    const std::string& config = a.config;
    const std::string& dir = a.dir;

    const auto names = c3::demo::scriptStemNames();
    // -v writes a line per stem, which the progress line would overwrite.
    const bool showProgress = !quiet && !verbose && isatty(STDERR_FILENO) == 1;
    // A null stream is passed when no line is wanted; onStem and finish() are called in the same
    // way in both cases.
    c3::ProgressLine line(showProgress ? &std::cerr : nullptr, "making the demo data set");
    const c3::demo::DemoProgressFn onStem = [&](std::size_t done, std::size_t total,
                                                double audioSeconds) {
        line.update(static_cast<double>(done), static_cast<double>(total), audioSeconds);
        // std::endl flushes, so a program reading a pipe gets "3 40" after the third of 40 stems
        // instead of when a buffer fills.
        if (a.progressLines) std::cout << done << ' ' << total << std::endl;
    };
    // This path does not print the folder on standard output: its message goes to standard error,
    // after finish() has ended the progress line, and only RunFolder::Failed gives status 1.
    if (!config.empty()) {
        const auto r = c3::demo::prepareRunFolder(config, dir, names, "/", onStem);
        line.finish();
        std::cerr << r.message << "\n";
        return r.folder == c3::demo::RunFolder::Failed ? 1 : 0;
    }

    const auto start = std::chrono::steady_clock::now();
    const auto result = c3::demo::makeDemoData(dir, names, verbose ? &std::cerr : nullptr, onStem);
    line.finish();
    // Listed before the result is checked, so the skipped names are shown for a failed run too.
    // They do not change the exit status.
    for (const auto& name : result.skipped)
        std::cerr << "skipped a stem name that cannot be a file name: \"" << name << "\"\n";
    if (!result.ok) {
        std::cerr << "corvane3-make-demo-data: " << result.error << "\n";
        return 1;
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (result.upToDate)
        std::cerr << "demo data up to date (" << names.size() << " stems)\n";
    else
        std::cerr << "wrote " << result.written << " stem files in " << seconds << " s\n";
    // Reached only on success. The messages go to standard error, so a script can capture the
    // folder here; with --progress-lines it comes after the count lines.
    std::cout << c3::demo::dataFolderPrefix(dir) << "\n";
    return 0;
}
