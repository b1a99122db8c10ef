#include "engine/audio/OutputBackend.h"

#include "engine/audio/OutputCore.h"

#include <SDL2/SDL.h>
#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

namespace c3::audio::output {
namespace {

using std::chrono::milliseconds;

// How often a playing device is checked, how often a missing one is tried again, and how long a
// device that takes no block while it should is trusted.
constexpr auto kWatchInterval = milliseconds(200);
constexpr auto kRetryInterval = milliseconds(1000);
constexpr std::int64_t kHungAfterNs = 500'000'000;
// SDL's own PipeWire driver never says that its daemon went away: its device just stops asking.
// One of its devices that stays silent this long is left behind for good and a new one is tried.
constexpr std::int64_t kLeaveHungPipeWireAfterNs = 2'000'000'000;
// A paused device is closed after this long, so that the sound server stops pulling silence.
constexpr auto kCloseAfterRest = milliseconds(5000);
// A listed device that refused to open is tried again after this, doubling up to the longest,
// and at once when the device list changes.
constexpr auto kRefusedRetryFirst = milliseconds(2000);
constexpr auto kRefusedRetryLongest = milliseconds(64000);
// A new device that asks for no blocks within this is given up.
constexpr auto kTakeOverWithin = milliseconds(5000);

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

bool onPipeWireDriver() {
    const char* driver = SDL_GetCurrentAudioDriver();
    return driver && std::strcmp(driver, "pipewire") == 0;
}

// Devices left open by an output that closed while its server hung: SDL may still call into
// their core once the server answers, so it lives on until the device can be closed. Reachable
// from here, so leak checkers do not count it. Guarded by sdlMutex().
struct Abandoned {
    std::shared_ptr<DeviceOutput::Core> core;
    std::uint32_t device = 0;
    std::int64_t hungAtNs = 0;
    // Left while its output plays on with a new device, whose calls its core counts too: only
    // SDL saying it stopped lets it be closed.
    bool whilePlaying = false;
};
std::vector<Abandoned>& abandoned() {
    static auto* list = new std::vector<Abandoned>;
    return *list;
}

// Closes the abandoned devices whose server answers again or went away, and gives back their
// share of the audio subsystem, so the next start meets a fresh one.
void reapAbandoned() {
    std::erase_if(abandoned(), [](const Abandoned& a) {
        const bool answers =
            !a.whilePlaying && a.core->lastCallbackNs.load(std::memory_order_relaxed) > a.hungAtNs;
        if (!answers && SDL_GetAudioDeviceStatus(a.device) != SDL_AUDIO_STOPPED) return false;
        SDL_CloseAudioDevice(a.device);
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return true;
    });
}

// The supervisor: every SDL call, on a thread of its own.
class Supervisor final : public OutputBackend {
  public:
    explicit Supervisor(std::shared_ptr<DeviceOutput::Core> core) : core_(std::move(core)) {}
    void run() override;

  private:
    using Core = DeviceOutput::Core;

    void handOver(int reader);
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
    bool outage_ = false; // said that there is no output
    std::vector<std::string> seen_;
    std::string refused_; // a listed device that would not open
    Clock::duration refusedDelay_ = kRefusedRetryFirst;
    Clock::time_point refusedRetry_{};
};

void Supervisor::handOver(int reader) {
    core_->owner.store(reader);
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
}

void Supervisor::takeOver() {
    pending_ = false;
    // The output's state is set while no output runs; storing the owner publishes it.
    handOver(kNoReader);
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
    std::uint32_t next = openDevice(wanted);
    if (next == 0 && std::strstr(SDL_GetError(), "already open")) {
        // A driver with one output only (SDL's own rule) opens no second device: this one try
        // closes the working one first, and takes it back if the new one refuses.
        const std::string previous = openName_;
        closeDevice();
        next = openDevice(wanted);
        if (next == 0) {
            if (const std::uint32_t back = openDevice(previous)) adopt(back, previous);
        }
    }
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
        } else if (onPipeWireDriver() && nowNs() - hungAtNs_ > kLeaveHungPipeWireAfterNs) {
            // Closing would wait for a daemon that is gone; the device keeps our share of the
            // subsystem, which stays up on this driver, and a new device meets the new daemon.
            abandoned().push_back({core_, device_, hungAtNs_, true});
            device_ = 0;
            devicePaused_ = true;
            pending_ = false;
            hung_ = false;
            sdlUp_ = false;
            seen_.clear();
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
            if (restClosed_ && asked) {
                // A new choice while resting: opened now (and closed again after the rest), so
                // that what is shown is what will play. One that will not open is not taken.
                const std::string wanted = wantedDevice(preferred);
                if (wanted != openName_) {
                    if (const std::uint32_t device = openDevice(wanted)) {
                        adopt(device, wanted);
                    } else {
                        refused_ = wanted;
                        refusedRetry_ = Clock::now() + refusedDelay_;
                    }
                }
            }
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

std::unique_ptr<OutputBackend> makeSdlBackend(std::shared_ptr<DeviceOutput::Core> core) {
    return std::make_unique<Supervisor>(std::move(core));
}

} // namespace c3::audio::output
