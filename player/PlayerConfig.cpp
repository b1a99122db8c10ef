/*
 * Tracks unsaved state by comparing live values with a baseline. A snapshot copies both, the write
 * works from that copy alone, and only a successful write moves the baseline forward.
 */
#include "player/PlayerConfig.h"

#include "gamedata/ConfigIni.h"
#include "gamedata/DataFolder.h"
#include "scripts/ScriptSet.h"

namespace c3 {

PlayerConfig::PlayerConfig() : names_(DefaultTrackNames) {}

void PlayerConfig::loadNames(const std::string& iniPath) {
    names_.load(ConfigIni(iniPath));
}

void PlayerConfig::loadSettings(const std::string& iniPath) {
    now_ = LoadPlayerSettings(ConfigIni(iniPath));
    // Player::LoadSettings changes now_ after this, so a value it clamps differs from the baseline
    // and counts as unsaved.
    savedSettings_ = now_;
}

PlayerConfig::Changes PlayerConfig::allChanges(std::optional<WindowPlace> windowPlace) const {
    Changes changes{names_, now_, savedSettings_, std::nullopt};
    changes.now.window = windowPlace;
    // Emptying a folder saved earlier is a change too: the optional then holds an empty string.
    if (rememberedFolder_ != savedFolder_) changes.dataFolder = rememberedFolder_;
    return changes;
}

std::optional<PlayerConfig::Changes>
PlayerConfig::changes(std::optional<WindowPlace> windowPlace) const {
    Changes all = allChanges(windowPlace);
    if (!names_.unstored() && all.now == savedSettings_ && !all.dataFolder) return std::nullopt;
    return all;
}

std::string PlayerConfig::write(const std::string& iniPath, const Changes& changes) {
    ConfigIni ini(iniPath);
    changes.names.store(ini);
    // Only what changed since it was read or saved is written, so a start that changes nothing
    // leaves the file as it was.
    StorePlayerSettings(ini, changes.now, changes.before);
    if (changes.dataFolder) StoreDataFolder(ini, *changes.dataFolder);
    return ini.save();
}

void PlayerConfig::saved(const Changes& changes) {
    names_.stored(changes.names);
    // Taken from the snapshot, not now_: if volume 5000 was written and now_ has since moved to
    // 6000, the baseline becomes 5000 and 6000 still counts as unsaved.
    savedSettings_ = changes.now;
    if (changes.dataFolder) savedFolder_ = *changes.dataFolder;
}

std::string PlayerConfig::save(const std::string& iniPath, std::optional<WindowPlace> windowPlace) {
    const Changes changes = allChanges(windowPlace);
    std::string failure = write(iniPath, changes);
    if (failure.empty()) saved(changes);
    return failure;
}

} // namespace c3
