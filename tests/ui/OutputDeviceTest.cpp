// Options > Output device on SDL's dummy driver, whose one output is named "System audio output
// device": the menu offers the system default and that output, checks the one in use, hands the
// choice to the player and the audio layer, and the choice is in config.ini for the next start.
#include "tests/ui/UiRig.h"

#include "gamedata/ConfigIni.h"

#include <QAction>
#include <QMenu>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace c3::test {
namespace {

const QString kDummyOutput = QStringLiteral("System audio output device");

using DeviceRig = BasicUiRig<>;

std::string fileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The menu as the user opens it: its entries, and the checked one (empty: none).
struct ShownMenu {
    QStringList entries;
    QString checked;
    int checkedCount = 0;
};

ShownMenu openMenu(QMenu* menu) {
    menu->popup(QPoint(0, 0));
    ShownMenu shown;
    for (QAction* action : menu->actions()) {
        shown.entries << action->text();
        if (action->isChecked()) {
            shown.checked = action->text();
            ++shown.checkedCount;
        }
    }
    return shown;
}

QAction* entry(QMenu* menu, const QString& text) {
    for (QAction* action : menu->actions())
        if (action->text() == text) return action;
    return nullptr;
}

// The supervisor opens the device on its own thread; the menu shows its last status.
bool waitForDevice(DeviceRig& rig, const std::string& device) {
    return QTest::qWaitFor(
        [&] {
            return rig.audio.outputStatus().deviceOpen && !rig.player.outputDevices().empty() &&
                   rig.player.outputDevice() == device;
        },
        20000);
}

TEST(OutputDevice, MenuListsCheckedChoosesAndRemembers) {
    TempDir dir;
    const std::string iniPath = (dir.path() / "config.ini").string();
    // A remembered output that is not there plays on the system default.
    {
        std::ofstream out(iniPath, std::ios::binary);
        out << "; mine\r\n[Settings]\r\nVolume=5000\r\nOutputDevice=Gone Headset\r\n"
               "[Other]\r\nkey = kept \r\n";
    }
    {
        DeviceRig rig(iniPath, audio::OutputMode::Device);
        rig.window->show();
        EXPECT_EQ(rig.player.settings().outputDevice, "Gone Headset");
        ASSERT_TRUE(waitForDevice(rig, "")) << "the default takes over";
        auto* menu = rig.child<QMenu>("mnuOutputDevice");
        ASSERT_NE(menu, nullptr);
        ASSERT_TRUE(rig.child<QMenu>("mnuOptions")->actions().contains(menu->menuAction()));

        ShownMenu shown = openMenu(menu);
        EXPECT_EQ(shown.entries, QStringList({"System default", kDummyOutput}));
        EXPECT_EQ(shown.checked, "System default");
        EXPECT_EQ(shown.checkedCount, 1);
        menu->hide();

        entry(menu, kDummyOutput)->trigger();
        EXPECT_EQ(rig.player.settings().outputDevice, kDummyOutput.toStdString());
        ASSERT_TRUE(waitForDevice(rig, kDummyOutput.toStdString()));
        shown = openMenu(menu);
        EXPECT_EQ(shown.entries.size(), 2) << "refreshed, not appended to";
        EXPECT_EQ(shown.checked, kDummyOutput);
        EXPECT_EQ(shown.checkedCount, 1);
        menu->hide();
        rig.window->close();
    }
    EXPECT_EQ(fileText(iniPath), "; mine\r\n[Settings]\r\nVolume=5000\r\nOutputDevice=" +
                                     kDummyOutput.toStdString() + "\r\n[Other]\r\nkey = kept \r\n");

    // The next start opens the remembered output; going back to the default clears the key.
    {
        DeviceRig rig(iniPath, audio::OutputMode::Device);
        rig.window->show();
        EXPECT_EQ(rig.player.settings().outputDevice, kDummyOutput.toStdString());
        ASSERT_TRUE(waitForDevice(rig, kDummyOutput.toStdString()));
        auto* menu = rig.child<QMenu>("mnuOutputDevice");
        EXPECT_EQ(openMenu(menu).checked, kDummyOutput);
        menu->hide();
        entry(menu, "System default")->trigger();
        ASSERT_TRUE(waitForDevice(rig, ""));
        EXPECT_EQ(openMenu(menu).checked, "System default");
        menu->hide();
        rig.window->close();
    }
    EXPECT_FALSE(ConfigIni(iniPath).find("Settings", "OutputDevice").has_value());
    EXPECT_EQ(ConfigIni(iniPath).read("Settings", "Volume"), "5000");
}

} // namespace
} // namespace c3::test
