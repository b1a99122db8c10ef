#include "gamedata/ConfigIni.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace c3 {
namespace {

namespace fs = std::filesystem;

constexpr const char* kBlanks = " \t\r\n\v\f";

std::string trim(const std::string& s) {
    const auto first = s.find_first_not_of(kBlanks);
    if (first == std::string::npos) return {};
    const auto last = s.find_last_not_of(kBlanks);
    return s.substr(first, last - first + 1);
}

std::string trimLeft(const std::string& s) {
    const auto first = s.find_first_not_of(kBlanks);
    return first == std::string::npos ? std::string{} : s.substr(first);
}

char lowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool sameName(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
    return true;
}

// A line break inside a name or value would split the line and could forge other keys.
std::string oneLine(std::string s) {
    for (char& c : s)
        if (c == '\n' || c == '\r') c = ' ';
    return s;
}

bool isComment(const std::string& line) {
    return !line.empty() && (line.front() == ';' || line.front() == '#');
}

std::optional<std::string> sectionName(const std::string& line) {
    if (line.empty() || line.front() != '[') return std::nullopt;
    const auto close = line.find(']');
    if (close == std::string::npos) return std::nullopt;
    return trim(line.substr(1, close - 1));
}

struct KeyLine {
    std::string key;
    std::string value;
};

std::optional<KeyLine> keyLine(const std::string& line) {
    if (isComment(line) || sectionName(line)) return std::nullopt;
    const auto eq = line.find('=');
    if (eq == std::string::npos) return std::nullopt;
    KeyLine k{trim(line.substr(0, eq)), trimLeft(line.substr(eq + 1))};
    if (k.key.empty()) return std::nullopt;
    return k;
}

// Index of the line holding key in the first place it occurs within a section of that name.
std::optional<std::size_t> findKeyLine(const std::vector<std::string>& lines,
                                       const std::string& section, const std::string& key) {
    bool inSection = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (const auto name = sectionName(lines[i])) {
            inSection = sameName(*name, section);
            continue;
        }
        if (!inSection) continue;
        if (const auto k = keyLine(lines[i]); k && sameName(k->key, key)) return i;
    }
    return std::nullopt;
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

} // namespace

ConfigIni::ConfigIni(std::string path) : path_(std::move(path)) {
    std::error_code ec;
    const auto status = fs::status(path_, ec);
    if (!fs::exists(status)) return;
    if (fs::is_directory(status)) {
        readError_ = "it is a folder";
        return;
    }
    std::ifstream in(path_, std::ios::binary);
    if (!in) {
        readError_ = errnoText(errno);
        return;
    }
    std::string line;
    bool first = true;
    while (std::getline(in, line)) {
        if (first && line.rfind("\xEF\xBB\xBF", 0) == 0) line.erase(0, 3);
        first = false;
        lines_.push_back(trim(line));
    }
    if (in.bad()) {
        readError_ = errnoText(errno);
        lines_.clear();
    }
}

std::optional<std::string> ConfigIni::find(const std::string& section,
                                           const std::string& key) const {
    const auto index = findKeyLine(lines_, section, key);
    if (!index) return std::nullopt;
    return keyLine(lines_[*index])->value;
}

std::string ConfigIni::read(const std::string& section, const std::string& key,
                            const std::string& fallback) const {
    return find(section, key).value_or(fallback);
}

void ConfigIni::write(const std::string& section, const std::string& key,
                      const std::string& value) {
    const std::string cleanKey = trim(oneLine(key));
    const std::string cleanValue = oneLine(value);
    if (const auto index = findKeyLine(lines_, section, cleanKey)) {
        // Keep the key as the file spells it.
        lines_[*index] = keyLine(lines_[*index])->key + "=" + cleanValue;
        return;
    }
    // Append after the last key of the first section of that name.
    std::optional<std::size_t> insertAfter;
    bool inSection = false;
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        if (const auto name = sectionName(lines_[i])) {
            if (insertAfter) break;
            inSection = sameName(*name, section);
            if (inSection) insertAfter = i;
            continue;
        }
        if (inSection && keyLine(lines_[i])) insertAfter = i;
    }
    const std::string newLine = cleanKey + "=" + cleanValue;
    if (insertAfter) {
        lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(*insertAfter) + 1, newLine);
        return;
    }
    if (!lines_.empty() && !lines_.back().empty()) lines_.emplace_back();
    lines_.push_back(enclosed("[", trim(oneLine(section)), "]"));
    lines_.push_back(newLine);
}

void ConfigIni::remove(const std::string& section, const std::string& key) {
    // Every occurrence goes, so that a duplicate cannot take the deleted key's place.
    while (const auto index = findKeyLine(lines_, section, key))
        lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(*index));
}

std::string ConfigIni::text() const {
    std::string out;
    for (const auto& line : lines_) {
        out += line;
        out += '\n';
    }
    return out;
}

std::string ConfigIni::save() const {
    const std::string failed = "Cannot write \"" + path_ + "\": ";
    // Never replace a file whose contents we could not see: they would be lost.
    if (!readError_.empty())
        return failed + "the existing file could not be read (" + readError_ + ")";

    fs::path target = path_;
    std::error_code ec;
    // Write through a symbolic link instead of replacing the link with a file.
    if (fs::is_symlink(fs::symlink_status(target, ec))) {
        const auto resolved = fs::weakly_canonical(target, ec);
        if (!ec) target = resolved;
    }
    fs::path folder = target.parent_path();
    if (folder.empty()) folder = ".";

    std::string tempName = (folder / enclosed(".", target.filename().string(), ".XXXXXX")).string();
    const int fd = ::mkstemp(tempName.data());
    if (fd < 0) return failed + errnoText(errno);

    auto fail = [&](int error) {
        ::close(fd);
        ::unlink(tempName.c_str());
        return failed + errnoText(error);
    };

    struct stat old {};
    const mode_t mode = (::stat(target.c_str(), &old) == 0) ? (old.st_mode & 07777) : 0644;
    if (::fchmod(fd, mode) != 0) return fail(errno);

    const std::string content = text();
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
    return {};
}

} // namespace c3
