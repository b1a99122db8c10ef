/*
 * Makes sound by arithmetic and mixes it into a Buffer. The instruments share one pattern: convert
 * the start time to a frame, compute an oscillator or filtered noise times an envelope for each
 * frame, and add the result to what is there, so layers pile up in any number. Tones read
 * wavetables, which TimbreBank builds on demand and keeps. The echo, fade and scaling functions at
 * the end rework the whole buffer and belong after the last note. Noise takes a random number per
 * frame, so the sample rate and the order of calls affect later draws from the same Rng.
 */
#include "demodata/Synth.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace c3::demo {

namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;

float f(double v) {
    return static_cast<float>(v);
}

std::vector<float> harmonicAmps(Timbre timbre, int count) {
    std::vector<float> amps(static_cast<std::size_t>(count));
    for (int k = 1; k <= count; ++k) {
        const double kd = k;
        double a = 0;
        switch (timbre) {
        case Timbre::Warm: a = std::pow(kd, -1.7) * (k % 2 == 0 ? 0.7 : 1.0); break;
        case Timbre::Reed: a = (k % 2 == 1 ? 1.0 : 0.25) / kd; break;
        case Timbre::Flute: a = k == 1 ? 1.0 : k == 2 ? 0.22 : k == 3 ? 0.09 : 0.03 / kd; break;
        case Timbre::Bright: a = 1.0 / kd; break;
        case Timbre::Mellow: a = std::pow(kd, -2.5); break;
        case Timbre::Bass: a = k == 1 ? 1.0 : 0.5 * std::pow(kd, -2.0); break;
        case Timbre::Bowed: a = std::pow(kd, -1.2) * (1.0 + 0.3 * std::sin(kd * 1.3)); break;
        }
        amps[static_cast<std::size_t>(k - 1)] = f(a);
    }
    return amps;
}

// Upper limit for each timbre; TimbreBank::table lowers it further for high notes.
int maxHarmonics(Timbre timbre) {
    switch (timbre) {
    case Timbre::Flute: return 6;
    case Timbre::Mellow: return 10;
    case Timbre::Bass: return 12;
    default: return 24;
    }
}

// The release starts at length and runs beyond it, so callers that want it whole render length +
// release seconds. Attack and release multiply, so a note shorter than its attack fades from the
// level it has reached. With length 1, attack 0.5 and release 0.4, the gain is 0.5 both at 0.25 s
// and at 1.2 s.
double envelope(double t, double length, double attack, double release) {
    if (t < 0) return 0;
    double g = attack > 0 ? std::min(1.0, t / attack) : 1.0;
    if (t > length) g *= std::max(0.0, 1.0 - (t - length) / release);
    return g * g * (3.0 - 2.0 * g); // smoothstep: no corner at either end
}

// exp(-t / seconds) sample by sample, by one multiplication.
struct Decay {
    // After seconds * rate calls the value has dropped to 1/e, about 0.37. Call next() exactly
    // once per frame, or the decay runs at the wrong speed.
    Decay(double seconds, double rate) : k(std::exp(-1.0 / (seconds * rate))) {}
    double next() {
        const double r = v;
        v *= k;
        return r;
    }
    double k;
    double v = 1.0;
};

// One-pole low-pass, for darker noise and echo feedback.
struct OnePole {
    // Share of the distance to the input covered per sample: 1 passes the input unchanged, smaller
    // values are darker. The cutoff scales with the sample rate. z carries over between samples,
    // so each signal needs its own filter.
    float a;
    float z = 0;
    float run(float x) { return z += a * (x - z); }
};

} // namespace

