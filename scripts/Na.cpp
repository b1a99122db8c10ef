#include "scripts/Na.h"

namespace c3 {

void NaScript::NaTick() {}

std::vector<std::string> NaScript::StemNames() { return {}; }

} // namespace c3
