/*
 * Takes path and identity from one stat call per candidate, without opening the file.
 */
#include "engine/audio/StemFiles.h"

#include <sys/stat.h>

namespace c3::audio {

std::optional<FoundFile> findStemFile(const StemFiles& files) {
    for (const std::string& path : files) {
        struct stat st {};
        // Any stat failure, denied permission included, just moves on to the next path.
        if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        FileIdentity identity;
        identity.size = static_cast<std::uintmax_t>(st.st_size);
        // Seconds become 64-bit before scaling: 2 s and 5 ns give 2000000005.
        identity.modifiedNs = std::int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec;
        identity.device = st.st_dev;
        identity.inode = st.st_ino;
        identity.changedNs = std::int64_t{st.st_ctim.tv_sec} * 1000000000 + st.st_ctim.tv_nsec;
        return FoundFile{path, identity};
    }
    return std::nullopt;
}

} // namespace c3::audio
