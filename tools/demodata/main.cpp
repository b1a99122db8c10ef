// corvane3-make-demo-data [-v] [--quiet] [--config FILE] DIR
// Writes DIR/C3Data/, a data folder with a synthesised file for every stem the track scripts can
// play, and prints the folder to give the player. With --config, the run command's step: only
// when FILE names no valid data folder is the set made and named in FILE.

#include "demodata/DemoDataSet.h"
#include "demodata/RunSetup.h"
#include "demodata/StemList.h"
#include "render/Progress.h"

#include <unistd.h>

#include <chrono>
#include <iostream>
#include <string>

namespace {

int usage() {
    std::cerr << "usage: corvane3-make-demo-data [-v] [--quiet] [--config FILE] DIR\n"
                 "Writes DIR/C3Data/ with a synthesised file for every stem of the track scripts\n"
                 "and prints the data folder. With --config FILE: only when FILE (config.ini)\n"
                 "names no valid data folder, makes the set and names it in FILE.\n"
                 "On a terminal a progress line is shown unless -v or --quiet is given.\n";
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    bool verbose = false;
    bool quiet = false;
    std::string config;
    std::string dir;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "-v")
            verbose = true;
        else if (arg == "--quiet")
            quiet = true;
        else if (arg == "--config" && i + 1 < argc)
            config = argv[++i];
        else if (!arg.empty() && arg[0] != '-' && dir.empty())
            dir = arg;
        else
            return usage();
    }
    if (dir.empty()) return usage();

    const auto names = c3::demo::scriptStemNames();
    // -v writes a line per stem, which the progress line would overwrite.
    const bool showProgress = !quiet && !verbose && isatty(STDERR_FILENO) == 1;
    c3::ProgressLine line(showProgress ? &std::cerr : nullptr, "making the demo data set");
    const c3::demo::DemoProgressFn onStem = [&](std::size_t done, std::size_t total,
                                                double audioSeconds) {
        line.update(static_cast<double>(done), static_cast<double>(total), audioSeconds);
    };
    if (!config.empty()) {
        const auto r = c3::demo::prepareRunFolder(config, dir, names, "/", onStem);
        line.finish();
        std::cerr << r.message << "\n";
        return r.folder == c3::demo::RunFolder::Failed ? 1 : 0;
    }

    const auto start = std::chrono::steady_clock::now();
    const auto result = c3::demo::makeDemoData(dir, names, verbose ? &std::cerr : nullptr, onStem);
    line.finish();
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
    std::cout << c3::demo::dataFolderPrefix(dir) << "\n";
    return 0;
}
