#pragma once
// Writes config.ini on a thread of its own, so that neither the window nor the player thread
// waits for the disk. Each write holds everything not saved yet, so a write that has not begun
// when a newer one comes is dropped for it.
// Threads: write() and finish() on any thread; the done function runs on the saver's thread.

#include "player/Player.h"

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace c3 {

class ConfigSaver {
  public:
    // failure: empty, or the message of a failed write.
    using Done =
        std::function<void(const Player::ConfigChanges& changes, const std::string& failure)>;

    explicit ConfigSaver(Done done);
    ~ConfigSaver();
    ConfigSaver(const ConfigSaver&) = delete;
    ConfigSaver& operator=(const ConfigSaver&) = delete;

    void write(std::string iniPath, Player::ConfigChanges changes);
    // Waits for the write under way and drops the one waiting; nothing is written after it.
    void finish();

  private:
    struct Job {
        std::string iniPath;
        Player::ConfigChanges changes;
    };
    void run();

    Done done_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::optional<Job> waiting_;
    bool finishing_ = false;
    std::thread thread_;
};

} // namespace c3
