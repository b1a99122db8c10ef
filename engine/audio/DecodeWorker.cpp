/*
 * Turns stem files into blocks of 16-bit samples, or a refusal, a small step at a time on one
 * background thread. Callers queue work under a mutex, and run() takes it in, answers the newest
 * file check, then gives the active jobs one step per pass, so a long stem does not hold up a
 * short one. Results are written into the asset first and its state last, so a reader that sees
 * the verdict also sees the data. decodeStem() drives the same steps on the calling thread
 * instead.
 */
#include "engine/audio/DecodeWorker.h"

#include "engine/audio/StemDecoder.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace c3::audio {
namespace {

// The most frames one step decodes, which bounds how long a job keeps the thread before the next
// gets its turn.
constexpr std::int64_t kChunkFrames = 16384;
constexpr std::int64_t kBlockFrames = StemAsset::kBlockFrames;

} // namespace

// One stem on its way: the decoder and the samples so far, in blocks, so growing never copies
// and memory follows what the file really holds, not what its header claims.
struct DecodeJob {
    // Weak, so a queued job does not keep a stem alive: once the last owner lets go, run() drops
    // the job without a verdict.
    std::weak_ptr<StemAsset> asset;
    StemFiles files;
    std::string path;
    std::unique_ptr<StemDecoder> decoder;
    std::vector<std::unique_ptr<std::int16_t[]>> blocks;
    // Frames, not samples, copied into blocks so far; stays 0 when samples are not kept.
    std::int64_t stored = 0;
    std::vector<float> chunk;
    bool opened = false;

    // One step: open, a step of preparing, or one chunk decoded. True when the asset has its
    // verdict.
    bool step(StemAsset& target, const DecodeLimits& limits);
    void refuse(StemAsset& target) {
        blocks.clear();
        decoder.reset();
        target.state.store(StemState::Refused, std::memory_order_release);
    }
    void finish(StemAsset& target, bool keepSamples);
};

bool DecodeJob::step(StemAsset& target, const DecodeLimits& limits) {
    if (!opened) {
        opened = true;
        const auto found = findStemFile(files);
        if (!found) {
            refuse(target);
            return true;
        }
        path = found->path;
        // Plain writes, made visible to other threads by the release store of the verdict; read
        // them only after that.
        target.path = found->path;
        target.identity = found->identity;
        decoder = StemDecoder::open(path);
        if (!decoder) {
            refuse(target);
            return true;
        }
        chunk.resize(static_cast<std::size_t>(kChunkFrames * decoder->channels()));
        return false;
    }
    if (!decoder->prepared()) {
        decoder->prepare();
        return false;
    }
    const int channels = decoder->channels();
    const std::int64_t n = decoder->decode(chunk.data(), kChunkFrames);
    // Tested before the end of the stem, so one that passes the limit with its last chunk is still
    // refused. The test on stored bounds memory even if outputFrames() stays low.
    if (decoder->outputFrames() > limits.maxFrames || stored > limits.maxFrames + kBlockFrames) {
        std::fprintf(stderr, "corvane3: %s: longer than %lld frames, not played\n", path.c_str(),
                     static_cast<long long>(limits.maxFrames));
        refuse(target);
        return true;
    }
    if (n == 0) {
        finish(target, limits.keepSamples);
        return true;
    }
    // Decoding still goes on to the end without keeping anything, because finish() takes the
    // length from the decoder.
    if (!limits.keepSamples) return false;
    for (std::int64_t i = 0; i < n;) {
        // A chunk may straddle blocks: if a block held 10 frames and 7 were stored, a chunk of 6
        // would put 3 in the current block and 3 in a new one.
        const std::int64_t inBlock = stored % kBlockFrames;
        if (inBlock == 0)
            blocks.push_back(std::make_unique_for_overwrite<std::int16_t[]>(
                static_cast<std::size_t>(kBlockFrames * channels)));
        const std::int64_t take = std::min(n - i, kBlockFrames - inBlock);
        std::int16_t* dst = blocks.back().get() + inBlock * channels;
        const float* src = chunk.data() + i * channels;
        for (std::int64_t k = 0; k < take * channels; ++k) dst[k] = toStored(src[k]);
        stored += take;
        i += take;
    }
    return false;
}

void DecodeJob::finish(StemAsset& target, bool keepSamples) {
    const std::int64_t frames = decoder->outputFrames();
    if (frames <= 0) {
        refuse(target);
        return;
    }
    const int channels = decoder->channels();
    decoder.reset();
    if (keepSamples) {
        // Exactly the blocks the length needs: what the resampler gave beyond it goes, what it
        // gave short of it is silence, and the last block is cut to size.
        const auto count = static_cast<std::size_t>((frames + kBlockFrames - 1) / kBlockFrames);
        // Growing adds null blocks; have is 0 for those, so the copy below never reads them. With
        // blocks of 10, frames 25 and stored 18, block 0 is kept, block 1 gets 8 frames and 2 of
        // silence, and block 2 is 5 frames of silence.
        blocks.resize(count);
        for (std::size_t i = 0; i < count; ++i) {
            const std::int64_t first = static_cast<std::int64_t>(i) * kBlockFrames;
            const std::int64_t length = std::min(kBlockFrames, frames - first);
            const std::int64_t have = std::clamp<std::int64_t>(stored - first, 0, length);
            if (length == kBlockFrames && have == length) continue;
            auto block = std::make_unique_for_overwrite<std::int16_t[]>(
                static_cast<std::size_t>(length * channels));
            if (have > 0)
                std::memcpy(block.get(), blocks[i].get(),
                            static_cast<std::size_t>(have * channels) * sizeof(std::int16_t));
            std::fill(block.get() + have * channels, block.get() + length * channels,
                      std::int16_t{0});
            blocks[i] = std::move(block);
        }
        target.blocks = std::move(blocks);
    }
    target.frames = frames;
    target.channels = channels;
    // Must stay the last write: whoever loads Ready with acquire may read blocks, frames and
    // channels without a lock.
    target.state.store(StemState::Ready, std::memory_order_release);
}