// SplitMix64: the state moves on by a fixed odd step and the output is a scrambled copy of it, so
// even a zero seed works. The unsigned overflow is intended. Changing a constant changes every
// random choice made from a given seed.
std::uint64_t Rng::next() {
    std::uint64_t z = (s_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// Keeps the top 53 bits, as many as a double holds exactly, which gives values from 0 up to but
// not including 1.
double Rng::uniform() {
    return static_cast<double>(next() >> 11) * 0x1.0p-53;
}

// Both ends are included: range(0, 8) takes the remainder by 9. An empty or single-value range
// returns lo without a draw, so the generator does not advance. The remainder's slight bias does
// not matter for ranges this small.
int Rng::range(int lo, int hi) {
    if (hi <= lo) return lo;
    return lo + static_cast<int>(next() % static_cast<std::uint64_t>(hi - lo + 1));
}

// 64-bit FNV-1a. The cast keeps bytes above 127 from being sign-extended, so the hash does not
// depend on whether char is signed. Seeds come from this value, so a different hash would change
// the stems.
std::uint64_t hashName(const char* text) {
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (const char* p = text; *p; ++p) {
        h ^= static_cast<unsigned char>(*p);
        h *= 0x100000001b3ull;
    }
    return h;
}

Buffer::Buffer(int sampleRate, std::size_t frameCount, bool wraps)
    : rate(sampleRate), circular(wraps), left(frameCount, 0.0f), right(frameCount, 0.0f) {}

// Negative times are raised to 0 first, since converting a negative number to an unsigned frame
// would give a huge index.
std::size_t Buffer::frameAt(double seconds) const {
    return static_cast<std::size_t>(std::llround(std::max(0.0, seconds) * rate));
}

Wavetable::Wavetable(const std::vector<float>& harmonicAmps) {
    // Stores one cycle and one point more: index kSize repeats index 0, so an interpolating lookup
    // finds a right-hand neighbour for the last step without wrapping.
    for (int i = 0; i <= kSize; ++i) {
        double v = 0;
        for (std::size_t k = 0; k < harmonicAmps.size(); ++k)
            v += harmonicAmps[k] * std::sin(kTwoPi * static_cast<double>(k + 1) * i / kSize);
        table_[static_cast<std::size_t>(i)] = f(v);
    }
    // Scales to a peak of 1, so a tone's amp means the same in each timbre. A table of zeros is
    // left as it is.
    float peak = 0;
    for (float v : table_) peak = std::max(peak, std::fabs(v));
    if (peak > 0)
        for (float& v : table_) v /= peak;
}

// Built on the first call and then shared; the reference stays good for the rest of the program.
const Wavetable& sineTable() {
    static const Wavetable table({1.0f});
    return table;
}

const Wavetable& TimbreBank::table(Timbre timbre, double freq, int rate) {
    // Leaves out harmonics above 45% of the sample rate, which would fold back as false tones near
    // half the rate. At 44100 Hz a note of 880 Hz has room for 22; at 22050 Hz only for 11. The
    // inner max avoids dividing by zero, the outer one keeps the fundamental.
    const int limit = std::max(1, static_cast<int>(0.45 * rate / std::max(freq, 1.0)));
    const int count = std::min(limit, maxHarmonics(timbre));
    // Tables are keyed by timbre and harmonic count, so notes with the same count share one. Each
    // table is held through a pointer, so a reference handed out earlier survives later
    // insertions; addPluck holds two at once.
    auto& slot = tables_[{static_cast<int>(timbre), count}];
    if (!slot) slot = std::make_unique<Wavetable>(harmonicAmps(timbre, count));
    return *slot;
}

// Note 69 is 440 Hz, and 12 steps double the frequency. Fractions are allowed.
double midiToFreq(double midi) {
    return 440.0 * std::pow(2.0, (midi - 69.0) / 12.0);
}
// Equal-power panning: -1 to 1 maps to a quarter circle, and the squares of the two gains add up
// to 1. In the centre each side gets 0.707, so a sound keeps its loudness as it moves.
float panLeft(float pan) {
    return f(std::cos((pan + 1.0) * std::numbers::pi / 4.0));
}
float panRight(float pan) {
    return f(std::sin((pan + 1.0) * std::numbers::pi / 4.0));
}

void addSustained(Buffer& buf, TimbreBank& bank, const Tone& tone, const SustainShape& shape,
                  Rng& rng) {
    const double rate = buf.rate;
    const std::size_t start = buf.frameAt(tone.start);
    const auto total = static_cast<std::size_t>((tone.length + shape.release) * rate);
    // Detuning plays the tone twice, once flat and once sharp, spread by 0.35 to either side at
    // half level each. With 6 cents at 440 Hz the copies lie at about 438.5 and 441.5 Hz and beat
    // three times a second.
    const int voices = shape.detuneCents > 0 ? 2 : 1;
    for (int v = 0; v < voices; ++v) {
        const double cents = voices == 2 ? (v == 0 ? -shape.detuneCents : shape.detuneCents) : 0;
        const double freq = tone.freq * std::pow(2.0, cents / 1200.0);
        const float pan =
            std::clamp(tone.pan + (voices == 2 ? (v == 0 ? -0.35f : 0.35f) : 0.0f), -1.0f, 1.0f);
        const float gl = panLeft(pan) * tone.amp / static_cast<float>(voices);
        const float gr = panRight(pan) * tone.amp / static_cast<float>(voices);
        // The table is chosen for the highest pitch the vibrato reaches, so its harmonics stay
        // below the limit at the top of the swing.
        const Wavetable& table =
            bank.table(shape.timbre, freq * (1 + shape.vibratoDepth), buf.rate);
        // Random phases keep simultaneous tones from starting in step. They cost two draws per
        // voice, plus one per frame when there is breath, so turning breath on shifts later draws.
        double phase = rng.uniform();
        const double vibPhase = rng.uniform();
        OnePole noiseFilter{0.15f};
        for (std::size_t i = 0; i < total; ++i) {
            const double t = static_cast<double>(i) / rate;
            const double env = envelope(t, tone.length, shape.attack, shape.release);
            // Vibrato grows over the first 0.6 s.
            const double vibOnset = std::min(1.0, t / 0.6);
            const double inst = freq * (1.0 + shape.vibratoDepth * vibOnset *
                                                  sineTable().at(shape.vibratoRate * t + vibPhase));
            // Phase counts cycles and is summed step by step. Computing it as pitch times t would
            // make it jump whenever the vibrato changes the pitch.
            phase += inst / rate;
            float s = table.at(phase);
            if (shape.breath > 0)
                s += shape.breath * noiseFilter.run(f(rng.uniform() * 2.0 - 1.0)) * 3.0f;
            const float e = f(env);
            buf.add(start + i, s * e * gl, s * e * gr);
        }
    }
}

void addPluck(Buffer& buf, TimbreBank& bank, const Tone& tone, double decaySeconds, bool bass) {
    const double rate = buf.rate;
    const std::size_t start = buf.frameAt(tone.start);
    const double release = 0.08;
    // After four decay times less than 2% of the level is left, so a longer tone is cut there and
    // the release closes it smoothly.
    const double length = std::min(tone.length, decaySeconds * 4.0);
    const auto total = static_cast<std::size_t>((length + release) * rate);
    const Wavetable& bright = bank.table(bass ? Timbre::Bass : Timbre::Bright, tone.freq, buf.rate);
    const Wavetable& mellow = bank.table(Timbre::Mellow, tone.freq, buf.rate);
    const float gl = panLeft(tone.pan) * tone.amp;
    const float gr = panRight(tone.pan) * tone.amp;
    const double step = tone.freq / rate;
    double phase = 0;
    Decay bodyDecay(decaySeconds, rate);
    // Brightness dies more than five times as fast as the note: with a decay of 0.5 s the bright
    // share is down to 37% after 0.09 s. The two weights add up to 1 and both tables read the same
    // phase, so the tone darkens without a bump in level.
    Decay shineDecay(decaySeconds * 0.18, rate);
    for (std::size_t i = 0; i < total; ++i) {
        const double t = static_cast<double>(i) / rate;
        const double body = bodyDecay.next();
        const double shine = shineDecay.next();
        const double env = envelope(t, length, 0.004, release) * body;
        phase += step;
        const float s = f(shine) * bright.at(phase) + f(1.0 - shine) * mellow.at(phase);
        const float e = f(env);
        buf.add(start + i, s * e * gl, s * e * gr);
    }
}

void addBell(Buffer& buf, const Tone& tone, double decaySeconds,
             const std::vector<double>& ratios) {
    const double rate = buf.rate;
    const std::size_t start = buf.frameAt(tone.start);
    // Five decay times leave under 1% of the first partial, and the higher ones fade sooner.
    const double length = std::min(tone.length, decaySeconds * 5.0);
    const auto total = static_cast<std::size_t>((length + 0.1) * rate);
    const Wavetable& sine = sineTable();
    for (std::size_t p = 0; p < ratios.size(); ++p) {
        const double freq = tone.freq * ratios[p];
        // A partial too high for the sample rate is dropped, so a bell can sound duller at 22050
        // Hz than at 44100 Hz.
        if (freq > 0.45 * rate) continue;
        // Higher partials are weaker and shorter: the second has 0.56 of the first's weight and
        // 0.63 of its decay time. This leaves mostly the low tone as the bell rings out.
        const double weight = 1.0 / (1.0 + 0.8 * static_cast<double>(p));
        const double decay = decaySeconds / (1.0 + 0.6 * static_cast<double>(p));
        const float gl = panLeft(tone.pan) * tone.amp * f(weight);
        const float gr = panRight(tone.pan) * tone.amp * f(weight);
        // Staggered start phases keep the partials from lining up at the strike.
        double phase = 0.1 * static_cast<double>(p);
        Decay fall(decay, rate);
        for (std::size_t i = 0; i < total; ++i) {
            const double t = static_cast<double>(i) / rate;
            phase += freq / rate;
            const float e = f(envelope(t, length, 0.002, 0.1) * fall.next());
            const float s = sine.at(phase) * e;
            buf.add(start + i, s * gl, s * gr);
        }
    }
}

void addKick(Buffer& buf, double start, float amp, double depth) {
    const double rate = buf.rate;
    const std::size_t first = buf.frameAt(start);
    const auto total = static_cast<std::size_t>(0.5 * rate);
    double phase = 0;
    Decay sweep(0.045, rate);
    Decay fall(0.16, rate);
    for (std::size_t i = 0; i < total; ++i) {
        const double t = static_cast<double>(i) / rate;
        // The pitch drops from 118 to 48 Hz with a time constant of 45 ms, which makes the thump.
        // depth scales both: addBoom's 0.75 gives 88.5 falling towards 36 Hz.
        const double freq = (48.0 + 70.0 * sweep.next()) * depth;
        phase += freq / rate;
        const float e = f(envelope(t, 0.5, 0.002, 0.01) * fall.next());
        const float s = sineTable().at(phase) * e * amp;
        buf.add(first + i, s, s);
    }
}

// Mixes a sine body with a much shorter slap of filtered noise. The pitch starts 25% high and
// settles within a few hundredths of a second, like a skin under a blow.
void addHandDrum(Buffer& buf, double start, double freq, float amp, float pan, Rng& rng) {
    const double rate = buf.rate;
    const std::size_t first = buf.frameAt(start);
    const auto total = static_cast<std::size_t>(0.35 * rate);
    OnePole tone{0.3f};
    double phase = 0;
    Decay bend(0.02, rate);
    Decay bodyFall(0.09, rate);
    Decay slapFall(0.012, rate);
    for (std::size_t i = 0; i < total; ++i) {
        const double t = static_cast<double>(i) / rate;
        phase += freq * (1.0 + 0.25 * bend.next()) / rate;
        const double env = envelope(t, 0.35, 0.001, 0.01);
        const float body = sineTable().at(phase) * f(bodyFall.next());
        const float slap = tone.run(f(rng.uniform() * 2 - 1)) * f(slapFall.next());
        const float s = (body + 0.8f * slap) * f(env) * amp;
        buf.add(first + i, s * panLeft(pan), s * panRight(pan));
    }
}

// decay is the time constant, not the length: the sound runs for six of them, so 0.15 lasts 0.9 s
// and ends at about 0.25% of its level.
void addShaker(Buffer& buf, double start, float amp, float pan, double decay, Rng& rng) {
    const double rate = buf.rate;
    const std::size_t first = buf.frameAt(start);
    const auto total = static_cast<std::size_t>(decay * 6 * rate);
    float prev = 0;
    Decay fall(decay, rate);
    for (std::size_t i = 0; i < total; ++i) {
        const double t = static_cast<double>(i) / rate;
        const float n = f(rng.uniform() * 2 - 1);
        // The difference of two samples can reach twice the noise's range, which the factor 0.3
        // below takes into account.
        const float hp = n - prev; // crude high-pass: the sizzle of seeds and metal
        prev = n;
        const float e = f(envelope(t, decay * 6, 0.003, 0.01) * fall.next());
        const float s = hp * e * amp * 0.3f;
        buf.add(first + i, s * panLeft(pan), s * panRight(pan));
    }
}

// Noise over a 185 Hz body that dies slightly sooner. The left side is a little quieter, which
// sets the drum just right of centre.
void addSnare(Buffer& buf, double start, float amp, Rng& rng) {
    const double rate = buf.rate;
    const std::size_t first = buf.frameAt(start);
    const auto total = static_cast<std::size_t>(0.3 * rate);
    OnePole lp{0.5f};
    double phase = 0;
    Decay noiseFall(0.07, rate);
    Decay bodyFall(0.05, rate);
    for (std::size_t i = 0; i < total; ++i) {
        const double t = static_cast<double>(i) / rate;
        phase += 185.0 / rate;
        const double env = envelope(t, 0.3, 0.001, 0.01);
        const float noise = lp.run(f(rng.uniform() * 2 - 1)) * f(noiseFall.next());
        const float body = sineTable().at(phase) * f(bodyFall.next());
        const float s = (noise + 0.5f * body) * f(env) * amp;
        buf.add(first + i, s * 0.9f, s);
    }
}

// A very short decay and widely spaced, uneven partials turn the bell into a struck piece of wood.
void addLogDrum(Buffer& buf, double start, double freq, float amp, float pan) {
    addBell(buf, Tone{start, 0.6, freq, amp, pan}, 0.12, {1.0, 2.52, 4.1});
}

// A deep kick gives the blow, and two seconds of rumble follow from the same frame.
void addBoom(Buffer& buf, double start, float amp, Rng& rng) {
    addKick(buf, start, amp, 0.75);
    const double rate = buf.rate;
    const std::size_t first = buf.frameAt(start);
    const auto total = static_cast<std::size_t>(2.0 * rate);
    // Two filters in series cut the highs twice as steeply as one. At 44100 Hz each starts to cut
    // near 140 Hz, which leaves little of the noise, hence the gain of 6 below.
    OnePole lp1{0.02f};
    OnePole lp2{0.02f};
    Decay fall(0.5, rate);
    for (std::size_t i = 0; i < total; ++i) {
        const double t = static_cast<double>(i) / rate;
        const float n = lp2.run(lp1.run(f(rng.uniform() * 2 - 1)));
        const float e = f(envelope(t, 2.0, 0.01, 0.05) * fall.next());
        const float s = n * e * amp * 6.0f;
        buf.add(first + i, s, s * 0.95f);
    }
}

void addNoiseSweep(Buffer& buf, double start, double length, double fromHz, double toHz, float amp,
                   Rng& rng) {
    const double rate = buf.rate;
    const std::size_t first = buf.frameAt(start);
    const auto total = static_cast<std::size_t>(length * rate);
    // Chamberlin state-variable band-pass.
    double low = 0;
    double band = 0;
    // This is damping, the inverse of resonance: smaller values give a narrower, more whistling
    // band.
    const double q = 0.25;
    for (std::size_t i = 0; i < total; ++i) {
        const double t = static_cast<double>(i) / rate;
        const double x = t / length;
        // Moves by equal ratios in equal times, as the ear hears pitch: from 300 to 4000 Hz the
        // middle is about 1095 Hz. Both ends must be above zero.
        const double centre = fromHz * std::pow(toHz / fromHz, x);
        // The cap at a fifth of the sample rate keeps this filter in its stable range. At 22050 Hz
        // it lies at 4410 Hz.
        const double fc = 2.0 * std::sin(std::numbers::pi * std::min(centre, 0.2 * rate) / rate);
        const double in = rng.uniform() * 2 - 1;
        // The order matters: low uses the band value of the previous frame, high uses the new low,
        // and band uses the new high.
        low += fc * band;
        const double high = in - low - q * band;
        band += fc * high;
        const double env = std::sin(std::numbers::pi * x); // swells and fades
        const float s = f(band * env * env) * amp;
        // Drifts gently from right to left as the sweep proceeds.
        buf.add(first + i, s * f(0.8 + 0.2 * x), s * f(1.0 - 0.2 * x));
    }
}

// Sings by adding harmonics of a gliding pitch, each weighted by how close it lies to the three
// resonances of the current vowel. Both pitches must be above zero because the glide works by
// their ratio.
void addVoice(Buffer& buf, const VoiceNote& note, Rng& rng) {
    struct Formants {
        double f[3];
    };
    static constexpr Formants kVowels[] = {
        {{800, 1150, 2900}}, // a
        {{450, 1700, 2600}}, // e
        {{290, 2250, 2900}}, // i
        {{450, 800, 2830}},  // o
        {{325, 700, 2530}},  // u
    };
    static constexpr double kWidth[] = {90, 110, 150};
    static constexpr double kLevel[] = {1.0, 0.5, 0.25};
    const double rate = buf.rate;
    const std::size_t first = buf.frameAt(note.start);
    const auto total = static_cast<std::size_t>((note.length + note.release) * rate);
    // The remainder wraps numbers of 5 and above back into the table; vowel numbers must not be
    // negative.
    const Formants& a = kVowels[note.vowelFrom % 5];
    const Formants& b = kVowels[note.vowelTo % 5];
    constexpr int kMax = 40;
    std::array<float, kMax> gain{};
    int count = 1;
    double phase = 0;
    const double vibPhase = rng.uniform();
    OnePole breathFilter{0.1f};
    const float gl = panLeft(note.pan) * note.amp;
    const float gr = panRight(note.pan) * note.amp;
    for (std::size_t i = 0; i < total; ++i) {
        const double t = static_cast<double>(i) / rate;
        // Pitch and vowel reach their targets at note.length and stay there during the release.
        // The lower bound avoids dividing by zero for a note without length.
        const double x = std::min(1.0, t / std::max(note.length, 1e-3));
        const double glide = x * x * (3 - 2 * x);
        const double f0base = note.f0From * std::pow(note.f0To / note.f0From, glide);
        // The gains are costly and change slowly, so they are renewed every 64 frames, about 1.5
        // ms at 44100 Hz. Frame 0 is included, so they are set before their first use.
        if (i % 64 == 0) {
            // High voices have fewer harmonics: 210 Hz at 44100 Hz hits the cap of 40, while 2200
            // Hz at 22050 Hz leaves 4. Vibrato is not counted; the gap between 45% and half the
            // sample rate takes up its few percent.
            count = std::clamp(static_cast<int>(0.45 * rate / f0base), 1, kMax);
            float norm = 0;
            for (int k = 1; k <= count; ++k) {
                const double h = k * f0base;
                double g = 0;
                for (int j = 0; j < 3; ++j) {
                    const double fc = a.f[j] + (b.f[j] - a.f[j]) * glide;
                    // Distance from the resonance in half widths: 90 Hz wide and 45 Hz away gives
                    // d = 1 and 0.71 of the full level.
                    const double d = (h - fc) / (kWidth[j] * 0.5);
                    g += kLevel[j] / std::sqrt(1.0 + d * d);
                }
                gain[static_cast<std::size_t>(k - 1)] = f(g / std::pow(k, 0.6));
                norm += gain[static_cast<std::size_t>(k - 1)];
            }
            // Scales the gains to a sum of 2, so loudness stays fairly even while the vowel and
            // the number of harmonics change. The floor avoids dividing by almost nothing.
            for (int k = 0; k < count; ++k)
                gain[static_cast<std::size_t>(k)] /= std::max(norm, 1e-3f) * 0.5f;
        }
        const double vib =
            1.0 + note.vibratoDepth * std::min(1.0, t / 0.4) * sineTable().at(5.3 * t + vibPhase);
        phase += f0base * vib / rate;
        float s = 0;
        // The harmonics are multiples of one running phase, so they stay locked together through
        // glide and vibrato.
        for (int k = 1; k <= count; ++k)
            s += gain[static_cast<std::size_t>(k - 1)] * sineTable().at(phase * k);
        // The noise is drawn even when breath is 0, so changing breath does not shift later random
        // draws.
        s += note.breath * breathFilter.run(f(rng.uniform() * 2 - 1)) * 1.2f;
        const float e = f(envelope(t, note.length, note.attack, note.release));
        buf.add(first + i, s * e * gl, s * e * gr);
    }
}

void addEcho(Buffer& buf, double delaySeconds, float feedback, float wet) {
    const std::size_t n = buf.frames();
    const auto delay = static_cast<std::size_t>(delaySeconds * buf.rate);
    // With a delay under one frame the loop below would read the cell it is about to write.
    if (n == 0 || delay == 0) return;
    // A loop is processed three times over and the last round kept: after two rounds the echo
    // state is what it would be after endless looping (feedback^rounds is far below 16 bits).
    const std::size_t rounds = buf.circular ? 3 : 1;
    const std::size_t span = n * rounds;
    // The buffer itself does not grow: echoes falling past its end are dropped, so callers leave
    // room for the tail when they choose the length.
    std::vector<float> l(span + (buf.circular ? 0 : delay * 8), 0.0f);
    std::vector<float> r(l.size(), 0.0f);
    std::vector<float> el(l.size(), 0.0f);
    std::vector<float> er(l.size(), 0.0f);
    for (std::size_t i = 0; i < span; ++i) {
        l[i] = buf.left[i % n];
        r[i] = buf.right[i % n];
    }
    OnePole darkL{0.35f};
    OnePole darkR{0.35f};
    for (std::size_t i = 0; i < l.size(); ++i) {
        // The first echo of a sound on the left comes back on the right, and the other way round.
        // Nothing sounds before one full delay has passed. The low-pass sits inside the feedback
        // path, so each repeat is darker than the one before.
        const float inL = i >= delay ? l[i - delay] + feedback * er[i - delay] : 0.0f;
        const float inR = i >= delay ? r[i - delay] + feedback * el[i - delay] : 0.0f;
        el[i] = darkL.run(inR); // ping-pong: each side feeds the other
        er[i] = darkR.run(inL);
    }
    if (buf.circular) {
        // Takes the last n frames of the echo. They start at a multiple of n, so frame i still
        // lines up with frame i of the loop, and the tail from its end is already present at its
        // start.
        for (std::size_t i = 0; i < n; ++i) {
            buf.left[i] += wet * el[span - n + i];
            buf.right[i] += wet * er[span - n + i];
        }
    } else {
        for (std::size_t i = 0; i < n; ++i) {
            buf.left[i] += wet * el[i];
            buf.right[i] += wet * er[i];
        }
    }
}

// Scales up as well as down, with one gain for both sides so the stereo balance holds: a top of
// 1.5 and a peak of 0.6 give 0.4. Silence is left alone. Returns the peak found before scaling.
float normalise(Buffer& buf, float peak) {
    float top = 0;
    for (std::size_t i = 0; i < buf.frames(); ++i)
        top = std::max({top, std::fabs(buf.left[i]), std::fabs(buf.right[i])});
    if (top > 0) {
        const float g = peak / top;
        for (std::size_t i = 0; i < buf.frames(); ++i) {
            buf.left[i] *= g;
            buf.right[i] *= g;
        }
    }
    return top;
}

// Fades the end in a straight line to an exact zero on the last frame and opens the start with a 2
// ms ramp against clicks, 88 frames at 44100 Hz. Both spans are capped at the buffer's length, and
// a span of zero frames skips its loop and so the division. On a circular buffer this would cut a
// gap into the repeat.
void closeEnds(Buffer& buf, double fadeSeconds) {
    const std::size_t n = buf.frames();
    const std::size_t fade = std::min(n, static_cast<std::size_t>(fadeSeconds * buf.rate));
    for (std::size_t i = 0; i < fade; ++i) {
        const float g = f(static_cast<double>(i) / static_cast<double>(fade));
        buf.left[n - 1 - i] *= g;
        buf.right[n - 1 - i] *= g;
    }
    const std::size_t in = std::min(n, static_cast<std::size_t>(0.002 * buf.rate));
    for (std::size_t i = 0; i < in; ++i) {
        const float g = f(static_cast<double>(i) / static_cast<double>(in));
        buf.left[i] *= g;
        buf.right[i] *= g;
    }
}

} // namespace c3::demo
