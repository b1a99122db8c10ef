#pragma once
// A whole synthesised stem, at its own rate and channel count, written at once: a 16-bit PCM wav
// file or a VBR mp3 with its encoder tag (so a decoder knows the exact length and drops the
// encoder's delay and padding: loops stay gapless).

#include "demodata/Synth.h"

#include <string>

namespace c3::demo {

// Interleaved samples of the buffer, downmixed to mono when channels is 1.
std::vector<float> interleave(const Buffer& buf, int channels);

// Each returns an empty string on success, otherwise what went wrong and the system's reason.
std::string writeBytes(const std::string& path, const std::string& bytes);
std::string writeStemWav(const std::string& path, const Buffer& buf, int channels);
std::string writeStemMp3(const std::string& path, const Buffer& buf, int channels);

} // namespace c3::demo
