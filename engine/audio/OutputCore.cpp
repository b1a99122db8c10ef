#include "engine/audio/OutputCore.h"

#include <sys/eventfd.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace c3::audio {

using namespace output;

DeviceOutput::Core::Core()
    : ring(kRingFrames), actionFd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

DeviceOutput::Core::~Core() {
    if (actionFd >= 0) ::close(actionFd);
}

void DeviceOutput::Core::signalAction() {
    actions.fetch_add(1, std::memory_order_release);
    const std::uint64_t one = 1;
    if (actionFd >= 0) (void)!::write(actionFd, &one, sizeof one);
}

bool DeviceOutput::Core::enter(int reader) {
    // Dekker-style: an output marks itself busy and then checks that it still owns the ring;
    // handOver() changes the owner and then waits for busy to clear. Both sides sequentially
    // consistent, so at most one output is inside take().
    if (owner.load() != reader) return false;
    if (busy.exchange(true)) return false;
    if (owner.load() == reader) return true;
    busy.store(false);
    return false;
}

// Once per block (or the server's client's batch of pieces), not per piece: each post may wake
// the render-ahead thread.
void DeviceOutput::Core::leave() {
    lastTakenNs.store(nowNs(), std::memory_order_relaxed);
    busy.store(false);
    producerWake.post(); // room for more
}

// One block for the output: frames from the ring, the volume and the fades applied. Silence where
// the ring has nothing. The gain moves on with the frames taken from the ring only, and every
// change is noted at the ring's frame where it starts, so a replay can apply it there.
DeviceOutput::Core::Controls DeviceOutput::Core::controlsNow() const {
    Controls now;
    // The pause before the cut: a resume that drops what was rendered ahead stores cutTo first,
    // so the resume is never noted before the frames it drops.
    now.paused = paused.load();
    now.cutTo = cutTo.load(std::memory_order_acquire);
    now.level = volumeLevel.load(std::memory_order_relaxed);
    return now;
}

void DeviceOutput::Core::take(float* out, std::size_t frames, bool device, const Controls& controls,
                              std::int64_t atNs) {
    std::memset(out, 0, frames * kOutputChannels * sizeof(float));
    const auto count = static_cast<std::int64_t>(frames);
    const bool pausing = controls.paused;
    // What was mixed ahead of a user's Stop or selection is not heard. Silent (paused and faded
    // out, as for a Stop while paused) it is passed over at once; sounding, it is cut below.
    const std::uint64_t cut = controls.cutTo;
    if (cut > ring.framesRead() && gain.silent())
        skip(static_cast<std::size_t>(cut - ring.framesRead()));
    if (device && startupLeft > 0) {
        // A device may take its first blocks and then wait before it plays on (a sound server
        // starting its sink). The music does not wait with it: what it should have played
        // meanwhile is passed over, so the output stays where the clock says. What the ring does
        // not hold yet the render-ahead thread mixes in addition for the next blocks.
        const std::int64_t now = atNs > 0 ? atNs : nowNs();
        const std::int64_t due = (now - deviceBaseNs) / 1000 * kOutputRate / 1000000;
        const std::int64_t behind = std::min<std::int64_t>(due - deviceFrames, kOutputRate);
        std::int64_t debt = 0;
        // Within two blocks it is the device's own jitter, not a wait worth a skip.
        if (behind > 2 * kBlockFrames) {
            const auto passed =
                static_cast<std::int64_t>(skip(static_cast<std::size_t>(behind - kBlockFrames)));
            deviceFrames += passed;
            debt = behind - kBlockFrames - passed;
            if (passed > 0) fadeLeft = kFadeInFrames;
        }
        catchUp.store(static_cast<std::size_t>(debt), std::memory_order_relaxed);
        startupLeft -= count;
    } else if (device) {
        catchUp.store(0, std::memory_order_relaxed);
    }
    if (device) deviceFrames += count;
    const auto at = static_cast<std::int64_t>(ring.framesRead());
    const int level = controls.level;
    if (level != gain.targetLevel()) {
        gain.rampTo(level);
        note({OutputEvent::Kind::Volume, at, level});
    }
    if (pausing != gain.paused()) {
        gain.setPaused(pausing);
        note({pausing ? OutputEvent::Kind::Pause : OutputEvent::Kind::Resume, at, 0});
    }
    if (!pausing) silentHeld.store(false);
    const bool idle = producerIdle.load();
    // Sounding, what was mixed ahead of the cut fades out from here and is passed over, and the
    // music goes on from the cut with a fade-in. Made once the ring holds a whole block past the
    // cut, so the block never runs dry; a cut the output has nearly reached is not worth a fade.
    const bool cutting = !pausing && cut > ring.framesRead() + 2 * OutputGain::kFadeFrames &&
                         (ring.framesWritten() >= cut + frames || idle);
    if (cutting) {
        gain.setPaused(true);
        note({OutputEvent::Kind::Pause, at, 0});
    }
    // Paused (or cutting), only the frames of the fade are taken; the rest stays for the resume.
    std::size_t got = takeGained(out, frames, pausing, idle);
    if (cutting) {
        skip(static_cast<std::size_t>(cut - ring.framesRead()));
        gain.setPaused(false);
        note({OutputEvent::Kind::Resume, static_cast<std::int64_t>(ring.framesRead()), 0});
        got += takeGained(out + got * kOutputChannels, frames - got, false, idle);
    }
    // A device that came in late fades in: its own event, not the music's.
    for (std::size_t i = 0; i < frames && fadeLeft > 0; ++i) {
        const float fade = static_cast<float>(kFadeInFrames - fadeLeft--) / kFadeInFrames;
        out[2 * i] *= fade;
        out[2 * i + 1] *= fade;
    }
    if (pausing && gain.silent() && !silentHeld.load()) {
        silentHeld.store(true);
        supervisorWake.post();
    }
    if (!pausing && idle && got < frames) supervisorWake.post(); // drained: rest
}

