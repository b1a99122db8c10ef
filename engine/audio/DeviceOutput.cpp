#include "engine/audio/DeviceOutput.h"

#include "engine/audio/FrameRing.h"
#include "engine/audio/Wakeup.h"

#include <SDL2/SDL.h>
#include <dlfcn.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

namespace c3::audio {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// How often a playing device is checked, how often a missing one is tried again, and how long a
// device that takes no block while it should is trusted.
constexpr auto kWatchInterval = milliseconds(200);
constexpr auto kRetryInterval = milliseconds(1000);
constexpr std::int64_t kHungAfterNs = 500'000'000;
// A paused device is closed after this long, so that the sound server stops pulling silence.
constexpr auto kCloseAfterRest = milliseconds(5000);
// A listed device that refused to open is tried again after this, doubling up to the longest,
// and at once when the device list changes.
constexpr auto kRefusedRetryFirst = milliseconds(2000);
constexpr auto kRefusedRetryLongest = milliseconds(64000);
// A newly opened device takes over once it has asked for this many blocks: a sound server may
// take a second or two to start its sink, and the first blocks may come irregularly. Until then
// its blocks are silent. One that asks for none within kTakeOverWithin is given up.
constexpr int kTakeOverAfterCalls = 3;
constexpr auto kTakeOverWithin = milliseconds(5000);
// After the device takes over, a window in which the output is kept up with the clock.
constexpr std::int64_t kStartupFrames = 2 * kOutputRate;
constexpr std::size_t kRingFrames = 16384;
static_assert(kRingFrames >= 2 * DeviceOutput::kAheadFrames + DeviceOutput::kChunkFrames);

enum Renderer : int { kNone = -1, kSink = 0, kDevice = 1 };

std::int64_t nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
        .count();
}

// SDL's audio subsystem is one per process; two outputs alive at once must not init or quit it
// at the same moment. Only supervisor threads take this. Never destroyed: a supervisor stuck in a
// hung server may still hold it when the process ends.
std::mutex& sdlMutex() {
    static auto* m = new std::mutex;
    return *m;
}

// The ALSA library prints its errors to the terminal itself, several lines for every try while
// there is no sound card; we say it once in our own words instead. SDL loads the same library, so
// the handler set here is the one it meets.
extern "C" void quietAlsaError(const char*, int, const char*, int, const char*, ...) {}
void silenceAlsa() {
    static const bool done = [] {
        if (void* alsa = ::dlopen("libasound.so.2", RTLD_NOW | RTLD_GLOBAL)) {
            using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
            using SetHandler = int (*)(Handler);
            if (auto set = reinterpret_cast<SetHandler>(::dlsym(alsa, "snd_lib_error_set_handler")))
                set(quietAlsaError);
        }
        return true;
    }();
    (void)done;
}

// The drivers to try: the one the user forced (empty: SDL reads it), or the sound servers and
// then ALSA. Trying each of them on every attempt lets a sound server be found again after a
// restart even though ALSA initialised while it was away. The rarer drivers print to the
// terminal when they fail, so they are left to SDL's own choice on a system without these.
std::vector<std::string> driversToTry() {
    const char* forced = std::getenv("SDL_AUDIODRIVER");
    if (forced && *forced) return {std::string()};
    std::vector<std::string> drivers;
    for (const char* name : {"pulseaudio", "pipewire", "alsa"})
        for (int i = 0; i < SDL_GetNumAudioDrivers(); ++i)
            if (std::strcmp(SDL_GetAudioDriver(i), name) == 0) drivers.emplace_back(name);
    if (drivers.empty()) drivers.emplace_back();
    return drivers;
}

// SDL asks a sound server to hold one device block of ours; a server that runs late on a loaded
// machine then plays silence. Asking it to hold 90 ms (two blocks) costs no extra latency for
// the volume and pause, which act on what leaves the ring. libpulse reads this for every stream
// it opens; a value the user set wins. Set once, before any of our threads reads the environment.
void askServerForTwoBlocks() {
    static const bool done = [] { return ::setenv("PULSE_LATENCY_MSEC", "90", 0) == 0; }();
    (void)done;
}

