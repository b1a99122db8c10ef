// The sound server's own client (libpulse; PipeWire answers it through pipewire-pulse). It keeps
// a large buffer in the server and takes it back at every action: see docs/live-path.md, "The
// sound server's own client".
//
// Threads: the supervisor thread opens, watches and closes the stream (every libpulse call under
// the threaded main loop's lock); the main loop's thread answers the server's requests for data
// and takes the ring's frames through Core::take, in the gate, as SDL's callback does.

#include "engine/audio/OutputBackend.h"
#include "engine/audio/OutputCore.h"
#include "engine/audio/OutputPlan.h"

#include <pulse/pulseaudio.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace c3::audio::output {
namespace {

using std::chrono::milliseconds;

// What the server holds of ours (its target length) and how much it asks for at a time: a
// hold-up of the player shorter than the difference is never heard. The queue is counted from
// the server's last word on where it reads, aged to now.
constexpr pa_usec_t kServerHoldsUs = 300'000;
constexpr pa_usec_t kAskedForUs = 20'000;
constexpr pa_usec_t kTickUs = 40'000;
// Short of more than two ticks' worth (in frames), and the server's request or answer tops the
// queue up before the tick does.
constexpr std::int64_t kShortFrames = std::int64_t(2 * kTickUs) * kOutputRate / 1'000'000;
// Frames of one write: a rewrite starts at the first piece past what is being played.
constexpr int kPieceFrames = 256;
// A rewrite starts at least this far past what PulseAudio plays (about 7 ms): its monitor hands on
// up to a piece it rendered past that point (see writeMusic), and its sink plays on while our
// write travels. PipeWire's graph reads a whole cycle at once from where it said it read, so
// there the write goes to that point (a margin shorter than a cycle would not help).
constexpr std::int64_t kAheadOfPlayFrames = kPieceFrames + 44;
// The server's word on where it plays is as old as its answer's trip (several ms on a loaded
// machine), and the queue is counted from one up to two ticks old. Older than this it is not
// trusted to predict the play point.
constexpr pa_usec_t kLongestAnswerAgeUs = 100'000;
constexpr std::size_t kPieces = 1024; // about 6 s of pieces not yet heard, far more than held
constexpr std::size_t kFrameBytes = kOutputChannels * sizeof(float);
constexpr auto kConnectWithin = milliseconds(2000);

void say(const OutputStep& step) {
    if (!step.say.empty()) std::fprintf(stderr, "%s\n", step.say.c_str());
}

const char* kAppName = "Corvane III music player";

// libpulse answers null for a request it could not send (a stream or server going away).
void drop(pa_operation* operation) {
    if (operation) pa_operation_unref(operation);
}
const char* kAppId = "corvane3-player";

// One write's place: where it lies in the stream, where in the ring it began, the gain there and
// how many output events were noted before it.
struct Piece {
    std::int64_t stream = 0;
    std::uint64_t ring = 0;
    OutputGain gain;
    std::uint64_t eventsBefore = 0;
    int frames = 0;
};

class PulseBackend final : public OutputBackend {
  public:
    explicit PulseBackend(std::shared_ptr<DeviceOutput::Core> core)
        : core_(std::move(core)), loop_(pa_threaded_mainloop_new()) {
        buffer_.resize(std::size_t(queueFrames()) * kOutputChannels);
        pa_threaded_mainloop_start(loop_);
        // The main loop's thread feeds the server, as SDL's audio thread feeds a device: on a
        // loaded machine it must not wait behind busy processes, nor behind the supervisor
        // holding the loop's lock.
        pa_threaded_mainloop_lock(loop_);
        pa_mainloop_api_once(
            api(), [](pa_mainloop_api*, void*) { raiseRenderPriority(); }, nullptr);
        pa_threaded_mainloop_unlock(loop_);
    }
    ~PulseBackend() override {
        pa_threaded_mainloop_lock(loop_);
        closeStream();
        closeContext();
        if (actionEvent_) api()->io_free(actionEvent_);
        pa_threaded_mainloop_unlock(loop_);
        pa_threaded_mainloop_stop(loop_);
        pa_threaded_mainloop_free(loop_);
    }
    PulseBackend(const PulseBackend&) = delete;
    PulseBackend& operator=(const PulseBackend&) = delete;

    // Supervisor thread: true once a server answers.
    bool connect() {
        pa_threaded_mainloop_lock(loop_);
        actionEvent_ = api()->io_new(api(), core_->actionFd, PA_IO_EVENT_INPUT, onActionFd, this);
        const bool ready = openContext() && awaitContext(Clock::now() + kConnectWithin);
        if (!ready) closeContext();
        pa_threaded_mainloop_unlock(loop_);
        return ready;
    }

    void run() override;

  private:
    using Core = DeviceOutput::Core;

    pa_mainloop_api* api() { return pa_threaded_mainloop_get_api(loop_); }

