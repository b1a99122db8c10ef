/*
 * Renders musical figures into one shared buffer, from a stem plan's harmony, tempo and seed. Each
 * figure derives its times from beat() and bar(), turns scale degrees into pitches through h.note,
 * and adds the sounds with the synth helpers, either directly or through play, which picks a
 * helper per instrument. The figures that need chance draw from the same rng, so adding, dropping
 * or reordering draws changes what follows them. The plan, its harmony and the buffer are held by
 * reference and must outlive the Composer.
 */
#include "demodata/Compose.h"

#include <algorithm>
#include <cmath>

namespace c3::demo {

namespace {
float f(double v) {
    return static_cast<float>(v);
}
const std::vector<double> kBellRatios = {1.0, 2.0, 2.76, 4.07, 5.40};
const std::vector<double> kMetalRatios = {1.0, 1.59, 2.14, 2.83, 3.91, 5.27};
} // namespace

// Known flavours have a fixed instrument. Other names choose from kAny by seed, where Flute stands
// twice and so takes two of the six places; Pizz, Mandolin and Metal are reached by flavour only.
Instrument instrumentFor(const std::string& flavour, std::uint64_t seed) {
    if (flavour == "harp" || flavour == "zither" || flavour == "gtr") return Instrument::Harp;
    if (flavour == "pizz") return Instrument::Pizz;
    if (flavour == "mandolin") return Instrument::Mandolin;
    if (flavour == "bell" || flavour == "chime") return Instrument::Bell;
    if (flavour == "sheet") return Instrument::Metal;
    if (flavour == "strings") return Instrument::Bowed;
    if (flavour == "pipe" || flavour == "wf") return Instrument::Flute;
    static constexpr Instrument kAny[] = {Instrument::Flute, Instrument::Reed,  Instrument::Bowed,
                                          Instrument::Harp,  Instrument::Flute, Instrument::Bell};
    // The low eight bits are dropped first: seed 0x300 gives 3, which is Harp.
    return kAny[(seed >> 8) % 6];
}

// The xor makes rng start from a different value than a generator seeded with the plan's seed
// itself.
Composer::Composer(const StemPlan& p, Buffer& b)
    : plan(p), h(p.harmony), buf(b), rng(p.seed ^ 0x5eed) {}

// Wraps in both directions, since % keeps the sign in C++: with four chords, index 5 gives 1 and
// index -1 gives 3. The progression must not be empty, because its size is the divisor.
int Composer::chordRoot(int index) const {
    const auto n = static_cast<int>(h.progression.size());
    return h.progression[static_cast<std::size_t>(((index % n) + n) % n)];
}

void Composer::chordBed(double t0, double chordSeconds, int chords, Timbre timbre, float amp,
                        double attack, double release, bool withSeventh) {
    const SustainShape shape{timbre, attack, release, 0.003, 4.5, 6.0, 0.0f};
    for (int c = 0; c < chords; ++c) {
        const int root = chordRoot(c);
        const double start = t0 + c * chordSeconds;
        // Notes end a little before the next chord: 8 s chords with a 2 s release get a length of
        // 7.2 s. Keep chordSeconds above 0.4 times release, or the length is no longer positive.
        const double length = chordSeconds - release * 0.4;
        // Root in the bass, then root, third and fifth an octave higher, counted in scale steps.
        // The loop below folds high notes down by octaves: with tonic 60 the limit is 67, so 71
        // becomes 59.
        std::vector<int> notes = {h.note(root, -2), h.note(root, -1), h.note(root + 2, -1),
                                  h.note(root + 4, -1)};
        if (withSeventh) notes.push_back(h.note(root + 6, -1));
        // Keep the voicing close to the tonic so the chords move smoothly.
        for (int& n : notes)
            while (n > h.tonic + 7) n -= 12;
        // Voices are spread evenly from -0.6 to 0.6, so four of them sit at -0.6, -0.2, 0.2 and
        // 0.6. The bass voice is the loudest.
        for (std::size_t i = 0; i < notes.size(); ++i) {
            const float pan =
                notes.size() > 1
                    ? f(-0.6 + 1.2 * static_cast<double>(i) / static_cast<double>(notes.size() - 1))
                    : 0.0f;
            addSustained(
                buf, bank,
                Tone{start, length, midiToFreq(notes[i]), amp * (i == 0 ? 0.8f : 0.55f), pan},
                shape, rng);
        }
    }
}

// The tone's length is not used alike: sustained instruments and Harp take it as given, Pizz caps
// it at 0.4 s, Mandolin fills it with repeated plucks, and Bell and Metal replace it with a fixed
// ring time.
void Composer::play(Instrument instrument, const Tone& tone) {
    switch (instrument) {
    case Instrument::Flute:
        addSustained(buf, bank, tone, SustainShape{Timbre::Flute, 0.07, 0.25, 0.006, 5.2, 0, 0.04f},
                     rng);
        break;
    case Instrument::Reed:
        addSustained(buf, bank, tone, SustainShape{Timbre::Reed, 0.05, 0.2, 0.005, 5.6, 0, 0.0f},
                     rng);
        break;
    case Instrument::Bowed:
        addSustained(buf, bank, tone,
                     SustainShape{Timbre::Bowed, 0.25, 0.45, 0.007, 5.0, 5.0, 0.0f}, rng);
        break;
    case Instrument::Harp: addPluck(buf, bank, tone, 0.9); break;
    case Instrument::Pizz:
        addPluck(buf, bank,
                 Tone{tone.start, std::min(tone.length, 0.4), tone.freq, tone.amp, tone.pan}, 0.18);
        break;
    case Instrument::Mandolin: {
        // Tremolo: the string re-plucked at a steady rate for the length of the note.
        const double step = 1.0 / 14.0;
        // Each pluck lasts two steps, so it overlaps the next one. A 0.25 s note gets four plucks,
        // the first at full level and the others at 0.6; a zero length gets none.
        for (double t = 0; t < tone.length; t += step)
            addPluck(buf, bank,
                     Tone{tone.start + t, step * 2, tone.freq, tone.amp * (t == 0 ? 1.0f : 0.6f),
                          tone.pan},
                     0.25);
        break;
    }
    case Instrument::Bell:
        addBell(buf, Tone{tone.start, 4.0, tone.freq, tone.amp, tone.pan}, 1.6, kBellRatios);
        break;
    case Instrument::Metal:
        addBell(buf, Tone{tone.start, 3.0, tone.freq, tone.amp, tone.pan}, 1.0, kMetalRatios);
        break;
    }
}

// A random walk over three octaves of the pentatonic scale: index / size is the octave and index %
// size the scale tone. The scale must not be empty. With no notes the result is t0.
double Composer::phrase(double t0, Instrument instrument, int notes, float amp, int octave) {
    const auto& penta = h.pentatonic;
    const int size = static_cast<int>(penta.size());
    int index = size + rng.range(0, size - 1); // the middle octave of the walk
    double t = t0;
    double end = t0;
    const double unitChoices[] = {0.5, 1.0, 1.0, 1.5, 2.0};
    const float pan = f(rng.between(-0.4, 0.4));
    for (int n = 0; n < notes; ++n) {
        const bool last = n == notes - 1;
        // Rounding down to a multiple of size lands on the scale's first entry in the octave the
        // walk has reached: with five tones, index 8 becomes 5. Earlier notes move by at most two
        // places and stay within 1 to 13.
        if (last)
            index = size * (index / size); // resolve to the tonic
        else
            index = std::clamp(index + rng.range(-2, 2), 1, 3 * size - 2);
        // Seven degrees make an octave, and the middle octave counts as zero: with five tones,
        // index 13 is penta[3] + 7 and index 3 is penta[3] - 7.
        const int degree = penta[static_cast<std::size_t>(index % size)] + 7 * (index / size - 1);
        const double beats = last ? 3.0 : unitChoices[rng.range(0, 4)];
        const double length = beats * beat();
        const float accent = (n % 4 == 0) ? 1.0f : 0.8f;
        play(instrument,
             Tone{t, length * 0.92, midiToFreq(h.note(degree, octave)), amp * accent, pan});
        t += length;
        // Taken before a breath is added, so the result covers the note's full beats plus half a
        // second.
        end = t + 0.5;
        if (!last && rng.chance(0.12)) t += beat(); // a breath
    }
    return end;
}

void Composer::bassLine(double t0, int bars, float amp) {
    static constexpr int kPattern[][8] = {
        {0, -1, 0, 4, -1, 0, 7, 4}, {0, -1, -1, 0, 4, -1, 2, -1}, {0, 0, 4, -1, 0, 7, -1, 4}};
    // Chosen straight from the seed, not from rng, so a stem keeps its pattern whatever was drawn
    // before.
    const auto& pattern = kPattern[(plan.seed >> 12) % 3];
    const double eighth = beat() / 2;
    for (int b = 0; b < bars; ++b) {
        const int root = chordRoot(b);
        const int steps = h.beatsPerBar * 2;
        for (int s = 0; s < steps; ++s) {
            const int interval = pattern[s % 8];
            // A negative entry is a rest. The others are scale steps above the chord root, so 4 is
            // the fifth and 7 the octave.
            if (interval < 0) continue;
            const int midi = h.note(root + interval, -2);
            // Notes last 1.6 eighths and so run into the next step, which keeps the line
            // connected.
            addPluck(buf, bank,
                     Tone{t0 + b * bar() + s * eighth, eighth * 1.6, midiToFreq(midi), amp, 0.0f},
                     0.35, true);
        }
        addKick(buf, t0 + b * bar(), amp * 0.6f);
    }
}

void Composer::arpeggio(double t0, int bars, float amp) {
    const double sixteenth = beat() / 4;
    // Scale steps that climb from the root to the tenth and come back. The shape restarts with
    // each bar: four beats play it twice, while three beats have 12 steps and stop halfway through
    // the second pass.
    static constexpr int kShape[] = {0, 2, 4, 7, 9, 7, 4, 2};
    for (int b = 0; b < bars; ++b) {
        const int root = chordRoot(b);
        const int steps = h.beatsPerBar * 4;
        for (int s = 0; s < steps; ++s) {
            const int degree = root + kShape[s % 8];
            const float accent = s % 4 == 0 ? 1.0f : 0.65f;
            addPluck(buf, bank,
                     Tone{t0 + b * bar() + s * sixteenth, sixteenth * 2,
                          midiToFreq(h.note(degree, 0)), amp * accent, f(s % 2 ? 0.3 : -0.3)},
                     0.3);
        }
    }
}

void Composer::ostinato(double t0, int bars, float amp, Instrument instrument) {
    const double eighth = beat() / 2;
    int cell[6];
    for (int& c : cell)
        c = h.pentatonic[static_cast<std::size_t>(
            rng.range(0, static_cast<int>(h.pentatonic.size()) - 1))];
    // Set after the draws, so that the cell opens on the chord root while rng still advances by
    // six values.
    cell[0] = 0;
    for (int b = 0; b < bars; ++b) {
        // Roots above 3 move the cell down instead of up: root 5 shifts it by -2, which keeps the
        // figure near its register.
        const int shift = chordRoot(b) > 3 ? chordRoot(b) - 7 : chordRoot(b);
        const int steps = h.beatsPerBar * 2;
        // The six-note cell restarts in each bar, so four beats play it once and then its first
        // two notes again. Odd steps are softer, and the pan cycles through three positions.
        for (int s = 0; s < steps; ++s)
            play(instrument, Tone{t0 + b * bar() + s * eighth, eighth * 0.8,
                                  midiToFreq(h.note(cell[s % 6] + shift, 0)),
                                  amp * (s % 2 ? 0.7f : 1.0f), f(0.2 * ((s % 3) - 1))});
    }
}

void Composer::drums(double t0, int bars, float amp, bool heavy) {
    const int beats = h.beatsPerBar;
    const double sixteenth = beat() / 4;
    // A pattern per stem: kicks, hand drums and shakers on a grid of sixteenths.
    std::vector<int> kick(static_cast<std::size_t>(beats * 4), 0);
    std::vector<int> hand(kick.size(), 0);
    std::vector<int> shake(kick.size(), 0);
    // The pattern is drawn once, before the loop over bars, so that the hits repeat in each bar.
    // In four beats, i % 8 == 4 marks beats two and four, where a hand drum is certain; even steps
    // always have a shaker.
    for (std::size_t i = 0; i < kick.size(); ++i) {
        kick[i] =
            (i == 0) || (i % 8 == 0 && heavy) || (i % 4 == 2 && rng.chance(heavy ? 0.25 : 0.1));
        hand[i] =
            (i % 4 == 2 && rng.chance(0.7)) || (i % 4 == 3 && rng.chance(0.3)) || (i % 8 == 4);
        shake[i] = i % 2 == 0 || rng.chance(0.4);
    }
    // Hand drums are tuned to the key, on the tonic and the fifth above it, so they don't clash
    // with the chords.
    const double lowDrum = midiToFreq(h.note(0, -2));
    const double highDrum = midiToFreq(h.note(4, -1));
    for (int b = 0; b < bars; ++b) {
        for (std::size_t i = 0; i < kick.size(); ++i) {
            const double t = t0 + b * bar() + static_cast<double>(i) * sixteenth;
            if (kick[i]) addKick(buf, t, amp);
            if (hand[i])
                addHandDrum(buf, t, i % 8 == 4 ? lowDrum : highDrum, amp * 0.55f,
                            f(i % 8 == 4 ? -0.3 : 0.35), rng);
            if (shake[i]) addShaker(buf, t, amp * (i % 4 == 0 ? 0.35f : 0.22f), 0.5f, 0.03, rng);
            if (heavy && i % 8 == 4) addSnare(buf, t, amp * 0.5f, rng);
        }
    }
}

void Composer::logPattern(double t0, int bars, float amp) {
    const double eighth = beat() / 2;
    for (int b = 0; b < bars; ++b) {
        const int steps = h.beatsPerBar * 2;
        for (int s = 0; s < steps; ++s) {
            // Leaves out every third step but keeps the bar's last one: eight steps sound at 0, 1,
            // 3, 4, 6 and 7, and six steps at 0, 1, 3, 4 and 5.
            if (s % 3 == 2 && s != steps - 1) continue;
            // Steps through the scale two places at a time and starts one place further in each
            // bar. With five tones, bar 0 begins with entries 0 and 2, bar 1 with 1 and 3.
            const int degree = h.pentatonic[static_cast<std::size_t>(
                (s * 2 + b) % static_cast<int>(h.pentatonic.size()))];
            addLogDrum(buf, t0 + b * bar() + s * eighth, midiToFreq(h.note(degree, -1)), amp,
                       f(s % 2 ? 0.4 : -0.4));
        }
    }
}

} // namespace c3::demo
