// The main window as a user meets it: real widgets on the offscreen platform over the real player,
// engine and scripts, an offline audio layer and config.ini in a temporary folder.
#include "tests/ui/UiRig.h"

#include "gamedata/ConfigIni.h"
#include "ui/Glyphs.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QFile>
#include <QHelpEvent>
#include <QInputDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QSlider>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>
#include <QtEndian>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>

namespace c3::test {
namespace {

// Keeps the menu's order and includes hidden actions, so "Restore name" is listed even when the
// popup would not show it.
QStringList actionTexts(const QList<QAction*>& actions) {
    QStringList texts;
    for (const QAction* action : actions) texts << action->text();
    return texts;
}

// The point is in viewport coordinates, so mouse events that use it must go to list->viewport(),
// not to the list itself. The row must exist.
QPoint entryCentre(QListWidget* list, int row) {
    return list->visualItemRect(list->item(row)).center();
}

// Answers the next input box with text (accept) or cancels it.
void answerInputBox(const QString& text, bool accept) {
    // Must be called before the action that opens the box: that action blocks in the box's own
    // event loop, and the queued timer fires inside it. The text is captured by value because this
    // function has returned by then.
    QTimer::singleShot(0, [text, accept] {
        auto* box = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
        // Inside a lambda this leaves just the lambda, so the test itself goes on after a failure
        // here.
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->windowTitle(), "Rename");
        EXPECT_EQ(box->labelText(), "Please enter the new name for this song");
        if (accept) {
            box->setTextValue(text);
            box->accept();
        } else {
            box->reject();
        }
    });
}

TEST(MainWindow, StartsIdleWithFullVolumeAndNothingSelected) {
    UiRig rig;
    auto* list = rig.child<QListWidget>("lstTracks");
    auto* volume = rig.child<QSlider>("trkVolume");
    ASSERT_NE(list, nullptr);
    ASSERT_NE(volume, nullptr);

    EXPECT_EQ(rig.window->windowTitle(), "Corvane III - music player");
    ASSERT_EQ(list->count(), TrackCount);
    EXPECT_EQ(list->item(0)->text(), "MENU");
    EXPECT_EQ(list->item(26)->text(), "End Credits");
    EXPECT_TRUE(list->selectedItems().isEmpty());
    // -1 stands for no selection, and likewise for no current track.
    EXPECT_EQ(rig.player.transport().selection, -1);

    // Play is enabled even with nothing selected; Pause and Stop wait for a track.
    EXPECT_TRUE(rig.child<QToolButton>("btnPlay")->isEnabled());
    EXPECT_FALSE(rig.child<QToolButton>("btnPause")->isEnabled());
    EXPECT_FALSE(rig.child<QToolButton>("btnStop")->isEnabled());
    EXPECT_EQ(rig.child<QToolButton>("btnPause")->width(), 23);
    EXPECT_TRUE(rig.child<QLineEdit>("edtNowPlaying")->text().isEmpty());
    EXPECT_TRUE(rig.child<QLineEdit>("edtNowPlaying")->isReadOnly());

    EXPECT_EQ(volume->minimum(), 0);
    EXPECT_EQ(volume->maximum(), 10000);
    EXPECT_EQ(volume->value(), 10000);

    auto* autoAdvance = rig.child<QAction>("mnuAutoAdvance");
    EXPECT_TRUE(autoAdvance->isCheckable());
    EXPECT_FALSE(autoAdvance->isChecked());
    // The player, not the window, runs the timer passes: no timer of the window repeats.
    for (const QTimer* timer : rig.window->findChildren<QTimer*>())
        EXPECT_FALSE(timer->isActive() && !timer->isSingleShot()) << timer->interval();
    // The timer passes run from the start, before anything plays.
    EXPECT_TRUE(rig.player.transport().timerEnabled);

    EXPECT_EQ(actionTexts(rig.window->menuBar()->actions()),
              QStringList({"File", "Options", "View", "Help"}));
    EXPECT_EQ(actionTexts(rig.child<QMenu>("mnuFile")->actions()),
              QStringList({"Export...", "Save what played...", "Quit"}));
    EXPECT_EQ(actionTexts(rig.child<QMenu>("mnuHelp")->actions()),
              QStringList({"About Corvane III - music player"}));
    EXPECT_EQ(actionTexts(rig.child<QMenu>("popTracks")->actions()),
              QStringList({"Rename...", "Restore name"}));
}

TEST(MainWindow, NamesFromConfigIniFillTheList) {
    TempDir dir;
    // The section is written in lower case here and as [Tracks] elsewhere; both must be read. MENU
    // has an empty value, which counts as a name of its own, while an entry without a key keeps
    // its built-in name.
    dir.writeFile("config.ini", "[tracks]\nma_theme=Theme of the Ma\nMENU=\n");
    UiRig rig((dir.path() / "config.ini").string());
    auto* list = rig.child<QListWidget>("lstTracks");
    EXPECT_EQ(list->item(8)->text(), "Theme of the Ma");
    EXPECT_EQ(list->item(0)->text(), "");
    EXPECT_EQ(list->item(1)->text(), "LEIS_SAAV1");
}

TEST(MainWindow, MouseDownSelectsAndOpensThePopupOnlyOverAnEntry) {
    UiRig rig;
    rig.window->show();
    auto* list = rig.child<QListWidget>("lstTracks");
    auto* popup = rig.child<QMenu>("popTracks");
    auto* restore = rig.child<QAction>("mnuRestoreName");
    // Six pixels under the last entry: still inside the list, but over no entry. The assertion
    // guards this, since in a shorter list the clicks below would test something else.
    const QPoint belowLast(20, list->visualItemRect(list->item(TrackCount - 1)).bottom() + 6);
    ASSERT_FALSE(list->indexAt(belowLast).isValid()) << "the list must be taller than its entries";

    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, entryCentre(list, 4));
    EXPECT_EQ(rig.player.transport().selection, 4);
    EXPECT_EQ(list->currentRow(), 4);
    EXPECT_FALSE(popup->isVisible());

