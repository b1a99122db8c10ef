/*
 * Builds a track's stem list on the first request and returns the shared list after that, until
 * another data folder empties the cache.
 */
#include "player/TrackStems.h"

#include "engine/SoundManager.h"

#include <algorithm>

namespace c3 {

TrackStems::List TrackStems::of(int track, const std::string& dataFolder) {
    if (dataFolder != folder_) {
        folder_ = dataFolder;
        // Lists already handed out live on through their shared pointers.
        lists_ = {};
    }
    List& list = lists_[static_cast<std::size_t>(track)];
    if (list) return list;
    std::vector<std::string> names = ScriptSet::StemNamesFor(track);
    // The "_" keeps a track "X1" from claiming the stems of "X10".
    const std::string own = std::string(DefaultTrackNames[static_cast<std::size_t>(track)]) + "_";
    // Stable, so both groups keep the script's order.
    std::stable_partition(names.begin(), names.end(),
                          [&own](const std::string& name) { return name.starts_with(own); });
    auto stems = std::make_shared<std::vector<audio::StemFiles>>();
    stems->reserve(names.size());
    for (const auto& name : names) stems->push_back(StemFilesFor(dataFolder, name));
    list = std::move(stems);
    return list;
}

} // namespace c3
