#include "engine/audio/StemSource.h"

#include <mpg123.h>
#include <sndfile.h>

#include <limits>

namespace c3::audio {
namespace {

// Longer than any stem can be (about 13 hours at 44.1 kHz): a header claiming more is broken.
constexpr std::int64_t kMaxFrames = std::int64_t{1} << 31;

class SndfileSource final : public StemSource {
  public:
    SndfileSource(SNDFILE* file, const SF_INFO& info) : file_(file) {
        rate_ = info.samplerate;
        channels_ = info.channels;
        frames_ = info.frames;
    }
    ~SndfileSource() override { sf_close(file_); }
    SndfileSource(const SndfileSource&) = delete;
    SndfileSource& operator=(const SndfileSource&) = delete;

    std::int64_t read(float* out, std::int64_t count) override {
        const sf_count_t n = sf_readf_float(file_, out, count);
        return n > 0 ? n : 0;
    }

  private:
    SNDFILE* file_;
};

class Mpg123Source final : public StemSource {
  public:
    explicit Mpg123Source(mpg123_handle* handle) : handle_(handle) {}
    ~Mpg123Source() override {
        mpg123_close(handle_);
        mpg123_delete(handle_);
    }
    Mpg123Source(const Mpg123Source&) = delete;
    Mpg123Source& operator=(const Mpg123Source&) = delete;

    bool open(const std::string& path) {
        if (mpg123_open(handle_, path.c_str()) != MPG123_OK) return false;
        long rate = 0;
        int channels = 0;
        int encoding = 0;
        if (mpg123_getformat(handle_, &rate, &channels, &encoding) != MPG123_OK) return false;
        if (rate <= 0 || channels <= 0 || encoding != MPG123_ENC_FLOAT_32) return false;
        // The exact length needs a pass over every frame header; without it a VBR file with no
        // info frame reports an estimate.
        if (mpg123_scan(handle_) != MPG123_OK) return false;
        const off_t length = mpg123_length(handle_);
        if (length <= 0) return false;
        rate_ = static_cast<int>(rate);
        channels_ = channels;
        frames_ = static_cast<std::int64_t>(length);
        return true;
    }

    std::int64_t read(float* out, std::int64_t count) override {
        const std::size_t frameBytes = sizeof(float) * static_cast<std::size_t>(channels_);
        std::size_t done = 0;
        for (;;) {
            const int result =
                mpg123_read(handle_, out, static_cast<std::size_t>(count) * frameBytes, &done);
            if (result == MPG123_NEW_FORMAT && done == 0) continue;
            break;
        }
        return static_cast<std::int64_t>(done / frameBytes);
    }

  private:
    mpg123_handle* handle_;
};

std::unique_ptr<StemSource> openWithSndfile(const std::string& path) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file) return nullptr;
    // libsndfile reads mp3 too, but loses the length of a VBR file without its info frame.
    if ((info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_MPEG) {
        sf_close(file);
        return nullptr;
    }
    if (info.frames <= 0 || info.frames >= kMaxFrames || info.channels <= 0 ||
        info.samplerate <= 0) {
        sf_close(file);
        return nullptr;
    }
    return std::make_unique<SndfileSource>(file, info);
}

std::unique_ptr<StemSource> openWithMpg123(const std::string& path) {
    int error = MPG123_OK;
    mpg123_handle* handle = mpg123_new(nullptr, &error);
    if (!handle) return nullptr;
    auto source = std::make_unique<Mpg123Source>(handle);
    mpg123_param(handle, MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_GAPLESS, 0.0);
    // Enough frames decoded before a seek point for the bit reservoir: exact positions.
    mpg123_param(handle, MPG123_PREFRAMES, 8, 0.0);
    mpg123_format_none(handle);
    const long* rates = nullptr;
    std::size_t count = 0;
    mpg123_rates(&rates, &count);
    for (std::size_t i = 0; i < count; ++i)
        mpg123_format(handle, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_FLOAT_32);
    if (!source->open(path) || source->frames() >= kMaxFrames) return nullptr;
    return source;
}

} // namespace

std::unique_ptr<StemSource> openStemSource(const std::string& path) {
    if (auto source = openWithSndfile(path)) return source;
    return openWithMpg123(path);
}

} // namespace c3::audio
