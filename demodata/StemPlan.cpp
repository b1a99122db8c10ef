#include "demodata/StemPlan.h"

#include "demodata/Synth.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace c3::demo {

namespace {

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool contains(const std::string& text, const char* word) {
    return text.find(word) != std::string::npos;
}

// The long pieces open or close a suite and are played once as a whole.
constexpr std::array<const char*, 7> kLongPieces = {
    "ma_theme_full",      "li_theme_c",  "en_theme_full", "na_scene12",
    "tohb_endgame_music", "toho_music2", "leis_saav1"};

struct KindWord {
    const char* word;
    StemKind kind;
};

// First match wins, so the more specific words come first ("orchloop" before "loop",
// "stng" and "hit" before the melodic words, "ghostvox" under voices).
constexpr std::array<KindWord, 46> kKindWords = {{
    {"ghost", StemKind::Voice},      {"vox", StemKind::Voice},       {"holo_", StemKind::Voice},
    {"wail", StemKind::Voice},       {"whine", StemKind::Voice},     {"choir", StemKind::Voice},
    {"saav", StemKind::Voice},       {"seagull", StemKind::Stinger}, {"stinger", StemKind::Stinger},
    {"stng", StemKind::Stinger},     {"hits", StemKind::Stinger},    {"hit", StemKind::Stinger},
    {"thud", StemKind::Stinger},     {"metal", StemKind::Stinger},   {"squeal", StemKind::Stinger},
    {"noise", StemKind::Stinger},    {"sfx", StemKind::Stinger},     {"bowl", StemKind::Stinger},
    {"belltree", StemKind::Stinger}, {"chime", StemKind::Stinger},   {"pad", StemKind::Pad},
    {"orchloop", StemKind::Loop},    {"loop", StemKind::Loop},       {"rhythm", StemKind::Loop},
    {"ostinato", StemKind::Loop},    {"16ths", StemKind::Loop},      {"bass", StemKind::Loop},
    {"drum", StemKind::Loop},        {"perc", StemKind::Loop},       {"logs", StemKind::Loop},
    {"mldy", StemKind::Melody},      {"harp", StemKind::Melody},     {"pipe", StemKind::Melody},
    {"gtr", StemKind::Melody},       {"mandolin", StemKind::Melody}, {"zither", StemKind::Melody},
    {"pizz", StemKind::Melody},      {"bell", StemKind::Melody},     {"strings", StemKind::Melody},
    {"sheet", StemKind::Melody},     {"tonal", StemKind::Melody},    {"wf", StemKind::Melody},
    {"theme", StemKind::Melody},     {"music", StemKind::Melody},    {"scene", StemKind::Long},
    {"comm_", StemKind::Stinger},
}};

struct SuiteKey {
    const char* prefix;
    int tonic;
    bool major;
};

// One key per suite, so the layers of a suite fit together.
constexpr std::array<SuiteKey, 11> kSuiteKeys = {{
    {"LEIS", 62, false}, // D minor (dorian)
    {"LEOF", 57, false}, // A minor
    {"MA_", 64, false},  // E minor
    {"LI_", 55, false},  // G minor (dorian)
    {"EN_", 65, true},   // F major
    {"NA_", 59, false},  // B minor
    {"HOLO", 60, false}, // C minor
    {"TOHB", 62, true},  // D major
    {"TOHO", 64, false}, // E minor
    {"COMM", 72, true},
    {"", 62, false},
}};

const SuiteKey& suiteKey(const std::string& name) {
    for (const auto& key : kSuiteKeys)
        if (name.rfind(key.prefix, 0) == 0) return key;
    return kSuiteKeys.back();
}

// The section shares tempo and chord progression: the name up to its second '_'.
std::string sectionOf(const std::string& name) {
    const auto first = name.find('_');
    if (first == std::string::npos) return name;
    const auto second = name.find('_', first + 1);
    return second == std::string::npos ? name : name.substr(0, second);
}

Harmony harmonyFor(const std::string& name) {
    const SuiteKey& key = suiteKey(name);
    Harmony h;
    h.tonic = key.tonic;
    const bool dorian = key.prefix == std::string("LEIS") || key.prefix == std::string("LI_");
    if (key.major) {
        h.mode = {0, 2, 4, 5, 7, 9, 11};
        h.pentatonic = {0, 1, 2, 4, 5};
    } else {
        h.mode = dorian ? std::vector<int>{0, 2, 3, 5, 7, 9, 10}
                        : std::vector<int>{0, 2, 3, 5, 7, 8, 10};
        h.pentatonic = {0, 2, 3, 4, 6};
    }
    Rng rng(hashName(sectionOf(name).c_str()));
    h.bpm = 72 + 4 * rng.range(0, 8);
    h.beatsPerBar = lower(name).find("54") != std::string::npos ? 5 : 4;
    static const std::vector<std::vector<int>> minorProgressions = {
        {0, 5, 3, 4}, {0, 3, 5, 6}, {0, 6, 5, 6}, {0, 3, 0, 4}, {0, 5, 6, 4}};
    static const std::vector<std::vector<int>> majorProgressions = {
        {0, 4, 5, 3}, {0, 3, 4, 3}, {0, 5, 3, 4}, {0, 1, 3, 4}};
    const auto& choices = key.major ? majorProgressions : minorProgressions;
    h.progression =
        choices[static_cast<std::size_t>(rng.range(0, static_cast<int>(choices.size()) - 1))];
    return h;
}

} // namespace

