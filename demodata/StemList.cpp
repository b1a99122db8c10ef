/*
 * Passes on the stem names collected by the script set, unchanged.
 */
#include "demodata/StemList.h"

#include "scripts/ScriptSet.h"

namespace c3::demo {

std::vector<std::string> scriptStemNames() {
    return ScriptSet::AllStemNames();
}

} // namespace c3::demo
