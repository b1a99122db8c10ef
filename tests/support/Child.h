#pragma once
// A child process that ends with its owner: stopped (SIGTERM, then SIGKILL) and reaped on every
// path out, and killed by the kernel should the owning process itself die. For every daemon,
// recorder and program that tests and benchmarks start.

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
    struct Setup {
        // Standard output and error are appended here; /dev/null when empty.
        std::filesystem::path log;
        // Standard error appended here instead, when given.
        std::filesystem::path errorLog;
        // Its working folder; this process's when empty.
        std::filesystem::path folder;
        // Standard output goes to a pipe that readLine() and readAll() read.
        bool outputToPipe = false;
        // Blocked from the start, so a signal sent at once waits until the program has its
        // handler in place (and unblocks it), whatever the machine's speed.
        int blockedSignal = 0;
    };

    // Runs argv (looked up on PATH) with this process's environment, env's entries set over it
    // (an empty value leaves the variable out).
    Child(std::vector<std::string> argv, const std::map<std::string, std::string>& env,
          const Setup& setup);
    Child(std::vector<std::string> argv, const std::map<std::string, std::string>& env = {},
          const std::filesystem::path& log = {})
        : Child(std::move(argv), env, logTo(log)) {}
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // Exit status once it ended (128 + the signal for one that a signal ended), without waiting.
    std::optional<int> finished();
    // Waits up to limit for the end; its exit status, or nothing when it still runs.
    std::optional<int> waitFor(std::chrono::duration<double> limit);

    void signal(int sig) const;
    // SIGTERM, up to five seconds' grace, then SIGKILL. Returns the exit status.
    std::optional<int> stop();

    // With outputToPipe: the next line of its output (without the newline), or what came before
    // the end of it. Blocks until then.
    std::string readLine();
    // With outputToPipe: all its output, once it closes its end.
    std::string readAll();

    static Setup logTo(const std::filesystem::path& log) {
        Setup setup;
        setup.log = log;
        return setup;
    }
    static Setup outputPiped() {
        Setup setup;
        setup.outputToPipe = true;
        return setup;
    }

    pid_t pid() const { return pid_; }

    struct Ran {
        std::optional<int> status; // nothing when it had to be ended
        std::string output;
    };
    // Runs a short command to its end (ended by `timeout` after limit, so a hung one cannot hold
    // the test): its standard output and exit status.
    static Ran run(std::vector<std::string> argv,
                   const std::map<std::string, std::string>& env = {},
                   std::chrono::seconds limit = std::chrono::seconds(60));

  private:
    pid_t pid_ = -1;
    int output_ = -1;
    std::optional<int> status_;
};

} // namespace c3::test
