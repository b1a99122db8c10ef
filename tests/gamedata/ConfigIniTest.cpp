/*
 * Runs ConfigIni against real files in temporary folders. Each test builds an object on a path,
 * edits it in memory with write and remove, then calls save, which gives back an empty string or a
 * failure message. The results are checked as raw bytes through slurp, and entriesIn counts what
 * stands in a folder, so a leftover helper file shows up. The later tests cover symbolic links, a
 * folder that cannot be written, a writer killed midway and files that are odd or too large. The
 * LockedFolder tests need the Linux immutable flag and are skipped where it cannot be set.
 */
#include "gamedata/ConfigIni.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <linux/fs.h>
#include <sstream>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace c3 {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// Gives the bytes unchanged, so line ends and NUL bytes can be compared. A file that cannot be
// opened also gives "", so an empty result does not tell a missing file from an empty one.
std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Counts direct entries of any kind, without going into subfolders. A folder that does not exist
// makes the iterator throw, which fails the test.
std::size_t entriesIn(const fs::path& folder) {
    return static_cast<std::size_t>(
        std::distance(fs::directory_iterator(folder), fs::directory_iterator{}));
}

// The line ends are mixed on purpose: the first is CR LF, most of the others are LF, so a test can
// tell which one new lines copy. It also holds a key twice in different case, a key with an empty
// value, the same key in two sections, and comment signs inside a value.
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
    // Section and key ignore case, while the value comes back as written: the quotes, the ';' and
    // the '#' in MENU belong to it. Of the two ma_theme lines the first wins. A line starting with
    // '#' is no key although it holds a '=', and menu under [Other] is kept apart from MENU under
    // [tracks].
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
    // The fallback is for a missing key. A key that is there with nothing after the '=' counts as
    // present and reads as "".
    EXPECT_EQ(ini.read("Tracks", "LEIS", "fallback"), "fallback");
    EXPECT_EQ(ini.read("Tracks", "End Credits", "fallback"), "");
}

TEST(ConfigIni, MissingFileReadsEmptyAndSaveCreatesIt) {
    test::TempDir dir;
    const auto path = dir.path() / "config.ini";
    ConfigIni ini(path.string());
    // A missing file is no error for the constructor; the object starts out empty.
    EXPECT_EQ(ini.find("config", "source"), std::nullopt);
    ini.write("config", "source", "/data/C3Data/");
    ASSERT_EQ(ini.save(), "");
    // With no existing line to copy from, the line end is LF, the names keep the case given to
    // write, and no blank line comes before the first section.
    EXPECT_EQ(slurp(path), "[config]\nsource=/data/C3Data/\n");
    // The mode must be exactly 0644. The mask leaves out the set-id and sticky bits, and a helper
    // file's private mode such as 0600 would fail here.
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                  fs::perms::others_read);
}

TEST(ConfigIni, WriteAndRemoveKeepEveryOtherLineInOrder) {
    test::TempDir dir;
    const auto path = dir.writeFile("config.ini", kSample);
    {
        // The edits are made by one object in its own scope, and the checks below read the file
        // again, so nothing can pass from memory alone.
        ConfigIni ini(path.string());
        ini.write("CONFIG", "SOURCE", "/new/C3DATA/");  // existing key, other case
        ini.write("Tracks", "LEIS", "a=b ; c # \"d\""); // new key in existing section
        ini.remove("TRACKS", "ma_theme");               // both duplicates
        // Removing a key that is not there changes nothing and does not make the save fail.
        ini.remove("Tracks", "NOT_THERE");
        ini.write("Fresh", "End Credits", "  x  y"); // new section
        // A line break inside a value would start a new line and here forge a second [config]
        // section. Each break is written as a blank instead, so the value ends up as one line: x
        // [config] source=/.
        ini.write("Tracks", "EVIL", "x\n[config]\nsource=/");
        ASSERT_EQ(ini.save(), "");
    }
    // Only the changed line and the new ones differ; new lines take the file's first line end.
    EXPECT_EQ(slurp(path), "; written by hand\r\n"
                           "  [Config]  \r\n"
                           "Source = /new/C3DATA/\r\n"
                           "# not a key=at all\n"
                           "\n"
                           "[tracks]\n"
                           "MENU=Title = \"main\"; theme #1\n"
                           "End Credits=\n"
                           "LEIS=a=b ; c # \"d\"\r\n"
                           "EVIL=x [config] source=/\r\n"
                           "[Other]\n"
                           "menu=elsewhere\n"
                           "\r\n"
                           "[Fresh]\r\n"
                           "End Credits=  x  y\r\n");
    const ConfigIni again(path.string());
    // Still the value set above: the text inside EVIL did not become a source line.
    EXPECT_EQ(again.read("config", "source"), "/new/C3DATA/");
    EXPECT_EQ(again.read("tracks", "leis"), "a=b ; c # \"d\"");
    EXPECT_EQ(again.find("Tracks", "MA_THEME"), std::nullopt);
    // Blanks after '=' are not kept, like blanks around a line.
    EXPECT_EQ(again.read("fresh", "end credits"), "x  y");
}

