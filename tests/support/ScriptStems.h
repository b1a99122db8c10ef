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

} // namespace c3::test
