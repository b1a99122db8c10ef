/*
 * Starts a program by fork and exec and then follows it through one pid. While pid_ is positive
 * the child has not been reaped yet; finished() and stop() are the two places that reap it, and
 * both then set pid_ to -1 and keep the result in status_, so later calls answer from there.
 * waitFor() polls finished(), stop() builds on waitFor(), and run() ties start, reading and
 * waiting together for short commands.
 */
#include "tests/support/Child.h"

#include "tests/support/Eventually.h"

#include <csignal>
#include <fcntl.h>
#include <pthread.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace c3::test {
namespace {

// Folds both ways of ending into one number, as shells do: exit 3 gives 3, death by SIGKILL (9)
// gives 137.
int exitStatus(int status) {
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

int openLog(const std::filesystem::path& path) {
    return path.empty() ? ::open("/dev/null", O_WRONLY | O_CLOEXEC)
                        : ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
}

} // namespace

Child::Child(std::vector<std::string> argv, const std::map<std::string, std::string>& env,
             const Setup& setup) {
    // Everything the child needs is built before the fork: after it, only async-signal-safe calls.
    std::vector<std::string> envStrings;
    // Drops every inherited variable that env names, even with an empty value; the loop below adds
    // back only the non-empty ones, so no name appears twice.
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        if (!env.contains(entry.substr(0, entry.find('=')))) envStrings.push_back(entry);
    }
    for (const auto& [key, value] : env)
        if (!value.empty()) envStrings.push_back(key + "=" + value);
    // These pointers lead into the strings of argv and envStrings, so neither vector may change
    // from here until the exec.
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& e : envStrings) envp.push_back(e.data());
    envp.push_back(nullptr);
    const int out = openLog(setup.log);
    const int err = setup.errorLog.empty() ? -1 : openLog(setup.errorLog);
    int pipeEnds[2] = {-1, -1};
    // Close-on-exec keeps the raw pipe ends out of the program; the copy that dup2 makes lacks the
    // flag, so its standard output survives. Without a pipe, readLine() and readAll() return empty
    // text.
    if (setup.outputToPipe && ::pipe2(pipeEnds, O_CLOEXEC) != 0) pipeEnds[0] = pipeEnds[1] = -1;
    sigset_t blocked;
    sigemptyset(&blocked);
    if (setup.blockedSignal != 0) sigaddset(&blocked, setup.blockedSignal);
    const char* folder = setup.folder.empty() ? nullptr : setup.folder.c_str();
    const pid_t parent = ::getpid();
    // Blocked here around the fork, so the child has it blocked from its first instant (a
    // signal sent as soon as the fork returns must not find it unprotected).
    sigset_t unblocked;
    ::pthread_sigmask(SIG_BLOCK, &blocked, &unblocked);
    pid_ = ::fork();
    if (pid_ == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) ::_exit(126); // the owner died before the line above
        // The order counts: the log takes both streams first, then the error log and the pipe each
        // replace one. With a pipe alone, standard error still goes to the log.
        if (out >= 0) {
            ::dup2(out, STDOUT_FILENO);
            ::dup2(out, STDERR_FILENO);
        }
        if (err >= 0) ::dup2(err, STDERR_FILENO);
        if (pipeEnds[1] >= 0) ::dup2(pipeEnds[1], STDOUT_FILENO);
        if (folder && ::chdir(folder) != 0) ::_exit(126);
        ::execvpe(args[0], args.data(), envp.data());
        ::_exit(127);
    }
    ::pthread_sigmask(SIG_SETMASK, &unblocked, nullptr);
    // The write end must close here, or a reader would never see the end of the output.
    for (const int fd : {out, err, pipeEnds[1]})
        if (fd >= 0) ::close(fd);
    output_ = pipeEnds[0];
}

Child::~Child() {
    // Reaped before the read end closes, so a child still writing as it shuts down meets no broken
    // pipe.
    stop();
    if (output_ >= 0) ::close(output_);
}

std::optional<int> Child::finished() {
    if (pid_ <= 0) return status_;
    int status = 0;
    // With WNOHANG the call returns 0 while the child runs, which leaves pid_ as it is.
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        status_ = exitStatus(status);
    }
    return pid_ <= 0 ? status_ : std::nullopt;
}

std::optional<int> Child::waitFor(std::chrono::duration<double> limit) {
    (void)eventually(
        "the child's end", [this] { return finished().has_value(); }, limit);
    return finished();
}

void Child::signal(int sig) const {
    // A reaped pid may already belong to another process, hence the check.
    if (pid_ > 0) ::kill(pid_, sig);
}

std::optional<int> Child::stop() {
    if (pid_ <= 0) return status_;
    ::kill(pid_, SIGTERM);
    ::kill(pid_, SIGCONT); // a stopped child ends only once it runs again
    // This tests for the presence of a status, so an exit status of 0 counts as ended too.
    if (waitFor(std::chrono::seconds(5))) return status_;
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    status_ = exitStatus(status);
    return status_;
}

std::string Child::readLine() {
    std::string line;
    // One byte per read, so nothing after the newline is taken from the next readLine() or
    // readAll().
    char c = 0;
    while (output_ >= 0 && ::read(output_, &c, 1) == 1 && c != '\n') line += c;
    return line;
}

Child::Ran Child::run(std::vector<std::string> argv, const std::map<std::string, std::string>& env,
                      std::chrono::seconds limit) {
    argv.insert(argv.begin(), {"timeout", std::to_string(limit.count())});
    Child child(std::move(argv), env, outputPiped());
    Ran ran;
    // Read before waiting: a command with more output than the pipe holds would otherwise block
    // and not end. The extra ten seconds below let `timeout` act first.
    ran.output = child.readAll();
    ran.status = child.waitFor(limit + std::chrono::seconds(10));
    return ran;
}

std::string Child::readAll() {
    std::string text;
    char buffer[4096];
    ssize_t n = 0;
    while (output_ >= 0 && (n = ::read(output_, buffer, sizeof buffer)) > 0)
        text.append(buffer, std::size_t(n));
    return text;
}

} // namespace c3::test
