// corvane3-render as its main() runs it: arguments and exit statuses, reproducible output, and
// short runs of MENU and of the end credits over a data folder of generated stems.

#include "gamedata/DataFolder.h"
#include "render/EventJson.h"
#include "render/ExportJob.h"
#include "render/MixWriter.h"
#include "render/RenderOptions.h"
#include "render/Renderer.h"
#include "render/Simulation.h"
#include "tests/support/ScriptStems.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

namespace c3::test {
namespace {

using render::ParseResult;

// Splits text at newlines. A newline at the very end adds no empty last entry, and empty text
// gives an empty vector, so size() is the number of lines written.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// What one run leaves for a test to look at: the value runRenderer returned, and the text it put
// on its output and error streams.
struct Result {
    int status;
    std::string out;
    std::string err;
};

// The test framework builds a new fixture object for each test, so out is a fresh folder every
// time and tests can reuse names such as t.svg. The data folder is asked for through a static
// function and does not belong to one test.
class RenderTest : public ::testing::Test {
  protected:
    // The framework calls this before the first test of a suite, so the first call for the stems
    // is made outside any test body.
    static void SetUpTestSuite() { test::shortScriptStems(); }

    static std::string data() { return test::shortScriptStems().path().string(); }
    // Joins the name to the folder and creates nothing. Parent folders that a name mentions have
    // to exist already if the run is meant to succeed.
    std::string file(const std::string& name) const { return (out.path() / name).string(); }

    // Calls the renderer in this process with string streams in place of the standard ones, so
    // what a test gives to "-" comes back in the result's out. The false at the end means no
    // progress line is asked for, which keeps err free of anything but messages.
    static Result run(const std::vector<std::string>& args) {
        std::ostringstream o, e;
        const int status = render::runRenderer(args, o, e, false);
        return {status, o.str(), e.str()};
    }

