#include "scripts/Li.h"

namespace c3 {

void LiScript::LeltTick() {}

void LiScript::LiTick() {}

std::vector<std::string> LiScript::StemNames() { return {}; }

} // namespace c3
