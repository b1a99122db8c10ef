// The output's life without SDL or a server: the plan is fed what a backend would see, at times
// the test chooses, and what it answers is checked step by step.
#include "engine/audio/OutputPlan.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace c3::audio::output {

// Failures name the state.
void PrintTo(OutputState state, std::ostream* out) {
    const char* names[] = {"Lost", "Connecting", "Starting", "Playing", "Hung", "Resting"};
    *out << names[static_cast<int>(state)];
}

namespace {

constexpr std::int64_t kMs = 1'000'000;
using Kind = OutputInput::Kind;

// A backend's side of the plan: the time, what the output last answered, what was said.
struct Backend {
    explicit Backend(const OutputRules& rules) : plan(rules) {}

    OutputStep feed(const OutputInput& in) {
        OutputStep step = plan.on(in);
        if (!step.say.empty()) said.push_back(step.say);
        return step;
    }
    OutputStep at(std::int64_t ms, Kind kind) { return feed(OutputInput::at(kind, ms * kMs)); }
    OutputStep tick(std::int64_t ms) {
        return feed(OutputInput::tick(ms * kMs, resting, answeredMs * kMs));
    }
    OutputStep fail(std::int64_t ms, const char* why, Kind kind = Kind::Failed) {
        return feed(OutputInput::ended(kind, ms * kMs, why));
    }
    // Opened, set going and under way at ms.
    void play(std::int64_t ms) {
        feed(OutputInput::opened(ms * kMs, resting));
        at(ms, Kind::Running);
        ASSERT_TRUE(feed(OutputInput::started(ms * kMs, "here")).takeOver);
        answeredMs = ms;
        ASSERT_EQ(plan.state(), OutputState::Playing);
    }

