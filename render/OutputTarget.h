#pragma once
// What an output path names decides how the renderer writes it. A regular file (or none yet) is
// staged beside itself and renamed over it at the end, all outputs or none; a symbolic link is
// followed, so its target is written and the link stays. A FIFO, a character device (/dev/null)
// or "-" (standard output) is a stream: written straight to as the run goes on, nothing staged.
// Anything else (a directory, a block device, a socket) is refused before any rendering.

#include <initializer_list>
#include <string>

namespace c3::render {

struct OutputTarget {
    enum class Kind { File, Stream, Refused } kind = Kind::Refused;
    std::string path;  // File: the file to replace (after links); Stream: what to open, or "-"
    std::string error; // Refused: why, one line naming the path as given
};

OutputTarget outputTarget(const std::string& path);

// The first of paths (empty ones left out) that is refused, or two of them that both go to
// standard output: one line; empty when every one can be written.
std::string refusedOutput(std::initializer_list<const std::string*> paths);

} // namespace c3::render
