#pragma once
// A voice: one stem being played, once or looped with a fade-in, a hold and a fade-out. It counts
// its own time in ticks and writes its life into the stem slot that owns it.
//
// Threads: the thread that runs the passes only (live, the player thread). The audio layer's
// end/wrap notifications reach OneShotEnded and LoopRestarted through Engine::TimerPass, which
// drains them before the voices are updated. Lifetime: the engine owns every voice. Release() takes
// the voice out of SoundList and empties its slot at once, but the object lives on until the engine
// collects it after the walk, so a voice may release itself inside its own Update.

#include "engine/StemSlot.h"
#include "engine/audio/AudioLayer.h"

#include <cstdint>
#include <string>

namespace c3 {

class Engine;

// Where a stem's file may be: DataFolder + the first four characters of the name (the whole name
// when shorter) + "/" + name, taken bare, then with ".mp3", then with ".wav". The decode worker
// takes the first that is a regular file (after symlinks), so a folder or a device named like a
// stem hides nothing; no file at all and the stem is missing.
audio::StemFiles StemFilesFor(const std::string& dataFolder, const std::string& name);

// Slide length of the audio layer for a number of ticks: trunc(ticks * 100 / 3) ms; 0 below 0.
std::uint32_t SlideMilliseconds(std::int32_t ticks);

class TESoundManager {
  public:
    enum VoiceState : std::uint8_t {
        FadingIn = 0,
        Holding = 1,
        FadingOut = 2,
        Released = 3,
        Wrapped = 4,
        WrapSeen = 5,
    };
    static constexpr std::int32_t OneShotHold = 268435455;
    static constexpr std::uint16_t HoldUntilFaded = 65535;

    // Create: names the paths its file may be at; the caller stores the voice in the slot and then
    // plays it. Whether the file is there is known when the stream opens: the decode worker
    // looked at the track's files at its selection.
    TESoundManager(Engine& engine, std::uint64_t id, std::string name, StemSlot& slot);
    TESoundManager(const TESoundManager&) = delete;
    TESoundManager& operator=(const TESoundManager&) = delete;

    void PlayOnce(std::uint8_t volume);
    void PlayLooped(std::uint8_t volume, std::uint16_t fadeInTicks, std::uint16_t holdTicks,
                    std::uint16_t fadeOutTicks);
    void RequestFadeOut(std::int32_t ticks);
    void Update();
    void Pause();
    void Resume();
    void Stop();

    // The stream reached its end (one-shot) or wrapped to its start (loop).
    void OnStreamEnd();
    // The file turned out not to be playable after the stream was made: the stem counts as
    // missing, as when that is known at once.
    void OnStreamRefused();
    void OneShotEnded();
    void LoopRestarted();

    // Only the voice writes its fields (the engine empties its slot when it goes); others read.
    std::uint64_t id() const { return id_; }
    const std::string& name() const { return Name; }
    bool looped() const { return looped_; }
    std::uint16_t volume() const { return Volume; }
    audio::StreamId channel() const { return Channel; }
    std::int32_t countdown() const { return Countdown; }
    std::uint8_t state() const { return State; }
    std::uint8_t stateBeforeWrap() const { return StateBeforeWrap; }
    bool pausedInSlide() const { return PausedInSlide; }
    float pausedVolume() const { return PausedVolume; }

  private:
    friend class Engine;

    // Fields, in the order the voice's table lists them.
    audio::StreamId Channel = audio::kNoStream;
    audio::StemFiles FileName; // the paths the file may be at
    std::int32_t Countdown = 0;
    StemSlot& Slot;
    bool FileFound = true; // false once the stream could not open
    std::uint8_t State = Holding;
    std::uint16_t FadeInTicks = 0;
    std::uint16_t FadeOutTicks = 0;
    std::uint16_t HoldTicks = 0;
    std::string Name;
    std::uint16_t Volume = 0;
    std::uint8_t StateBeforeWrap = Holding;
    bool FadeOutRequested = false;
    bool PausedInSlide = false;
    float PausedVolume = 0.0f;
    float SlideTarget = 0.0f;

    // Opens the stream; false (and the voice released as missing) when it cannot be played.
    bool Open();
    void FadeOut(std::int32_t ticks, bool automatic);
    void Release();
    void ReleaseAsMissing();

    Engine& engine_;
    audio::AudioLayer& audio_;
    std::uint64_t id_;
    bool looped_ = false;
    bool oneShotEnded_ = false;
};

} // namespace c3
