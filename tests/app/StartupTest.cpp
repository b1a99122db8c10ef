/*
 * Runs the player's start-up inside the test program, with scripted choosers, recorded messages
 * and a temporary folder, then checks exit status, windows, config and session log. The tests
 * share one application object, made by the first call of app() and deleted after the last test.
 * RunPlayer blocks while its event loop runs, so checks on live windows are posted beforehand as
 * zero-delay timers, which also close the main window to let the call return. Two further tests
 * throw from inside the loop and interrupt the making of a demo set.
 */
#include "app/Startup.h"
#include "app/Application.h"
#include "app/DemoSetOffer.h"
#include "gamedata/ConfigIni.h"
#include "render/SessionLog.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/TempDir.h"
#include "ui/AboutWindow.h"
#include "ui/MainWindow.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QProgressDialog>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace c3 {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

Application* instance = nullptr;

// One application object for the whole test program, destroyed at its end.
Application& app() {
    // Qt keeps a reference to argc and goes on using argv while the application object lives, so
    // these are static rather than locals of the first call.
    static int argc = 1;
    static char name[] = "test_app";
    static char* argv[] = {name, nullptr};
    if (!instance) {
        // The 0 leaves a value already in the environment alone, so a run on a real display stays
        // possible. The platform must be set before the constructor, where Qt loads its platform
        // plugin.
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        instance = new Application(argc, argv);
    }
    return *instance;
}

// Deletes the application after the last test but before main returns, not during static
// destruction. If no test called app(), the pointer is null and the delete does nothing.
struct ApplicationEnvironment : ::testing::Environment {
    void TearDown() override {
        delete instance;
        instance = nullptr;
    }
};
// Registered during static initialisation, before the tests run. GoogleTest owns the environment
// from here on, so nothing in this file deletes it.
[[maybe_unused]] const auto* const environment =
    ::testing::AddGlobalTestEnvironment(new ApplicationEnvironment);

using test::RecordedMessages;
using test::ScriptedChooser;

int visibleWindows() {
    int n = 0;
    for (const QWidget* w : QApplication::topLevelWidgets()) n += w->isVisible() ? 1 : 0;
    return n;
}

TEST(Startup, CancelledChooserEndsWithOneMessageNoWindowAndNoConfig) {
    app();
    test::TempDir dir;
    ScriptedChooser chooser;
    RecordedMessages messages;
    std::ostringstream out;
    bool windowSeen = false;
    // Would fire only if an event loop ran, which it must not.
    QTimer::singleShot(0, [&] { windowSeen = visibleWindows() > 0; });

    const int status = RunPlayer(
        app(),
        {chooser, messages, out, {}, dir.prefix() + "config.ini", audio::OutputMode::Offline});

    EXPECT_EQ(status, 0);
    EXPECT_EQ(chooser.titles.size(), 1u);
    EXPECT_THAT(messages.shown, ElementsAre(GameRequiredMessage));
    EXPECT_FALSE(windowSeen);
    EXPECT_EQ(visibleWindows(), 0);
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "config.ini"));
    // The timer's lambda holds windowSeen by reference. Left pending, it would fire in a later
    // test's event loop and write to a local that is gone.
    QCoreApplication::processEvents(); // drop the pending check
}

