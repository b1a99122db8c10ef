#include "player/VoicesWatch.h"

#include "engine/Engine.h"
#include "engine/SoundManager.h"
#include "player/Player.h"
#include "scripts/ScriptSet.h"

#include <algorithm>
#include <cstdio>

namespace c3 {

namespace {

// Pruning walks the whole record; once every few seconds is plenty for a two-minute window.
constexpr double kPruneInterval = 10;

VoiceActivity activityOf(const TESoundManager& v) {
    const bool restarting =
        v.state() == TESoundManager::Wrapped || v.state() == TESoundManager::WrapSeen;
    switch (restarting ? v.stateBeforeWrap() : v.state()) {
    case TESoundManager::FadingIn: return VoiceActivity::FadingIn;
    case TESoundManager::Holding:
        return v.looped() ? VoiceActivity::Holding : VoiceActivity::Sounding;
    default: return VoiceActivity::FadingOut;
    }
}

} // namespace

const char* activityText(VoiceActivity activity) {
    switch (activity) {
    case VoiceActivity::FadingIn: return "fading in";
    case VoiceActivity::Sounding: return "sounding";
    case VoiceActivity::Holding: return "holding";
    case VoiceActivity::FadingOut: return "fading out";
    }
    return "";
}

VoicesWatch::VoicesWatch(const Player& player, Engine& engine, const ScriptSet& scripts)
    : player_(player), engine_(engine), stemOrder_(scripts.AllStemNames()) {}

void VoicesWatch::watch() {
    if (watchers_++ == 0) engine_.audio().setMetering(true);
}

void VoicesWatch::unwatch() {
    if (watchers_ == 0) return;
    if (--watchers_ == 0) engine_.audio().setMetering(false);
}

void VoicesWatch::onTrace(const TraceEvent& event) {
    switch (event.kind) {
    case TraceKind::Start: lives_[event.voice] = VoiceLife{event.t, -1, 0}; break;
    case TraceKind::Wrap:
        if (auto it = lives_.find(event.voice); it != lives_.end()) ++it->second.restarts;
        break;
    case TraceKind::End:
        if (auto it = lives_.find(event.voice); it != lives_.end()) it->second.end = event.t;
        break;
    default: break;
    }
    keep(event);
    if (event.t - lastPrune_ >= kPruneInterval) prune(event.t);
}

void VoicesWatch::keep(const TraceEvent& event) {
    // A burst of selections (keys held down, a remote control) may bring hundreds in one pass: the
    // timeline shows one moment once, so an event of the player's own at the same moment as one
    // of its kind replaces it, and what is kept grows with time, never with the actions.
    const bool ofVoice = event.kind == TraceKind::Start || event.kind == TraceKind::Missing ||
                         event.kind == TraceKind::Fade || event.kind == TraceKind::Wrap ||
                         event.kind == TraceKind::End;
    if (!ofVoice) {
        for (auto it = recent_.rbegin(); it != recent_.rend() && it->t == event.t; ++it) {
            if (it->kind == event.kind) {
                *it = event;
                return;
            }
        }
    }
    recent_.push_back(event);
}

void VoicesWatch::prune(double now) {
    lastPrune_ = now;
    const double cutoff = now - kTimelineSeconds;
    std::erase_if(lives_, [&](const auto& entry) {
        return entry.second.end >= 0 && entry.second.end < cutoff;
    });
    // An event stays while it is in the window, or while its voice sounded in it (its start and
    // fades draw the bar).
    std::erase_if(recent_, [&](const TraceEvent& e) {
        if (e.t >= cutoff) return false;
        const bool ofVoice = e.kind == TraceKind::Start || e.kind == TraceKind::Fade ||
                             e.kind == TraceKind::Wrap || e.kind == TraceKind::End;
        return !ofVoice || !lives_.contains(e.voice);
    });
}

VoicesSnapshot VoicesWatch::snapshot() const {
    VoicesSnapshot s;
    s.now = engine_.secondsSinceStart();
    const TransportState transport = player_.transport();
    s.track = transport.nowPlaying;
    s.playing = transport.playback != PlaybackState::Stopped;
    s.paused = transport.playback == PlaybackState::Paused;
    s.phase = engine_.PhaseFlag;

    audio::AudioLayer& audio = engine_.audio();
    bool anySounding = false;
    for (std::size_t i = 0; i < engine_.SoundCount(); ++i) {
        const TESoundManager* v = &engine_.Sound(i);
        VoiceRow row;
        row.id = v->id();
        row.stem = v->name();
        row.loop = v->looped();
        row.activity = activityOf(*v);
        row.volume = v->volume();
        // Live, level and peak come from the mix, which runs audio.framesAhead() frames (and the
        // device's buffer) ahead of what is heard; to follow the speakers, delay them by that.
        row.level = audio.volume(v->channel());
        row.peak = audio.peak(v->channel());
        if (auto it = lives_.find(v->id()); it != lives_.end()) {
            row.age = std::max(0.0, s.now - it->second.start);
            row.restarts = it->second.restarts;
        }
        anySounding = anySounding || row.activity != VoiceActivity::FadingOut;
        s.voices.push_back(std::move(row));
    }

    if (!s.playing) return s;
    const int track = transport.currentTrack;
    const int wait = engine_.WaitSeconds;
    if (engine_.TrackJustSelected && wait > 0 && track >= 0) {
        s.pending = "Starting " + player_.config().names().name(track) + "...";
        return s;
    }
    if (s.phase == 0) {
        s.phaseText = wait > 0 ? "Play: next change in " + clockText(wait) : "Play";
    } else if (transport.advancePending) {
        s.phaseText = "Rest: the next track starts once the voices have faded";
    } else if (wait > 0) {
        // An opening piece (or a hologram voice) sounds in a formal rest: the music has not
        // stopped, so it does not "resume".
        s.phaseText = anySounding ? "Rest: play begins in " + clockText(wait)
                                  : "Rest: music resumes in " + clockText(wait);
    } else {
        s.phaseText = "Rest";
    }
    return s;
}

} // namespace c3