// The render-ahead thread asks for the priority a sound server gives itself; without the right
// to it (most users) it stays as it is, and still has a whole device block to refill in.
void raiseRenderPriority() {
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), -11);
}

} // namespace

struct DeviceOutput::Core {
    Core() : ring(kRingFrames) {}

    FrameRing ring;
    DeviceOutput::Producer producer;

    // --- Who takes from the ring: owner says who may, busy is held for one block. ---
    std::atomic<int> owner{kSink};
    std::atomic<bool> busy{false};
    std::atomic<std::int64_t> lastTakenNs{0};    // end of the last block any output took
    std::atomic<std::int64_t> lastCallbackNs{0}; // the device callback's last call, owning or not

    // --- Set by the owner thread, read by the output. ---
    std::atomic<float> volumeTarget{1.0f};
    std::atomic<bool> paused{false};
    std::atomic<std::uint64_t> dropUpTo{0};

    // --- The output's own (device callback or sink, whichever holds busy). ---
    float volumeNow = 1.0f;
    float pauseGain = 1.0f;
    // Device only; set by the supervisor while the device is paused (SDL's device lock orders it).
    std::int64_t deviceBaseNs = 0;
    std::int64_t deviceFrames = 0;
    std::int64_t startupLeft = 0;
    int fadeLeft = 0;

    // --- Published by the output and the render-ahead thread. ---
    std::atomic<bool> silentHeld{false};  // paused and faded out
    std::atomic<bool> producerIdle{true}; // the producer had nothing to give
    std::atomic<bool> sinkHolds{false};   // the music waits for a device that is starting
    std::atomic<int> deviceCalls{0};      // blocks a device asked for before it took over
    std::atomic<std::uint64_t> underrun{0};

    Wakeup producerWake;
    Wakeup sinkWake;
    Wakeup supervisorWake;
    std::mutex renderMutex; // held by the render-ahead thread around each producer call
    std::atomic<std::thread::id> renderThread{};

    // --- Control and status; mutex never held across an SDL call. ---
    mutable std::mutex mutex;
    std::condition_variable supervisorDone;
    bool finished = false;
    std::atomic<bool> stopping{false};
    std::string preferred;
    bool preferredChanged = false;
    OutputStatus published;

    // Nothing to play: paused and faded out, or the producer idle and the ring drained.
    bool shouldRest() const {
        return (paused.load() && silentHeld.load()) || (producerIdle.load() && ring.size() == 0);
    }
    // Enough in the ring to start an output without running dry at once.
    bool readyToPlay() const {
        return !shouldRest() &&
               (ring.size() >= std::size_t(kBlockFrames) || producerIdle.load() || paused.load());
    }
    void wakeOutputs() {
        supervisorWake.post();
        sinkWake.post();
    }

    bool enter(int renderer);
    void leave();
    void take(float* out, std::size_t frames, bool device);
    void applyGains(float* out, std::size_t frames, bool pausing);

    void runProducer();
    void runSink();
};

bool DeviceOutput::Core::enter(int renderer) {
    // Dekker-style: an output marks itself busy and then checks that it still owns the ring;
    // handOver() changes the owner and then waits for busy to clear. Both sides sequentially
    // consistent, so at most one output is inside take().
    if (owner.load() != renderer) return false;
    if (busy.exchange(true)) return false;
    if (owner.load() == renderer) return true;
    busy.store(false);
    return false;
}

void DeviceOutput::Core::leave() {
    lastTakenNs.store(nowNs(), std::memory_order_relaxed);
    busy.store(false);
}

