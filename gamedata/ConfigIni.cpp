#include "gamedata/ConfigIni.h"

#include "gamedata/AsciiCase.h"
#include "gamedata/InPlaceWrite.h"
#include "gamedata/WriteTarget.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace c3 {
namespace {

namespace fs = std::filesystem;

constexpr const char* kBlanks = " \t\r\n\v\f";

bool isBlank(char c) {
    return std::string_view(kBlanks).find(c) != std::string_view::npos;
}

std::string trim(const std::string& s) {
    const auto first = s.find_first_not_of(kBlanks);
    if (first == std::string::npos) return {};
    const auto last = s.find_last_not_of(kBlanks);
    return s.substr(first, last - first + 1);
}

// A line break inside a name or value would split the line and could forge other keys.
std::string oneLine(std::string s) {
    for (char& c : s)
        if (c == '\n' || c == '\r') c = ' ';
    return s;
}

// prefix + s + suffix by appending: GCC 12 at -O3 reports a false -Wrestrict for
// `const char* + std::string&&` inside the standard library (GCC bug 105329).
std::string enclosed(const char* prefix, const std::string& s, const char* suffix) {
    std::string out(prefix);
    out += s;
    out += suffix;
    return out;
}

std::string errnoText(int error) {
    return std::strerror(error);
}

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

std::string largerThan(std::size_t cap) {
    return enclosed("larger than ", std::to_string(cap >> 20), " MiB");
}

struct ReadResult {
    std::string bytes;
    std::string error; // empty: read, or there is no file
};

// Only a regular file is read: a FIFO would wait for a writer, a device may never end.
ReadResult readSmallRegularFile(const std::string& path, std::size_t cap) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) return {};
        return {{}, errnoText(errno)};
    }
    auto refusal = [cap](const struct stat& s) -> std::string {
        if (S_ISDIR(s.st_mode)) return "it is a folder";
        if (!S_ISREG(s.st_mode)) return "it is not a regular file";
        if (static_cast<std::uint64_t>(s.st_size) > cap)
            return enclosed("it is ", largerThan(cap), "");
        return {};
    };
    if (std::string why = refusal(st); !why.empty()) return {{}, why};

    // Non-blocking, so that a file swapped for a FIFO since the check cannot hold the start.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return {{}, errnoText(errno)};
    ReadResult r;
    if (::fstat(fd, &st) != 0) {
        r.error = errnoText(errno);
    } else if (std::string why = refusal(st); !why.empty()) {
        r.error = why;
    } else {
        char chunk[1 << 16];
        for (;;) {
            const ssize_t n = ::read(fd, chunk, sizeof chunk);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                r.error = errnoText(errno);
                break;
            }
            if (n == 0) break;
            r.bytes.append(chunk, static_cast<std::size_t>(n));
            if (r.bytes.size() > cap) { // it grew while we read
                r.error = enclosed("it is ", largerThan(cap), "");
                break;
            }
        }
    }
    ::close(fd);
    if (!r.error.empty()) r.bytes.clear();
    return r;
}

} // namespace

ConfigIni::ConfigIni(std::string path) : path_(std::move(path)) {
    ReadResult file = readSmallRegularFile(path_, MaxFileSize);
    readError_ = std::move(file.error);
    if (readError_.empty()) {
        if (auto unfinished = FinishUnfinishedOverwrite(WriteTarget(path_).string(), MaxFileSize))
            file.bytes = std::move(*unfinished);
        saved_ = file.bytes;
    }
    parse(file.bytes);
}

void ConfigIni::parse(std::string_view bytes) {
    if (bytes.substr(0, kByteOrderMark.size()) == kByteOrderMark) {
        bom_ = kByteOrderMark;
        bytes.remove_prefix(kByteOrderMark.size());
    }
    lines_.reserve(static_cast<std::size_t>(std::count(bytes.begin(), bytes.end(), '\n')) + 1);
    bool endSeen = false;
    while (!bytes.empty()) {
        const auto nl = bytes.find('\n');
        std::string_view content = bytes.substr(0, nl);
        End end = End::None;
        if (nl == std::string_view::npos) {
            bytes = {};
        } else {
            bytes.remove_prefix(nl + 1);
            end = End::Lf;
            if (!content.empty() && content.back() == '\r') {
                content.remove_suffix(1);
                end = End::CrLf;
            }
            if (!endSeen) lineEnd_ = end;
            endSeen = true;
        }
        lines_.push_back(parsed(std::string(content), end));
    }
}

ConfigIni::Line ConfigIni::parsed(std::string raw, End end) {
    Line l;
    l.raw = std::move(raw);
    l.end = end;
    const std::string& r = l.raw;
    const auto first = r.find_first_not_of(kBlanks);
    if (first == std::string::npos) return l;
    const auto last = r.find_last_not_of(kBlanks) + 1;
    auto at = [](std::size_t i) { return static_cast<std::uint32_t>(i); };
    if (r[first] == ';' || r[first] == '#') return l;
    if (r[first] == '[') {
        if (const auto close = r.find(']', first); close < last) {
            std::size_t a = first + 1, b = close;
            while (a < b && isBlank(r[a])) ++a;
            while (b > a && isBlank(r[b - 1])) --b;
            l.kind = Kind::Section;
            l.nameAt = at(a);
            l.nameEnd = at(b);
            return l;
        }
    }
    const auto eq = r.find('=', first);
    if (eq >= last) return l;
    std::size_t keyEnd = eq;
    while (keyEnd > first && isBlank(r[keyEnd - 1])) --keyEnd;
    if (keyEnd == first) return l;
    std::size_t valueAt = eq + 1;
    while (valueAt < last && isBlank(r[valueAt])) ++valueAt;
    l.kind = Kind::Key;
    l.nameAt = at(first);
    l.nameEnd = at(keyEnd);
    l.valueAt = at(valueAt);
    l.valueEnd = at(last);
    return l;
}

