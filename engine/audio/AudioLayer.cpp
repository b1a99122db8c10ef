#include "engine/audio/AudioLayer.h"

#include "engine/audio/AssetCache.h"
#include "engine/audio/DecodeWorker.h"
#include "engine/audio/DeviceOutput.h"
#include "engine/audio/Mixer.h"
#include "engine/audio/OutputGain.h"

#include <sys/stat.h>

#include <algorithm>
#include <cassert>
#include <deque>
#include <new>
#include <unordered_map>
#include <vector>

namespace c3::audio {
namespace {

// What the GUI thread knows of a stream. The shadow values answer volume() and isSliding()
// while commands are still on their way to the mixer, so a question right after a call sees it.
struct StreamRecord {
    std::unique_ptr<Voice> voice;
    std::uint32_t sent = 0;
    float shadowVolume = 1.0f;
    bool shadowSliding = false;

    bool settled() const { return voice->appliedCommands.load(std::memory_order_acquire) == sent; }
    float volume() const {
        return settled() ? voice->publishedVolume.load(std::memory_order_relaxed) : shadowVolume;
    }
    bool sliding() const {
        return settled() ? voice->publishedSliding.load(std::memory_order_relaxed) : shadowSliding;
    }
};

// Metadata only, one stat: this runs on the GUI thread. Only regular files (after symlinks) are
// stems.
bool identify(const std::string& path, FileIdentity& identity) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    identity.size = static_cast<std::uintmax_t>(st.st_size);
    identity.modifiedNs = std::int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec;
    identity.device = st.st_dev;
    identity.inode = st.st_ino;
    identity.changedNs = std::int64_t{st.st_ctim.tv_sec} * 1000000000 + st.st_ctim.tv_nsec;
    return true;
}

} // namespace

struct AudioLayer::Impl {
    explicit Impl(AudioOptions opts)
        : options(opts), mixer(opts.decodeSamples),
          cache(opts.idleCacheBytes, [this](std::shared_ptr<StemAsset> asset) {
              if (worker) worker->release(std::move(asset));
          }) {}

    AudioOptions options;
    Mixer mixer;
    AssetCache cache;
    std::unique_ptr<DecodeWorker> worker;
    DeviceOutput output;
    Producer producer;
    std::function<void()> commandHook;
    bool metering = false;
    std::atomic<int> volumeLevel{kMaxGlobalVolume}; // the meters read it from any thread
    std::string outputDevice;                       // wanted by the user; empty: the system default
    std::unordered_map<StreamId, StreamRecord> streams;
    std::vector<StreamId> undecided; // streams whose stem had no verdict yet (Device mode)
    std::vector<std::unique_ptr<Voice>> retiring; // removed, waiting for the mixer to let go
    std::deque<Command> backlog;                  // commands that did not fit the ring yet
    std::deque<std::string> ahead;                // paths still to fetch ahead, in order
    std::shared_ptr<StemAsset> aheadDecoding;     // the one fetch ahead the worker has now
    StreamId nextId = 1;
    std::uint64_t stemsRead = 0;

    StreamRecord* find(StreamId id) {
        const auto it = streams.find(id);
        return it == streams.end() ? nullptr : &it->second;
    }
    const StreamRecord* find(StreamId id) const {
        const auto it = streams.find(id);
        return it == streams.end() ? nullptr : &it->second;
    }

    void send(StreamRecord& record, Command command) {
        command.voice = record.voice.get();
        command.sequence = ++record.sent;
        // Order is behaviour: once anything waits in the backlog, everything queues behind it.
        if (!backlog.empty() || !mixer.post(command)) backlog.push_back(command);
        output.wake();
    }

    void flush() {
        while (!backlog.empty() && mixer.post(backlog.front())) backlog.pop_front();
    }

    bool live() const { return options.mode == OutputMode::Device; }

    void collect() {
        const auto before = retiring.size();
        std::erase_if(retiring, [](const std::unique_ptr<Voice>& v) {
            return v->retired.load(std::memory_order_acquire);
        });
        if (retiring.size() != before) cache.trim();
    }

    // The asset for path: remembered (decoded, being decoded or refused) or newly handed to the
    // worker. Null when the path is not a regular file.
    std::shared_ptr<StemAsset> assetFor(const std::string& path, AssetCache::For who) {
        FileIdentity identity;
        if (!identify(path, identity)) return nullptr;
        if (auto known = cache.find(path, identity, who)) return known;
        auto asset = std::make_shared<StemAsset>();
        asset->path = path;
        asset->identity = identity;
        if (!worker)
            worker = std::make_unique<DecodeWorker>(DecodeLimits{
                .keepSamples = options.decodeSamples, .maxFrames = options.maxStemFrames});
        worker->submit(asset);
        ++stemsRead;
        cache.insert(asset, who);
        return asset;
    }

