#pragma once
// Where a stem's file is. The caller names the paths a stem may be at, in order (its naming rule
// is the caller's); the decode worker finds the first that is a regular file, after symlinks, so
// a folder or a device named like a stem hides nothing. Looking at files is the worker's job only:
// the thread that plays the music never waits on a disk.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace c3::audio {

// The paths a stem may be at, tried in order. The first one names the stem (its key).
using StemFiles = std::vector<std::string>;

// What tells one file's contents from another's without reading them. Size and modification
// time alone miss a stem replaced by one of the same size and time (cp -p, rsync -a, a restore):
// a replacement by rename has another inode, a rewrite in place a newer change time.
struct FileIdentity {
    std::uintmax_t size = 0;
    std::int64_t modifiedNs = 0; // modification time
    std::uintmax_t device = 0;
    std::uintmax_t inode = 0;
    std::int64_t changedNs = 0; // change time: set by every write and by setting the times
    bool operator==(const FileIdentity&) const = default;
};

struct FoundFile {
    std::string path;
    FileIdentity identity;
};

// Decode worker (and tools). The first of files that is a regular file; none when no path is.
std::optional<FoundFile> findStemFile(const StemFiles& files);

} // namespace c3::audio
