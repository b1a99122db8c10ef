/*
 * Turns a generator function, asked for one sample per frame and channel, into wav files through
 * libsndfile and mp3 files through LAME. Both writers pull blocks of up to 4096 frames and pass
 * absolute frame numbers, so a signal runs on unbroken across blocks. The tone, silence and data
 * folder helpers all end in writeWav(). pcm16Samples() runs the same generator through the same
 * 16-bit conversion without a file, which gives tests the exact values to expect from a decoder.
 * The writers report failures as std::runtime_error.
 */
#include "tests/support/StemFiles.h"

#include "engine/audio/Pcm16.h"
#include "gamedata/DataFolder.h"

#include <lame/lame.h>
#include <sndfile.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <numbers>
#include <stdexcept>

namespace c3::test {
namespace {

// A bare file name has an empty parent path, and creating a folder from an empty path is an error,
// so that case is skipped. Folders that already exist are fine.
void makeParent(const std::filesystem::path& path) {
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
}

// Gives just the sample format; writeWav() combines it with the wav container flag.
int sndfileSubtype(WavFormat format) {
    switch (format) {
    case WavFormat::Pcm8: return SF_FORMAT_PCM_U8;
    case WavFormat::Pcm16: return SF_FORMAT_PCM_16;
    case WavFormat::Pcm24: return SF_FORMAT_PCM_24;
    case WavFormat::Float32: return SF_FORMAT_FLOAT;
    }
    // Reached just for a value outside the enum.
    return SF_FORMAT_PCM_16;
}

// The division is exact, since a 16-bit integer fits a float's mantissa and 32768 is a power of
// two: 16384 gives 0.5.
float quantise16(float v) {
    return static_cast<float>(toPcm16(v)) / 32768.0f;
}

} // namespace

SampleGenerator tone(double hz, int rate, float amplitude) {
    return [hz, rate, amplitude](std::int64_t frame, int channel) {
        // The phase comes from the frame number and is not accumulated, so no error builds up. At
        // 441 Hz and rate 44100 a period is 100 frames: frame 0 gives 0 on the left and the full
        // amplitude on the right, frame 25 the reverse.
        const double phase = 2.0 * std::numbers::pi * hz * static_cast<double>(frame) / rate +
                             (channel == 0 ? 0.0 : std::numbers::pi / 2.0);
        return amplitude * static_cast<float>(std::sin(phase));
    };
}

SampleGenerator ramp(std::int64_t frames, float amplitude) {
    return [frames, amplitude](std::int64_t frame, int channel) {
        // frames must not be 0. With frames 4 and amplitude 0.5 the left channel runs -0.5, -0.25,
        // 0, 0.25 and frame 4 starts again at -0.5; other channels get the negated value.
        const double t = static_cast<double>(frame % frames) / static_cast<double>(frames);
        const double v = (2.0 * t - 1.0) * amplitude;
        return static_cast<float>(channel == 0 ? v : -v);
    };
}

void writeWav(const std::filesystem::path& path, std::int64_t frames, int rate, int channels,
              WavFormat format, const SampleGenerator& generator) {
    makeParent(path);
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | sndfileSubtype(format);
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    // There is no handle to ask after a failed open, so the null argument fetches the library's
    // last open error.
    if (!file)
        throw std::runtime_error("cannot write " + path.string() + ": " + sf_strerror(nullptr));
    // Without clipping, a float beyond full scale would wrap round when libsndfile converts it to
    // integers.
    sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    std::vector<float> block;
    std::vector<short> shorts;
    constexpr std::int64_t kBlock = 4096;
    // The last block may be shorter: 10000 frames go out as 4096, 4096 and 1808. With 0 frames the
    // file has a header and no samples.
    for (std::int64_t start = 0; start < frames; start += kBlock) {
        const std::int64_t n = std::min(kBlock, frames - start);
        block.resize(static_cast<std::size_t>(n * channels));
        for (std::int64_t i = 0; i < n; ++i)
            for (int c = 0; c < channels; ++c)
                block[static_cast<std::size_t>(i * channels + c)] = generator(start + i, c);
        // 16-bit samples are written as integers so that pcm16Samples() matches them bit for bit.
        sf_count_t written = 0;
        if (format == WavFormat::Pcm16) {
            shorts.resize(block.size());
            for (std::size_t k = 0; k < block.size(); ++k) shorts[k] = toPcm16(block[k]);
            written = sf_writef_short(file, shorts.data(), n);
        } else {
            written = sf_writef_float(file, block.data(), n);
        }
        // The handle is a plain C pointer, so it has to be closed before the throw.
        if (written != n) {
            sf_close(file);
            throw std::runtime_error("short write to " + path.string());
        }
    }
    sf_close(file);
}

void writeSilentWav(const std::filesystem::path& path, double seconds, int rate) {
    const auto frames = static_cast<std::int64_t>(std::llround(seconds * rate));
    writeWav(path, frames, rate, 1, WavFormat::Pcm16, [](std::int64_t, int) { return 0.0f; });
}

// The whole stream is collected in memory and written at the end, because the info frame at its
// start can be filled in only after the last sample is encoded.
void writeMp3(const std::filesystem::path& path, std::int64_t frames, int rate, int channels,
              const SampleGenerator& generator, const Mp3Options& options) {
    makeParent(path);
    lame_global_flags* lame = lame_init();
    if (!lame) throw std::runtime_error("lame_init failed");
    lame_set_in_samplerate(lame, rate);
    // Left unset, LAME may pick a lower output rate for a low bit rate and resample, and the frame
    // count would no longer match the input.
    lame_set_out_samplerate(lame, rate);
    lame_set_num_channels(lame, channels);
    lame_set_mode(lame, channels == 1 ? MONO : JOINT_STEREO);
    lame_set_bWriteVbrTag(lame, options.lameTag ? 1 : 0);
    if (options.vbr) {
        lame_set_VBR(lame, vbr_default);
        lame_set_VBR_quality(lame, 4.0f);
    } else {
        lame_set_brate(lame, options.kbps);
    }
    // The settings above take effect here, so they must all be made before this call.
    if (lame_init_params(lame) < 0) {
        lame_close(lame);
        throw std::runtime_error("lame_init_params failed");
    }
    std::vector<unsigned char> out;
    std::vector<float> left, right;
    // LAME's worst case is 1.25 * samples + 7200 bytes, so 12320 for a block of 4096; 65536 leaves
    // ample room, also for the flush.
    std::vector<unsigned char> chunk(1 << 16);
    constexpr std::int64_t kBlock = 4096;
    for (std::int64_t start = 0; start < frames; start += kBlock) {
        const int n = static_cast<int>(std::min(kBlock, frames - start));
        left.resize(static_cast<std::size_t>(n));
        right.resize(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i) {
            left[static_cast<std::size_t>(i)] = generator(start + i, 0);
            right[static_cast<std::size_t>(i)] = channels > 1 ? generator(start + i, 1) : 0.0f;
        }
        // Returns the bytes produced, which may be 0 while LAME still gathers samples for a frame;
        // negative values are errors.
        const int written = lame_encode_buffer_ieee_float(
            lame, left.data(), right.data(), n, chunk.data(), static_cast<int>(chunk.size()));
        if (written < 0) {
            lame_close(lame);
            throw std::runtime_error("lame encode failed");
        }
        out.insert(out.end(), chunk.begin(), chunk.begin() + written);
    }
    // Brings out the samples LAME still holds, padded to a full frame; without it the end of the
    // sound would be missing.
    const int flushed = lame_encode_flush(lame, chunk.data(), static_cast<int>(chunk.size()));
    if (flushed > 0) out.insert(out.end(), chunk.begin(), chunk.begin() + flushed);
    if (options.lameTag) {
        // The info frame is only complete once everything is encoded; it replaces the
        // placeholder frame at the start of the stream.
        std::vector<unsigned char> tag(8192);
        // A size of 0 means there is no tag. The tag overwrites bytes in place, so the stream
        // keeps its length.
        const std::size_t size = lame_get_lametag_frame(lame, tag.data(), tag.size());
        if (size > 0 && size <= out.size())
            std::copy(tag.begin(), tag.begin() + static_cast<std::ptrdiff_t>(size), out.begin());
    }
    lame_close(lame);
    writeBytes(path, out);
}

// Frame i of channel c lands at i * channels + c: in stereo, the right sample of frame 3 is at
// index 7.
std::vector<float> pcm16Samples(std::int64_t frames, int channels,
                                const SampleGenerator& generator) {
    std::vector<float> samples(static_cast<std::size_t>(frames * channels));
    for (std::int64_t i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            samples[static_cast<std::size_t>(i * channels + c)] = quantise16(generator(i, c));
    return samples;
}

void writeBytes(const std::filesystem::path& path, const std::vector<unsigned char>& bytes) {
    makeParent(path);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    // A failed open also sets the stream's error state, so one check covers both the open and the
    // write. An empty vector leaves an empty file.
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

// A file that cannot be opened gives an empty vector, the same as an empty file.
std::vector<unsigned char> readBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeToneWav(const std::filesystem::path& path, double seconds, double hz, double amplitude,
                  int rate, int channels) {
    writeWav(path, std::llround(seconds * rate), rate, channels, WavFormat::Pcm16,
             tone(hz, rate, static_cast<float>(amplitude)));
}

// The stem "ma_theme" goes to folder/ma_t/ma_theme.wav. A stem shorter than four characters gives
// its whole name to the folder.
void writeDataFolder(const std::filesystem::path& folder, const std::vector<std::string>& stems,
                     double seconds) {
    writeToneWav(folder / ProbeFile, 0.1);
    for (const std::string& stem : stems)
        writeToneWav(folder / stem.substr(0, 4) / (stem + ".wav"), seconds);
}

} // namespace c3::test
