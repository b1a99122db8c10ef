/*
 * Encodes a rendered buffer as a wav or mp3 file in memory and then writes it in one go through
 * writeBytes. Errors travel back as text, with an empty string for success. Because encoding
 * finishes before the file is opened, an encoder failure leaves an existing file untouched, but a
 * failed write can leave a partial one.
 */
#include "demodata/StemFileWriter.h"

#include "engine/audio/Pcm16.h"

#include <lame/lame.h>

#include <algorithm>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace c3::demo {

namespace {

// Low byte first, as wav requires, whatever the host's byte order: 0x1234 is stored as 34 12.
void put16(std::string& out, std::uint16_t v) {
    out.push_back(static_cast<char>(v & 0xff));
    out.push_back(static_cast<char>(v >> 8));
}

void put32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

// Lets unique_ptr close the encoder on each early return.
struct LameDeleter {
    void operator()(lame_global_flags* g) const { lame_close(g); }
};

} // namespace

std::string writeBytes(const std::string& path, const std::string& bytes) {
    // The system's reason goes with the failure: a full disk is to say so.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return "cannot create " + path + ": " + std::strerror(errno);
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        // A signal can interrupt the call before anything is written; that is no failure, so try
        // again.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // Copy the reason before closing, since close may change errno. A write of zero bytes
            // counts as a failure too, or the loop might never end.
            const std::string why = n < 0 ? std::strerror(errno) : "nothing written";
            ::close(fd);
            return "cannot write " + path + ": " + why;
        }
        // write may take fewer bytes than asked, so the next round continues after those already
        // stored.
        done += static_cast<std::size_t>(n);
    }
    // Some file systems report a failed write only at close.
    if (::close(fd) != 0) return "cannot write " + path + ": " + std::strerror(errno);
    return {};
}

// Channels must be 1 or 2: any other value takes the stereo branch, which fills two samples per
// frame. The right side must be as long as the left.
std::vector<float> interleave(const Buffer& buf, int channels) {
    const std::size_t n = buf.frames();
    std::vector<float> out(n * static_cast<std::size_t>(channels));
    for (std::size_t i = 0; i < n; ++i) {
        if (channels == 1) {
            out[i] = 0.5f * (buf.left[i] + buf.right[i]);
        } else {
            out[2 * i] = buf.left[i];
            out[2 * i + 1] = buf.right[i];
        }
    }
    return out;
}

std::string writeStemWav(const std::string& path, const Buffer& buf, int channels) {
    const std::vector<float> samples = interleave(buf, channels);
    // Two bytes per sample: one second of stereo at 44100 Hz is 88200 samples, or 176400 bytes.
    // The header's size fields have 32 bits, which limits the length of a stem.
    const auto dataBytes = static_cast<std::uint32_t>(samples.size() * 2);
    const auto blockAlign = static_cast<std::uint16_t>(channels * 2);
    std::string out;
    out.reserve(44 + dataBytes);
    out += "RIFF";
    // The RIFF size leaves out its own first 8 bytes, so the 44-byte header counts as 36.
    put32(out, 36 + dataBytes);
    out += "WAVEfmt ";
    put32(out, 16);
    put16(out, 1); // PCM
    put16(out, static_cast<std::uint16_t>(channels));
    put32(out, static_cast<std::uint32_t>(buf.rate));
    put32(out, static_cast<std::uint32_t>(buf.rate) * blockAlign);
    put16(out, blockAlign);
    put16(out, 16);
    out += "data";
    put32(out, dataBytes);
    // The cast to unsigned keeps the bit pattern of negative samples.
    for (float s : samples) put16(out, static_cast<std::uint16_t>(toPcm16(s)));
    return writeBytes(path, out);
}

std::string writeStemMp3(const std::string& path, const Buffer& buf, int channels) {
    std::unique_ptr<lame_global_flags, LameDeleter> lame(lame_init());
    if (!lame) return "mp3 encoder unavailable";
    lame_set_num_channels(lame.get(), channels);
    lame_set_in_samplerate(lame.get(), buf.rate);
    // Set explicitly, because LAME may otherwise choose a lower output rate for the quality asked
    // for.
    lame_set_out_samplerate(lame.get(), buf.rate);
    lame_set_mode(lame.get(), channels == 1 ? MONO : JOINT_STEREO);
    lame_set_VBR(lame.get(), vbr_default);
    lame_set_VBR_quality(lame.get(), 4.0f);
    lame_set_quality(lame.get(), 7); // fast: the whole set must stay quick to make
    lame_set_bWriteVbrTag(lame.get(), 1);
    if (lame_init_params(lame.get()) < 0) return "mp3 encoder rejected the settings for " + path;

    const std::size_t frames = buf.frames();
    // LAME's worst case is 1.25 bytes per sample plus 7200; the rest is headroom.
    std::vector<unsigned char> out(frames * 5 / 4 + 7200 + 16384);
    int written = 0;
    constexpr std::size_t kChunk = 8192;
    const std::vector<float> mono = channels == 1 ? interleave(buf, 1) : std::vector<float>{};
    for (std::size_t at = 0; at < frames; at += kChunk) {
        const int n = static_cast<int>(std::min(kChunk, frames - at));
        const float* l = channels == 1 ? mono.data() + at : buf.left.data() + at;
        const float* r = channels == 1 ? l : buf.right.data() + at;
        // Keeps 8192 * 5 / 4 + 7200 = 17440 bytes free for each chunk. Growing may move the
        // buffer, so the output pointer is worked out afresh in the call below.
        if (out.size() - static_cast<std::size_t>(written) < kChunk * 5 / 4 + 7200)
            out.resize(out.size() * 2);
        // The result may be 0 while the encoder holds samples back for a later frame; the flush
        // after the loop brings those out.
        const int got = lame_encode_buffer_ieee_float(lame.get(), l, r, n, out.data() + written,
                                                      static_cast<int>(out.size()) - written);
        if (got < 0) return "mp3 encoding failed for " + path;
        written += got;
    }
    const int tail =
        lame_encode_flush(lame.get(), out.data() + written, static_cast<int>(out.size()) - written);
    if (tail < 0) return "mp3 encoding failed for " + path;
    written += tail;
    // The first frame was left blank for the tag, which knows the length only now.
    unsigned char tag[2880];
    const std::size_t tagSize = lame_get_lametag_frame(lame.get(), tag, sizeof tag);
    // A size of 0 means there is no tag. The tag replaces the blank frame in place, so the byte
    // count stays the same.
    if (tagSize > 0 && tagSize <= static_cast<std::size_t>(written))
        std::copy(tag, tag + tagSize, out.begin());
    return writeBytes(path, std::string(reinterpret_cast<const char*>(out.data()),
                                        static_cast<std::size_t>(written)));
}

} // namespace c3::demo
