/*
 * Replaces a file's content through its own descriptor, guarded by a record on disk: a header
 * line, the target's absolute path, then the new content. OverwriteInPlace makes that record
 * durable before it touches the target and unlinks it only after the target is synced, so a crash
 * finds either the old file or the record whole. FinishUnfinishedOverwrite finds the record again
 * through the target's device and inode and replays it. The two share nothing in memory: the
 * record's name and first two lines are all that connects them.
 */
#include "gamedata/InPlaceWrite.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace c3 {
namespace {

namespace fs = std::filesystem;

// The first line of a redo copy; the second is the file's absolute path, then its content.
constexpr std::string_view kHeader = "corvane3-player unfinished overwrite\n";

std::string errnoText(int error) {
    return std::strerror(error);
}

// Only absolute values count: with XDG_STATE_HOME set to "state", HOME decides. An empty path
// tells callers that no copy can be kept.
fs::path stateFolder() {
    if (const char* state = std::getenv("XDG_STATE_HOME"); state && state[0] == '/')
        return fs::path(state) / "corvane3-player";
    if (const char* home = std::getenv("HOME"); home && home[0] == '/')
        return fs::path(home) / ".local/state/corvane3-player";
    return {};
}

// Device 5 and inode 77 give "unfinished-5-77". Overwriting in place keeps the inode, so a later
// run arrives at the same name.
fs::path redoCopyFor(const struct stat& st) {
    const fs::path folder = stateFolder();
    if (folder.empty()) return {};
    return folder / ("unfinished-" + std::to_string(st.st_dev) + "-" + std::to_string(st.st_ino));
}

// Writer and reader must both build the record's path line here, or the comparison on reading
// fails. Symbolic links are not resolved.
std::string absolutePath(const std::string& path) {
    std::error_code ec;
    const fs::path absolute = fs::absolute(path, ec);
    return ec ? path : absolute.lexically_normal().string();
}

// pwrite may take fewer bytes than asked, so the loop goes on from done. A result of 0 counts as
// failure, which rules out an endless loop; on a negative result errno is left for the caller.
bool writeAll(int fd, const std::string& bytes, off_t at) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n =
            ::pwrite(fd, bytes.data() + done, bytes.size() - done, at + static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

void syncFolder(const fs::path& folder) {
    if (const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// Halves of earlier copies of this file that never got their name (ended while written).
void removeHalfCopies(const fs::path& copy) {
    std::error_code ec;
    // The closing dot keeps "unfinished-5-7" from matching copies of "unfinished-5-77", and spares
    // the finished copy itself.
    const std::string prefix = copy.filename().string() + ".";
    for (const auto& entry : fs::directory_iterator(copy.parent_path(), ec))
        if (entry.path().filename().string().starts_with(prefix)) fs::remove(entry.path(), ec);
}

// The redo copy, whole on disk before it gets its name.
std::string writeRedoCopy(const fs::path& copy, const std::string& bytes) {
    std::error_code ec;
    fs::create_directories(copy.parent_path(), ec);
    removeHalfCopies(copy);
    // In the same folder as the final name, so the rename stays within one file system and is
    // atomic. mkstemp fills in the X's inside temp.
    std::string temp = copy.string() + ".XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) return errnoText(errno);
    const bool written = writeAll(fd, bytes, 0) && ::fsync(fd) == 0;
    // Taken before close, which may change errno.
    const int error = errno;
    // close comes first in the condition so that the descriptor is released on every path; the
    // rename is reached only when writing, syncing and closing all succeeded.
    if (::close(fd) != 0 || !written || ::rename(temp.c_str(), copy.c_str()) != 0) {
        const int failure = written ? errno : error;
        ::unlink(temp.c_str());
        return errnoText(failure);
    }
    // Makes the new name itself durable before the caller starts on the target.
    syncFolder(copy.parent_path());
    return {};
}

// Overwrites the open file with content: written from the start, cut to length, on disk.
bool overwrite(int fd, const std::string& content) {
    // Cutting comes last: when 100 bytes become 60, the write covers bytes 0 to 59 and ftruncate
    // drops the remaining 40.
    return writeAll(fd, content, 0) && ::ftruncate(fd, static_cast<off_t>(content.size())) == 0 &&
           ::fsync(fd) == 0;
}

} // namespace

std::string OverwriteInPlace(const std::string& path, const std::string& content) {
    // No O_TRUNC here: the old content must survive until the redo copy is on disk. O_NONBLOCK
    // keeps a FIFO without a reader from blocking the open.
    const int fd = ::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return errnoText(errno);
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return "it is not a regular file";
    }
    const fs::path copy = redoCopyFor(st);
    std::string failure;
    if (copy.empty()) {
        failure = "there is no folder for a safety copy (neither XDG_STATE_HOME nor HOME is set)";
    } else {
        std::string record(kHeader);
        record += absolutePath(path);
        record += '\n';
        record += content;
        // The target is touched only in the branch after this one, once the copy exists; without a
        // copy the file keeps its old content.
        if (std::string why = writeRedoCopy(copy, record); !why.empty())
            failure = "no safety copy could be written in " + copy.parent_path().string() + " (" +
                      why + ")";
        else if (!overwrite(fd, content))
            failure = errnoText(errno);
    }
    ::close(fd);
    if (failure.empty()) ::unlink(copy.c_str());
    return failure;
}

std::optional<std::string> FinishUnfinishedOverwrite(const std::string& path,
                                                     std::size_t maxBytes) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    const fs::path copy = redoCopyFor(st);
    if (copy.empty()) return std::nullopt;
    removeHalfCopies(copy);
    const int in = ::open(copy.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (in < 0) return std::nullopt;
    std::string record;
    struct stat copySt {};
    // The allowance above maxBytes is for the header and the path line. A larger copy is not read,
    // so record stays empty and fails the header check below.
    if (::fstat(in, &copySt) == 0 && S_ISREG(copySt.st_mode) &&
        static_cast<std::uint64_t>(copySt.st_size) <= maxBytes + kHeader.size() + 4096) {
        char chunk[1 << 16];
        for (ssize_t n; (n = ::read(in, chunk, sizeof chunk)) > 0;)
            record.append(chunk, static_cast<std::size_t>(n));
    }
    ::close(in);
    // A copy for another file that had this device and inode once is not this file's.
    const std::string head = std::string(kHeader) + absolutePath(path) + "\n";
    if (!record.starts_with(head)) return std::nullopt;
    std::string content = record.substr(head.size());
    if (const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        fd >= 0) {
        const bool done = overwrite(fd, content);
        ::close(fd);
        if (done) ::unlink(copy.c_str());
    }
    return content;
}

} // namespace c3