std::size_t DeviceOutput::Core::takeGained(float* out, std::size_t frames, bool pausing,
                                           bool idle) {
    const std::size_t wanted = gain.framesAllowed(frames);
    const std::size_t got = ring.read(out, wanted);
    if (got < wanted && !idle && !pausing) {
        underrun.fetch_add(wanted - got, std::memory_order_relaxed);
        underrunBlocks.fetch_add(1, std::memory_order_relaxed);
    }
    gain.apply(out, got);
    if (tap && got > 0) tap(out, got);
    return got;
}

std::size_t DeviceOutput::Core::skip(std::size_t frames) {
    const auto from = static_cast<std::int64_t>(ring.framesRead());
    const std::size_t passed = ring.read(nullptr, frames);
    if (passed > 0) note({OutputEvent::Kind::Skip, from, from + static_cast<std::int64_t>(passed)});
    return passed;
}

void DeviceOutput::Core::runProducer() {
    std::vector<float> chunk(std::size_t(kChunkFrames) * kOutputChannels);
    bool announced = false; // the outputs were told that the ring is full
    while (!stopping.load()) {
        // The owner's commands come in here, between two producer calls: the mixer and the pause
        // change only on this thread.
        if (commandHook) commandHook();
        if (paused.load()) {
            announced = false;
            producerWake.wait();
            continue;
        }
        // A pending cut passes over what lies before it: what is ahead is counted from there.
        const std::uint64_t cut = cutTo.load(std::memory_order_acquire);
        const std::size_t beforeCut =
            cut > ring.framesRead() ? static_cast<std::size_t>(cut - ring.framesRead()) : 0;
        const std::size_t target = std::min<std::size_t>(
            kAheadFrames + catchUp.load(std::memory_order_relaxed) + beforeCut, kFillLimitFrames);
        if (ring.size() >= target) {
            if (!announced) wakeOutputs(); // whoever waits for a full ring to start
            announced = true;
            producerWake.wait();
            continue;
        }
        if (ring.space() < std::size_t(kChunkFrames)) {
            producerWake.wait(); // the output still holds what it may take back
            continue;
        }
        const std::size_t room = kChunkFrames;
        const std::size_t made = producer(chunk.data(), room);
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

namespace output {

// SDL's audio thread.
void takeFromRing(void* userdata, std::uint8_t* stream, int bytes) {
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

// The render-ahead thread asks for the priority a sound server gives itself; without the right
// to it (most users) it stays as it is, and still has a whole device block to refill in.
void raiseRenderPriority() {
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), -11);
}

} // namespace output
} // namespace c3::audio
