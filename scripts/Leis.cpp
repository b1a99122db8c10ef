#include "scripts/Leis.h"

namespace c3 {

void LeisScript::LeisTick() {}

std::vector<std::string> LeisScript::StemNames() { return {}; }

} // namespace c3
