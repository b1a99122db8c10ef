/*
 * Builds a path from a base folder and a tail as text alone, without looking at the disk;
 * homeFolder() finds the home that callers can pass to xdgPath().
 */
#include "app/XdgPath.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

namespace c3 {

std::string xdgPath(const char* xdgValue, const char* home, const char* homeFallback,
                    const std::string& tail) {
    std::string base;
    if (xdgValue && xdgValue[0] == '/')
        base = xdgValue;
    else if (home && home[0] != '\0')
        base = std::string(home) + "/" + homeFallback;
    else
        return {};
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    // A base of "/" becomes empty, so the join gives "/tail", not "//tail".
    if (base == "/") base.clear();
    return base + "/" + tail;
}

const char* homeFolder() {
    if (const char* home = std::getenv("HOME"); home && home[0] != '\0') return home;
    const passwd* entry = ::getpwuid(::getuid());
    return entry ? entry->pw_dir : nullptr;
}

} // namespace c3
