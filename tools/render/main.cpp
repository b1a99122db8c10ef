#include "render/Renderer.h"

#include <unistd.h>

#include <atomic>
#include <csignal>
#include <iostream>

namespace {

std::atomic<int> interrupted{0};
static_assert(std::atomic<int>::is_always_lock_free, "set from a signal handler");

void onSignal(int sig) {
    interrupted.store(sig);
}

} // namespace

int main(int argc, char** argv) {
    std::ios::sync_with_stdio(false);
    // Ctrl-C and SIGTERM end the run at its next chunk, which removes what it staged.
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    // A reader that leaves (--out - | head) is a failed write, told and cleaned up like any.
    std::signal(SIGPIPE, SIG_IGN);
    const std::vector<std::string> args(argv + 1, argv + argc);
    return c3::render::runRenderer(args, std::cout, std::cerr, isatty(STDERR_FILENO) == 1,
                                   &interrupted);
}
