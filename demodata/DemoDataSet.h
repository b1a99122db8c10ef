#pragma once
// The demo data set: a complete data folder DIR/C3Data/ with one synthesised file for every stem
// name given and the probe file, laid out as the player looks for stems (family folder of the
// first four characters, then the name with ".wav" or ".mp3").

#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace c3::demo {

struct WrittenStem {
    std::string name;
    std::filesystem::path file;
    std::size_t frames = 0; // at the file's own rate
    int rate = 0;
    bool seamless = false; // a pad or loop: the end runs on into the start
};

struct DemoDataResult {
    bool ok = false;
    bool upToDate = false; // the set was already complete for these names; nothing written
    std::size_t written = 0;
    std::vector<WrittenStem> stems;   // what this call wrote, in order
    std::vector<std::string> skipped; // names that cannot be file names below the data folder
    std::string error;
    std::filesystem::path dataFolder; // DIR/C3Data
};

// The data folder path the player is given: absolute, with a trailing "/".
std::string dataFolderPrefix(const std::filesystem::path& dir);

// After each stem written: stems done of total, seconds of audio made so far.
using DemoProgressFn =
    std::function<void(std::size_t done, std::size_t total, double audioSeconds)>;

// Writes the set into dir. A manifest beside C3Data/ records the names of a finished set, so a
// second call with the same names returns at once, and a changed name list (or an interrupted
// run) makes the set again. progress, when given, gets one line per stem.
DemoDataResult makeDemoData(const std::filesystem::path& dir, const std::vector<std::string>& names,
                            std::ostream* progress = nullptr, const DemoProgressFn& onStem = {});

} // namespace c3::demo
