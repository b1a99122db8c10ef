#pragma once
// The stem names of every script table, read from the scripts themselves.

#include <string>
#include <vector>

namespace c3::demo {

std::vector<std::string> scriptStemNames();

} // namespace c3::demo
