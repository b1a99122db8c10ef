#include "engine/audio/AudioLayer.h"

#include "engine/audio/AssetCache.h"
#include "engine/audio/DecodeWorker.h"
#include "engine/audio/DeviceOutput.h"
#include "engine/audio/Mixer.h"
#include "engine/audio/OutputGain.h"
#include "engine/audio/ThreadCheck.h"

#include <algorithm>
#include <cassert>
#include <new>
#include <unordered_map>
#include <vector>

namespace c3::audio {
namespace {

// What the player thread gives the decode worker to look at a selection's files at most, once.
constexpr std::chrono::milliseconds kLiveCheckWait{50};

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
    std::vector<StreamId> undecided; // streams whose stem had no verdict yet (Device mode)
    // The newest selection's stems: not yet handed to the worker (offline, until they are
    // needed), then until the worker has looked at their files.
    std::shared_ptr<const std::vector<StemFiles>> selected;
    std::shared_ptr<StemCheck> checking;
    bool checkWaitedFor = false; // live, a stream waited for this check already
    std::shared_ptr<const std::vector<StemFiles>> ahead; // the selection's stems, once looked at
    std::size_t aheadNext = 0;                           // the next of them to fetch ahead
    std::shared_ptr<StemAsset> aheadDecoding;            // the one fetch ahead the worker has now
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

    DecodeWorker& decoder() {
        if (!worker)
            worker = std::make_unique<DecodeWorker>(DecodeLimits{
                .keepSamples = options.decodeSamples, .maxFrames = options.maxStemFrames});
        return *worker;
    }

    // The asset for a stem: remembered (decoded, being decoded or refused) or newly handed to the
    // worker, which finds its file.
    std::shared_ptr<StemAsset> assetFor(const StemFiles& files, AssetCache::For who) {
        if (auto known = cache.find(files.front(), who)) return known;
        auto asset = std::make_shared<StemAsset>();
        asset->files = files;
        decoder().submit(asset);
        stemsRead.fetch_add(1, std::memory_order_relaxed);
        cache.insert(asset, who);
        return asset;
    }

    // What the worker found for the selection's stems: verdicts given for files that changed
    // since are forgotten, and a stem without a file is refused from now on without asking the
    // worker again, so its voice hears so at once. Then its stems are fetched ahead.
    void adoptCheck() {
        const auto& stems = *checking->stems;
        for (std::size_t i = 0; i < stems.size(); ++i) {
            if (stems[i].empty()) continue;
            const auto& found = checking->found[i];
            cache.forgetIfChanged(stems[i].front(), found);
            if (found || cache.contains(stems[i].front())) continue;
            auto missing = std::make_shared<StemAsset>();
            missing->files = stems[i];
            missing->state.store(StemState::Refused, std::memory_order_release);
            cache.insert(missing, AssetCache::For::Stream);
        }
        ahead = checking->stems;
        aheadNext = 0;
        checking.reset();
    }

    void lookAtSelection() {
        if (!selected) return;
        checking = std::make_shared<StemCheck>();
        checkWaitedFor = false;
        checking->stems = std::move(selected);
        selected.reset();
        decoder().check(checking);
    }

    // A stream's stem after a selection: offline the worker's look is waited for, so that the same
    // calls give the same result. Live too, for a moment: a stopped player starts its track at the
    // next pass, and a missing stem's voice then hears so at once, as in the renderer; a selection
    // while music plays waits a second before its first voice, so the look is done by then. A
    // disk that takes longer leaves the voices to what is known until it is.
    void catchUpWithCheck(bool forStream) {
        lookAtSelection();
        if (!checking) return;
        if (forStream && !live()) worker->wait(*checking);
        if (forStream && live() && !checkWaitedFor) {
            checkWaitedFor = true;
            worker->wait(*checking, kLiveCheckWait);
        }
        if (checking->done.load(std::memory_order_acquire)) adoptCheck();
    }

    // Fetching ahead goes one stem at a time and waits while the stems fetched ahead that no
    // stream has asked for yet fill the idle budget, so a track with hours of stems costs no
    // more memory than one that plays them as it goes. It goes on as streams claim them.
    void fetchAhead() {
        catchUpWithCheck(false);
        if (aheadDecoding) {
            if (aheadDecoding->state.load(std::memory_order_acquire) == StemState::Decoding) return;
            aheadDecoding.reset();
            cache.trim(); // the stem just decoded counts now
        }
        while (ahead && aheadNext < ahead->size() && cache.unclaimedAheadBytes() < cache.budget()) {
            const StemFiles& files = (*ahead)[aheadNext++];
            if (files.empty()) continue;
            auto asset = assetFor(files, AssetCache::For::Ahead);
            if (asset->state.load(std::memory_order_acquire) == StemState::Decoding) {
                aheadDecoding = std::move(asset);
                return;
            }
        }
    }

    void shutdown() {
        output.stop();
        worker.reset();
        mixer.reset();
        selected.reset();
        checking.reset();
        ahead.reset();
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

bool AudioLayer::takeOutputChosenInMixer(std::string& name) {
    assertThread(impl_->onOwnerThread());
    return impl_->live() && impl_->output.takeMixerChoice(name);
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

StreamId AudioLayer::createStream(const StemFiles& files) {
    assertThread(impl_->onOwnerThread());
    if (files.empty()) return kNoStream;
    impl_->catchUpWithCheck(true);
    auto asset = impl_->assetFor(files, AssetCache::For::Stream);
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

void AudioLayer::selectStems(std::shared_ptr<const std::vector<StemFiles>> stems) {
    assertThread(impl_->onOwnerThread());
    // A new selection replaces what was still to look at and to fetch: the user moved on. Live the
    // worker looks at once; offline when a stream or the next pass needs it, so that a burst of
    // selections costs one look.
    impl_->selected = std::move(stems);
    impl_->checking.reset();
    if (impl_->live()) impl_->lookAtSelection();
    impl_->ahead.reset();
    impl_->cache.forgetAhead();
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
