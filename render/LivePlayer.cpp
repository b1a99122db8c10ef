#include "render/LivePlayer.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>

namespace c3::render {
namespace {

// While the voices are watched their list and meters are published every few passes: the view
// repaints four times a second, so 20 states a second keep it current at little cost.
constexpr int kVoicesEveryPasses = 5;

} // namespace

LivePlayer::LivePlayer(const PlayerGraphOptions& options)
    : graph_(options, clock_), session_(graph_.player.session()),
      loop_(graph_.player, graph_.audio, clock_),
      live_(options.audio.mode == audio::OutputMode::Device),
      dataFolder_(graph_.engine.dataFolder()),
      publishedFd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)),
      stemOrder_(
          std::make_shared<const std::vector<std::string>>(graph_.player.voices().stemOrder())) {
    graph_.player.addView(this);
    graph_.player.traceObservers().add(this);
}

LivePlayer::~LivePlayer() {
    // The player thread goes before the objects it runs; then they are this thread's again.
    graph_.audio.release();
    threaded_.store(false, std::memory_order_release);
    graph_.player.releaseThread();
    ::close(publishedFd_);
    graph_.player.traceObservers().remove(this);
    graph_.player.removeView(this);
}

void LivePlayer::start() {
    if (live_) {
        graph_.audio.setCommandHook([this] { applyCommands(); });
        graph_.audio.setProducer(
            [this](float* out, std::size_t maxFrames) { return produce(out, maxFrames); });
        threaded_.store(true, std::memory_order_release);
    }
    // Starting the audio is the player's last step: from there on its thread runs the player.
    graph_.player.start();
    if (!live_) publish(true);
}

void LivePlayer::post(Command command) {
    if (!threaded()) {
        command(graph_.player);
        if (changed_) publish(true);
        return;
    }
    {
        const std::lock_guard lock(commandMutex_);
        commands_.push_back(std::move(command));
    }
    graph_.audio.wakeRenderThread();
}

void LivePlayer::applyCommands() {
    std::vector<Command> commands;
    {
        // Never wait for the GUI thread here: one that holds the lock posts a wake after it, and
        // the thread comes back at once.
        const std::unique_lock lock(commandMutex_, std::try_to_lock);
        if (lock.owns_lock()) commands.swap(commands_);
    }
    for (Command& command : commands) command(graph_.player);
    // A move in the desktop's mixer is kept like a choice from the Output device menu.
    if (std::string chosen; graph_.audio.takeOutputChosenInMixer(chosen))
        graph_.player.setOutputDevice(chosen);
    graph_.player.session().takeOutputEvents();
    // With no pass to come (at rest, paused) the state must go out now; a short wait for the
    // lock costs no music then.
    const bool idle =
        graph_.player.resting() || graph_.player.transport().playback == PlaybackState::Paused;
    if (changed_) publish(idle);
}

std::size_t LivePlayer::produce(float* out, std::size_t maxFrames) {
    // At rest nothing is due: no pass runs and the thread sleeps until a command comes.
    if (graph_.player.resting() || maxFrames < kFramesPerPass) return 0;
    loop_.runPass(out);
    if (tap_ && out) tap_(out, kFramesPerPass);
    if (voicesWatchers_ > 0 && ++passesSinceVoices_ >= kVoicesEveryPasses) {
        passesSinceVoices_ = 0;
        changed_ = true;
    }
    if (changed_) publish(graph_.player.resting()); // heard with this pass's first frame
    // Every pass's frames reach the ring, also those of a pass after which the player rests: so
    // the ring's frame is the music's frame, where the output's events are noted.
    framesProduced_ += kFramesPerPass;
    assert(framesProduced_ == static_cast<std::uint64_t>(loop_.passes()) * kFramesPerPass);
    return kFramesPerPass;
}

void LivePlayer::runPasses(int n) {
    if (live_) return;
    for (int i = 0; i < n; ++i) {
        if (graph_.player.resting()) {
            // Offline the rest passes run too, as in the renderer: they only move the clock.
            loop_.runPass(nullptr);
            framesProduced_ += kFramesPerPass;
        } else {
            (void)produce(nullptr, kFramesPerPass);
        }
    }
    if (changed_) publish(true);
}

void LivePlayer::keepItemVisible(int i) {
    keepVisible_ = i;
    ++keepVisibleCount_;
    changed_ = true;
}

void LivePlayer::onTrace(const TraceEvent& /*event*/) {
    ++traceSeen_;
}

