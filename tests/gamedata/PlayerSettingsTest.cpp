/*
 * Checks how PlayerSettings go to and from the [Settings] section of a ConfigIni.
 * LoadPlayerSettings replaces whatever is missing or unusable by the first-start value, and
 * StorePlayerSettings edits the object in memory, so the file changes with a later save. Given the
 * settings read earlier as a third argument, it writes just the differences.
 */
#include "gamedata/PlayerSettings.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

namespace c3 {
namespace {

// The object keeps the path into dir, so dir has to stay alive as long as the object may still be
// saved.
ConfigIni iniWith(const test::TempDir& dir, const std::string& text) {
    return ConfigIni(dir.writeFile("config.ini", text).string());
}

TEST(PlayerSettings, FirstStartValuesWithoutTheSection) {
    test::TempDir dir;
    EXPECT_EQ(LoadPlayerSettings(iniWith(dir, "[config]\nsource=/x/\n")), PlayerSettings{});
    EXPECT_EQ(LoadPlayerSettings(ConfigIni((dir.path() / "missing.ini").string())),
              PlayerSettings{});
    // The values are spelled out as well, since comparing with PlayerSettings{} alone would still
    // pass if a default changed.
    const PlayerSettings first;
    EXPECT_EQ(first.volume, 10000);
    EXPECT_FALSE(first.autoAdvance);
    EXPECT_FALSE(first.window);
    EXPECT_EQ(first.outputDevice, "");
}

TEST(PlayerSettings, StoredValuesComeBackAndOtherLinesStay) {
    test::TempDir dir;
    const std::string others = "; mine\n[config]\nsource=/games/C3Data/\n[Tracks]\nMENU=Title\n";
    ConfigIni ini = iniWith(dir, others);
    // A negative window position is valid, and the device name holds a '=' to show that a line is
    // split at its first one.
    const PlayerSettings stored{2500, true, WindowPlace{-20, 1100, 300, 500}, "USB Audio = 2"};
    StorePlayerSettings(ini, stored);
    ASSERT_EQ(ini.save(), "");

    const ConfigIni again(ini.path());
    EXPECT_EQ(LoadPlayerSettings(again), stored);
    EXPECT_EQ(again.text(), others + "\n[Settings]\nVolume=2500\nAutoAdvance=1\nWindowX=-20\n"
                                     "WindowY=1100\nWindowWidth=300\nWindowHeight=500\n"
                                     "OutputDevice=USB Audio = 2\n");

    // Back to the defaults: the place and the device go, the rest keeps its line.
    ConfigIni third(ini.path());
    // Without a window place the four Window lines are removed, and an empty device removes its
    // line too. Volume and AutoAdvance are written out even at their defaults.
    StorePlayerSettings(third, PlayerSettings{}, stored);
    EXPECT_EQ(third.text(), others + "\n[Settings]\nVolume=10000\nAutoAdvance=0\n");
}

// Only what changed is written: a line the user wrote by hand stays as it is.
TEST(PlayerSettings, OnlyChangesAreWritten) {
    test::TempDir dir;
    const std::string text = "[Settings]\r\nvolume = 4000\r\nAutoAdvance=1\r\n";
    ConfigIni ini = iniWith(dir, text);
    const PlayerSettings read = LoadPlayerSettings(ini);
    // Old and new settings are the same, so not a byte of the text may change.
    StorePlayerSettings(ini, read, read);
    EXPECT_EQ(ini.text(), text);
    PlayerSettings changed = read;
    changed.autoAdvance = false;
    StorePlayerSettings(ini, changed, read);
    EXPECT_EQ(LoadPlayerSettings(ini), changed);
    // Writing the volume again could turn the line into the form without blanks, so its spelling
    // shows that it was left alone.
    EXPECT_NE(ini.text().find("volume = 4000\r\n"), std::string::npos);
}

// A hand-edited or damaged file: what cannot be used reads as the first-start value.
TEST(PlayerSettings, UnusableValuesReadAsFirstStart) {
    struct Case {
        const char* lines;
        PlayerSettings expected;
    };
    const WindowPlace place{1, 2, 3, 4};
    // Volume ends at 10000, so 10001 is refused and not cut down to fit. A number must fill the
    // whole value: "50x", "0x10" and "1.5" do not count as 50, 0 or 1. The window place is taken
    // whole or not at all, so one missing, zero, negative or too large part drops all four.
    const Case cases[] = {
        {"volume=0\nautoadvance=1", {0, true, {}, ""}},
        {"Volume=10001\nAutoAdvance=2", {}},
        {"Volume=-1\nAutoAdvance=yes", {}},
        {"Volume= 50x\nAutoAdvance=", {}},
        {"Volume=99999999999999999999", {}},
        {"Volume=0x10", {}},
        {"WindowX=1\nWindowY=2\nWindowWidth=3\nWindowHeight=4", {10000, false, place, ""}},
        {"WindowX=1\nWindowY=2\nWindowWidth=3", {}},
        {"WindowX=1\nWindowY=2\nWindowWidth=0\nWindowHeight=4", {}},
        {"WindowX=1\nWindowY=2\nWindowWidth=3\nWindowHeight=-4", {}},
        {"WindowX=2000000\nWindowY=2\nWindowWidth=3\nWindowHeight=4", {}},
        {"WindowX=1.5\nWindowY=2\nWindowWidth=3\nWindowHeight=4", {}},
        {"OutputDevice=", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines);
        test::TempDir dir;
        EXPECT_EQ(LoadPlayerSettings(iniWith(dir, std::string("[settings]\n") + c.lines + "\n")),
                  c.expected);
    }
}

} // namespace
} // namespace c3
