// The voices view and the export dialog on a whole simulated run, under the offscreen platform:
// the view lists exactly the voices the trace says are alive and shows the rest countdown; the
// export dialog writes what the command line writes; a cancelled export leaves nothing; File >
// "Save what played..." writes what the replay of the session writes.
// With C3_SHOT_DIR set, the windows are saved there as pictures to look at.

#include "gamedata/TrackNames.h"
#include "render/Renderer.h"
#include "render/SessionLog.h"
#include "render/Simulation.h"
#include "sim/TraceQueries.h"
#include "tests/support/ScriptStems.h"
#include "tests/support/TempDir.h"
#include "tests/ui/UiRig.h"
#include "ui/ExportDialog.h"
#include "ui/VoicesWindow.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace c3::test {
namespace {

// Does nothing when C3_SHOT_DIR is unset or empty, so a normal run writes no pictures. The result
// of save is not checked: a picture that cannot be written does not fail a test.
void shoot(QWidget* w, const char* name) {
    const QByteArray dir = qgetenv("C3_SHOT_DIR");
    if (!dir.isEmpty())
        w->grab().save(QString::fromUtf8(dir) + QLatin1Char('/') + QLatin1String(name));
}

class VoicesExportTest : public ::testing::Test {
  protected:
    // Runs once, before the first test of the suite. Qt needs its application object before any
    // widget is built, and two of the tests build their windows directly instead of through UiRig,
    // which would otherwise create it.
    static void SetUpTestSuite() {
        uiApp();
        shortScriptStems();
    }
    static std::string data() { return shortScriptStems().prefix(); }
    // The folder with generated stems, or the demo data set for pictures worth looking at.
    static std::string shotData() {
        // Only the voices view test reads this folder, and its checks must hold on the demo data
        // too. The export tests stay on data().
        const QByteArray demo = qgetenv("C3_SHOT_DATA");
        return demo.isEmpty() ? data() : demo.toStdString();
    }