void LivePlayer::watchVoices(bool on) {
    post([this, on](Player& player) {
        if (on) {
            ++voicesWatchers_;
            player.voices().watch();
        } else if (voicesWatchers_ > 0) {
            --voicesWatchers_;
            player.voices().unwatch();
        }
        changed_ = true;
    });
}

void LivePlayer::publish(bool mayWait) {
    const Player& p = graph_.player;
    auto state = std::make_shared<PlayerState>();
    state->frame = framesProduced_;
    state->pass = loop_.passes();
    const TrackNames& names = p.config().names();
    // The sound server shows the track heard as our stream's name.
    if (p.transport().currentTrack >= 0 && p.transport().currentTrack < names.count())
        graph_.audio.setOutputMediaName(names.name(p.transport().currentTrack));
    state->names.reserve(static_cast<std::size_t>(names.count()));
    for (int i = 0; i < names.count(); ++i) {
        state->names.push_back(names.name(i));
        state->custom.push_back(names.isCustom(i));
    }
    static_cast<TransportState&>(*state) = p.transport();
    const PlayerSettings& settings = p.config().settings();
    state->outputDevice = settings.outputDevice;
    state->window = settings.window;
    state->keepVisible = keepVisible_;
    state->keepVisibleCount = keepVisibleCount_;
    state->stemOrder = stemOrder_;
    if (voicesWatchers_ > 0) {
        VoicesWatch& watch = graph_.player.voices();
        state->voicesWatched = true;
        state->voices = watch.snapshot();
        if (traceSeen_ != tracePublished_ || !recent_) {
            recent_ = std::make_shared<const std::vector<TraceEvent>>(watch.recent());
            tracePublished_ = traceSeen_;
        }
        state->recent = recent_;
    }
    {
        // While music is due the player thread never waits for the GUI thread (which may be
        // descheduled holding the lock on a loaded machine): the state goes out with a later pass.
        std::unique_lock lock(publishMutex_, std::defer_lock);
        if (mayWait)
            lock.lock();
        else if (!lock.try_lock())
            return;
        // States the output has passed are superseded by the newest of them.
        const std::uint64_t played = graph_.audio.framesPlayed();
        while (published_.size() > 1 && published_[1]->frame <= played) published_.pop_front();
        published_.push_back(std::move(state));
    }
    changed_ = false;
    if (threaded()) {
        // A write to an eventfd: no lock, nothing that waits for the GUI thread.
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = ::write(publishedFd_, &one, sizeof one);
    } else if (publishedHandler_) {
        publishedHandler_();
    }
}

void LivePlayer::setPublishedHandler(std::function<void()> handler) {
    publishedHandler_ = std::move(handler);
}

bool LivePlayer::refreshShown() {
    std::shared_ptr<const PlayerState> next;
    {
        const std::lock_guard lock(publishMutex_);
        if (published_.empty()) return false;
        const std::uint64_t played = graph_.audio.framesPlayed();
        // Paused, nothing more is heard until the resume: the pause shows at once. Without a
        // player thread every state is heard as it is made.
        const bool all = !threaded() || published_.back()->playback == PlaybackState::Paused;
        std::size_t heard = 0;
        bool any = false;
        for (std::size_t i = 0; i < published_.size(); ++i) {
            if (all || published_[i]->frame <= played) {
                heard = i;
                any = true;
            }
        }
        if (!any) return false;
        next = published_[heard];
        published_.erase(published_.begin(), published_.begin() + static_cast<long>(heard) + 1);
    }
    shown_ = *next;
    return true;
}

std::uint64_t LivePlayer::pendingFrames() const {
    const std::lock_guard lock(publishMutex_);
    if (published_.empty()) return 0;
    const std::uint64_t played = graph_.audio.framesPlayed();
    const std::uint64_t frame = published_.front()->frame;
    return frame > played ? frame - played : 1;
}

std::string LivePlayer::close(const std::string& iniPath, std::optional<WindowPlace> windowPlace) {
    if (closed_) return {};
    // The player thread ends first and the player is this thread's; what was posted meanwhile
    // runs here, then the close.
    graph_.audio.release();
    threaded_.store(false, std::memory_order_release);
    graph_.player.releaseThread();
    applyCommands();
    std::string failure = graph_.player.close(iniPath, windowPlace);
    closed_ = true;
    publish(true);
    return failure;
}

} // namespace c3::render
