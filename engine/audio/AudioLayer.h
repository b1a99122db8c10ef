#pragma once
// Our audio layer: streams decoded from wav/mp3 stem files, mixed to 44100 Hz stereo float, played
// on an output device (SDL2), on a silent real-time sink while there is no device, or rendered
// offline by the caller. One operation per call the player makes of an audio library.
//
// Threads (the table is in README.md): "owner" below is the thread that owns the layer. In Device
// mode that is the render-ahead thread from init() to release(): its producer and command hook
// make every call there, and the output device (or the silent sink) only copies from the ring it
// fills. Before init(), after release() and in Offline mode it is the one thread that uses the
// layer. "Any thread" methods only read atomics or take a short lock. Debug builds check the
// thread at each entry. End and loop-restart notifications are queued by the mixer and handed
// on by drainNotifications(); a notification for a stream already freed is dropped.
//
// Files: the owner never looks at one. The decode worker finds a stem's file among the paths it may
// be at (StemFiles.h), sniffs, probes and decodes it. A stem's verdict (playable, refused, no
// file) is remembered by its key; at each selection (selectStems) the worker looks at the
// selection's files again (size, modification and change time, device and inode), and a verdict
// given for a file that changed since is forgotten, so a refused file is not read again until it
// changes or is replaced, and a stem whose file is missing is known so at once. In Device mode
// createStream() answers at once and a stream whose stem is still being decoded starts when it is
// ready (or is reported refused); in Offline mode createStream() waits for the verdict, so the same
// calls give the same result whatever the decoding takes.

#include "engine/audio/StemFiles.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace c3::audio {

// Stream handle. 0 means "no stream"; handles are never reused during the layer's life, so a late
// notification can never reach the wrong stream.
using StreamId = std::uint32_t;
inline constexpr StreamId kNoStream = 0;

inline constexpr int kOutputRate = 44100;
inline constexpr int kOutputChannels = 2;
inline constexpr int kMaxGlobalVolume = 10000;
// The longest stem played: 30 minutes at the output rate. A longer one is refused.
inline constexpr std::int64_t kMaxStemFrames = std::int64_t{30} * 60 * kOutputRate;

enum class Notice : std::uint8_t {
    End,     // the stream reached its end, or a looping stream restarted (once per drain at most)
    Refused, // Device mode: the stream's file turned out not to be playable; it stays silent
};

enum class OutputMode {
    Device,  // pull from the mixer on the output device's thread (silent real-time sink if none)
    Offline, // the owner calls render() itself: renderer and tests
};

struct AudioOptions {
    OutputMode mode = OutputMode::Device;
    // false: streams keep their exact lengths (so they end and loop on time) but no sample is
    // decoded or mixed; render() only advances positions. Used by the renderer's --no-audio.
    bool decodeSamples = true;
    std::int64_t maxStemFrames = kMaxStemFrames;
    // Decoded stems no stream plays are kept up to this many bytes, because the scripts start the
    // same stems over and over; stems fetched ahead count too. Beyond it the least recently used
    // go, and fetching ahead waits.
    std::size_t idleCacheBytes = std::size_t{64} << 20;
};

struct AudioStats {
    std::uint64_t framesRendered = 0; // mixed; live, this runs ahead of what is heard
    std::uint64_t framesPlayed = 0;   // live: frames the output (device or sink) has taken
    std::uint64_t underrunFrames = 0; // live: frames of silence because the ring ran dry
    std::uint64_t starvedFrames = 0; // frames a stream played as silence because data was not ready
    bool deviceOpen = false;         // false: silent sink (no output device) or offline
    std::uint64_t stemsRead = 0;     // files handed to the decoder: once per file and version
};

struct OutputStatus {
    bool deviceOpen = false;          // false: the silent sink plays (or offline)
    std::string device;               // the device in use; empty: the system default
    std::vector<std::string> devices; // the outputs SDL lists, as last seen
};

struct OutputEvent; // OutputGain.h

class AudioLayer {
  public:
    explicit AudioLayer(AudioOptions options = {});
    ~AudioLayer();
    AudioLayer(const AudioLayer&) = delete;
    AudioLayer& operator=(const AudioLayer&) = delete;

    // Owner, before the render-ahead thread runs. Start output. The mix plays at once into a silent
    // sink at real-time pace; the device is opened in the background and takes over when it opens.
    // When the device or the sound server goes away the sink takes the mix back and the device is
    // tried again about once a second, so timing never stops. Returns at once, whatever the server
    // does. Offline: opens nothing.
    void init();
    // Owner. The output to use: one of outputStatus().devices, or empty for the system default. May
    // be called before or after init(). A device that is not there plays on the default until it
    // is.
    void setOutputDevice(const std::string& name);
    // Owner, live: the name the sound server shows for our stream from the frame mixed next on.
    void setOutputMediaName(const std::string& name);
    OutputStatus outputStatus() const; // any thread
    // Owner, live: the output the user moved our stream to in the desktop's mixer, once for each
    // move (the owner keeps it as a choice from the Output device menu). False when none.
    bool takeOutputChosenInMixer(std::string& name);
    // Owner, never the render-ahead thread (it ends it). Stop output and release every stream.
    // Waits at most about a second for the sound server.
    void release();

