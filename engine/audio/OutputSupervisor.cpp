#include "engine/audio/OutputBackend.h"

#include "engine/audio/OutputCore.h"
#include "engine/audio/OutputPlan.h"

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

// How often a playing device is checked, and how often the device list is looked at.
constexpr auto kWatchInterval = milliseconds(200);
constexpr auto kListInterval = milliseconds(1000);
// SDL's own PipeWire driver never says that its daemon went away: its device just stops asking.
// One of its devices that stays silent this long is left behind for good and a new one is tried.
constexpr std::int64_t kLeaveHungPipeWireAfterNs = 2'000'000'000;

Clock::time_point atNs(std::int64_t ns) {
    return Clock::time_point(
        std::chrono::duration_cast<Clock::duration>(std::chrono::nanoseconds(ns)));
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
    void carryOut(const OutputStep& step, const std::string& preferred);
    void reopenAfterRest(const std::string& preferred);
    void abandonHung();
    void publish();
    Clock::time_point nextWake() const;

    std::shared_ptr<Core> core_;
    OutputPlan plan_{OutputRules::sdl()};
    DeviceChoice choice_;
    std::uint32_t device_ = 0;
    std::string openName_;
    bool sdlUp_ = false;
    bool devicePaused_ = true;
    bool fadeIn_ = false; // it comes in while music plays
    Clock::time_point nextListCheck_{};
    std::vector<std::string> seen_;
};

void say(const OutputStep& step) {
    if (!step.say.empty()) std::fprintf(stderr, "%s\n", step.say.c_str());
}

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
    const bool resting = core_->shouldRest();
    fadeIn_ = !resting;
    core_->sinkHolds.store(plan_.on(OutputInput::opened(nowNs(), resting)).holdMusic);
}

void Supervisor::takeOver() {
    // The output's state is set while no output runs; storing the owner publishes it.
    handOver(kNoReader);
    core_->deviceBaseNs = nowNs();
    core_->deviceFrames = 0;
    core_->startupLeft = kStartupFrames;
    core_->fadeLeft = fadeIn_ ? DeviceOutput::kFadeInFrames : 0;
    handOver(kDevice);
    core_->sinkHolds.store(false);
}

void Supervisor::closeDevice() {
    if (device_ == 0) return;
    handOver(kSink);
    SDL_CloseAudioDevice(device_);
    device_ = 0;
    devicePaused_ = true;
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
            choice_.refused(wanted, nowNs());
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
    return DeviceChoice::listed(preferred, seen_);
}

// Moves to the wanted device without ever closing a working one for a try that may fail: the new
// device is opened first. One that refuses is tried again when the device list changes, or after
// a growing interval.
void Supervisor::trySwitch(const std::string& wanted, bool listChanged, bool asked) {
    if (device_ == 0 || openName_ == wanted) return;
    if (!choice_.mayTry(wanted, nowNs(), listChanged, asked)) return;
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
        choice_.refusedAgain(wanted, nowNs(), asked || listChanged);
        return;
    }
    choice_.accepted();
    closeDevice();
    adopt(next, wanted);
}

// Pauses the device when nothing sounds (the plan closes it after a rest), starts it when there
// is something to play.
void Supervisor::restOrPlay() {
    // A hung device is left as it is: see carryOut().
    if (device_ == 0 || plan_.state() == OutputState::Hung) return;
    if (core_->shouldRest()) {
        if (!devicePaused_) {
            SDL_PauseAudioDevice(device_, 1);
            devicePaused_ = true;
            plan_.on(OutputInput::at(OutputInput::Kind::Paused, nowNs()));
        }
        return;
    }
    if (devicePaused_ && core_->readyToPlay()) {
        if (plan_.state() == OutputState::Starting) {
            core_->deviceCalls.store(0);
        } else {
            // The callback cannot run while paused, so its state is ours to set.
            core_->deviceBaseNs = nowNs();
            core_->deviceFrames = 0;
        }
        plan_.on(OutputInput::at(OutputInput::Kind::Running, nowNs()));
        devicePaused_ = false;
        SDL_PauseAudioDevice(device_, 0);
    }
}

// A device that went away, or a new one that asked for its first blocks.
void Supervisor::watch() {
    if (device_ == 0) return;
    if (SDL_GetAudioDeviceStatus(device_) == SDL_AUDIO_STOPPED) {
        // The device or the whole server went away. A dead server leaves SDL's backend unusable,
        // so the subsystem is started afresh on the next try.
        bringDown();
        say(plan_.on(
            OutputInput::ended(OutputInput::Kind::Gone, nowNs(), "the output device went away")));
        return;
    }
    if (plan_.state() == OutputState::Starting && plan_.running() &&
        core_->deviceCalls.load() >= kTakeOverAfterCalls) {
        const char* driver = SDL_GetCurrentAudioDriver();
        carryOut(plan_.on(OutputInput::started(
                     nowNs(), std::string(driver ? driver : "?") + ", " +
                                  (openName_.empty() ? "system default" : openName_))),
                 {});
    }
}