    TempDir out;
};

// One command line with the status and the message it must give. Status 2 stands for arguments
// that are refused, status 1 for a run that was accepted but could not be carried out.
struct ArgCase {
    // Also becomes the last part of the test's name through the lambda at the end of the list, so
    // it has to be unique there and made of letters and digits.
    const char* name;
    std::vector<std::string> args; // "DATA" stands for the data folder, "OUT/" for the output one
    int status;
    // A part of the error text, searched for anywhere in it, so a case can hold just the words
    // that matter.
    std::string message;
};

// Shown in the test listing in place of the raw bytes of the case.
void PrintTo(const ArgCase& c, std::ostream* os) {
    *os << c.name;
}

// Joins the fixture's helpers with the parameter interface. Cases need data() and file() at run
// time, as the paths are not yet known when the list of cases is built.
class RenderArgsTest : public RenderTest, public ::testing::WithParamInterface<ArgCase> {};

TEST_P(RenderArgsTest, ExitStatusAndMessage) {
    const ArgCase& c = GetParam();
    std::vector<std::string> args;
    // Taken by value because the placeholders are replaced in the copy; the case itself is const.
    for (std::string a : c.args) {
        if (a == "DATA") a = data();
        // Drops the four characters of "OUT/" and puts the rest under the output folder:
        // "OUT/no/such/e.jsonl" becomes no/such/e.jsonl in there. "OUT/" alone leaves an empty
        // name, which gives the folder itself with a trailing separator.
        if (a.starts_with("OUT/")) a = file(a.substr(4));
        args.push_back(a);
    }
    const Result r = run(args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    // The usage text is required for refused arguments. For status 1 nothing is asked about it,
    // just the message above.
    if (c.status == 2) {
        EXPECT_NE(r.err.find("usage: corvane3-render --data DIR --track TRACK"), std::string::npos);
    }
    // Standard output may be carrying events or audio to another program, so messages of a failed
    // run must not get into it.
    EXPECT_EQ(r.out, "");
}

INSTANTIATE_TEST_SUITE_P(
    Args, RenderArgsTest,
    ::testing::Values(
        ArgCase{"NoArguments", {}, 2, "--track is required"},
        ArgCase{"TrackWithoutValue", {"--data", "DATA", "--track"}, 2, "--track needs a value"},
        ArgCase{"TrackOutOfRange", {"--data", "DATA", "--track", "27"}, 2, "unknown track: 27"},
        ArgCase{"NegativeTrack", {"--data", "DATA", "--track", "-1"}, 2, "unknown track: -1"},
        ArgCase{
            "UnknownTrackName", {"--data", "DATA", "--track", "MA_M9"}, 2, "unknown track: MA_M9"},
        ArgCase{"SecondsNotANumber", {"--track", "0", "--seconds", "ten"}, 2, "--seconds"},
        ArgCase{"SecondsZero", {"--track", "0", "--seconds", "0"}, 2, "--seconds"},
        ArgCase{"SecondsNegative", {"--track", "0", "--seconds", "-5"}, 2, "--seconds"},
        ArgCase{"SecondsUnderOnePass",
                {"--track", "0", "--seconds", "0.004"},
                2,
                "--seconds is at least 0.01 (one pass): 0.004"},
        ArgCase{"SecondsBeyondAWeek",
                {"--track", "0", "--seconds", "604800.5"},
                2,
                "--seconds is at most 604800 (7 days): 604800.5"},
        ArgCase{"SeedNegative", {"--track", "0", "--seed", "-1"}, 2, "--seed"},
        ArgCase{"SeedWithGarbage", {"--track", "0", "--seed", "12x"}, 2, "--seed"},
        ArgCase{"UnknownOption", {"--track", "0", "--fast"}, 2, "unknown argument: --fast"},
        ArgCase{"StrayArgument", {"--track", "0", "MENU"}, 2, "unknown argument: MENU"},
        ArgCase{"FlagWithValue", {"--track", "0", "--no-audio=1"}, 2, "--no-audio takes no value"},
        ArgCase{"QuietWithValue", {"--track", "0", "--quiet=yes"}, 2, "--quiet takes no value"},
        ArgCase{"AudioFileWithoutAudio",
                {"--track", "0", "--no-audio", "--out", "x.wav"},
                2,
                "--no-audio"},
        ArgCase{"ReplayWithTrack",
                {"--replay", "s.jsonl", "--track", "0"},
                2,
                "--replay takes the track, the seed and Auto advance from the session"},
        ArgCase{"ReplayWithSeed", {"--replay", "s.jsonl", "--seed=4"}, 2, "give none of"},
        ArgCase{"FromWithoutReplay", {"--track", "0", "--from", "5"}, 2, "--from needs --replay"},
        ArgCase{"FromNegative", {"--replay", "s.jsonl", "--from", "-1"}, 2, "--from needs a"},
        ArgCase{"DataWithoutProbeFile",
                {"--data", "OUT/", "--track", "0"},
                1,
                "COMM/COMM_SqueeChirp.wav"},
        ArgCase{"MissingDataFolder",
                {"--data", "/nonexistent/c3", "--track", "0"},
                1,
                "/nonexistent/c3/"},
        ArgCase{"EventsUnwritable",
                {"--data", "DATA", "--track", "0", "--events", "OUT/no/such/e.jsonl"},
                1,
                "no/such/e.jsonl"},
        ArgCase{"TimelineUnwritable",
                {"--data", "DATA", "--track", "0", "--timeline", "OUT/no/such/t.svg"},
                1,
                "no/such/t.svg"},
        ArgCase{"AudioUnwritable",
                {"--data", "DATA", "--track", "0", "--out", "OUT/no/such/a.wav"},
                1,
                "no/such/a.wav"}),
    [](const auto& tp) { return std::string(tp.param.name); });

// The other side of the two limits in the argument cases: both end values are themselves allowed.
// A week is 7 * 24 * 3600 = 604800 seconds.
TEST(RenderOptions, AWeekIsTheLongestRunAndOnePassTheShortest) {
    const auto week = render::parseRenderArgs({"--track", "0", "--seconds", "604800"});
    EXPECT_EQ(week.error, "");
    // An exact comparison is fine here, as a double holds this whole number without rounding.
    EXPECT_EQ(week.options.seconds, 604800.0);
    EXPECT_EQ(render::parseRenderArgs({"--track", "0", "--seconds", "0.01"}).error, "");
}

TEST_F(RenderTest, HelpPrintsUsageAndVersionTheVersion) {
    const Result help = run({"--help"});
    EXPECT_EQ(help.status, 0);
    // Help that was asked for goes to standard output with status 0, while the same text after a
    // fault goes to the error stream with status 2.
    EXPECT_TRUE(help.out.starts_with("usage: corvane3-render"));
    const Result version = run({"--version"});
    EXPECT_EQ(version.status, 0);
    // The whole output is compared, so the version line must stand alone. C3_VERSION is a string
    // literal joined to its neighbours when the test is compiled.
    EXPECT_EQ(version.out, "corvane3-render " C3_VERSION "\n");
    EXPECT_EQ(version.err, "");
}

// Without --data the folder comes from ./config.ini; a missing trailing "/" is added.
TEST_F(RenderTest, DataFolderFromConfigIni) {
    // The current folder belongs to the whole process, so it is remembered here and put back
    // before the results are looked at. Other tests would otherwise start in a temporary folder
    // that is gone by then.
    const auto cwd = std::filesystem::current_path();
    std::filesystem::current_path(out.path());
    // Has to run before config.ini is written: it shows that without the file there is no folder
    // to fall back on.
    const Result missing = run({"--track", "0", "--seconds", "1", "--no-audio"});
    out.writeFile("config.ini", "[Config]\nSOURCE=" + data() + "\n");
    const Result found = run({"--track", "0", "--seconds", "1", "--no-audio", "--events", "-"});
    std::filesystem::current_path(cwd);

    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("no data folder"), std::string::npos) << missing.err;
    EXPECT_EQ(found.status, 0) << found.err;
    // A select event on standard output shows that the run got as far as playing, beyond just
    // finding the folder.
    EXPECT_NE(found.out.find("\"ev\":\"select\""), std::string::npos);
}

// Four runs that differ in one thing at a time: "b" repeats "a", "quiet" drops the audio and
// "other" changes the seed. Each is then compared with "a".
TEST_F(RenderTest, SameArgumentsGiveTheSameEventsAndAudio) {
    auto render = [&](const std::string& tag, const std::string& seed, bool audio) {
        std::vector<std::string> args = {
            "--data", data(),   "--track", "MA_M2",    "--seconds",
            "90",     "--seed", seed,      "--events", file(tag + ".jsonl")};
        // Exactly one of --out and --no-audio is given, because the two together are refused as a
        // usage fault.
        if (audio) {
            args.insert(args.end(), {"--out", file(tag + ".wav")});
        } else {
            args.push_back("--no-audio");
        }
        const Result r = run(args);
        EXPECT_EQ(r.status, 0) << r.err;
    };
    render("a", "7", true);
    render("b", "7", true);
    render("quiet", "7", false);
    render("other", "8", false);

    const std::string events = test::readText(file("a.jsonl"));
    // Guards the comparisons below: two empty event files would be equal as well and would prove
    // nothing.
    EXPECT_GT(lines(events).size(), 5u);
    EXPECT_EQ(test::readText(file("b.jsonl")), events);
    EXPECT_EQ(test::readText(file("quiet.jsonl")), events) << "--no-audio changes no event";
    EXPECT_NE(test::readText(file("other.jsonl")), events) << "the seed reaches the scripts";

    // Read as raw bytes, so the header is compared along with the samples. The length expected
    // below is 44 + 90 * 44100 * 4 = 15876044 bytes, four bytes being one stereo frame of 16-bit
    // samples.
    const std::string wav = test::readText(file("a.wav"));
    EXPECT_EQ(test::readText(file("b.wav")), wav);
    // 90 s of 44100 Hz stereo 16-bit after a 44-byte header.
    ASSERT_EQ(wav.size(), 44u + 90u * 44100u * 4u);
    EXPECT_EQ(wav.substr(0, 4), "RIFF");
    // Starts searching behind the header, which is never all zeros. One byte that differs from
    // zero is enough to show that the file is not pure silence.
    EXPECT_NE(wav.find_first_not_of('\0', 44), std::string::npos) << "the stems are heard";
}

// The bare names of what lies directly in a folder, subfolders and links included. Tests compare
// it with a full list, so any file left over by a run shows up as a difference.
std::vector<std::string> filesIn(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    // The directory iterator gives entries in no fixed order; sorting lets callers compare with a
    // list written out alphabetically.
    std::sort(names.begin(), names.end());
    return names;
}

// The line is drawn on the error stream only when asked for and not silenced by --quiet.
TEST_F(RenderTest, ProgressLineUnlessQuiet) {
    const std::vector<std::string> args = {"--data",    data(), "--track",   "MA_M2",
                                           "--seconds", "30",   "--no-audio"};
    // A pair of streams for each run, so that text from one run cannot be mistaken for that of
    // another.
    std::ostringstream o1, e1, o2, e2, o3, e3;
    // The true at the end asks for the progress line. The other two runs each take away one
    // condition: the second adds --quiet, the third passes false.
    ASSERT_EQ(render::runRenderer(args, o1, e1, true), 0) << e1.str();
    auto quiet = args;
    quiet.push_back("--quiet");
    ASSERT_EQ(render::runRenderer(quiet, o2, e2, true), 0);
    ASSERT_EQ(render::runRenderer(args, o3, e3, false), 0);

    // The carriage return puts the cursor back to the start of the line, so each new state is
    // drawn over the one before.
    EXPECT_TRUE(e1.str().starts_with("\rMA_M2 ")) << e1.str();
    EXPECT_NE(e1.str().find("100%"), std::string::npos) << e1.str();
    EXPECT_TRUE(e1.str().ends_with("\n")) << "what follows starts on a line of its own";
    EXPECT_EQ(e2.str(), "");
    EXPECT_EQ(e3.str(), "");
}

// The window's export runs the same code on its own thread: the same files, byte for byte.
TEST_F(RenderTest, ExportJobWritesWhatTheCommandLineWrites) {
    // Two folders instead of two sets of names: the files can then be called the same on both
    // sides and the folder listings compared directly.
    const std::filesystem::path a = out.path() / "cli", b = out.path() / "job";
    std::filesystem::create_directories(a);
    std::filesystem::create_directories(b);
    // Builds the same command line for either side, with just the folder and the audio name
    // changing. All three kinds of output are asked for, so one pass compares all of them.
    auto args = [&](const std::filesystem::path& dir, const std::string& audio) {
        return std::vector<std::string>{"--data",
                                        data(),
                                        "--track",
                                        "MA_M2",
                                        "--seconds",
                                        "45",
                                        "--seed",
                                        "11",
                                        "--auto-advance",
                                        "--out",
                                        (dir / audio).string(),
                                        "--events",
                                        (dir / "e.jsonl").string(),
                                        "--timeline",
                                        (dir / "t.svg").string()};
    };
    // The second pass finds e.jsonl and t.svg from the first one already in place, so replacing
    // existing files is covered too.
    for (const char* audio : {"x.wav", "x.flac"}) {
        ASSERT_EQ(run(args(a, audio)).status, 0);
        const ParseResult parsed = render::parseRenderArgs(args(b, audio));
        ASSERT_EQ(parsed.error, "");
        // Filled by the progress callback while the job runs and read after wait(), so the two
        // never touch it at the same time.
        std::vector<double> seen;
        render::ExportJob job;
        ASSERT_TRUE(job.start(parsed.options, [&](const render::ExportProgress& p) {
            seen.push_back(p.secondsDone);
        }));
        // Has to come before the outcome and the collected progress are read; until then the run
        // may still be going on.
        job.wait();
        ASSERT_TRUE(job.outcome().has_value());
        EXPECT_EQ(job.outcome()->status, render::RenderStatus::Done) << job.outcome()->error;
        // A report comes after each 10 seconds of music and one more at the end, here at 45, which
        // is not a multiple of 10.
        EXPECT_EQ(seen, (std::vector<double>{10, 20, 30, 40, 45}));
        for (const std::string& name :
             {std::string(audio), std::string("e.jsonl"), std::string("t.svg")})
            EXPECT_EQ(test::readText(b / name), test::readText(a / name)) << name;
    }
    // Both folders hold the same four files after the two passes: e.jsonl, t.svg, x.flac and
    // x.wav.
    EXPECT_EQ(filesIn(b), filesIn(a)) << "nothing staged is left over";
}

// Cancelled or failed, a run leaves no file at all, and an older file of the same name stays.
TEST_F(RenderTest, CancelledOrFailedRunLeavesNothingBehind) {
    out.writeFile("keep.wav", "older");
    // Ten minutes with all three outputs. The length leaves plenty of run after the moment of
    // cancelling; the failing runs further down shorten it.
    auto options = [&](const std::string& audio) {
        return render::parseRenderArgs({"--data", data(), "--track", "MA_M2", "--seconds", "600",
                                        "--out", file(audio), "--events", file("e.jsonl"),
                                        "--timeline", file("t.svg")})
            .options;
    };
    render::ExportJob job;
    // The callback cancels the very job that is calling it, so cancel() must work from inside a
    // progress report. At 20 seconds some audio and events have been produced, which makes the
    // empty folder afterwards mean something.
    ASSERT_TRUE(job.start(options("keep.wav"), [&](const render::ExportProgress& p) {
        if (p.secondsDone >= 20) job.cancel();
    }));
    job.wait();
    ASSERT_TRUE(job.outcome().has_value());
    EXPECT_EQ(job.outcome()->status, render::RenderStatus::Cancelled);
    // The one name left was there before the run. Neither the events nor the timeline has
    // appeared, even in part.
    EXPECT_EQ(filesIn(out.path()), std::vector<std::string>{"keep.wav"});
    EXPECT_EQ(test::readText(file("keep.wav")), "older");

    // The audio file cannot take the place of a folder that came while it ran: the run fails at
    // its rename.
    auto failing = options("dir.wav");
    // Set on the parsed options directly; a few seconds are enough because this run goes to its
    // end and fails there.
    failing.seconds = 3;
    render::RenderHooks folderComes;
    // Creates the folder during the run, when the check for folders at the start is already past.
    // The hook may be called more than once; create_directories does nothing if the folder exists.
    folderComes.progress = [&](double, double) {
        std::filesystem::create_directories(out.path() / "dir.wav" / "inside");
    };
    const render::RenderOutcome failed = render::renderFiles(failing, std::cout, folderComes);
    EXPECT_EQ(failed.status, render::RenderStatus::Failed);
    EXPECT_NE(failed.error.find("dir.wav"), std::string::npos) << failed.error;
    // The message must speak of the name the user gave, not of the temporary one with .part- in it
    // that the data was staged under.
    EXPECT_EQ(failed.error.find(".part-"), std::string::npos) << failed.error;
    // Here dir.wav is the folder made by the hook, not an audio file. The events and the timeline
    // were not put in place either.
    EXPECT_EQ(filesIn(out.path()), (std::vector<std::string>{"dir.wav", "keep.wav"}));

    // All or nothing: the timeline, put in place last, cannot take the place of a folder; the
    // audio and the events, put in place before it, go again, and the older files are back.
    std::filesystem::remove_all(out.path() / "dir.wav");
    // A second older file beside keep.wav, so that both outputs placed before the timeline have
    // something to be restored.
    out.writeFile("e.jsonl", "older events");
    auto lastFails = options("keep.wav");
    lastFails.seconds = 3;
    // The same hooks object with a new callback: this time the folder takes the timeline's name.
    folderComes.progress = [&](double, double) {
        std::filesystem::create_directories(out.path() / "t.svg" / "inside");
    };
    const render::RenderOutcome partly = render::renderFiles(lastFails, std::cout, folderComes);
    EXPECT_EQ(partly.status, render::RenderStatus::Failed);
    EXPECT_NE(partly.error.find("t.svg"), std::string::npos) << partly.error;
    EXPECT_EQ(filesIn(out.path()), (std::vector<std::string>{"e.jsonl", "keep.wav", "t.svg"}));
    // Twenty characters are more than the older text has, so a restored file still compares whole.
    // If new audio were there instead, the failure message would show a few bytes and not the
    // entire file.
    EXPECT_EQ(test::readText(file("keep.wav")).substr(0, 20), "older");
    EXPECT_EQ(test::readText(file("e.jsonl")).substr(0, 20), "older events");
}

// A symbolic link is written through: its target gets the new file and the link stays, also a
// link whose target is not there yet.
TEST_F(RenderTest, OutputsFollowSymbolicLinks) {
    // A run to plain file names, kept as the reference for what the links' targets must contain.
    const std::vector<std::string> direct = {
        "--data", data(),  "--track",      "MENU",     "--seconds",
        "3",      "--out", file("d.flac"), "--events", file("d.jsonl")};
    ASSERT_EQ(run(direct).status, 0);
    out.writeFile("store/m.flac", "older");
    // A relative target is resolved from the folder the link lies in, not from the current folder
    // of the process. The next link is absolute, so both kinds are covered.
    std::filesystem::create_symlink("store/m.flac", out.path() / "m.flac");
    // Points to a file that does not exist yet: the run has to create it in store.
    std::filesystem::create_symlink(out.path() / "store" / "e.jsonl", out.path() / "e.jsonl");
    const Result r = run({"--data", data(), "--track", "MENU", "--seconds", "3", "--out",
                          file("m.flac"), "--events", file("e.jsonl")});
    ASSERT_EQ(r.status, 0) << r.err;
    // is_symlink looks at the link itself. Had the run renamed its result over the link, a regular
    // file would be standing here.
    for (const char* link : {"m.flac", "e.jsonl"})
        EXPECT_TRUE(std::filesystem::is_symlink(out.path() / link)) << link;
    EXPECT_EQ(test::readText(out.path() / "store" / "m.flac"), test::readText(file("d.flac")));
    EXPECT_EQ(test::readText(out.path() / "store" / "e.jsonl"), test::readText(file("d.jsonl")));
    // The staged files must be gone from the targets' folder as well, not just from the folder of
    // the links.
    EXPECT_EQ(filesIn(out.path() / "store"), (std::vector<std::string>{"e.jsonl", "m.flac"}));
}

// What cannot be written is refused with one line before any music is made (a week of it would
// not end within the test).
TEST_F(RenderTest, OutputsThatCannotBeWrittenAreRefusedAtOnce) {
    std::filesystem::create_directories(out.path() / "folder");
    // A link to a folder must be refused like the folder itself, under the name of the link.
    std::filesystem::create_directory_symlink("folder", out.path() / "link");
    // The output arguments added to a common command line, and the message without the program's
    // name in front.
    struct Case {
        std::vector<std::string> outputs;
        std::string message;
    };
    // The first three give a folder to each kind of output in turn, once through the link. The
    // last two give standard output to two outputs at once; in the last one a file that could be
    // written is also named and must not appear.
    const Case cases[] = {
        {{"--out", file("folder")}, "cannot write " + file("folder") + ": it is a folder"},
        {{"--events", file("link")}, "cannot write " + file("link") + ": it is a folder"},
        {{"--timeline", file("folder")}, "cannot write " + file("folder") + ": it is a folder"},
        {{"--out", "-", "--events", "-"}, "only one output can go to standard output (-)"},
        {{"--out", file("ok.wav"), "--timeline", "-", "--events", "-"},
         "only one output can go to standard output (-)"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"--data", data(),      "--track",
                                         "MENU",   "--seconds", "604800"};
        args.insert(args.end(), c.outputs.begin(), c.outputs.end());
        const Result r = run(args);
        EXPECT_EQ(r.status, 2) << c.message;
        // The entire error text is compared, so these refusals carry no usage text, unlike the
        // argument faults with the same status 2.
        EXPECT_EQ(r.err, "corvane3-render: " + c.message + "\n");
        EXPECT_EQ(r.out, "");
    }
    // Just the folder and the link made above are left, so ok.wav was not created by the refused
    // run.
    EXPECT_EQ(filesIn(out.path()), (std::vector<std::string>{"folder", "link"}));
    // The window's export takes the same way: refused before it runs.
    auto options = render::parseRenderArgs({"--data", data(), "--track", "MENU", "--seconds",
                                            "604800", "--out", file("folder")})
                       .options;
    // Called directly, renderFiles gives the bare message: the program's name and the newline are
    // added by the command line.
    const render::RenderOutcome refused = render::renderFiles(options, std::cout);
    EXPECT_EQ(refused.status, render::RenderStatus::Failed);
    // The same words as in the first case of the table, so the window and the command line explain
    // the fault alike.
    EXPECT_EQ(refused.error, "cannot write " + file("folder") + ": it is a folder");
}

TEST_F(RenderTest, FlacWhenTheNameSaysSo) {
    const Result r =
        run({"--data", data(), "--track", "0", "--seconds", "3", "--out", file("m.flac")});
    ASSERT_EQ(r.status, 0) << r.err;
    // The four letters that open a FLAC stream. No option chose the format, only the ending of the
    // name.
    EXPECT_EQ(test::readText(file("m.flac")).substr(0, 4), "fLaC");
}

// Past 4 GiB of samples (about 406 minutes) a RIFF size wraps; the file is RF64 and reads back
// whole. A real file of that size is written, as an export of that length would.
TEST(MixWriter, AWavPastFourGibibytesReadsBackWhole) {
    TempDir dir;
    // The file takes 4 GiB; a machine without that much room (with some to spare) cannot say.
    if (std::filesystem::space(dir.path()).available < (std::uintmax_t{6} << 30))
        GTEST_SKIP() << "needs 6 GiB free beside the temporary folder";
    const std::string path = (dir.path() / "long.wav").string();
    // A frame is 4 bytes, so 2^30 frames are exactly 4 GiB, one more than 32 bits can count in
    // bytes. The extra 44100 frames put the data clearly past the limit.
    const std::int64_t frames = (std::int64_t{1} << 30) + 44100; // 4 GiB of data and a second
    render::MixWriter writer;
    // The frame count is given before any audio is written. open returns an error text, which is
    // empty when all went well.
    ASSERT_EQ(writer.open(path, frames), "");
    // One block of 65536 stereo frames, two floats each, used again for each write so that the
    // test itself needs little memory.
    const std::vector<float> silence(2 * 65536, 0.0f);
    for (std::int64_t done = 0; done < frames;) {
        // Frames in this block. 2^30 divides into 16384 full blocks, and the last turn writes the
        // 44100 that remain.
        const auto n = static_cast<std::size_t>(std::min<std::int64_t>(65536, frames - done));
        writer.write(silence.data(), n);
        done += static_cast<std::int64_t>(n);
    }
    EXPECT_EQ(writer.close(), "");
    // Zeroed because libsndfile expects the format field to be 0 when a file is opened for
    // reading; it then fills the structure in from the header.
    SF_INFO info{};
    SNDFILE* back = sf_open(path.c_str(), SFM_READ, &info);
    ASSERT_NE(back, nullptr);
    // Closed before the checks: the frame count and format were copied into info by sf_open, and a
    // failing check then leaves no open handle.
    sf_close(back);
    EXPECT_EQ(info.frames, frames);
    // The mask keeps the container type and removes the sample encoding, which is not in question
    // here.
    EXPECT_EQ(info.format & SF_FORMAT_TYPEMASK, SF_FORMAT_RF64);
}

// A short export stays a plain wav, byte for byte as before.
TEST(MixWriter, AShortWavIsRiff) {
    TempDir dir;
    const std::string path = (dir.path() / "short.wav").string();
    render::MixWriter writer;
    ASSERT_EQ(writer.open(path, 44100), "");
    const std::vector<float> tone(2 * 44100, 0.25f);
    // The count is in frames although the vector has twice as many floats, one for each channel.
    writer.write(tone.data(), 44100);
    EXPECT_EQ(writer.close(), "");
    EXPECT_EQ(test::readText(path).substr(0, 4), "RIFF");
    // 44 + 44100 * 4 = 176444 bytes, so nothing stands between or after the plain header and the
    // samples.
    EXPECT_EQ(std::filesystem::file_size(path), 44u + 44100u * 4u);
}

TEST_F(RenderTest, TimelineIsAnSvgPicture) {
    const Result r = run({"--data", data(), "--track", "MENU", "--seconds", "5", "--no-audio",
                          "--timeline", file("t.svg")});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string svg = test::readText(file("t.svg"));
    EXPECT_NE(svg.find("<svg"), std::string::npos);
    EXPECT_NE(svg.find("</svg>"), std::string::npos);
    // The picture comes from the events, so it has to show the stem even though no audio is
    // written.
    EXPECT_NE(svg.find("TOHO_MUSIC2"), std::string::npos) << "the stem that sounded has its row";
}

// Every line is one object with "t" first, in time order.
std::vector<std::string> checkedLines(const std::string& text) {
    const auto ls = lines(text);
    // Starting at zero also refuses a negative first time. Later lines may repeat a time, since
    // several events can fall at the same moment.
    double last = 0.0;
    for (const auto& l : ls) {
        EXPECT_TRUE(l.starts_with("{\"t\":") && l.ends_with("}")) << l;
        EXPECT_NE(l.find(",\"ev\":\""), std::string::npos) << l;
        // Skips the five characters before the number; strtod then stops by itself at the comma
        // behind it.
        const double t = std::strtod(l.c_str() + 5, nullptr);
        EXPECT_GE(t, last) << l;
        last = t;
    }
    return ls;
}

// The first line at or after from that contains the part, or ls.size() if there is none. Callers
// must check for that value before they use the result as an index.
std::size_t indexOf(const std::vector<std::string>& ls, const std::string& part,
                    std::size_t from = 0) {
    for (std::size_t i = from; i < ls.size(); ++i)
        if (ls[i].find(part) != std::string::npos) return i;
    return ls.size();
}

TEST_F(RenderTest, MenuPlaysItsPieceAndAdvancesWhenAsked) {
    const Result plain =
        run({"--data", data(), "--track", "MENU", "--seconds", "8", "--no-audio", "--events", "-"});
    // The name is in lower case here, while the events below must still say MENU: case does not
    // matter in a track name.
    const Result advancing = run({"--data", data(), "--track", "menu", "--auto-advance",
                                  "--seconds", "8", "--no-audio", "--events", "-"});
    ASSERT_EQ(plain.status, 0) << plain.err;
    ASSERT_EQ(advancing.status, 0) << advancing.err;

    // What both runs share is checked in one loop; auto advance must not change how the piece
    // itself plays.
    for (const Result* r : {&plain, &advancing}) {
        const auto ls = checkedLines(r->out);
        ASSERT_FALSE(ls.empty());
        EXPECT_EQ(ls[0], R"({"t":0.000,"ev":"select","track":0,"name":"MENU"})");
        const std::size_t shown = indexOf(ls, R"("ev":"now_playing","track":0,"text":"MENU"})");
        const std::size_t start = indexOf(ls, R"("ev":"start","voice":)");
        const std::size_t end = indexOf(ls, R"("ev":"end","voice":)");
        // These three must stop the test, because an index equal to the size would be read past
        // the end of the lines below.
        ASSERT_LT(shown, ls.size());
        ASSERT_LT(start, ls.size());
        ASSERT_LT(end, ls.size());
        EXPECT_NE(ls[start].find(R"("mode":"once")"), std::string::npos) << ls[start];
        EXPECT_LT(start, end);
        EXPECT_EQ(std::count_if(
                      ls.begin(), ls.end(),
                      [](const std::string& l) { return l.find(R"("text":"MENU")") != l.npos; }),
                  1)
            << "each change of the text is reported once";
    }
    // indexOf gives the size when nothing matches, so equality means that the plain run has no
    // advance at all.
    EXPECT_EQ(indexOf(checkedLines(plain.out), "\"advance\""), checkedLines(plain.out).size());
    const auto ls = checkedLines(advancing.out);
    const std::size_t advance = indexOf(ls, R"("ev":"advance","from":0,"to":1})");
    ASSERT_LT(advance, ls.size());
    // The first end of a voice comes before the advance: the script moves on once its piece is
    // over.
    EXPECT_GT(advance, indexOf(ls, R"("ev":"end")"));
    // Searches from the advance onwards, so the selection of track 1 has to follow it.
    EXPECT_LT(indexOf(ls, R"("ev":"select","track":1,"name":"LEIS_SAAV1"})", advance), ls.size());
}

TEST_F(RenderTest, EndCreditsStopThePlayerAndEndTheRun) {
    // No --seconds is given, so the length is left to the script and the default limit.
    const Result r = run({"--data", data(), "--track", "26", "--no-audio", "--events", "-"});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto ls = checkedLines(r.out);
    // The search text includes the mode and the volume, so a start of the same stem with other
    // settings would not be found.
    const std::size_t start =
        indexOf(ls, R"("stem":"TOHB_Endgame_Music","mode":"once","volume":75})");
    const std::size_t stop = indexOf(ls, R"("ev":"stop"})");
    ASSERT_LT(start, ls.size());
    ASSERT_LT(stop, ls.size());
    const double started = std::strtod(ls[start].c_str() + 5, nullptr);
    const double stopped = std::strtod(ls[stop].c_str() + 5, nullptr);
    // Measured from the start of the music, not from the start of the run, as the piece need not
    // begin at time zero. One second of play is allowed either way.
    EXPECT_NEAR(stopped - started, 160.0, 1.0);
    EXPECT_NE(ls.back().find(R"("ev":"now_playing","track":-1,"text":"")"), std::string::npos)
        << "the run ends with the Stop command, not after the default 600 s";
    EXPECT_LT(std::strtod(ls.back().c_str() + 5, nullptr), 200.0);
}

TEST(EventJson, EachKindWithItsFieldsAndEscapedStrings) {
    // Leaves all other fields at their defaults; each case then sets just those its kind of event
    // uses.
    auto ev = [](TraceKind kind, double t) {
        TraceEvent e;
        e.kind = kind;
        e.t = t;
        return e;
    };
    // Tests rounding to three decimals: 12.3456 must come out as 12.346.
    TraceEvent loop = ev(TraceKind::Start, 12.3456);
    loop.voice = 4, loop.stem = "MA_pad", loop.loop = true, loop.volume = 80;
    loop.fadeIn = 30, loop.hold = 65535, loop.fadeOut = 600;
    // The other direction: 0.0004 rounds down and still prints as 0.000. As loop is not set, the
    // line must have no fade or hold fields, even though the event has members for them.
    TraceEvent once = ev(TraceKind::Start, 0.0004);
    once.voice = 5, once.stem = "MA_hit", once.volume = 100;
    // The automatic flag comes out as the field "auto" with the value true.
    TraceEvent fade = ev(TraceKind::Fade, 2.0);
    fade.voice = 4, fade.stem = "MA_pad", fade.ticks = 60, fade.automatic = true;
    // The phase number is written as a word, 1 as "rest", and 720.0106 rounds up to 720.011.
    TraceEvent phase = ev(TraceKind::Phase, 720.0106);
    phase.phase = 1, phase.wait = 200;
    TraceEvent shown = ev(TraceKind::NowPlaying, 1.0);
    shown.track = 3, shown.text = "say \"hi\"\\ \x01\n\xc3\xa9";
    TraceEvent advance = ev(TraceKind::Advance, 3.0);
    advance.from = -1, advance.to = 0;

    const std::pair<TraceEvent, std::string> cases[] = {
        {loop,
         R"({"t":12.346,"ev":"start","voice":4,"stem":"MA_pad","mode":"loop","volume":80,"fade_in":30,"hold":65535,"fade_out":600})"},
        {once, R"({"t":0.000,"ev":"start","voice":5,"stem":"MA_hit","mode":"once","volume":100})"},
        {fade, R"({"t":2.000,"ev":"fade","voice":4,"stem":"MA_pad","ticks":60,"auto":true})"},
        {phase, R"({"t":720.011,"ev":"phase","phase":"rest","wait":200})"},
        {shown, "{\"t\":1.000,\"ev\":\"now_playing\",\"track\":3,\"text\":\"say \\\"hi\\\"\\\\ "
                "\\u0001\\n\xc3\xa9\"}"},
        {advance, R"({"t":3.000,"ev":"advance","from":-1,"to":0})"},
        {ev(TraceKind::Stop, 161.0), R"({"t":161.000,"ev":"stop"})"},
    };
    // Whole lines are compared, which fixes the order of the fields and the absence of further
    // ones. The line has no newline of its own.
    for (const auto& [event, line] : cases) EXPECT_EQ(render::eventJson(event), line);
}

} // namespace
} // namespace c3::test