    bool openContext();
    bool awaitContext(Clock::time_point until);
    void closeContext();
    void openStream(const std::string& wanted);
    void closeStream();
    void watchContext();
    void watchStream();
    void followChoice(const std::string& wanted);
    void meetServer();
    static void onServerEvent(pa_context* context, pa_subscription_event_type_t type,
                              std::uint32_t index, void* self);
    static void onMoved(pa_stream* stream, void* self);
    void judgeMove();
    static void onMoveDone(pa_context* context, int success, void* self);
    void showName(const std::string& name, std::uint64_t from);
    void handOver(int reader);
    void takeOver();
    void carryOut(const OutputStep& step, const std::string& wanted);
    void publish();
    void askServer();

    // Main loop thread.
    static void onContextState(pa_context* context, void* self);
    static void onStreamState(pa_stream* stream, void* self);
    static void onServer(pa_context* context, const pa_server_info* info, void* self);
    static void onSinks(pa_context* context, const pa_sink_info* info, int eol, void* self);
    static void onWrite(pa_stream* stream, std::size_t bytes, void* self);
    static void onTiming(pa_stream* stream, int success, void* self);
    static void onRewriteTiming(pa_stream* stream, int success, void* self);
    static void onTick(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* self);
    void restartTick(pa_time_event* event);
    static void onActionFd(pa_mainloop_api*, pa_io_event*, int fd, pa_io_event_flags_t, void* self);
    static void onRetry(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* self);
    void fill(std::int64_t unlessShortOf = 0);
    void writeSilence(std::int64_t frames);
    static std::int64_t queueFrames() {
        return std::int64_t(kServerHoldsUs * kOutputRate / 1'000'000);
    }
    std::int64_t writeMusic(std::int64_t frames);
    void send(std::int64_t from, std::int64_t to);
    void heard();
    void askWhereItPlays();
    void giveBackUnheard();
    void rewrite();
    std::int64_t playingFrame() const;
    std::int64_t aheadOfPlay() const { return takesBackRendered_ ? kAheadOfPlayFrames : 0; }
    std::int64_t framesSinceAnswer() const;

    std::shared_ptr<Core> core_;
    pa_threaded_mainloop* loop_;
    pa_context* context_ = nullptr;
    pa_stream* stream_ = nullptr;
    pa_io_event* actionEvent_ = nullptr;
    pa_time_event* retryEvent_ = nullptr;
    // pipewire-pulse cannot take back what its graph has taken; PulseAudio rewinds its sink.
    bool takesBackRendered_ = false;
    std::vector<std::string> sinkNames_;
    std::vector<std::string> sinkDescriptions_;
    std::vector<std::string> listedNames_;
    std::vector<std::string> listedDescriptions_;

    // Supervisor's (under the lock).
    OutputPlan plan_{OutputRules::server()};
    DeviceChoice choice_; // a chosen output that ended or refused our stream is left
    bool contextReady_ = false;
    std::string defaultSink_;
    bool streamReady_ = false;
    std::int64_t startedNs_ = 0;
    std::string openName_;
    std::string wanted_; // the user's choice, as the loop read it last
    std::string shownName_;

    // Main loop thread's (under the lock, so the supervisor may look).
    std::int64_t lastAnswerNs_ = 0;
    std::string playingOn_;     // the server's name of the output the stream plays on
    bool defaultEnded_ = false; // the default output ended a stream since one last started
    std::string ownMoveTo_;     // where our own move (a choice from the menu) is taking it
    std::string movedFrom_;     // a move by someone else, judged once the outputs are listed anew
    std::string movedTo_;
    // Outputs added or removed, or a new default: a stream that failed may play now.
    bool outputsChanged_ = false;
    std::int64_t readFrame_ = 0;   // where the server read, as it said last
    std::int64_t lastPlaying_ = 0; // and where it played
    bool timingAsked_ = false;
    std::int64_t heardNs_ = 0;      // when the server last said where it plays
    bool wroteSilence_ = false;     // the last piece was silence: nothing sounded
    std::int64_t silenceFrom_ = -1; // the silence written before the stream took over
    bool serverPlays_ = false;      // it reads at the pace it plays
    bool tookOver_ = false;
    pa_time_event* tick_ = nullptr;
    std::int64_t tickDueNs_ = 0;
    std::int64_t written_ = 0; // the stream's frames written, where the next write goes
    bool seekNext_ = false;    // the next write goes to written_ (a rewrite)
    bool rewriting_ = false;   // waiting for the server to say where it plays
    std::uint64_t seenActions_ = 0;
    Core::Controls applied_; // the owner's controls as the last rewrite took them
    std::uint64_t letGoTo_ = 0;
    std::array<Piece, kPieces> pieces_{};
    std::size_t first_ = 0; // the oldest piece kept
    std::size_t count_ = 0;
    std::vector<float> buffer_;
    const Piece& piece(std::size_t i) const { return pieces_[(first_ + i) % kPieces]; }
};

bool PulseBackend::openContext() {
    pa_proplist* props = pa_proplist_new();
    pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, kAppName);
    pa_proplist_sets(props, PA_PROP_APPLICATION_ID, kAppId);
    pa_proplist_sets(props, PA_PROP_APPLICATION_ICON_NAME, kAppId);
    context_ = pa_context_new_with_proplist(api(), kAppName, props);
    pa_proplist_free(props);
    if (!context_) return false;
    pa_context_set_state_callback(context_, onContextState, this);
    // Never start a server of our own: a desktop without one plays through SDL.
    return pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0;
}

