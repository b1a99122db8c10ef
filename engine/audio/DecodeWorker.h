#pragma once
// Every look at a stem file happens here, on the worker's own thread: finding it, sniffing,
// probing and decoding. A chunk of each pending stem in turn, stems a stream waits for before
// stems fetched ahead. A stem is published whole (Ready) or refused, never half.

#include "engine/audio/StemAsset.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace c3::audio {

struct DecodeLimits {
    bool keepSamples = true;    // false: only the exact length is found
    std::int64_t maxFrames = 0; // a longer stem is refused
};

struct DecodeJob;

// Which of a selection's stems have a file now, and which file: the worker looks, the owner reads
// found once done is true (acquire). found[i] belongs to (*stems)[i]; none: no file there.
struct StemCheck {
    std::shared_ptr<const std::vector<StemFiles>> stems;
    std::vector<std::optional<FileIdentity>> found;
    std::atomic<bool> done{false};
};

// Finds the file among asset.files, decodes it into asset and sets its state. Returns once done;
// for the worker and for tools that decode one stem (fuzzing).
void decodeStem(StemAsset& asset, const DecodeLimits& limits);

class DecodeWorker {
  public:
    explicit DecodeWorker(DecodeLimits limits);
    ~DecodeWorker();
    DecodeWorker(const DecodeWorker&) = delete;
    DecodeWorker& operator=(const DecodeWorker&) = delete;

    // The layer's owner thread. The worker holds the asset only weakly: a stem nobody keeps any
    // more is dropped.
    void submit(const std::shared_ptr<StemAsset>& asset);
    // The layer's owner thread: blocks until the asset is Ready or Refused (Offline mode:
    // deterministic).
    void wait(const StemAsset& asset);
    // The layer's owner thread. Looks at the files of check's stems before decoding anything
    // more; held weakly too, and of several waiting only the newest is done.
    void check(const std::shared_ptr<StemCheck>& check);
    void wait(const StemCheck& check);
    // True once it is done; false when atMost passed first.
    bool wait(const StemCheck& check, std::chrono::milliseconds atMost);
    // The layer's owner thread: the worker lets go of this asset, so that freeing a big stem
    // (hundreds of blocks, each returned to the system) never holds up a timer pass.
    void release(std::shared_ptr<StemAsset> asset);

  private:
    void run();

    const DecodeLimits limits_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    std::deque<std::shared_ptr<DecodeJob>> incoming_;
    std::vector<std::shared_ptr<StemAsset>> released_;
    std::vector<std::weak_ptr<StemCheck>> checks_;
    bool stopping_ = false;
    std::thread thread_;
};

} // namespace c3::audio
