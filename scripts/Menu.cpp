#include "scripts/Menu.h"

namespace c3 {

void MenuScript::MenuTick() {}

std::vector<std::string> MenuScript::StemNames() { return {}; }

} // namespace c3