bool PulseBackend::awaitContext(Clock::time_point until) {
    while (context_) {
        const pa_context_state_t state = pa_context_get_state(context_);
        if (state == PA_CONTEXT_READY) return true;
        if (!PA_CONTEXT_IS_GOOD(state) || Clock::now() >= until) return false;
        pa_threaded_mainloop_unlock(loop_);
        core_->supervisorWake.waitUntil(std::min(until, Clock::now() + milliseconds(50)));
        pa_threaded_mainloop_lock(loop_);
    }
    return false;
}

void PulseBackend::closeContext() {
    closeStream();
    if (!context_) return;
    pa_context_set_state_callback(context_, nullptr, nullptr);
    pa_context_set_subscribe_callback(context_, nullptr, nullptr);
    pa_context_disconnect(context_);
    pa_context_unref(context_);
    context_ = nullptr;
    contextReady_ = false;
}

void PulseBackend::openStream(const std::string& wanted) {
    const pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, std::uint32_t(kOutputRate),
                              std::uint8_t(kOutputChannels)};
    pa_proplist* props = pa_proplist_new();
    pa_proplist_sets(props, PA_PROP_MEDIA_ROLE, "music");
    pa_proplist_sets(props, PA_PROP_MEDIA_NAME, kAppName);
    stream_ = pa_stream_new_with_proplist(context_, kAppName, &spec, nullptr, props);
    pa_proplist_free(props);
    if (!stream_) return;
    pa_stream_set_state_callback(stream_, onStreamState, this);
    pa_stream_set_write_callback(stream_, onWrite, this);
    pa_stream_set_moved_callback(stream_, onMoved, this);
    pa_stream_set_suspended_callback(stream_, onStreamState, this);
    pa_buffer_attr attr{};
    attr.maxlength = std::uint32_t(-1);
    attr.tlength = std::uint32_t(pa_usec_to_bytes(kServerHoldsUs, &spec));
    attr.prebuf = std::uint32_t(-1);
    attr.minreq = std::uint32_t(pa_usec_to_bytes(kAskedForUs, &spec));
    attr.fragsize = std::uint32_t(-1);
    const char* sink = nullptr;
    openName_.clear();
    for (std::size_t i = 0; i < sinkDescriptions_.size(); ++i)
        if (!wanted.empty() && !choice_.refuses(wanted) && sinkDescriptions_[i] == wanted) {
            sink = sinkNames_[i].c_str();
            openName_ = wanted;
        }
    choice_.follow(openName_);
    streamReady_ = false;
    shownName_.clear();
    written_ = 0;
    readFrame_ = 0;
    lastPlaying_ = 0;
    silenceFrom_ = -1;
    serverPlays_ = false;
    tookOver_ = false;
    timingAsked_ = false;
    count_ = 0;
    seekNext_ = false;
    rewriting_ = false;
    const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_NOT_MONOTONIC);
    if (pa_stream_connect_playback(stream_, sink, &attr, flags, nullptr, nullptr) < 0) {
        pa_stream_unref(stream_);
        stream_ = nullptr;
        return;
    }
    core_->sinkHolds.store(plan_.on(OutputInput::opened(nowNs(), core_->shouldRest())).holdMusic);
}

void PulseBackend::closeStream() {
    if (!stream_) return;
    handOver(kNoReader);
    if (tookOver_) giveBackUnheard();
    handOver(kSink);
    pa_stream_set_state_callback(stream_, nullptr, nullptr);
    pa_stream_set_write_callback(stream_, nullptr, nullptr);
    pa_stream_set_moved_callback(stream_, nullptr, nullptr);
    pa_stream_set_suspended_callback(stream_, nullptr, nullptr);
    if (tick_) api()->time_free(tick_);
    if (retryEvent_) api()->time_free(retryEvent_);
    tick_ = nullptr;
    retryEvent_ = nullptr;
    pa_stream_disconnect(stream_);
    pa_stream_unref(stream_);
    stream_ = nullptr;
    streamReady_ = false;
    core_->sinkHolds.store(false);
}

// The supervisor (lock held): at most one output takes from the ring; the main loop's thread
// holds the gate while it writes, and the frames it held are let go when the sink takes over.
void PulseBackend::handOver(int reader) {
    core_->owner.store(kNoReader);
    while (core_->busy.load()) std::this_thread::yield();
    if (reader == kSink) core_->ring.hold(false);
    core_->owner.store(reader);
    core_->wakeOutputs();
}

void PulseBackend::takeOver() {
    tookOver_ = true;
    handOver(kNoReader);
    core_->ring.hold(true);
    core_->deviceFrames = 0;
    core_->startupLeft = 0;
    core_->fadeLeft = 0;
    lastAnswerNs_ = nowNs();
    startedNs_ = nowNs();
    seenActions_ = core_->actions.load();
    applied_ = core_->controlsNow();
    handOver(kDevice);
    core_->sinkHolds.store(false);
}

void PulseBackend::publish() {
    std::lock_guard lock(core_->mutex);
    core_->published.deviceOpen = stream_ != nullptr || plan_.state() == OutputState::Resting;
    core_->published.device = openName_;
    core_->published.devices = sinkDescriptions_;
}