    // Fetching ahead goes one stem at a time and waits while the stems fetched ahead that no
    // stream has asked for yet fill the idle budget, so a track with hours of stems costs no
    // more memory than one that plays them as it goes. It goes on as streams claim them.
    void fetchAhead() {
        if (aheadDecoding) {
            if (aheadDecoding->state.load(std::memory_order_acquire) == StemState::Decoding) return;
            aheadDecoding.reset();
            cache.trim(); // the stem just decoded counts now
        }
        while (!ahead.empty() && cache.unclaimedAheadBytes() < cache.budget()) {
            auto asset = assetFor(ahead.front(), AssetCache::For::Ahead);
            ahead.pop_front();
            if (asset && asset->state.load(std::memory_order_acquire) == StemState::Decoding) {
                aheadDecoding = std::move(asset);
                return;
            }
        }
    }

    void shutdown() {
        output.stop();
        worker.reset();
        mixer.reset();
        backlog.clear();
        ahead.clear();
        aheadDecoding.reset();
        undecided.clear();
        streams.clear();
        retiring.clear();
        cache.clear();
    }
};

AudioLayer::AudioLayer(AudioOptions options) : impl_(std::make_unique<Impl>(options)) {}

AudioLayer::~AudioLayer() {
    impl_->shutdown();
}

void AudioLayer::init() {
    if (!impl_->live() || impl_->output.running()) return;
    DeviceOutput::Producer producer = impl_->producer;
    if (!producer)
        producer = [impl = impl_.get()](float* out, std::size_t maxFrames) {
            return impl->mixer.renderIfSounding(out, maxFrames);
        };
    impl_->output.start(std::move(producer), impl_->outputDevice, impl_->commandHook);
}

void AudioLayer::setProducer(Producer producer) {
    impl_->producer = std::move(producer);
}

void AudioLayer::setCommandHook(std::function<void()> hook) {
    impl_->commandHook = std::move(hook);
}

void AudioLayer::wakeRenderThread() {
    impl_->output.wake();
}

std::uint64_t AudioLayer::framesPlayed() const {
    return impl_->output.framesPlayed();
}

void AudioLayer::setOutputDevice(const std::string& name) {
    impl_->outputDevice = name;
    impl_->output.setPreferredDevice(name);
}

OutputStatus AudioLayer::outputStatus() const {
    return impl_->output.status();
}

void AudioLayer::release() {
    impl_->shutdown();
}

void AudioLayer::setGlobalVolume(int level) {
    level = std::clamp(level, 0, kMaxGlobalVolume);
    impl_->volumeLevel = level;
    if (impl_->live()) impl_->output.setVolume(level);
}

bool AudioLayer::popOutputEvent(OutputEvent& event) {
    return impl_->live() && impl_->output.popEvent(event);
}

bool AudioLayer::outputEventsLost() const {
    return impl_->output.eventsLost();
}

void AudioLayer::setOutputTap(std::function<void(const float*, std::size_t)> tap) {
    impl_->output.setTap(std::move(tap));
}

void AudioLayer::pauseOutput(bool paused, bool dropAhead) {
    if (impl_->live()) impl_->output.setPaused(paused, dropAhead);
}

std::int64_t AudioLayer::framesAhead() const {
    return static_cast<std::int64_t>(impl_->output.framesAhead());
}

StreamId AudioLayer::createStream(const std::string& path) {
    impl_->flush();
    impl_->collect();
    auto asset = impl_->assetFor(path, AssetCache::For::Stream);
    if (!asset) return kNoStream;
    if (asset->state.load(std::memory_order_acquire) == StemState::Decoding) {
        asset->awaited.store(true, std::memory_order_relaxed);
        if (impl_->options.mode == OutputMode::Offline) impl_->worker->wait(*asset);
    }
    if (asset->refused()) return kNoStream;
    const StreamId id = impl_->nextId++;
    if (!asset->ready()) impl_->undecided.push_back(id);
    StreamRecord& record = impl_->streams[id];
    record.voice = std::make_unique<Voice>(id, std::move(asset));
    impl_->send(record, Command{.kind = Command::Kind::Add});
    return id;
}

void AudioLayer::prefetch(const std::vector<std::string>& paths) {
    // A new list replaces what was still to fetch: the user moved on.
    impl_->ahead.assign(paths.begin(), paths.end());
    impl_->cache.forgetAhead();
    impl_->fetchAhead();
}

void AudioLayer::notifyOnEnd(StreamId id) {
    if (auto* record = impl_->find(id))
        impl_->send(*record, Command{.kind = Command::Kind::SetNotify, .amount = 1});
}