// What the plan decided on the time that passed.
void Supervisor::carryOut(const OutputStep& step, const std::string& preferred) {
    say(step);
    if (step.close) {
        if (plan_.state() == OutputState::Resting)
            closeDevice();
        else
            bringDown(); // a hung device whose server answers again, or one that never started
    }
    if (step.abandon) abandonHung();
    // It cannot be closed while its server does not answer (SDL would wait for it): the sink
    // takes over, and the device is left as it is until the server answers.
    if (step.toSink) handOver(kSink);
    if (step.takeOver) takeOver();
    if (!step.open) return;
    if (plan_.state() == OutputState::Resting) {
        reopenAfterRest(preferred);
        return;
    }
    if (sdlUp_) bringDown();
    if (!bringUp(preferred))
        say(plan_.on(OutputInput::ended(OutputInput::Kind::Failed, nowNs(),
                                        "no sound server or device answers")));
}

// Back from the rest on the device it had; the music waits for it.
void Supervisor::reopenAfterRest(const std::string& preferred) {
    core_->sinkHolds.store(true);
    const std::string wanted = wantedDevice(preferred);
    if (const std::uint32_t device = openDevice(wanted)) {
        adopt(device, wanted);
    } else {
        // Not there any more: tried anew on every driver, as after a loss.
        core_->sinkHolds.store(false);
        bringDown();
        plan_.on(OutputInput::ended(OutputInput::Kind::Failed, nowNs(), nullptr,
                                    OutputInput::Retry::AtOnce));
        if (!bringUp(preferred))
            say(plan_.on(OutputInput::ended(OutputInput::Kind::Failed, nowNs(),
                                            "no sound server or device answers")));
    }
    core_->sinkWake.post();
}

// Closing would wait for a daemon that is gone; the device keeps our share of the subsystem,
// which stays up on this driver, and a new device meets the new daemon.
void Supervisor::abandonHung() {
    abandoned().push_back({core_, device_, plan_.hungAt(), true});
    device_ = 0;
    devicePaused_ = true;
    sdlUp_ = false;
    seen_.clear();
}

void Supervisor::publish() {
    std::lock_guard lock(core_->mutex);
    core_->published.deviceOpen = (device_ != 0 && plan_.state() != OutputState::Hung) ||
                                  plan_.state() == OutputState::Resting;
    core_->published.device = openName_;
    core_->published.devices = seen_;
}

Clock::time_point Supervisor::nextWake() const {
    const auto now = Clock::now();
    const OutputState state = plan_.state();
    if (state == OutputState::Hung) return now + milliseconds(100);
    if (device_ != 0) {
        if (devicePaused_ && core_->shouldRest() && plan_.restEndsAt() > 0)
            return atNs(plan_.restEndsAt());
        return now + kWatchInterval;
    }
    // No device: tried again while something plays; at rest nothing is due.
    if (state == OutputState::Resting || core_->shouldRest()) return Clock::time_point::max();
    return std::max(atNs(plan_.retryAt()), now);
}

void Supervisor::run() {
    std::string preferred;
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
            if (plan_.state() == OutputState::Resting && asked) {
                // A new choice while resting: opened now (and closed again after the rest), so
                // that what is shown is what will play. One that will not open is not taken.
                const std::string wanted = wantedDevice(preferred);
                if (wanted != openName_) {
                    if (const std::uint32_t device = openDevice(wanted))
                        adopt(device, wanted);
                    else
                        choice_.refused(wanted, nowNs());
                }
            }
            plan_.rules().leaveHungAfterNs = onPipeWireDriver() ? kLeaveHungPipeWireAfterNs : 0;
            carryOut(
                plan_.on(OutputInput::tick(nowNs(), core_->shouldRest(),
                                           core_->lastCallbackNs.load(std::memory_order_relaxed))),
                preferred);
            const OutputState state = plan_.state();
            if (device_ != 0 && (state == OutputState::Starting || state == OutputState::Playing) &&
                (asked || (!devicePaused_ && Clock::now() >= nextListCheck_))) {
                nextListCheck_ = Clock::now() + kListInterval;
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
        if (plan_.state() == OutputState::Hung) {
            // Closing would wait for the server; the next output to start closes it later.
            abandoned().push_back({core_, device_, plan_.hungAt()});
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
