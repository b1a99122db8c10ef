/*
 * Translates between the PlayerSettings struct and text values in a ConfigIni. Loading starts from
 * the struct's defaults and replaces a field only when its text passes the checks; storing
 * compares with an earlier snapshot and writes or removes keys just for the fields that differ.
 * Both work on the ConfigIni in memory, so the caller still has to save it.
 */
#include "gamedata/PlayerSettings.h"

#include <charconv>

namespace c3 {
namespace {

// These names are the file format: after a change here, values stored under the old name would no
// longer be found.
constexpr const char* kVolume = "Volume";
constexpr const char* kAutoAdvance = "AutoAdvance";
constexpr const char* kWindowX = "WindowX";
constexpr const char* kWindowY = "WindowY";
constexpr const char* kWindowWidth = "WindowWidth";
constexpr const char* kWindowHeight = "WindowHeight";
constexpr const char* kOutputDevice = "OutputDevice";

// Far beyond any desktop, small enough that sums of place and size cannot overflow.
constexpr int kMaxCoordinate = 1'000'000;

// A whole decimal number, the whole value and nothing else; none otherwise.
std::optional<int> wholeNumber(const std::optional<std::string>& text, int low, int high) {
    if (!text || text->empty()) return std::nullopt;
    int value = 0;
    const char* end = text->data() + text->size();
    // from_chars accepts no leading blank or plus sign. "12px" stops before end and "99999999999"
    // reports out of range, so both give none.
    const auto [ptr, ec] = std::from_chars(text->data(), end, value);
    if (ec != std::errc() || ptr != end || value < low || value > high) return std::nullopt;
    return value;
}

} // namespace

PlayerSettings LoadPlayerSettings(const ConfigIni& ini) {
    PlayerSettings s;
    auto find = [&ini](const char* key) { return ini.find(SettingsSection, key); };
    if (const auto volume = wholeNumber(find(kVolume), 0, SettingsMaxVolume)) s.volume = *volume;
    if (const auto on = wholeNumber(find(kAutoAdvance), 0, 1)) s.autoAdvance = *on == 1;
    // Negative places are allowed, as a window may lie left of or above the origin; width and
    // height start at 1.
    const auto x = wholeNumber(find(kWindowX), -kMaxCoordinate, kMaxCoordinate);
    const auto y = wholeNumber(find(kWindowY), -kMaxCoordinate, kMaxCoordinate);
    const auto width = wholeNumber(find(kWindowWidth), 1, kMaxCoordinate);
    const auto height = wholeNumber(find(kWindowHeight), 1, kMaxCoordinate);
    // A place is used whole or not at all.
    if (x && y && width && height) s.window = WindowPlace{*x, *y, *width, *height};
    s.outputDevice = find(kOutputDevice).value_or(std::string());
    return s;
}

// With volume 4000 in the file and 10000 now, a before that holds 4000 writes "10000"; the default
// before equals 10000, writes nothing and leaves the old line.
void StorePlayerSettings(ConfigIni& ini, const PlayerSettings& settings,
                         const PlayerSettings& before) {
    if (settings.volume != before.volume)
        ini.write(SettingsSection, kVolume, std::to_string(settings.volume));
    if (settings.autoAdvance != before.autoAdvance)
        ini.write(SettingsSection, kAutoAdvance, settings.autoAdvance ? "1" : "0");
    if (settings.window != before.window) {
        // A change in one number writes all four keys, because loading drops a place with a
        // missing part. Both arrays must keep the same order.
        const char* const placeKeys[] = {kWindowX, kWindowY, kWindowWidth, kWindowHeight};
        if (const auto& w = settings.window) {
            const int values[] = {w->x, w->y, w->width, w->height};
            for (int i = 0; i < 4; ++i)
                ini.write(SettingsSection, placeKeys[i], std::to_string(values[i]));
        } else {
            for (const char* key : placeKeys) ini.remove(SettingsSection, key);
        }
    }
    if (settings.outputDevice != before.outputDevice) {
        if (settings.outputDevice.empty())
            ini.remove(SettingsSection, kOutputDevice);
        else
            ini.write(SettingsSection, kOutputDevice, settings.outputDevice);
    }
}

} // namespace c3
