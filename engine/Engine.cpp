#include "engine/Engine.h"

#include "engine/SoundManager.h"
#include "engine/TimeUnits.h"

#include <algorithm>
#include <cmath>

namespace c3 {

namespace {
constexpr long double kSecondsPerDay = 86400.0L;
constexpr long double kTicksPerSecond = TicksPerSecond;
constexpr long double kTicksPerDay = kSecondsPerDay * kTicksPerSecond;
} // namespace

Engine::Engine(audio::AudioLayer& audio, const Clock& clock, RandomSource& random)
    : audio_(audio), clock_(clock), random_(random), startSeconds_(clock.nowSeconds()) {}

Engine::~Engine() {
    // The script modules that own the slots may be gone already: free the streams, touch no slot.
    for (auto& v : voices_) {
        if (v->Channel != audio::kNoStream) audio_.freeStream(v->Channel);
    }
}

// --- Tick clock ---

long double Engine::secondOfDay() const {
    // The clock is monotonic; taking it modulo a day keeps the day arithmetic of the pass
    // without the jumps of the wall clock.
    return std::fmod(static_cast<long double>(clock_.nowSeconds()), kSecondsPerDay);
}

void Engine::BaseClock() {
    LastSecondOfDay = secondOfDay();
    TickPosition = LastSecondOfDay * kTicksPerSecond;
    SecondFraction = 0;
    ElapsedTicks = 0;
}

void Engine::RebaseClock() {
    LastSecondOfDay = secondOfDay();
    TickPosition = LastSecondOfDay * kTicksPerSecond;
}

namespace {
// Whole units that ended strictly before x: a unit ending exactly at x is the next pass's.
long double wholeBefore(long double x) {
    return x > 1 ? std::ceil(x) - 1 : 0;
}
} // namespace

void Engine::CatchUpClock() {
    const long double s = secondOfDay();
    long double delta = s - LastSecondOfDay;
    if (s < LastSecondOfDay) delta = s + kSecondsPerDay - LastSecondOfDay;
    LastSecondOfDay = s;
    SecondFraction += delta;
    SecondFraction -= wholeBefore(SecondFraction);

    long double t = s * kTicksPerSecond;
    if (t < TickPosition) t += kTicksPerDay;
    TickPosition += wholeBefore(t - TickPosition);
    if (TickPosition >= kTicksPerDay) TickPosition -= kTicksPerDay;
    ElapsedTicks = 0;
}

void Engine::TimerPass() {
    struct PassScope {
        bool& flag;
        explicit PassScope(bool& f) : flag(f) { flag = true; }
        ~PassScope() { flag = false; }
    };
    {
        PassScope scope(inPass_);

        const long double s = secondOfDay();
        long double delta = s - LastSecondOfDay;
        if (s < LastSecondOfDay) delta = s + kSecondsPerDay - LastSecondOfDay;
        LastSecondOfDay = s;
        SecondFraction += delta;

        long double t = s * kTicksPerSecond;
        if (t < TickPosition) t += kTicksPerDay;
        const auto n = static_cast<std::int32_t>(t - TickPosition);
        if (n != 0) {
            ElapsedTicks = static_cast<std::uint16_t>(n);
            TickPosition += n;
            if (TickPosition >= kTicksPerDay) TickPosition -= kTicksPerDay;
        } else {
            ElapsedTicks = 0;
        }

        // Gaps pass at double speed in silence, but not in a rest that still awaits a hologram.
        if (voices_.empty() && (PhaseFlag == 0 || HologramDone)) {
            ElapsedTicks = static_cast<std::uint16_t>(2 * ElapsedTicks);
        }

        const long double w = std::floor(SecondFraction);
        if (w != 0) {
            if (WaitSeconds > 0) {
                const auto whole = static_cast<std::uint64_t>(w);
                WaitSeconds = static_cast<std::uint16_t>(
                    WaitSeconds - std::min<std::uint64_t>(whole, WaitSeconds));
            }
            SecondFraction -= w;
        }

        drainNotifications();
        // Last to first: a voice may leave the list during its own Update.
        for (std::size_t i = voices_.size(); i-- > 0;) {
            if (i < voices_.size()) voices_[i]->Update();
        }

        MainWindowLink* window = window_;
        if (window && window->AdvancePending()) {
            if (voices_.empty() && HologramDone) {
                window->SetAdvancePending(false);
                window->AdvanceToNextTrack();
            } else if (!HologramDone) {
                callScript();
            }
        } else {
            passSuiteSwitches();
            callScript();
        }
    }
    collectReleased();
}

void Engine::passSuiteSwitches() {
    MainWindowLink* window = window_;
    if (!window || WaitSeconds != 0) return;
    const int current = window->CurrentTrack();
    if (TrackJustSelected) {
        // Stop may have run right after a selection: only a real entry gives a text.
        if (current < 0) return;
        const std::string text = window->EntryText(current);
        if (text == window->NowPlayingText()) return;
        window->SetNowPlayingText(text); // the window reports the change to the trace
        return;
    }
    if (!switches_) return;
    const int next = switches_->SuiteSwitchFor(current);
    if (next < 0) return;
    window->SetCurrentTrack(next);
    const std::string text = window->EntryText(next);
    window->SetNowPlayingText(text);
}

void Engine::callScript() {
    if (!CurrentScriptTick) return;
    // A copy: the script may replace or clear CurrentScriptTick while it runs (Stop, advance).
    const auto tick = CurrentScriptTick;
    tick();
}

void Engine::drainNotifications() {
    audio_.drainNotifications([this](audio::StreamId id, audio::Notice notice) {
        const auto it = streams_.find(id);
        if (it == streams_.end()) return;
        if (notice == audio::Notice::Refused)
            it->second->OnStreamRefused();
        else
            it->second->OnStreamEnd();
    });
}

// --- Transitions ---

void Engine::BeginSelection(int fadeTicks) {
    PhaseFlag = 1;
    TrackJustSelected = true;
    if (SoundCount() > 0) {
        WaitSeconds = 2;
        RequestFadeOutAll(fadeTicks);
    } else {
        WaitSeconds = 1;
    }
}

void Engine::StopPlayback() {
    PhaseFlag = 0;
    WaitSeconds = 0;
    StopAll();
    CurrentScriptTick = nullptr;
}

// --- Live voices ---

std::size_t Engine::SoundCount() const {
    return voices_.size();
}

void Engine::RequestFadeOutAll(int ticks) {
    for (std::size_t i = voices_.size(); i-- > 0;) {
        if (i < voices_.size()) voices_[i]->RequestFadeOut(ticks);
    }
}

void Engine::PauseAll() {
    for (std::size_t i = voices_.size(); i-- > 0;) voices_[i]->Pause();
}

void Engine::ResumeAll() {
    // Ends that came in while paused are handled first, so no ended one-shot is played again.
    drainNotifications();
    for (std::size_t i = voices_.size(); i-- > 0;) voices_[i]->Resume();
}

void Engine::StopAll() {
    for (std::size_t i = voices_.size(); i-- > 0;) {
        if (i < voices_.size()) voices_[i]->Stop();
    }
    if (!inPass_) collectReleased();
}

TESoundManager& Engine::createVoice(const std::string& name, StemSlot& slot) {
    voices_.push_back(std::make_unique<TESoundManager>(*this, nextVoiceId_++, name, slot));
    return *voices_.back();
}

void Engine::destroyVoice(TESoundManager* voice) {
    if (voice->Channel != audio::kNoStream) unmapStream(voice->Channel);
    const auto owned = std::find_if(voices_.begin(), voices_.end(),
                                    [voice](const auto& v) { return v.get() == voice; });
    if (owned != voices_.end()) {
        released_.push_back(std::move(*owned));
        voices_.erase(owned);
    }
    // Never empty a slot that another voice has taken over since.
    if (!voice->Slot.hasVoice() || voice->Slot.voice() == voice) voice->Slot.clear();
}

void Engine::collectReleased() {
    released_.clear();
}

void Engine::mapStream(audio::StreamId id, TESoundManager* voice) {
    streams_[id] = voice;
}

void Engine::unmapStream(audio::StreamId id) {
    streams_.erase(id);
}

// --- Trace ---

void Engine::trace(TraceEvent event) {
    if (!trace_) return;
    event.t = secondsSinceStart();
    trace_->onTrace(event);
}

double Engine::secondsSinceStart() const {
    return clock_.nowSeconds() - startSeconds_;
}

} // namespace c3