    QTest::mouseClick(list->viewport(), Qt::RightButton, {}, entryCentre(list, 2));
    EXPECT_EQ(rig.player.transport().selection, 2);
    EXPECT_TRUE(popup->isVisible());
    EXPECT_FALSE(restore->isVisible()) << "entry 2 has its built-in name";
    // Closed by hand each time, so that the next visibility check can't pass on a popup left open.
    popup->close();
    // A context menu event as the keyboard sends it. Its position is a fixed corner of the list,
    // so the selection has to decide whether the popup opens: it does with entry 2 selected and
    // does not once the selection is cleared.
    const auto menuKey = [&] {
        QContextMenuEvent key(QContextMenuEvent::Keyboard, QPoint(5, 5),
                              list->mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(list, &key);
    };
    menuKey();
    EXPECT_TRUE(popup->isVisible()) << "the menu key opens it for the selected entry";
    popup->close();

    // A press on the empty area clears the selection, which also leaves the menu key with nothing
    // to act on.
    QTest::mouseClick(list->viewport(), Qt::RightButton, {}, belowLast);
    EXPECT_EQ(rig.player.transport().selection, -1);
    EXPECT_TRUE(list->selectedItems().isEmpty());
    EXPECT_FALSE(popup->isVisible());
    menuKey();
    EXPECT_FALSE(popup->isVisible());
    EXPECT_EQ(rig.player.transport().currentTrack, -1) << "pressing a button starts nothing";
}

TEST(MainWindow, DoubleClickStartsTheEntry) {
    UiRig rig;
    rig.window->show();
    auto* list = rig.child<QListWidget>("lstTracks");
    // No entry is selected beforehand: the double click has to select the row as well as start it.
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, entryCentre(list, 5));
    EXPECT_EQ(rig.player.transport().selection, 5);
    EXPECT_EQ(rig.player.transport().currentTrack, 5);
    EXPECT_TRUE(rig.child<QToolButton>("btnStop")->isEnabled());
    EXPECT_TRUE(rig.child<QToolButton>("btnPause")->isEnabled());
}