    // googletest builds a new fixture object for each test, so files written by one test are never
    // seen by another.
    TempDir out;
};

// A cell that was never filled has no item and gives an empty string. The result therefore has one
// value per row, and a gap shows up as a mismatch against the expected list.
std::vector<std::string> column(QTableWidget* table, int col) {
    std::vector<std::string> values;
    for (int r = 0; r < table->rowCount(); ++r)
        values.push_back(table->item(r, col) ? table->item(r, col)->text().toStdString() : "");
    return values;
}

TEST_F(VoicesExportTest, ViewListsTheLiveVoicesAndCountsDownTheRest) {
    // Declared before the player so that it is destroyed after it: when an ASSERT leaves the test
    // early, the remove at the end is skipped and the player still holds a pointer to this
    // recorder.
    struct Recorder final : TraceObserver {
        void onTrace(const TraceEvent& e) override { events.push_back(e); }
        std::vector<TraceEvent> events;
    } trace;
    // Offline: no player thread; the test runs the passes, and every state is heard at once.
    render::LivePlayer live({audio::AudioOptions{audio::OutputMode::Offline}, 9, shotData()});
    // Added before start, so the recording has no gap at the beginning; the question which stems
    // sound at a given moment is answered from the whole list of events.
    insideOf(live).player.traceObservers().add(&trace);
    live.start();
    PlayerFeed feed(live);
    VoicesWindow view(feed);
    view.show();
    auto* table = view.findChild<QTableWidget*>(QStringLiteral("tblVoices"));
    auto* phase = view.findChild<QLabel*>(QStringLiteral("lblPhase"));
    auto* track = view.findChild<QLabel*>(QStringLiteral("lblTrack"));
    ASSERT_TRUE(table && phase && track);
    // The moment of the run in seconds, counted from passes and not from a clock. It reads the
    // live count on each call, so it moves only when the test runs passes.
    const auto now = [&] { return static_cast<double>(live.passes()) / render::kPassesPerSecond; };

    live.post([](Player& p) {
        p.setSelection(findTrack("MA_M2", DefaultTrackNames, 0));
        p.lstTracksDblClick();
    });
    // No pass has run since the double click, so the view must show the state between the request
    // and the first sound.
    view.refresh();
    EXPECT_EQ(phase->text(), QStringLiteral("Starting MA_M2..."));

    // Guards the comparison in the loop, which would also hold if both lists stayed empty. Each
    // new maximum overwrites the same picture, so the one left shows the first moment with the
    // most voices.
    std::size_t most = 0;
    for (int step = 0; step < 40; ++step) {
        live.runPasses(970);
        view.refresh();
        const auto stems = sim::stemsSoundingAt(trace.events, now());
        EXPECT_EQ(column(table, 0), stems) << "at " << now();
        if (stems.size() > most) {
            most = stems.size();
            shoot(&view, "voices-play.png");
        }
    }
    EXPECT_GE(most, 3u);
    EXPECT_EQ(track->text(), QStringLiteral("MA_M2"));

    // Into the rest, past the fades.
    while (now() < 1000 && insideOf(live).engine.PhaseFlag == 0) live.runPasses(100);
    // The loop above looks at the phase every 100 passes and gives up at 1000 seconds, so a run
    // that never reaches the rest fails the checks below instead of hanging.
    live.runPasses(4100);
    view.refresh();
    EXPECT_EQ(table->rowCount(), 0);
    // No pass runs between the refresh and this line, so the label and the engine speak of the
    // same countdown value. The text alone would match any wait; the check on 160 seconds, give or
    // take 2, pins the length itself.
    EXPECT_EQ(phase->text().toStdString(),
              "Rest: music resumes in " + clockText(insideOf(live).engine.WaitSeconds));
    EXPECT_NEAR(insideOf(live).engine.WaitSeconds, 160, 2);
    shoot(&view, "voices-rest.png");
    insideOf(live).player.traceObservers().remove(&trace);
}

TEST_F(VoicesExportTest, MenuOpensTheViewBetweenOptionsAndHelp) {
    UiRig rig;
    QStringList menus;
    for (QAction* a : rig.window->menuBar()->actions()) menus << a->text();
    EXPECT_EQ(menus, (QStringList{"File", "Options", "View", "Help"}));
    EXPECT_EQ(rig.window->voicesWindow(), nullptr) << "nothing exists until asked for";
    rig.window->mnuVoicesClick(true);
    ASSERT_NE(rig.window->voicesWindow(), nullptr);
    EXPECT_TRUE(rig.window->voicesWindow()->isVisible());
    EXPECT_TRUE(rig.player.voices().watched());
    // Closing the window itself, not the menu entry, must both stop the player's watching of
    // voices and clear the check mark in the menu.
    rig.window->voicesWindow()->close();
    EXPECT_FALSE(rig.player.voices().watched()) << "closed, it costs nothing";
    EXPECT_FALSE(rig.child<QAction>("mnuVoices")->isChecked());
}

TEST_F(VoicesExportTest, ExportWritesWhatTheCommandLineWritesAndCancelLeavesNothing) {
    render::LivePlayer live({audio::AudioOptions{audio::OutputMode::Offline, false}, 1, data()});
    live.start();
    live.refreshShown();
    ExportDialog dialog(live.shown(), live.dataFolder());
    dialog.findChild<QComboBox*>(QStringLiteral("cmbTrack"))
        ->setCurrentIndex(findTrack("MA_M1", DefaultTrackNames, 0));
    // 0.8 minutes is 0.8 * 60 = 48 seconds, the length given to the command line below. Track,
    // seed, auto-advance and data folder must match there as well, or the files differ.
    dialog.findChild<QDoubleSpinBox*>(QStringLiteral("spnMinutes"))->setValue(0.8);
    dialog.findChild<QLineEdit*>(QStringLiteral("edtSeed"))->setText(QStringLiteral("42"));
    dialog.findChild<QCheckBox*>(QStringLiteral("chkAutoAdvance"))->setChecked(true);
    // Entry 1 is FLAC, as the flag passed to the file chooser confirms.
    dialog.findChild<QComboBox*>(QStringLiteral("cmbFormat"))->setCurrentIndex(1);
    dialog.findChild<QCheckBox*>(QStringLiteral("chkEvents"))->setChecked(true);
    dialog.findChild<QCheckBox*>(QStringLiteral("chkTimeline"))->setChecked(true);
    const auto window = out.path() / "window";
    std::filesystem::create_directories(window);
    dialog.setFileChooser([&](const QString&, bool flac) {
        EXPECT_TRUE(flac);
        return QString::fromStdString((window / "mix").string()); // the ending is added
    });
    std::vector<render::RenderStatus> ended;
    dialog.onFinished = [&](const render::RenderOutcome& o) { ended.push_back(o.status); };
    dialog.setFailureFn([](const QString& text) { ADD_FAILURE() << text.toStdString(); });
    // Files that would be replaced are named in one question, the ending added included; a "no"
    // leaves them alone, a "yes" replaces them.
    std::ofstream(window / "mix.flac") << "older";
    std::ofstream(window / "mix.timeline.svg") << "older";
    std::vector<QStringList> asked;
    bool replace = false;
    dialog.setReplaceQuestion([&](const QStringList& existing) {
        asked.push_back(existing);
        return replace;
    });
    dialog.show();
    dialog.startExport();
    // The question is asked and answered inside startExport, so after a "no" the export is already
    // over here. The events file, which was in nobody's way, must not appear either.
    EXPECT_FALSE(dialog.exporting());
    EXPECT_EQ(readText(window / "mix.flac"), "older");
    EXPECT_FALSE(std::filesystem::exists(window / "mix.events.jsonl"));
    replace = true;
    dialog.startExport();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog.exporting(); }, 60000));
    // Exactly one entry: the refused attempt did not report an end.
    ASSERT_EQ(ended, std::vector<render::RenderStatus>{render::RenderStatus::Done});
    const QStringList named{QString::fromStdString((window / "mix.flac").string()),
                            QString::fromStdString((window / "mix.timeline.svg").string())};
    // Asked once per attempt, with the same two names. The events file is not among them because
    // it did not exist either time.
    EXPECT_EQ(asked, (std::vector<QStringList>{named, named}));

    const auto cli = out.path() / "cli";
    std::filesystem::create_directories(cli);
    std::ostringstream o, e;
    ASSERT_EQ(
        render::runRenderer({"--data", data(), "--track", "MA_M1", "--seconds", "48", "--seed",
                             "42", "--auto-advance", "--out", (cli / "mix.flac").string(),
                             "--events", (cli / "mix.events.jsonl").string(), "--timeline",
                             (cli / "mix.timeline.svg").string()},
                            o, e, false),
        0)
        << e.str();
    // Existence is asserted first so that a missing file is reported by name. Two of the files
    // held "older" before, so equality also proves they were replaced.
    for (const char* name : {"mix.flac", "mix.events.jsonl", "mix.timeline.svg"}) {
        ASSERT_TRUE(std::filesystem::exists(window / name)) << name;
        EXPECT_EQ(readText(window / name), readText(cli / name)) << name;
    }

    // A long one, cancelled from its progress dialog: nothing of it is left.
    const auto cancelled = out.path() / "cancelled";
    std::filesystem::create_directories(cancelled);
    dialog.setFileChooser([&](const QString&, bool) {
        return QString::fromStdString((cancelled / "x.flac").string());
    });
    // 300 minutes of sound keep the export running long enough to be cancelled. The format and
    // both extra files are still chosen from the first part, so the empty folder at the end speaks
    // for all three.
    dialog.findChild<QDoubleSpinBox*>(QStringLiteral("spnMinutes"))->setValue(300);
    asked.clear();
    dialog.startExport();
    EXPECT_TRUE(asked.empty()) << "nothing there to replace";
    ASSERT_NE(dialog.progressDialog(), nullptr);
    // Waits for the estimate of the time left, so the cancel arrives while the export is under way
    // and the picture shows real progress.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return dialog.progressText().contains(QStringLiteral("left")); }, 60000));
    shoot(dialog.progressDialog(), "export-progress.png");
    // Found by type alone, which works while the progress dialog's only push button is its cancel
    // button.
    auto* cancel = dialog.progressDialog()->findChild<QPushButton*>();
    ASSERT_NE(cancel, nullptr);
    cancel->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog.exporting(); }, 60000));
    EXPECT_EQ(ended.back(), render::RenderStatus::Cancelled);
    // Looks at the whole folder, not just x.flac, so a partial file left under some other name
    // fails too.
    EXPECT_TRUE(std::filesystem::is_empty(cancelled));
}

} // namespace
} // namespace c3::test

