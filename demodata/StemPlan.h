#pragma once
// What a demo stem is, read from its name alone: its kind (which decides how it sounds and
// whether it must loop seamlessly), the musical setting it shares with its suite, and the file
// format it is written in. Everything follows from the name, so a data set is reproducible.

#include <cstdint>
#include <string>
#include <vector>

namespace c3::demo {

enum class StemKind {
    Pad,     // held slow chords, loops seamlessly
    Loop,    // rhythmic, loops seamlessly
    Melody,  // a phrase, played once
    Stinger, // a short accent or hit
    Voice,   // ghost, hologram and other voice-like stems
    Long,    // an opening or closing piece of its own
    Probe,   // the file by which the player recognises a data folder
};

enum class FileFormat { Wav, Mp3 };

// Scale degrees count from the tonic; the mode lists the seven pitch steps above it.
struct Harmony {
    int tonic = 62;              // MIDI note
    std::vector<int> mode;       // 7 semitone offsets
    std::vector<int> pentatonic; // the degrees melodies draw from
    double bpm = 90;
    int beatsPerBar = 4;
    std::vector<int> progression; // chord roots as scale degrees, one per bar or chord

    int note(int degree, int octave) const; // MIDI note of a degree, octave 0 = around the tonic
};

struct StemPlan {
    std::string name;
    StemKind kind = StemKind::Melody;
    std::string flavour; // the part of the name that picks the instrument: "harp", "drum", ...
    FileFormat format = FileFormat::Wav;
    int rate = 44100;
    int channels = 2;
    std::uint64_t seed = 0;
    Harmony harmony;

    bool seamless() const { return kind == StemKind::Pad || kind == StemKind::Loop; }
    std::string relativePath() const; // below the data folder, e.g. "MA_T/MA_THEME_pad1.wav"
};

inline constexpr const char* kProbeStem = "COMM_SqueeChirp";

// False for names that cannot be a stem file below the data folder (empty, path separators,
// a leading dot); the generator skips them.
bool isSafeStemName(const std::string& name);

StemPlan planStem(const std::string& name);

// The stem family folder: the first four characters of the name (all of a shorter name).
std::string stemFolder(const std::string& name);

} // namespace c3::demo
