#include "scripts/En.h"

namespace c3 {

void EnScript::LeetTick() {}

void EnScript::EnTick() {}

std::vector<std::string> EnScript::StemNames() { return {}; }

} // namespace c3
