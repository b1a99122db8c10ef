/*
 * Turns a stem plan into finished stereo sound. renderStem picks a renderer by kind; the renderer
 * works out a length from the tempo, the seed or a fixed time, makes a Buffer of that size and
 * layers notes, drums and voices into it through a Composer and the add functions. Whole-buffer
 * passes follow in a fixed order: echo, then fades at the ends, then scaling to a peak. Pads and
 * loops use circular buffers and skip the fades, which would leave a dip at the loop point. Random
 * draws come from running generators, so adding or moving one changes what follows it.
 */
#include "demodata/StemSynth.h"

#include "demodata/Compose.h"

#include <algorithm>
#include <cmath>

namespace c3::demo {

namespace {

// Narrows explicitly, because the brace initialisers below reject a double that is not a constant
// where a float is expected.
float f(double v) {
    return static_cast<float>(v);
}

// Rounds to the nearest frame, so a loop is at most half a frame off its musical length: four bars
// of 4/4 at 72 bpm last 13.333 s, which is 588000 frames at 44100 Hz. Seconds must not be
// negative, since the result is unsigned.
std::size_t framesFor(double seconds, int rate) {
    return static_cast<std::size_t>(std::llround(seconds * rate));
}

// Four bars for most loops; pads hold each chord for two bars (four when the tempo is quick)
// so the whole cycle lasts about 15-30 seconds.
Buffer renderPad(const StemPlan& plan) {
    const Harmony& h = plan.harmony;
    const double bar = 60.0 / h.bpm * h.beatsPerBar;
    // In four-beat bars the switch to four bars per chord comes above 120 bpm: at exactly 120 a
    // bar lasts 2 s, and two of them are not below 4 s.
    const double barsPerChord = bar * 2 < 4.0 ? 4 : 2;
    const double chordSeconds = bar * barsPerChord;
    const int chords = static_cast<int>(h.progression.size());
    // The buffer holds exactly one pass through the progression and is circular, so whatever rings
    // past the last chord sounds under the first one.
    Buffer buf(plan.rate, framesFor(chordSeconds * chords, plan.rate), true);
    Composer c(plan, buf);
    // back() needs a name that is not empty; isSafeStemName turns empty ones away.
    const bool second = plan.name.back() == '2';
    const Timbre timbre = second ? Timbre::Bowed : Timbre::Warm;
    c.chordBed(0, chordSeconds, chords, timbre, 0.2f, chordSeconds * 0.3, chordSeconds * 0.35,
               second);
    // A slow high shimmer on the chord tones keeps a long pad alive.
    for (int i = 0; i < chords * 2; ++i) {
        // Each chord gets two tones: its third (root + 2) on even i and its fifth (root + 4) on
        // odd i, on opposite sides. With 6 s chords they start at 1.5 s and 4.5 s and last 2.4 s.
        // The last tone starts a quarter chord before the end and lasts 0.4 of a chord, so it runs
        // across the loop point and relies on the circular buffer.
        const int degree = c.chordRoot(i / 2) + (i % 2 ? 4 : 2);
        addSustained(buf, c.bank,
                     Tone{i * chordSeconds / 2 + chordSeconds / 4, chordSeconds * 0.4,
                          midiToFreq(h.note(degree, 1)), 0.04f, f(i % 2 ? 0.5 : -0.5)},
                     SustainShape{Timbre::Flute, chordSeconds * 0.2, chordSeconds * 0.25, 0.004,
                                  4.0, 3.0, 0.0f},
                     c.rng);
    }
    // The echo goes over the finished mix and changes its peak, so the level is set after it.
    addEcho(buf, c.beat() * 1.5, 0.35f, 0.3f);
    normalise(buf, 0.6f);
    return buf;
}

// Plays four bars with the players chosen by plan.flavour, which is the word that matched in
// planStem's table. A new Loop word there without a branch here ends up with the small band at the
// bottom.
Buffer renderLoop(const StemPlan& plan) {
    const Harmony& h = plan.harmony;
    const double bar = 60.0 / h.bpm * h.beatsPerBar;
    const int bars = 4;
    Buffer buf(plan.rate, framesFor(bar * bars, plan.rate), true);
    Composer c(plan, buf);
    const std::string& kind = plan.flavour;
    if (kind == "bass") {
        c.bassLine(0, bars, 0.5f);
        c.drums(0, bars, 0.25f, false);
    } else if (kind == "16ths") {
        c.arpeggio(0, bars, 0.3f);
    } else if (kind == "ostinato") {
        // Single seed bits make the choices here and below, so a name keeps its variant. planStem
        // takes bits 20 to 22 for the file shape; using other bits keeps the sound from being tied
        // to the format.
        c.ostinato(0, bars, 0.35f, (plan.seed >> 9) & 1 ? Instrument::Pizz : Instrument::Harp);
    } else if (kind == "logs") {
        c.logPattern(0, bars, 0.4f);
    } else if (kind == "drum" || kind == "perc") {
        c.drums(0, bars, 0.5f, (plan.seed >> 10) & 1);
    } else if (kind == "rhythm") {
        c.drums(0, bars, 0.45f, false);
        c.ostinato(0, bars, 0.2f, Instrument::Pizz);
    } else { // "loop", "orchloop": a small band
        c.drums(0, bars, 0.35f, true);
        c.bassLine(0, bars, 0.35f);
        // One chord per bar, so the four bars run once through a four-chord progression and the
        // repeat begins on the first chord again.
        c.chordBed(0, bar, bars, Timbre::Bowed, 0.1f, 0.05, 0.3, false);
    }
    addEcho(buf, c.beat() * 0.75, 0.3f, 0.2f);
    normalise(buf, 0.7f);
    return buf;
}

// The number of notes is drawn from a generator of its own, because the buffer has to be sized
// before the Composer that writes into it can exist.
Buffer renderMelody(const StemPlan& plan) {
    Rng shape(plan.seed);
    const int notes = shape.range(6, 12);
    const double beat = 60.0 / plan.harmony.bpm;
    // A generous first size, cut down once the phrase has been played: 8 notes at 90 bpm give 8 *
    // 0.667 * 1.6 + 7, about 15.5 s.
    Buffer buf(plan.rate, framesFor(notes * beat * 1.6 + 7.0, plan.rate), false);
    Composer c(plan, buf);
    const Instrument instrument = instrumentFor(plan.flavour, plan.seed);
    const int octave = instrument == Instrument::Bowed ? 0 : 1;
    const double end = c.phrase(0.05, instrument, notes, 0.35f, octave);
    // Keeps three seconds after the phrase for ringing notes and echo. The min stops the resize
    // from lengthening the buffer, and right takes its size from left because the later passes
    // index both channels with one frame count.
    buf.left.resize(std::min(buf.frames(), framesFor(end + 3.0, plan.rate)));
    buf.right.resize(buf.left.size());
    addEcho(buf, beat * 0.75, 0.35f, 0.3f);
    // Fading comes before scaling, since the fade may lower the loudest sample. Scaling afterwards
    // leaves the zeros at the ends at zero.
    closeEnds(buf, 0.6);
    normalise(buf, 0.6f);
    return buf;
}

// Builds a short accent in a fixed 4.5 s, with one branch per group of Stinger words. As with
// loops, a word without a branch falls through to the last one.
Buffer renderStinger(const StemPlan& plan) {
    Buffer buf(plan.rate, framesFor(4.5, plan.rate), false);
    Composer c(plan, buf);
    const Harmony& h = plan.harmony;
    const std::string& kind = plan.flavour;
    if (kind == "hit" || kind == "hits" || kind == "thud") {
        const int count = kind == "hits" ? 3 : 1;
        for (int i = 0; i < count; ++i) {
            // For "hits" the factors give 0, 0.75 and 1.0 beats, so the third hit follows the
            // second more closely than the second follows the first. At 90 bpm that is 0.02, 0.52
            // and 0.69 s.
            const double t = 0.02 + i * c.beat() * (i == 2 ? 0.5 : 0.75);
            addBoom(buf, t, 0.7f, c.rng);
            // A thud is the boom alone; the others add a bell with uneven overtones an octave
            // below the tonic.
            if (kind != "thud")
                addBell(buf, Tone{t, 1.5, midiToFreq(h.note(0, -1)), 0.25f, 0.0f}, 0.6,
                        {1.0, 1.59, 2.14, 2.83});
        }
    } else if (kind == "metal" || kind == "bowl") {
        // The bowl sounds two octaves lower than the metal and decays 2.5 times as slowly; the
        // overtone ratios are the same.
        const double decay = kind == "bowl" ? 2.0 : 0.8;
        addBell(buf,
                Tone{0.02, 4.0, midiToFreq(h.note(c.rng.range(0, 4), kind == "bowl" ? -1 : 1)),
                     0.5f, 0.0f},
                decay, {1.0, 2.71, 5.13, 8.27});
        // A burst of noise at the same moment gives the metal its rattling attack.
        if (kind == "metal") addShaker(buf, 0.02, 0.4f, 0.2f, 0.15, c.rng);
    } else if (kind == "squeal" || kind == "seagull") {
        // Degree 7 is the tonic an octave up, so with octave 1 the cry starts two octaves above
        // the tonic. A gull repeats a short falling cry every 0.55 s, moving from left to right; a
        // squeal is one long cry that rises by a fifth (times 1.5).
        const int cries = kind == "seagull" ? c.rng.range(2, 3) : 1;
        for (int i = 0; i < cries; ++i) {
            VoiceNote cry;
            cry.start = 0.05 + i * 0.55;
            cry.length = kind == "seagull" ? 0.35 : 1.3;
            cry.f0From = midiToFreq(h.note(7, 1));
            cry.f0To = kind == "seagull" ? cry.f0From * 0.7 : cry.f0From * 1.5;
            cry.vowelFrom = 2;
            cry.vowelTo = 1;
            cry.amp = 0.4f;
            cry.pan = f(0.3 * (i - 1));
            cry.vibratoDepth = 0.02;
            addVoice(buf, cry, c.rng);
        }
    } else if (kind == "noise" || kind == "sfx") {
        // One draw decides the direction, and both ends of the sweep follow from it.
        const bool rising = c.rng.chance(0.5);
        addNoiseSweep(buf, 0.0, 3.2, rising ? 300 : 4000, rising ? 4000 : 300, 0.5f, c.rng);
    } else if (kind == "belltree") {
        // Runs down the scale from degree 14 to degree 1, one bell every 45 ms, while the pan
        // moves from 0.6 on the right to -0.44 on the left.
        for (int i = 0; i < 14; ++i)
            addBell(
                buf,
                Tone{0.02 + i * 0.045, 2.0, midiToFreq(h.note(14 - i, 1)), 0.2f, f(0.6 - i * 0.08)},
                1.0, {1.0, 2.76, 5.4});
    } else if (kind == "chime") {
        // The draw from 0 to 4 relies on the five pentatonic entries that harmonyFor fills in.
        // Braces evaluate from left to right, so the pitch is drawn before the pan.
        for (int i = 0; i < 3; ++i)
            addBell(buf,
                    Tone{0.02 + i * c.beat() * 0.5, 3.0,
                         midiToFreq(
                             h.note(h.pentatonic[static_cast<std::size_t>(c.rng.range(0, 4))], 1)),
                         0.3f, f(c.rng.between(-0.5, 0.5))},
                    1.4, {1.0, 2.0, 3.0, 4.2});
    } else if (kind == "comm_") {
        addNoiseSweep(buf, 0.0, 1.5, 2000, 500, 0.3f, c.rng);
    } else { // "stinger", "stng": a swell into a struck chord
        // The swell lasts 0.8 to 1.2 s, and its length is also the start time of the boom and the
        // bells. root, root + 2 and root + 4 form the triad; the bells repeat it two octaves
        // higher, 20 ms apart.
        const double swell = 0.8 + 0.4 * c.rng.uniform();
        const int root = c.chordRoot(c.rng.range(0, 3));
        for (int i = 0; i < 3; ++i)
            addSustained(
                buf, c.bank,
                Tone{0.0, swell, midiToFreq(h.note(root + 2 * i, -1)), 0.15f, f(0.4 * (i - 1))},
                SustainShape{Timbre::Bowed, swell, 1.8, 0.004, 5.0, 6.0, 0.0f}, c.rng);
        addBoom(buf, swell, 0.45f, c.rng);
        for (int i = 0; i < 3; ++i)
            c.play(Instrument::Bell,
                   Tone{swell + i * 0.02, 2.0, midiToFreq(h.note(root + 2 * i, 1)), 0.18f,
                        f(0.4 * (i - 1))});
    }
    addEcho(buf, c.beat() * 0.5, 0.3f, 0.25f);
    closeEnds(buf, 0.4);
    normalise(buf, 0.7f);
    return buf;
}

// Sings or speaks a row of syllables, or one held choir chord. The syllable count comes from a
// separate generator because the buffer length depends on it.
Buffer renderVoice(const StemPlan& plan) {
    Rng shape(plan.seed);
    const Harmony& h = plan.harmony;
    const std::string& kind = plan.flavour;
    const bool speech = kind == "vox" || kind == "holo_" || kind == "saav";
    const int syllables = speech ? shape.range(6, 11) : shape.range(3, 5);
    // A spoken syllable with its pause averages 0.32 s: 0.19 of sound, 0.085 of gap and a 0.3 s
    // pause 15% of the time. The extra seconds leave room for longer runs and for the echo.
    const double seconds = speech ? syllables * 0.32 + 3.0 : syllables * 1.4 + 3.5;
    Buffer buf(plan.rate, framesFor(seconds, plan.rate), false);
    Composer c(plan, buf);
    const bool low = (plan.seed >> 14) & 1;
    if (kind == "choir") {
        // Four voices stacked in thirds make a seventh chord, with the root an octave below the
        // rest and the voices spread from -0.6 to 0.6. They stop 3 s before the end, which covers
        // the 1.2 s release and some echo.
        const int root = c.chordRoot(0);
        for (int i = 0; i < 4; ++i) {
            VoiceNote n;
            n.start = 0.05;
            n.length = seconds - 3.0;
            n.f0From = n.f0To = midiToFreq(h.note(root + 2 * i, i == 0 ? -2 : -1));
            n.vowelFrom = 0;
            n.vowelTo = 3;
            n.amp = 0.2f;
            n.pan = f(-0.6 + 0.4 * i);
            n.attack = 0.8;
            n.release = 1.2;
            addVoice(buf, n, c.rng);
        }
    } else if (speech) {
        // Hologram speech: short syllables with a falling contour, a thin doubled voice.
        double t = 0.1;
        const double base = low ? 120.0 : 210.0;
        for (int i = 0; i < syllables; ++i) {
            VoiceNote n;
            n.start = t;
            n.length = c.rng.between(0.12, 0.26);
            // The pitch drifts down over the sentence: with ten syllables the factor falls from
            // 1.15 to 0.88.
            const double contour = 1.15 - 0.3 * i / syllables;
            n.f0From = base * contour * c.rng.between(0.95, 1.1);
            n.f0To = n.f0From * c.rng.between(0.85, 1.05);
            n.vowelFrom = c.rng.range(0, 4);
            n.vowelTo = c.rng.range(0, 4);
            n.amp = 0.3f;
            n.vibratoDepth = 0.004;
            n.attack = 0.02;
            n.release = 0.06;
            n.breath = 0.08f;
            addVoice(buf, n, c.rng);
            // The note is reused a fifth higher and much quieter, so the double keeps the timing
            // and vowels of the first voice. These edits must come after the first addVoice.
            n.f0From *= 1.5; // the hologram's shimmer
            n.f0To *= 1.5;
            n.amp = 0.08f;
            n.pan = 0.4f;
            addVoice(buf, n, c.rng);
            addShaker(buf, t, 0.06f, -0.3f, 0.015, c.rng); // consonant
            t += n.length + c.rng.between(0.03, 0.14) + (c.rng.chance(0.15) ? 0.3 : 0.0);
        }
    } else { // "ghost", "wail", "whine": a wordless line sung far away
        double t = 0.1;
        int degree = h.pentatonic[static_cast<std::size_t>(shape.range(0, 4))];
        for (int i = 0; i < syllables; ++i) {
            VoiceNote n;
            n.start = t;
            n.length = c.rng.between(0.9, 1.5);
            // Draws until the line really moves, keeping it between degrees -2 and 7. A step that
            // the clamp puts back on the same degree is drawn again; at either limit a step
            // inwards is still possible, so the loop can end.
            int next = degree;
            while (next == degree) next = std::clamp(degree + c.rng.range(-3, 3), -2, 7);
            n.f0From = midiToFreq(h.note(degree, low ? -1 : 0));
            // A ghost holds its pitch and jumps at the next syllable. Wails and whines glide to
            // the next degree, where the following syllable then starts.
            n.f0To = midiToFreq(h.note(kind == "ghost" ? degree : next, low ? -1 : 0));
            degree = next;
            n.vowelFrom = kind == "whine" ? 2 : 4;
            n.vowelTo = kind == "wail" ? 0 : 3;
            n.amp = 0.3f;
            n.pan = f(c.rng.between(-0.3, 0.3));
            n.vibratoDepth = kind == "whine" ? 0.02 : 0.01;
            n.attack = 0.3;
            n.release = 0.4;
            n.breath = 0.12f;
            addVoice(buf, n, c.rng);
            t += n.length + 0.1;
        }
    }
    addEcho(buf, 0.33, 0.45f, 0.4f);
    closeEnds(buf, 0.8);
    normalise(buf, 0.6f);
    return buf;
}

// How long each piece runs in its script before the script moves on; the demo piece ends a
// little before that, so the track neither cuts it off nor falls silent for long.
double longPieceSeconds(const std::string& name) {
    struct Length {
        const char* name;
        double seconds;
    };
    static constexpr Length kLengths[] = {
        {"LEIS_SAAV1", 132},    {"MA_THEME_full", 132}, {"LI_THEME_C", 198},
        {"EN_THEME_full", 186}, {"NA_SCENE12", 122},    {"TOHB_Endgame_Music", 156},
        {"TOHO_MUSIC2", 90},
    };
    // The spelling has to match exactly, capitals included. Other names, such as those planStem
    // makes Long for the word "scene", get 90 s.
    for (const auto& l : kLengths)
        if (name == l.name) return l.seconds;
    return 90;
}

// An opening or closing piece: the pad swells in, then calm passages (pad and melody) and
// rhythmic ones (drums, bass, arpeggios under the melody) take turns, and it all fades away.
Buffer renderLong(const StemPlan& plan) {
    const Harmony& h = plan.harmony;
    const double bar = 60.0 / h.bpm * h.beatsPerBar;
    const double chordSeconds = bar * 2;
    // Takes as many whole two-bar chords as fit after 5 s are set aside for the ending, but at
    // least four. For 132 s at 80 bpm a chord lasts 6 s: 127 / 6 gives 21 chords, and 131 s in
    // total.
    const int chords =
        std::max(4, static_cast<int>((longPieceSeconds(plan.name) - 5.0) / chordSeconds));
    const double seconds = chords * chordSeconds + 5.0;
    Buffer buf(plan.rate, framesFor(seconds, plan.rate), false);
    Composer c(plan, buf);
    c.chordBed(0, chordSeconds, chords, Timbre::Warm, 0.18f, bar, bar * 1.2, false);
    constexpr int kPassage = 6; // chords
    std::vector<std::pair<double, double>> rhythmic;
    // Rhythm starts at chord 6 and then every 12 chords, for up to six chords. With 21 chords it
    // covers 6 to 12 and 18 to 20: the last chord stays free for the fade, and the loop condition
    // ensures a passage of at least two chords. Spans are doubled because a chord lasts two bars.
    for (int from = kPassage; from + 2 < chords; from += 2 * kPassage) {
        const int to = std::min(chords - 1, from + kPassage);
        c.drums(from * chordSeconds, (to - from) * 2, 0.3f, false);
        c.bassLine(from * chordSeconds, (to - from) * 2, 0.25f);
        rhythmic.emplace_back(from * chordSeconds, to * chordSeconds);
    }
    const Instrument lead = instrumentFor("mldy", plan.seed);
    // Shifted seed bits pick the second instrument, which may turn out the same as the first.
    const Instrument second = instrumentFor("mldy", plan.seed >> 3);
    double t = bar * 2;
    int phraseCount = 0;
    // No phrase begins in the last four bars. Every third phrase goes to the second instrument,
    // and one or two bars of rest follow each.
    while (t < seconds - bar * 4) {
        const double end =
            c.phrase(t, phraseCount++ % 3 == 2 ? second : lead, c.rng.range(6, 10), 0.3f, 1);
        // An arpeggio must fit completely inside a rhythmic passage. The passages do not overlap,
        // so at most one draw is made per phrase.
        for (const auto& [a, b] : rhythmic)
            if (t >= a && t + 2 * bar <= b && c.rng.chance(0.6)) c.arpeggio(t, 2, 0.12f);
        t = end + bar * c.rng.range(1, 2);
    }
    // The echo comes before the fade, so its tail fades too.
    addEcho(buf, c.beat() * 0.75, 0.35f, 0.25f);
    // Fade out over the last chord.
    const std::size_t fadeFrames = framesFor(chordSeconds + 4.0, plan.rate);
    const std::size_t n = buf.frames();
    // i counts back from the last frame, which gets exactly zero. Squaring makes the fade drop
    // sooner than a straight line: halfway through, the gain is 0.25.
    for (std::size_t i = 0; i < std::min(fadeFrames, n); ++i) {
        const float g = f(static_cast<double>(i) / static_cast<double>(fadeFrames));
        buf.left[n - 1 - i] *= g * g;
        buf.right[n - 1 - i] *= g * g;
    }
    // The end is already silent here; what this adds is mainly the short ramp at the start.
    closeEnds(buf, 0.1);
    normalise(buf, 0.7f);
    return buf;
}

// Two quick chirps rising from 900 to 2200 Hz, without harmony or echo. The second has died away
// by 0.41 s, inside the 0.6 s buffer.
Buffer renderProbe(const StemPlan& plan) {
    Buffer buf(plan.rate, framesFor(0.6, plan.rate), false);
    Rng rng(plan.seed);
    for (int i = 0; i < 2; ++i) {
        VoiceNote chirp;
        chirp.start = 0.02 + i * 0.22;
        chirp.length = 0.12;
        chirp.f0From = 900;
        chirp.f0To = 2200;
        chirp.vowelFrom = 2;
        chirp.vowelTo = 2;
        chirp.amp = 0.4f;
        chirp.attack = 0.01;
        chirp.release = 0.05;
        addVoice(buf, chirp, rng);
    }
    closeEnds(buf, 0.05);
    normalise(buf, 0.5f);
    return buf;
}

} // namespace

Buffer renderStem(const StemPlan& plan) {
    switch (plan.kind) {
    case StemKind::Pad: return renderPad(plan);
    case StemKind::Loop: return renderLoop(plan);
    case StemKind::Melody: return renderMelody(plan);
    case StemKind::Stinger: return renderStinger(plan);
    case StemKind::Voice: return renderVoice(plan);
    case StemKind::Long: return renderLong(plan);
    case StemKind::Probe: return renderProbe(plan);
    }
    // The switch has no default, so compilers can warn about a kind without a case. This line
    // serves values outside the enum.
    return renderMelody(plan);
}

} // namespace c3::demo
