#pragma once
// The supervisor of the live output: the one thread that calls SDL. It opens the device (and
// switches, pauses, closes and reopens it), watches it, and hands the ring between the device and
// the silent sink. Internal to DeviceOutput.

#include "engine/audio/DeviceOutput.h"

#include <memory>

namespace c3::audio::output {

// Runs until core->stopping; may stay inside an SDL call while a sound server hangs, which is why
// it holds its own share of the core.
void runSupervisor(std::shared_ptr<DeviceOutput::Core> core);

} // namespace c3::audio::output