TEST(Startup, KnownFolderShowsMainWindowAndHiddenAboutThenRemembersFolder) {
    app();
    test::TempDir dir;
    dir.writeFile(std::string("game/C3Data/") + ProbeFile, "RIFF");
    const std::string dataFolder = dir.prefix() + "game/C3Data/";
    // An entry that has nothing to do with the folder, to prove further down that saving the
    // folder keeps the rest of the config.
    dir.writeFile("config.ini", "[Tracks]\nMENU=Title\n");
    ScriptedChooser chooser;
    // The answer is the parent folder. The data lies in C3Data below it, and that inner path is
    // the one expected in the config and the log, while the printed line holds the folder as
    // chosen.
    chooser.answers = {dir.prefix() + "game"};
    RecordedMessages messages;
    std::ostringstream out;

    QString title;
    int mainWindows = 0, visibleAbout = 0, aboutWindows = 0;
    // Fires once RunPlayer's event loop runs. It counts first and closes afterwards, because a
    // closed main window would no longer count as visible.
    QTimer::singleShot(0, [&] {
        for (QWidget* w : QApplication::allWidgets()) {
            if (auto* main = qobject_cast<TfrmMain*>(w); main && main->isVisible()) {
                ++mainWindows;
                title = main->windowTitle();
            }
            if (auto* about = qobject_cast<TForm2*>(w)) {
                ++aboutWindows;
                visibleAbout += about->isVisible() ? 1 : 0;
            }
        }
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (!qobject_cast<TfrmMain*>(w)) continue;
            // The slider is found by its object name, so that name has to stay the same in the
            // window. Moving it gives the session a volume change whose absence from the offline
            // log is checked below.
            w->findChild<QSlider*>(QStringLiteral("trkVolume"))->setValue(4000);
            w->close();
        }
    });

    const std::string log = (dir.path() / "session.jsonl").string();
    const int status = RunPlayer(
        app(),
        {chooser, messages, out, {}, dir.prefix() + "config.ini", audio::OutputMode::Offline}, {},
        log);

    EXPECT_EQ(status, 0);
    EXPECT_EQ(out.str(), dir.prefix() + "game\n");
    EXPECT_THAT(messages.shown, IsEmpty());
    EXPECT_EQ(mainWindows, 1);
    EXPECT_EQ(title, QString::fromLatin1(ApplicationTitle));
    EXPECT_EQ(QApplication::applicationDisplayName(), QString::fromLatin1(ApplicationTitle));
    // The About window must exist once from the start and stay hidden; counting both facts tells a
    // hidden window from one that was not made.
    EXPECT_EQ(aboutWindows, 1);
    EXPECT_EQ(visibleAbout, 0);
    const ConfigIni ini((dir.path() / "config.ini").string());
    EXPECT_EQ(ini.read("config", "source"), dataFolder);
    EXPECT_EQ(ini.read("Tracks", "MENU"), "Title");
    // The session log: the data folder and the end of the session. Offline there is no output
    // stage, so the volume change is not among its lines (the output records it live).
    std::ifstream logFile(log);
    const render::SessionLogRead session = render::readSessionLog(logFile, log);
    EXPECT_EQ(session.error, "");
    EXPECT_EQ(session.session.dataFolder, dataFolder);
    EXPECT_TRUE(session.session.actions.empty());
    EXPECT_TRUE(session.session.output.empty());
    // A second stream, since the first was already consumed by the reader. The raw text shows that
    // the end line, with its newline, is the last thing in the log.
    std::ifstream again(log);
    const std::string text(std::istreambuf_iterator<char>(again), {});
    EXPECT_TRUE(text.ends_with(render::sessionEndLine(0) + "\n")) << text;
}

// A data folder remembered relative to the working folder is logged whole, so a replay from
// elsewhere finds the same data set.
TEST(Startup, SessionLogHoldsTheAbsoluteDataFolder) {
    app();
    test::TempDir dir;
    dir.writeFile(std::string("game/C3Data/") + ProbeFile, "RIFF");
    dir.writeFile("config.ini", "[config]\nsource=game/C3Data/\n");
    // The working folder belongs to the whole process, so it is kept here and put back before the
    // checks and before the temporary folder goes out of scope.
    const auto before = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    ScriptedChooser chooser;
    RecordedMessages messages;
    std::ostringstream out;
    QTimer::singleShot(0, [] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<TfrmMain*>(w)) w->close();
    });
    const std::string log = (dir.path() / "session.jsonl").string();
    const int status = RunPlayer(
        app(), {chooser, messages, out, {}, "config.ini", audio::OutputMode::Offline}, {}, log);
    std::filesystem::current_path(before);

    EXPECT_EQ(status, 0);
    EXPECT_TRUE(chooser.titles.empty()) << "the remembered folder was found";
    std::ifstream logFile(log);
    const render::SessionLogRead session = render::readSessionLog(logFile, log);
    EXPECT_EQ(session.error, "");
    EXPECT_EQ(session.session.dataFolder, dir.prefix() + "game/C3Data/");
}