// What the plan decided on the time that passed. A hung server is not waited for: the context is
// closed (what the server held and did not play goes back to the ring) and a new one begun.
void PulseBackend::carryOut(const OutputStep& step, const std::string& wanted) {
    say(step);
    if (step.close) {
        if (plan_.state() == OutputState::Resting)
            closeStream();
        else
            closeContext(); // a connection the server did not answer in time
    }
    if (step.toSink) {
        closeContext();
        say(plan_.on(OutputInput::ended(OutputInput::Kind::Gone, nowNs(), nullptr,
                                        OutputInput::Retry::AtOnce)));
    }
    if (step.takeOver) takeOver();
    if (!step.open) return;
    if (!context_) {
        contextReady_ = false;
        if (openContext()) {
            plan_.on(OutputInput::at(OutputInput::Kind::Connecting, nowNs()));
        } else {
            closeContext();
            plan_.on(OutputInput::ended(OutputInput::Kind::Failed, nowNs(), nullptr));
        }
    } else if (contextReady_ && !stream_) {
        openStream(wanted);
        if (!stream_) plan_.on(OutputInput::ended(OutputInput::Kind::Failed, nowNs(), nullptr));
    }
}

// The context: a server gone or refusing is given up (and tried again every second).
void PulseBackend::watchContext() {
    if (!context_) return;
    const pa_context_state_t state = pa_context_get_state(context_);
    if (!PA_CONTEXT_IS_GOOD(state)) {
        const bool wasReady = contextReady_;
        closeContext();
        say(plan_.on(OutputInput::ended(OutputInput::Kind::Gone, nowNs(),
                                        wasReady ? "the sound server went away" : nullptr)));
    } else if (state == PA_CONTEXT_READY && !contextReady_) {
        contextReady_ = true;
        meetServer();
        // Opened at once, unless nothing sounds after a rest.
        if (plan_.state() == OutputState::Connecting)
            carryOut(plan_.on(OutputInput::at(OutputInput::Kind::Connected, nowNs())), wanted_);
    }
}

void PulseBackend::watchStream() {
    if (stream_ && !PA_STREAM_IS_GOOD(pa_stream_get_state(stream_))) {
        // The server ended our stream (its output went away, or it refused our format): the
        // chosen output is left for the default one until the choice changes; the default is
        // tried again after a growing interval, the sink carrying the music meanwhile.
        const bool onDefault = openName_.empty();
        if (!onDefault) {
            std::fprintf(stderr, "The sound server ended the music's stream on %s.\n",
                         openName_.c_str());
            choice_.refused(openName_, nowNs());
        }
        closeStream();
        // The first end on the default is tried again at once and not said: a server that shuts
        // down ends its streams before it closes the connection, and that outage is said once,
        // as the server going away.
        const bool again = onDefault && std::exchange(defaultEnded_, true);
        say(plan_.on(OutputInput::ended(
            OutputInput::Kind::Failed, nowNs(),
            again ? "the sound server ended the music's stream" : nullptr,
            again ? OutputInput::Retry::BackingOff : OutputInput::Retry::AtOnce)));
    }
    if (stream_ && tookOver_ && pa_stream_is_suspended(stream_) == 1) {
        // Its output was suspended under it (by the user, or another program took the
        // device) and reads no more: the sink carries the music, and a new stream plays silence
        // there until the output is resumed and under way again.
        closeStream();
        say(plan_.on(OutputInput::ended(OutputInput::Kind::Gone, nowNs(), "the output is suspended",
                                        OutputInput::Retry::BackingOff)));
    }
    if (stream_ && !streamReady_ && pa_stream_get_state(stream_) == PA_STREAM_READY) {
        // It plays silence until the server is under way (PulseAudio may take our first
        // second and wait a while before it plays on, as it starts a sink that rendered far
        // ahead); the sink carries the music meanwhile, or the music waits for it.
        streamReady_ = true;
        lastAnswerNs_ = nowNs();
        plan_.on(OutputInput::at(OutputInput::Kind::Running, nowNs()));
        const char* sink = pa_stream_get_device_name(stream_);
        playingOn_ = sink ? sink : "";
        tick_ = api()->time_new(api(), nullptr, onTick, this);
        restartTick(tick_);
    }
    if (stream_ && streamReady_ && !tookOver_ && serverPlays_) {
        defaultEnded_ = false;
        carryOut(plan_.on(OutputInput::started(
                     nowNs(),
                     "the sound server, " + (openName_.empty() ? "system default" : openName_))),
                 wanted_);
    }
}

// The stream is called after the track heard: a new name once the server plays its first frame.
void PulseBackend::showName(const std::string& name, std::uint64_t from) {
    if (!stream_ || !streamReady_ || name.empty() || name == shownName_) return;
    if (tookOver_ && (count_ == 0 ? core_->ring.framesRead() : piece(0).ring) < from) return;
    pa_proplist* props = pa_proplist_new();
    pa_proplist_sets(props, PA_PROP_MEDIA_NAME, name.c_str());
    drop(pa_stream_proplist_update(stream_, PA_UPDATE_REPLACE, props, nullptr, nullptr));
    pa_proplist_free(props);
    shownName_ = name;
}