// Index of the line holding key in the first place it occurs within a section of that name.
std::optional<std::size_t> ConfigIni::findKeyLine(const std::string& section,
                                                  const std::string& key) const {
    bool inSection = false;
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        const Line& l = lines_[i];
        if (l.kind == Kind::Section)
            inSection = sameIgnoringAsciiCase(l.name(), section);
        else if (inSection && l.kind == Kind::Key && sameIgnoringAsciiCase(l.name(), key))
            return i;
    }
    return std::nullopt;
}

std::optional<std::string> ConfigIni::find(const std::string& section,
                                           const std::string& key) const {
    const auto index = findKeyLine(section, key);
    if (!index) return std::nullopt;
    return lines_[*index].value();
}

std::string ConfigIni::read(const std::string& section, const std::string& key,
                            const std::string& fallback) const {
    return find(section, key).value_or(fallback);
}

void ConfigIni::insert(std::size_t at, std::string raw) {
    // Only the last line may lack a line end, and it is no longer last.
    if (at == lines_.size() && at > 0 && lines_.back().end == End::None)
        lines_.back().end = lineEnd_;
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(at),
                  parsed(std::move(raw), lineEnd_));
}

void ConfigIni::write(const std::string& section, const std::string& key,
                      const std::string& value) {
    const std::string cleanKey = trim(oneLine(key));
    const std::string cleanValue = oneLine(value);
    if (const auto index = findKeyLine(section, cleanKey)) {
        Line& l = lines_[*index];
        if (l.value() == cleanValue) return; // unchanged lines keep every byte
        // Indentation, the key as the file spells it and the blanks around '=' stay.
        l = parsed(l.raw.substr(0, l.valueAt) + cleanValue, l.end);
        return;
    }
    // Append after the last key of the first section of that name.
    std::optional<std::size_t> insertAfter;
    bool inSection = false;
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        const Line& l = lines_[i];
        if (l.kind == Kind::Section) {
            if (insertAfter) break;
            inSection = sameIgnoringAsciiCase(l.name(), section);
            if (inSection) insertAfter = i;
            continue;
        }
        if (inSection && l.kind == Kind::Key) insertAfter = i;
    }
    const std::string newLine = cleanKey + "=" + cleanValue;
    if (insertAfter) {
        insert(*insertAfter + 1, newLine);
        return;
    }
    if (!lines_.empty() && lines_.back().raw.find_first_not_of(kBlanks) != std::string::npos)
        insert(lines_.size(), {});
    insert(lines_.size(), enclosed("[", trim(oneLine(section)), "]"));
    insert(lines_.size(), newLine);
}

void ConfigIni::remove(const std::string& section, const std::string& key) {
    // Every occurrence goes, so that a duplicate cannot take the deleted key's place.
    while (const auto index = findKeyLine(section, key))
        lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(*index));
}

std::string ConfigIni::text() const {
    std::string out = bom_;
    for (const auto& l : lines_) {
        out += l.raw;
        if (l.end == End::CrLf) out += "\r\n";
        if (l.end == End::Lf) out += '\n';
    }
    return out;
}

std::string ConfigIni::save() const {
    const std::string failed = "Cannot write \"" + path_ + "\": ";
    // Never replace a file whose contents we could not see: they would be lost.
    if (!readError_.empty())
        return failed + "the existing file could not be read (" + readError_ + ")";

    const std::string content = text();
    // Nothing changed, nothing written: a file that may be written in a folder that may not is
    // no reason for a message, and a file the user edits meanwhile is left alone.
    if (content == saved_) return {};
    // What could not be read again must not be written.
    if (content.size() > MaxFileSize) return failed + "it would be " + largerThan(MaxFileSize);

    const fs::path target = WriteTarget(path_);
    fs::path folder = target.parent_path();
    if (folder.empty()) folder = ".";

    std::string tempName = (folder / enclosed(".", target.filename().string(), ".XXXXXX")).string();
    const int fd = ::mkstemp(tempName.data());
    const int tempError = errno;
    std::error_code ec;
    if (fd < 0 && (tempError == EACCES || tempError == EPERM) && fs::is_regular_file(target, ec)) {
        // The folder may not be written, the file perhaps may.
        std::string why = OverwriteInPlace(target.string(), content);
        if (!why.empty()) return failed + why;
        saved_ = content;
        return {};
    }
    if (fd < 0) return failed + errnoText(tempError);

    auto fail = [&](int error) {
        ::close(fd);
        ::unlink(tempName.c_str());
        return failed + errnoText(error);
    };

    struct stat old {};
    const mode_t mode = (::stat(target.c_str(), &old) == 0) ? (old.st_mode & 07777) : 0644;
    if (::fchmod(fd, mode) != 0) return fail(errno);

    std::size_t done = 0;
    while (done < content.size()) {
        const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(errno);
        }
        done += static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0) return fail(errno);
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(tempName.c_str());
        return failed + errnoText(error);
    }
    if (::rename(tempName.c_str(), target.c_str()) != 0) {
        const int error = errno;
        ::unlink(tempName.c_str());
        return failed + errnoText(error);
    }
    // Make the rename itself durable; a failure here no longer endangers the file.
    if (const int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY); dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    saved_ = content;
    return {};
}

} // namespace c3
