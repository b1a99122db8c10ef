// Display names: renaming, restoring and their storage in config.ini.

#include "gamedata/ConfigIni.h"
#include "tests/player/PlayerFixture.h"

#include <fstream>
#include <optional>
#include <sstream>

namespace c3::test {
namespace {

// The keys under [Tracks] are built-in names and the values are the names shown instead: MA_THEME
// belongs to entry 8, leof_os_music to entry 4. The other section, the key that names no entry and
// the comment line let a test see that a save leaves them in place. [Tracks] has to stay the last
// section, since a test appends a key to it.
const char* kIni = "[config]\n"
                   "source=/games/corvane3/\n"
                   "\n"
                   "[Tracks]\n"
                   "MA_THEME=Old theme\n"
                   "leof_os_music=Ocean\n"
                   "Unknown Key=kept as it is\n"
                   "; a comment\n";

class NamesTest : public PlayerFixture {
  protected:
    std::string iniPath() const { return (dir.path() / "config.ini").string(); }
    void writeIni(const std::string& text) const { dir.writeFile("config.ini", text); }
    // Gives the raw text, for checks on comments and layout that a lookup by key cannot make. A
    // file that cannot be opened reads as an empty string.
    std::string readIni() const {
        std::ifstream f(iniPath());
        std::stringstream ss;
        ss << f.rdbuf();
        return ss.str();
    }
};

TEST_F(NamesTest, LoadTakesStoredNamesWithKeysMatchedWithoutCase) {
    // The added line falls into [Tracks], the last section opened. MENU is entry 0; its empty
    // value still counts as a custom name, while entry 7 has no key and keeps its built-in name,
    // although that name begins with the stored key MA_THEME.
    writeIni(kIni + std::string("MENU=\n"));
    player().LoadTrackNames(iniPath());
    EXPECT_EQ(player().config().names().name(8), "Old theme");
    EXPECT_EQ(player().config().names().name(4), "Ocean");
    EXPECT_EQ(player().config().names().name(0), "")
        << "a key with an empty value gives an empty name";
    EXPECT_EQ(player().config().names().name(7), "MA_THEME_Full");
    EXPECT_TRUE(player().config().names().isCustom(0));
    EXPECT_FALSE(player().config().names().isCustom(7));
}

TEST_F(NamesTest, MissingFileOrSectionGivesBuiltInNames) {
    // The null round writes nothing and has to come first: after the second round the folder holds
    // a config.ini, and the missing file could no longer be tested.
    for (const char* text : {static_cast<const char*>(nullptr), "[config]\nsource=/x/\n"}) {
        if (text) writeIni(text);
        player().LoadTrackNames(iniPath());
        for (int i = 0; i < TrackCount; ++i)
            EXPECT_EQ(player().config().names().name(i), DefaultTrackNames[i]);
    }
}

struct RenameCase {
    const char* name;
    int entry;
    std::optional<std::string> text; // nullopt: the input box was cancelled
    std::string shown;
    bool custom;
    std::optional<std::string> stored; // nullopt: no key
};

class RenameTest : public NamesTest, public ::testing::WithParamInterface<RenameCase> {};

TEST_P(RenameTest, ShowsHintsAndStoresTheName) {
    const RenameCase& c = GetParam();
    writeIni(kIni);
    player().LoadTrackNames(iniPath());
    player().setSelection(c.entry);
    // A cancelled box is played as a rename to the name already shown. For entry 4 that is "Ocean"
    // from the file, which has to stay custom and stored.
    player().renameSelected(c.text ? *c.text : player().config().names().name(c.entry));

    EXPECT_EQ(player().config().names().name(c.entry), c.shown);
    EXPECT_EQ(player().config().names().isCustom(c.entry), c.custom);

    ASSERT_EQ(player().config().save(iniPath()), "");
    // Read back from disk, so the checks see what was written and not what the player holds in
    // memory.
    const ConfigIni ini(iniPath());
    // find tells a missing key (nullopt) from a key with an empty value (""), which is the
    // difference between BuiltInNameRemovesKey and EmptyNameIsKept.
    EXPECT_EQ(ini.find("Tracks", DefaultTrackNames[c.entry]), c.stored);
    EXPECT_EQ(ini.read("config", "source"), "/games/corvane3/");
    EXPECT_EQ(ini.read("Tracks", "Unknown Key"), "kept as it is");
    EXPECT_NE(readIni().find("; a comment"), std::string::npos);

    // A second player that knows nothing of the rename has to arrive at the same name from the
    // file alone. This also covers the quotes, ';' and '#' of ValueTakenVerbatim.
    Player again(engine(), s().scripts);
    again.LoadTrackNames(iniPath());
    EXPECT_EQ(again.config().names().name(c.entry), c.shown);
}

// Keys are matched without case, but a new name is compared with the built-in one exactly: "menu"
// for MENU is a custom name, while "MA_THEME" for entry 8 drops the stored "Old theme" and its
// key.
INSTANTIATE_TEST_SUITE_P(
    Rename, RenameTest,
    ::testing::Values(RenameCase{"BuiltInNameRemovesKey", 8, "MA_THEME", "MA_THEME", false,
                                 std::nullopt},
                      RenameCase{"LowerCaseIsCustom", 0, "menu", "menu", true, "menu"},
                      RenameCase{"EmptyNameIsKept", 3, "", "", true, ""},
                      RenameCase{"CancelKeepsStoredName", 4, std::nullopt, "Ocean", true, "Ocean"},
                      RenameCase{"ValueTakenVerbatim", 10, "a = b; #\"q\"", "a = b; #\"q\"", true,
                                 "a = b; #\"q\""}),
    [](const auto& tp) { return std::string(tp.param.name); });

TEST_F(NamesTest, RestoreBringsTheBuiltInNameBack) {
    writeIni(kIni);
    player().LoadTrackNames(iniPath());
    player().setSelection(8);
    ASSERT_TRUE(player().config().names().isCustom(8));
    player().mnuRestoreNameClick();
    EXPECT_EQ(player().config().names().name(8), "MA_THEME");
    EXPECT_FALSE(player().config().names().isCustom(8));
    ASSERT_EQ(player().config().save(iniPath()), "");
    EXPECT_FALSE(ConfigIni(iniPath()).find("Tracks", "MA_THEME"));
}

// A save writes the names the user changed since the file was read or saved, nothing else: a
// name edited in the file while the player runs stays, as does one the user did not touch.
TEST_F(NamesTest, SaveWritesOnlyTheNamesChangedSinceTheLastSave) {
    writeIni(kIni);
    player().LoadTrackNames(iniPath());
    player().setSelection(2);
    player().renameSelected("Mine");
    ASSERT_EQ(player().config().save(iniPath()), "");
    EXPECT_EQ(ConfigIni(iniPath()).read("Tracks", "LEIS_SAAV2"), "Mine");

    // The file changes behind the player's back. The player still holds "Old theme" for entry 8,
    // so a save that wrote every custom name would overwrite the hand edit.
    writeIni("[Tracks]\nMA_THEME=Edited by hand\nLEIS_SAAV2=Mine\n");
    // Gives the next save one pending change, the removal of a key that the new file no longer
    // has. The text must therefore come out the same.
    player().setSelection(4);
    player().mnuRestoreNameClick(); // leof_os_music back to its built-in name
    ASSERT_EQ(player().config().save(iniPath()), "");
    EXPECT_EQ(readIni(), "[Tracks]\nMA_THEME=Edited by hand\nLEIS_SAAV2=Mine\n");
    // Nothing has changed since the save above, so this one must not bring back any name from
    // memory either.
    ASSERT_EQ(player().config().save(iniPath()), "");
    EXPECT_EQ(readIni(), "[Tracks]\nMA_THEME=Edited by hand\nLEIS_SAAV2=Mine\n");
}

TEST_F(NamesTest, CommandsWithoutSelectionDoNothing) {
    player().setSelection(-1);
    player().renameSelected("x");
    player().mnuRestoreNameClick();
    for (int i = 0; i < TrackCount; ++i) EXPECT_FALSE(player().config().names().isCustom(i));
    // A press below the last entry arrives as -1 and leaves the list without a selection.
    player().lstTracksMouseDown(-1);
    EXPECT_EQ(player().transport().selection, -1);
    player().lstTracksMouseDown(4);
    EXPECT_EQ(player().transport().selection, 4);
}

// The now-playing text follows a rename only of the entry that plays or is paused.
struct NowPlayingCase {
    const char* name;
    int playing; // -1: idle
    bool paused;
    int renamed;
    bool restore; // rename first, then restore the built-in name
    std::string expected;
};

class RenameNowPlayingTest : public NamesTest,
                             public ::testing::WithParamInterface<NowPlayingCase> {};

TEST_P(RenameNowPlayingTest, FollowsOnlyTheCurrentEntry) {
    const NowPlayingCase& c = GetParam();
    if (c.playing >= 0) {
        s().select(c.playing);
        // Longer than the one-second wait after a selection, so the entry's name is already shown
        // when the rename comes.
        s().runSeconds(1.5);
        if (c.paused) player().btnPauseClick();
    }
    // Moves the selection only; what plays goes on. In OtherEntry, 5 plays while 6 is renamed, and
    // the text stays LEIS_MUSIC.
    player().setSelection(c.renamed);
    player().renameSelected("My name");
    if (c.restore) player().mnuRestoreNameClick();
    EXPECT_EQ(player().transport().nowPlaying, c.expected);
    const auto np = sim::eventsOf(s().events, TraceKind::NowPlaying);
    // With nothing playing the text stays empty and no event is required. Otherwise the last event
    // has to carry the new text together with the playing entry.
    if (!c.expected.empty()) {
        ASSERT_FALSE(np.empty());
        EXPECT_EQ(np.back().text, c.expected);
        EXPECT_EQ(np.back().track, c.playing);
    }
}

INSTANTIATE_TEST_SUITE_P(
    NowPlaying, RenameNowPlayingTest,
    ::testing::Values(NowPlayingCase{"Idle", -1, false, 5, false, ""},
                      NowPlayingCase{"PlayingEntry", 5, false, 5, false, "My name"},
                      NowPlayingCase{"PausedEntry", 5, true, 5, false, "My name"},
                      NowPlayingCase{"OtherEntry", 5, false, 6, false, "LEIS_MUSIC"},
                      NowPlayingCase{"RestoreOfPlayingEntry", 5, false, 5, true, "LEIS_MUSIC"}),
    [](const auto& tp) { return std::string(tp.param.name); });

TEST_F(NamesTest, SaveIntoAMissingFolderReportsTheFailure) {
    player().setSelection(2);
    // Gives the save a changed name to write. save returns an empty string on success, so any text
    // counts as the reported failure.
    player().renameSelected("x");
    EXPECT_NE(player().config().save((dir.path() / "no" / "such" / "config.ini").string()), "");
}

} // namespace
} // namespace c3::test