TEST(MainWindow, KeysOfTheListDriveTheTransportAndTheTimer) {
    UiRig rig;
    rig.window->show();
    auto* list = rig.child<QListWidget>("lstTracks");
    auto* pause = rig.child<QToolButton>("btnPause");
    list->setFocus();

    // With nothing selected the first Down lands on row 0 and the second on row 1.
    QTest::keyClick(list, Qt::Key_Down);
    QTest::keyClick(list, Qt::Key_Down);
    EXPECT_EQ(list->currentRow(), 1);
    EXPECT_EQ(rig.player.transport().currentTrack, -1) << "Down only moves the selection";

    QTest::keyClick(list, Qt::Key_Return);
    EXPECT_EQ(rig.player.transport().currentTrack, 1);
    EXPECT_TRUE(pause->isEnabled());

    // Paused: no timer pass runs; Space resumes.
    QTest::keyClick(list, Qt::Key_Space);
    // Pausing turns the timer passes off, and the second Space turns them on again.
    EXPECT_FALSE(rig.player.transport().timerEnabled);
    EXPECT_TRUE(pause->isChecked());
    QTest::keyClick(list, Qt::Key_Space);
    EXPECT_TRUE(rig.player.transport().timerEnabled);
    EXPECT_FALSE(pause->isChecked());

    // Moves on from track 1 and plays at once, so both the selection and the current track become
    // 2; Down moved the selection alone.
    QTest::keyClick(list, Qt::Key_Right);
    EXPECT_EQ(rig.player.transport().currentTrack, 2);
    EXPECT_EQ(list->currentRow(), 2);

    QTest::keyClick(list, Qt::Key_M); // letter search from the selection onwards
    // The search starts at row 2, so it finds row 7 and not "MENU" in row 0. The music stays on
    // track 2.
    EXPECT_EQ(list->currentRow(), 7);
    EXPECT_EQ(rig.player.transport().currentTrack, 2);

    QTest::mouseClick(rig.child<QToolButton>("btnStop"), Qt::LeftButton);
    EXPECT_EQ(rig.player.transport().currentTrack, -1);
    EXPECT_FALSE(pause->isEnabled());
    EXPECT_FALSE(rig.child<QToolButton>("btnStop")->isEnabled());
    // Stop leaves the timer passes on, unlike Pause.
    EXPECT_TRUE(rig.player.transport().timerEnabled);
}

TEST(MainWindow, AutoAdvanceMenuItemReachesTheEngine) {
    UiRig rig;
    auto* item = rig.child<QAction>("mnuAutoAdvance");
    // Triggered twice, so both directions are checked, and in the engine itself as well as in the
    // menu's check mark.
    item->trigger();
    EXPECT_TRUE(item->isChecked());
    EXPECT_TRUE(rig.engine.AutoAdvance);
    item->trigger();
    EXPECT_FALSE(rig.engine.AutoAdvance);
}

// Counts what the window draws from the player.
class CountingWindow final : public TfrmMain {
  public:
    using TfrmMain::TfrmMain;
    // Counts first and then calls the base, so the window still draws as usual and the later
    // events meet up-to-date widgets.
    void playerChanged() override {
        ++redraws;
        TfrmMain::playerChanged();
    }
    int redraws = 0;
};

