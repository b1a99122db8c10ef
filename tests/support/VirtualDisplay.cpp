#include "tests/support/VirtualDisplay.h"

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace c3::test {

VirtualDisplay::VirtualDisplay() {
    int fds[2];
    // Both ends close on exec; the server gets only the copy of the write end as its fd 3.
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", 0, 0);
    char exe[] = "Xvfb";
    char displayFd[] = "-displayfd";
    char fd[] = "3";
    char screen[] = "-screen";
    char zero[] = "0";
    char size[] = "1024x768x24";
    char nolisten[] = "-nolisten";
    char tcp[] = "tcp";
    char* argv[] = {exe, displayFd, fd, screen, zero, size, nolisten, tcp, nullptr};
    const int rc = posix_spawnp(&pid_, exe, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (rc != 0) {
        ::close(fds[0]);
        throw std::runtime_error("Xvfb could not be started (package xvfb)");
    }
    // The server writes its display number as one line once it takes clients.
    std::string number;
    char c = 0;
    while (::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    ::close(fds[0]);
    if (number.empty()) {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
        throw std::runtime_error("Xvfb gave no display number");
    }
    name_ = ":" + number;
}

VirtualDisplay::~VirtualDisplay() {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
}

} // namespace c3::test
