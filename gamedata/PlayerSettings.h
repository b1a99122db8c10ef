#pragma once
// What the player remembers between runs beyond the data folder and the track names: the volume,
// "Auto advance", the window's place and size and the output device, in config.ini's section
// [Settings]. One reader and one writer for all of them; a value that is missing or not usable
// reads as its first-start value. Writing touches only these keys: every other line of the file
// stays as it is.

#include "gamedata/ConfigIni.h"

#include <optional>
#include <string>

namespace c3 {

inline constexpr const char* SettingsSection = "Settings";
inline constexpr int SettingsMaxVolume = 10000;

struct WindowPlace {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const WindowPlace&) const = default;
};

struct PlayerSettings {
    int volume = SettingsMaxVolume; // 0..10000, the volume bar's position
    bool autoAdvance = false;
    std::optional<WindowPlace> window; // none: the window's built-in place and size
    std::string outputDevice;          // the device's name; empty: the system's default
    bool operator==(const PlayerSettings&) const = default;
};

PlayerSettings LoadPlayerSettings(const ConfigIni& ini);
// Writes what differs from before (what was read), so a line the user did not change stays as
// it is; a window place or an output device that is not known removes its keys.
void StorePlayerSettings(ConfigIni& ini, const PlayerSettings& settings,
                         const PlayerSettings& before = {});

} // namespace c3
