#pragma once
// What the output stage does next, decided without SDL or a sound server: the output's life as one
// state and one transition function (OutputPlan::on), the choice of device (DeviceChoice) and the
// one-line outage messages. A backend feeds it what it saw and the time (a clock value it passes
// in; nothing here reads a clock) and carries out the step it answers with its own library's calls.
// Internal to DeviceOutput; one plan per backend, used on the supervisor thread only.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace c3::audio::output {

enum class OutputState {
    Lost,       // nothing open (none yet, gone, or it would not start): tried again at retryAt()
    Connecting, // a connection to the server begun, not answered yet
    Starting,   // open and silent until the device asks for blocks or the server is under way
    Playing,    // open and taking from the ring (quiet while nothing sounds, closed after a rest)
    Hung,       // open but not answering: the sink carries the music
    Resting,    // closed because nothing sounded; opened again when music comes
};

// The times and the habits of one backend.
struct OutputRules {
    std::int64_t retryNs = 1'000'000'000;
    std::int64_t hungAfterNs = 500'000'000; // no answer while it should play
    std::int64_t closeAfterRestNs = 5'000'000'000;
    std::int64_t startWithinNs = 0;    // a running output not started within this is given up
    std::int64_t connectWithinNs = 0;  // a connection not answered within this is begun anew
    std::int64_t leaveHungAfterNs = 0; // a hung output left behind for good after this
    std::int64_t backOffFirstNs = 1'000'000'000; // see OutputInput::Retry::BackingOff
    std::int64_t backOffLongestNs = 32'000'000'000;
    bool hungWhileStarting = false; // no answer while starting counts as hung too
    bool retryAtRest = false;       // a lost output is tried again also while nothing sounds

    // SDL's device: one that asks for no blocks within 5 s of being set going is given up. (Its
    // PipeWire driver's hung devices are left behind: the backend sets leaveHungAfterNs.)
    static OutputRules sdl();
    // The sound server's own client: a connection not answered within 2 s is begun anew; no
    // answer counts as hung also before the stream took over; it connects again also while
    // nothing plays, so the output menu stays current.
    static OutputRules server();
};

// What the backend saw.
struct OutputInput {
    enum class Kind {
        Tick,           // time passed: resting and answeredNs say how the output is
        Connecting,     // a connection was begun
        Connected,      // the server answered it
        Opened,         // an output opened (paused or silent)
        Running,        // it was set going (an SDL device unpaused, a stream ready)
        Paused,         // it was paused because nothing sounds
        Started,        // it asked for its first blocks or its server is under way
        Failed,         // an open or a connection failed; why (if any) is said once
        Gone,           // what was open went away; why (if any) is said once
        OutputsChanged, // outputs added or removed, or a new default: what failed may play now
    };
    // When a Failed or Gone output is tried again.
    enum class Retry {
        Soon,      // after OutputRules::retryNs
        AtOnce,    // at the next tick
        BackingOff // after a growing interval (an output that ended our stream or is suspended):
                   // doubling from backOffFirstNs to backOffLongestNs, from the first again once
                   // it starts or the outputs change
    };
    Kind kind = Kind::Tick;
    std::int64_t nowNs = 0;
    bool resting = false;        // Tick, Opened: nothing sounds
    std::int64_t answeredNs = 0; // Tick: the output's last sign of life
    const char* why = nullptr;   // Failed, Gone
    Retry retry = Retry::Soon;   // Failed, Gone
    std::string where;           // Started: what plays, for the line that says it is back

    static OutputInput at(Kind kind, std::int64_t now) {
        OutputInput in;
        in.kind = kind;
        in.nowNs = now;
        return in;
    }
    static OutputInput tick(std::int64_t now, bool resting, std::int64_t answeredNs) {
        OutputInput in = at(Kind::Tick, now);
        in.resting = resting;
        in.answeredNs = answeredNs;
        return in;
    }
    static OutputInput opened(std::int64_t now, bool resting) {
        OutputInput in = at(Kind::Opened, now);
        in.resting = resting;
        return in;
    }
    static OutputInput started(std::int64_t now, std::string where) {
        OutputInput in = at(Kind::Started, now);
        in.where = std::move(where);
        return in;
    }
    // Failed or Gone.
    static OutputInput ended(Kind kind, std::int64_t now, const char* why,
                             Retry retry = Retry::Soon) {
        OutputInput in = at(kind, now);
        in.why = why;
        in.retry = retry;
        return in;
    }
};

