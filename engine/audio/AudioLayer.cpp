#include "engine/audio/AudioLayer.h"

#include "engine/audio/AssetCache.h"
#include "engine/audio/DecodeWorker.h"
#include "engine/audio/DeviceOutput.h"
#include "engine/audio/Mixer.h"
#include "engine/audio/StemDecoder.h"

#include <algorithm>
#include <cassert>
#include <deque>
#include <filesystem>
#include <new>
#include <unordered_map>
#include <vector>

namespace c3::audio {
namespace {

constexpr std::int64_t kDecodeInlineFrames = 8192; // about 0.19 s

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

bool identify(const std::string& path, FileIdentity& identity) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) return false;
    identity.size = std::filesystem::file_size(path, error);
    if (error) return false;
    identity.modified = std::filesystem::last_write_time(path, error);
    return !error;
}

} // namespace

struct AudioLayer::Impl {
    explicit Impl(AudioOptions opts) : options(opts), mixer(opts.decodeSamples) {}

    AudioOptions options;
    Mixer mixer;
    AssetCache cache;
    std::unique_ptr<DecodeWorker> worker;
    DeviceOutput output;
    bool metering = false;
    std::string outputDevice; // wanted by the user; empty: the system default
    std::unordered_map<StreamId, StreamRecord> streams;
    std::vector<std::unique_ptr<Voice>> retiring; // removed, waiting for the mixer to let go
    std::deque<Command> backlog;                  // commands that did not fit the ring yet
    StreamId nextId = 1;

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
    }

    void flush() {
        while (!backlog.empty() && mixer.post(backlog.front())) backlog.pop_front();
    }

    void collect() {
        const auto before = retiring.size();
        std::erase_if(retiring, [](const std::unique_ptr<Voice>& v) {
            return v->retired.load(std::memory_order_acquire);
        });
        if (retiring.size() != before) cache.trim();
    }

    std::shared_ptr<StemAsset> loadAsset(const std::string& path) {
        FileIdentity identity;
        if (!identify(path, identity)) return nullptr;
        if (auto cached = cache.find(path, identity)) return cached;
        auto decoder = StemDecoder::open(path);
        if (!decoder) return nullptr;
        auto asset = std::make_shared<StemAsset>();
        asset->path = path;
        asset->identity = identity;
        asset->frames = decoder->outputFrames();
        if (options.decodeSamples) {
            try {
                asset->samples.reset(
                    new float[static_cast<std::size_t>(asset->frames) * kOutputChannels]);
            } catch (const std::bad_alloc&) {
                return nullptr;
            }
            if (options.mode == OutputMode::Offline) {
                decodeAll(*asset, *decoder);
            } else {
                // The start is decoded here, so a stream played at once does not begin in silence;
                // the rest follows on the worker, ahead of playback.
                decodeAhead(*asset, *decoder, kDecodeInlineFrames);
                if (!decoder->finished()) {
                    if (!worker) worker = std::make_unique<DecodeWorker>();
                    worker->submit(asset, std::move(decoder));
                }
            }
        } else {
            asset->framesReady.store(asset->frames, std::memory_order_relaxed);
        }
        cache.insert(asset);
        return asset;
    }

    void shutdown() {
        output.stop();
        worker.reset();
        mixer.reset();
        backlog.clear();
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
    if (impl_->options.mode == OutputMode::Offline || impl_->output.running()) return;
    impl_->output.start(impl_->mixer, impl_->outputDevice);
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
    impl_->mixer.setGlobalVolume(std::clamp(level, 0, kMaxGlobalVolume));
}

StreamId AudioLayer::createStream(const std::string& path) {
    impl_->flush();
    impl_->collect();
    auto asset = impl_->loadAsset(path);
    if (!asset) return kNoStream;
    const StreamId id = impl_->nextId++;
    StreamRecord& record = impl_->streams[id];
    record.voice = std::make_unique<Voice>(id, std::move(asset));
    impl_->send(record, Command{.kind = Command::Kind::Add});
    return id;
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
    return record ? record->voice->length : 0;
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
    return record->voice->publishedPeak.load(std::memory_order_relaxed);
}

void AudioLayer::drainNotifications(const std::function<void(StreamId)>& handler) {
    impl_->flush();
    impl_->collect();
    StreamId id = kNoStream;
    while (impl_->mixer.popNotification(id)) {
        // A stream freed after its notification was queued: dropped; ids are never reused.
        if (impl_->streams.contains(id)) handler(id);
    }
}

void AudioLayer::render(float* out, std::size_t frames) {
    // In Device mode the output thread is the mixer's only caller; a second one would race it.
    assert(impl_->options.mode == OutputMode::Offline);
    if (impl_->options.mode != OutputMode::Offline) return;
    impl_->flush();
    impl_->mixer.render(out, frames);
}

AudioStats AudioLayer::stats() const {
    return AudioStats{impl_->mixer.framesRendered(), impl_->mixer.starvedFrames(),
                      impl_->output.status().deviceOpen};
}

} // namespace c3::audio
