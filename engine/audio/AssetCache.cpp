/*
 * Keeps stems by key and, once the idle ones outgrow the budget, drops the least recently used.
 * Each find or insert stamps its entry from one running counter, and trim compares those stamps. A
 * use count of one means that only the cache still holds the asset.
 */
#include "engine/audio/AssetCache.h"

namespace c3::audio {

std::shared_ptr<StemAsset> AssetCache::find(const std::string& key, For who) {
    const auto it = entries_.find(key);
    if (it == entries_.end()) return nullptr;
    it->second.lastUse = ++useCounter_;
    // A stream's request ends the protection from trim that a fetch ahead gave the stem.
    if (who == For::Stream) it->second.ahead = false;
    return it->second.asset;
}

void AssetCache::insert(const std::shared_ptr<StemAsset>& asset, For who) {
    entries_[asset->key()] = Entry{asset, ++useCounter_, who == For::Ahead};
    trim();
}

void AssetCache::forgetIfChanged(const std::string& key, const std::optional<FileIdentity>& now) {
    const auto it = entries_.find(key);
    if (it == entries_.end()) return;
    const StemAsset& asset = *it->second.asset;
    if (asset.state.load(std::memory_order_acquire) == StemState::Decoding) return;
    // With no file now, only an entry that found none either (empty path) is kept.
    const bool same = now ? !asset.path.empty() && asset.identity == *now : asset.path.empty();
    if (!same) drop(it);
}

void AssetCache::trim() {
    for (;;) {
        std::size_t idleBytes = 0;
        auto oldest = entries_.end();
        for (auto it = entries_.begin(); it != entries_.end(); ++it) {
            // Verdicts without samples (refused, still decoding) cost nothing and stay.
            const std::size_t bytes = it->second.asset->bytes();
            if (it->second.asset.use_count() > 1 || bytes == 0) continue;
            // Ahead stems count here though they cannot be dropped, so they push out ordinary
            // ones: with budget 100, 60 ordinary and 70 ahead, the 60 goes.
            idleBytes += bytes;
            // Stems fetched ahead wait for their stream; fetching ahead bounds them itself.
            if (it->second.ahead) continue;
            if (oldest == entries_.end() || it->second.lastUse < oldest->second.lastUse)
                oldest = it;
        }
        if (idleBytes <= budget_ || oldest == entries_.end()) return;
        drop(oldest);
    }
}

std::size_t AssetCache::unclaimedAheadBytes() const {
    std::size_t total = 0;
    for (const auto& [path, entry] : entries_)
        if (entry.ahead) total += entry.asset->bytes();
    return total;
}

void AssetCache::clear() {
    while (!entries_.empty()) drop(entries_.begin());
}

void AssetCache::drop(std::map<std::string, Entry>::iterator it) {
    // Taken out first, because erasing the entry ends the iterator's validity.
    auto asset = std::move(it->second.asset);
    entries_.erase(it);
    release_(std::move(asset));
}

void AssetCache::forgetAhead() {
    for (auto& [path, entry] : entries_) entry.ahead = false;
}

} // namespace c3::audio
