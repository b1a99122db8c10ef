/*
 * Finds the session bus's socket and tests whether something replies on it, without using the bus
 * library. The address list is reduced to its first unix socket entry, a non-blocking socket
 * connects to it, and the opening bytes of the D-Bus authentication are sent; what the reply says
 * is not looked at. The waits of one probe share one deadline, so they do not add up beyond the
 * caller's limit.
 */
#include "app/BusProbe.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace c3 {
namespace {

using Clock = std::chrono::steady_clock;

// An address value with its %XX escapes undone.
std::string unescaped(const std::string& value) {
    std::string out;
    // In "a%20b" the %20 becomes a space: i += 2 and the loop's own ++i step over all three
    // characters. A % with fewer than two characters after it is copied as it stands.
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '%' && i + 2 < value.size()) {
            out += static_cast<char>(std::strtol(value.substr(i + 1, 2).c_str(), nullptr, 16));
            i += 2;
        } else {
            out += value[i];
        }
    }
    return out;
}

struct Socket {
    std::string path;
    bool abstract = false;
};

// The first "unix:path=..." or "unix:abstract=..." entry of the list.
bool firstUnixSocket(const std::string& address, Socket& socket) {
    std::size_t start = 0;
    while (start <= address.size()) {
        // After the last ';' find gives npos, which min turns into the list's length; start then
        // becomes size + 1 and ends the loop.
        const std::size_t end = std::min(address.find(';', start), address.size());
        const std::string entry = address.substr(start, end - start);
        start = end + 1;
        if (!entry.starts_with("unix:")) continue;
        std::size_t at = 5;
        while (at < entry.size()) {
            const std::size_t comma = std::min(entry.find(',', at), entry.size());
            const std::string pair = entry.substr(at, comma - at);
            at = comma + 1;
            for (const char* key : {"path=", "abstract="}) {
                if (!pair.starts_with(key)) continue;
                // Unescaping comes after the splitting, so an escaped comma (%2C) or semicolon
                // (%3B) in a path is not taken for a separator.
                socket.path = unescaped(pair.substr(std::strlen(key)));
                socket.abstract = key[0] == 'a';
                return !socket.path.empty();
            }
        }
    }
    return false;
}

// Waits for events on fd until the deadline; false when it passed first.
bool waitFor(int fd, short events, Clock::time_point deadline) {
    for (;;) {
        // Worked out anew on each round, so a poll cut short by a signal goes on with the time
        // left, not with the full wait.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        // Also keeps a negative count from poll, which would take it as no time limit.
        if (left.count() <= 0) return false;
        pollfd p{fd, events, 0};
        const int n = ::poll(&p, 1, static_cast<int>(left.count()));
        if (n > 0) return true;
        if (n < 0 && errno != EINTR) return false;
    }
}

} // namespace

std::string SessionBusAddress() {
    if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address)
        return address;
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
        const std::string path = std::string(runtime) + "/bus";
        struct stat st {};
        if (::stat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) return "unix:path=" + path;
    }
    return {};
}

BusAnswer ProbeBus(const std::string& address, std::chrono::milliseconds wait) {
    Socket target;
    if (!firstUnixSocket(address, target)) return BusAnswer::Unknown;
    sockaddr_un name{};
    name.sun_family = AF_UNIX;
    const std::size_t offset = target.abstract ? 1 : 0; // an abstract name starts with a 0 byte
    // With >= a byte stays free for the 0 that ends a path.
    if (target.path.size() + offset >= sizeof name.sun_path) return BusAnswer::Unknown;
    std::memcpy(name.sun_path + offset, target.path.data(), target.path.size());
    // A path is counted with its closing 0; an abstract name is not, as the kernel would take that
    // byte as part of the name. "/bus" counts 4 + 1 bytes, abstract "bus" 1 + 3.
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset +
                                               target.path.size() + (target.abstract ? 0 : 1));

    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return BusAnswer::Unknown;
    const auto deadline = Clock::now() + wait;
    BusAnswer answer = BusAnswer::Silent;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&name), length) != 0) {
        // A full backlog is a bus that does not answer; no socket at all is for Qt to report.
        if (errno != EAGAIN && errno != EINPROGRESS)
            answer = BusAnswer::Unknown;
        else if (!waitFor(fd, POLLOUT, deadline))
            answer = BusAnswer::Silent;
    }
    if (answer == BusAnswer::Silent) {
        // A credentials byte, then the first line of the authentication: any bus replies to it.
        const std::string hello = std::string(1, '\0') + "AUTH\r\n";
        // MSG_NOSIGNAL turns a peer that has hung up into an error return instead of a SIGPIPE.
        if (::send(fd, hello.data(), hello.size(), MSG_NOSIGNAL) !=
            static_cast<ssize_t>(hello.size())) {
            answer = BusAnswer::Unknown;
        } else if (waitFor(fd, POLLIN, deadline)) {
            char reply[64];
            answer =
                ::recv(fd, reply, sizeof reply, 0) > 0 ? BusAnswer::Answers : BusAnswer::Unknown;
        }
    }
    ::close(fd);
    return answer;
}

} // namespace c3
