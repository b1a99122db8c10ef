/*
 * Sorts output paths by what stands at the place they name, so that the renderer knows before a
 * run how to write each one, or that it cannot. refusedOutput puts several paths through
 * outputTarget and stops at the first bad one.
 */
#include "render/OutputTarget.h"

#include "gamedata/WriteTarget.h"

#include <filesystem>

namespace c3::render {

namespace fs = std::filesystem;

OutputTarget outputTarget(const std::string& path) {
    using Kind = OutputTarget::Kind;
    if (path == "-") return {Kind::Stream, path, {}};
    const fs::path target = WriteTarget(path);
    std::error_code ec;
    const fs::file_status status = fs::status(target, ec);
    switch (status.type()) {
    case fs::file_type::not_found:
    case fs::file_type::regular: return {Kind::File, target.string(), {}};
    case fs::file_type::fifo:
    case fs::file_type::character: return {Kind::Stream, target.string(), {}};
    case fs::file_type::directory:
        return {Kind::Refused, {}, "cannot write " + path + ": it is a folder"};
    default: break;
    }
    // Looked at only after the switch: a path where nothing stands yet may set ec too, and it is
    // still a file to create.
    if (ec) return {Kind::Refused, {}, "cannot write " + path + ": " + ec.message()};
    return {
        Kind::Refused, {}, "cannot write " + path + ": not a file, a FIFO or a character device"};
}

std::string refusedOutput(std::initializer_list<const std::string*> paths) {
    int toStandardOutput = 0;
    for (const std::string* path : paths) {
        if (path->empty()) continue;
        // Counted across all paths: with "-" for both the mix and the events, the second brings
        // the count to 2 and is refused.
        if (*path == "-" && ++toStandardOutput > 1)
            return "only one output can go to standard output (-)";
        if (OutputTarget t = outputTarget(*path); t.kind == OutputTarget::Kind::Refused)
            return t.error;
    }
    return {};
}

} // namespace c3::render
