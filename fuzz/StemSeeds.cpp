// Writes the stem fuzzer's seed corpus into the folder given: tiny wav files in each sample
// format and channel count, tiny mp3 files (constant and variable rate, with and without the
// info frame), and a few cut ones.

#include "tests/support/StemFiles.h"

#include <cstdio>
#include <filesystem>

int main(int argc, char** argv) {
    using namespace c3::test;
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::filesystem::create_directories(folder);
    const auto sine = [](int rate) { return tone(440.0, rate, 0.5f); };
    writeWav(folder / "pcm16-stereo.wav", 200, 44100, 2, WavFormat::Pcm16, sine(44100));
    writeWav(folder / "pcm16-mono-22050.wav", 100, 22050, 1, WavFormat::Pcm16, sine(22050));
    writeWav(folder / "pcm8-mono.wav", 100, 8000, 1, WavFormat::Pcm8, sine(8000));
    writeWav(folder / "pcm24-stereo-48000.wav", 100, 48000, 2, WavFormat::Pcm24, sine(48000));
    writeWav(folder / "float-mono.wav", 100, 44100, 1, WavFormat::Float32, sine(44100));
    writeWav(folder / "one-frame.wav", 1, 44100, 2, WavFormat::Pcm16, sine(44100));
    writeMp3(folder / "cbr-stereo.mp3", 2304, 44100, 2, sine(44100), {.kbps = 32});
    writeMp3(folder / "vbr-mono.mp3", 2304, 22050, 1, sine(22050), {.vbr = true});
    writeMp3(folder / "no-info-frame.mp3", 1152, 32000, 1, sine(32000), {.lameTag = false});
    for (const char* name : {"pcm16-stereo.wav", "cbr-stereo.mp3"}) {
        auto bytes = readBytes(folder / name);
        bytes.resize(bytes.size() / 2);
        writeBytes(folder / (std::string("cut-") + name), bytes);
    }
    return 0;
}