// One user event is drawn once, however many steps of the player it runs; a second watcher of the
// player sees the same single change.
TEST(MainWindow, EachEventIsDrawnOnce) {
    BasicUiRig<CountingWindow> rig;
    rig.window->show();
    struct Watcher final : PlayerView {
        void playerChanged() override { ++changes; }
        int changes = 0;
    } watcher;
    // A second view beside the window. It is a local declared after the rig and so is destroyed
    // before it; removeView() at the end keeps the player from holding a pointer to a dead object.
    rig.player.addView(&watcher);
    auto* list = rig.child<QListWidget>("lstTracks");
    const auto click = [&](const char* button) {
        QTest::mouseClick(rig.child<QToolButton>(button), Qt::LeftButton);
    };
    // The events run in this order on one rig, and each builds on the state before it: the click
    // selects what Play starts, and Pause sets up the paused player that Left has to stop and
    // restart. Reordering them changes what is tested.
    const struct {
        const char* name;
        std::function<void()> act;
    } events[] = {
        {"click on an entry",
         [&] { QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, entryCentre(list, 3)); }},
        {"Play", [&] { click("btnPlay"); }},
        {"Down", [&] { QTest::keyClick(list, Qt::Key_Down); }},
        {"Right selects and plays", [&] { QTest::keyClick(list, Qt::Key_Right); }},
        {"Pause", [&] { click("btnPause"); }},
        {"Left while paused stops, selects and plays",
         [&] { QTest::keyClick(list, Qt::Key_Left); }},
        {"Stop", [&] { click("btnStop"); }},
        {"Auto advance", [&] { rig.child<QAction>("mnuAutoAdvance")->trigger(); }},
        {"volume", [&] { rig.child<QSlider>("trkVolume")->setValue(4000); }},
    };
    for (const auto& e : events) {
        SCOPED_TRACE(e.name);
        // Cleared just before the act, so changes from the setup or the event before are not
        // counted.
        rig.window->redraws = watcher.changes = 0;
        e.act();
        // Exactly one: 0 would be a change the window missed, 2 an event drawn step by step.
        EXPECT_EQ(rig.window->redraws, 1);
        EXPECT_EQ(watcher.changes, 1);
    }
    // The last event moved the slider from 10000 to 4000. The value must differ from the current
    // one, as a slider set to its own value reports no change.
    EXPECT_EQ(rig.player.transport().volume, 4000);
    rig.player.removeView(&watcher);
}

// Whatever drives the player, the window shows it: here the volume, set as a remote control would.
TEST(MainWindow, VolumeBarFollowsThePlayer) {
    UiRig rig;
    // The checks follow with no event loop run in between, so the change must have reached the
    // slider by the time post() returns.
    rig.live.post([](Player& p) { p.trkVolumeChange(1234); });
    EXPECT_EQ(rig.child<QSlider>("trkVolume")->value(), 1234);
    EXPECT_EQ(rig.player.transport().volume, 1234);
}

TEST(MainWindow, ResizingGrowsOnlyTheListAndTheNowPlayingBox) {
    UiRig rig;
    rig.window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(rig.window.get()));
    const char* fixed[] = {"btnPlay", "btnPause", "btnStop", "trkVolume"};
    std::vector<QRect> fixedBefore;
    // Kept in the order of the names in fixed, since the loop below compares the two by index.
    for (const char* name : fixed) fixedBefore.push_back(rig.child<QWidget>(name)->geometry());
    const QRect listBefore = rig.child<QWidget>("lstTracks")->geometry();
    const QRect boxBefore = rig.child<QWidget>("edtNowPlaying")->geometry();
    EXPECT_EQ(listBefore, QRect(8, 66, 201, 377));
    EXPECT_EQ(boxBefore, QRect(8, 39, 201, 21));

    rig.window->resize(rig.window->width() + 120, rig.window->height() + 90);
    // Lets the resize and the layout that follows it take place before the geometry is read.
    QApplication::processEvents();

    for (std::size_t i = 0; i < fixedBefore.size(); ++i)
        EXPECT_EQ(rig.child<QWidget>(fixed[i])->geometry(), fixedBefore[i]) << fixed[i];
    // adjusted() moves the right and bottom edges: from 201 x 377 to 321 x 467, with the top left
    // corner still at (8, 66). The box below gains width alone and keeps its height of 21.
    EXPECT_EQ(rig.child<QWidget>("lstTracks")->geometry(), listBefore.adjusted(0, 0, 120, 90));
    EXPECT_EQ(rig.child<QWidget>("edtNowPlaying")->geometry(), boxBefore.adjusted(0, 0, 120, 0));
}

