#pragma once
// config.ini, read and written with our own rules: section and key names matched without regard
// to ASCII letter case; values taken verbatim (no quote processing: a value may hold '=', ';',
// '#', quotes and inner spaces); blanks around a line, and around the first '=' of a key line,
// ignored when reading; a missing file, section or key reads as empty. Lines starting with ';'
// or '#' are comments.
// The file is outside input: only a regular file (after symbolic links) of at most MaxFileSize
// bytes is read; anything else (a folder, a FIFO, a device, a larger file) reads as empty and is
// never overwritten. Saving rewrites only the lines that changed and keeps every other byte (a
// byte order mark, line ends, indentation, trailing blanks, other sections); new lines take the
// file's line ends. It writes a temporary file in the same folder and renames it over the old
// one, so a failed or interrupted write never leaves a damaged file; through a symbolic link it
// writes the file the link names (also one that does not exist yet), and the link stays. When
// the folder may not be written but the file may, the file is rewritten in place with a redo
// copy (InPlaceWrite.h). Nothing changed since the file was read or last saved, nothing is
// written.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace c3 {

class ConfigIni {
  public:
    static constexpr std::size_t MaxFileSize = 1 << 20;

    // Reads the file; a missing file reads as empty. A file that exists but cannot be read also
    // reads as empty, and save() then refuses to overwrite it.
    explicit ConfigIni(std::string path);

    const std::string& path() const { return path_; }
    std::optional<std::string> find(const std::string& section, const std::string& key) const;
    std::string read(const std::string& section, const std::string& key,
                     const std::string& fallback = {}) const;
    // Sets the key (the section is appended when missing). Changes memory only; see save().
    void write(const std::string& section, const std::string& key, const std::string& value);
    // Deletes the key when it is there.
    void remove(const std::string& section, const std::string& key);

    // Writes the file when its bytes changed. Returns an empty string on success (also when there
    // was nothing to write), otherwise a message for the user.
    std::string save() const;

    // The file's bytes as save() would write them.
    std::string text() const;

  private:
    enum class Kind : std::uint8_t { Other, Section, Key };
    enum class End : std::uint8_t { None, Lf, CrLf }; // None: a last line without a line end
    struct Line {
        std::string raw; // as in the file, without its line end
        End end = End::None;
        Kind kind = Kind::Other;
        // Offsets into raw: the section's or the key's name (blanks excluded), and for a key its
        // value (blanks after '=' and at the end of the line excluded).
        std::uint32_t nameAt = 0, nameEnd = 0, valueAt = 0, valueEnd = 0;
        std::string_view name() const {
            return std::string_view(raw).substr(nameAt, nameEnd - nameAt);
        }
        std::string value() const { return raw.substr(valueAt, valueEnd - valueAt); }
    };

    static Line parsed(std::string raw, End end);
    void parse(std::string_view bytes);
    std::optional<std::size_t> findKeyLine(const std::string& section,
                                           const std::string& key) const;
    void insert(std::size_t at, std::string raw);

    std::string path_;
    std::string bom_;       // a UTF-8 byte order mark the file starts with, kept as it is
    End lineEnd_ = End::Lf; // for new lines: the file's first line end
    std::vector<Line> lines_;
    std::string readError_;     // set when the file exists but could not be read
    mutable std::string saved_; // the file's bytes as read or last saved
};

} // namespace c3
