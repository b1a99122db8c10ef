// The demo data set: every script stem gets a file that our audio layer decodes to the length
// that was synthesised, and pads and loops wrap without a click.

#include "demodata/DemoDataSet.h"
#include "demodata/StemFileWriter.h"
#include "demodata/StemList.h"
#include "demodata/StemPlan.h"
#include "demodata/StemSynth.h"
#include "engine/audio/AudioLayer.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <set>

namespace c3::demo {
namespace {

namespace fs = std::filesystem;
using audio::AudioLayer;
using audio::AudioOptions;
using audio::OutputMode;

std::int64_t expectedOutputFrames(const WrittenStem& stem) {
    return static_cast<std::int64_t>(stem.frames) * audio::kOutputRate / stem.rate;
}

// Plays the file looped through the offline mixer and returns the stereo output from `before`
// frames ahead of the loop point to `after` frames past it.
std::vector<float> aroundLoopPoint(const std::string& path, std::int64_t& length, int before,
                                   int after) {
    AudioLayer layer(AudioOptions{OutputMode::Offline, true});
    const auto id = layer.createStream(path);
    if (id == audio::kNoStream) return {};
    length = layer.lengthFrames(id);
    layer.setLooping(id, true);
    layer.play(id, true);
    layer.render(nullptr, static_cast<std::size_t>(length - before));
    std::vector<float> out(2 * static_cast<std::size_t>(before + after));
    layer.render(out.data(), static_cast<std::size_t>(before + after));
    return out;
}

// A click at the loop point is a step between the last and the first frame far larger than the
// steps the music takes just before and after it.
struct Seam {
    float jump = 0;      // largest channel step across the loop point
    float neighbour = 0; // largest step among the frames around it
    bool smooth() const { return jump <= 2.0f * neighbour + 2e-3f; }
};

Seam seamAt(const std::vector<float>& stereo, int at) {
    Seam s;
    const int frames = static_cast<int>(stereo.size() / 2);
    for (int i = 1; i < frames; ++i) {
        for (int c = 0; c < 2; ++c) {
            const float step = std::fabs(stereo[2 * i + c] - stereo[2 * (i - 1) + c]);
            if (i == at)
                s.jump = std::max(s.jump, step);
            else
                s.neighbour = std::max(s.neighbour, step);
        }
    }
    return s;
}

TEST(DemoData, ReadsEachStemKindAndFileShapeFromItsName) {
    struct Case {
        const char* name;
        StemKind kind;
        const char* folder;
    };
    const Case cases[] = {
        {"MA_THEME_pad1", StemKind::Pad, "MA_T"},
        {"LEIS_SAAV2_stng1", StemKind::Stinger, "LEIS"}, // a stinger of the SAAV2 part, not a voice
        {"LEIS_SAAV2_vox3", StemKind::Voice, "LEIS"},
        {"NA_M1_saavA1", StemKind::Voice, "NA_M"},
        {"HOLO_B1", StemKind::Voice, "HOLO"},
        {"LI_THEME_ghostvox1", StemKind::Voice, "LI_T"},
        {"LEIS_MUSIC_54rhythm", StemKind::Loop, "LEIS"},
        {"LEOF_OS_MUSIC_drum1", StemKind::Loop, "LEOF"},
        {"NA_M1_orchloop2", StemKind::Loop, "NA_M"},
        {"MA_M2_mldy1_4", StemKind::Melody, "MA_M"},
        {"EN_M3_hits2", StemKind::Stinger, "EN_M"},
        {"MA_THEME_full", StemKind::Long, "MA_T"},
        {"TOHO_MUSIC2", StemKind::Long, "TOHO"},
        {"NA", StemKind::Melody, "NA"}, // shorter than four characters: the whole name
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const StemPlan plan = planStem(c.name);
        EXPECT_EQ(plan.kind, c.kind);
        const std::string path = plan.relativePath();
        EXPECT_EQ(path.substr(0, path.find('/')), c.folder);
        const std::string ext = plan.format == FileFormat::Mp3 ? ".mp3" : ".wav";
        EXPECT_EQ(path, std::string(c.folder) + "/" + c.name + ext);
    }
    EXPECT_EQ(planStem("LEIS_MUSIC_54rhythm").harmony.beatsPerBar, 5);
    EXPECT_EQ(planStem(kProbeStem).relativePath(), "COMM/COMM_SqueeChirp.wav");
}

// The whole set, as the run command makes it: every script stem and the probe, each decoded by
// the player's own audio layer to exactly the length that was written; every pad and loop
// wraps without a click.
TEST(DemoData, FullSetCoversEveryScriptStemAndDecodesToItsLength) {
    const std::vector<std::string> names = scriptStemNames();
    ASSERT_FALSE(names.empty());
    test::TempDir dir;
    const DemoDataResult result = makeDemoData(dir.path(), names);
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_TRUE(result.skipped.empty());

    const fs::path data = dir.path() / "C3Data";
    EXPECT_TRUE(fs::is_regular_file(data / "COMM/COMM_SqueeChirp.wav"));
    for (const auto& name : names) {
        const fs::path base = data / stemFolder(name) / name;
        EXPECT_TRUE(fs::exists(base.string() + ".wav") || fs::exists(base.string() + ".mp3"))
            << name;
    }
    EXPECT_EQ(dataFolderPrefix(dir.path()),
              fs::absolute(dir.path()).lexically_normal().string() + "/C3Data/");

    std::set<std::string> shapes; // which decoding paths the set exercises
    AudioLayer layer(AudioOptions{OutputMode::Offline, false});
    for (const auto& stem : result.stems) {
        SCOPED_TRACE(stem.file.string());
        const auto id = layer.createStream(stem.file.string());
        ASSERT_NE(id, audio::kNoStream);
        EXPECT_EQ(layer.lengthFrames(id), expectedOutputFrames(stem));
        layer.freeStream(id);
        shapes.insert(stem.file.extension().string() + " " + std::to_string(stem.rate) + " " +
                      std::to_string(planStem(stem.name).channels));
        if (stem.seamless) {
            std::int64_t length = 0;
            const auto out = aroundLoopPoint(stem.file.string(), length, 64, 64);
            const Seam seam = seamAt(out, 64);
            EXPECT_TRUE(seam.smooth()) << "jump " << seam.jump << " near " << seam.neighbour;
        }
    }
    EXPECT_EQ(shapes.size(), 8u) << "wav and mp3, mono and stereo, 22050 and 44100 Hz";
}

// The seam check itself must see a click: a tone cut mid-cycle fails it, the same tone cut at a
// whole number of cycles passes.
TEST(DemoData, SeamCheckFindsALoopCutMidCycle) {
    test::TempDir dir;
    for (const double cycles : {220.0, 220.25}) {
        Buffer buf(44100, 44100, true);
        for (std::size_t i = 0; i < buf.frames(); ++i)
            buf.left[i] = buf.right[i] =
                0.5f * static_cast<float>(std::sin(2.0 * std::numbers::pi * cycles *
                                                   static_cast<double>(i) / 44100.0));
        const std::string path = (dir.path() / "tone.wav").string();
        ASSERT_EQ(writeStemWav(path, buf, 2), "");
        std::int64_t length = 0;
        const auto out = aroundLoopPoint(path, length, 64, 64);
        ASSERT_EQ(length, 44100);
        EXPECT_EQ(seamAt(out, 64).smooth(), cycles == 220.0) << cycles;
    }
}

TEST(DemoData, PadsAndLoopsAreCircularAndOneShotsEndInSilence) {
    for (const char* name :
         {"LI_M3_pad", "LEIS_MUSIC_16ths", "LEIS_MUSIC_54rhythm", "MA_THEME_bass", "MA_M2_ostinato",
          "LEOF_SAAV_drum2", "NA_M1_orchloop1"}) {
        SCOPED_TRACE(name);
        const StemPlan plan = planStem(name);
        ASSERT_TRUE(plan.seamless());
        const Buffer buf = renderStem(plan);
        // A whole number of bars.
        const double bars = static_cast<double>(buf.frames()) / buf.rate /
                            (60.0 / plan.harmony.bpm * plan.harmony.beatsPerBar);
        EXPECT_NEAR(bars, std::round(bars), 1e-3);
        std::vector<float> wrapped;
        for (std::size_t i = buf.frames() - 32; i < buf.frames() + 32; ++i) {
            wrapped.push_back(buf.left[i % buf.frames()]);
            wrapped.push_back(buf.right[i % buf.frames()]);
        }
        EXPECT_TRUE(seamAt(wrapped, 32).smooth());
    }
    for (const char* name :
         {"MA_M1_mldy2", "EN_M2_stinger4", "HOLO_D1", "MA_THEME_ghost", "TOHO_MUSIC2"}) {
        SCOPED_TRACE(name);
        const Buffer buf = renderStem(planStem(name));
        ASSERT_GT(buf.frames(), 0u);
        EXPECT_EQ(buf.left.front(), 0.0f);
        EXPECT_EQ(buf.left.back(), 0.0f);
        EXPECT_EQ(buf.right.back(), 0.0f);
        float peak = 0;
        for (float v : buf.left) peak = std::max(peak, std::fabs(v));
        EXPECT_GT(peak, 0.1f) << "it should sound";
    }
}

TEST(DemoData, SameNamesMakeTheSameSetOnceAndUnsafeNamesAreSkipped) {
    test::TempDir dir;
    const std::vector<std::string> names = {
        "EN_M2_stinger1", "../../outside", "EN_M2_stinger1", "a/b", "", "LI_M2_sfx2"};
    const DemoDataResult first = makeDemoData(dir.path(), names);
    ASSERT_TRUE(first.ok) << first.error;
    EXPECT_EQ(first.written, 3u); // two stems, once each, and the probe
    EXPECT_EQ(first.skipped, (std::vector<std::string>{"../../outside", "a/b", ""}));
    EXPECT_FALSE(fs::exists(dir.path().parent_path() / "outside.wav"));
    EXPECT_FALSE(fs::exists(dir.path().parent_path() / "outside.mp3"));

    const fs::path stinger = dir.path() / "C3Data" / planStem("EN_M2_stinger1").relativePath();
    std::ifstream in(stinger, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), {}};

    const DemoDataResult again = makeDemoData(dir.path(), names);
    EXPECT_TRUE(again.ok && again.upToDate);
    EXPECT_EQ(again.written, 0u);

    // A lost file or a new name makes the set again, to the same bytes.
    fs::remove(stinger);
    const DemoDataResult remade =
        makeDemoData(dir.path(), {"EN_M2_stinger1", "LI_M2_sfx2", "HOLO_B2"});
    ASSERT_TRUE(remade.ok);
    EXPECT_EQ(remade.written, 4u);
    std::ifstream again_in(stinger, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(again_in), {}), bytes);
}

} // namespace
} // namespace c3::demo
