// Stem decoding on arbitrary bytes: sniffing, the wav reader, the mp3 decoder, resampling, the
// compact store and the mixer behind it. Bytes in, frames out; whatever the bytes, the stem is
// refused or decodes to a bounded length, and what is mixed from it is a valid signal.

#include "engine/audio/AudioLayer.h"
#include "engine/audio/DecodeWorker.h"
#include "engine/audio/Mixer.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Short, so each input stays fast; the rule is the program's.
constexpr std::int64_t kMaxFrames = std::int64_t{3} * c3::audio::kOutputRate;

void check(bool ok) {
    if (!ok) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace c3::audio;
    // The decoder opens files by path: an in-memory file keeps the disk out of the loop.
    static const int fd = ::memfd_create("stem", MFD_CLOEXEC);
    check(fd >= 0);
    check(::ftruncate(fd, 0) == 0);
    for (std::size_t at = 0; at < size;) {
        const ssize_t n = ::pwrite(fd, data + at, size - at, static_cast<off_t>(at));
        check(n > 0);
        at += static_cast<std::size_t>(n);
    }
    auto asset = std::make_shared<StemAsset>();
    asset->files = {"/proc/self/fd/" + std::to_string(fd)};
    decodeStem(*asset, DecodeLimits{.keepSamples = true, .maxFrames = kMaxFrames});
    const StemState state = asset->state.load();
    check(state != StemState::Decoding);
    if (state == StemState::Refused) return 0;
    check(asset->frames > 0 && asset->frames <= kMaxFrames);
    check(asset->channels == 1 || asset->channels == 2);
    check(!asset->blocks.empty());

    Voice voice(1, asset);
    Mixer mixer(true);
    for (auto kind : {Command::Kind::Add, Command::Kind::SetLoop, Command::Kind::Play})
        mixer.apply(Command{.kind = kind, .voice = &voice, .amount = 1});
    std::vector<float> out(2 * 1024);
    for (int block = 0; block < 4; ++block) {
        mixer.render(out.data(), 1024);
        for (float v : out) check(std::isfinite(v) && v >= -1.0f && v <= 1.0f);
    }
    return 0;
}