// A new choice of output: the playing stream moves there (the server moves it without a gap).
void PulseBackend::followChoice(const std::string& wanted) {
    choice_.choose(wanted);
    // Only a new choice moves it: where the desktop's mixer moved it, it stays.
    if (!stream_ || !streamReady_ || !choice_.moves(wanted)) return;
    std::string sink = wanted.empty() ? defaultSink_ : std::string();
    for (std::size_t i = 0; i < sinkDescriptions_.size(); ++i)
        if (!wanted.empty() && sinkDescriptions_[i] == wanted) sink = sinkNames_[i];
    if (sink.empty()) return; // not there (yet): it plays on where it is until it is listed
    choice_.follow(wanted);
    openName_ = wanted;
    if (sink == playingOn_) return; // the user put it there in the desktop's mixer
    ownMoveTo_ = sink;
    drop(pa_context_move_sink_input_by_name(context_, pa_stream_get_index(stream_), sink.c_str(),
                                            onMoveDone, this));
}

// Outputs added or removed, the default changed: the list (and the default) are asked anew, so
// the Output device menu is current also while nothing plays. A stream the server moved plays
// on where it is, shown there.
void PulseBackend::meetServer() {
    pa_context_set_subscribe_callback(context_, onServerEvent, this);
    drop(pa_context_subscribe(context_,
                              static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SINK |
                                                                  PA_SUBSCRIPTION_MASK_SERVER),
                              nullptr, nullptr));
    askServer();
}

void PulseBackend::onServerEvent(pa_context*, pa_subscription_event_type_t type, std::uint32_t,
                                 void* self) {
    auto& me = *static_cast<PulseBackend*>(self);
    // An output added or removed, or a new default: a stream the server ended may play now.
    const auto what = type & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
    const auto facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
    if (what != PA_SUBSCRIPTION_EVENT_CHANGE || facility == PA_SUBSCRIPTION_EVENT_SERVER) {
        me.outputsChanged_ = true;
    }
    me.askServer();
}

// An output that refuses our stream leaves it where it was, shown there.
void PulseBackend::onMoveDone(pa_context*, int success, void* self) {
    auto& me = *static_cast<PulseBackend*>(self);
    if (success) return;
    me.ownMoveTo_.clear();
    if (me.stream_) onMoved(me.stream_, self);
}

void PulseBackend::onMoved(pa_stream* stream, void* self) {
    auto& me = *static_cast<PulseBackend*>(self);
    const char* sink = pa_stream_get_device_name(stream);
    if (!sink) return;
    me.openName_.clear();
    for (std::size_t i = 0; i < me.sinkNames_.size(); ++i)
        if (me.sinkNames_[i] == sink && me.sinkNames_[i] != me.defaultSink_)
            me.openName_ = me.sinkDescriptions_[i];
    if (sink == me.ownMoveTo_) {
        me.ownMoveTo_.clear();
    } else if (sink != me.playingOn_) {
        // Not our move: judged once the server has listed its outputs and default anew.
        me.movedFrom_ = me.playingOn_;
        me.movedTo_ = sink;
        me.askServer();
    }
    me.playingOn_ = sink;
    me.core_->supervisorWake.post();
}

// A move in the desktop's mixer is the user's choice, kept like one from the Output device menu;
// one the server made is not: a stream rescued from an output that went away, or following a new
// default while the music follows the default.
void PulseBackend::judgeMove() {
    const auto listed = [&](const std::string& name) {
        return std::find(sinkNames_.begin(), sinkNames_.end(), name) - sinkNames_.begin();
    };
    const auto to = std::size_t(listed(movedTo_));
    const bool fromStillThere = std::size_t(listed(movedFrom_)) < sinkNames_.size();
    const bool followsDefault = choice_.followed().empty() && movedTo_ == defaultSink_;
    if (fromStillThere && !followsDefault && to < sinkNames_.size()) {
        {
            std::lock_guard lock(core_->mutex);
            core_->mixerChoice = sinkDescriptions_[to];
        }
        core_->mixerChose.store(true);
        core_->producerWake.post();
    }
    movedFrom_.clear();
    movedTo_.clear();
}

void PulseBackend::run() {
    raiseRenderPriority();
    pa_threaded_mainloop_lock(loop_);
    contextReady_ = true;
    meetServer();
    while (!core_->stopping.load()) {
        std::string name;
        std::uint64_t nameFrom = 0;
        {
            std::lock_guard lock(core_->mutex);
            wanted_ = core_->preferred;
            core_->preferredChanged = false;
            name = core_->mediaName;
            nameFrom = core_->mediaNameFrom;
        }
        watchContext();
        if (contextReady_) watchStream();
        if (std::exchange(outputsChanged_, false))
            plan_.on(OutputInput::at(OutputInput::Kind::OutputsChanged, nowNs()));
        // The stream's answers (its writes and timing) are the main loop's, read under the lock.
        carryOut(plan_.on(OutputInput::tick(nowNs(), core_->shouldRest(), lastAnswerNs_)), wanted_);
        if (contextReady_) {
            followChoice(wanted_);
            showName(name, nameFrom);
        }
        publish();
        // While a stream is open or the server is being reached it looks every 100 ms (an
        // answer, a rest, the name shown). Connected, with nothing open and nothing to play,
        // nothing is due: the server's events and the owner wake it.
        const bool idle =
            contextReady_ && !stream_ && core_->shouldRest() && plan_.state() != OutputState::Hung;
        pa_threaded_mainloop_unlock(loop_);
        if (idle)
            core_->supervisorWake.wait();
        else
            core_->supervisorWake.waitUntil(Clock::now() + milliseconds(100));
        pa_threaded_mainloop_lock(loop_);
    }
    closeContext();
    pa_threaded_mainloop_unlock(loop_);
    {
        std::lock_guard lock(core_->mutex);
        core_->published.deviceOpen = false;
        core_->published.device.clear();
    }
}

