#pragma once
// Stems by key (the first path a stem may be at): decoded ones, ones being decoded and refused
// ones (the verdict, also "no file"). The cache never looks at a file: at each selection the decode
// worker does, and an entry whose file changed since is forgotten (forgetIfChanged). Decoded stems
// are kept while a stream uses them and, within a memory budget, for a while after, because the
// scripts start the same stems over and over. Stems fetched ahead of their first stream live in the
// same budget. The layer's owner thread only (the render-ahead thread live). Evicted assets go to
// the owner's release function, so that freeing a stem's memory (many page unmappings) happens on
// the decode worker, never where the music is mixed.

#include "engine/audio/StemAsset.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace c3::audio {

class AssetCache {
  public:
    // Who asks: a stream that will play the stem, or a fetch ahead of any stream.
    enum class For : std::uint8_t { Stream, Ahead };

    using Release = std::function<void(std::shared_ptr<StemAsset>)>;

    AssetCache(std::size_t idleBudgetBytes, Release release)
        : budget_(idleBudgetBytes), release_(std::move(release)) {}

    // The cached asset for key, else null.
    std::shared_ptr<StemAsset> find(const std::string& key, For who);
    // Whether key has an entry; unlike find(), it counts as no use.
    bool contains(const std::string& key) const { return entries_.count(key) > 0; }
    void insert(const std::shared_ptr<StemAsset>& asset, For who);
    // The file of key was found as now (none: no file). A verdict given for another file is
    // dropped; an asset still being decoded stays until the next look.
    void forgetIfChanged(const std::string& key, const std::optional<FileIdentity>& now);
    // Frees the least recently used decoded assets no stream holds until they fit the budget.
    // Stems fetched ahead and not claimed yet are not freed: whoever fetches ahead stops once
    // they fill the budget, so idle stems exceed it by one stem at most.
    void trim();
    // Decoded bytes fetched ahead that no stream has asked for yet.
    std::size_t unclaimedAheadBytes() const;
    // Stems fetched ahead so far count as ordinary idle stems from now on.
    void forgetAhead();
    std::size_t budget() const { return budget_; }
    void clear();

  private:
    struct Entry {
        std::shared_ptr<StemAsset> asset;
        std::uint64_t lastUse = 0;
        bool ahead = false; // fetched ahead and not asked for by a stream since
    };
    std::map<std::string, Entry> entries_;
    void drop(std::map<std::string, Entry>::iterator it);

    std::size_t budget_;
    Release release_;
    std::uint64_t useCounter_ = 0;
};

} // namespace c3::audio
