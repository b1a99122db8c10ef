#include "render/SessionLogFile.h"

#include "render/SessionLog.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <iostream>

namespace c3::render {

SessionLogFile::SessionLogFile(const std::string& path, std::uint64_t seed,
                               const std::string& dataFolder)
    : path_(path) {
    // Without O_NONBLOCK a FIFO that nobody reads yet would hold the start here.
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK, 0666);
    if (fd_ < 0 && errno != ENXIO) {
        error_ = "cannot write the session log " + path + ": " + std::strerror(errno);
        return;
    }
    // ENXIO: a FIFO without a reader; the writer opens it once one comes.
    if (fd_ >= 0) ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
    open_ = true;
    post(sessionHeaderLine(seed, dataFolder));
    writer_ = std::thread(&SessionLogFile::run, this);
}

SessionLogFile::~SessionLogFile() {
    {
        const std::lock_guard lock(mutex_);
        closing_ = true;
    }
    wake_.notify_one();
    if (writer_.joinable()) writer_.join();
    if (fd_ >= 0) ::close(fd_);
}

void SessionLogFile::sessionAction(const SessionAction& action) {
    if (!ended_) post(sessionActionLine(action));
}

void SessionLogFile::outputEvent(const audio::OutputEvent& event) {
    if (!ended_) post(sessionOutputLine(event));
}

void SessionLogFile::end(std::int64_t frame) {
    if (ended_) return;
    post(sessionEndLine(frame));
    ended_ = true;
}

void SessionLogFile::post(std::string line) {
    if (!open_) return;
    line += '\n';
    {
        const std::lock_guard lock(mutex_);
        lines_.push_back(std::move(line));
    }
    wake_.notify_one();
}

bool SessionLogFile::waitForReader(std::unique_lock<std::mutex>& lock) {
    while (fd_ < 0) {
        fd_ = ::open(path_.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd_ >= 0) {
            ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
            return true;
        }
        if (errno != ENXIO && errno != EINTR) {
            std::cerr << "corvane3-player: cannot write the session log " << path_ << ": "
                      << std::strerror(errno) << '\n';
            return false;
        }
        if (wake_.wait_for(lock, std::chrono::milliseconds(100), [this] { return closing_; })) {
            std::cerr << "corvane3-player: nothing read the session log " << path_
                      << "; it was not written\n";
            return false;
        }
    }
    return true;
}

void SessionLogFile::run() {
    // A reader that leaves makes a write fail with EPIPE; the signal it raises stays pending on
    // this thread, so it never ends the player.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    ::pthread_sigmask(SIG_BLOCK, &pipe, nullptr);

    std::unique_lock lock(mutex_);
    bool failed = !waitForReader(lock);
    for (;;) {
        wake_.wait(lock, [this] { return closing_ || !lines_.empty(); });
        if (lines_.empty()) return; // closing, and all is written
        const std::string line = std::move(lines_.front());
        lines_.pop_front();
        lock.unlock();
        // Each line in one write where the system allows it, so a kill leaves whole lines.
        std::size_t done = 0;
        while (!failed && done < line.size()) {
            const ssize_t n = ::write(fd_, line.data() + done, line.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                failed = true;
                std::cerr << "corvane3-player: writing the session log " << path_
                          << " failed: " << std::strerror(errno) << '\n';
                break;
            }
            done += static_cast<std::size_t>(n);
        }
        lock.lock();
    }
}

} // namespace c3::render
