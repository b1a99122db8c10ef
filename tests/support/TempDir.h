#pragma once
// A fresh temporary folder for one test, removed with everything in it at the end.

#include <filesystem>
#include <string>

namespace c3::test {

class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // path() as a string with a trailing "/", the way data folder prefixes are written.
    std::string prefix() const { return path_.string() + "/"; }
    // Creates the parent folders and writes text to path() / relative.
    std::filesystem::path writeFile(const std::string& relative, const std::string& text) const;

  private:
    std::filesystem::path path_;
};

// The whole file as it is (empty when there is none).
std::string readText(const std::filesystem::path& path);

} // namespace c3::test
