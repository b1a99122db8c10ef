#pragma once
// What plays the output stage's frames: the sound server's own client where a server answers and
// no SDL driver is forced, SDL2's device elsewhere. The ring, the gain, the cut and the output
// events (DeviceOutput::Core) are the same for both, and so is what to do next (OutputPlan); a
// backend only opens, watches and closes its output with its library's calls and hands the ring
// between it and the silent sink. Internal to DeviceOutput.

#include "engine/audio/DeviceOutput.h"

#include <memory>

namespace c3::audio::output {

class OutputBackend {
  public:
    virtual ~OutputBackend() = default;
    // Supervisor thread: runs until core->stopping. May stay inside a call to a hung server,
    // which is why a backend holds its own share of the core.
    virtual void run() = 0;
};

std::unique_ptr<OutputBackend> makeSdlBackend(std::shared_ptr<DeviceOutput::Core> core);
// Null when no sound server answers within about two seconds.
std::unique_ptr<OutputBackend> connectServerBackend(std::shared_ptr<DeviceOutput::Core> core);

// Supervisor thread: the backend that fits (see above), run until core->stopping.
void runOutput(std::shared_ptr<DeviceOutput::Core> core);

} // namespace c3::audio::output
