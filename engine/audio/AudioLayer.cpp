#include "engine/audio/AudioLayer.h"

#include "engine/audio/AssetCache.h"
#include "engine/audio/DecodeWorker.h"
#include "engine/audio/DeviceOutput.h"
#include "engine/audio/Mixer.h"
#include "engine/audio/OutputGain.h"
#include "engine/audio/ThreadCheck.h"

#include <sys/stat.h>

#include <algorithm>
#include <cassert>
#include <deque>
#include <new>
#include <unordered_map>
#include <vector>

namespace c3::audio {
namespace {

// Metadata only, one stat: this runs on the owner thread. Only regular files (after symlinks) are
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
    int volumeLevel = kMaxGlobalVolume;
    std::string outputDevice; // wanted by the user; empty: the system default
    std::unordered_map<StreamId, std::unique_ptr<Voice>> streams;
    std::vector<StreamId> undecided;          // streams whose stem had no verdict yet (Device mode)
    std::deque<std::string> ahead;            // paths still to fetch ahead, in order
    std::shared_ptr<StemAsset> aheadDecoding; // the one fetch ahead the worker has now
    StreamId nextId = 1;
    std::atomic<std::uint64_t> stemsRead{0}; // stats() reads it from any thread

    Voice* find(StreamId id) const {
        const auto it = streams.find(id);
        return it == streams.end() ? nullptr : it->second.get();
    }

    void send(Voice& voice, Command command) {
        command.voice = &voice;
        mixer.apply(command);
    }

    bool live() const { return options.mode == OutputMode::Device; }
    // Live, the render-ahead thread owns the layer while it runs; before init(), after release()
    // and offline, the one thread that uses it.
    bool onOwnerThread() const { return !output.running() || output.onRenderThread(); }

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
        stemsRead.fetch_add(1, std::memory_order_relaxed);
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
        ahead.clear();
        aheadDecoding.reset();
        undecided.clear();
        streams.clear();
        cache.clear();
    }
};

AudioLayer::AudioLayer(AudioOptions options) : impl_(std::make_unique<Impl>(options)) {}

AudioLayer::~AudioLayer() {
    impl_->shutdown();
}

void AudioLayer::init() {
    assertThread(!impl_->output.running());
    if (!impl_->live() || impl_->output.running()) return;
    DeviceOutput::Producer producer = impl_->producer;
    assert(producer && "a live layer mixes through the producer its owner installs");
    if (!producer) producer = [](float*, std::size_t) { return std::size_t{0}; };
    impl_->output.start(std::move(producer), impl_->outputDevice, impl_->commandHook);
}

void AudioLayer::setProducer(Producer producer) {
    assertThread(!impl_->output.running());
    impl_->producer = std::move(producer);
}

void AudioLayer::setCommandHook(std::function<void()> hook) {
    assertThread(!impl_->output.running());
    impl_->commandHook = std::move(hook);
}

void AudioLayer::wakeRenderThread() {
    impl_->output.wake();
}

std::uint64_t AudioLayer::framesPlayed() const {
    return impl_->output.framesPlayed();
}

void AudioLayer::setOutputDevice(const std::string& name) {
    assertThread(impl_->onOwnerThread());
    impl_->outputDevice = name;
    impl_->output.setPreferredDevice(name);
}

void AudioLayer::setOutputMediaName(const std::string& name) {
    assertThread(impl_->onOwnerThread());
    impl_->output.setMediaName(name);
}

OutputStatus AudioLayer::outputStatus() const {
    return impl_->output.status();
}

void AudioLayer::release() {
    // The render-ahead thread cannot wait for its own end.
    assertThread(!impl_->output.onRenderThread());
    impl_->shutdown();
}

void AudioLayer::setGlobalVolume(int level) {
    assertThread(impl_->onOwnerThread());
    level = std::clamp(level, 0, kMaxGlobalVolume);
    impl_->volumeLevel = level;
    if (impl_->live()) impl_->output.setVolume(level);
}

bool AudioLayer::popOutputEvent(OutputEvent& event) {
    assertThread(impl_->onOwnerThread());
    return impl_->live() && impl_->output.popEvent(event);
}

bool AudioLayer::outputEventsLost() const {
    return impl_->output.eventsLost();
}

void AudioLayer::setOutputTap(std::function<void(const float*, std::size_t)> tap) {
    assertThread(!impl_->output.running());
    impl_->output.setTap(std::move(tap));
}

void AudioLayer::pauseOutput(bool paused, bool dropAhead) {
    assertThread(impl_->onOwnerThread());
    if (impl_->live()) impl_->output.setPaused(paused, dropAhead);
}

void AudioLayer::cutAhead() {
    assertThread(impl_->onOwnerThread());
    if (impl_->live()) impl_->output.cutAhead();
}

std::int64_t AudioLayer::framesAhead() const {
    return static_cast<std::int64_t>(impl_->output.framesAhead());
}

StreamId AudioLayer::createStream(const std::string& path) {
    assertThread(impl_->onOwnerThread());
    auto asset = impl_->assetFor(path, AssetCache::For::Stream);
    if (!asset) return kNoStream;
    if (asset->state.load(std::memory_order_acquire) == StemState::Decoding) {
        asset->awaited.store(true, std::memory_order_relaxed);
        if (impl_->options.mode == OutputMode::Offline) impl_->worker->wait(*asset);
    }
    if (asset->refused()) return kNoStream;
    const StreamId id = impl_->nextId++;
    if (!asset->ready()) impl_->undecided.push_back(id);
    auto& voice = impl_->streams[id];
    voice = std::make_unique<Voice>(id, std::move(asset));
    impl_->send(*voice, Command{.kind = Command::Kind::Add});
    return id;
}

