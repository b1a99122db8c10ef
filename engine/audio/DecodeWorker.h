#pragma once
// Decodes stems ahead of playback on its own thread, a chunk of each pending stem in turn, so a
// short stem started now is not stuck behind a long pad. The mixer plays what is ready.

#include "engine/audio/StemAsset.h"
#include "engine/audio/StemDecoder.h"

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

namespace c3::audio {

class DecodeWorker {
  public:
    DecodeWorker();
    ~DecodeWorker();
    DecodeWorker(const DecodeWorker&) = delete;
    DecodeWorker& operator=(const DecodeWorker&) = delete;

    // GUI thread. The worker holds the asset only weakly: a stem nobody plays any more is dropped.
    void submit(const std::shared_ptr<StemAsset>& asset, std::unique_ptr<StemDecoder> decoder);

  private:
    struct Job {
        std::weak_ptr<StemAsset> asset;
        std::unique_ptr<StemDecoder> decoder;
    };
    void run();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Job> incoming_;
    bool stopping_ = false;
    std::thread thread_;
};

// Decodes everything at once on the calling thread (Offline mode: deterministic).
void decodeAll(StemAsset& asset, StemDecoder& decoder);
// Decodes up to frames more on the calling thread.
void decodeAhead(StemAsset& asset, StemDecoder& decoder, std::int64_t frames);

} // namespace c3::audio
