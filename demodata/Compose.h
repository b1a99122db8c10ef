#pragma once
// Musical figures the stems are built from: chord beds, melodic phrases, bass lines, arpeggios,
// ostinato cells and drum patterns, placed at a time in a buffer in the suite's key and tempo.

#include "demodata/StemPlan.h"
#include "demodata/Synth.h"

#include <string>
#include <vector>

namespace c3::demo {

enum class Instrument { Flute, Reed, Bowed, Harp, Pizz, Mandolin, Bell, Metal };

struct Composer {
    Composer(const StemPlan& plan, Buffer& buf);

    const StemPlan& plan;
    const Harmony& h;
    Buffer& buf;
    TimbreBank bank;
    Rng rng;

    double beat() const { return 60.0 / h.bpm; }
    double bar() const { return beat() * h.beatsPerBar; }
    int chordRoot(int index) const; // degree of chord index (cycling through the progression)

    void chordBed(double t0, double chordSeconds, int chords, Timbre timbre, float amp,
                  double attack, double release, bool withSeventh);
    // Returns the time the phrase's last note is released.
    double phrase(double t0, Instrument instrument, int notes, float amp, int octave);
    void play(Instrument instrument, const Tone& tone);
    void bassLine(double t0, int bars, float amp);
    void arpeggio(double t0, int bars, float amp);
    void ostinato(double t0, int bars, float amp, Instrument instrument);
    void drums(double t0, int bars, float amp, bool heavy);
    void logPattern(double t0, int bars, float amp);
};

Instrument instrumentFor(const std::string& flavour, std::uint64_t seed);

} // namespace c3::demo