TEST(MainWindow, HintShowsTheBuiltInNameOfARenamedEntry) {
    UiRig rig;
    rig.window->show();
    auto* list = rig.child<QListWidget>("lstTracks");
    // renameSelected() works on the current selection, so this has to come first.
    rig.live.post([](Player& p) { p.setSelection(3); });
    rig.live.post([](Player& p) { p.renameSelected("Harbour"); });
    ASSERT_EQ(list->item(3)->text(), "Harbour");

    // Sends the tooltip event directly, so the check does not depend on the delay Qt waits before
    // a real hint.
    const auto hover = [&](int row) {
        const QPoint at = entryCentre(list, row);
        QTest::mouseMove(list->viewport(), at);
        QHelpEvent help(QEvent::ToolTip, at, list->viewport()->mapToGlobal(at));
        QApplication::sendEvent(list->viewport(), &help);
    };
    hover(3);
    EXPECT_TRUE(QToolTip::isVisible());
    EXPECT_EQ(QToolTip::text(), "LEOF_SAAV");
    hover(4);
    // QToolTip hides with a short delay, so the check polls for up to 5 seconds and does not look
    // just once.
    EXPECT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); }, 5000))
        << "an entry with its built-in name has no hint";
}

// Quit closes the window like the window manager does: the music stops, the user's names are
// stored and the timer and audio are let go.
TEST(MainWindow, QuitStopsPlaybackAndStoresTheNames) {
    UiRig rig;
    rig.window->show();
    auto* list = rig.child<QListWidget>("lstTracks");
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, entryCentre(list, 0));
    QTest::mouseClick(rig.child<QToolButton>("btnPlay"), Qt::LeftButton);
    ASSERT_EQ(rig.player.transport().currentTrack, 0);

    // Queued before the trigger, which does not return until the box is closed.
    answerInputBox("Opening", true);
    rig.child<QAction>("mnuRename")->trigger();
    EXPECT_EQ(list->item(0)->text(), "Opening");
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, entryCentre(list, 1));
    answerInputBox("ignored", false);
    rig.child<QAction>("mnuRename")->trigger();
    EXPECT_EQ(list->item(1)->text(), "LEIS_SAAV1") << "Cancel changes nothing";
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, entryCentre(list, 2));
    answerInputBox("Night\n[config]\rsource=/tmp", true); // pasted lines must not reach the file
    rig.child<QAction>("mnuRename")->trigger();
    // Each line break has become a space. Left in, the breaks would have started a [config]
    // section with a source key in the file.
    EXPECT_EQ(list->item(2)->text(), "Night [config] source=/tmp");

    rig.child<QAction>("mnuQuit")->trigger();
    EXPECT_FALSE(rig.window->isVisible());
    EXPECT_FALSE(rig.player.transport().timerEnabled) << "no pass runs after the close";
    EXPECT_EQ(rig.player.transport().currentTrack, -1);
    EXPECT_TRUE(rig.messages.isEmpty());

    // Reads the file again from disk after the close, so these checks concern what was stored and
    // not what the window holds.
    const ConfigIni ini(rig.iniPath);
    EXPECT_EQ(ini.find("Tracks", "MENU").value_or("<missing>"), "Opening");
    // The cancelled rename must not store even the built-in name.
    EXPECT_FALSE(ini.find("Tracks", "LEIS_SAAV1").has_value());
    EXPECT_EQ(ini.find("Tracks", "LEIS_SAAV2").value_or("<missing>"), "Night [config] source=/tmp");
    EXPECT_FALSE(ini.find("config", "source").has_value());
}

TEST(MainWindow, FailedWriteOfTheNamesIsShownAndTheWindowStillCloses) {
    TempDir dir;
    const auto iniPath = dir.path() / "config.ini";
    // A folder at this path makes the write fail without relying on file permissions, which would
    // not stop a test run as root.
    std::filesystem::create_directory(iniPath); // a folder where the file should be
    UiRig rig(iniPath.string());
    rig.window->show();
    rig.live.post([](Player& p) { p.setSelection(6); });
    rig.live.post([](Player& p) { p.renameSelected("Ghost"); });
    rig.live.post([](Player& p) { p.btnPlayClick(); });
    // The save soon after the rename fails with one line on the terminal and no message; the
    // close tries again and says it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !rig.saveFailures().empty(); }, 5000));
    EXPECT_TRUE(rig.messages.isEmpty());

    // close() returns true when the window accepts the close, so the failed save does not hold the
    // window open.
    EXPECT_TRUE(rig.window->close());
    ASSERT_EQ(rig.messages.size(), 1);
    EXPECT_FALSE(rig.messages.first().isEmpty());
    EXPECT_FALSE(rig.window->isVisible());
    EXPECT_FALSE(rig.player.transport().timerEnabled) << "no pass runs after the close";
    EXPECT_EQ(rig.player.transport().currentTrack, -1);
    // The try at the close failed too, yet added no second line.
    EXPECT_EQ(rig.saveFailures().size(), 1u) << "said once, not at every try";
}

