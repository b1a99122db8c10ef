/*
 * Turns each timed report from a backend into the next step for its output, and separately keeps
 * which device refused and when to try it again. OutputPlan::on() switches on the input and, for a
 * tick, on the state; failures go through lose(), which sets the retry time and the outage line.
 * The backend carries out the returned step and reports the result as a new input, so an open is
 * only a request until Opened or Failed comes back. DeviceChoice shares no state with the plan.
 */
#include "engine/audio/OutputPlan.h"

#include <algorithm>
#include <utility>

namespace c3::audio::output {

OutputRules OutputRules::sdl() {
    OutputRules rules;
    rules.startWithinNs = 5'000'000'000;
    return rules;
}

// startWithinNs stays 0, which switches that limit off; a silent start is caught by hungAfterNs
// instead.
OutputRules OutputRules::server() {
    OutputRules rules;
    rules.connectWithinNs = 2'000'000'000;
    rules.hungWhileStarting = true;
    rules.retryAtRest = true;
    return rules;
}

// The state is already the new one when the step is returned: the SDL supervisor reads it to tell
// a close for a rest from one after a loss.
OutputStep OutputPlan::on(const OutputInput& in) {
    using Kind = OutputInput::Kind;
    OutputStep step;
    const std::int64_t now = in.nowNs;
    switch (in.kind) {
    case Kind::Tick: {
        if (!in.resting)
            restSince_ = -1;
        else if (restSince_ < 0)
            restSince_ = now;
        switch (state_) {
        case OutputState::Lost:
            // The first open is made whatever plays; after a loss a backend may wait for music.
            if (now >= retryAt_ && (firstTry_ || rules_.retryAtRest || !in.resting)) {
                firstTry_ = false;
                // Set before the result is known, so ticks meanwhile do not ask for a second open;
                // lose() replaces it on failure.
                retryAt_ = now + rules_.retryNs;
                step.open = true;
            }
            break;
        case OutputState::Connecting:
            if (rules_.connectWithinNs > 0 && now - since_ > rules_.connectWithinNs) {
                step.close = true;
                enter(OutputState::Lost, now);
                retryAt_ = now;
            }
            break;
        case OutputState::Resting:
            if (!in.resting) {
                fromRest_ = true;
                step.open = true;
            }
            break;
        case OutputState::Starting:
        case OutputState::Playing: {
            if (restSince_ >= 0 && now - restSince_ >= rules_.closeAfterRestNs) {
                step.close = true;
                enter(OutputState::Resting, now);
                break;
            }
            // A paused output is not expected to answer, so neither limit below applies to it.
            if (!running()) break;
            if (state_ == OutputState::Starting && rules_.startWithinNs > 0 &&
                now - runningSince_ > rules_.startWithinNs) {
                step.close = true;
                lose(step, now, "the output device does not start", OutputInput::Retry::Soon);
                break;
            }
            // Silence from before it was set going does not count: last answer at 10 s, running
            // since 60 s, tick at 60.2 s gives 0.2 s, not 50.2 s.
            const std::int64_t last = std::max(in.answeredNs, runningSince_);
            if ((state_ == OutputState::Playing || rules_.hungWhileStarting) &&
                now - last > rules_.hungAfterNs) {
                // It cannot be closed while its server does not answer (that may wait for it):
                // the sink carries the music meanwhile.
                enter(OutputState::Hung, now);
                hungAt_ = now;
                step.toSink = true;
                sayLost(step, "the sound server does not answer");
            }
            break;
        }
        case OutputState::Hung:
            if (in.answeredNs > hungAt_) {
                // It answers again: now it can be closed, and a new one opened.
                step.close = true;
                enter(OutputState::Lost, now);
                retryAt_ = now;
            } else if (rules_.leaveHungAfterNs > 0 && now - hungAt_ > rules_.leaveHungAfterNs) {
                step.abandon = true;
                enter(OutputState::Lost, now);
                retryAt_ = now;
            }
            break;
        }
        break;
    }
    case Kind::Connecting: enter(OutputState::Connecting, now); break;
    case Kind::Connected:
        enter(OutputState::Lost, now);
        // The state is Lost while the open is under way, so without this the next tick could open
        // again.
        retryAt_ = now + rules_.retryNs;
        step.open = true;
        break;
    case Kind::Opened:
        // A start, or back from a rest: the music waits for the output, so its beginning is heard.
        step.holdMusic = in.resting || std::exchange(fromRest_, false);
        enter(OutputState::Starting, now);
        restSince_ = in.resting ? now : -1; // a rest counts from the open
        break;
    case Kind::Running: runningSince_ = now; break;
    case Kind::Paused: runningSince_ = -1; break;
    case Kind::Started:
        enter(OutputState::Playing, now);
        // Must follow enter(), which clears it; otherwise a playing output would pass for paused
        // and never be found hung.
        runningSince_ = now;
        backOff_ = -1;
        step.takeOver = true;
        if (std::exchange(outage_, false)) step.say = "Sound output is back (" + in.where + ").";
        break;
    case Kind::Failed:
        fromRest_ = false;
        lose(step, now, in.why, in.retry);
        break;
    case Kind::Gone:
        // A resting output had nothing open to lose; it opens again when music comes.
        if (state_ == OutputState::Resting)
            sayLost(step, in.why);
        else
            lose(step, now, in.why, in.retry);
        break;
    case Kind::OutputsChanged:
        backOff_ = -1;
        // Only brings a try forward: one due at 40 s becomes due now, one already due keeps its
        // time.
        if (state_ == OutputState::Lost) retryAt_ = std::min(retryAt_, now);
        break;
    }
    return step;
}

// A rest keeps counting from Starting into Playing; entering any other state ends it. The running
// mark is dropped every time.
void OutputPlan::enter(OutputState state, std::int64_t now) {
    state_ = state;
    since_ = now;
    runningSince_ = -1;
    if (state != OutputState::Starting && state != OutputState::Playing) restSince_ = -1;
}

void OutputPlan::lose(OutputStep& step, std::int64_t now, const char* why,
                      OutputInput::Retry retry) {
    enter(OutputState::Lost, now);
    switch (retry) {
    case OutputInput::Retry::Soon: retryAt_ = now + rules_.retryNs; break;
    case OutputInput::Retry::AtOnce: retryAt_ = now; break;
    case OutputInput::Retry::BackingOff:
        // With the default rules the waits are 1, 2, 4, 8, 16, 32 and then 32 s again.
        backOff_ =
            backOff_ < 0 ? rules_.backOffFirstNs : std::min(2 * backOff_, rules_.backOffLongestNs);
        retryAt_ = now + backOff_;
        break;
    }
    sayLost(step, why);
}

// Once per outage, however many tries it takes.
void OutputPlan::sayLost(OutputStep& step, const char* why) {
    // A null reason returns before outage_ is set, so a silent failure leaves the next one with a
    // reason free to be announced.
    if (!why || std::exchange(outage_, true)) return;
    step.say =
        std::string("No sound output (") + why + "): the music goes on silently until one appears.";
}

std::string DeviceChoice::listed(const std::string& chosen, const std::vector<std::string>& list) {
    const bool there = std::find(list.begin(), list.end(), chosen) != list.end();
    return there ? chosen : std::string();
}

void DeviceChoice::choose(const std::string& chosen) {
    // Repeating the same choice keeps its refusal and its grown delay.
    if (chosen == refusedFor_) return;
    refused_.clear();
    refusedFor_ = chosen;
    delay_ = kFirstRetryNs;
}

void DeviceChoice::refused(const std::string& name, std::int64_t now) {
    refused_ = name;
    retryAt_ = now + delay_;
}

void DeviceChoice::refusedAgain(const std::string& name, std::int64_t now, bool fresh) {
    // Compared before refused() overwrites the name. One output refusing again after a 2 s delay
    // waits 4 s, then 8 s, up to 64 s; another name starts at 2 s.
    delay_ = fresh || name != refused_ ? kFirstRetryNs : std::min(2 * delay_, kLongestRetryNs);
    refused(name, now);
}

void DeviceChoice::accepted() {
    refused_.clear();
    delay_ = kFirstRetryNs;
}

bool DeviceChoice::mayTry(const std::string& name, std::int64_t now, bool listChanged,
                          bool asked) const {
    // Only the last refused name is held back; any other is due at once.
    return name.empty() || name != refused_ || listChanged || asked || now >= retryAt_;
}

} // namespace c3::audio::output
