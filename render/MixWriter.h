#pragma once
// The renderer's mix as it is made: a 44100 Hz stereo 16-bit file (wav, or flac when the name
// ends in ".flac"), written in chunks as the run goes on. A wav whose data may pass 4 GiB, which
// a RIFF size cannot hold, is written as RF64 (the wav of broadcasters, which libsndfile and most
// editors read). Closing reads the file's header back: a file that does not read back as every
// frame written is a failure, never a success.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace c3::render {

class MixWriter {
  public:
    MixWriter() = default;
    ~MixWriter();
    MixWriter(const MixWriter&) = delete;
    MixWriter& operator=(const MixWriter&) = delete;

    // expectedFrames: how many frames the run may write at most (0: unknown, a wav stays RIFF).
    // flac: the format when not the path's ending (a staged name, a link's target) tells it.
    // Returns an empty string on success, otherwise what failed.
    std::string open(const std::string& path, std::int64_t expectedFrames = 0,
                     std::optional<bool> flac = std::nullopt);
    // A stream (a pipe, a FIFO, a device, standard output) taken over from the caller: written to
    // as the run goes and never read back; closed by close(). A wav the stream cannot seek back
    // in carries the largest sizes in its header, as its length is not known when it starts.
    // name: how messages call it.
    std::string openStream(int fd, const std::string& name, bool flac,
                           std::int64_t expectedFrames = 0);
    // samples: interleaved stereo float, 2 * frames values; clipped to -1..1.
    void write(const float* samples, std::size_t frames);
    // Returns an empty string on success, otherwise what failed.
    std::string close();

  private:
    std::string flush();
    std::string checkReadBack() const;

    void* file_ = nullptr; // SNDFILE*
    std::string path_;
    bool readBack_ = true;
    std::int64_t framesWritten_ = 0;
    std::vector<std::int16_t> pending_;
    std::string error_;
};

} // namespace c3::render
