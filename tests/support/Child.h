#pragma once
// A child process that ends with its owner: stopped (SIGTERM, then SIGKILL) and reaped on every
// path out, and killed by the kernel should the owning process itself die. For the daemons,
// recorders and programs that tests and benchmarks start.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace c3::test {

class Child {
  public:
    // Runs argv (looked up on PATH) with this process's environment, env's entries set over it
    // (an empty value leaves the variable out). Its standard output and error are appended to
    // log, or go to /dev/null without one.
    Child(std::vector<std::string> argv, const std::map<std::string, std::string>& env = {},
          const std::filesystem::path& log = {});
    ~Child() { stop(); }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // Exit status once it ended (128 + the signal for one that a signal ended), without waiting.
    std::optional<int> finished();
    // Waits up to limit for the end; its exit status, or nothing when it still runs.
    std::optional<int> waitFor(std::chrono::milliseconds limit);

    void signal(int sig) const;
    // SIGTERM, up to five seconds' grace, then SIGKILL. Returns the exit status.
    std::optional<int> stop();

    pid_t pid() const { return pid_; }

  private:
    pid_t pid_ = -1;
    std::optional<int> status_;
};

} // namespace c3::test