TEST(ConfigIni, FailedSaveIsReportedAndLeavesNoTrace) {
    test::TempDir dir;
    fs::create_directory(dir.path() / "config.ini");
    // Gives the folder some content, so the check after the loop can tell that the failed save
    // left it alone.
    dir.writeFile("config.ini/keep", "x");
    const std::string targets[] = {
        (dir.path() / "config.ini").string(),             // a folder stands there
        (dir.path() / "missing" / "config.ini").string(), // no such folder
    };
    for (const auto& target : targets) {
        SCOPED_TRACE(target);
        ConfigIni ini(target);
        ini.write("config", "source", "/x/");
        // Opening and writing such a target raises no error; the failure comes out as the text
        // that save returns.
        EXPECT_NE(ini.save(), "");
    }
    EXPECT_EQ(slurp(dir.path() / "config.ini/keep"), "x");
    // The one entry is the config.ini folder itself. A helper file left behind, or a "missing"
    // folder made on the way, would make it two.
    EXPECT_EQ(entriesIn(dir.path()), 1u);
}

TEST(ConfigIni, WriteThatRunsOutOfSpaceKeepsTheOldFile) {
    test::TempDir dir;
    const std::string old = "[config]\nsource=/old/\n[Tracks]\nMENU=mine\n";
    const auto path = dir.writeFile("config.ini", old);
    ConfigIni ini(path.string());
    // Makes the new content about 4000 bytes, well past the 1024 byte limit set below, while the
    // old file is far below it.
    ini.write("Tracks", "LEIS", std::string(4000, 'n'));

    // Root ignores file permissions, so a file size limit stands in for a full disk.
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // The default action of SIGXFSZ ends the process. With the signal ignored, a write past the
    // limit fails with an error that save can report.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // Lowers just the soft limit. The hard limit stays, so the process may raise the soft one
    // again afterwards.
    small.rlim_cur = 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const std::string message = ini.save();
    // The limit holds for the whole process, so it is lifted before the checks, which may have to
    // write output of their own.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_NE(message.find("config.ini"), std::string::npos) << message;
    // The old bytes must survive whole, so the new content may not be written over them before it
    // is known to fit.
    EXPECT_EQ(slurp(path), old);
    EXPECT_EQ(entriesIn(dir.path()), 1u);
}

