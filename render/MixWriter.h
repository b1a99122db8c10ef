#pragma once
// The renderer's mix as it is made: a 44100 Hz stereo 16-bit file (wav, or flac when the name
// ends in ".flac"), written in chunks as the run goes on.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace c3::render {

class MixWriter {
  public:
    MixWriter() = default;
    ~MixWriter();
    MixWriter(const MixWriter&) = delete;
    MixWriter& operator=(const MixWriter&) = delete;

    // Returns an empty string on success, otherwise what failed.
    std::string open(const std::string& path);
    // samples: interleaved stereo float, 2 * frames values; clipped to -1..1.
    void write(const float* samples, std::size_t frames);
    // Returns an empty string on success, otherwise what failed.
    std::string close();

  private:
    std::string flush();

    void* file_ = nullptr; // SNDFILE*
    std::string path_;
    std::vector<std::int16_t> pending_;
    std::string error_;
};

} // namespace c3::render