void AudioLayer::setLooping(StreamId id, bool loop) {
    if (auto* record = impl_->find(id))
        impl_->send(*record, Command{.kind = Command::Kind::SetLoop, .amount = loop ? 1u : 0u});
}

void AudioLayer::setVolume(StreamId id, float volume) {
    auto* record = impl_->find(id);
    if (!record) return;
    record->shadowVolume = clampVolume(volume);
    record->shadowSliding = false;
    impl_->send(*record, Command{.kind = Command::Kind::SetVolume, .value = volume});
}

void AudioLayer::slideVolume(StreamId id, float target, std::uint32_t ms) {
    auto* record = impl_->find(id);
    if (!record) return;
    const float start = record->volume();
    const bool instant = slideFrames(ms) == 0;
    record->shadowVolume = instant ? clampVolume(target) : start;
    record->shadowSliding = !instant;
    impl_->send(*record, Command{.kind = Command::Kind::Slide, .value = target, .amount = ms});
}

bool AudioLayer::isSliding(StreamId id) const {
    const auto* record = impl_->find(id);
    return record && record->sliding();
}

float AudioLayer::volume(StreamId id) const {
    const auto* record = impl_->find(id);
    return record ? record->volume() : 0.0f;
}

void AudioLayer::play(StreamId id, bool restart) {
    if (auto* record = impl_->find(id))
        impl_->send(*record, Command{.kind = Command::Kind::Play, .amount = restart ? 1u : 0u});
}

void AudioLayer::pause(StreamId id) {
    if (auto* record = impl_->find(id)) impl_->send(*record, Command{.kind = Command::Kind::Pause});
}

void AudioLayer::stop(StreamId id) {
    if (auto* record = impl_->find(id)) impl_->send(*record, Command{.kind = Command::Kind::Stop});
}

void AudioLayer::freeStream(StreamId id) {
    const auto it = impl_->streams.find(id);
    if (it == impl_->streams.end()) return;
    impl_->send(it->second, Command{.kind = Command::Kind::Remove});
    impl_->retiring.push_back(std::move(it->second.voice));
    impl_->streams.erase(it);
    impl_->collect();
}

std::int64_t AudioLayer::lengthFrames(StreamId id) const {
    const auto* record = impl_->find(id);
    return record && record->voice->asset->ready() ? record->voice->asset->frames : 0;
}

std::int64_t AudioLayer::position(StreamId id) const {
    const auto* record = impl_->find(id);
    return record ? record->voice->publishedPosition.load(std::memory_order_relaxed) : 0;
}

void AudioLayer::setMetering(bool on) {
    impl_->metering = on;
    impl_->mixer.setMetering(on);
}

float AudioLayer::peak(StreamId id) const {
    const auto* record = impl_->find(id);
    if (!record || !impl_->metering) return 0.0f;
    const float peak = record->voice->publishedPeak.load(std::memory_order_relaxed);
    // The output volume is applied after the mixer.
    return peak * volumeGain(impl_->volumeLevel);
}

void AudioLayer::drainNotifications(const std::function<void(StreamId, Notice)>& handler) {
    impl_->flush();
    impl_->collect();
    impl_->fetchAhead();
    std::vector<StreamId> refused;
    std::erase_if(impl_->undecided, [&](StreamId id) {
        const auto* record = impl_->find(id);
        if (!record) return true;
        const StemAsset& asset = *record->voice->asset;
        if (asset.refused()) refused.push_back(id);
        return asset.state.load(std::memory_order_acquire) != StemState::Decoding;
    });
    for (StreamId id : refused)
        if (impl_->streams.contains(id)) handler(id, Notice::Refused);
    StreamId id = kNoStream;
    while (impl_->mixer.popNotification(id)) {
        // A stream freed after its notification was queued: dropped; ids are never reused.
        auto* record = impl_->find(id);
        if (!record) continue;
        record->voice->notificationQueued.store(false, std::memory_order_release);
        handler(id, Notice::End);
    }
}

void AudioLayer::render(float* out, std::size_t frames) {
    // In Device mode the render-ahead thread is the mixer's only caller; a second one would race.
    const bool allowed = !impl_->live() || impl_->output.onRenderThread();
    assert(allowed);
    if (!allowed) return;
    impl_->flush();
    impl_->mixer.render(out, frames);
}

AudioStats AudioLayer::stats() const {
    AudioStats stats;
    stats.framesRendered = impl_->mixer.framesRendered();
    stats.framesPlayed = impl_->output.framesPlayed();
    stats.underrunFrames = impl_->output.underrunFrames();
    stats.starvedFrames = impl_->mixer.starvedFrames();
    stats.deviceOpen = impl_->output.status().deviceOpen;
    stats.stemsRead = impl_->stemsRead;
    return stats;
}

} // namespace c3::audio