void AudioLayer::prefetch(const std::vector<std::string>& paths) {
    assertThread(impl_->onOwnerThread());
    // A new list replaces what was still to fetch: the user moved on.
    impl_->ahead.assign(paths.begin(), paths.end());
    impl_->cache.forgetAhead();
    impl_->fetchAhead();
}

void AudioLayer::notifyOnEnd(StreamId id) {
    assertThread(impl_->onOwnerThread());
    if (auto* voice = impl_->find(id))
        impl_->send(*voice, Command{.kind = Command::Kind::SetNotify, .amount = 1});
}

void AudioLayer::setLooping(StreamId id, bool loop) {
    assertThread(impl_->onOwnerThread());
    if (auto* voice = impl_->find(id))
        impl_->send(*voice, Command{.kind = Command::Kind::SetLoop, .amount = loop ? 1u : 0u});
}

void AudioLayer::setVolume(StreamId id, float volume) {
    assertThread(impl_->onOwnerThread());
    if (auto* voice = impl_->find(id))
        impl_->send(*voice, Command{.kind = Command::Kind::SetVolume, .value = volume});
}

void AudioLayer::slideVolume(StreamId id, float target, std::uint32_t ms) {
    assertThread(impl_->onOwnerThread());
    if (auto* voice = impl_->find(id))
        impl_->send(*voice, Command{.kind = Command::Kind::Slide, .value = target, .amount = ms});
}

bool AudioLayer::isSliding(StreamId id) const {
    assertThread(impl_->onOwnerThread());
    const auto* voice = impl_->find(id);
    return voice && voice->slideLeft > 0;
}

float AudioLayer::volume(StreamId id) const {
    assertThread(impl_->onOwnerThread());
    const auto* voice = impl_->find(id);
    return voice ? voice->volume : 0.0f;
}

void AudioLayer::play(StreamId id, bool restart) {
    assertThread(impl_->onOwnerThread());
    if (auto* voice = impl_->find(id))
        impl_->send(*voice, Command{.kind = Command::Kind::Play, .amount = restart ? 1u : 0u});
}

void AudioLayer::pause(StreamId id) {
    assertThread(impl_->onOwnerThread());
    if (auto* voice = impl_->find(id)) impl_->send(*voice, Command{.kind = Command::Kind::Pause});
}

void AudioLayer::stop(StreamId id) {
    assertThread(impl_->onOwnerThread());
    if (auto* voice = impl_->find(id)) impl_->send(*voice, Command{.kind = Command::Kind::Stop});
}

void AudioLayer::freeStream(StreamId id) {
    assertThread(impl_->onOwnerThread());
    const auto it = impl_->streams.find(id);
    if (it == impl_->streams.end()) return;
    impl_->send(*it->second, Command{.kind = Command::Kind::Remove});
    impl_->streams.erase(it);
    impl_->cache.trim(); // its stem may be idle now
}

std::int64_t AudioLayer::lengthFrames(StreamId id) const {
    assertThread(impl_->onOwnerThread());
    const auto* voice = impl_->find(id);
    return voice && voice->asset->ready() ? voice->asset->frames : 0;
}

std::int64_t AudioLayer::position(StreamId id) const {
    assertThread(impl_->onOwnerThread());
    const auto* voice = impl_->find(id);
    return voice ? voice->position : 0;
}

void AudioLayer::setMetering(bool on) {
    assertThread(impl_->onOwnerThread());
    impl_->metering = on;
    impl_->mixer.setMetering(on);
}

float AudioLayer::peak(StreamId id) const {
    assertThread(impl_->onOwnerThread());
    const auto* voice = impl_->find(id);
    if (!voice || !impl_->metering) return 0.0f;
    // The output volume is applied after the mixer.
    return voice->peak * volumeGain(impl_->volumeLevel);
}

void AudioLayer::drainNotifications(const std::function<void(StreamId, Notice)>& handler) {
    assertThread(impl_->onOwnerThread());
    impl_->fetchAhead();
    std::vector<StreamId> refused;
    std::erase_if(impl_->undecided, [&](StreamId id) {
        const auto* voice = impl_->find(id);
        if (!voice) return true;
        const StemAsset& asset = *voice->asset;
        if (asset.refused()) refused.push_back(id);
        return asset.state.load(std::memory_order_acquire) != StemState::Decoding;
    });
    for (StreamId id : refused)
        if (impl_->streams.contains(id)) handler(id, Notice::Refused);
    StreamId id = kNoStream;
    while (impl_->mixer.popNotification(id)) {
        // A stream freed after its notification was queued: dropped; ids are never reused.
        auto* voice = impl_->find(id);
        if (!voice) continue;
        voice->notificationQueued = false;
        handler(id, Notice::End);
    }
}

bool AudioLayer::sounding() const {
    assertThread(impl_->onOwnerThread());
    return impl_->mixer.sounding();
}

void AudioLayer::render(float* out, std::size_t frames) {
    // Live, the render-ahead thread is the mixer's only caller; a second one would race.
    const bool allowed = !impl_->live() || impl_->output.onRenderThread();
    assertThread(allowed);
    if (!allowed) return;
    impl_->mixer.render(out, frames);
}

AudioStats AudioLayer::stats() const {
    AudioStats stats;
    stats.framesRendered = impl_->mixer.framesRendered();
    stats.framesPlayed = impl_->output.framesPlayed();
    stats.underrunFrames = impl_->output.underrunFrames();
    stats.starvedFrames = impl_->mixer.starvedFrames();
    stats.deviceOpen = impl_->output.status().deviceOpen;
    stats.stemsRead = impl_->stemsRead.load(std::memory_order_relaxed);
    return stats;
}

} // namespace c3::audio