void PulseBackend::onContextState(pa_context*, void* self) {
    static_cast<PulseBackend*>(self)->core_->supervisorWake.post();
}

void PulseBackend::onStreamState(pa_stream*, void* self) {
    static_cast<PulseBackend*>(self)->core_->supervisorWake.post();
}

// The server's name and its outputs: descriptions are what the output menu shows, names what
// the server takes.
void PulseBackend::askServer() {
    drop(pa_context_get_server_info(context_, onServer, this));
    drop(pa_context_get_sink_info_list(context_, onSinks, this));
}

void PulseBackend::onServer(pa_context*, const pa_server_info* info, void* self) {
    auto& me = *static_cast<PulseBackend*>(self);
    // pipewire-pulse names itself "PulseAudio (on PipeWire ...)" and cannot rewind its graph.
    me.takesBackRendered_ =
        info && info->server_name && !std::strstr(info->server_name, "PipeWire");
    if (info && info->default_sink_name) me.defaultSink_ = info->default_sink_name;
}

void PulseBackend::onSinks(pa_context*, const pa_sink_info* info, int eol, void* self) {
    auto& me = *static_cast<PulseBackend*>(self);
    if (eol) {
        me.sinkNames_.swap(me.listedNames_);
        me.sinkDescriptions_.swap(me.listedDescriptions_);
        me.listedNames_.clear();
        me.listedDescriptions_.clear();
        if (!me.movedTo_.empty()) me.judgeMove();
        me.core_->supervisorWake.post();
        return;
    }
    if (!info || !info->name) return;
    me.listedNames_.emplace_back(info->name);
    me.listedDescriptions_.emplace_back(info->description ? info->description : info->name);
}

void PulseBackend::onActionFd(pa_mainloop_api*, pa_io_event*, int fd, pa_io_event_flags_t,
                              void* self) {
    std::uint64_t count = 0;
    (void)!::read(fd, &count, sizeof count);
    auto& me = *static_cast<PulseBackend*>(self);
    if (me.stream_ && me.streamReady_ && me.core_->owner.load() == kDevice &&
        me.core_->actions.load() != me.seenActions_)
        me.askWhereItPlays();
}

void PulseBackend::onRetry(pa_mainloop_api* api, pa_time_event* event, const struct timeval*,
                           void* self) {
    auto& me = *static_cast<PulseBackend*>(self);
    api->time_free(event);
    me.retryEvent_ = nullptr;
    if (me.stream_ && me.rewriting_) me.askWhereItPlays();
}

// The server asks for more each time it has played a request's size (20 ms; PipeWire every graph
// cycle or two). A request does the tick's work once a quarter of a tick has passed since the
// last: on PipeWire the requests then carry the ticks, and the loop's thread wakes less often.
// Otherwise it tops the queue up only when it ran short (at the start, after a hold-up).
void PulseBackend::onWrite(pa_stream*, std::size_t, void* self) {
    auto& me = *static_cast<PulseBackend*>(self);
    me.lastAnswerNs_ = nowNs();
    if (me.tick_ && me.lastAnswerNs_ >= me.tickDueNs_ - std::int64_t(kTickUs) * 1000 * 3 / 4)
        onTick(me.api(), me.tick_, nullptr, self);
    else
        me.fill(kShortFrames);
}

// Every 40 ms while the stream plays: the queue is topped up, and every other time the server is
// asked where it plays (which also tells that it answers). Each wakeup of this thread costs a
// dozen system calls; at 10 ms the client took twice the CPU of mpv's. The server's requests are
// for 20 ms (a request size of 40 ms made PipeWire's graph cycle longer, and every action heard
// later); actions come in through the eventfd, not the tick.
void PulseBackend::onTick(pa_mainloop_api*, pa_time_event* event, const struct timeval*,
                          void* self) {
    auto& me = *static_cast<PulseBackend*>(self);
    me.restartTick(event);
    if (!me.stream_ || !me.streamReady_) return;
    me.fill();
    // Asked every other tick: each answer wakes this thread too, and the queue is counted from
    // the last one aged to now.
    if (!me.timingAsked_ && nowNs() - me.heardNs_ >= std::int64_t(kTickUs) * 1000 * 3 / 2) {
        me.timingAsked_ = true;
        drop(pa_stream_update_timing_info(me.stream_, onTiming, self));
    }
}

