// The corvane3-render program itself, where the process matters: output that is a stream
// (standard output, a FIFO, a character device) and a run ended by Ctrl-C or SIGTERM.

#include "render/Renderer.h"
#include "tests/support/Child.h"
#include "tests/support/ScriptStems.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <sstream>
#include <thread>

namespace c3::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr std::size_t kWavHeader = 44;

std::vector<std::string> filesIn(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

class RenderProgramTest : public ::testing::Test {
  protected:
    // The program with args after the data folder and the track, through the shell (for
    // redirections), its messages into the file "messages".
    std::optional<int> render(const std::string& args) {
        Child child({"sh", "-c",
                     "exec " C3_RENDER_EXE " --quiet --data '" + shortScriptStems().prefix() +
                         "' --track MENU --seconds 5 " + args},
                    {}, dir.path() / "messages");
        return child.waitFor(120s);
    }
    std::string messages() const { return test::readText(dir.path() / "messages"); }
    std::string file(const std::string& name) const { return (dir.path() / name).string(); }

    TempDir dir;
};

// Standard output, a pipe or a FIFO is written straight to as the music is made: the same
// samples as the file, behind a header that cannot know the length; standard output that is a
// file gets the file's very bytes. A character device stays what it is.
TEST_F(RenderProgramTest, StreamsAreWrittenStraightTo) {
    ASSERT_EQ(render("--out " + file("file.wav") + " --events " + file("file.jsonl")), 0)
        << messages();
    const std::string wav = test::readText(file("file.wav"));
    ASSERT_GT(wav.size(), kWavHeader + 4 * 44100);

    ASSERT_EQ(render("--out - > " + file("redirected.wav")), 0) << messages();
    EXPECT_EQ(test::readText(file("redirected.wav")), wav);

    ASSERT_EQ(render("--out - | cat > " + file("piped.wav")), 0) << messages();
    const std::string piped = test::readText(file("piped.wav"));
    EXPECT_EQ(piped.substr(0, 4), "RIFF");
    EXPECT_EQ(piped.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(piped.substr(kWavHeader), wav.substr(kWavHeader));

    ASSERT_EQ(::mkfifo(file("fifo").c_str(), 0600), 0);
    // A second name, so the reader is let go even should the FIFO lose its first name.
    ASSERT_EQ(::link(file("fifo").c_str(), file("fifo.keep").c_str()), 0);
    std::string fromFifo;
    std::thread reader([&] { fromFifo = test::readText(file("fifo")); });
    const auto status = render("--out " + file("fifo"));
    if (const int fd = ::open(file("fifo.keep").c_str(), O_WRONLY | O_NONBLOCK); fd >= 0)
        ::close(fd);
    reader.join();
    EXPECT_EQ(status, 0) << messages();
    EXPECT_EQ(fromFifo.substr(kWavHeader), wav.substr(kWavHeader));
    struct stat st {};
    ASSERT_EQ(::stat(file("fifo").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));

    ASSERT_EQ(render("--out /dev/null --events /dev/null --timeline /dev/null"), 0) << messages();
    ASSERT_EQ(::stat("/dev/null", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode)) << "/dev/null is still the device";
    EXPECT_EQ(messages(), "");
}

// Ctrl-C or SIGTERM in a long run: what was staged goes, and the exit status says which.
TEST_F(RenderProgramTest, AnInterruptedRunLeavesNothing) {
    for (const int sig : {SIGINT, SIGTERM}) {
        const TempDir out;
        Child child({C3_RENDER_EXE, "--quiet", "--data", shortScriptStems().prefix(), "--track",
                     "MA_M2", "--seconds", "3600", "--out", (out.path() / "c.flac").string(),
                     "--events", (out.path() / "c.jsonl").string()},
                    {}, dir.path() / "messages");
        // Under way once its staged files have something in them.
        for (int i = 0; i < 3000 && !child.finished(); ++i) {
            std::uintmax_t staged = 0;
            for (const auto& e : fs::directory_iterator(out.path())) staged += e.file_size();
            if (staged > 100'000) break;
            std::this_thread::sleep_for(10ms);
        }
        ASSERT_FALSE(child.finished()) << messages();
        child.signal(sig);
        EXPECT_EQ(child.waitFor(60s), 128 + sig);
        EXPECT_EQ(filesIn(out.path()), std::vector<std::string>{});
        EXPECT_EQ(messages(), std::string("corvane3-render: interrupted by ") +
                                  (sig == SIGINT ? "SIGINT" : "SIGTERM") +
                                  "; the unfinished files are removed\n");
        fs::remove(dir.path() / "messages");
    }
}

} // namespace
} // namespace c3::test
