#pragma once
// Small wav files a test writes for itself: a data folder the player recognises, with stems of a
// chosen length, so every run can be regenerated from the test's own source.

#include <filesystem>
#include <string>
#include <vector>

namespace c3::sim {

// 16-bit PCM wav: a sine of hz at amplitude (0..1), seconds long (rounded to whole frames).
void writeToneWav(const std::filesystem::path& path, double seconds, double hz = 440.0,
                  double amplitude = 0.25, int rate = 44100, int channels = 2);

// The file by which a data folder is recognised, relative to the folder.
inline constexpr const char* kProbeFile = "COMM/COMM_SqueeChirp.wav";

// Writes the probe file and, for each stem, folder/<first four characters>/<stem>.wav.
void writeDataFolder(const std::filesystem::path& folder, const std::vector<std::string>& stems,
                     double seconds);

} // namespace c3::sim
