#pragma once
// The LEOF script: LEOF_SAAV (pad, drums, an ordered melody, a returning rhythm loop) and
// LEOF_OS_MUSIC (pad and one large random layer).

#include "scripts/SharedProcedures.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace c3 {

class LeofScript {
  public:
    LeofScript(Engine& engine, SharedProcedures& procedures) : e(engine), shared(procedures) {}

    void LeofTick();

    // Every stem name this module can play, in table order (for the demo data set).
    static std::vector<std::string> StemNames();

    static const std::array<StemEntry, 24> Stems;
    std::array<StemSlot, 24> Slots{};

    ScheduleState DrumState;
    ScheduleState MelodyState;
    ScheduleState RhythmState;
    ScheduleState FourteenState;

    // Mode values written by track selection.
    std::uint8_t LeofSaavTrack = 0;

  private:
    void LeofSaavPhase();
    void LeofOsMusicPhase();
    void Start(std::size_t i);
    void StartLines(std::size_t first, std::size_t count);

    Engine& e;
    SharedProcedures& shared;
};

} // namespace c3