void decodeStem(StemAsset& asset, const DecodeLimits& limits) {
    DecodeJob job;
    job.files = asset.files;
    while (!job.step(asset, limits)) {
    }
}

// The thread starts in the initialiser list, so every member run() uses must be constructed before
// thread_.
DecodeWorker::DecodeWorker(DecodeLimits limits) : limits_(limits), thread_([this] { run(); }) {}

// Queued and half-decoded stems are abandoned, but a pass already under way finishes before the
// join returns.
DecodeWorker::~DecodeWorker() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void DecodeWorker::submit(const std::shared_ptr<StemAsset>& asset) {
    auto job = std::make_shared<DecodeJob>();
    job->asset = asset;
    job->files = asset->files;
    {
        std::lock_guard lock(mutex_);
        incoming_.push_back(std::move(job));
    }
    wake_.notify_one();
}

void DecodeWorker::check(const std::shared_ptr<StemCheck>& check) {
    {
        std::lock_guard lock(mutex_);
        checks_.push_back(check);
    }
    wake_.notify_one();
}

void DecodeWorker::wait(const StemCheck& check) {
    std::unique_lock lock(mutex_);
    done_.wait(lock, [&] { return check.done.load(std::memory_order_acquire); });
}

// False when the time runs out before the check is done.
bool DecodeWorker::wait(const StemCheck& check, std::chrono::milliseconds atMost) {
    std::unique_lock lock(mutex_);
    return done_.wait_for(lock, atMost, [&] { return check.done.load(std::memory_order_acquire); });
}

// Passes the caller's reference to the worker, so if it is the last one the memory is freed there
// and not on the calling thread.
void DecodeWorker::release(std::shared_ptr<StemAsset> asset) {
    {
        std::lock_guard lock(mutex_);
        released_.push_back(std::move(asset));
    }
    wake_.notify_one();
}

// Returns on either verdict. It does not set awaited, so waiting alone does not move the stem
// ahead of others.
void DecodeWorker::wait(const StemAsset& asset) {
    std::unique_lock lock(mutex_);
    done_.wait(lock,
               [&] { return asset.state.load(std::memory_order_acquire) != StemState::Decoding; });
}

void DecodeWorker::run() {
    std::vector<std::shared_ptr<DecodeJob>> active;
    std::vector<std::shared_ptr<StemAsset>> released;
    std::shared_ptr<StemCheck> check;
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            // Unfinished jobs keep this condition true, so the loop sleeps only when idle and
            // still picks up new work between passes.
            wake_.wait(lock, [&] {
                return stopping_ || !incoming_.empty() || !active.empty() || !released_.empty() ||
                       !checks_.empty();
            });
            if (stopping_) return;
            // Only the newest check still matters: its owner has dropped the older ones.
            if (!checks_.empty()) {
                // Null if the owner has dropped this one too; the check is then skipped.
                check = checks_.back().lock();
                checks_.clear();
            }
            while (!incoming_.empty()) {
                active.push_back(std::move(incoming_.front()));
                incoming_.pop_front();
            }
            released.swap(released_);
        }
        released.clear(); // outside the lock: freeing a big stem takes a while
        // Before any decoding: every stem the music may start waits on it.
        if (check) {
            // One entry per stem, in the same order, so results match by index; no value means no
            // file was found.
            check->found.reserve(check->stems->size());
            for (const StemFiles& files : *check->stems) {
                const auto found = files.empty() ? std::nullopt : findStemFile(files);
                check->found.push_back(found ? std::optional<FileIdentity>(found->identity)
                                             : std::nullopt);
            }
            // Set outside the mutex, so the mutex is taken and let go before notifying. Otherwise
            // the notification could fall between a waiter's test and its sleep, and be lost.
            check->done.store(true, std::memory_order_release);
            check.reset();
            { std::lock_guard lock(mutex_); }
            done_.notify_all();
        }
        // While a live job is awaited, only awaited ones advance; the others keep their place and
        // progress. Relaxed is enough, as the flag only steers the order.
        const bool anyAwaited = std::any_of(active.begin(), active.end(), [](const auto& job) {
            const auto asset = job->asset.lock();
            return asset && asset->awaited.load(std::memory_order_relaxed);
        });
        bool anyDone = false;
        for (auto it = active.begin(); it != active.end();) {
            // Holds the asset for the whole step, so an owner letting go meanwhile cannot free it
            // under the decoder.
            const auto asset = (*it)->asset.lock();
            if (asset && anyAwaited && !asset->awaited.load(std::memory_order_relaxed)) {
                ++it;
                continue;
            }
            if (!asset || (*it)->step(*asset, limits_)) {
                // A job erased because its asset is gone has no verdict to announce.
                anyDone = anyDone || asset != nullptr;
                it = active.erase(it);
            } else {
                ++it;
            }
        }
        if (anyDone) {
            { std::lock_guard lock(mutex_); }
            done_.notify_all();
        }
    }
}

} // namespace c3::audio
