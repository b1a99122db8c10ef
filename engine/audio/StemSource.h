#pragma once
// A stem file at its own rate and channel count. The format is found from the first bytes, not
// from the name: RIFF/WAVE goes to the wav reader (libsndfile), an ID3 tag or an MPEG frame sync
// to the mp3 decoder (libmpg123), anything else is refused. Nothing a header claims about the
// length is trusted: the stem is as long as what decodes.
//
// Threads: the decode worker only. Opening reads the file.

#include <cstdint>
#include <memory>
#include <string>

namespace c3::audio {

class StemSource {
  public:
    virtual ~StemSource() = default;
    int rate() const { return rate_; }
    int channels() const { return channels_; }
    // Reads up to count frames, interleaved float, cleaned: NaN and infinities become 0, the rest
    // is clamped to -1..1. Returns 0 at the end or on an error.
    std::int64_t read(float* out, std::int64_t count);

  protected:
    virtual std::int64_t readRaw(float* out, std::int64_t count) = 0;
    int rate_ = 0;
    int channels_ = 0;
};

// The formats a stem may have, by its first bytes.
enum class StemFormat { Unknown, Wav, Mp3 };
StemFormat sniffStemFormat(const unsigned char* bytes, std::size_t size);

// Null when the file is not a regular file or holds nothing playable (zero bytes, an unknown
// format, a broken header, zero channels or an impossible rate).
std::unique_ptr<StemSource> openStemSource(const std::string& path);

// In place: NaN and infinities to 0, everything else clamped to -1..1.
void cleanSamples(float* samples, std::size_t count);

} // namespace c3::audio