    OutputPlan plan;
    bool resting = false;
    std::int64_t answeredMs = 0;
    std::vector<std::string> said;
};

const std::string kNotAnswering =
    "No sound output (the sound server does not answer): the music goes on silently until one "
    "appears.";

TEST(OutputPlan, OpensAtOnceHoldsTheMusicForAStartAndClosesAfterARest) {
    Backend b(OutputRules::sdl());
    b.resting = true; // the player starts with nothing to play: the first open is made anyway
    EXPECT_TRUE(b.tick(0).open);
    EXPECT_FALSE(b.tick(1).open);
    // Nothing sounded when it opened: the music waits for it, so its beginning is heard.
    EXPECT_TRUE(b.feed(OutputInput::opened(2 * kMs, true)).holdMusic);
    EXPECT_EQ(b.plan.state(), OutputState::Starting);
    b.resting = false;
    b.at(10, Kind::Running);
    b.play(50);

    // Resting from 1 s (the device paused: it asks for nothing, and is not hung for it): closed
    // 5 s later, not before.
    b.resting = true;
    b.at(1000, Kind::Paused);
    EXPECT_FALSE(b.tick(1000).close);
    EXPECT_FALSE(b.tick(5999).close);
    EXPECT_TRUE(b.tick(6000).close);
    EXPECT_EQ(b.plan.state(), OutputState::Resting);
    EXPECT_FALSE(b.tick(20000).open); // at rest nothing is due

    // Music again: opened, and it waits for the output as at a start.
    b.resting = false;
    EXPECT_TRUE(b.tick(30000).open);
    EXPECT_TRUE(b.feed(OutputInput::opened(30001 * kMs, false)).holdMusic);
    // A device opened while music plays on the sink (a switch) does not hold it.
    b.play(30100);
    EXPECT_FALSE(b.feed(OutputInput::opened(31000 * kMs, false)).holdMusic);
    EXPECT_TRUE(b.said.empty());
}

// A server that stops answering while the music plays: the sink takes the ring 0.5 s after the
// last answer, the line is said once, and the output is replaced once the server answers again.
TEST(OutputPlan, AnOutputThatStopsAnsweringHandsTheMusicToTheSinkAndIsReplaced) {
    struct Case {
        const char* name;
        OutputRules rules;
    };
    for (const Case& c : {Case{"sdl", OutputRules::sdl()}, Case{"server", OutputRules::server()}}) {
        SCOPED_TRACE(c.name);
        Backend b(c.rules);
        b.tick(0);
        b.play(100);
        b.answeredMs = 1000; // its last answer
        EXPECT_FALSE(b.tick(1500).toSink);
        const OutputStep hung = b.tick(1501);
        EXPECT_TRUE(hung.toSink);
        EXPECT_FALSE(hung.close); // closing may wait for a hung server
        EXPECT_EQ(b.plan.state(), OutputState::Hung);
        EXPECT_FALSE(b.tick(1700).close);

        // It answers again: closed now, and a new one opened at once.
        b.answeredMs = 1800;
        EXPECT_TRUE(b.tick(1800).close);
        EXPECT_EQ(b.plan.state(), OutputState::Lost);
        EXPECT_TRUE(b.tick(1801).open);
        b.play(1900);
        EXPECT_EQ(b.said,
                  (std::vector<std::string>{kNotAnswering, "Sound output is back (here)."}));
    }
}

// What each backend does when the output never gets under way: table of the two habits.
TEST(OutputPlan, AnOutputThatDoesNotStartIsGivenUp) {
    struct Case {
        const char* name;
        OutputRules rules;
        std::int64_t givenUpAtMs; // set going at 100 ms, last answer then
        OutputState then;
        std::int64_t retryAtMs;
        const char* line;
    };
    const Case cases[] = {
        {"sdl: no first blocks within 5 s", OutputRules::sdl(), 5101, OutputState::Lost, 6101,
         "No sound output (the output device does not start): the music goes on silently until "
         "one appears."},
        {"server: no answer for 0.5 s", OutputRules::server(), 601, OutputState::Hung, 0,
         kNotAnswering.c_str()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Backend b(c.rules);
        b.tick(0);
        b.feed(OutputInput::opened(50 * kMs, false));
        b.at(100, Kind::Running);
        b.answeredMs = 100;
        EXPECT_EQ(b.tick(c.givenUpAtMs - 1).say, "");
        b.tick(c.givenUpAtMs);
        EXPECT_EQ(b.plan.state(), c.then);
        if (c.retryAtMs > 0) {
            EXPECT_EQ(b.plan.retryAt(), c.retryAtMs * kMs);
        }
        EXPECT_EQ(b.said, std::vector<std::string>{c.line});
    }
    // A paused SDL device is not expected to ask for anything.
    Backend paused(OutputRules::sdl());
    paused.resting = true;
    paused.tick(0);
    paused.feed(OutputInput::opened(0, true));
    EXPECT_FALSE(paused.tick(4999).close);
    EXPECT_TRUE(paused.tick(5000).close); // closed for the rest instead
    EXPECT_EQ(paused.plan.state(), OutputState::Resting);
}

// No output: tried every second, one line for the whole outage however many tries fail, one when
// it is back; the next outage says so again.
TEST(OutputPlan, AnOutageIsSaidOnceAndItsEndOnce) {
    Backend b(OutputRules::sdl());
    EXPECT_TRUE(b.tick(0).open);
    b.fail(0, "no sound server or device answers");
    for (std::int64_t ms = 100; ms < 3000; ms += 100) {
        const bool due = ms % 1000 == 0;
        EXPECT_EQ(b.tick(ms).open, due) << ms;
        if (due) b.fail(ms, "no sound server or device answers");
    }
    // Nothing to play: an SDL output waits for music before it tries again.
    b.resting = true;
    EXPECT_FALSE(b.tick(5000).open);
    b.resting = false;
    EXPECT_TRUE(b.tick(5100).open);
    b.play(5100);
    b.fail(9000, "the output device went away", Kind::Gone);
    EXPECT_EQ(b.plan.retryAt(), 10000 * kMs);
    const std::vector<std::string> lines{
        "No sound output (no sound server or device answers): the music goes on silently until "
        "one appears.",
        "Sound output is back (here).",
        "No sound output (the output device went away): the music goes on silently until one "
        "appears.",
    };
    EXPECT_EQ(b.said, lines);
}

// The server's client: its connection is made again also at rest (the output menu stays current),
// one the server does not answer within 2 s is begun anew, and a failed one says nothing until
// the server had answered.
TEST(OutputPlan, TheServersConnectionIsTriedAgainAlsoAtRest) {
    Backend b(OutputRules::server());
    b.tick(0);
    b.play(0);
    b.fail(1000, "the sound server went away", Kind::Gone);
    b.resting = true;
    EXPECT_TRUE(b.tick(2000).open);
    b.at(2000, Kind::Connecting);
    EXPECT_FALSE(b.tick(4000).close);
    EXPECT_TRUE(b.tick(4001).close);
    EXPECT_TRUE(b.tick(4001).open);
    b.at(4001, Kind::Connecting);
    b.fail(4100, nullptr, Kind::Gone); // refused: no server yet
    EXPECT_EQ(b.plan.retryAt(), 5100 * kMs);
    b.tick(5100);
    b.at(5100, Kind::Connecting);
    EXPECT_TRUE(b.at(5200, Kind::Connected).open);
    EXPECT_EQ(b.said.size(), 1u);

    // Closed for a rest, the server going away only says so: there is nothing to reopen yet.
    Backend rest(OutputRules::server());
    rest.tick(0);
    rest.play(0);
    rest.resting = true;
    rest.tick(100);
    EXPECT_TRUE(rest.tick(5100).close);
    rest.fail(6000, "the sound server went away", Kind::Gone);
    EXPECT_EQ(rest.plan.state(), OutputState::Resting);
    EXPECT_FALSE(rest.tick(9000).open);
    EXPECT_EQ(rest.said.size(), 1u);
}

// A stream the server ends on the default output (or an output suspended under it) is tried
// again after 1 s, doubling to 32 s while it goes on failing; from 1 s again once one starts, and
// at once when the outputs change. One line for all of it.
TEST(OutputPlan, AStreamTheServerEndsIsTriedAgainLessAndLessOften) {
    Backend b(OutputRules::server());
    b.tick(0);
    b.play(0);
    const auto ended = [&](std::int64_t ms) {
        b.feed(OutputInput::ended(Kind::Failed, ms * kMs, "the sound server ended the stream",
                                  OutputInput::Retry::BackingOff));
        return b.plan.retryAt() / kMs - ms;
    };
    std::vector<std::int64_t> waits;
    std::int64_t now = 1000;
    for (int i = 0; i < 7; ++i) {
        waits.push_back(ended(now));
        EXPECT_FALSE(b.tick(b.plan.retryAt() / kMs - 1).open);
        now = b.plan.retryAt() / kMs;
        EXPECT_TRUE(b.tick(now).open);
        b.feed(OutputInput::opened(now * kMs, false));
    }
    EXPECT_EQ(waits, (std::vector<std::int64_t>{1000, 2000, 4000, 8000, 16000, 32000, 32000}));

    // An output added: tried at once, and the interval starts anew.
    ended(now);
    b.at(now + 10, Kind::OutputsChanged);
    EXPECT_TRUE(b.tick(now + 10).open);
    EXPECT_EQ(ended(now + 20), 1000);
    // One that starts playing starts it anew too.
    b.tick(now + 1020);
    b.play(now + 1020);
    EXPECT_EQ(ended(now + 2000), 1000);
    EXPECT_EQ(b.said.size(), 3u); // lost, back, lost
}

// SDL's PipeWire driver: a hung device is left behind after 2 s and a new one tried at once.
TEST(OutputPlan, AHungDeviceIsLeftBehindWhereClosingWouldWaitForever) {
    OutputRules rules = OutputRules::sdl();
    rules.leaveHungAfterNs = 2000 * kMs;
    Backend b(rules);
    b.tick(0);
    b.play(0);
    EXPECT_TRUE(b.tick(501).toSink);
    EXPECT_FALSE(b.tick(2501).abandon);
    const OutputStep left = b.tick(2502);
    EXPECT_TRUE(left.abandon);
    EXPECT_FALSE(left.close);
    EXPECT_TRUE(b.tick(2503).open);
}

// A chosen output that refuses is tried again after 2 s, doubling up to 64 s while it goes on
// refusing; a new list or a new choice tries it at once and starts the back-off anew.
TEST(DeviceChoice, ARefusingOutputIsTriedAgainLessAndLessOften) {
    DeviceChoice choice;
    const std::string usb = "USB";
    std::int64_t now = 0;
    std::vector<std::int64_t> waits;
    for (int i = 0; i < 8; ++i) {
        choice.refusedAgain(usb, now, false);
        waits.push_back((choice.retryAt() - now) / kMs / 1000);
        EXPECT_FALSE(choice.mayTry(usb, choice.retryAt() - 1, false, false));
        EXPECT_TRUE(choice.mayTry("", now, false, false)); // the default always is
        now = choice.retryAt();
        EXPECT_TRUE(choice.mayTry(usb, now, false, false));
    }
    EXPECT_EQ(waits, (std::vector<std::int64_t>{2, 4, 8, 16, 32, 64, 64, 64}));

    choice.refusedAgain(usb, now, false);
    EXPECT_FALSE(choice.mayTry(usb, now + 1, false, false));
    struct Case {
        const char* name;
        bool listChanged;
        bool asked;
        const char* device;
    };
    for (const Case& c :
         {Case{"a new list", true, false, "USB"}, Case{"chosen again", false, true, "USB"},
          Case{"another output", false, false, "HDMI"}}) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(choice.mayTry(c.device, now + 1, c.listChanged, c.asked));
        DeviceChoice again = choice;
        again.refusedAgain(c.device, now, c.listChanged || c.asked);
        EXPECT_EQ(again.retryAt() - now, DeviceChoice::kFirstRetryNs);
    }
    choice.accepted();
    choice.refusedAgain(usb, now, false);
    EXPECT_EQ(choice.retryAt() - now, DeviceChoice::kFirstRetryNs);
}

// Which output plays for the user's choice: the chosen one while it is listed, else the default;
// a refusal holds until the choice changes; only a new choice moves a playing stream.
TEST(DeviceChoice, TheChoiceAgainstTheDefaultAndTheDesktopsMixer) {
    const std::vector<std::string> list{"Speakers", "USB"};
    EXPECT_EQ(DeviceChoice::listed("USB", list), "USB");
    EXPECT_EQ(DeviceChoice::listed("HDMI", list), ""); // unplugged: the default plays
    EXPECT_EQ(DeviceChoice::listed("", list), "");     // no choice: the default, wherever it is

    DeviceChoice choice;
    choice.choose("USB");
    choice.refused("USB", 0);
    EXPECT_TRUE(choice.refuses("USB"));
    choice.choose("USB"); // the same choice read again
    EXPECT_TRUE(choice.refuses("USB"));
    choice.choose("");
    EXPECT_FALSE(choice.refuses("USB"));
    EXPECT_FALSE(choice.refuses(""));

    choice.follow("USB"); // the stream was put there; the desktop's mixer then moves it
    EXPECT_FALSE(choice.moves("USB"));
    EXPECT_TRUE(choice.moves("Speakers"));
    EXPECT_TRUE(choice.moves("")); // back to the default is a choice too
}

} // namespace
} // namespace c3::audio::output
