#pragma once
// config.ini, read and written with our own rules: section and key names matched without regard
// to ASCII letter case; values taken verbatim (no quote processing: a value may hold '=', ';',
// '#', quotes and inner spaces); blanks around a line, and around the first '=' of a key line,
// dropped; a missing file, section or key reads as empty; writing or deleting one key keeps every
// other line, comment and their order. Lines starting with ';' or '#' are comments.
// Saving writes a temporary file in the same folder and renames it over the old one, so a failed
// or interrupted write never leaves a damaged file.

#include <optional>
#include <string>
#include <vector>

namespace c3 {

class ConfigIni {
  public:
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

    // Writes the file. Returns an empty string on success, otherwise a message for the user.
    std::string save() const;

    // The file's text as save() would write it.
    std::string text() const;

  private:
    std::string path_;
    std::vector<std::string> lines_; // trimmed lines as they stand in the file
    std::string readError_;          // set when the file exists but could not be read
};

} // namespace c3