void PulseBackend::restartTick(pa_time_event* event) {
    struct timeval next {};
    pa_timeval_add(pa_gettimeofday(&next), kTickUs);
    tickDueNs_ = nowNs() + std::int64_t(kTickUs) * 1000;
    api()->time_restart(event, &next);
}

void PulseBackend::onTiming(pa_stream* stream, int success, void* self) {
    auto& me = *static_cast<PulseBackend*>(self);
    me.timingAsked_ = false;
    if (stream != me.stream_ || !me.streamReady_ || !success) return;
    me.lastAnswerNs_ = nowNs();
    me.heard();
    me.fill(kShortFrames);
}

void PulseBackend::onRewriteTiming(pa_stream* stream, int success, void* self) {
    auto& me = *static_cast<PulseBackend*>(self);
    if (stream != me.stream_ || !me.streamReady_ || !me.rewriting_) return;
    if (!success) {
        // Not told where it plays: the action is heard at the end of what is queued.
        me.applied_ = me.core_->controlsNow();
        me.rewriting_ = false;
        return;
    }
    me.lastAnswerNs_ = nowNs();
    me.heard();
    me.rewrite();
}

void PulseBackend::askWhereItPlays() {
    rewriting_ = true;
    wroteSilence_ = false;
    seenActions_ = core_->actions.load();
    drop(pa_stream_update_timing_info(stream_, onRewriteTiming, this));
}

std::int64_t PulseBackend::playingFrame() const {
    const pa_timing_info* timing = pa_stream_get_timing_info(stream_);
    if (!timing) return 0;
    std::int64_t frame = timing->read_index / std::int64_t(kFrameBytes);
    // Before it plays (or run dry) the sink holds nothing of ours, and after its start only what
    // it has rendered since.
    if (takesBackRendered_ && timing->playing) {
        const auto sinceStart = std::max<std::int64_t>(0, nowNs() - startedNs_) / 1000;
        const auto rendered = std::min<std::int64_t>(std::int64_t(timing->sink_usec), sinceStart);
        frame -= rendered * kOutputRate / 1'000'000;
    }
    return frame + framesSinceAnswer();
}

// Frames the server has played since it said where it plays.
std::int64_t PulseBackend::framesSinceAnswer() const {
    const pa_timing_info* timing = pa_stream_get_timing_info(stream_);
    if (!timing || !timing->playing) return 0;
    const pa_usec_t age = std::min(pa_timeval_age(&timing->timestamp), kLongestAnswerAgeUs);
    return std::int64_t(age) * kOutputRate / 1'000'000;
}

// What is played can no longer be taken back: its pieces are forgotten and their frames let go.
void PulseBackend::heard() {
    heardNs_ = nowNs();
    const pa_timing_info* timing = pa_stream_get_timing_info(stream_);
    if (timing) readFrame_ = timing->read_index / std::int64_t(kFrameBytes);
    // Under way: it has read 100 ms past what it took at once to start.
    if (timing && timing->playing && !serverPlays_ &&
        readFrame_ > queueFrames() + kOutputRate / 10) {
        serverPlays_ = true;
        core_->supervisorWake.post();
    }
    if (count_ == 0) return;
    const std::int64_t playing = playingFrame();
    lastPlaying_ = playing;

    // A sink that renders far ahead is taken back only as far as the ring can hold, so the
    // render-ahead thread never waits for it.
    const std::uint64_t written = core_->ring.framesWritten();
    while (count_ > 1 &&
           (piece(1).stream <= playing || written - piece(0).ring > kRingFrames / 2)) {
        first_ = (first_ + 1) % kPieces;
        --count_;
    }
    letGoTo_ = piece(0).ring;
}

// The stream ends (the server went away, hangs, or the output rests): what the server held and
// did not play goes back to the ring, so the sink plays on from the frame last heard.
void PulseBackend::giveBackUnheard() {
    // The server's last word: a stream that failed has no timing any more.
    const std::int64_t playing = lastPlaying_;
    std::size_t at = 0;
    while (at + 1 < count_ && piece(at + 1).stream <= playing) ++at;
    while (at < count_ && piece(at).eventsBefore != core_->eventsNoted) ++at;
    if (at == count_) return;
    core_->ring.rewind(piece(at).ring);
    core_->gain = piece(at).gain;
    count_ = 0;
}

// What is queued past the point the server is about to play is written again from there, with
// what the owner changed applied at the frame where it is heard.
void PulseBackend::rewrite() {
    applied_ = core_->controlsNow();
    // Our write travels to the server about as long as its answer took to come back.
    const std::int64_t from = playingFrame() + aheadOfPlay() + framesSinceAnswer();
    std::size_t at = 0;
    while (at < count_ && piece(at).stream < from) ++at;
    // Never back past a piece in which an event was noted: the session log holds it already.
    while (at < count_ && piece(at).eventsBefore != core_->eventsNoted) ++at;
    if (at < count_) {
        // A cut waits for the frames past it to be mixed (a moment), so it is made here.
        const std::uint64_t cut = applied_.cutTo;
        if (cut > piece(at).ring && core_->ring.framesWritten() < cut + kPieceFrames &&
            !core_->producerIdle.load()) {
            if (!retryEvent_) {
                retryEvent_ = api()->time_new(api(), nullptr, onRetry, this);
                struct timeval when {};
                pa_timeval_add(pa_gettimeofday(&when), 2000);
                api()->time_restart(retryEvent_, &when);
            }
            return;
        }
        if (core_->enter(kDevice)) {
            const Piece& back = piece(at);
            core_->ring.rewind(back.ring);
            core_->gain = back.gain;
            written_ = back.stream;
            count_ = at;
            seekNext_ = true;
            core_->leave();
        }
    } else if (count_ == 0 && silenceFrom_ >= 0 && from < written_) {
        // What was queued before the stream took over is silence: the music goes over it.
        written_ = std::max(from, silenceFrom_);
        seekNext_ = true;
    }
    rewriting_ = false;
    fill();
}