// One block for the output: frames from the ring, the volume and the fades applied. Silence where
// the ring has nothing.
void DeviceOutput::Core::take(float* out, std::size_t frames, bool device) {
    std::memset(out, 0, frames * kOutputChannels * sizeof(float));
    const auto count = static_cast<std::int64_t>(frames);
    // A Stop while paused: what was rendered ahead before it is not heard.
    const std::uint64_t drop = dropUpTo.load(std::memory_order_acquire);
    if (drop > ring.framesRead())
        ring.read(nullptr, static_cast<std::size_t>(drop - ring.framesRead()));
    if (device && startupLeft > 0) {
        // A device may take its first blocks and then wait before it plays on (a sound server
        // starting its sink). The music does not wait with it: what it should have played
        // meanwhile is passed over, so the output stays where the clock says.
        const std::int64_t due = (nowNs() - deviceBaseNs) / 1000 * kOutputRate / 1000000;
        const std::int64_t behind = std::min<std::int64_t>(due - deviceFrames, kOutputRate);
        if (behind > kBlockFrames) {
            const auto passed = static_cast<std::int64_t>(
                ring.read(nullptr, static_cast<std::size_t>(behind - kBlockFrames)));
            deviceFrames += passed;
            if (passed > 0) fadeLeft = kFadeInFrames;
        }
        startupLeft -= count;
    }
    if (device) deviceFrames += count;
    const bool pausing = paused.load();
    std::size_t wanted = frames;
    if (pausing) {
        // Only the frames of the fade are taken; the rest stays for the resume.
        wanted = std::min<std::size_t>(
            frames, static_cast<std::size_t>(pauseGain * kPauseFadeFrames + 0.5f));
    } else {
        silentHeld.store(false);
    }
    const bool idle = producerIdle.load();
    const std::size_t got = ring.read(out, wanted);
    if (got < wanted && !idle && !pausing)
        underrun.fetch_add(wanted - got, std::memory_order_relaxed);
    applyGains(out, frames, pausing);
    if (pausing && pauseGain <= 0.0f && !silentHeld.load()) {
        silentHeld.store(true);
        supervisorWake.post();
    }
    if (!pausing && idle && got < wanted) supervisorWake.post(); // drained: rest
    producerWake.post();                                         // room for more
}

void DeviceOutput::Core::applyGains(float* out, std::size_t frames, bool pausing) {
    const float target = volumeTarget.load(std::memory_order_relaxed);
    const float volumeStep = (target - volumeNow) / static_cast<float>(frames);
    const float pauseStep = (pausing ? -1.0f : 1.0f) / kPauseFadeFrames;
    for (std::size_t i = 0; i < frames; ++i) {
        volumeNow += volumeStep;
        pauseGain = std::clamp(pauseGain + pauseStep, 0.0f, 1.0f);
        float gain = volumeNow * pauseGain;
        if (fadeLeft > 0) gain *= static_cast<float>(kFadeInFrames - fadeLeft--) / kFadeInFrames;
        out[2 * i] *= gain;
        out[2 * i + 1] *= gain;
    }
    volumeNow = target;
}

void DeviceOutput::Core::runProducer() {
    std::vector<float> chunk(std::size_t(kChunkFrames) * kOutputChannels);
    bool announced = false; // the outputs were told that the ring is full
    while (!stopping.load()) {
        std::unique_lock render(renderMutex);
        if (paused.load()) {
            render.unlock();
            announced = false;
            producerWake.wait();
            continue;
        }
        if (ring.size() >= std::size_t(kAheadFrames)) {
            render.unlock();
            if (!announced) wakeOutputs(); // whoever waits for a full ring to start
            announced = true;
            producerWake.wait();
            continue;
        }
        const std::size_t room = std::min<std::size_t>(kChunkFrames, ring.capacity() - ring.size());
        const std::size_t made = producer(chunk.data(), room);
        render.unlock();
        if (made == 0) {
            if (!producerIdle.load()) {
                // Idle first, then one more look before sleeping.
                producerIdle.store(true);
                announced = false;
                wakeOutputs(); // what is in the ring plays out, then the outputs rest
                continue;
            }
            producerWake.wait();
            continue;
        }
        producerIdle.store(false);
        ring.write(chunk.data(), std::min(made, room));
    }
}

