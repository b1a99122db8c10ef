#pragma once
// Stems by path with the file's identity: decoded ones, ones being decoded and refused ones (the
// verdict). Decoded stems are kept while a stream uses them and, within a memory budget, for a
// while after, because the scripts start the same stems over and over. GUI thread only; evicted
// assets are freed here, never on the audio thread.

#include "engine/audio/StemAsset.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace c3::audio {

class AssetCache {
  public:
    explicit AssetCache(std::size_t idleBudgetBytes = std::size_t{256} << 20)
        : budget_(idleBudgetBytes) {}

    // The cached asset for path when the file is unchanged, else null (a stale entry is dropped).
    std::shared_ptr<StemAsset> find(const std::string& path, const FileIdentity& identity);
    void insert(const std::shared_ptr<StemAsset>& asset);
    // Frees the least recently used decoded assets no stream holds until they fit the budget.
    void trim();
    void clear() { entries_.clear(); }

  private:
    struct Entry {
        std::shared_ptr<StemAsset> asset;
        std::uint64_t lastUse = 0;
    };
    std::map<std::string, Entry> entries_;
    std::size_t budget_;
    std::uint64_t useCounter_ = 0;
};

} // namespace c3::audio
