// The program as a process under the offscreen platform, ended the way a session ends it.
#include "gamedata/ConfigIni.h"
#include "gamedata/DataFolder.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>

extern char** environ;

namespace c3 {
namespace {

std::string slurp(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Starts the player in folder with sig blocked, so a signal sent at once waits until the program
// has its handler in place, whatever the machine's speed.
pid_t startPlayer(const std::filesystem::path& folder, int sig) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    posix_spawn_file_actions_addopen(&actions, 1, (folder / "stdout.txt").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t mask;
    sigemptyset(&mask);
    sigaddset(&mask, sig);
    posix_spawnattr_setsigmask(&attr, &mask);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK);
    char exe[] = C3_PLAYER_EXE;
    char* argv[] = {exe, nullptr};
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, exe, &actions, &attr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    return rc == 0 ? pid : -1;
}

// Waits for the exit; a hung program is killed so the test fails instead of hanging.
std::optional<int> waitForExit(pid_t pid) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return status;
}

TEST(Program, SignalClosesTheWindowLikeTheWindowManagerAndStoresEverything) {
    for (const int sig : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(strsignal(sig));
        test::TempDir dir;
        dir.writeFile(std::string("C3Data/") + ProbeFile, "RIFF");
        const std::string dataFolder = dir.prefix() + "C3Data/";
        // MENU=MENU is no custom name: only the close handler removes it. The folder written
        // back at the end is the one read, so its line stays as it was.
        dir.writeFile("config.ini", "; mine\n[Config]\nSource = " + dataFolder +
                                        "\n[Tracks]\nMENU=MENU\nLEIS_SAAV1=Harbour\n");

        const pid_t pid = startPlayer(dir.path(), sig);
        ASSERT_GT(pid, 0);
        ASSERT_EQ(kill(pid, sig), 0);
        const auto status = waitForExit(pid);

        ASSERT_TRUE(status) << "the player did not end";
        ASSERT_TRUE(WIFEXITED(*status)) << "ended by signal " << WTERMSIG(*status);
        EXPECT_EQ(WEXITSTATUS(*status), 0);
        EXPECT_EQ(slurp(dir.path() / "config.ini"),
                  "; mine\n[Config]\nSource = " + dataFolder + "\n[Tracks]\nLEIS_SAAV1=Harbour\n");
        EXPECT_EQ(slurp(dir.path() / "stdout.txt"), "");
    }
}

} // namespace
} // namespace c3