void DeviceOutput::Core::runSink() {
    std::vector<float> buffer(std::size_t(kBlockFrames) * kOutputChannels);
    bool owning = false;
    std::int64_t begin = 0;
    std::int64_t taken = 0;
    while (!stopping.load()) {
        if (owner.load() != kSink || sinkHolds.load() || shouldRest() ||
            (!owning && !readyToPlay())) {
            owning = false;
            sinkWake.wait();
            continue;
        }
        if (!owning) {
            // Go on from where the last output stopped: the frames a lost or hung device did not
            // take are taken now, so the music keeps its place in time. After a rest (or a stall
            // of the whole machine) it starts from now instead of hurrying.
            owning = true;
            begin = lastTakenNs.load(std::memory_order_relaxed);
            if (nowNs() - begin > 1'000'000'000) begin = nowNs();
            taken = 0;
        }
        const std::int64_t due = (nowNs() - begin) / 1000 * kOutputRate / 1000000;
        // After a stall of the whole machine time jumps ahead instead of taking minutes at once.
        if (due - taken > kOutputRate) taken = due - kBlockFrames;
        while (due - taken >= kBlockFrames && enter(kSink)) {
            take(buffer.data(), kBlockFrames, false);
            leave();
            taken += kBlockFrames;
            // A catching-up sink takes only what is ready and lets the producer refill.
            if (ring.size() < std::size_t(kBlockFrames) && !producerIdle.load()) break;
        }
        const std::int64_t nextNs =
            begin + (taken + kBlockFrames) * 1'000'000'000 / kOutputRate - nowNs();
        sinkWake.waitUntil(Clock::now() + std::chrono::nanoseconds(std::clamp<std::int64_t>(
                                              nextNs, 1'000'000, 100'000'000)));
    }
}

namespace {

// SDL's audio thread.
void takeFromRing(void* userdata, Uint8* stream, int bytes) {
    auto& core = *static_cast<DeviceOutput::Core*>(userdata);
    const auto frames = static_cast<std::size_t>(bytes) / (kOutputChannels * sizeof(float));
    auto* out = reinterpret_cast<float*>(stream);
    core.lastCallbackNs.store(nowNs(), std::memory_order_relaxed);
    if (!core.enter(kDevice)) {
        std::memset(out, 0, frames * kOutputChannels * sizeof(float));
        if (core.deviceCalls.fetch_add(1, std::memory_order_relaxed) + 1 == kTakeOverAfterCalls)
            core.supervisorWake.post();
        return;
    }
    core.take(out, frames, true);
    core.leave();
}

// Devices left open by an output that closed while its server hung: SDL may still call into
// their core once the server answers, so it lives on until the device can be closed. Reachable
// from here, so leak checkers do not count it. Guarded by sdlMutex().
struct Abandoned {
    std::shared_ptr<DeviceOutput::Core> core;
    std::uint32_t device = 0;
    std::int64_t hungAtNs = 0;
};
std::vector<Abandoned>& abandoned() {
    static auto* list = new std::vector<Abandoned>;
    return *list;
}

// Closes the abandoned devices whose server answers again or went away, and gives back their
// share of the audio subsystem, so the next start meets a fresh one.
void reapAbandoned() {
    std::erase_if(abandoned(), [](const Abandoned& a) {
        const bool answers = a.core->lastCallbackNs.load(std::memory_order_relaxed) > a.hungAtNs;
        if (!answers && SDL_GetAudioDeviceStatus(a.device) != SDL_AUDIO_STOPPED) return false;
        SDL_CloseAudioDevice(a.device);
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return true;
    });
}

// The supervisor: every SDL call, on a thread of its own.
class Supervisor {
  public:
    explicit Supervisor(std::shared_ptr<DeviceOutput::Core> core) : core_(std::move(core)) {}
    void run();

  private:
    using Core = DeviceOutput::Core;

    void handOver(int renderer);
    std::uint32_t openDevice(const std::string& name);
    void adopt(std::uint32_t device, const std::string& name);
    void takeOver();
    void closeDevice();
    void bringDown();
    bool bringUp(const std::string& wanted);
    bool refreshDevices();
    std::string wantedDevice(const std::string& preferred) const;
    void trySwitch(const std::string& wanted, bool listChanged, bool asked);
    void restOrPlay();
    void watch();
    void lost(const char* why);
    void back();
    void publish();
    Clock::time_point nextWake() const;

    std::shared_ptr<Core> core_;
    std::uint32_t device_ = 0;
    std::string openName_;
    bool sdlUp_ = false;
    bool devicePaused_ = true;
    bool restClosed_ = false; // the device was closed only because nothing played
    bool hung_ = false;
    bool pending_ = false; // the open device has not taken over yet
    bool fadeIn_ = false;  // it comes in while music plays
    Clock::time_point pendingSince_{};
    std::int64_t hungAtNs_ = 0;
    std::int64_t playingSinceNs_ = 0;
    Clock::time_point restSince_{};
    Clock::time_point nextTry_{};
    Clock::time_point nextListCheck_{};
    bool outage_ = false;   // said that there is no output
    bool everOpen_ = false; // a device opened at least once
    std::vector<std::string> seen_;
    std::string refused_; // a listed device that would not open
    Clock::duration refusedDelay_ = kRefusedRetryFirst;
    Clock::time_point refusedRetry_{};
};

void Supervisor::handOver(int renderer) {
    core_->owner.store(renderer);
    while (core_->busy.load()) std::this_thread::yield(); // one block: well under a millisecond
    core_->wakeOutputs();
}

std::uint32_t Supervisor::openDevice(const std::string& name) {
    SDL_AudioSpec want{};
    want.freq = kOutputRate;
    want.format = AUDIO_F32SYS;
    want.channels = kOutputChannels;
    want.samples = DeviceOutput::kBlockFrames;
    want.callback = takeFromRing;
    want.userdata = core_.get();
    SDL_AudioSpec have{};
    // No allowed changes: SDL converts to whatever the device wants, the ring stays fixed. Opened
    // paused: the sink plays on until the device takes over.
    return SDL_OpenAudioDevice(name.empty() ? nullptr : name.c_str(), 0, &want, &have, 0);
}

// The newly opened device will take over once it asks for blocks regularly. If music plays on the
// sink it goes on meanwhile; if nothing plays (a start, or back from a rest) the music waits for
// the device instead, so its beginning is heard.
void Supervisor::adopt(std::uint32_t device, const std::string& name) {
    device_ = device;
    openName_ = name;
    devicePaused_ = true;
    restClosed_ = false;
    restSince_ = Clock::now();
    pending_ = true;
    fadeIn_ = !core_->shouldRest();
    core_->sinkHolds.store(!fadeIn_);
    everOpen_ = true;
}

void Supervisor::takeOver() {
    pending_ = false;
    // The output's state is set while no output runs; storing the owner publishes it.
    handOver(kNone);
    core_->deviceBaseNs = nowNs();
    core_->deviceFrames = 0;
    core_->startupLeft = kStartupFrames;
    core_->fadeLeft = fadeIn_ ? DeviceOutput::kFadeInFrames : 0;
    playingSinceNs_ = nowNs();
    handOver(kDevice);
    core_->sinkHolds.store(false);
    back();
}
void Supervisor::closeDevice() {
    if (device_ == 0) return;
    handOver(kSink);
    SDL_CloseAudioDevice(device_);
    device_ = 0;
    devicePaused_ = true;
    pending_ = false;
    core_->sinkHolds.store(false);
}

void Supervisor::bringDown() {
    closeDevice();
    if (sdlUp_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    sdlUp_ = false;
    seen_.clear();
}

// Starts the audio subsystem on the first driver that opens a device, wanted first.
bool Supervisor::bringUp(const std::string& preferred) {
    silenceAlsa();
    // SIGINT and SIGTERM belong to the program, not to SDL.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    for (const std::string& driver : driversToTry()) {
        if (!driver.empty()) SDL_SetHint(SDL_HINT_AUDIODRIVER, driver.c_str());
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) continue;
        sdlUp_ = true;
        refreshDevices();
        const std::string wanted = wantedDevice(preferred);
        std::uint32_t device = openDevice(wanted);
        std::string name = wanted;
        if (device == 0 && !wanted.empty()) {
            refused_ = wanted;
            refusedRetry_ = Clock::now() + refusedDelay_;
            device = openDevice({});
            name.clear();
        }
        if (device != 0) {
            adopt(device, name);
            return true;
        }
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        sdlUp_ = false;
        seen_.clear();
    }
    return false;
}

// True when the list differs from the one seen before.
bool Supervisor::refreshDevices() {
    std::vector<std::string> now;
    const int count = SDL_GetNumAudioDevices(0);
    for (int i = 0; i < count; ++i)
        if (const char* name = SDL_GetAudioDeviceName(i, 0)) now.emplace_back(name);
    const bool changed = now != seen_;
    seen_ = std::move(now);
    return changed;
}

std::string Supervisor::wantedDevice(const std::string& preferred) const {
    const bool listed = std::find(seen_.begin(), seen_.end(), preferred) != seen_.end();
    return !preferred.empty() && listed ? preferred : std::string();
}

// Moves to the wanted device without ever closing a working one for a try that may fail: the new
// device is opened first. One that refuses is tried again when the device list changes, or after
// a growing interval.
void Supervisor::trySwitch(const std::string& wanted, bool listChanged, bool asked) {
    if (device_ == 0 || openName_ == wanted) return;
    if (!wanted.empty() && wanted == refused_ && !listChanged && !asked &&
        Clock::now() < refusedRetry_)
        return;
    const std::uint32_t next = openDevice(wanted);
    if (next == 0) {
        if (wanted != refused_ || asked || listChanged)
            refusedDelay_ = kRefusedRetryFirst;
        else
            refusedDelay_ = std::min<Clock::duration>(2 * refusedDelay_, kRefusedRetryLongest);
        refused_ = wanted;
        refusedRetry_ = Clock::now() + refusedDelay_;
        return;
    }
    refused_.clear();
    refusedDelay_ = kRefusedRetryFirst;
    closeDevice();
    adopt(next, wanted);
}

// Pauses the device when nothing sounds (and closes it after a while), starts it when there is
// something to play.
void Supervisor::restOrPlay() {
    if (device_ == 0 || hung_) return; // a hung device is left as it is: see watch()
    if (core_->shouldRest()) {
        if (!devicePaused_) {
            SDL_PauseAudioDevice(device_, 1);
            devicePaused_ = true;
            restSince_ = Clock::now();
        } else if (Clock::now() - restSince_ >= kCloseAfterRest) {
            closeDevice();
            restClosed_ = true;
        }
        return;
    }
    if (devicePaused_ && core_->readyToPlay()) {
        if (pending_) {
            core_->deviceCalls.store(0);
            pendingSince_ = Clock::now();
        } else {
            // The callback cannot run while paused, so its state is ours to set.
            core_->deviceBaseNs = nowNs();
            core_->deviceFrames = 0;
        }
        playingSinceNs_ = nowNs();
        devicePaused_ = false;
        SDL_PauseAudioDevice(device_, 0);
    }
}

// A device that went away, or that stopped taking blocks while it should.
void Supervisor::watch() {
    if (device_ == 0) return;
    if (SDL_GetAudioDeviceStatus(device_) == SDL_AUDIO_STOPPED) {
        // The device or the whole server went away. A dead server leaves SDL's backend unusable,
        // so the subsystem is started afresh on the next try.
        hung_ = false;
        bringDown();
        nextTry_ = Clock::now() + kRetryInterval;
        lost("the output device went away");
        return;
    }
    if (hung_) {
        if (core_->lastCallbackNs.load(std::memory_order_relaxed) > hungAtNs_) {
            // The server answers again: the old device can be closed now, and a new one opened.
            hung_ = false;
            closeDevice();
            nextTry_ = Clock::now();
        }
        return;
    }
    if (devicePaused_) return;
    if (pending_) {
        if (core_->deviceCalls.load() >= kTakeOverAfterCalls) {
            takeOver();
        } else if (Clock::now() - pendingSince_ > kTakeOverWithin) {
            bringDown();
            nextTry_ = Clock::now() + kRetryInterval;
            lost("the output device does not start");
        }
        return;
    }
    if (core_->owner.load() != kDevice) return;
    const std::int64_t last =
        std::max(core_->lastCallbackNs.load(std::memory_order_relaxed), playingSinceNs_);
    if (nowNs() - last > kHungAfterNs) {
        // It cannot be closed while its server does not answer (SDL would wait for it): the sink
        // takes over, and the device is left as it is until the server answers.
        hung_ = true;
        hungAtNs_ = nowNs();
        handOver(kSink);
        lost("the sound server does not answer");
    }
}

void Supervisor::lost(const char* why) {
    if (outage_) return;
    outage_ = true;
    std::fprintf(stderr, "No sound output (%s): the music goes on silently until one appears.\n",
                 why);
}

void Supervisor::back() {
    if (!outage_) return;
    outage_ = false;
    const char* driver = SDL_GetCurrentAudioDriver();
    std::fprintf(stderr, "Sound output is back (%s, %s).\n", driver ? driver : "?",
                 openName_.empty() ? "system default" : openName_.c_str());
}

void Supervisor::publish() {
    std::lock_guard lock(core_->mutex);
    core_->published.deviceOpen = (device_ != 0 && !hung_) || restClosed_;
    core_->published.device = openName_;
    core_->published.devices = seen_;
}

Clock::time_point Supervisor::nextWake() const {
    const auto now = Clock::now();
    if (hung_) return now + milliseconds(100);
    if (device_ != 0) {
        if (!devicePaused_) return now + kWatchInterval;
        if (core_->shouldRest()) return restSince_ + kCloseAfterRest;
        return now + kWatchInterval;
    }
    // No device: tried again while something plays; at rest nothing is due.
    if (restClosed_ || core_->shouldRest()) return Clock::time_point::max();
    return std::max(nextTry_, now);
}

void Supervisor::run() {
    std::string preferred;
    bool first = true;
    while (!core_->stopping.load()) {
        bool asked = false;
        {
            std::lock_guard lock(core_->mutex);
            preferred = core_->preferred;
            asked = std::exchange(core_->preferredChanged, false);
        }
        {
            std::lock_guard sdl(sdlMutex());
            reapAbandoned();
            watch();
            if (restClosed_ && !core_->shouldRest()) {
                // Back from the rest on the device it had; the music waits for it.
                core_->sinkHolds.store(true);
                const std::string wanted = wantedDevice(preferred);
                const std::uint32_t device = openDevice(wanted);
                if (device != 0) {
                    adopt(device, wanted);
                    core_->sinkHolds.store(true);
                } else {
                    core_->sinkHolds.store(false);
                    restClosed_ = false;
                    bringDown();
                    nextTry_ = Clock::now();
                }
                core_->sinkWake.post();
            }
            const bool playing = !restClosed_ && !core_->shouldRest();
            if (device_ == 0 && !hung_ && !restClosed_ && (first || playing) &&
                Clock::now() >= nextTry_) {
                if (sdlUp_) bringDown();
                if (!bringUp(preferred)) lost("no sound server or device answers");
                nextTry_ = Clock::now() + kRetryInterval;
                first = false;
            }
            if (device_ != 0 && !hung_ &&
                (asked || (!devicePaused_ && Clock::now() >= nextListCheck_))) {
                nextListCheck_ = Clock::now() + kRetryInterval;
                const bool changed = refreshDevices();
                trySwitch(wantedDevice(preferred), changed, asked);
            }
            restOrPlay();
        }
        publish();
        const auto until = nextWake();
        if (core_->stopping.load()) break;
        if (until == Clock::time_point::max())
            core_->supervisorWake.wait();
        else
            core_->supervisorWake.waitUntil(until);
    }
    {
        std::lock_guard sdl(sdlMutex());
        if (hung_) {
            // Closing would wait for the server; the next output to start closes it later.
            abandoned().push_back({core_, device_, hungAtNs_});
        } else {
            bringDown();
        }
        // SDL keeps per-thread state (its error text) for every thread that calls it, and frees
        // it on its own threads only: this one is ours.
        SDL_TLSCleanup();
    }
    device_ = 0;
    seen_.clear();
    publish();
}

} // namespace