// What the user changes is in config.ini within about a second, without a close (so a kill loses
// nothing), and only that: a value edited in the file meanwhile stays.
TEST(MainWindow, ChangesAreSavedSoonAndOnlyThemselves) {
    TempDir dir;
    const std::string iniPath =
        dir.writeFile("config.ini", "[Tracks]\nMENU=Title\n[Settings]\nVolume=5000\n").string();
    UiRig rig(iniPath);
    rig.window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(rig.window.get()));
    // Parses the file anew at each call, which the polling below relies on to see a later save.
    auto saved = [&iniPath](const char* section, const char* key) {
        return ConfigIni(iniPath).read(section, key);
    };
    rig.child<QSlider>("trkVolume")->setValue(3000);
    rig.window->move(300, 120);
    EXPECT_TRUE(QTest::qWaitFor([&] { return saved("Settings", "WindowX") == "300"; }, 3000));
    // Not waited for: the volume was changed before the window moved, so it must be in the file by
    // the time WindowX is.
    EXPECT_EQ(saved("Settings", "Volume"), "3000");

    // Edited by hand while the player runs; then the user changes something else.
    dir.writeFile("config.ini", "[Tracks]\nMENU=By hand\n[Settings]\nVolume=1234\n"
                                "WindowX=300\nWindowY=120\nWindowWidth=" +
                                    std::to_string(rig.window->width()) + "\nWindowHeight=" +
                                    std::to_string(rig.window->height()) + "\n");
    // The hand-edited file repeats the window's current place and size, so the sole change left to
    // save is this one.
    rig.child<QAction>("mnuAutoAdvance")->trigger();
    EXPECT_TRUE(QTest::qWaitFor([&] { return saved("Settings", "AutoAdvance") == "1"; }, 3000));
    ASSERT_TRUE(rig.window->close());
    EXPECT_TRUE(rig.messages.isEmpty());
    // The player's own volume is still 3000. Finding 1234 shows that neither the save nor the
    // close wrote back a value the user had not changed since.
    EXPECT_EQ(saved("Settings", "Volume"), "1234");
    EXPECT_EQ(saved("Tracks", "MENU"), "By hand");
}

// What a restart brings back: the volume, "Auto advance" and the window's place and size.
TEST(MainWindow, SettingsComeBackOnTheNextStart) {
    TempDir dir;
    const std::string iniPath = dir.writeFile("config.ini", "[Tracks]\nMENU=Title\n").string();
    {
        // The inner scope ends the first rig before a second one opens the same config.ini, as
        // with a real restart.
        UiRig rig(iniPath);
        rig.window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(rig.window.get()));
        rig.child<QSlider>("trkVolume")->setValue(3000);
        rig.child<QAction>("mnuAutoAdvance")->trigger();
        rig.window->move(300, 120);
        rig.window->resize(260, 520);
        // Lets the move and the resize reach the window before the close stores them.
        QApplication::processEvents();
        ASSERT_TRUE(rig.window->close());
        EXPECT_TRUE(rig.messages.isEmpty());
    }
    const ConfigIni ini(iniPath);
    EXPECT_EQ(ini.read("Tracks", "MENU"), "Title");
    EXPECT_EQ(ini.read("Settings", "Volume"), "3000");
    EXPECT_EQ(ini.read("Settings", "AutoAdvance"), "1");

    // Nothing but the file is shared with the first rig, so the values below can come from nowhere
    // else.
    UiRig again(iniPath);
    again.window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(again.window.get()));
    EXPECT_EQ(again.child<QSlider>("trkVolume")->value(), 3000);
    EXPECT_EQ(again.player.transport().volume, 3000);
    EXPECT_TRUE(again.child<QAction>("mnuAutoAdvance")->isChecked());
    EXPECT_TRUE(again.engine.AutoAdvance);
    EXPECT_EQ(again.window->pos(), QPoint(300, 120));
    EXPECT_EQ(again.window->size(), QSize(260, 520));
}