namespace c3::test {
namespace {

TEST_F(VoicesExportTest, SaveWhatPlayedWritesWhatTheReplayOfTheSessionWrites) {
    UiRig rig;
    rig.child<QAction>("mnuSaveWhatPlayed")->trigger();
    ExportDialog* empty = rig.window->saveWhatPlayedDialog();
    ASSERT_NE(empty, nullptr);
    EXPECT_TRUE(empty->isVisible());
    auto* span = empty->findChild<QComboBox*>(QStringLiteral("cmbSpan"));
    ASSERT_NE(span, nullptr);
    EXPECT_EQ(span->count(), 4);
    QStringList refusals;
    empty->setFailureFn([&](const QString& text) { refusals << text; });
    // The refusal has to come before the user is asked for a file, so being called at all is a
    // failure.
    empty->setFileChooser([](const QString&, bool) {
        ADD_FAILURE() << "no file is asked for";
        return QString();
    });
    empty->startExport();
    EXPECT_EQ(refusals, QStringList{QStringLiteral("Nothing has played yet.")});

    // A session on a simulated run, saved whole as FLAC from the dialog.
    render::Simulation sim(render::SimOptions{data(), 5, true});
    sim.player.setSelection(findTrack("MA_THEME", DefaultTrackNames, 0));
    sim.player.btnPlayClick();
    sim.runSeconds(6);
    // Changed after 6 of the 10 seconds, so the replay has to apply an action in mid-session, at
    // the right frame, to give the same sound.
    sim.player.trkVolumeChange(3000);
    sim.runSeconds(4);
    ExportDialog dialog(render::PlayerState{}, data(), nullptr, ExportDialog::Kind::WhatPlayed,
                        [&sim] { return sim.player.session().soFar(); });
    // The last of the four spans is the whole session, as the suggested file name below confirms.
    dialog.findChild<QComboBox*>(QStringLiteral("cmbSpan"))->setCurrentIndex(3);
    dialog.findChild<QComboBox*>(QStringLiteral("cmbFormat"))->setCurrentIndex(1);
    // Saved through a symbolic link (a music folder kept elsewhere): "Replace" writes the file
    // the link names, and the link stays.
    const auto saved = out.path() / "saved.flac";
    const auto target = out.writeFile("music/saved.flac", "older");
    std::filesystem::create_symlink(target, saved);
    QStringList asked;
    dialog.setReplaceQuestion([&](const QStringList& existing) {
        asked << existing;
        return true;
    });
    dialog.setFileChooser([&](const QString& suggested, bool flac) {
        EXPECT_TRUE(flac);
        EXPECT_TRUE(suggested.endsWith(QStringLiteral("what-played-whole-session.flac")))
            << suggested.toStdString();
        return QString::fromStdString(saved.string());
    });
    std::vector<render::RenderStatus> ended;
    dialog.onFinished = [&](const render::RenderOutcome& o) { ended.push_back(o.status); };
    dialog.setFailureFn([](const QString& text) { ADD_FAILURE() << text.toStdString(); });
    dialog.startExport();
    ASSERT_NE(dialog.progressDialog(), nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog.exporting(); }, 60000));
    ASSERT_EQ(ended, std::vector<render::RenderStatus>{render::RenderStatus::Done});