DeviceOutput::DeviceOutput() = default;

DeviceOutput::~DeviceOutput() {
    stop();
}

void DeviceOutput::start(Producer producer, const std::string& preferredDevice) {
    stop();
    core_ = std::make_shared<Core>();
    core_->producer = std::move(producer);
    core_->preferred = preferredDevice;
    core_->volumeTarget.store(volume_.load());
    core_->volumeNow = volume_.load();
    core_->paused.store(paused_);
    core_->silentHeld.store(paused_);
    core_->pauseGain = paused_ ? 0.0f : 1.0f;
    core_->lastTakenNs.store(nowNs(), std::memory_order_relaxed);
    Core* core = core_.get();
    askServerForTwoBlocks();
    producer_ = std::thread([core] {
        raiseRenderPriority();
        core->renderThread.store(std::this_thread::get_id());
        core->runProducer();
    });
    sink_ = std::thread([core] { core->runSink(); });
    supervisor_ = std::thread([shared = core_] {
        Supervisor(shared).run();
        std::lock_guard lock(shared->mutex);
        shared->finished = true;
        shared->supervisorDone.notify_all();
    });
}

void DeviceOutput::stop() {
    if (!core_) return;
    core_->stopping.store(true);
    core_->producerWake.post();
    core_->sinkWake.post();
    core_->supervisorWake.post();
    producer_.join();
    sink_.join();
    {
        // A supervisor inside an SDL call that waits for a hung server is left behind: it holds
        // its own share of the core and ends when the server answers, or with the process.
        std::unique_lock lock(core_->mutex);
        core_->supervisorDone.wait_for(lock, std::chrono::seconds(1),
                                       [this] { return core_->finished; });
    }
    bool finished = false;
    {
        std::lock_guard lock(core_->mutex);
        finished = core_->finished;
    }
    if (finished)
        supervisor_.join();
    else
        supervisor_.detach();
    core_->producer = nullptr;
    core_.reset();
}

