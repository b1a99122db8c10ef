/*
 * Writes float samples as 16-bit wav, RF64 or FLAC through libsndfile, to a path or an open
 * descriptor. Samples are converted and gathered in memory, handed over in large blocks, and the
 * remainder goes out at close. The first write error is kept: later writes then do nothing and
 * close() returns it. A file opened by path is also opened again after closing to compare its
 * length and channels.
 */
#include "render/MixWriter.h"

#include "engine/audio/AudioLayer.h"
#include "engine/audio/Pcm16.h"

#include <sndfile.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace c3::render {

namespace {

constexpr std::size_t kFlushFrames = 1 << 15;
// The most 16-bit stereo frames a RIFF wav holds: its sizes are 32-bit, and its header and chunk
// sizes count too (with a margin for what a header may hold).
constexpr std::int64_t kMaxRiffFrames = (std::int64_t{0xFFFFFFFF} - 4096) / 4;

SNDFILE* sf(void* p) {
    return static_cast<SNDFILE*>(p);
}

bool endsWithFlac(const std::string& path) {
    return path.size() >= 5 && path.compare(path.size() - 5, 5, ".flac") == 0;
}

// The expected length, not the written one, picks the container: up to 1073740799 frames give a
// plain wav, one more gives RF64. FLAC ignores it.
SF_INFO infoFor(bool flac, std::int64_t expectedFrames) {
    SF_INFO info{};
    info.samplerate = audio::kOutputRate;
    info.channels = audio::kOutputChannels;
    const int container =
        flac ? SF_FORMAT_FLAC : (expectedFrames > kMaxRiffFrames ? SF_FORMAT_RF64 : SF_FORMAT_WAV);
    info.format = container | SF_FORMAT_PCM_16;
    return info;
}

// Lowest byte first whatever the host's order: 44100 (0xAC44) in four bytes becomes 44 AC 00 00.
void putLe(unsigned char* at, std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) at[i] = static_cast<unsigned char>(v >> (8 * i));
}

// The header of a 16-bit stereo wav of unknown length: readers take the data to the stream's end.
bool writeStreamWavHeader(int fd) {
    unsigned char h[44] = {'R', 'I', 'F', 'F', 0, 0, 0,   0,   'W', 'A', 'V', 'E', 'f', 'm', 't',
                           ' ', 0,   0,   0,   0, 0, 0,   0,   0,   0,   0,   0,   0,   0,   0,
                           0,   0,   0,   0,   0, 0, 'd', 'a', 't', 'a', 0,   0,   0,   0};
    constexpr std::uint32_t kBlock = audio::kOutputChannels * 2;
    putLe(h + 4, 0xFFFFFFFF, 4);
    putLe(h + 16, 16, 4); // the fmt chunk's size
    putLe(h + 20, 1, 2);  // PCM
    putLe(h + 22, audio::kOutputChannels, 2);
    putLe(h + 24, audio::kOutputRate, 4);
    putLe(h + 28, audio::kOutputRate * kBlock, 4);
    putLe(h + 32, kBlock, 2);
    putLe(h + 34, 16, 2);
    putLe(h + 40, 0xFFFFFFFF, 4);
    // A pipe may take part of the header: after 20 of the 44 bytes the next round sends the other
    // 24. An interrupted call is simply repeated.
    for (std::size_t done = 0; done < sizeof h;) {
        const ssize_t n = ::write(fd, h + done, sizeof h - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

MixWriter::~MixWriter() {
    close();
}

// An explicit flac wins over the file name; without one the ending decides, in lower case only.
std::string MixWriter::open(const std::string& path, std::int64_t expectedFrames,
                            std::optional<bool> flac) {
    SF_INFO info = infoFor(flac.value_or(endsWithFlac(path)), expectedFrames);
    file_ = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file_) return "cannot write audio file " + path + ": " + sf_strerror(nullptr);
    path_ = path;
    pending_.reserve(kFlushFrames * audio::kOutputChannels);
    return {};
}

std::string MixWriter::openStream(int fd, const std::string& name, bool flac,
                                  std::int64_t expectedFrames) {
    SF_INFO info = infoFor(flac, expectedFrames);
    // libsndfile writes a wav only where it can seek back to its header.
    if (!flac && ::lseek(fd, 0, SEEK_CUR) < 0) {
        if (!writeStreamWavHeader(fd)) {
            // Read before the close, which may change errno.
            const std::string why = std::strerror(errno);
            ::close(fd);
            return "cannot write audio to " + name + ": " + why;
        }
        // The header is already out, so libsndfile must add none of its own; wav samples are
        // little-endian.
        info.format = SF_FORMAT_RAW | SF_FORMAT_PCM_16 | SF_ENDIAN_LITTLE;
    }
    // SF_TRUE hands fd over: sf_close() closes it, so the caller must not.
    file_ = sf_open_fd(fd, SFM_WRITE, &info, SF_TRUE);
    if (!file_) {
        ::close(fd);
        return "cannot write audio to " + name + ": " + sf_strerror(nullptr);
    }
    path_ = name;
    // The name serves for messages here and need not be a path that can be opened again.
    readBack_ = false;
    pending_.reserve(kFlushFrames * audio::kOutputChannels);
    return {};
}

void MixWriter::write(const float* samples, std::size_t frames) {
    if (!file_ || !error_.empty()) return;
    const std::size_t n = frames * audio::kOutputChannels;
    for (std::size_t i = 0; i < n; ++i) pending_.push_back(toPcm16(samples[i]));
    // Checked after a whole block, so the buffer can pass the mark: blocks of 441 frames flush at
    // the 75th, with 33075 frames.
    if (pending_.size() >= kFlushFrames * audio::kOutputChannels) error_ = flush();
}

// The buffer is emptied even when the write falls short; only the frames libsndfile took are
// counted, for the comparison in checkReadBack().
std::string MixWriter::flush() {
    const auto frames = static_cast<sf_count_t>(pending_.size() / audio::kOutputChannels);
    const sf_count_t written = sf_writef_short(sf(file_), pending_.data(), frames);
    pending_.clear();
    if (written > 0) framesWritten_ += written;
    if (written != frames)
        return "writing audio file " + path_ + " failed: " + sf_strerror(sf(file_));
    return {};
}

// May be called again: with the file gone it returns the same result. After a failed write the
// pending samples are left out, but the file is still closed.
std::string MixWriter::close() {
    if (!file_) return error_;
    if (error_.empty() && !pending_.empty()) error_ = flush();
    if (sf_close(sf(file_)) != 0 && error_.empty())
        error_ = "closing audio file " + path_ + " failed";
    file_ = nullptr;
    // Must follow sf_close(), which completes the header that is read back.
    if (error_.empty() && readBack_) error_ = checkReadBack();
    return error_;
}

std::string MixWriter::checkReadBack() const {
    SF_INFO info{};
    SNDFILE* back = sf_open(path_.c_str(), SFM_READ, &info);
    if (!back) return "audio file " + path_ + " does not read back: " + sf_strerror(nullptr);
    sf_close(back);
    // Compares what the header reports; the samples themselves are not read.
    if (info.frames != framesWritten_ || info.channels != audio::kOutputChannels)
        return "audio file " + path_ + " reads back as " + std::to_string(info.frames) +
               " frames of the " + std::to_string(framesWritten_) + " written";
    return {};
}

} // namespace c3::render