// A first start is the built-in one, and closing it unchanged adds nothing to config.ini; a
// remembered place on no screen (a monitor unplugged since) gives the built-in place.
TEST(MainWindow, BuiltInPlaceAndValuesWithoutUsableSettings) {
    struct Case {
        const char* name;
        std::string file;
    };
    const Case cases[] = {
        {"FirstStart", "[Tracks]\nMENU=Title\n"},
        {"OffEveryScreen", "[Settings]\nWindowX=-5000\nWindowY=64\nWindowWidth=300\n"
                           "WindowHeight=500\n"},
        {"BelowTheScreen", "[Settings]\nWindowX=100\nWindowY=30000\nWindowWidth=300\n"
                           "WindowHeight=500\n"},
    };
    QSize builtIn;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string iniPath = dir.writeFile("config.ini", c.file).string();
        UiRig rig(iniPath);
        rig.window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(rig.window.get()));
        EXPECT_EQ(rig.window->pos(), QPoint(184, 64));
        // The first case has no settings, so its size is the built-in one. The later cases must
        // match it: a remembered place off the screen drops the remembered 300 x 500 as well.
        if (builtIn.isEmpty()) builtIn = rig.window->size();
        EXPECT_EQ(rig.window->size(), builtIn);
        EXPECT_EQ(rig.window->centralWidget()->size(), QSize(217, 451));
        EXPECT_EQ(rig.child<QSlider>("trkVolume")->value(), 10000);
        EXPECT_FALSE(rig.child<QAction>("mnuAutoAdvance")->isChecked());
        ASSERT_TRUE(rig.window->close());
        // Picks out the first start, where the text must be byte for byte what it was before the
        // window opened and closed.
        if (c.file.starts_with("[Tracks]")) {
            EXPECT_EQ(ConfigIni(iniPath).text(), c.file);
        }
    }
}

TEST(MainWindow, PauseStaysPressedWhilePausedAndControlsSayWhatTheyAre) {
    UiRig rig;
    rig.window->show();
    auto* pause = rig.child<QToolButton>("btnPause");
    struct Named {
        const char* object;
        const char* label;
    };
    for (const Named n :
         {Named{"btnPlay", "Play"}, Named{"btnPause", "Pause"}, Named{"btnStop", "Stop"}}) {
        auto* button = rig.child<QToolButton>(n.object);
        EXPECT_EQ(button->toolTip(), n.label);
        EXPECT_EQ(button->accessibleName(), n.label);
    }

    // Play needs something to start, so entry 2 is selected first.
    rig.live.post([](Player& p) { p.setSelection(2); });
    QTest::mouseClick(rig.child<QToolButton>("btnPlay"), Qt::LeftButton);
    EXPECT_FALSE(pause->isChecked());
    QTest::mouseClick(pause, Qt::LeftButton);
    EXPECT_EQ(rig.player.transport().playback, PlaybackState::Paused);
    EXPECT_TRUE(pause->isChecked());
    // The same call pauses and resumes. The button must come up although it was not clicked
    // itself, so its look has to follow the player's state.
    rig.live.post([](Player& p) { p.btnPauseClick(); }); // resumed from elsewhere (Space, the bus)
    EXPECT_FALSE(pause->isChecked());
    QTest::mouseClick(pause, Qt::LeftButton);
    EXPECT_TRUE(pause->isChecked());
    // Stop from the paused state has to release the button as well as disable it.
    QTest::mouseClick(rig.child<QToolButton>("btnStop"), Qt::LeftButton);
    EXPECT_FALSE(pause->isChecked());
    EXPECT_FALSE(pause->isEnabled());

    auto* volume = rig.child<QSlider>("trkVolume");
    EXPECT_EQ(volume->accessibleName(), "Volume");
    EXPECT_EQ(volume->toolTip(), "Volume: 100 %");
    volume->setValue(2550);
    // 2550 of 10000 is 25.5 %, shown rounded to 26; cutting off the fraction would give 25.
    EXPECT_EQ(volume->toolTip(), "Volume: 26 %");
    // Set through the player this time, not the slider: the hint must follow either way.
    rig.live.post([](Player& p) { p.trkVolumeChange(0); });
    EXPECT_EQ(volume->toolTip(), "Volume: 0 %");
}

