/*
 * Keeps three parallel lists (built-in, current and last saved names) and syncs them with a
 * ConfigIni by writing only the entries that differ from the saved list. store() leaves that list
 * alone; it moves on when stored() is called, so changes from a failed save are written again.
 */
#include "gamedata/TrackNames.h"

#include "gamedata/AsciiCase.h"

#include <algorithm>
#include <charconv>

namespace c3 {

// names_ and saved_ copy builtIn_, which must therefore stay declared before them.
TrackNames::TrackNames(std::span<const char* const> builtIn)
    : builtIn_(builtIn.begin(), builtIn.end()), names_(builtIn_), saved_(builtIn_) {}

bool TrackNames::isCustom(int i) const {
    return i >= 0 && i < count() && names_[i] != builtIn_[i];
}

void TrackNames::rename(int i, std::string text) {
    names_.at(static_cast<std::size_t>(i)) = std::move(text);
}

void TrackNames::load(const ConfigIni& ini) {
    for (int i = 0; i < count(); ++i)
        names_[i] = ini.find(TracksSection, builtIn_[i]).value_or(builtIn_[i]);
    saved_ = names_;
}

void TrackNames::store(ConfigIni& ini) const {
    for (int i = 0; i < count(); ++i) {
        if (names_[i] == saved_[i]) continue;
        if (isCustom(i))
            ini.write(TracksSection, builtIn_[i], names_[i]);
        else
            ini.remove(TracksSection, builtIn_[i]);
    }
}

// Text that is a whole number is never tried as a name: with firstNumber 1, "3" gives index 2 and
// "0" gives -1, even if an entry is called "0".
int findTrack(std::string_view text, std::span<const char* const> builtIn, int firstNumber,
              std::span<const std::string> current) {
    const int count = static_cast<int>(current.empty() ? builtIn.size()
                                                       : std::min(current.size(), builtIn.size()));
    int number = 0;
    const char* end = text.data() + text.size();
    if (const auto [ptr, ec] = std::from_chars(text.data(), end, number);
        !text.empty() && ec == std::errc() && ptr == end)
        return (number >= firstNumber && number < firstNumber + count) ? number - firstNumber : -1;
    for (int i = 0; i < static_cast<int>(current.size()) && i < count; ++i)
        if (sameIgnoringAsciiCase(text, current[static_cast<std::size_t>(i)])) return i;
    for (int i = 0; i < count; ++i)
        if (sameIgnoringAsciiCase(text, builtIn[static_cast<std::size_t>(i)])) return i;
    return -1;
}

} // namespace c3
