#pragma once
// The procedures the track scripts share: the phase switch, the hologram voices offered in rests,
// and the announcement of the next entry of a suite.

#include "engine/Engine.h"

#include <array>

namespace c3 {

class SharedProcedures {
  public:
    explicit SharedProcedures(Engine& engine) : e(engine) {}

    void TogglePhase();
    void ScheduleHolograms();
    void AnnounceTrack(int n);

    static constexpr std::array<const char*, 9> HologramStems = {
        "LEIS_SAAV2_vox1", "LEIS_SAAV2_vox2", "LEIS_SAAV2_vox3", "LEIS_SAAV2_vox4", "HOLO_B1",
        "HOLO_B2",         "HOLO_B3",         "HOLO_D1",         "HOLO_D2"};
    std::array<StemSlot, 9> HologramSlots{};
    std::array<ScheduleState, 3> HologramStates{};

  private:
    Engine& e;
};

} // namespace c3