TEST(MainWindow, TheListCannotVanish) {
    UiRig rig;
    rig.window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(rig.window.get()));
    // Far below any usable size, so the window's own minimum has to take over.
    rig.window->resize(20, 20);
    QApplication::processEvents();
    EXPECT_GE(rig.window->width(), 217);
    auto* list = rig.child<QListWidget>("lstTracks");
    // Four rows of 13 pixels, so at least 52.
    EXPECT_GE(list->viewport()->height(), 4 * 13) << "a few entries stay in view";
    EXPECT_GE(list->width(), 201);
    // The volume bar stays whole beside the buttons.
    const QRect bar = rig.child<QWidget>("trkVolume")->geometry();
    EXPECT_LE(bar.right(), rig.window->centralWidget()->width());
}

struct GlyphCase {
    const char* resource;
    int width, height;
    // Whether the pixel at (x, y), counted from the top left, is expected to be black; the others
    // must be white.
    std::function<bool(int x, int y)> black;
};

TEST(Glyphs, AreOneBitBitmapsDrawnBlackOnWhite) {
    uiApp();
    const GlyphCase cases[] = {
        {"PLAY", 15, 16,
         [](int x, int y) {
             // A triangle pointing right, its straight edge at x = 5: rows 2 and 12 have one black
             // pixel each, and the middle row 7 has six, from x = 5 to 10.
             return y >= 2 && y <= 12 && x >= 5 && x <= 5 + std::min(y - 2, 12 - y);
         }},
        {"PAUSE", 15, 15,
         [](int x, int y) {
             // Two bars of three columns each, 2 to 4 and 10 to 12, over rows 2 to 12.
             return y >= 2 && y <= 12 && ((x >= 2 && x <= 4) || (x >= 10 && x <= 12));
         }},
        {"STOP", 15, 15, [](int x, int y) { return y >= 2 && y <= 12 && x >= 2 && x <= 12; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.resource);
        QFile file(QStringLiteral(":/glyphs/%1.bmp").arg(QString::fromLatin1(c.resource)));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        // 14 bytes of file header, 40 of info header and two palette entries of 4 bytes make 62.
        // The reads below end exactly there, the last one covering bytes 58 to 61.
        ASSERT_GE(bytes.size(), 62);
        // Bitmap fields are little-endian whatever the machine, and these helpers also read from
        // unaligned offsets.
        const auto u16 = [&](int at) { return qFromLittleEndian<quint16>(bytes.constData() + at); };
        const auto u32 = [&](int at) { return qFromLittleEndian<quint32>(bytes.constData() + at); };
        EXPECT_EQ(bytes.left(2), "BM");
        EXPECT_EQ(u16(28), 1) << "bits per pixel";
        EXPECT_EQ(u32(30), 0u) << "uncompressed";
        EXPECT_EQ(u32(54), 0x000000u) << "palette index 0 is black";
        EXPECT_EQ(u32(58), 0xFFFFFFu) << "palette index 1 is white";

        // The raw bytes above pin the stored format; from here on the decoded picture is compared
        // pixel by pixel.
        const QImage image = loadGlyphImage(QString::fromLatin1(c.resource));
        ASSERT_EQ(image.size(), QSize(c.width, c.height));
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x)
                EXPECT_EQ(image.pixel(x, y), c.black(x, y) ? qRgb(0, 0, 0) : qRgb(255, 255, 255))
                    << "x " << x << " y " << y;
    }
    // An unknown name gives a null image, not an error, and a null image gives a null icon.
    EXPECT_TRUE(loadGlyphImage("NOSUCH").isNull());
    EXPECT_TRUE(glyphIcon(QImage()).isNull()) << "a missing glyph leaves the button bare";
}

} // namespace
} // namespace c3::test
