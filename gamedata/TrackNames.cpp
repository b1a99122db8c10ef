#include "gamedata/TrackNames.h"

namespace c3 {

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

} // namespace c3
