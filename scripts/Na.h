#pragma once
// The NA script (NA_M1): a held pad under hits, stingers and an orchestral group, and a long
// ordered melody that takes turns with the orchestra. It plays in both phases.

#include "scripts/SharedProcedures.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace c3 {

class NaScript {
  public:
    NaScript(Engine& engine, SharedProcedures& procedures) : e(engine), shared(procedures) {}

    void NaTick();

    // Every stem name this module can play, in table order (for the demo data set).
    static std::vector<std::string> StemNames();

    static const std::array<StemEntry, 35> Stems;
    std::array<StemSlot, 35> Slots{};

    ScheduleState HitsState;
    ScheduleState StingersState;
    ScheduleState OrchestraState;
    ScheduleState MelodyState;

    // Mode values written by track selection: none.

  private:
    void NaM1Phase();
    void Start(std::size_t i);
    void StartLines(std::size_t first, std::size_t count);

    Engine& e;
    SharedProcedures& shared;
};

} // namespace c3
