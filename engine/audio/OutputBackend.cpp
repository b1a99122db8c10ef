#include "engine/audio/OutputBackend.h"

#include <cstdlib>

namespace c3::audio::output {

void runOutput(std::shared_ptr<DeviceOutput::Core> core) {
    // A driver the user forced is SDL's to honour (dummy and disk in tests, alsa by choice).
    const char* forced = std::getenv("SDL_AUDIODRIVER");
    if (!forced || !*forced) {
        if (auto server = connectServerBackend(core)) {
            server->run();
            return;
        }
    }
    makeSdlBackend(std::move(core))->run();
}

} // namespace c3::audio::output
