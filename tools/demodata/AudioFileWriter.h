#pragma once
// Writes a synthesised stem as a 16-bit PCM wav file or as a VBR mp3 with its encoder tag (so a
// decoder knows the exact length and drops the encoder's delay and padding: loops stay gapless).

#include "tools/demodata/Synth.h"

#include <string>

namespace c3::demo {

// Interleaved samples of the buffer, downmixed to mono when channels is 1.
std::vector<float> interleave(const Buffer& buf, int channels);

// Both return an empty string on success, otherwise what went wrong.
std::string writeWav(const std::string& path, const Buffer& buf, int channels);
std::string writeMp3(const std::string& path, const Buffer& buf, int channels);

// The 16-bit value a sample is stored as in a wav file.
inline std::int16_t toPcm16(float v) {
    const float c = v > 1.0f ? 1.0f : (v < -1.0f ? -1.0f : v);
    const float s = c * 32767.0f;
    return static_cast<std::int16_t>(s < 0 ? s - 0.5f : s + 0.5f);
}

} // namespace c3::demo
