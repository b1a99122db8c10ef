// A session played, logged and played again: the user's actions through the player's own
// handlers on a simulated run, the session log file it writes, corvane3-render --replay of it and
// the window's "Save what played" span, compared byte for byte; and the log reader's refusals.

#include "player/Player.h"
#include "render/EventJson.h"
#include "render/MixWriter.h"
#include "render/RenderOptions.h"
#include "render/Renderer.h"
#include "render/ReplayGain.h"
#include "render/SessionLog.h"
#include "render/SessionLogFile.h"
#include "render/Simulation.h"
#include "tests/support/ScriptStems.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

namespace c3::test {
namespace {

// Reads in binary mode, so the bytes arrive as they are on disk. A file that cannot be opened
// gives an empty string and no error, which is why the size of the reference audio is checked
// before others are compared with it.
std::string readFile(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// Bytes before the first sample in the plain wav files of these tests. Needed to compare the audio
// of files whose lengths, and so headers, differ.
constexpr std::size_t kWavHeader = 44;
// Two channels of 16-bit samples.
constexpr std::size_t kWavFrameBytes = 4;

// Runs the command line without a progress line and drops what goes to standard output. If err is
// given, its old content is replaced, so one string can serve several runs in a row.
int render(const std::vector<std::string>& args, std::string* err = nullptr) {
    std::ostringstream o, e;
    const int status = render::runRenderer(args, o, e, false);
    if (err) *err = e.str();
    return status;
}

// Builds an action from a time in seconds: at(12, ...) is frame 12 * 44100 = 529200. The value
// stays 0 for actions that carry none, such as a pause.
SessionAction at(double seconds, SessionActionKind kind, int value = 0) {
    return {static_cast<std::int64_t>(seconds * 44100), kind, value};
}

TEST(Session, LoggedAndReplayedItSoundsAsItPlayed) {
    const TempDir out;
    const std::string log = (out.path() / "session.jsonl").string();
    const std::string played = (out.path() / "played.wav").string();
    // These three are declared outside the block because the simulation ends with it, and the
    // replay is compared with what it left here.
    std::string playedEvents;
    std::int64_t end = 0;
    SessionSnapshot inMemory;
    {
        // Seed 11 must also go into the log below, since the scripts draw on it and a replay with
        // another seed would play something else.
        render::Simulation sim(render::SimOptions{shortScriptStems().prefix(), 11});
        render::SessionLogFile file(log, 11, sim.engine.dataFolder());
        ASSERT_EQ(file.error(), "");
        // Set before the first action, so that the log misses nothing the user does.
        sim.player.session().setObserver(&file);
        render::MixWriter mix;
        ASSERT_EQ(mix.open(played), "");
        // Hands each block on to the open wav file; n counts stereo frames, as MixWriter expects.
        const render::AudioSink sink = [&](const float* s, std::size_t n) { mix.write(s, n); };
        // Collects one line for each event in the form --events writes, so the replay's file can
        // be compared with this string directly.
        sim.onEvent = [&](const TraceEvent& e) { playedEvents += render::eventJson(e) + "\n"; };
        Player& p = sim.player;

        p.setSelection(8); // MA_THEME: its loops restart as it goes
        p.FormKeyDown(KeyEnter);
        sim.runSeconds(12, sink);
        // While paused no pass runs: what is done then takes effect at the same frame.
        p.FormKeyDown(KeySpace);
        p.btnPlayClick(); // the entry that is paused: it resumes
        // From 12 to 20 seconds. Session time advances with these runs, not with the clock, so
        // each click below has an exact frame.
        sim.runSeconds(8, sink);
        p.btnPauseClick();
        p.FormKeyDown(KeyRight); // from the pause to the next entry: one selection, no Stop
        sim.runSeconds(10, sink);
        // Clicked at 30 seconds, together with the selection that follows; the expected list
        // relies on this order at the same frame.
        p.mnuAutoAdvanceClick(true);
        p.setSelection(0); // MENU plays its piece, then its script moves on by itself
        p.lstTracksDblClick();
        sim.runSeconds(15, sink);
        p.btnStopClick();
        // Two seconds after the stop bring the total to 12 + 8 + 10 + 15 + 2 = 47, and show that
        // the silence at the end is part of the session too.
        sim.runSeconds(2, sink);
        ASSERT_EQ(mix.close(), "");
        end = sim.frame();
        file.end(end);
        // Copied out before the block ends and takes the player with it. The window's export is
        // tested from this copy further down, without going through the log file.
        inMemory = p.session().soFar();
    }
    // Makes sure that the run really contained a script moving on by itself and a loop starting
    // over; without them the comparison would cover less than it should.
    ASSERT_NE(playedEvents.find("\"ev\":\"advance\""), std::string::npos);
    ASSERT_NE(playedEvents.find("\"ev\":\"wrap\""), std::string::npos);

    using K = SessionActionKind;
    // The seconds are the running totals of the calls above. Resuming at 12 and selecting at 20
    // share a frame with the pause before them, because no time passes while paused.
    const std::vector<SessionAction> expected = {
        at(0, K::Select, 8),  at(12, K::Pause),          at(12, K::Resume),    at(20, K::Pause),
        at(20, K::Select, 9), at(30, K::AutoAdvance, 1), at(30, K::Select, 0), at(45, K::Stop)};
    EXPECT_EQ(inMemory.actions, expected) << "the script's advance is not the user's";
    EXPECT_EQ(inMemory.endFrame, end);
    std::ifstream logFile(log, std::ios::binary);
    // The second argument is the name that messages use for the log; the reader itself works on
    // the stream.
    const render::SessionLogRead read = render::readSessionLog(logFile, "log");
    ASSERT_EQ(read.error, "");
    EXPECT_EQ(read.session.actions, expected);
    EXPECT_EQ(read.session.seed, 11u);
    EXPECT_EQ(read.session.endFrame, end);

    std::string err;
    const auto replayed = out.path() / "replayed.wav";
    const auto replayedEvents = out.path() / "replayed.jsonl";
    // Neither a track nor a seed is given: both come from the log, as does the data folder.
    ASSERT_EQ(
        render({"--replay", log, "--out", replayed.string(), "--events", replayedEvents.string()},
               &err),
        0)
        << err;
    const std::string audio = readFile(played);
    // 44 + 47 * 44100 * 4 = 8290844 bytes. Stops here if the first recording is wrong, as all
    // later comparisons lean on it.
    ASSERT_EQ(audio.size(), kWavHeader + 47u * 44100u * kWavFrameBytes);
    // Compared inside EXPECT_TRUE, so that a difference does not print megabytes of samples.
    EXPECT_TRUE(readFile(replayed) == audio);
    EXPECT_EQ(readFile(replayedEvents), playedEvents);
    // A log in a file is read again as it is replayed; one from a pipe can be read only once,
    // and is kept whole: the same music.
    const auto pipe = out.path() / "session.fifo";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    // Opening a pipe waits for the other end, so the writing side needs a thread of its own while
    // the replay reads on this one.
    std::thread writer([&] { std::ofstream(pipe, std::ios::binary) << readFile(log); });
    const auto piped = out.path() / "piped.wav";
    // Must not be an ASSERT: that would leave the function before join(), and destroying a thread
    // that is still joinable ends the whole program.
    EXPECT_EQ(render({"--replay", pipe.string(), "--out", piped.string()}, &err), 0) << err;
    writer.join();
    EXPECT_TRUE(readFile(piped) == audio);

    // "Save what played" for the last 20 s is the command line's --from 27 --seconds 20, and
    // the end of what was heard.
    const auto saved = out.path() / "saved.wav";
    // Uses the snapshot from memory, not the log file, so the two sources of a session are also
    // compared with each other.
    render::RenderOptions options =
        render::whatPlayedOptions(std::make_shared<const SessionSnapshot>(inMemory), 20);
    options.out = saved.string();
    std::ostringstream none;
    ASSERT_EQ(render::renderFiles(options, none).status, render::RenderStatus::Done);
    const auto tail = out.path() / "tail.wav";
    ASSERT_EQ(
        render({"--replay", log, "--from", "27", "--seconds", "20", "--out", tail.string()}, &err),
        0)
        << err;
    const std::string savedAudio = readFile(saved);
    EXPECT_TRUE(savedAudio == readFile(tail));
    // Headers are left out, as they hold different lengths. The last 20 seconds begin 27 * 44100 *
    // 4 = 4762800 bytes into the samples.
    EXPECT_TRUE(savedAudio.substr(kWavHeader) ==
                audio.substr(kWavHeader + 27 * 44100 * kWavFrameBytes));
}

TEST(SessionLog, WrittenLinesReadBack) {
    // Quotes, a backslash, a tab and a letter beyond ASCII: the header line has to escape what
    // JSON requires and give back the same bytes.
    const std::string folder = "/games/\"C3\"\\data\t\xc3\xa9/";
    // The largest seed 64 bits can hold. A reader that went through a signed number or a double
    // would not return it intact.
    std::string text = render::sessionHeaderLine(18446744073709551615u, folder) + "\n";
    using O = audio::OutputEvent::Kind;
    // Action frames are multiples of 441, the length of a pass. Three actions share frame 882, so
    // their order in the log has to be kept as well.
    const std::vector<SessionAction> actions = {
        {0, SessionActionKind::Select, 26},       {441, SessionActionKind::AutoAdvance, 1},
        {882, SessionActionKind::AutoAdvance, 0}, {882, SessionActionKind::Pause, 0},
        {882, SessionActionKind::Resume, 0},      {1323, SessionActionKind::Stop, 0}};
    // Output events may fall on any frame, not just at the start of a pass. The skip goes from 741
    // to 1323, and the resume exactly at its end is still in order.
    const std::vector<audio::OutputEvent> output = {{O::SetVolume, 0, 7000},
                                                    {O::Volume, 5, 0},
                                                    {O::Pause, 300, 0},
                                                    {O::Skip, 741, 1323},
                                                    {O::Resume, 1323, 0}};
    // Interleaved as the player writes them: the output's lines come behind the actions.
    text += render::sessionOutputLine(output[0]) + "\n";
    // Puts one output line behind each action until they run out, five against six. The pause at
    // output frame 300 thus comes after the action at 441: each of the two kinds has its own order
    // of frames.
    for (std::size_t i = 0; i < actions.size(); ++i) {
        text += render::sessionActionLine(actions[i]) + "\n";
        if (i + 1 < output.size()) text += render::sessionOutputLine(output[i + 1]) + "\n";
    }
    std::istringstream killed(text);
    const render::SessionLogRead r = render::readSessionLog(killed, "log");
    ASSERT_EQ(r.error, "");
    EXPECT_EQ(r.session.seed, 18446744073709551615u);
    EXPECT_EQ(r.session.dataFolder, folder);
    EXPECT_EQ(r.session.actions, actions);
    EXPECT_EQ(r.session.output, output);
    EXPECT_EQ(r.session.endFrame, 1323) << "without its end line a log ends at its latest frame";

    // The end line moves the end from 1323 to 4410, beyond the latest frame of any other line.
    std::istringstream ended(text + render::sessionEndLine(4410) + "\n");
    EXPECT_EQ(render::readSessionLog(ended, "log").session.endFrame, 4410);
    // Escapes that other writers may use: a two-byte letter, a character given as a surrogate
    // pair, which must become four UTF-8 bytes, and an escaped slash.
    std::istringstream escaped("{\"session\":\"corvane3-player\",\"version\":2,\"seed\":3,\"data\":"
                               "\"/a\\u00e9\\ud83c\\udfb5\\/\"}");
    EXPECT_EQ(render::readSessionLog(escaped, "log").session.dataFolder,
              "/a\xc3\xa9\xf0\x9f\x8e\xb5/");

    // Version 1: the volume was an action, applied at once at its pass.
    std::istringstream v1(
        "{\"session\":\"corvane3-player\",\"version\":1,\"seed\":3,\"data\":\"/d/\"}\n"
        "{\"frame\":0,\"action\":\"volume\",\"volume\":7000}\n"
        "{\"frame\":0,\"action\":\"select\",\"track\":2}\n"
        "{\"frame\":882,\"action\":\"pause\"}\n"
        "{\"frame\":882,\"action\":\"volume\",\"volume\":2000}\n"
        "{\"frame\":882,\"action\":\"resume\"}\n");
    // Both volume lines must leave the list of actions and turn up in the output list at their own
    // frames, the second one in the middle of a pause.
    const render::SessionLogRead old = render::readSessionLog(v1, "log");
    ASSERT_EQ(old.error, "");
    EXPECT_EQ(old.session.actions,
              (std::vector<SessionAction>{{0, SessionActionKind::Select, 2},
                                          {882, SessionActionKind::Pause, 0},
                                          {882, SessionActionKind::Resume, 0}}));
    EXPECT_EQ(old.session.output, (std::vector<audio::OutputEvent>{{O::SetVolume, 0, 7000},
                                                                   {O::SetVolume, 882, 2000}}));
}

// The replay's output stage: the frames a pause left out (past its fade until the resume) and a
// skip passed over are not heard, and a replay that starts writing anywhere (in a ramp, a fade, a
// skip, a paused span) gives the end of the whole replay, whatever came before.
TEST(ReplayGain, LeavesOutWhatWasNotHeardAndStartsAnywhere) {
    using O = audio::OutputEvent::Kind;
    // A pause fades out over 441 frames before sound stops, so the one at 5000 is silent from
    // 5441, where the skip to 9000 begins. The one at 12000 is silent from 12441 until the resume
    // at 13000.
    auto session = std::make_shared<SessionSnapshot>();
    session->output = {{O::SetVolume, 0, 8000}, {O::Volume, 1000, 3000}, {O::Pause, 5000, 0},
                       {O::Skip, 5441, 9000},   {O::Resume, 9000, 0},    {O::Pause, 12000, 0},
                       {O::Resume, 13000, 0}};
    constexpr std::int64_t kFrames = 16000;
    // A sample pattern that changes all the time and repeats after 97 values, so a piece cut at
    // the wrong frame would not match the expected one.
    std::vector<float> music(2 * kFrames);
    for (std::size_t i = 0; i < music.size(); ++i)
        music[i] = static_cast<float>(i % 97) / 97.0f - 0.5f;
    // Passes of 441 frames from `from` on, as the renderer hands them over.
    auto replay = [&](std::int64_t from) {
        // A new output stage for each replay: it has to work out its state at the starting frame
        // from the events alone.
        render::ReplayGain output(render::outputOf(session));
        std::vector<float> heard;
        for (std::int64_t first = from; first < kFrames; first += 441) {
            // 16000 is not a multiple of 441, so the last pass is shorter: 36 full passes make
            // 15876 frames and 124 remain.
            const auto n = static_cast<std::size_t>(std::min<std::int64_t>(441, kFrames - first));
            // The callback receives the frames that are to be heard, k of them, which can be fewer
            // than the n handed in.
            output.play(first, music.data() + 2 * first, n, [&](const float* s, std::size_t k) {
                heard.insert(heard.end(), s, s + 2 * k);
            });
        }
        return heard;
    };
    // The length expected below is 16000 - 3559 - 559 = 11882 frames, two floats each.
    const std::vector<float> whole = replay(0);
    // Left out: after the first fade up to the skip's end, and the second pause past its fade.
    EXPECT_EQ(whole.size(), 2u * (kFrames - (9000 - 5441) - (13000 - 12441)));
    // Each start is a multiple of 441 chosen for where it falls: 1323 shortly after the volume
    // change at 1000, 5292 in the first fade, 7056 in the skip, 12348 in the second fade and 12789
    // in the silent part of that pause.
    for (const std::int64_t from : {std::int64_t{1323}, std::int64_t{5292}, std::int64_t{7056},
                                    std::int64_t{12348}, std::int64_t{12789}}) {
        const std::vector<float> part = replay(from);
        // An empty part would pass the comparison below without comparing anything, and a part
        // longer than the whole would make its start point lie before the data.
        ASSERT_FALSE(part.empty()) << from;
        ASSERT_LT(part.size(), whole.size()) << from;
        EXPECT_TRUE(std::equal(part.begin(), part.end(),
                               whole.end() - static_cast<std::ptrdiff_t>(part.size())))
            << from;
    }
}

// A log with one fault in it and the words that must describe it. The name is used for the test,
// so it must be unique and consist of letters and digits.
struct BadLog {
    const char* name;
    std::string lines; // after a good first line unless it starts with '!'
    std::string message;
};

// Prints the name in test listings, which keeps the broken lines, one of them very long, out of
// them.
void PrintTo(const BadLog& c, std::ostream* os) {
    *os << c.name;
}

class SessionLogRefusal : public ::testing::TestWithParam<BadLog> {};

TEST_P(SessionLogRefusal, OneLineNamesTheFault) {
    const BadLog& c = GetParam();
    // A valid header in version 2. Cases that are about the header itself, or need version 1,
    // bring their own behind the "!".
    const std::string head =
        "{\"session\":\"corvane3-player\",\"version\":2,\"seed\":3,\"data\":\"/d/\"}\n";
    std::istringstream in(c.lines.starts_with('!') ? c.lines.substr(1) : head + c.lines);
    const std::string error = render::readSessionLog(in, "s.jsonl").error;
    // The name given to the reader must open the message, so a user with several logs can tell
    // which one is meant.
    EXPECT_TRUE(error.starts_with("s.jsonl")) << error;
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SessionLogRefusal,
    ::testing::Values(
        BadLog{"Empty", "!", "is empty"},
        BadLog{"NoFirstLine", "!{\"frame\":0,\"action\":\"stop\"}\n", "line 1: not a session log"},
        BadLog{"OtherProgram",
               "!{\"session\":\"other\",\"version\":1,\"seed\":3,\"data\":\"/d/\"}\n",
               "not a session log"},
        BadLog{"LaterVersion",
               "!{\"session\":\"corvane3-player\",\"version\":3,\"seed\":3,\"data\":\"/d/\"}\n",
               "version 3 is not known"},
        BadLog{"NegativeSeed",
               "!{\"session\":\"corvane3-player\",\"version\":1,\"seed\":-3,\"data\":\"/d/\"}\n",
               "\"seed\" is out of range"},
        BadLog{"NoData", "!{\"session\":\"corvane3-player\",\"version\":1,\"seed\":3}\n",
               "\"data\" is missing"},
        BadLog{"NotJson", "frame 0 stop\n", "line 2: expected a JSON object"},
        BadLog{"CutBeforeTheLastLine",
               "{\"frame\":0,\"action\":\"st\n{\"frame\":0,\"action\":\"stop\"}\n",
               "line 2: a string without its closing quote"},
        BadLog{"CutHeader", "!{\"session\":\"corvane3-player\",\"vers",
               "line 1: a string without its closing quote"},
        BadLog{"Nested", "{\"frame\":0,\"action\":{\"x\":1}}\n", "expected a string, a whole"},
        BadLog{"Fraction", "{\"frame\":0.5,\"action\":\"stop\"}\n", "not whole"},
        BadLog{"Twice", "{\"frame\":0,\"frame\":0,\"action\":\"stop\"}\n", "given twice"},
        BadLog{"UnknownAction", "{\"frame\":0,\"action\":\"jump\"}\n", "unknown action \"jump\""},
        BadLog{"UnknownField", "{\"frame\":0,\"action\":\"stop\",\"why\":\"x\"}\n",
               "unknown field \"why\""},
        BadLog{"Backwards",
               "{\"frame\":882,\"action\":\"stop\"}\n{\"frame\":441,\"action\":\"stop\"}\n",
               "line 3: frame 441 goes back"},
        BadLog{"NotAPass", "{\"frame\":100,\"action\":\"stop\"}\n", "does not start a pass"},
        BadLog{"FarFuture", "{\"frame\":99999999999999999,\"action\":\"stop\"}\n", "out of range"},
        BadLog{"MovesOnWhilePaused",
               "{\"frame\":0,\"action\":\"select\",\"track\":1}\n{\"frame\":441,\"action\":"
               "\"pause\"}\n{\"frame\":882,\"action\":\"resume\"}\n",
               "moves on while paused"},
        BadLog{"TrackOutOfRange", "{\"frame\":0,\"action\":\"select\",\"track\":27}\n",
               "\"track\" is out of range (0 to 26)"},
        BadLog{"VolumeOutOfRange", "{\"frame\":0,\"output\":\"volume\",\"volume\":10001}\n",
               "\"volume\" is out of range (0 to 10000)"},
        BadLog{"VolumeAsActionInVersion2", "{\"frame\":0,\"action\":\"volume\",\"volume\":1}\n",
               "unknown action \"volume\""},
        BadLog{"OutputInVersion1",
               "!{\"session\":\"corvane3-player\",\"version\":1,\"seed\":3,\"data\":\"/d/\"}\n"
               "{\"frame\":0,\"output\":\"pause\"}\n",
               "line 2: an output line in a version 1 log"},
        BadLog{"UnknownOutput", "{\"frame\":0,\"output\":\"mute\"}\n",
               "unknown output event \"mute\""},
        BadLog{"OutputBackwards",
               "{\"frame\":900,\"output\":\"pause\"}\n{\"frame\":899,\"output\":\"resume\"}\n",
               "line 3: output frame 899 goes back"},
        BadLog{"OutputInsideItsSkip",
               "{\"frame\":10,\"output\":\"skip\",\"to\":500}\n{\"frame\":499,\"output\":"
               "\"resume\"}\n",
               "line 3: output frame 499 goes back (the output was at 500)"},
        BadLog{"SkipNotForward", "{\"frame\":10,\"output\":\"skip\",\"to\":10}\n",
               "\"to\" is out of range"},
        BadLog{"OutputAndAction", "{\"frame\":0,\"output\":\"pause\",\"action\":\"stop\"}\n",
               "unknown field \"action\""},
        BadLog{"EndBeforeOutput",
               "{\"frame\":100,\"output\":\"skip\",\"to\":1000}\n{\"frame\":882,\"action\":"
               "\"end\"}\n",
               "line 3: the session ends at frame 882, before its output at 1000"},
        BadLog{"AutoAdvanceNotBool", "{\"frame\":0,\"action\":\"auto_advance\",\"on\":1}\n",
               "\"on\" must be true or false"},
        BadLog{"AfterTheEnd",
               "{\"frame\":0,\"action\":\"end\"}\n{\"frame\":0,\"action\":\"stop\"}\n",
               "line 3: a line after the end"},
        BadLog{"EmptyLine", "\n", "line 2: expected a JSON object"},
        BadLog{"LongLine", std::string(render::kMaxSessionLogLine + 1, ' ') + "\n",
               "line 2: longer than"}),
    [](const auto& tp) { return std::string(tp.param.name); });

// A writer stopped mid-line (a full disk, a kill) leaves an unfinished last line: it is left out
// with a warning and the session ends where the whole lines before left it.
TEST(SessionLog, AnUnfinishedLastLineIsLeftOut) {
    const std::string whole =
        "{\"session\":\"corvane3-player\",\"version\":2,\"seed\":3,\"data\":\"/d/\"}\n"
        "{\"frame\":0,\"action\":\"select\",\"track\":1}\n"
        "{\"frame\":4410,\"output\":\"volume\",\"volume\":10}\n"
        "{\"frame\":8820,\"action\":\"stop\"}\n";
    // Cut at different depths, from a single brace to a line that lacks just its closing one. That
    // last one would be an end at 88200, but must not count as such.
    for (const std::string cut : {"{\"frame\":505326,\"output\":", "{", "{\"frame\":8820,\"act",
                                  "{\"frame\":88200,\"action\":\"end\""}) {
        std::istringstream in(whole + cut);
        const render::SessionLogRead r = render::readSessionLog(in, "s.jsonl");
        EXPECT_EQ(r.error, "") << cut;
        // A warning and not an error: the caller gets a session it can play and a text to show
        // beside it.
        EXPECT_EQ(r.warning, "s.jsonl line 5 is cut short; the session ends where line 4 left it")
            << cut;
        // The select and the stop survive, as does the one volume line below: nothing before the
        // cut is lost.
        EXPECT_EQ(r.session.actions.size(), 2u) << cut;
        EXPECT_EQ(r.session.output.size(), 1u) << cut;
        EXPECT_EQ(r.session.endFrame, 8820) << cut;
    }
    // A whole last line without its newline is still read.
    std::istringstream noNewline(whole + "{\"frame\":88200,\"action\":\"end\"}");
    // The closing brace decides, not the newline: with it the end line counts and moves the end
    // from 8820 to 88200.
    const render::SessionLogRead ended = render::readSessionLog(noNewline, "s.jsonl");
    EXPECT_EQ(ended.warning, "");
    EXPECT_EQ(ended.session.endFrame, 88200);
}

// The command line: a bad log is a usage fault (status 2) with that one line; a span that is
// not in the session too.
TEST(SessionLog, ReplayRefusesABadLogOrSpan) {
    const TempDir dir;
    // The log names the data folder, so the replays below need no --data. It is version 1, which
    // must still be playable.
    const std::string head =
        "{\"session\":\"corvane3-player\",\"version\":1,\"seed\":3,\"data\":\"" +
        shortScriptStems().prefix() + "\"}\n";
    const auto bad = dir.writeFile("bad.jsonl", head + "{\"frame\":0,\"action\":\"jump\"}\n");
    // Ends at frame 441000, which is 10 seconds; the spans below are chosen around that.
    const auto good =
        dir.writeFile("good.jsonl", head + "{\"frame\":0,\"action\":\"select\",\"track\":1}\n"
                                           "{\"frame\":441000,\"action\":\"end\"}\n");
    std::string err;
    EXPECT_EQ(render({"--replay", bad.string(), "--no-audio"}, &err), 2);
    // The whole text is compared, so the usage lines do not follow, although the status is 2.
    EXPECT_EQ(err, "corvane3-render: " + bad.string() + " line 2: unknown action \"jump\"\n");
    // Starting exactly at the end is refused, since nothing would be left to play; 9.5 below
    // leaves half a second and is accepted.
    EXPECT_EQ(render({"--replay", good.string(), "--no-audio", "--from", "10"}, &err), 2);
    EXPECT_NE(err.find("is not before the end of the session (10."), std::string::npos) << err;
    EXPECT_EQ(render({"--replay", good.string(), "--no-audio", "--from", "9.5"}, &err), 0) << err;
    // A log that does not exist gives status 1, unlike one that can be read but is faulty.
    EXPECT_EQ(render({"--replay", (dir.path() / "none.jsonl").string()}, &err), 1);
    // Past the end with --seconds too: there is no music of the session there.
    EXPECT_EQ(
        render({"--replay", good.string(), "--no-audio", "--from", "20", "--seconds", "5"}, &err),
        2);
    EXPECT_NE(err.find("is not before the end of the session (10."), std::string::npos) << err;
}

// The replay ends where the session ended, whatever --seconds asks for, and says so; a cut log
// plays up to its last whole line.
TEST(SessionLog, ReplayStopsAtTheSessionsEnd) {
    const TempDir dir;
    const std::string lines =
        "{\"session\":\"corvane3-player\",\"version\":2,\"seed\":3,\"data\":\"" +
        shortScriptStems().prefix() +
        "\"}\n"
        "{\"frame\":0,\"action\":\"select\",\"track\":1}\n";
    const auto ended =
        dir.writeFile("ended.jsonl", lines + "{\"frame\":441000,\"action\":\"end\"}\n");
    const auto cut = dir.writeFile("cut.jsonl", lines + "{\"frame\":441000,\"action\":\"stop\"}\n"
                                                        "{\"frame\":505326,\"output\":");
    // A log with the span asked for, the number of frames the wav must hold and the exact error
    // text, which is empty if there is nothing to say.
    struct Case {
        std::filesystem::path log;
        std::vector<std::string> span;
        std::size_t frames;
        std::string message;
    };
    // Asking for 30 seconds from 5 leaves 10 - 5 = 5, and the shortfall is reported. Asking for
    // exactly 5, or for less than the session has, is met without a word. The cut log from 8 gives
    // its last 2 seconds after a warning.
    const Case cases[] = {
        {ended,
         {"--from", "5", "--seconds", "30"},
         5 * 44100,
         "corvane3-render: the session ends 10.00 s in: wrote 5.00 s of the 30.00 s asked for\n"},
        {ended, {"--from", "5", "--seconds", "5"}, 5 * 44100, ""},
        {ended, {"--seconds", "4"}, 4 * 44100, ""},
        {cut,
         {"--from", "8"},
         2 * 44100,
         "corvane3-render: warning: " + cut.string() +
             " line 4 is cut short; the session ends where line 3 left it\n"},
    };
    for (const Case& c : cases) {
        // The same name for all cases, so each run replaces the file of the one before.
        const std::string wav = (dir.path() / "x.wav").string();
        std::vector<std::string> args{"--replay", c.log.string(), "--out", wav};
        args.insert(args.end(), c.span.begin(), c.span.end());
        std::string err;
        // Status 0 in each case: a session shorter than the span, or cut short, is still a
        // successful replay.
        EXPECT_EQ(render(args, &err), 0) << err;
        EXPECT_EQ(err, c.message);
        // For the first case 44 + 220500 * 4 = 882044 bytes. The second word of the span, its
        // first number, is printed to tell the cases apart.
        EXPECT_EQ(readFile(wav).size(), kWavHeader + c.frames * kWavFrameBytes) << c.span[1];
    }
}

} // namespace
} // namespace c3::test
