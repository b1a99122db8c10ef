#include "engine/audio/DecodeWorker.h"

#include <vector>

namespace c3::audio {
namespace {
constexpr std::int64_t kChunkFrames = 16384;

// Returns true when the asset is complete.
bool decodeChunk(StemAsset& asset, StemDecoder& decoder, std::int64_t frames = kChunkFrames) {
    const std::int64_t done = decoder.framesDecoded();
    const std::int64_t n = decoder.decode(asset.samples.get() + 2 * done, frames);
    asset.framesReady.store(done + n, std::memory_order_release);
    return decoder.finished() || n == 0;
}
} // namespace

void decodeAll(StemAsset& asset, StemDecoder& decoder) {
    while (!decodeChunk(asset, decoder)) {
    }
}

void decodeAhead(StemAsset& asset, StemDecoder& decoder, std::int64_t frames) {
    decodeChunk(asset, decoder, frames);
}

DecodeWorker::DecodeWorker() : thread_([this] { run(); }) {}

DecodeWorker::~DecodeWorker() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void DecodeWorker::submit(const std::shared_ptr<StemAsset>& asset,
                          std::unique_ptr<StemDecoder> decoder) {
    {
        std::lock_guard lock(mutex_);
        incoming_.push_back(Job{asset, std::move(decoder)});
    }
    wake_.notify_one();
}

void DecodeWorker::run() {
    std::vector<Job> active;
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [&] { return stopping_ || !incoming_.empty() || !active.empty(); });
            if (stopping_) return;
            while (!incoming_.empty()) {
                active.push_back(std::move(incoming_.front()));
                incoming_.pop_front();
            }
        }
        for (auto it = active.begin(); it != active.end();) {
            const auto asset = it->asset.lock();
            if (!asset || decodeChunk(*asset, *it->decoder))
                it = active.erase(it);
            else
                ++it;
        }
    }
}

} // namespace c3::audio
