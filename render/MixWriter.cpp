#include "render/MixWriter.h"

#include "engine/audio/AudioLayer.h"
#include "engine/audio/Pcm16.h"

#include <sndfile.h>

namespace c3::render {

namespace {

constexpr std::size_t kFlushFrames = 1 << 15;
// The most 16-bit stereo frames a RIFF wav holds: its sizes are 32-bit, and its header and chunk
// sizes count too (with a margin for what a header may hold).
constexpr std::int64_t kMaxRiffFrames = (std::int64_t{0xFFFFFFFF} - 4096) / 4;

SNDFILE* sf(void* p) {
    return static_cast<SNDFILE*>(p);
}

} // namespace

MixWriter::~MixWriter() {
    close();
}

std::string MixWriter::open(const std::string& path, std::int64_t expectedFrames) {
    SF_INFO info{};
    info.samplerate = audio::kOutputRate;
    info.channels = audio::kOutputChannels;
    const bool flac = path.size() >= 5 && path.compare(path.size() - 5, 5, ".flac") == 0;
    const int container =
        flac ? SF_FORMAT_FLAC : (expectedFrames > kMaxRiffFrames ? SF_FORMAT_RF64 : SF_FORMAT_WAV);
    info.format = container | SF_FORMAT_PCM_16;
    file_ = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file_) return "cannot write audio file " + path + ": " + sf_strerror(nullptr);
    path_ = path;
    pending_.reserve(kFlushFrames * audio::kOutputChannels);
    return {};
}

void MixWriter::write(const float* samples, std::size_t frames) {
    if (!file_ || !error_.empty()) return;
    const std::size_t n = frames * audio::kOutputChannels;
    for (std::size_t i = 0; i < n; ++i) pending_.push_back(toPcm16(samples[i]));
    if (pending_.size() >= kFlushFrames * audio::kOutputChannels) error_ = flush();
}

std::string MixWriter::flush() {
    const auto frames = static_cast<sf_count_t>(pending_.size() / audio::kOutputChannels);
    const sf_count_t written = sf_writef_short(sf(file_), pending_.data(), frames);
    pending_.clear();
    if (written > 0) framesWritten_ += written;
    if (written != frames)
        return "writing audio file " + path_ + " failed: " + sf_strerror(sf(file_));
    return {};
}

std::string MixWriter::close() {
    if (!file_) return error_;
    if (error_.empty() && !pending_.empty()) error_ = flush();
    if (sf_close(sf(file_)) != 0 && error_.empty())
        error_ = "closing audio file " + path_ + " failed";
    file_ = nullptr;
    if (error_.empty()) error_ = checkReadBack();
    return error_;
}

std::string MixWriter::checkReadBack() const {
    SF_INFO info{};
    SNDFILE* back = sf_open(path_.c_str(), SFM_READ, &info);
    if (!back) return "audio file " + path_ + " does not read back: " + sf_strerror(nullptr);
    sf_close(back);
    if (info.frames != framesWritten_ || info.channels != audio::kOutputChannels)
        return "audio file " + path_ + " reads back as " + std::to_string(info.frames) +
               " frames of the " + std::to_string(framesWritten_) + " written";
    return {};
}

} // namespace c3::render
