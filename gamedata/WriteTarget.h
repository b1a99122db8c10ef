#pragma once
// The file a write to a path reaches: the path after every symbolic link, the last one also when
// the file it names does not exist yet (a dotfiles link made before its target). Writers stage
// beside this file and rename over it, so the link stays a link.

#include <filesystem>

namespace c3 {

std::filesystem::path WriteTarget(const std::filesystem::path& path);

} // namespace c3
