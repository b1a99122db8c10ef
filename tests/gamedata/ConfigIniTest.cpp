#include "gamedata/ConfigIni.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/resource.h>

namespace c3 {
namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::size_t entriesIn(const fs::path& folder) {
    return static_cast<std::size_t>(
        std::distance(fs::directory_iterator(folder), fs::directory_iterator{}));
}

const char* const kSample = "; written by hand\r\n"
                            "  [Config]  \r\n"
                            "Source = /games/c3/C3Data/\r\n"
                            "# not a key=at all\n"
                            "\n"
                            "[tracks]\n"
                            "MENU=Title = \"main\"; theme #1\n"
                            "End Credits=\n"
                            "ma_theme=first\n"
                            "MA_THEME=second\n"
                            "[Other]\n"
                            "menu=elsewhere\n";

TEST(ConfigIni, ReadsWithCaseFoldedNamesAndVerbatimValues) {
    test::TempDir dir;
    const ConfigIni ini(dir.writeFile("config.ini", kSample).string());
    struct Case {
        const char* section;
        const char* key;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"config", "source", "/games/c3/C3Data/"},
        {"CONFIG", "SOURCE", "/games/c3/C3Data/"},
        {"Tracks", "Menu", "Title = \"main\"; theme #1"},
        {"Tracks", "End Credits", ""},
        {"Tracks", "MA_THEME", "first"},
        {"Other", "MENU", "elsewhere"},
        {"config", "# not a key", std::nullopt},
        {"Tracks", "LEIS", std::nullopt},
        {"Nowhere", "source", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.section) + "/" + c.key);
        EXPECT_EQ(ini.find(c.section, c.key), c.expected);
    }
    EXPECT_EQ(ini.read("Tracks", "LEIS", "fallback"), "fallback");
    EXPECT_EQ(ini.read("Tracks", "End Credits", "fallback"), "");
}

TEST(ConfigIni, MissingFileReadsEmptyAndSaveCreatesIt) {
    test::TempDir dir;
    const auto path = dir.path() / "config.ini";
    ConfigIni ini(path.string());
    EXPECT_EQ(ini.find("config", "source"), std::nullopt);
    ini.write("config", "source", "/data/C3Data/");
    ASSERT_EQ(ini.save(), "");
    EXPECT_EQ(slurp(path), "[config]\nsource=/data/C3Data/\n");
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                  fs::perms::others_read);
}

TEST(ConfigIni, WriteAndRemoveKeepEveryOtherLineInOrder) {
    test::TempDir dir;
    const auto path = dir.writeFile("config.ini", kSample);
    {
        ConfigIni ini(path.string());
        ini.write("CONFIG", "SOURCE", "/new/C3DATA/");  // existing key, other case
        ini.write("Tracks", "LEIS", "a=b ; c # \"d\""); // new key in existing section
        ini.remove("TRACKS", "ma_theme");               // both duplicates
        ini.remove("Tracks", "NOT_THERE");
        ini.write("Fresh", "End Credits", "  x  y"); // new section
        ini.write("Tracks", "EVIL", "x\n[config]\nsource=/");
        ASSERT_EQ(ini.save(), "");
    }
    EXPECT_EQ(slurp(path), "; written by hand\n"
                           "[Config]\n"
                           "Source=/new/C3DATA/\n"
                           "# not a key=at all\n"
                           "\n"
                           "[tracks]\n"
                           "MENU=Title = \"main\"; theme #1\n"
                           "End Credits=\n"
                           "LEIS=a=b ; c # \"d\"\n"
                           "EVIL=x [config] source=/\n"
                           "[Other]\n"
                           "menu=elsewhere\n"
                           "\n"
                           "[Fresh]\n"
                           "End Credits=  x  y\n");
    const ConfigIni again(path.string());
    EXPECT_EQ(again.read("config", "source"), "/new/C3DATA/");
    EXPECT_EQ(again.read("tracks", "leis"), "a=b ; c # \"d\"");
    EXPECT_EQ(again.find("Tracks", "MA_THEME"), std::nullopt);
    // Blanks after '=' are not kept, like blanks around a line.
    EXPECT_EQ(again.read("fresh", "end credits"), "x  y");
}

TEST(ConfigIni, FailedSaveIsReportedAndLeavesNoTrace) {
    test::TempDir dir;
    fs::create_directory(dir.path() / "config.ini");
    dir.writeFile("config.ini/keep", "x");
    const std::string targets[] = {
        (dir.path() / "config.ini").string(),             // a folder stands there
        (dir.path() / "missing" / "config.ini").string(), // no such folder
    };
    for (const auto& target : targets) {
        SCOPED_TRACE(target);
        ConfigIni ini(target);
        ini.write("config", "source", "/x/");
        EXPECT_NE(ini.save(), "");
    }
    EXPECT_EQ(slurp(dir.path() / "config.ini/keep"), "x");
    EXPECT_EQ(entriesIn(dir.path()), 1u);
}

TEST(ConfigIni, WriteThatRunsOutOfSpaceKeepsTheOldFile) {
    test::TempDir dir;
    const std::string old = "[config]\nsource=/old/\n[Tracks]\nMENU=mine\n";
    const auto path = dir.writeFile("config.ini", old);
    ConfigIni ini(path.string());
    ini.write("Tracks", "LEIS", std::string(4000, 'n'));

    // Root ignores file permissions, so a file size limit stands in for a full disk.
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const std::string message = ini.save();
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_NE(message.find("config.ini"), std::string::npos) << message;
    EXPECT_EQ(slurp(path), old);
    EXPECT_EQ(entriesIn(dir.path()), 1u);
}

TEST(ConfigIni, SaveWritesThroughASymbolicLink) {
    test::TempDir dir;
    const auto real = dir.writeFile("real.ini", "[config]\nsource=/a/\n");
    const auto link = dir.path() / "config.ini";
    fs::create_symlink(real, link);
    ConfigIni ini(link.string());
    ini.write("config", "source", "/b/");
    ASSERT_EQ(ini.save(), "");
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(slurp(real), "[config]\nsource=/b/\n");
}

} // namespace
} // namespace c3