int Harmony::note(int degree, int octave) const {
    const int steps = static_cast<int>(mode.size());
    int oct = degree >= 0 ? degree / steps : -((-degree + steps - 1) / steps);
    const int idx = degree - oct * steps;
    return tonic + 12 * (octave + oct) + mode[static_cast<std::size_t>(idx)];
}

std::string stemFolder(const std::string& name) {
    return name.substr(0, 4);
}

std::string StemPlan::relativePath() const {
    return stemFolder(name) + "/" + name + (format == FileFormat::Mp3 ? ".mp3" : ".wav");
}

bool isSafeStemName(const std::string& name) {
    if (name.empty() || name.front() == '.' || name.size() > 200) return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return c != '/' && c != '\\' && static_cast<unsigned char>(c) >= 0x20 && c != 0x7f;
    });
}

StemPlan planStem(const std::string& name) {
    StemPlan plan;
    plan.name = name;
    plan.seed = hashName(name.c_str());
    plan.harmony = harmonyFor(name);
    const std::string low = lower(name);

    if (name == kProbeStem) {
        plan.kind = StemKind::Probe;
        plan.flavour = "chirp";
        plan.format = FileFormat::Wav; // the probe path names the .wav file
        plan.rate = 22050;
        plan.channels = 1;
        return plan;
    }
    if (std::find(kLongPieces.begin(), kLongPieces.end(), low) != kLongPieces.end()) {
        plan.kind = StemKind::Long;
        plan.flavour = "piece";
        plan.format = FileFormat::Mp3;
        plan.rate = 44100;
        plan.channels = 2;
        return plan;
    }
    plan.kind = StemKind::Melody;
    plan.flavour = "mldy";
    // The words after the section name the instrument ("LEIS_SAAV2_stng1" is a stinger, not a
    // voice); a name without them ("HOLO_B1") is read whole.
    const std::string section = sectionOf(name);
    const std::string tail =
        section.size() < name.size() ? lower(name.substr(section.size())) : low;
    for (const auto& w : kKindWords) {
        if (contains(tail, w.word)) {
            plan.kind = w.kind;
            plan.flavour = w.word;
            break;
        }
    }
    // The file shape is spread over the set by the name's hash, so every decoding path (wav and
    // mp3, mono and stereo, 22050 and 44100 Hz) has stems of every kind.
    const std::uint64_t h = plan.seed >> 20;
    plan.format = (h & 1) ? FileFormat::Mp3 : FileFormat::Wav;
    plan.channels = (h & 2) ? 2 : 1;
    // Pads and loops stay at the output rate: a resampled file gets the resampler's edges at
    // both ends, and those meet at the loop point.
    plan.rate = (h & 4) || plan.seamless() ? 44100 : 22050;
    return plan;
}

} // namespace c3::demo
