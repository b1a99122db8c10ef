#pragma once
// One data folder with every stem of every script, each a generated file of 1.5 s (so loops
// restart often and one-shots come and go), written on first use and removed when the test
// program ends.

#include "scripts/ScriptSet.h"
#include "tests/support/StemFiles.h"
#include "tests/support/TempDir.h"

namespace c3::test {

inline const TempDir& shortScriptStems() {
    static TempDir dir;
    static const bool written = [] {
        writeDataFolder(dir.path(), ScriptSet::AllStemNames(), 1.5);
        return true;
    }();
    (void)written;
    return dir;
}

// The same, with holes as an installed game may have them: every fifth stem missing and every
// seventh one of the rest garbage that no decoder takes.
inline const TempDir& scriptStemsWithHoles() {
    static TempDir dir;
    static const bool written = [] {
        std::vector<std::string> present;
        const auto names = ScriptSet::AllStemNames();
        for (std::size_t i = 0; i < names.size(); ++i)
            if (i % 5 != 4) present.push_back(names[i]);
        writeDataFolder(dir.path(), present, 1.5);
        for (std::size_t i = 0; i < present.size(); i += 7)
            writeBytes(dir.path() / present[i].substr(0, 4) / (present[i] + ".wav"),
                       std::vector<unsigned char>(3000, 0x5a));
        return true;
    }();
    (void)written;
    return dir;
}

} // namespace c3::test
