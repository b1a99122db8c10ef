#pragma once
// Every read of a stem file's contents happens here, on the worker's own thread: sniffing,
// probing and decoding. A chunk of each pending stem in turn, stems a stream waits for before
// stems fetched ahead. A stem is published whole (Ready) or refused, never half.

#include "engine/audio/StemAsset.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace c3::audio {

struct DecodeLimits {
    bool keepSamples = true;    // false: only the exact length is found
    std::int64_t maxFrames = 0; // a longer stem is refused
};

struct DecodeJob;

// Decodes the file at asset.path into asset and sets its state. Returns once done; for the worker
// and for tools that decode one stem (fuzzing).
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
    bool stopping_ = false;
    std::thread thread_;
};

} // namespace c3::audio
