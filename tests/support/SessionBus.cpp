#include "tests/support/SessionBus.h"

#include <csignal>
#include <cstdio>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace c3::test {

SessionBus::SessionBus() {
    int fds[2];
    if (::pipe(fds) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    char exe[] = "dbus-daemon";
    char session[] = "--session";
    char print[] = "--print-address=1";
    char nofork[] = "--nofork";
    char* argv[] = {exe, session, print, nofork, nullptr};
    const int rc = posix_spawnp(&pid_, exe, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (rc != 0) {
        ::close(fds[0]);
        throw std::runtime_error("dbus-daemon could not be started (package dbus)");
    }
    // The daemon writes its address as one line once it listens.
    char c = 0;
    while (::read(fds[0], &c, 1) == 1 && c != '\n') address_ += c;
    ::close(fds[0]);
    if (address_.empty()) {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
        throw std::runtime_error("dbus-daemon gave no address");
    }
}

SessionBus::~SessionBus() {
    ::kill(pid_, SIGCONT); // a stopped daemon ends only once it runs again
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
}

} // namespace c3::test
