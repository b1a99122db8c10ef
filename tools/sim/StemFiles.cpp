/*
 * Builds test audio with plain stream writes: writeToneWav() works out every size first, so the
 * header is right from the start and needs no seek back. put32() splits into two put16() calls,
 * low half first, giving the little-endian order wav files use on any host.
 */
#include "tools/sim/StemFiles.h"

#include <cmath>
#include <cstdint>
#include <fstream>
#include <numbers>
#include <stdexcept>

namespace c3::sim {

namespace {

void put16(std::ofstream& f, std::uint16_t v) {
    const char b[2] = {static_cast<char>(v & 0xff), static_cast<char>(v >> 8)};
    f.write(b, 2);
}

void put32(std::ofstream& f, std::uint32_t v) {
    put16(f, static_cast<std::uint16_t>(v & 0xffff));
    put16(f, static_cast<std::uint16_t>(v >> 16));
}

} // namespace

void writeToneWav(const std::filesystem::path& path, double seconds, double hz, double amplitude,
                  int rate, int channels) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream f(path, std::ios::binary);
    if (!f) throw std::runtime_error("cannot write " + path.string());
    const auto frames = static_cast<std::uint32_t>(std::lround(seconds * rate));
    const auto ch = static_cast<std::uint16_t>(channels);
    // Two bytes per sample: the probe's 0.1 s at 44100 Hz in stereo is 4410 frames, so 4410 * 2 *
    // 2 = 17640 bytes.
    const std::uint32_t dataBytes = frames * ch * 2u;
    f.write("RIFF", 4);
    // 36 is the header that follows this field: 4 for "WAVE", 24 for the format chunk, 8 for the
    // data chunk's head.
    put32(f, 36 + dataBytes);
    f.write("WAVEfmt ", 8);
    put32(f, 16);
    put16(f, 1);
    put16(f, ch);
    put32(f, static_cast<std::uint32_t>(rate));
    put32(f, static_cast<std::uint32_t>(rate) * ch * 2u);
    put16(f, static_cast<std::uint16_t>(ch * 2));
    put16(f, 16);
    f.write("data", 4);
    put32(f, dataBytes);
    for (std::uint32_t i = 0; i < frames; ++i) {
        const double x = amplitude * std::sin(2.0 * std::numbers::pi * hz * i / rate);
        const auto s = static_cast<std::int16_t>(std::lround(x * 32767.0));
        // Channels are interleaved, and each gets the same sample.
        for (int c = 0; c < channels; ++c) put16(f, static_cast<std::uint16_t>(s));
    }
}

void writeDataFolder(const std::filesystem::path& folder, const std::vector<std::string>& stems,
                     double seconds) {
    writeToneWav(folder / kProbeFile, 0.1);
    for (const std::string& stem : stems)
        writeToneWav(folder / stem.substr(0, 4) / (stem + ".wav"), seconds);
}

} // namespace c3::sim
