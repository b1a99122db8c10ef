#include "engine/audio/DeviceOutput.h"

#include "engine/audio/OutputBackend.h"
#include "engine/audio/OutputCore.h"
#include "engine/audio/ThreadCheck.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace c3::audio {
namespace {

// How much of ours the sound server holds: every change is heard that much later, and a server
// that runs late on a loaded machine plays silence when it holds too little. With 50 ms (a little
// over one block) a hold-up of the player or of the server of up to 30 ms passes unheard, and one
// of 35-40 ms makes a gap of 12 ms; 75 ms rides out 50 ms but puts a Stop 25 ms further from its
// click, past the 100 ms it should take. libpulse reads this for every stream it opens; a value
// the user set wins (the manual page says so). Set once, before any of our threads reads the
// environment, and only for SDL: our own client holds more and takes it back.
void askServerToHold50msThroughSdl() {
    const char* forced = std::getenv("SDL_AUDIODRIVER");
    if (!forced || !*forced) return;
    static const bool done = [] { return ::setenv("PULSE_LATENCY_MSEC", "50", 0) == 0; }();
    (void)done;
}

// Said once, when the output stops, if the music was not ready when the output asked for it: the
// silence a listener heard, which nothing else tells them.
void reportUnderruns(const DeviceOutput::Core& core) {
    const auto blocks = core.underrunBlocks.load(std::memory_order_relaxed);
    if (blocks == 0) return;
    const double ms =
        1000.0 * static_cast<double>(core.underrun.load(std::memory_order_relaxed)) / kOutputRate;
    std::fprintf(stderr,
                 "The music was not ready in time for the sound output %llu times "
                 "(%.0f ms of silence in all).\n",
                 static_cast<unsigned long long>(blocks), ms);
}

} // namespace

DeviceOutput::DeviceOutput() = default;

DeviceOutput::~DeviceOutput() {
    stop();
}

void DeviceOutput::start(Producer producer, const std::string& preferredDevice,
                         std::function<void()> commandHook) {
    assertThread(!onRenderThread());
    stop();
    left_.clear();
    core_ = std::make_shared<Core>();
    core_->producer = std::move(producer);
    core_->commandHook = std::move(commandHook);
    core_->preferred = preferredDevice;
    core_->tap = tap_;
    // The output starts at the volume set before, at once: its first event, at the first frame.
    core_->volumeLevel.store(level_.load());
    core_->gain.reset(level_.load());
    core_->note({OutputEvent::Kind::SetVolume, 0, level_.load()});
    core_->lastTakenNs.store(output::nowNs(), std::memory_order_relaxed);
    Core* core = core_.get();
    askServerToHold50msThroughSdl();
    producer_ = std::thread([core] {
        output::raiseRenderPriority();
        core->renderThread.store(std::this_thread::get_id());
        core->runProducer();
    });
    sink_ = std::thread([core] { core->runSink(); });
    supervisor_ = std::thread([shared = core_] {
        output::runOutput(shared);
        std::lock_guard lock(shared->mutex);
        shared->finished = true;
        shared->supervisorDone.notify_all();
    });
}

void DeviceOutput::stop() {
    assertThread(!onRenderThread());
    if (!core_) return;
    reportUnderruns(*core_);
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
    if (finished) {
        supervisor_.join();
        // No output runs any more: the events it noted last are kept for popEvent.
        for (OutputEvent event; core_->events.pop(event);) left_.push_back(event);
    } else {
        supervisor_.detach();
    }
    core_->producer = nullptr;
    core_->commandHook = nullptr;
    core_.reset();
}

bool DeviceOutput::running() const {
    return core_ != nullptr;
}

void DeviceOutput::setPreferredDevice(const std::string& name) {
    assertThread(onOwnerThread());
    if (!core_) return;
    {
        std::lock_guard lock(core_->mutex);
        if (core_->preferred == name) return;
        core_->preferred = name;
        core_->preferredChanged = true;
    }
    core_->supervisorWake.post();
}

void DeviceOutput::setMediaName(const std::string& name) {
    assertThread(onOwnerThread());
    if (!core_) return;
    std::lock_guard lock(core_->mutex);
    if (core_->mediaName == name) return;
    core_->mediaName = name;
    core_->mediaNameFrom = core_->ring.framesWritten();
}

bool DeviceOutput::takeMixerChoice(std::string& name) {
    assertThread(onOwnerThread());
    if (!core_ || !core_->mixerChose.exchange(false)) return false;
    std::lock_guard lock(core_->mutex);
    name = core_->mixerChoice;
    return true;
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

void DeviceOutput::setVolume(int level) {
    assertThread(onOwnerThread());
    level = std::clamp(level, 0, kMaxGlobalVolume);
    level_.store(level);
    if (!core_) return;
    core_->volumeLevel.store(level, std::memory_order_relaxed);
    core_->signalAction();
}

float DeviceOutput::volume() const {
    return volumeGain(level_.load());
}

bool DeviceOutput::popEvent(OutputEvent& event) {
    assertThread(onOwnerThread());
    if (core_) return core_->events.pop(event);
    if (left_.empty()) return false;
    event = left_.front();
    left_.pop_front();
    return true;
}

bool DeviceOutput::eventsLost() const {
    return core_ && core_->eventsLost.load(std::memory_order_relaxed);
}

void DeviceOutput::setPaused(bool paused, bool dropAhead) {
    assertThread(onOwnerThread());
    if (!core_) return;
    // On the render-ahead thread, between two producer calls. cutTo before paused: the output
    // reads them the other way round, so it never notes the resume before the frames it drops.
    if (!paused && dropAhead) core_->cutTo.store(core_->ring.framesWritten());
    core_->paused.store(paused);
    core_->signalAction();
    core_->producerWake.post();
    core_->wakeOutputs();
}

void DeviceOutput::cutAhead() {
    assertThread(onOwnerThread());
    if (!core_ || core_->paused.load()) return;
    core_->cutTo.store(core_->ring.framesWritten(), std::memory_order_release);
    core_->signalAction();
    core_->producerWake.post(); // it renders past the cut before the output makes it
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

bool DeviceOutput::onOwnerThread() const {
    return !core_ || onRenderThread();
}

} // namespace c3::audio
