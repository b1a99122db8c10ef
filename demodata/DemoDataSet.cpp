/*
 * Builds the demo folder from a list of stem names: it filters the names, compares the wanted set
 * with the manifest on disk, and renders and writes each stem if they differ. The manifest is
 * removed before the first stem and written after the last, so its presence marks a finished set.
 * A failure stops the run with ok left false, and the next call starts over.
 */
#include "demodata/DemoDataSet.h"

#include "demodata/StemFileWriter.h"
#include "demodata/StemPlan.h"
#include "demodata/StemSynth.h"

#include <fstream>
#include <set>
#include <sstream>

namespace c3::demo {

namespace fs = std::filesystem;

namespace {

// Raised whenever the sound or layout of the set changes, so old sets are made again.
constexpr int kSetVersion = 4;

// The version line comes first, then one path per stem in list order, so a new version, another
// name or another order all make the text differ.
std::string manifestText(const std::vector<std::string>& names) {
    std::ostringstream out;
    out << "corvane3 demo data " << kSetVersion << "\n";
    for (const auto& n : names) out << planStem(n).relativePath() << "\n";
    return out.str();
}

// True only when the manifest matches byte for byte and each stem is still a regular file. The
// contents of the stems are not checked, and a file that cannot be examined counts as missing.
bool isCurrent(const fs::path& manifest, const fs::path& data, const std::string& expected,
               const std::vector<std::string>& names) {
    std::ifstream in(manifest, std::ios::binary);
    if (!in) return false;
    std::stringstream text;
    text << in.rdbuf();
    if (text.str() != expected) return false;
    std::error_code ec;
    for (const auto& n : names)
        if (!fs::is_regular_file(data / planStem(n).relativePath(), ec)) return false;
    return true;
}

} // namespace

// Normalising gives one spelling per folder, which prepareRunFolder relies on when it compares
// this string with the remembered one: /a/b/../demo becomes /a/demo/C3Data/.
std::string dataFolderPrefix(const fs::path& dir) {
    std::error_code ec;
    fs::path abs = fs::absolute(dir, ec).lexically_normal();
    std::string s = (abs / "C3Data").string();
    return s + "/";
}

DemoDataResult makeDemoData(const fs::path& dir, const std::vector<std::string>& names,
                            std::ostream* progress, const DemoProgressFn& onStem) {
    DemoDataResult result;
    result.dataFolder = dir / "C3Data";

    std::vector<std::string> stems;
    std::set<std::string> seen;
    // Unsafe names are reported and left out before a path is built from them. Duplicates are
    // dropped, and the first occurrence sets the order.
    for (const auto& n : names) {
        if (!isSafeStemName(n)) {
            result.skipped.push_back(n);
            continue;
        }
        if (seen.insert(n).second) stems.push_back(n);
    }
    // The probe file is added last, unless the caller's names already include it.
    if (seen.insert(kProbeStem).second) stems.push_back(kProbeStem);

    const fs::path manifest = dir / "demo-data.manifest";
    const std::string expected = manifestText(stems);
    if (isCurrent(manifest, result.dataFolder, expected, stems)) {
        result.ok = true;
        result.upToDate = true;
        return result;
    }

    std::error_code ec;
    fs::remove(manifest, ec); // an interrupted run must not look finished
    double audioSeconds = 0;
    for (const auto& name : stems) {
        const StemPlan plan = planStem(name);
        const fs::path file = result.dataFolder / plan.relativePath();
        fs::create_directories(file.parent_path(), ec);
        // Test the error code, not the return value: create_directories also returns false when
        // the folder already exists.
        if (ec) {
            result.error = "cannot create " + file.parent_path().string() + ": " + ec.message();
            return result;
        }
        const Buffer buf = renderStem(plan);
        const std::string error = plan.format == FileFormat::Mp3
                                      ? writeStemMp3(file.string(), buf, plan.channels)
                                      : writeStemWav(file.string(), buf, plan.channels);
        if (!error.empty()) {
            result.error = error;
            return result;
        }
        ++result.written;
        result.stems.push_back({name, file, buf.frames(), buf.rate, plan.seamless()});
        if (progress)
            *progress << plan.relativePath() << "  " << static_cast<double>(buf.frames()) / buf.rate
                      << " s\n";
        audioSeconds += static_cast<double>(buf.frames()) / buf.rate;
        if (onStem) onStem(result.written, stems.size(), audioSeconds);
    }
    // Must stay after the loop, because this file makes the next call skip the work.
    if (std::string error = writeBytes(manifest.string(), expected); !error.empty()) {
        result.error = std::move(error);
        return result;
    }
    result.ok = true;
    return result;
}

} // namespace c3::demo