TEST(ConfigIni, SaveWritesThroughSymbolicLinksAndTheLinksStay) {
    // A dotfiles setup: config.ini links to a file in another folder, which may not exist yet.
    struct Case {
        const char* name;
        bool targetExists;
        bool relative; // the link names its target relative to the link's folder
        bool chained;  // a link to a link to the file
    };
    // A target that does not exist yet matters because resolving the full path can fail there, and
    // the save must still create the file behind the link and not a plain file in its place.
    const Case cases[] = {
        {"target exists", true, false, false},
        {"target does not exist yet", false, false, false},
        {"relative, target does not exist yet", false, true, false},
        {"chained, target does not exist yet", false, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        fs::create_directories(dir.path() / "dotfiles" / "player");
        fs::create_directories(dir.path() / "run");
        const auto real = dir.path() / "dotfiles" / "player" / "config.ini";
        if (c.targetExists) dir.writeFile("dotfiles/player/config.ini", "[config]\nsource=/a/\n");
        const auto link = dir.path() / "run" / "config.ini";
        // A relative link is resolved from the folder that holds it, here run, and not from the
        // working directory of the process.
        fs::path named = c.relative ? fs::path("../dotfiles/player/config.ini") : real;
        if (c.chained) {
            // The second link is relative to dotfiles, its own folder. Resolving it from the first
            // link's folder would lead to run/player/config.ini, which does not exist.
            fs::create_symlink("player/config.ini", dir.path() / "dotfiles" / "middle.ini");
            named = "../dotfiles/middle.ini";
        }
        fs::create_symlink(named, link);
        ConfigIni ini(link.string());
        ini.write("config", "source", "/b/");
        ASSERT_EQ(ini.save(), "");
        // Renaming a finished file over the link would replace the link itself, so the save has to
        // work on the file at the end of the chain.
        EXPECT_TRUE(fs::is_symlink(link));
        EXPECT_EQ(fs::read_symlink(link), named);
        EXPECT_EQ(slurp(real), "[config]\nsource=/b/\n");
        // Neither the link's folder nor the target's folder may keep a helper file.
        EXPECT_EQ(entriesIn(dir.path() / "run"), 1u);
        EXPECT_EQ(entriesIn(dir.path() / "dotfiles" / "player"), 1u);
    }
}

// A folder that may not be written, with a config.ini in it that may. Root writes anywhere, so the
// folder is made immutable (files in it stay writable, no entry may be added or renamed).
class LockedFolder : public testing::Test {
  protected:
    // The file and the state folder are made first, since no entry can be added to the locked
    // folder once the flag is set. XDG_STATE_HOME points into the temporary folder, which keeps
    // the copies made by a save out of the real home. After a skip the test body does not run, but
    // TearDown still does.
    void SetUp() override {
        fs::create_directories(dir.path() / "locked");
        file = dir.writeFile("locked/config.ini", kOld);
        fs::create_directories(dir.path() / "state");
        setenv("XDG_STATE_HOME", (dir.path() / "state").c_str(), 1);
        if (!setImmutable(true)) GTEST_SKIP() << "this file system cannot lock a folder";
    }
    // No entry can be removed from an immutable folder, so the flag has to go before dir is
    // destroyed.
    void TearDown() override {
        setImmutable(false);
        unsetenv("XDG_STATE_HOME");
    }
    // Reads the folder's flags, changes the one bit and writes them back, so other flags stay.
    // False means that a step failed, for instance because the process lacks the privilege or the
    // file system does not know the flag.
    bool setImmutable(bool on) {
        const int fd = ::open((dir.path() / "locked").c_str(), O_RDONLY | O_DIRECTORY);
        if (fd < 0) return false;
        int flags = 0;
        // If reading fails, done is false and the second ioctl is not reached, so flags that were
        // not read are not written back.
        bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        done = done && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        ::close(fd);
        return done;
    }
    // Counts the copies that a write in place keeps in the state folder while it is under way. It
    // throws if no such write has made the folder yet, so call it after one.
    std::size_t redoCopies() { return entriesIn(dir.path() / "state" / "corvane3-player"); }

    static constexpr const char* kOld = "[config]\nsource=/old/\n[Tracks]\nMENU=mine\n";
    test::TempDir dir;
    fs::path file;
};

TEST_F(LockedFolder, NothingChangedWritesNothingAndAChangeIsWrittenInPlace) {
    struct stat before {};
    ASSERT_EQ(::stat(file.c_str(), &before), 0);
    {
        ConfigIni ini(file.string());
        ini.write("Tracks", "MENU", "mine");
        EXPECT_EQ(ini.save(), "");
    }
    struct stat after {};
    ASSERT_EQ(::stat(file.c_str(), &after), 0);
    // The change time moves with any write or mode change and cannot be set back by a program, so
    // an equal time shows that the file was not touched, not even with the same bytes.
    EXPECT_EQ(after.st_ctim.tv_nsec, before.st_ctim.tv_nsec);
    EXPECT_EQ(after.st_ctim.tv_sec, before.st_ctim.tv_sec);

    ConfigIni ini(file.string());
    ini.write("Tracks", "MENU", "theirs");
    EXPECT_EQ(ini.save(), "");
    EXPECT_EQ(slurp(file), "[config]\nsource=/old/\n[Tracks]\nMENU=theirs\n");
    // One byte shorter than "theirs", so a write in place that did not cut the file would leave an
    // old byte at the end.
    ini.write("Tracks", "MENU", "short");
    EXPECT_EQ(ini.save(), "");
    EXPECT_EQ(slurp(file), "[config]\nsource=/old/\n[Tracks]\nMENU=short\n");
    EXPECT_EQ(entriesIn(dir.path() / "locked"), 1u);
    EXPECT_EQ(redoCopies(), 0u);
}

TEST_F(LockedFolder, AWriteInPlaceKilledAtAnyMomentReadsAsOneWholeVersion) {
    // The versions the writer below goes through, of different lengths, so a torn write shows
    // as none of them.
    const std::string notes = std::string(kOld) + "\n[Notes]\n";
    // In order: the untouched file, the state after a remove, which leaves the [Notes] header
    // standing, and the state after a write.
    const std::string versions[] = {kOld, notes, notes + "n=" + std::string(200000, 'x') + "\n"};
    // The file is not reset between rounds, so a later round starts from whichever version the one
    // before left.
    for (int round = 0; round < 5; ++round) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // The child loops until it is killed, so it does not return into the test framework or run
        // TearDown, which would unlock the folder under the parent.
        if (child == 0) {
            for (int i = 0;; ++i) {
                ConfigIni ini(file.string());
                // Writing and removing take turns, so that successive saves have something to
                // change.
                if (i % 2 == 0)
                    ini.write("Notes", "n", std::string(200000, 'x'));
                else
                    ini.remove("Notes", "n");
                ini.save();
            }
        }
        // Killed after some writes, at whatever point of one it is.
        const auto state = dir.path() / "state" / "corvane3-player";
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // Waits for the first write in place, at most 20 seconds. In later rounds the folder is
        // already there and the wait ends at once.
        while (!fs::exists(state) && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::yield();
        // The delay grows from 10 to 38 ms over the five rounds, so the kill falls at different
        // points of a write.
        std::this_thread::sleep_for(std::chrono::milliseconds(10 + 7 * round));
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        ASSERT_TRUE(fs::exists(state)) << "nothing was written in place";

        // Building the object is what recovers a torn write. The checks after it require one whole
        // version in memory, the same bytes on disk and no copy left over.
        const std::string text = ConfigIni(file.string()).text();
        EXPECT_NE(std::find(std::begin(versions), std::end(versions), text), std::end(versions))
            << text.size();
        EXPECT_EQ(slurp(file), text);
        EXPECT_EQ(redoCopies(), 0u);
    }
}

// config.ini is outside input: whatever stands in its place, reading ends at once, and a file that
// was not read whole is never replaced. What is read is saved with only the changed lines new.
TEST(ConfigIni, HostileFilesReadPromptlyAndKeepWhatTheyMust) {
    // The header lines come on top of MaxFileSize filler bytes, which puts the file 22 bytes over
    // the cap.
    const std::string big = "[config]\nsource=/big/\n" + std::string(ConfigIni::MaxFileSize, '#');
    // Exactly at the cap: 23 bytes up to and including the ';', MaxFileSize - 24 dashes and one
    // line end. The edits below would add 20 bytes for the [Tracks] section, so the save is
    // refused.
    const std::string atCap =
        "[config]\nsource=/cap/\n;" + std::string(ConfigIni::MaxFileSize - 24, '-') + "\n";
    // The s suffix builds the string with its full length. A plain literal would be cut at the
    // first NUL byte.
    const std::string junk = "\0\xff[\x01=\x02\r\r\n[config\n\x7f[config]\n"
                             "[config]\nsource=/a/\0b\n\xfe\xfe"s;
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make;
        std::optional<std::string> source; // what config/source reads
        std::optional<std::string> saved;  // the file after the save; nullopt: refused, untouched
    };
    // The inner lambda holds its own copy of the text, since it is called long after text has
    // returned. The stream is a temporary, so the file is closed before anything reads it.
    auto text = [](std::string t) { return [t](const fs::path& p) { std::ofstream(p) << t; }; };
    // clang-format off
    const Case cases[] = {
        {"Fifo", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); },
         std::nullopt, std::nullopt},
        {"Folder", [](const fs::path& p) { fs::create_directory(p); }, std::nullopt, std::nullopt},
        {"LinkToDevZero", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); },
         std::nullopt, std::nullopt},
        {"LinkToFolder", [](const fs::path& p) { fs::create_symlink(p.parent_path(), p); },
         std::nullopt, std::nullopt},
        {"LargerThanTheCap", text(big), std::nullopt, std::nullopt},
        // Read, but not saved: it would then be too large to read.
        {"JustAtTheCap", text(atCap), "/cap/", std::nullopt},
        {"BomCrLfIndentationTrailingBlanks",
         text("\xEF\xBB\xBF; mine\r\n\t[Other]  \r\n  x = 1 \t\r\n\r\n [ config ] \r\n"
              "  Source =  /old/  \r\n  keep = me  \r\n[tracks] \r\n  LEIS = a \r\n"),
         "/old/",
         "\xEF\xBB\xBF; mine\r\n\t[Other]  \r\n  x = 1 \t\r\n\r\n [ config ] \r\n"
         "  Source =  /new/\r\n  keep = me  \r\n[tracks] \r\n  LEIS = a \r\nMENU=mine\r\n"},
        {"SameValueKeepsItsLine", text("[config]\r\nsource = /new/   \r\n[Tracks]\nMENU=mine"),
         "/new/", "[config]\r\nsource = /new/   \r\n[Tracks]\nMENU=mine"},
        {"NoLineEndAtTheEnd", text("[config]\nsource=/a/"), "/a/",
         "[config]\nsource=/new/\n\n[Tracks]\nMENU=mine\n"},
        {"BinaryJunk", text(junk), "/a/\0b"s,
         "\0\xff[\x01=\x02\r\r\n[config\n\x7f[config]\n[config]\nsource=/new/\n\xfe\xfe\r\n"
         "\r\n[Tracks]\r\nMENU=mine\r\n"s},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        const auto path = dir.path() / "config.ini";
        c.make(path);
        // symlink_status looks at the link itself, so a save that replaced a link by a plain file
        // would show as a changed type.
        const auto before = fs::symlink_status(path).type();
        // Only a regular file is read here: opening the fifo would block and /dev/zero has no end.
        const std::string bytesBefore = fs::is_regular_file(path) ? slurp(path) : "";

        ConfigIni ini(path.string());
        EXPECT_EQ(ini.find("config", "source"), c.source);
        ini.write("config", "source", "/new/");
        // Both edits run for each case. Where the file already holds these values, nothing may
        // change, not even a missing last line end; where the last line lacks one and a section is
        // added, it is completed first.
        ini.write("Tracks", "MENU", "mine");
        const std::string failure = ini.save();
        if (c.saved) {
            EXPECT_EQ(failure, "");
            EXPECT_EQ(slurp(path), *c.saved);
            EXPECT_EQ(ConfigIni(path.string()).read("config", "source"), "/new/");
        } else {
            EXPECT_NE(failure.find(path.string()), std::string::npos) << failure;
            EXPECT_EQ(fs::symlink_status(path).type(), before);
            if (fs::is_regular_file(path)) {
                // Compared as a bool, so that a mismatch does not print two files of the size of
                // the cap.
                EXPECT_TRUE(slurp(path) == bytesBefore);
            }
            EXPECT_EQ(entriesIn(dir.path()), 1u);
        }
    }
}

} // namespace
} // namespace c3
