#include "scripts/Credits.h"

namespace c3 {

void CreditsScript::CreditsTick() {}

std::vector<std::string> CreditsScript::StemNames() { return {}; }

} // namespace c3
