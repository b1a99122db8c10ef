#pragma once
// The session log file of a playing player (`--session-log FILE`, format in SessionLog.h): the
// first line at once, then one line per user action and output event, each handed to the system as
// it comes, so a killed player leaves every line it wrote. A thread of its own does the writing, so
// whoever reports an action never waits for the disk, nor for the reader of a FIFO: lines wait
// until one opens it, and a reader that leaves ends the writing, not the player. Threads:
// everything on the owner's thread (the player's); the opening of a FIFO and the writing on its
// own.

#include "player/SessionActions.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

namespace c3::render {

class SessionLogFile final : public SessionActions {
  public:
    // Creates path (or empties it) and writes the first line; error() says why it could not.
    SessionLogFile(const std::string& path, std::uint64_t seed, const std::string& dataFolder);
    // Writes what is still waiting, then closes.
    ~SessionLogFile() override;
    SessionLogFile(const SessionLogFile&) = delete;
    SessionLogFile& operator=(const SessionLogFile&) = delete;

    // Empty when the file is open. A later failed write is told once on standard error, and the
    // player plays on.
    const std::string& error() const { return error_; }

    void sessionAction(const SessionAction& action) override;
    void outputEvent(const audio::OutputEvent& event) override;
    // The session's last line, at the frame the music reached; nothing is written after it.
    void end(std::int64_t frame);

  private:
    void post(std::string line);
    void run();
    // Opens a FIFO that had no reader at the start once one comes; false when closing first.
    bool waitForReader(std::unique_lock<std::mutex>& lock);

    std::string path_;
    std::string error_;
    int fd_ = -1; // after the start, the writer's alone
    bool open_ = false;
    bool ended_ = false;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::string> lines_;
    bool closing_ = false;
    std::thread writer_;
};

} // namespace c3::render
