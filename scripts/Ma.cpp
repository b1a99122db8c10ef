#include "scripts/Ma.h"

namespace c3 {

void MaScript::LemtTick() {}

void MaScript::MaTick() {}

std::vector<std::string> MaScript::StemNames() { return {}; }

} // namespace c3
