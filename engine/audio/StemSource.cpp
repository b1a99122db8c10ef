/*
 * Opens a stem by its first bytes and hands the descriptor to one of two decoders behind a common
 * interface. openStemSource opens, checks and sniffs the file; from then on the chosen opener owns
 * the descriptor and closes it, either directly or through the source it builds. Reads go through
 * StemSource::read, which calls the decoder's readRaw and then cleans the samples in place, so
 * both formats deliver finite values in -1..1. Rate and channel count are fixed before a source is
 * returned and stay the same for its lifetime.
 */
#include "engine/audio/StemSource.h"

#include <fcntl.h>
#include <mpg123.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstring>

namespace c3::audio {
namespace {

// Rates a stem may have; outside, the resampler's work or its ratio would be absurd.
constexpr int kMinRate = 1000;
constexpr int kMaxRate = 768000;
// Bytes the mp3 decoder may skip looking for the next frame before it gives up.
constexpr long kMp3ResyncLimit = 4096;

// Takes the rate as a long because mpg123 reports one: the range is checked before open() narrows
// it to int.
bool plausible(long rate, int channels) {
    return rate >= kMinRate && rate <= kMaxRate && channels > 0;
}

class SndfileSource final : public StemSource {
  public:
    SndfileSource(SNDFILE* file, const SF_INFO& info, int fd) : file_(file), fd_(fd) {
        rate_ = info.samplerate;
        channels_ = info.channels;
    }
    ~SndfileSource() override {
        // The file was opened with SF_FALSE, so sf_close leaves the descriptor open and the close
        // after it is the only one.
        sf_close(file_);
        ::close(fd_);
    }
    SndfileSource(const SndfileSource&) = delete;
    SndfileSource& operator=(const SndfileSource&) = delete;

  private:
    std::int64_t readRaw(float* out, std::int64_t count) override {
        const sf_count_t n = sf_readf_float(file_, out, count);
        // A negative count must not get out: read() converts it to an unsigned size for
        // cleanSamples, where it would become huge.
        return n > 0 ? n : 0;
    }

    SNDFILE* file_;
    int fd_;
};

class Mpg123Source final : public StemSource {
  public:
    Mpg123Source(mpg123_handle* handle, int fd) : handle_(handle), fd_(fd) {}
    ~Mpg123Source() override {
        mpg123_close(handle_);
        mpg123_delete(handle_);
        ::close(fd_);
    }
    Mpg123Source(const Mpg123Source&) = delete;
    Mpg123Source& operator=(const Mpg123Source&) = delete;

    // Needs the output formats already set on the handle. On false the caller drops the source,
    // whose destructor frees the handle and the descriptor.
    bool open() {
        if (mpg123_open_fd(handle_, fd_) != MPG123_OK) return false;
        long rate = 0;
        int channels = 0;
        int encoding = 0;
        if (mpg123_getformat(handle_, &rate, &channels, &encoding) != MPG123_OK) return false;
        if (!plausible(rate, channels) || encoding != MPG123_ENC_FLOAT_32) return false;
        rate_ = static_cast<int>(rate);
        channels_ = channels;
        return true;
    }

  private:
    std::int64_t readRaw(float* out, std::int64_t count) override {
        if (done_) return 0;
        // mpg123_read counts bytes, not frames. In stereo a frame is 2 * 4 = 8 bytes, so 1024
        // frames ask for 8192 bytes, and 4096 bytes back are 512 frames. open() refused zero
        // channels, so the division below is defined.
        const std::size_t frameBytes = sizeof(float) * static_cast<std::size_t>(channels_);
        std::size_t bytes = 0;
        const int result =
            mpg123_read(handle_, out, static_cast<std::size_t>(count) * frameBytes, &bytes);
        if (result == MPG123_NEW_FORMAT) {
            // A stream that changes its rate or channels midway ends there: what follows would
            // be read with the wrong layout.
            long rate = 0;
            int channels = 0;
            int encoding = 0;
            mpg123_getformat(handle_, &rate, &channels, &encoding);
            if (rate != rate_ || channels != channels_) done_ = true;
        } else if (result != MPG123_OK) {
            done_ = true;
        }
        // Frames decoded before the end, an error or a format change still count; done_ only stops
        // the next call.
        return static_cast<std::int64_t>(bytes / frameBytes);
    }