bool DeviceOutput::running() const {
    return core_ != nullptr;
}

void DeviceOutput::setPreferredDevice(const std::string& name) {
    if (!core_) return;
    {
        std::lock_guard lock(core_->mutex);
        if (core_->preferred == name) return;
        core_->preferred = name;
        core_->preferredChanged = true;
    }
    core_->supervisorWake.post();
}

OutputStatus DeviceOutput::status() const {
    if (!core_) return {};
    std::lock_guard lock(core_->mutex);
    return core_->published;
}

void DeviceOutput::wake() {
    // Always: a command may come just as the thread decides that it has nothing to do. A post
    // while it sleeps for a full ring only costs it one look.
    if (core_) core_->producerWake.post();
}

void DeviceOutput::setVolume(float gain) {
    volume_.store(gain);
    if (core_) core_->volumeTarget.store(gain, std::memory_order_relaxed);
}

float DeviceOutput::volume() const {
    return volume_.load();
}

void DeviceOutput::setPaused(bool paused, bool dropAhead) {
    paused_ = paused;
    if (!core_) return;
    {
        // No producer call is under way once this returns, and none starts while paused: commands
        // posted after a pause are applied after the resume.
        std::lock_guard render(core_->renderMutex);
        if (!paused && dropAhead) core_->dropUpTo.store(core_->ring.framesWritten());
        core_->paused.store(paused);
    }
    core_->producerWake.post();
    core_->wakeOutputs();
}

std::uint64_t DeviceOutput::framesPlayed() const {
    return core_ ? core_->ring.framesRead() : 0;
}

std::uint64_t DeviceOutput::framesAhead() const {
    return core_ ? core_->ring.size() : 0;
}

std::uint64_t DeviceOutput::underrunFrames() const {
    return core_ ? core_->underrun.load(std::memory_order_relaxed) : 0;
}

bool DeviceOutput::onRenderThread() const {
    return core_ && std::this_thread::get_id() == core_->renderThread.load();
}

} // namespace c3::audio