// What the backend does now, in this order.
struct OutputStep {
    bool close = false;     // close what is open
    bool abandon = false;   // leave the hung output open for good (closing would wait for it)
    bool toSink = false;    // hand the ring to the sink, leaving the output as it is
    bool open = false;      // open (or connect) now
    bool takeOver = false;  // hand the ring to the output
    bool holdMusic = false; // Opened: the music waits for the new output (nothing sounded)
    std::string say;        // one line for the terminal, or nothing
};

class OutputPlan {
  public:
    explicit OutputPlan(const OutputRules& rules) : rules_(rules) {}

    // The transition function.
    OutputStep on(const OutputInput& input);

    OutputState state() const { return state_; }
    std::int64_t retryAt() const { return retryAt_; }
    // When a resting output is due to close; 0 when it is not resting.
    std::int64_t restEndsAt() const {
        return restSince_ < 0 ? 0 : restSince_ + rules_.closeAfterRestNs;
    }
    bool running() const { return runningSince_ >= 0; }
    std::int64_t hungAt() const { return hungAt_; }
    OutputRules& rules() { return rules_; }

  private:
    void enter(OutputState state, std::int64_t now);
    void lose(OutputStep& step, std::int64_t now, const char* why, OutputInput::Retry retry);
    void sayLost(OutputStep& step, const char* why);

    OutputRules rules_;
    OutputState state_ = OutputState::Lost;
    std::int64_t since_ = 0;   // entered the state
    std::int64_t retryAt_ = 0; // Lost: tried again from then
    bool firstTry_ = true;     // the first open is made also while nothing sounds
    bool fromRest_ = false;    // the open under way brings a resting output back
    std::int64_t runningSince_ = -1;
    std::int64_t restSince_ = -1; // an open output with nothing to play, since then
    std::int64_t hungAt_ = 0;
    bool outage_ = false;       // said that there is no output
    std::int64_t backOff_ = -1; // the next growing interval; -1: the first
};

// Which output to open for the user's choice. The chosen output is opened while it is listed;
// one that refuses leaves the default playing and is tried again when the choice or the list
// changes, or after 2 s, doubling up to 64 s.
class DeviceChoice {
  public:
    static constexpr std::int64_t kFirstRetryNs = 2'000'000'000;
    static constexpr std::int64_t kLongestRetryNs = 64'000'000'000;

    // The chosen output when it is listed, else the default ("").
    static std::string listed(const std::string& chosen, const std::vector<std::string>& list);

    // A new choice forgets a refusal made for another one.
    void choose(const std::string& chosen);
    // An output that would not open, or that the server ended: tried again after the back-off.
    void refused(const std::string& name, std::int64_t now);
    // A switch to it that failed: the back-off doubles while the same output refuses, and starts
    // anew for another one or when fresh (a new choice or a new list).
    void refusedAgain(const std::string& name, std::int64_t now, bool fresh);
    void accepted();
    // Whether a try of name is due (the default always is).
    bool mayTry(const std::string& name, std::int64_t now, bool listChanged, bool asked) const;
    // Whether name refused for the choice made (whatever the time).
    bool refuses(const std::string& name) const { return !name.empty() && name == refused_; }
    std::int64_t retryAt() const { return retryAt_; }

    // Only a new choice moves a playing stream: where the desktop's mixer moved it, it stays.
    bool moves(const std::string& chosen) const { return chosen != followed_; }
    void follow(const std::string& chosen) { followed_ = chosen; }
    const std::string& followed() const { return followed_; }

  private:
    std::string refused_;
    std::string refusedFor_; // the choice it was refused for
    std::string followed_;   // the choice the stream was put on
    std::int64_t delay_ = kFirstRetryNs;
    std::int64_t retryAt_ = 0;
};

} // namespace c3::audio::output
