#include "scripts/Leof.h"

namespace c3 {

void LeofScript::LeofTick() {}

std::vector<std::string> LeofScript::StemNames() { return {}; }

} // namespace c3
