#include "engine/SoundManager.h"

#include "engine/Engine.h"
#include "engine/TimeUnits.h"

namespace c3 {

audio::StemFiles StemFilesFor(const std::string& dataFolder, const std::string& name) {
    const std::string base = dataFolder + name.substr(0, 4) + "/" + name;
    return {base, base + ".mp3", base + ".wav"};
}

std::uint32_t SlideMilliseconds(std::int32_t ticks) {
    if (ticks <= 0) return 0;
    return static_cast<std::uint32_t>(static_cast<std::int64_t>(ticks) * 1000 / TicksPerSecond);
}

TESoundManager::TESoundManager(Engine& engine, std::uint64_t id, std::string name, StemSlot& slot)
    : Slot(slot), Name(std::move(name)), engine_(engine), audio_(engine.audio()), id_(id) {
    FileName = StemFilesFor(engine.dataFolder(), Name);
}

bool TESoundManager::Open() {
    if (FileFound && Channel == audio::kNoStream) {
        Channel = audio_.createStream(FileName);
        if (Channel != audio::kNoStream) engine_.mapStream(Channel, this);
    }
    // A file that exists but cannot be decoded counts as missing: a voice without a stream would
    // never hear its end, and a one-shot would hold its slot for ever.
    if (Channel == audio::kNoStream) {
        FileFound = false;
        ReleaseAsMissing();
        return false;
    }
    return true;
}

void TESoundManager::PlayOnce(std::uint8_t volume) {
    if (!Open()) return;
    FadeOutRequested = false;
    Volume = volume;
    looped_ = false;
    audio_.notifyOnEnd(Channel);
    State = Holding;
    Countdown = OneShotHold;
    TraceEvent ev{.kind = TraceKind::Start, .voice = id_, .stem = Name, .volume = volume};
    engine_.trace(std::move(ev));
    audio_.setVolume(Channel, static_cast<float>(Volume) / 100.0f);
    audio_.play(Channel, true);
}

void TESoundManager::PlayLooped(std::uint8_t volume, std::uint16_t fadeInTicks,
                                std::uint16_t holdTicks, std::uint16_t fadeOutTicks) {
    if (!Open()) return;
    FadeOutRequested = false;
    Volume = volume;
    looped_ = true;
    audio_.notifyOnEnd(Channel);
    State = FadingIn;
    FadeInTicks = fadeInTicks;
    FadeOutTicks = fadeOutTicks;
    HoldTicks = holdTicks;
    TraceEvent ev{.kind = TraceKind::Start,
                  .voice = id_,
                  .stem = Name,
                  .loop = true,
                  .volume = volume,
                  .fadeIn = fadeInTicks,
                  .hold = holdTicks,
                  .fadeOut = fadeOutTicks};
    engine_.trace(std::move(ev));
    audio_.setLooping(Channel, true);
    audio_.setVolume(Channel, 0.0f);
    SlideTarget = static_cast<float>(Volume) / 100.0f;
    audio_.slideVolume(Channel, SlideTarget, SlideMilliseconds(FadeInTicks));
    Countdown = FadeInTicks;
    audio_.play(Channel, true);
}

void TESoundManager::FadeOut(std::int32_t ticks, bool automatic) {
    // Faded during a loop restart: finish the restart first, so the slot gets the voice back
    // after a pass or two instead of showing the restart code (a cue) for the whole fade.
    if (State == Wrapped || State == WrapSeen) {
        StateBeforeWrap = FadingOut;
    } else {
        State = FadingOut;
    }
    Countdown = ticks;
    SlideTarget = 0.0f;
    engine_.trace(TraceEvent{.kind = TraceKind::Fade,
                             .voice = id_,
                             .stem = Name,
                             .ticks = ticks,
                             .automatic = automatic});
    audio_.slideVolume(Channel, 0.0f, SlideMilliseconds(ticks));
}

void TESoundManager::RequestFadeOut(std::int32_t ticks) {
    if (FadeOutRequested) return;
    FadeOutRequested = true;
    FadeOut(ticks, false);
}

void TESoundManager::Update() {
    if (!FileFound) return;
    if (State == Wrapped) {
        State = WrapSeen;
    } else if (State == WrapSeen) {
        if (Slot.isLoopRestarted()) Slot.holdVoice(this);
        State = StateBeforeWrap;
        if (HoldTicks == HoldUntilFaded && State == Holding) Countdown = HoldUntilFaded;
    }
    if (Countdown > 0) Countdown -= engine_.elapsedTicks();
    if (Countdown > 0) return;
    switch (State) {
    case FadingIn:
        State = Holding;
        Countdown = HoldTicks;
        break;
    case Holding: FadeOut(FadeOutTicks, true); break;
    case FadingOut:
        State = Released;
        Release();
        break;
    default: break;
    }
}

void TESoundManager::Pause() {
    if (Channel == audio::kNoStream) return;
    if (audio_.isSliding(Channel)) {
        PausedInSlide = true;
        PausedVolume = audio_.volume(Channel);
    }
    audio_.pause(Channel);
}

void TESoundManager::Resume() {
    // A one-shot that ended just before the pause would start again from its beginning.
    if (Channel == audio::kNoStream || oneShotEnded_) return;
    if (PausedInSlide) {
        PausedInSlide = false;
        audio_.setVolume(Channel, PausedVolume);
        audio_.play(Channel, false);
        // The tick timer stood still while paused, so Countdown is what was left of the slide.
        audio_.slideVolume(Channel, SlideTarget, SlideMilliseconds(Countdown));
    } else {
        audio_.play(Channel, false);
    }
}

void TESoundManager::Stop() {
    if (Channel != audio::kNoStream) audio_.stop(Channel);
    Release();
}

void TESoundManager::OnStreamEnd() {
    if (looped_) {
        LoopRestarted();
    } else {
        OneShotEnded();
    }
}

void TESoundManager::OnStreamRefused() {
    audio_.freeStream(Channel);
    engine_.unmapStream(Channel);
    Channel = audio::kNoStream;
    ReleaseAsMissing();
}

void TESoundManager::OneShotEnded() {
    oneShotEnded_ = true;
    Countdown = 0;
    State = FadingOut;
}

void TESoundManager::LoopRestarted() {
    // A second restart before the first was seen (a stalled pass, a very short loop) keeps the
    // state saved by the first; saving Wrapped would leave the voice cycling through the restart
    // states for ever, and its hold would never run out.
    if (State != Wrapped && State != WrapSeen) StateBeforeWrap = State;
    Slot.markLoopRestarted();
    State = Wrapped;
    engine_.trace(TraceEvent{.kind = TraceKind::Wrap, .voice = id_, .stem = Name});
}

void TESoundManager::Release() {
    if (Channel != audio::kNoStream) {
        audio_.freeStream(Channel);
        engine_.unmapStream(Channel);
        Channel = audio::kNoStream;
    }
    engine_.trace(TraceEvent{.kind = TraceKind::End, .voice = id_, .stem = Name});
    engine_.destroyVoice(this);
}

void TESoundManager::ReleaseAsMissing() {
    engine_.trace(TraceEvent{.kind = TraceKind::Missing, .voice = id_, .stem = Name});
    engine_.destroyVoice(this);
}

} // namespace c3
