/*
 * Carries SIGTERM and SIGINT from the signal handler to the GUI thread over a process-wide socket
 * pair, where a callback is asked to close the main window. installCloseSignals() has to run
 * before a CloseOnSignal is made, since the constructor looks for the pair only once.
 */
#include "app/CloseOnSignal.h"

#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace c3 {
namespace {

int signalFds[2] = {-1, -1}; // [0] written by the handler, [1] read on the GUI thread

extern "C" void onCloseSignal(int sig) {
    // write may change errno under the code the signal interrupted, so the old value is put back.
    const int savedErrno = errno;
    const unsigned char byte = static_cast<unsigned char>(sig);
    [[maybe_unused]] const auto written = ::write(signalFds[0], &byte, 1);
    errno = savedErrno;
}

} // namespace

bool installCloseSignals() {
    if (signalFds[0] >= 0) return true;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalFds) != 0) return false;
    // A full buffer must never block the handler; a dropped byte is harmless while others wait.
    ::fcntl(signalFds[0], F_SETFL, ::fcntl(signalFds[0], F_GETFL) | O_NONBLOCK);
    struct sigaction action {};
    action.sa_handler = onCloseSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    bool ok = true;
    // sigaction stands before ok in the test, so SIGINT is still set up when SIGTERM failed.
    for (const int sig : {SIGTERM, SIGINT}) ok = ::sigaction(sig, &action, nullptr) == 0 && ok;
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    return ok;
}

CloseOnSignal::CloseOnSignal(std::function<bool()> closeMainWindow, QObject* parent)
    : QObject(parent), closeMainWindow_(std::move(closeMainWindow)) {
    if (signalFds[1] < 0) return;
    notifier_ = new QSocketNotifier(signalFds[1], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] { readSignal(); });
}

CloseOnSignal::~CloseOnSignal() = default;

void CloseOnSignal::readSignal() {
    unsigned char sig = 0;
    if (::read(signalFds[1], &sig, 1) != 1) return;
    if (closeMainWindow_ && closeMainWindow_()) return;
    // The default action comes back first; with the handler still in place, raise would only write
    // another byte to the pair.
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

} // namespace c3
