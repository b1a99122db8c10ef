#pragma once
// Building blocks of the demo stems: a stereo buffer that may wrap (a seamless loop), a
// deterministic random source, band-limited wavetables, and the voices the stems are made of.

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace c3::demo {

// Deterministic across platforms and standard libraries (splitmix64).
class Rng {
  public:
    explicit Rng(std::uint64_t seed) : s_(seed) {}
    std::uint64_t next();
    double uniform();          // [0, 1)
    int range(int lo, int hi); // lo..hi inclusive
    double between(double lo, double hi) { return lo + (hi - lo) * uniform(); }
    bool chance(double p) { return uniform() < p; }

  private:
    std::uint64_t s_;
};

std::uint64_t hashName(const char* text);

// Planar stereo. A circular buffer wraps every write past its end to its start, so a note that
// rings over the loop point continues at the beginning exactly as it does when the loop repeats.
struct Buffer {
    Buffer(int sampleRate, std::size_t frameCount, bool wraps);
    int rate;
    bool circular;
    std::vector<float> left;
    std::vector<float> right;

    std::size_t frames() const { return left.size(); }
    std::size_t frameAt(double seconds) const;
    void add(std::size_t frame, float l, float r) {
        if (frame >= left.size()) {
            if (!circular || left.empty()) return;
            frame %= left.size();
        }
        left[frame] += l;
        right[frame] += r;
    }
};

// One cycle of a harmonic waveform, read with linear interpolation.
class Wavetable {
  public:
    static constexpr int kSize = 2048;
    explicit Wavetable(const std::vector<float>& harmonicAmps);
    float at(double phase) const { // phase in cycles, any value >= 0
        const double p = (phase - static_cast<double>(static_cast<std::int64_t>(phase))) * kSize;
        const int i = static_cast<int>(p);
        const float f = static_cast<float>(p - i);
        return table_[i] + f * (table_[i + 1] - table_[i]);
    }

  private:
    std::array<float, kSize + 1> table_{};
};

const Wavetable& sineTable();

enum class Timbre { Warm, Reed, Flute, Bright, Mellow, Bass, Bowed };

// Tables per timbre, thinned to the harmonics that stay below the Nyquist frequency.
class TimbreBank {
  public:
    const Wavetable& table(Timbre timbre, double freq, int rate);

  private:
    std::map<std::pair<int, int>, std::unique_ptr<Wavetable>> tables_;
};

double midiToFreq(double midi);
float panLeft(float pan); // equal-power gains for pan in -1..1
float panRight(float pan);

struct Tone {
    double start = 0;  // seconds
    double length = 1; // seconds the note is held, before its release
    double freq = 440;
    float amp = 0.2f;
    float pan = 0;
};

// Held, slowly swelling note (pads, bowed strings, reeds, flutes): attack, hold, release.
struct SustainShape {
    Timbre timbre = Timbre::Warm;
    double attack = 1.0;
    double release = 1.5;
    double vibratoDepth = 0.0; // fraction of the frequency
    double vibratoRate = 5.0;
    double detuneCents = 0; // > 0: a second voice detuned this much, spread in stereo
    float breath = 0;       // noise share (flutes)
};
void addSustained(Buffer& buf, TimbreBank& bank, const Tone& tone, const SustainShape& shape,
                  Rng& rng);

// Plucked or struck string: bright at the attack, mellowing and decaying.
void addPluck(Buffer& buf, TimbreBank& bank, const Tone& tone, double decaySeconds,
              bool bass = false);

// Inharmonic struck metal (bells, chimes, bowls, metal sheets).
void addBell(Buffer& buf, const Tone& tone, double decaySeconds, const std::vector<double>& ratios);

// Percussion.
void addKick(Buffer& buf, double start, float amp, double depth = 1.0);
void addHandDrum(Buffer& buf, double start, double freq, float amp, float pan, Rng& rng);
void addShaker(Buffer& buf, double start, float amp, float pan, double decay, Rng& rng);
void addSnare(Buffer& buf, double start, float amp, Rng& rng);
void addLogDrum(Buffer& buf, double start, double freq, float amp, float pan);
void addBoom(Buffer& buf, double start, float amp, Rng& rng);

// Swept noise (wind, surf, risers): a resonant band moving from one centre to another.
void addNoiseSweep(Buffer& buf, double start, double length, double fromHz, double toHz, float amp,
                   Rng& rng);

// A sung vowel glide: glottal harmonics shaped by moving formants, with vibrato and breath.
struct VoiceNote {
    double start = 0;
    double length = 1;
    double f0From = 200;
    double f0To = 200;
    int vowelFrom = 0; // index into a, e, i, o, u
    int vowelTo = 0;
    float amp = 0.2f;
    float pan = 0;
    double vibratoDepth = 0.012;
    double attack = 0.08;
    double release = 0.15;
    float breath = 0.05f;
};
void addVoice(Buffer& buf, const VoiceNote& note, Rng& rng);

// Ping-pong echo with a darker feedback path. A circular buffer is processed as if it had
// always been looping, so the echo tails cross the loop point too.
void addEcho(Buffer& buf, double delaySeconds, float feedback, float wet);

// Scales to the given peak. Returns the peak before scaling.
float normalise(Buffer& buf, float peak);

// A one-shot's last milliseconds fade to exact zero, its first sample starts from zero.
void closeEnds(Buffer& buf, double fadeSeconds);

} // namespace c3::demo
