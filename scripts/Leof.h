#pragma once
// The LEOF script: LEOF_SAAV (pad, drums, an ordered melody, a returning rhythm loop) and
// LEOF_OS_MUSIC (pad and one large random layer).

#include "scripts/SharedProcedures.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace c3 {

class LeofScript : public TableScript<24> {
  public:
    LeofScript(Engine& engine, SharedProcedures& procedures)
        : TableScript(engine, procedures, Stems) {}

    void LeofTick();

    // Every stem name this module can play, in table order (for the demo data set).
    static std::vector<std::string> StemNames();

    static const std::array<StemEntry, StemCount> Stems;
    // Table rows the steps name; every group is a run of consecutive rows from here.
    enum Stem : std::size_t {
        SaavPad = 0,
        SaavDrums = 1,  // 3
        SaavMelody = 4, // 4
        SaavRhythm = 8,
        OsMusicPad = 9,
        OsMusicFourteen = 10, // 14
    };

    // Mode values written by track selection.
    std::uint8_t LeofSaavTrack = 0;

  private:
    void LeofSaavPhase();
    void LeofOsMusicPhase();

    ScheduleState drumGroup{};
    ScheduleState melodyGroup{};
    ScheduleState rhythmGroup{};
    ScheduleState fourteenGroup{};
};

} // namespace c3
