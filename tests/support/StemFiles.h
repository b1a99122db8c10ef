#pragma once
// Stem files written by the tests themselves: wav in several sample formats and mp3 (LAME), so
// every fixture can be regenerated and no binary test data is kept.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace c3::test {

enum class WavFormat { Pcm8, Pcm16, Pcm24, Float32 };

// Sample value in -1..1 for one frame and channel.
using SampleGenerator = std::function<float(std::int64_t frame, int channel)>;

// A sine of hz at the given rate; the right channel (if any) is phase-shifted by a quarter turn
// so channel swaps show up in comparisons.
SampleGenerator tone(double hz, int rate, float amplitude = 0.5f);
// A slow ramp from -amplitude to +amplitude over frames, repeating: every frame has its own value,
// which makes shifted or dropped frames visible.
SampleGenerator ramp(std::int64_t frames, float amplitude = 0.5f);

// Creates the parent folders. Throws std::runtime_error when the file cannot be written.
void writeWav(const std::filesystem::path& path, std::int64_t frames, int rate, int channels,
              WavFormat format, const SampleGenerator& generator);
// A 16-bit mono wav of silence, llround(seconds * rate) frames long.
void writeSilentWav(const std::filesystem::path& path, double seconds, int rate = 44100);

struct Mp3Options {
    int kbps = 128;      // constant bit rate, unless vbr
    bool vbr = false;    // variable bit rate (quality 4)
    bool lameTag = true; // write the info frame that carries the gapless length
};
void writeMp3(const std::filesystem::path& path, std::int64_t frames, int rate, int channels,
              const SampleGenerator& generator, const Mp3Options& options = {});

// The samples a 16-bit wav of the generator holds, as float (value / 32768), interleaved.
std::vector<float> pcm16Samples(std::int64_t frames, int channels,
                                const SampleGenerator& generator);

// A 16-bit wav of a sine of hz at amplitude (0..1), llround(seconds * rate) frames long.
void writeToneWav(const std::filesystem::path& path, double seconds, double hz = 440.0,
                  double amplitude = 0.25, int rate = 44100, int channels = 2);
// A data folder the player recognises: the probe file and, for each stem,
// folder/<first four characters>/<stem>.wav, a tone seconds long.
void writeDataFolder(const std::filesystem::path& folder, const std::vector<std::string>& stems,
                     double seconds);

// Writes raw bytes (garbage, truncated headers, zero-byte files).
void writeBytes(const std::filesystem::path& path, const std::vector<unsigned char>& bytes);
std::vector<unsigned char> readBytes(const std::filesystem::path& path);

} // namespace c3::test
