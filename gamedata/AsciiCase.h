#pragma once
// Names the user types (config.ini keys, track names on the command line) match whatever their
// ASCII letters' case; other bytes (UTF-8 included) must be equal.

#include <string_view>

namespace c3 {

inline bool sameIgnoringAsciiCase(std::string_view a, std::string_view b) {
    const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

} // namespace c3