// Tops the server's queue up to kServerHoldsUs by our own count: a rewrite writes more than the
// server asked for (it counts the rewritten bytes as new), so its requests are not what to go by.
void PulseBackend::fill(std::int64_t unlessShortOf) {
    if (rewriting_ || !stream_ || !streamReady_) return;
    // An action, or music after silence the output wrote because nothing sounded: what is
    // queued is written again from where the server plays.
    if (core_->owner.load() == kDevice &&
        (core_->actions.load() != seenActions_ || (wroteSilence_ && core_->readyToPlay()))) {
        wroteSilence_ = false;
        askWhereItPlays();
        return;
    }
    // After the server ran past what we wrote, more than a whole queue is wanted: a buffer at a
    // time.
    std::int64_t wanted = queueFrames() - (written_ - readFrame_ - framesSinceAnswer());
    if (wanted <= unlessShortOf) return;
    while (wanted > 0) {
        std::int64_t frames = std::min(wanted, queueFrames());
        if (core_->owner.load() != kDevice) {
            writeSilence(frames);
        } else if ((frames = writeMusic(frames)) == 0) {
            break;
        }
        wanted -= frames;
    }
}

// Before the stream takes over: silence, which the first rewrite replaces.
void PulseBackend::writeSilence(std::int64_t frames) {
    if (silenceFrom_ < 0) silenceFrom_ = written_;
    std::memset(buffer_.data(), 0, std::size_t(frames) * kFrameBytes);
    pa_stream_write(stream_, buffer_.data(), std::size_t(frames) * kFrameBytes, nullptr, 0,
                    PA_SEEK_RELATIVE);
    written_ += frames;
    wroteSilence_ = true;
}

// Up to frames frames (at most a queue): what the ring holds, or silence while nothing sounds.
// Returns the frames written. Taken within one hold of the gate (one wakeup of the render-ahead
// thread). PulseAudio gets a write per piece: its sink renders a write at a time, and its monitor
// hands on what it rendered up to one such block past the play point, so a rewrite behind that
// point is played but not in a recording of the output (with 40 ms writes, the first 9 ms of a
// pause's fade were missing there). PipeWire copies what it gets into its own buffer: one write.
std::int64_t PulseBackend::writeMusic(std::int64_t frames) {
    if (!core_->enter(kDevice)) return 0;
    core_->ring.letGo(letGoTo_);
    std::int64_t done = 0;
    while (done < frames) {
        std::size_t n = std::size_t(std::min<std::int64_t>(kPieceFrames, frames - done));
        const bool sounding =
            !core_->gain.silent() && !(core_->producerIdle.load() && core_->ring.size() == 0);
        if (sounding) n = std::min(n, core_->ring.size());
        wroteSilence_ = !sounding;
        if (n == 0) break;
        Piece next;
        next.stream = written_ + done;
        next.frames = int(n);
        next.ring = core_->ring.framesRead();
        next.gain = core_->gain;
        next.eventsBefore = core_->eventsNoted;
        core_->take(buffer_.data() + done * kOutputChannels, n, false, applied_);
        if (count_ == kPieces) {
            first_ = (first_ + 1) % kPieces;
            --count_;
        }
        pieces_[(first_ + count_) % kPieces] = next;
        ++count_;
        if (takesBackRendered_) send(done, done + std::int64_t(n));
        done += std::int64_t(n);
    }
    core_->leave();
    if (done == 0) return 0;
    if (!takesBackRendered_) send(0, done);
    silenceFrom_ = -1;
    written_ += done;
    return done;
}

// Writes the buffer's frames [from, to) at written_ + from: where a rewrite sent it, or on.
void PulseBackend::send(std::int64_t from, std::int64_t to) {
    const std::int64_t offset = seekNext_ ? (written_ + from) * std::int64_t(kFrameBytes) : 0;
    pa_stream_write(stream_, buffer_.data() + from * kOutputChannels,
                    std::size_t(to - from) * kFrameBytes, nullptr, offset,
                    seekNext_ ? PA_SEEK_ABSOLUTE : PA_SEEK_RELATIVE);
    seekNext_ = false;
}

} // namespace

std::unique_ptr<OutputBackend> connectServerBackend(std::shared_ptr<DeviceOutput::Core> core) {
    auto backend = std::make_unique<PulseBackend>(std::move(core));
    if (!backend->connect()) return nullptr;
    return backend;
}

} // namespace c3::audio::output