TEST(AppException, ShowsTheMessageAndTheEventLoopGoesOn) {
    std::vector<QString> shown;
    app().setExceptionMessageFn([&](const QString& text) { shown.push_back(text); });
    bool laterEventRan = false;
    // Both throws leave a timer's slot inside the event loop. The first carries a text to show;
    // the second is an int with no what(), so the fixed text "Unknown error" stands in for it.
    QTimer::singleShot(0, [] { throw std::runtime_error("Cannot write \"./config.ini\""); });
    QTimer::singleShot(0, [] { throw 42; });
    // Posted last, so it runs after both throws and proves that the loop survived them. It also
    // ends exec(), which would otherwise go on waiting.
    QTimer::singleShot(0, [&] {
        laterEventRan = true;
        QCoreApplication::quit();
    });
    QApplication::exec();
    // The application outlives this test and the function refers to the local list, so it is taken
    // out again.
    app().setExceptionMessageFn({});
    EXPECT_THAT(shown,
                ElementsAre(QString("Cannot write \"./config.ini\""), QString("Unknown error")));
    EXPECT_TRUE(laterEventRan);
}

// The demo set offered in place of the folder chooser: a make that is cancelled half-way or that
// fails leaves no folder a later start could take for data, and a failure says why.
TEST(DemoSetOffer, CancelledOrFailedMakeLeavesNothing) {
    app();
    const std::string maker = findDemoMaker();
    ASSERT_FALSE(maker.empty());
    test::TempDir dir;
    // A plain file where the second case needs a folder: creating anything below it fails with
    // ENOTDIR.
    dir.writeFile("a-file", "");
    // The maker on a disk that fills up: no file may grow past 32 KiB (a write fails with EFBIG).
    const std::string fullDisk = dir.writeFile(
        "full-disk-maker", "#!/bin/sh\nulimit -f 64\ntrap '' XFSZ\nexec '" + maker + "' \"$@\"\n");
    // The shell counts ulimit -f in blocks of 512 bytes, so 64 gives 64 * 512 = 32768 bytes. An
    // ignored XFSZ stays ignored across exec; without the trap the signal would kill the maker
    // before it could report the failed write.
    std::filesystem::permissions(fullDisk, std::filesystem::perms::owner_exec,
                                 std::filesystem::perm_options::add);
    struct Case {
        std::string folder;
        std::string maker;
        bool cancel;             // after the first stems are written
        std::string failureSays; // empty: no failure is told
    };
    const Case cases[] = {
        {dir.prefix() + "share/corvane3-player/demo-data", maker, true, ""},
        {dir.prefix() + "a-file/demo-data", maker, false, "Not a directory"},
        {dir.prefix() + "full/demo-data", fullDisk, false, "File too large"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        ScriptedChooser chooser;
        DemoSetOffer offer(chooser, c.maker, c.folder);
        QTimer poll;
        int seen = 0;
        // make() does not return until the work is over, so the cancel has to come from a timer
        // served meanwhile. Waiting for a progress value of 2 makes sure that files are already
        // being written.
        QObject::connect(&poll, &QTimer::timeout, [&] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* progress = qobject_cast<QProgressDialog*>(w);
                    progress && progress->isVisible() && progress->value() >= 2) {
                    seen = progress->value();
                    // As the user does: the dialog's Cancel button.
                    if (auto* cancel = progress->findChild<QPushButton*>(); c.cancel && cancel)
                        cancel->click();
                }
        });
        poll.start(20);
        std::string failure;
        EXPECT_FALSE(offer.make(failure));
        poll.stop();
        // A cancel is the user's own choice and must leave the text empty; a failure must contain
        // the system's reason.
        if (c.failureSays.empty())
            EXPECT_EQ(failure, "");
        else
            EXPECT_NE(failure.find(c.failureSays), std::string::npos) << failure;
        // Proves that the cancel came in the middle of the work; without it, a make that failed at
        // once would pass too.
        if (c.cancel) {
            EXPECT_GE(seen, 2);
        }
        EXPECT_FALSE(std::filesystem::exists(c.folder));
        // The unfinished folder's name is the final one with ".partial" added, and it must be gone
        // as well.
        EXPECT_FALSE(std::filesystem::exists(c.folder + ".partial"));
    }
}

} // namespace
} // namespace c3