    // The simulation has not run since the export, so this snapshot describes the same session the
    // dialog saved.
    const SessionSnapshot session = sim.player.session().soFar();
    // The log is built by hand: a header with seed and data folder, one line per action in order,
    // then the end frame, which carries the session's length.
    std::string log = render::sessionHeaderLine(session.seed, session.dataFolder) + "\n";
    for (const auto& a : session.actions) log += render::sessionActionLine(a) + "\n";
    log += render::sessionEndLine(session.endFrame) + "\n";
    const auto logFile = out.writeFile("session.jsonl", log);
    const auto replayed = out.path() / "replayed.flac";
    std::ostringstream o, e;
    ASSERT_EQ(render::runRenderer({"--replay", logFile.string(), "--out", replayed.string()}, o, e,
                                  false),
              0)
        << e.str();
    // Read from the target, not the link, to prove the bytes went through it. Comparing inside
    // EXPECT_TRUE keeps a mismatch from printing two whole audio files.
    EXPECT_TRUE(readText(target) == readText(replayed));
    EXPECT_TRUE(std::filesystem::is_symlink(saved));
    // The question names the path the user chose, not the file behind the link, and is asked once.
    EXPECT_EQ(asked, QStringList{QString::fromStdString(saved.string())});
}

} // namespace
} // namespace c3::test