    mpg123_handle* handle_;
    int fd_;
    bool done_ = false;
};

std::unique_ptr<StemSource> openWithSndfile(int fd) {
    SF_INFO info{};
    // The descriptor stays ours, closed once whether or not the open succeeds.
    SNDFILE* file = sf_open_fd(fd, SFM_READ, &info, SF_FALSE);
    if (!file) {
        ::close(fd);
        return nullptr;
    }
    // From here the source owns both file and descriptor, so the refusal below releases them by
    // returning.
    auto source = std::make_unique<SndfileSource>(file, info, fd);
    if ((info.format & SF_FORMAT_TYPEMASK) != SF_FORMAT_WAV ||
        !plausible(info.samplerate, info.channels))
        return nullptr;
    return source;
}

std::unique_ptr<StemSource> openWithMpg123(int fd) {
    int error = MPG123_OK;
    mpg123_handle* handle = mpg123_new(nullptr, &error);
    if (!handle) {
        ::close(fd);
        return nullptr;
    }
    auto source = std::make_unique<Mpg123Source>(handle, fd);
    mpg123_param(handle, MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_GAPLESS, 0.0);
    mpg123_param(handle, MPG123_RESYNC_LIMIT, kMp3ResyncLimit, 0.0);
    // Clears the default output formats, then allows only float, at each rate the library
    // supports. readRaw sizes its frames for float, and open() refuses any other encoding.
    mpg123_format_none(handle);
    const long* rates = nullptr;
    std::size_t count = 0;
    mpg123_rates(&rates, &count);
    for (std::size_t i = 0; i < count; ++i)
        mpg123_format(handle, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_FLOAT_32);
    if (!source->open()) return nullptr;
    return source;
}

} // namespace

std::int64_t StemSource::read(float* out, std::int64_t count) {
    const std::int64_t n = readRaw(out, count);
    cleanSamples(out, static_cast<std::size_t>(n) * static_cast<std::size_t>(channels_));
    return n;
}

void cleanSamples(float* samples, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        const float v = samples[i];
        // The finite test comes first: NaN fails both comparisons and would pass the clamp
        // unchanged. So 1.7 becomes 1, but infinity becomes 0.
        samples[i] = std::isfinite(v) ? (v > 1.0f ? 1.0f : (v < -1.0f ? -1.0f : v)) : 0.0f;
    }
}

StemFormat sniffStemFormat(const unsigned char* bytes, std::size_t size) {
    if (size >= 12 && std::memcmp(bytes, "RIFF", 4) == 0 && std::memcmp(bytes + 8, "WAVE", 4) == 0)
        return StemFormat::Wav;
    if (size >= 3 && std::memcmp(bytes, "ID3", 3) == 0) return StemFormat::Mp3;
    // An MPEG frame starts with eleven set bits: 0xFF, then the top three of the next byte. 0xFB &
    // 0xE0 is 0xE0, so FF FB matches.
    if (size >= 2 && bytes[0] == 0xFF && (bytes[1] & 0xE0) == 0xE0) return StemFormat::Mp3;
    return StemFormat::Unknown;
}

std::unique_ptr<StemSource> openStemSource(const std::string& path) {
    // Non-blocking, so a FIFO put in place of a checked file cannot hang the open.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return nullptr;
    struct stat st {};
    unsigned char head[12];
    // Stays -1 when fstat fails or the file is not regular; an empty file gives 0. Both end as
    // Unknown below.
    ssize_t got = -1;
    // Checks the opened descriptor, not the path, so the file checked is the file read. pread
    // leaves the offset at 0, where the decoder starts.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) got = ::pread(fd, head, sizeof head, 0);
    const StemFormat format =
        got > 0 ? sniffStemFormat(head, static_cast<std::size_t>(got)) : StemFormat::Unknown;
    if (format == StemFormat::Unknown) {
        ::close(fd);
        return nullptr;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return format == StemFormat::Wav ? openWithSndfile(fd) : openWithMpg123(fd);
}

} // namespace c3::audio
