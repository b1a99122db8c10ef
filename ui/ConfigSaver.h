#pragma once
// Writes config.ini on a thread of its own, so that neither the window nor the player thread
// waits for the disk. Each write holds everything not saved yet, so a write that has not begun
// when a newer one comes is dropped for it. What reached the file goes back to the player, not
// through the window: the player's next save command takes it (handBack) before it asks what is
// still unsaved. A failed write says so once on the terminal; the close tries again and shows
// the message.
// Threads: write() and finish() on any thread, handBack() on the thread that runs the player; the
// writing on the saver's own.

#include "player/PlayerConfig.h"

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace c3 {

class ConfigSaver {
  public:
    ConfigSaver();
    ~ConfigSaver();
    ConfigSaver(const ConfigSaver&) = delete;
    ConfigSaver& operator=(const ConfigSaver&) = delete;

    void write(std::string iniPath, PlayerConfig::Changes changes);
    // What reached the file since the last call counts as saved in config.
    void handBack(PlayerConfig& config);
    // Where the line about a failed write goes, on the saver's thread; standard error unless
    // replaced (tests replace it).
    using FailureLine = std::function<void(const std::string& line)>;
    void setFailureLine(FailureLine say);
    // Waits for the write under way and drops the one waiting; nothing is written after it.
    void finish();

  private:
    struct Job {
        std::string iniPath;
        PlayerConfig::Changes changes;
    };
    void run();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::optional<Job> waiting_;
    std::vector<PlayerConfig::Changes> written_;
    FailureLine sayFailure_;
    bool finishing_ = false;
    bool failing_ = false; // the last write failed (the saver's thread's own)
    std::thread thread_;
};

} // namespace c3
