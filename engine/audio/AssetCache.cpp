#include "engine/audio/AssetCache.h"

namespace c3::audio {

std::shared_ptr<StemAsset> AssetCache::find(const std::string& path, const FileIdentity& identity) {
    const auto it = entries_.find(path);
    if (it == entries_.end()) return nullptr;
    if (!(it->second.asset->identity == identity)) {
        entries_.erase(it);
        return nullptr;
    }
    it->second.lastUse = ++useCounter_;
    return it->second.asset;
}

void AssetCache::insert(const std::shared_ptr<StemAsset>& asset) {
    entries_[asset->path] = Entry{asset, ++useCounter_};
    trim();
}

void AssetCache::trim() {
    for (;;) {
        std::size_t idleBytes = 0;
        auto oldest = entries_.end();
        for (auto it = entries_.begin(); it != entries_.end(); ++it) {
            // Verdicts without samples (refused, still decoding) cost nothing and stay.
            const std::size_t bytes = it->second.asset->bytes();
            if (it->second.asset.use_count() > 1 || bytes == 0) continue;
            idleBytes += bytes;
            if (oldest == entries_.end() || it->second.lastUse < oldest->second.lastUse)
                oldest = it;
        }
        if (idleBytes <= budget_ || oldest == entries_.end()) return;
        entries_.erase(oldest);
    }
}

} // namespace c3::audio
