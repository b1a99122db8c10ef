#include "gamedata/WriteTarget.h"

namespace c3 {

namespace fs = std::filesystem;

fs::path WriteTarget(const fs::path& path) {
    fs::path at = path;
    for (int hops = 0; hops < 40; ++hops) { // the kernel's own limit; a loop ends here
        std::error_code ec;
        if (!fs::is_symlink(fs::symlink_status(at, ec))) return at;
        const fs::path next = fs::read_symlink(at, ec);
        if (ec) return at;
        at = next.is_absolute() ? next : at.parent_path() / next;
    }
    return at;
}

} // namespace c3