    // What the render-ahead thread runs (Device mode, required), installed before init(): it
    // writes up to maxFrames frames into out and returns how many, 0 when nothing sounds (the
    // thread then sleeps until it is woken or the output resumes). It may call render() and every
    // operation of this layer, on that thread.
    using Producer = std::function<std::size_t(float* out, std::size_t maxFrames)>;
    void setProducer(Producer producer);
    // Device mode, installed before init(): runs on the render-ahead thread each time it wakes,
    // before the producer and also while the output is paused or the ring is full; it may call
    // every operation of this layer there: where the owner's commands come in.
    // wakeRenderThread() (any thread) makes it run at once.
    void setCommandHook(std::function<void()> hook);
    void wakeRenderThread();
    // Any thread. Live: frames the output has taken from the ring since init().
    std::uint64_t framesPlayed() const;

    // Owner. Global stream volume, 0..10000. It is the output's volume, applied to what leaves the
    // ring (OutputGain), so it is heard within one device block and never changes what is mixed.
    // Offline nothing is applied: a session played again applies it at the frames the live
    // output did (render/ReplayGain). Level meters read after it.
    void setGlobalVolume(int level);
    // Owner (live: the render-ahead thread; after release() the releasing one): the next change the
    // output made to its gain, or frames it passed over, at the frame where it started
    // (DeviceOutput::popEvent). Offline: none.
    bool popOutputEvent(OutputEvent& event);
    // Any thread. Live: true once an output event was lost (its queue was full), so no replay is
    // exact.
    bool outputEventsLost() const;
    // Installed before init(): receives what leaves the output stage, on the output's thread
    // (tests only).
    void setOutputTap(std::function<void(const float* frames, std::size_t count)> tap);
    // Owner, live only: paused, the output fades out within 10 ms and nothing more is mixed; what
    // was mixed ahead waits and plays on resume (dropAhead: it is discarded, for a Stop while
    // paused). While paused the producer is not called; the command hook still runs. Pause before
    // pausing the streams and resume after resuming them, so no silence is mixed in between.
    void pauseOutput(bool paused, bool dropAhead = false);
    // Owner, live only: what was mixed ahead is cut, so a user's Stop or selection is heard
    // within one block (DeviceOutput::cutAhead, where every part of the cut is listed).
    void cutAhead();
    // Any thread. Live: frames mixed but not yet taken by the output (the device's own buffer, up
    // to one more block, comes on top). Level meters and positions run this far ahead of what is
    // heard.
    std::int64_t framesAhead() const;

    // Every stream operation from here to render(): owner.
    // A stream of the stem in files (or in the file at path). Returns kNoStream when the stem is
    // known (Offline mode: found) to have no file (none of the paths is a regular file) or not to
    // be playable: zero bytes, garbage, a format that is neither wav nor mp3, nothing
    // decodable, longer than maxStemFrames. Live, a stem not known yet is reported by
    // Notice::Refused once it is.
    StreamId createStream(const StemFiles& files);
    StreamId createStream(const std::string& path) { return createStream(StemFiles{path}); }
    // The stems the music may play from now on (a selection), in the order to fetch them ahead.
    // The decode worker looks at their files first (what changed, what is missing); offline the
    // next createStream() waits for that, live streams use what is known until it is done. Then
    // they are decoded ahead, one at a time, within the idle budget, going on from
    // drainNotifications() as stems are decoded and claimed. A new call replaces the rest of the
    // old selection. Nothing is read on the calling thread.
    void selectStems(std::shared_ptr<const std::vector<StemFiles>> stems);
    // Ask for a notification each time the stream reaches its end, and each time a looping
    // stream wraps to its start (it keeps playing).
    void notifyOnEnd(StreamId id);
    void setLooping(StreamId id, bool loop);
    // Volumes are 0..1; values outside are clamped, NaN counts as 0.
    void setVolume(StreamId id, float volume);
    // Move the volume to target over ms milliseconds without blocking, ramped per sample. The
    // slide advances with the stream's frames: it holds while the stream is paused or stopped.
    void slideVolume(StreamId id, float target, std::uint32_t ms);
    bool isSliding(StreamId id) const;
    float volume(StreamId id) const;
    // restart true: from the first frame; false: resume from the paused position (a stream that
    // played to its end starts again).
    void play(StreamId id, bool restart);
    void pause(StreamId id);
    // Silent from the next rendered frame; no end notification follows.
    void stop(StreamId id);
    void freeStream(StreamId id);

    // The stream's length and play position in frames at 44100 Hz; 0 for an unknown stream and
    // for a length not known yet.
    std::int64_t lengthFrames(StreamId id) const;
    std::int64_t position(StreamId id) const;

    // Level meters: while on, the mixer publishes each stream's peak over the last block it
    // rendered (0..1, after the stream's and the global volume); off, it measures nothing.
    void setMetering(bool on);
    // 0 for an unknown stream, a stream not playing, or while metering is off.
    float peak(StreamId id) const;

    // Hand each pending notification, oldest first, to handler: refusals found since
    // the last call, then ends and restarts. A looping stream that restarted several times since
    // the last call is reported once.
    void drainNotifications(const std::function<void(StreamId, Notice)>& handler);
    // True while any stream plays (or waits for its stem) or a notification waits to be drained:
    // a producer with nothing else to go by mixes only then.
    bool sounding() const;

    // Offline: the owner. Device mode: the producer, on the render-ahead thread (elsewhere it
    // does nothing): mix frames of interleaved stereo float into out (2 * frames floats); out may
    // be null to advance positions without mixing. Offline the same calls and files give
    // byte-identical output: every stem is fully decoded by createStream().
    void render(float* out, std::size_t frames);

    AudioStats stats() const; // any thread

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace c3::audio
